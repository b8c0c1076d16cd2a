// Application.mui: the top of every object tree and the owner of the input loop. It
// owns its windows (members), its menu strip, its identity texts and icon picture
// (what the desktop is shown for it, muiApplicationIcon), and everything that
// makes MUIM_Application_NewInput work: methods pushed from other tasks, timer and
// signal input handlers, the shared message port of its windows and the return ids.
//
// Start reading at appNewInput. Everything runs on the task that made the application
// except appPushMethod, which any task may call: it only copies the message into a
// locked queue and signals the application's task. Timers are kept on the platform
// clock (MarshNowMillis) with one alarm set for the earliest, so the loop sleeps in
// Wait until something is due, on the real and on the virtual clock alike.
#include "core.h"
#include "presenters.h"

#include <marsh/exec.h>
#include <marsh/ext/exec.h>
#include <marsh/ext/icon.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <climits>
#include <cstring>

#include <unistd.h>

namespace {

// A limit well beyond any real pushed method; it only keeps a wild count from allocating.
constexpr LONG MAX_PUSHED_WORDS = 256;

struct IdentityText {
    bool given = false;
    std::string text;
    void assign(IPTR value)
    {
        given = value != 0;
        text = given ? (CONST_STRPTR)value : "";
    }
    IPTR get() const { return given ? (IPTR)text.c_str() : 0; }
};

struct PushedMethod {
    Object *dest;
    std::vector<IPTR> words;
};

struct InstalledHandler {
    struct MUI_InputHandlerNode *node;
    UQUAD due;  // timers only
};

struct AppPrivate {
    IdentityText title, version, copyright, author, description, helpFile;
    std::string base;  // made safe as a file name; empty: no settings store
    IPTR usedClasses = 0;
    struct DiskObject *diskObject = nullptr;
    struct MarshIconImage *iconImage = nullptr;  // read when first asked for
    bool iconImageRead = false;
    Object *menustrip = nullptr;
    Object *aboutMuiWindow = nullptr;
    BOOL useCommodities = TRUE, useRexx = TRUE;

    struct Task *task = nullptr;
    BYTE pushSignal = -1, timerSignal = -1;
    struct MsgPort *port = nullptr;

    std::mutex pushLock;
    std::deque<PushedMethod> pushed;
    std::deque<PushedMethod> running;  // the application's task only

    std::vector<InstalledHandler> timers;
    std::vector<InstalledHandler> signalHandlers;
    ULONG alarmId = 0;
    UQUAD alarmDue = 0;

    std::deque<LONG> returnIds;
    ULONG sleepCount = 0;
    bool iconified = false;
    std::vector<Object *> closedByIconify;
};

struct ApplicationData {
    struct MUI_GlobalInfo globalInfo;
    struct MinList windows;
    AppPrivate *priv;
};

// Every live application, so that an object being disposed of can be taken out of the
// push queues of all of them.
struct LiveApplications {
    std::mutex lock;
    std::vector<AppPrivate *> list;
};

LiveApplications &liveApplications()
{
    static LiveApplications live;
    return live;
}

void registerApplication(AppPrivate *priv)
{
    std::lock_guard guard(liveApplications().lock);
    liveApplications().list.push_back(priv);
}

void unregisterApplication(AppPrivate *priv)
{
    std::lock_guard guard(liveApplications().lock);
    std::erase(liveApplications().list, priv);
}

ApplicationData *dataOf(struct IClass *cl, Object *obj) { return (ApplicationData *)INST_DATA(cl, obj); }

AppPrivate *privateOf(Object *app)
{
    if (!app || !(muiNotifyData(app)->mnd_Flags & MNDF_APPLICATION))
        return nullptr;
    return (AppPrivate *)muiGlobalInfo(app)->mgi_Private;
}

ULONG bit(BYTE signal) { return signal >= 0 ? 1u << signal : 0; }

// The base names a directory of the settings store, so it must stay one path component.
std::string safeBase(CONST_STRPTR base)
{
    if (!base)
        return {};
    std::string safe;
    for (const char *at = base; *at; at++) {
        const char c = *at;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '.';
        safe += plain ? c : '_';
    }
    if (safe.empty() || safe.find_first_not_of('.') == std::string::npos)
        return {};
    return safe;
}

template <typename F>
void forEachWindow(ApplicationData *data, F f)
{
    for (Object *win = muiNextChild(&data->windows, nullptr), *next; win; win = next) {
        next = muiNextChild(&data->windows, win);
        f(win);
    }
}

// ---- Creation and disposal ---------------------------------------------------------

bool anyWindowMissing(const struct TagItem *tags)
{
    struct TagItem *state = (struct TagItem *)tags;
    while (struct TagItem *tag = NextTagItem(&state))
        if (tag->ti_Tag == MUIA_Application_Window && !tag->ti_Data)
            return true;
    return false;
}

void disposeGivenObjects(const struct TagItem *tags)
{
    struct TagItem *state = (struct TagItem *)tags;
    while (struct TagItem *tag = NextTagItem(&state))
        if (tag->ti_Tag == MUIA_Application_Window || tag->ti_Tag == MUIA_Application_Menustrip)
            MUI_DisposeObject((Object *)tag->ti_Data);
}

// A window that joins a sleeping application sleeps with it; one that leaves wakes.
void adoptWindow(Object *obj, ApplicationData *data, Object *win)
{
    DoMethod(win, OM_ADDTAIL, &data->windows);
    muiAttach(win, obj, &data->globalInfo);
    if (data->priv->sleepCount > 0)
        SetAttrs(win, MUIA_Window_Sleep, TRUE, TAG_DONE);
}

void adoptMenustrip(Object *obj, ApplicationData *data, Object *strip)
{
    AppPrivate *priv = data->priv;
    if (priv->menustrip == strip)
        return;
    if (priv->menustrip)
        muiDetach(priv->menustrip);
    priv->menustrip = strip;
    if (strip)
        muiAttach(strip, obj, &data->globalInfo);
}

bool setUpInput(AppPrivate *priv)
{
    priv->task = FindTask(nullptr);
    priv->pushSignal = AllocSignal(-1);
    priv->timerSignal = AllocSignal(-1);
    priv->port = CreateMsgPort();
    return priv->pushSignal >= 0 && priv->timerSignal >= 0 && priv->port;
}

void tearDownInput(AppPrivate *priv)
{
    if (priv->alarmId)
        MarshRemoveAlarm(priv->alarmId);
    if (priv->port) {
        while (struct Message *msg = GetMsg(priv->port))
            ReplyMsg(msg);
        DeleteMsgPort(priv->port);
    }
    if (priv->timerSignal >= 0)
        FreeSignal(priv->timerSignal);
    if (priv->pushSignal >= 0)
        FreeSignal(priv->pushSignal);
}

void forgetIconImage(AppPrivate *priv)
{
    MarshFreeIconImage(priv->iconImage);
    priv->iconImage = nullptr;
    priv->iconImageRead = false;
}

// The program's own icon is named after the executable (the link it was started
// through may be named otherwise) and lies beside it.
struct MarshIconImage *readProgramIconImage()
{
    char exe[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return nullptr;
    exe[length] = 0;
    const char *slash = std::strrchr(exe, '/');
    const std::string name = std::string("PROGDIR:") + (slash ? slash + 1 : exe);
    struct DiskObject *icon = GetDiskObject(name.c_str());
    struct MarshIconImage *image = MarshReadIconImage(icon);
    FreeDiskObject(icon);
    return image;
}

// Looking for a picture is no failure of the program's: its IoErr stays as it was.
struct MarshIconImage *readIconImage(const struct DiskObject *diskObject)
{
    const LONG saved = IoErr();
    struct MarshIconImage *image = diskObject ? MarshReadIconImage(diskObject) : readProgramIconImage();
    SetIoErr(saved);
    return image;
}

void takeIdentity(AppPrivate *priv, const struct TagItem *tags)
{
    struct TagItem *state = (struct TagItem *)tags;
    while (struct TagItem *tag = NextTagItem(&state)) {
        switch (tag->ti_Tag) {
        case MUIA_Application_Title: priv->title.assign(tag->ti_Data); break;
        case MUIA_Application_Version: priv->version.assign(tag->ti_Data); break;
        case MUIA_Application_Copyright: priv->copyright.assign(tag->ti_Data); break;
        case MUIA_Application_Author: priv->author.assign(tag->ti_Data); break;
        case MUIA_Application_Description: priv->description.assign(tag->ti_Data); break;
        case MUIA_Application_HelpFile: priv->helpFile.assign(tag->ti_Data); break;
        case MUIA_Application_Base: priv->base = safeBase((CONST_STRPTR)tag->ti_Data); break;
        case MUIA_Application_UsedClasses: priv->usedClasses = tag->ti_Data; break;
        case MUIA_Application_DiskObject:
            priv->diskObject = (struct DiskObject *)tag->ti_Data;
            forgetIconImage(priv);
            break;
        case MUIA_Application_UseCommodities: priv->useCommodities = tag->ti_Data != 0; break;
        case MUIA_Application_UseRexx: priv->useRexx = tag->ti_Data != 0; break;
        default: break;
        }
    }
}

IPTR appNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    const struct TagItem *tags = msg->ops_AttrList;
    if (anyWindowMissing(tags)) {
        disposeGivenObjects(tags);
        return 0;
    }
    obj = (Object *)DoSuperMethodA(cl, obj, (Msg)msg);
    if (!obj) {
        disposeGivenObjects(tags);
        return 0;
    }
    ApplicationData *data = dataOf(cl, obj);
    NewList(&data->windows);
    data->priv = MarshNewRecord<AppPrivate>();
    if (!data->priv || !setUpInput(data->priv)) {
        disposeGivenObjects(tags);
        CoerceMethod(cl, obj, OM_DISPOSE);
        return 0;
    }
    data->globalInfo.mgi_ApplicationObject = obj;
    data->globalInfo.mgi_Private = data->priv;
    muiNotifyData(obj)->mnd_GlobalInfo = &data->globalInfo;
    muiNotifyData(obj)->mnd_Flags |= MNDF_APPLICATION;
    takeIdentity(data->priv, tags);
    registerApplication(data->priv);

    struct TagItem *state = (struct TagItem *)tags;
    while (struct TagItem *tag = NextTagItem(&state)) {
        if (tag->ti_Tag == MUIA_Application_Window)
            adoptWindow(obj, data, (Object *)tag->ti_Data);
        else if (tag->ti_Tag == MUIA_Application_Menustrip)
            adoptMenustrip(obj, data, (Object *)tag->ti_Data);
    }
    return (IPTR)obj;
}

IPTR appDispose(struct IClass *cl, Object *obj, Msg msg)
{
    ApplicationData *data = dataOf(cl, obj);
    if (AppPrivate *priv = data->priv) {
        if (priv->iconified && muiPresenters()->iconify)
            muiPresenters()->iconify(obj, FALSE);
        forEachWindow(data, [](Object *win) {
            DoMethod(win, OM_REMOVE);
            MUI_DisposeObject(win);
        });
        MUI_DisposeObject(priv->menustrip);
        unregisterApplication(priv);
        tearDownInput(priv);
        forgetIconImage(priv);
        delete priv;
        data->priv = nullptr;
    }
    return DoSuperMethodA(cl, obj, msg);
}

// ---- Members -----------------------------------------------------------------------

IPTR appAddMember(Object *obj, ApplicationData *data, struct opMember *msg)
{
    Object *win = msg->opam_Object;
    if (!win || muiNotifyData(win)->mnd_Parent)
        return FALSE;
    adoptWindow(obj, data, win);
    return TRUE;
}

IPTR appRemMember(Object *obj, ApplicationData *data, struct opMember *msg)
{
    Object *win = msg->opam_Object;
    if (!win || muiNotifyData(win)->mnd_Parent != obj)
        return FALSE;
    DoMethod(win, OM_REMOVE);
    muiDetach(win);
    if (data->priv->sleepCount > 0)
        SetAttrs(win, MUIA_Window_Sleep, FALSE, TAG_DONE);
    std::erase(data->priv->closedByIconify, win);
    if (data->priv->aboutMuiWindow == win)
        data->priv->aboutMuiWindow = nullptr;
    return TRUE;
}

// ---- Attributes --------------------------------------------------------------------

void setWindowsAsleep(ApplicationData *data, bool asleep)
{
    forEachWindow(data, [asleep](Object *win) { SetAttrs(win, MUIA_Window_Sleep, asleep, TAG_DONE); });
}

// Sleep nests: each TRUE needs its FALSE. Only the first TRUE and the last FALSE change
// anything, so only they reach the notifications.
bool changeSleep(ApplicationData *data, bool sleep)
{
    AppPrivate *priv = data->priv;
    if (sleep) {
        if (priv->sleepCount++ > 0)
            return false;
    } else {
        if (priv->sleepCount == 0 || --priv->sleepCount > 0)
            return false;
    }
    setWindowsAsleep(data, sleep);
    return true;
}

bool windowIsOpen(Object *win)
{
    IPTR open = FALSE;
    GetAttr(MUIA_Window_Open, win, &open);
    return open != 0;
}

bool changeIconified(Object *obj, ApplicationData *data, bool iconify)
{
    AppPrivate *priv = data->priv;
    if (priv->iconified == iconify)
        return false;
    priv->iconified = iconify;
    if (iconify) {
        priv->closedByIconify.clear();
        forEachWindow(data, [priv](Object *win) {
            if (windowIsOpen(win)) {
                priv->closedByIconify.push_back(win);
                SetAttrs(win, MUIA_Window_Open, FALSE, TAG_DONE);
            }
        });
        if (muiPresenters()->iconify)
            muiPresenters()->iconify(obj, TRUE);
    } else {
        if (muiPresenters()->iconify)
            muiPresenters()->iconify(obj, FALSE);
        std::vector<Object *> reopen;
        reopen.swap(priv->closedByIconify);
        for (Object *win : reopen)
            SetAttrs(win, MUIA_Window_Open, TRUE, TAG_DONE);
    }
    return true;
}

IPTR appSet(struct IClass *cl, Object *obj, struct opSet *msg)
{
    ApplicationData *data = dataOf(cl, obj);
    AppPrivate *priv = data->priv;
    takeIdentity(priv, msg->ops_AttrList);
    struct TagItem *state = msg->ops_AttrList;
    while (struct TagItem *tag = NextTagItem(&state)) {
        switch (tag->ti_Tag) {
        case MUIA_Application_Sleep:
            if (!changeSleep(data, tag->ti_Data != 0))
                tag->ti_Tag = TAG_IGNORE;
            break;
        case MUIA_Application_Iconified:
            if (!changeIconified(obj, data, tag->ti_Data != 0))
                tag->ti_Tag = TAG_IGNORE;
            break;
        case MUIA_Application_Menustrip: adoptMenustrip(obj, data, (Object *)tag->ti_Data); break;
        default: break;
        }
    }
    return DoSuperMethodA(cl, obj, (Msg)msg);
}

IPTR appGet(struct IClass *cl, Object *obj, struct opGet *msg)
{
    ApplicationData *data = dataOf(cl, obj);
    AppPrivate *priv = data->priv;
    IPTR *store = msg->opg_Storage;
    switch (msg->opg_AttrID) {
    case MUIA_Application_Title: *store = priv->title.get(); return TRUE;
    case MUIA_Application_Version: *store = priv->version.get(); return TRUE;
    case MUIA_Application_Copyright: *store = priv->copyright.get(); return TRUE;
    case MUIA_Application_Author: *store = priv->author.get(); return TRUE;
    case MUIA_Application_Description: *store = priv->description.get(); return TRUE;
    case MUIA_Application_HelpFile: *store = priv->helpFile.get(); return TRUE;
    case MUIA_Application_Base: *store = priv->base.empty() ? 0 : (IPTR)priv->base.c_str(); return TRUE;
    case MUIA_Application_UsedClasses: *store = priv->usedClasses; return TRUE;
    case MUIA_Application_DiskObject: *store = (IPTR)priv->diskObject; return TRUE;
    case MUIA_Application_Menustrip: *store = (IPTR)priv->menustrip; return TRUE;
    case MUIA_Application_WindowList: *store = (IPTR)&data->windows; return TRUE;
    case MUIA_Application_Sleep: *store = priv->sleepCount > 0; return TRUE;
    case MUIA_Application_Iconified: *store = priv->iconified; return TRUE;
    case MUIA_Application_UseCommodities: *store = priv->useCommodities; return TRUE;
    case MUIA_Application_UseRexx: *store = priv->useRexx; return TRUE;
    default: return DoSuperMethodA(cl, obj, (Msg)msg);
    }
}

// ---- Input handlers ----------------------------------------------------------------

bool isTimer(const struct MUI_InputHandlerNode *node) { return node->ihn_Flags & MUIIHNF_TIMER; }

void rearmAlarm(AppPrivate *priv)
{
    if (priv->timers.empty()) {
        if (priv->alarmId)
            MarshRemoveAlarm(priv->alarmId);
        priv->alarmId = 0;
        return;
    }
    UQUAD earliest = priv->timers.front().due;
    for (const InstalledHandler &timer : priv->timers)
        earliest = std::min(earliest, timer.due);
    if (priv->alarmId && priv->alarmDue == earliest)
        return;
    if (priv->alarmId)
        MarshRemoveAlarm(priv->alarmId);
    priv->alarmDue = earliest;
    priv->alarmId = MarshAddAlarm(priv->task, earliest, bit(priv->timerSignal));
}

bool removeHandler(std::vector<InstalledHandler> &list, struct MUI_InputHandlerNode *node)
{
    return std::erase_if(list, [node](const InstalledHandler &entry) { return entry.node == node; }) > 0;
}

IPTR appAddInputHandler(AppPrivate *priv, struct MUIP_Application_AddInputHandler *msg)
{
    struct MUI_InputHandlerNode *node = msg->ihnode;
    if (!node || !node->ihn_Object)
        return FALSE;
    // Installing a node twice would run it twice per period; the second install
    // replaces the first instead.
    removeHandler(priv->timers, node);
    removeHandler(priv->signalHandlers, node);
    if (isTimer(node)) {
        priv->timers.push_back({node, MarshNowMillis() + node->ihn_Millis});
        rearmAlarm(priv);
    } else {
        priv->signalHandlers.push_back({node, 0});
    }
    return TRUE;
}

IPTR appRemInputHandler(AppPrivate *priv, struct MUIP_Application_RemInputHandler *msg)
{
    struct MUI_InputHandlerNode *node = msg->ihnode;
    if (!node)
        return FALSE;
    const bool removed = removeHandler(priv->timers, node) || removeHandler(priv->signalHandlers, node);
    rearmAlarm(priv);
    return removed;
}

ULONG handlerSignals(const AppPrivate *priv)
{
    ULONG signals = 0;
    for (const InstalledHandler &entry : priv->signalHandlers)
        signals |= entry.node->ihn_Signals;
    return signals;
}

bool stillInstalled(const std::vector<InstalledHandler> &list, struct MUI_InputHandlerNode *node)
{
    return std::any_of(list.begin(), list.end(), [node](const InstalledHandler &entry) { return entry.node == node; });
}

// A handler may remove itself, others, or install new ones from its method; each is
// run only if it is still installed when its turn comes.
void runSignalHandlers(AppPrivate *priv, ULONG arrived)
{
    std::vector<struct MUI_InputHandlerNode *> due;
    for (const InstalledHandler &entry : priv->signalHandlers)
        if (entry.node->ihn_Signals & arrived)
            due.push_back(entry.node);
    for (struct MUI_InputHandlerNode *node : due)
        if (stillInstalled(priv->signalHandlers, node))
            DoMethod(node->ihn_Object, node->ihn_Method);
}

// A timer's next turn is one period after its last due time, so it keeps its rhythm;
// after a stall it is one period from now rather than a burst of missed turns. Its next
// due time is fixed before its method runs, so a method that removes and reinstalls the
// timer starts it afresh from now.
void runDueTimers(AppPrivate *priv)
{
    const UQUAD now = MarshNowMillis();
    std::vector<struct MUI_InputHandlerNode *> due;
    for (InstalledHandler &entry : priv->timers) {
        if (entry.due > now)
            continue;
        due.push_back(entry.node);
        const UQUAD period = entry.node->ihn_Millis;
        entry.due = entry.due + period > now ? entry.due + period : now + period;
    }
    for (struct MUI_InputHandlerNode *node : due)
        if (stillInstalled(priv->timers, node))
            DoMethod(node->ihn_Object, node->ihn_Method);
}

// ---- Pushed methods ----------------------------------------------------------------

IPTR appPushMethod(AppPrivate *priv, struct MUIP_Application_PushMethod *msg)
{
    if (!msg->dest || msg->count <= 0 || msg->count > MAX_PUSHED_WORDS)
        return FALSE;
    const IPTR *words = (const IPTR *)(msg + 1);
    PushedMethod method{msg->dest, std::vector<IPTR>(words, words + msg->count)};
    method.words.resize(msg->count + MUI_MESSAGE_PADDING, 0);
    {
        std::lock_guard guard(priv->pushLock);
        priv->pushed.push_back(std::move(method));
    }
    Signal(priv->task, bit(priv->pushSignal));
    return TRUE;
}

// Methods pushed while these run (also from the methods themselves) wait for the next
// call, so a method that pushes itself cannot starve the rest of the loop. The batch
// being run stays visible to muiForgetPushedMethods, because a method may dispose of
// the destination of a later one.
void runPushedMethods(AppPrivate *priv)
{
    {
        std::lock_guard guard(priv->pushLock);
        priv->running.swap(priv->pushed);
    }
    while (!priv->running.empty()) {
        PushedMethod method = std::move(priv->running.front());
        priv->running.pop_front();
        DoMethodA(method.dest, (Msg)method.words.data());
    }
}

// ---- The input loop ----------------------------------------------------------------

void dispatchWindowMessages(ApplicationData *data)
{
    while (struct Message *message = GetMsg(data->priv->port)) {
        bool claimed = false;
        for (Object *win = muiNextChild(&data->windows, nullptr); win && !claimed;
             win = muiNextChild(&data->windows, win))
            claimed = DoMethod(win, MUIM_Marsh_WindowMessage, message) != 0;
        if (!claimed)
            ReplyMsg(message);
    }
}

ULONG signalsToWaitFor(AppPrivate *priv)
{
    return (1u << priv->port->mp_SigBit) | bit(priv->pushSignal) | bit(priv->timerSignal) | handlerSignals(priv);
}

IPTR appNewInput(ApplicationData *data, struct MUIP_Application_NewInput *msg)
{
    AppPrivate *priv = data->priv;
    ULONG arrived = msg->signal ? *msg->signal : 0;
    // Signals of ours that arrived while the caller was not waiting for them are taken
    // too, so a loop that passes 0 still sees every handler's input.
    arrived |= SetSignal(0, handlerSignals(priv)) & handlerSignals(priv);

    runPushedMethods(priv);
    dispatchWindowMessages(data);
    runSignalHandlers(priv, arrived);
    runDueTimers(priv);
    rearmAlarm(priv);

    LONG result = 0;
    if (!priv->returnIds.empty()) {
        result = priv->returnIds.front();
        priv->returnIds.pop_front();
    }
    if (msg->signal)
        *msg->signal = priv->returnIds.empty() ? signalsToWaitFor(priv) : 0;
    return (IPTR)(SIPTR)result;
}

IPTR appReturnID(AppPrivate *priv, struct MUIP_Application_ReturnID *msg)
{
    priv->returnIds.push_back(msg->retid);
    return 0;
}

// ---- Toolkit windows ---------------------------------------------------------------

IPTR appAboutMUI(Object *obj, AppPrivate *priv)
{
    if (!priv->aboutMuiWindow)
        priv->aboutMuiWindow = MUI_NewObject(MUIC_Aboutmui, MUIA_Aboutmui_Application, obj, TAG_DONE);
    if (priv->aboutMuiWindow)
        SetAttrs(priv->aboutMuiWindow, MUIA_Window_Open, TRUE, TAG_DONE);
    return 0;
}

IPTR appOpenConfigWindow(Object *obj)
{
    return muiPresenters()->openConfigWindow ? muiPresenters()->openConfigWindow(obj) : FALSE;
}

}  // namespace

const ULONG MUI_APPLICATION_DATA_SIZE = sizeof(ApplicationData);

IPTR muiApplicationDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: return appNew(cl, obj, (struct opSet *)msg);
    case OM_DISPOSE: return appDispose(cl, obj, msg);
    case OM_SET: return appSet(cl, obj, (struct opSet *)msg);
    case OM_GET: return appGet(cl, obj, (struct opGet *)msg);
    case OM_ADDMEMBER: return appAddMember(obj, dataOf(cl, obj), (struct opMember *)msg);
    case OM_REMMEMBER: return appRemMember(obj, dataOf(cl, obj), (struct opMember *)msg);
    case MUIM_Application_NewInput: return appNewInput(dataOf(cl, obj), (struct MUIP_Application_NewInput *)msg);
    case MUIM_Application_ReturnID: return appReturnID(dataOf(cl, obj)->priv, (struct MUIP_Application_ReturnID *)msg);
    case MUIM_Application_PushMethod:
        return appPushMethod(dataOf(cl, obj)->priv, (struct MUIP_Application_PushMethod *)msg);
    case MUIM_Application_AddInputHandler:
        return appAddInputHandler(dataOf(cl, obj)->priv, (struct MUIP_Application_AddInputHandler *)msg);
    case MUIM_Application_RemInputHandler:
        return appRemInputHandler(dataOf(cl, obj)->priv, (struct MUIP_Application_RemInputHandler *)msg);
    case MUIM_Application_AboutMUI: return appAboutMUI(obj, dataOf(cl, obj)->priv);
    case MUIM_Application_OpenConfigWindow: return appOpenConfigWindow(obj);
    default: return DoSuperMethodA(cl, obj, msg);
    }
}

struct MsgPort *muiApplicationPort(Object *app)
{
    AppPrivate *priv = privateOf(app);
    return priv ? priv->port : nullptr;
}

ULONG muiApplicationTimerSignal(Object *app)
{
    AppPrivate *priv = app ? privateOf(app) : nullptr;
    return priv && priv->timerSignal >= 0 ? bit(priv->timerSignal) : 0;
}

void muiRunApplicationTimers(Object *app)
{
    if (AppPrivate *priv = app ? privateOf(app) : nullptr) {
        runDueTimers(priv);
        rearmAlarm(priv);
    }
}

CONST_STRPTR muiApplicationBase(Object *app)
{
    AppPrivate *priv = privateOf(app);
    return priv && !priv->base.empty() ? priv->base.c_str() : nullptr;
}

CONST_STRPTR muiApplicationName(Object *app)
{
    AppPrivate *priv = privateOf(app);
    return priv ? (CONST_STRPTR)priv->title.get() : nullptr;
}

const struct MarshIconImage *muiApplicationIcon(Object *app)
{
    AppPrivate *priv = privateOf(app);
    if (!priv)
        return nullptr;
    if (!priv->iconImageRead) {
        priv->iconImage = readIconImage(priv->diskObject);
        priv->iconImageRead = true;
    }
    return priv->iconImage;
}

void muiForgetPushedMethods(Object *obj)
{
    auto aimedAtObj = [obj](const PushedMethod &method) { return method.dest == obj; };
    std::lock_guard registry(liveApplications().lock);
    for (AppPrivate *priv : liveApplications().list) {
        if (FindTask(nullptr) == priv->task)
            std::erase_if(priv->running, aimedAtObj);
        std::lock_guard guard(priv->pushLock);
        std::erase_if(priv->pushed, aimedAtObj);
    }
}
