// MascotApp: the "Application.mui" subclass that owns the interface. Start reading at
// appNew, which builds the object tree in one pass and then installs the menu's
// notifications; the rest are small methods that run from the input loop.
//
// The two items after the Preferences ones belong to the desktop around the program:
// "Start at login" shows whether the desktop's autostart entry is there, which the
// user may also change by hand, so its checkmark is brought up to date whenever the
// menu strip is asked for (the toolkit asks before it shows the menu or looks up a
// shortcut); "Stay in front" keeps the figure above other windows, is remembered for
// the next start, and gives way to BACKDROP.
//
// Rules this file keeps: the tree is built without testing each child, because a
// toolkit group, window or application that fails disposes of the children it was
// given; every sleep TRUE is matched by a FALSE on every path; and a window is never
// destroyed inside its own notification: its close request pushes
// MUIM_MascotApp_DisposeWindow, which runs after the notification has returned.
#include "app/mascotapp.h"

#include "app/aboutwindow.h"
#include "shell/globals.h"
#include "shell/localizemenu.h"
#include "shell/objects.h"
#include "shell/settings.h"
#include "shell/strings.h"
#include "shell/version.h"
#include "view/mascotview.h"

#include <marsh/ext/muimaster.h>

#include <cstring>

namespace {

// Until localizeMenu has run, a label or key field holds a string id, not a text.
CONST_STRPTR idText(LONG id) { return (CONST_STRPTR)(IPTR)id; }
APTR menuUserData(LONG id) { return (APTR)(IPTR)id; }

constexpr UWORD PAUSE_FLAGS = CHECKIT | MENUTOGGLE;
constexpr LONG ABOUT_MUI_TITLE_SIZE = 80;
constexpr UWORD CHECK_FLAGS = CHECKIT | MENUTOGGLE;

// The table is turned from ids into texts in place; doing it twice would read texts
// as ids, so a class made again in the same run keeps the texts it has.
BOOL mainMenuLocalized = FALSE;

}  // namespace

struct NewMenu mainMenu[MAIN_MENU_ENTRIES] = {
    {NM_TITLE, idText(MSG_MENU_PROJECT), nullptr, 0, 0, nullptr},
    {NM_ITEM, idText(MSG_MENU_ABOUT), nullptr, 0, 0, menuUserData(MSG_MENU_ABOUT)},
    {NM_ITEM, idText(MSG_MENU_ABOUTMUI), nullptr, 0, 0, menuUserData(MSG_MENU_ABOUTMUI)},
    {NM_ITEM, NM_BARLABEL, nullptr, 0, 0, nullptr},
    {NM_ITEM, idText(MSG_MENU_PAUSE), nullptr, PAUSE_FLAGS, 0, menuUserData(MSG_MENU_PAUSE)},
    {NM_ITEM, NM_BARLABEL, nullptr, 0, 0, nullptr},
    {NM_ITEM, idText(MSG_MENU_HIDE), nullptr, 0, 0, menuUserData(MSG_MENU_HIDE)},
    {NM_ITEM, NM_BARLABEL, nullptr, 0, 0, nullptr},
    {NM_ITEM, idText(MSG_MENU_QUIT), nullptr, 0, 0, menuUserData(MSG_MENU_QUIT)},
    {NM_TITLE, idText(MSG_MENU_PREFERENCES), nullptr, 0, 0, nullptr},
    {NM_ITEM, idText(MSG_MENU_SNAPSHOT), nullptr, 0, 0, menuUserData(MSG_MENU_SNAPSHOT)},
    {NM_ITEM, idText(MSG_MENU_UNSNAPSHOT), nullptr, 0, 0, menuUserData(MSG_MENU_UNSNAPSHOT)},
    {NM_ITEM, NM_BARLABEL, nullptr, 0, 0, nullptr},
    {NM_ITEM, idText(MSG_MENU_MUIPREFS), nullptr, 0, 0, menuUserData(MSG_MENU_MUIPREFS)},
    {NM_ITEM, NM_BARLABEL, nullptr, 0, 0, nullptr},
    {NM_ITEM, idText(MSG_MENU_AUTOSTART), nullptr, CHECK_FLAGS, 0, menuUserData(MSG_MENU_AUTOSTART)},
    {NM_ITEM, idText(MSG_MENU_STAYINFRONT), nullptr, CHECK_FLAGS, 0, menuUserData(MSG_MENU_STAYINFRONT)},
    {NM_END, nullptr, nullptr, 0, 0, nullptr},
};

namespace {

const CONST_STRPTR NO_USED_CLASSES[] = {nullptr};

MascotAppData *dataOf(struct IClass *cl, Object *obj) { return (MascotAppData *)INST_DATA(cl, obj); }

// Attributes of the application itself go to the toolkit's class, not through our
// own dispatcher, so that nothing here ever sees its own sleep or icon settings.
void setSuper(struct IClass *cl, Object *obj, ULONG attribute, IPTR value)
{
    struct TagItem tags[] = {{attribute, value}, {TAG_DONE, 0}};
    struct opSet msg = {OM_SET, tags, nullptr};
    DoSuperMethodA(cl, obj, (Msg)&msg);
}

// ---- Creation ----------------------------------------------------------------------

Object *makeView(const struct Settings *settings)
{
    struct IClass *viewClass = mascotViewClass != nullptr ? mascotViewClass->mcc_Class : nullptr;
    if (viewClass == nullptr)
        return nullptr;
    const BOOL gif = (settings->flags & SF_GIFFILE) != 0;
    const BOOL scale = (settings->flags & SF_SCALE) != 0;
    // The view's own defaults stand for every attribute whose slot is skipped.
    return newObject(viewClass, nullptr,
                     MUIA_Frame, MUIV_Frame_None,
                     MUIA_Mascot_KeepOnError, FALSE,
                     MUIA_Mascot_BubblePos, settings->bubblePos,
                     MUIA_Mascot_TimeFactor, settings->timeFactor,
                     gif ? Tag(MUIA_Mascot_GifFile) : TAG_IGNORE, settings->gifName,
                     scale ? Tag(MUIA_Mascot_Scale) : TAG_IGNORE, settings->scale,
                     TAG_DONE);
}

Object *makeFigureGroup(Object *view)
{
    // The view is the only child: the window's contents are exactly the figure.
    return muiNewObject(MUIC_Group,
                        MUIA_InnerLeft, 0,
                        MUIA_InnerRight, 0,
                        MUIA_InnerTop, 0,
                        MUIA_InnerBottom, 0,
                        MUIA_FillArea, FALSE,
                        MUIA_Group_Child, view,
                        TAG_DONE);
}

Object *makeMainWindow(const struct Settings *settings, Object *group)
{
    struct IClass *windowClass = mainWindowClass != nullptr ? mainWindowClass->mcc_Class : nullptr;
    if (windowClass == nullptr) {
        MUI_DisposeObject(group);
        return nullptr;
    }
    return newObject(windowClass, nullptr,
                     MUIA_Window_Backdrop, (settings->flags & SF_BACKDROP) != 0,
                     MUIA_Window_RootObject, group,
                     TAG_DONE);
}

Object *findMenuItem(Object *strip, LONG userData)
{
    if (strip == nullptr)
        return nullptr;
    return (Object *)DoMethod(strip, MUIM_FindUData, (IPTR)menuUserData(userData));
}

// A menu item that is missing loses its notification; the others still go in.
template <typename... Words>
void notifyMenu(Object *strip, LONG item, ULONG attribute, IPTR value, Object *target, Words... action)
{
    Object *source = findMenuItem(strip, item);
    if (source != nullptr)
        DoMethod(source, MUIM_Notify, attribute, value, target, (ULONG)sizeof...(Words), action...);
}

void installNotifications(Object *window, Object *view, Object *strip)
{
    DoMethod(window, MUIM_Notify, MUIA_Window_CloseRequest, TRUE, MUIV_Notify_Application, 2, MUIM_Application_ReturnID,
             MUIV_Application_ReturnID_Quit);
    notifyMenu(strip, MSG_MENU_ABOUT, MUIA_Menuitem_Trigger, MUIV_EveryTime, MUIV_Notify_Application,
               MUIM_MascotApp_OpenAbout);
    notifyMenu(strip, MSG_MENU_ABOUTMUI, MUIA_Menuitem_Trigger, MUIV_EveryTime, MUIV_Notify_Application,
               MUIM_Application_AboutMUI, window);
    notifyMenu(strip, MSG_MENU_PAUSE, MUIA_Menuitem_Checked, FALSE, view, MUIM_Mascot_Play, MUIV_Mascot_Play_Run);
    notifyMenu(strip, MSG_MENU_PAUSE, MUIA_Menuitem_Checked, TRUE, view, MUIM_Mascot_Play, 0);
    notifyMenu(strip, MSG_MENU_HIDE, MUIA_Menuitem_Trigger, MUIV_EveryTime, MUIV_Notify_Application, MUIM_Set,
               MUIA_Application_Iconified, TRUE);
    notifyMenu(strip, MSG_MENU_QUIT, MUIA_Menuitem_Trigger, MUIV_EveryTime, MUIV_Notify_Application,
               MUIM_Application_ReturnID, MUIV_Application_ReturnID_Quit);
    notifyMenu(strip, MSG_MENU_SNAPSHOT, MUIA_Menuitem_Trigger, MUIV_EveryTime, window, MUIM_Window_Snapshot, 1);
    notifyMenu(strip, MSG_MENU_UNSNAPSHOT, MUIA_Menuitem_Trigger, MUIV_EveryTime, window, MUIM_Window_Snapshot, 0);
    notifyMenu(strip, MSG_MENU_MUIPREFS, MUIA_Menuitem_Trigger, MUIV_EveryTime, MUIV_Notify_Application,
               MUIM_Application_OpenConfigWindow, 0);
    notifyMenu(strip, MSG_MENU_AUTOSTART, MUIA_Menuitem_Checked, MUIV_EveryTime, MUIV_Notify_Application,
               MUIM_MascotApp_StartAtLogin, MUIV_TriggerValue);
    notifyMenu(strip, MSG_MENU_STAYINFRONT, MUIA_Menuitem_Checked, MUIV_EveryTime, MUIV_Notify_Application,
               MUIM_MascotApp_StayInFront, MUIV_TriggerValue);
}

// Shows a state without acting on it: no notification of the item fires.
void showChecked(Object *strip, LONG item, BOOL checked)
{
    if (Object *source = findMenuItem(strip, item))
        SetAttrs(source, MUIA_NoNotify, TRUE, MUIA_Menuitem_Checked, checked, TAG_DONE);
}

Object *menuStrip(struct IClass *cl, Object *obj)
{
    IPTR strip = 0;
    struct opGet get = {OM_GET, MUIA_Application_Menustrip, &strip};
    DoSuperMethodA(cl, obj, (Msg)&get);
    return (Object *)strip;
}

IPTR appNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    const struct Settings *settings = (const struct Settings *)GetTagData(MUIA_MascotApp_Settings, 0,
                                                                          msg->ops_AttrList);
    // Required; without it there is nothing to build from.
    if (settings == nullptr)
        return 0;
    CONST_STRPTR author = getString(MSG_APP_AUTHOR);
    CONST_STRPTR description = getString(MSG_APP_DESCRIPTION);

    Object *view = makeView(settings);
    Object *group = makeFigureGroup(view);
    Object *window = makeMainWindow(settings, group);
    Object *strip = MUI_MakeObject(MUIO_MenustripNM, mainMenu, MUIO_MenustripNM_CommandKeyCheck);

    obj = doSuperNew(cl, obj,
                     MUIA_Application_Title, "Pondquill",
                     MUIA_Application_Base, "PONDQUILL",
                     MUIA_Application_Version, "$VER: Pondquill " PQ_VERSION " (" PQ_VERSION_DATE ")",
                     MUIA_Application_Copyright, author,
                     MUIA_Application_Description, description,
                     MUIA_Application_Menustrip, strip,
                     MUIA_Application_UsedClasses, NO_USED_CLASSES,
                     MUIA_Application_HelpFile, "PROGDIR:Pondquill.guide",
                     MUIA_Application_Window, window,
                     TAG_MORE, msg->ops_AttrList,
                     TAG_DONE);
    if (obj == nullptr)
        return 0;

    MascotAppData *data = dataOf(cl, obj);
    data->mainWindow = window;
    // The plain name: the icon in the current directory, which a desktop start has
    // made the program's own.
    data->diskObject = GetDiskObject("Pondquill");
    if (data->diskObject != nullptr)
        setSuper(cl, obj, MUIA_Application_DiskObject, (IPTR)data->diskObject);
    // The remembered setting is shown even under BACKDROP, which only outranks it.
    data->backdrop = (settings->flags & SF_BACKDROP) != 0;
    const BOOL stayInFront = MarshLoadAppSetting(obj, STAY_IN_FRONT_KEY, FALSE) != 0;
    SetAttrs(window, MUIA_Window_KeepAbove, stayInFront && !data->backdrop, TAG_DONE);
    showChecked(strip, MSG_MENU_STAYINFRONT, stayInFront);
    showChecked(strip, MSG_MENU_AUTOSTART, MarshAutostartEnabled(PQ_APP_ID));
    installNotifications(window, view, strip);
    return (IPTR)obj;
}

IPTR appDispose(struct IClass *cl, Object *obj, Msg msg)
{
    // The toolkit shows the icon until its own disposal has finished.
    struct DiskObject *icon = dataOf(cl, obj)->diskObject;
    IPTR result = DoSuperMethodA(cl, obj, msg);
    if (icon != nullptr)
        FreeDiskObject(icon);
    return result;
}

IPTR appGet(struct IClass *cl, Object *obj, struct opGet *msg)
{
    switch (msg->opg_AttrID) {
    case MUIA_MascotApp_MainWindow: *msg->opg_Storage = (IPTR)dataOf(cl, obj)->mainWindow; return TRUE;
    case MUIA_MascotApp_WindowLost: *msg->opg_Storage = dataOf(cl, obj)->windowLost; return TRUE;
    case MUIA_Application_Menustrip: {
        const IPTR result = DoSuperMethodA(cl, obj, (Msg)msg);
        showChecked((Object *)*msg->opg_Storage, MSG_MENU_AUTOSTART, MarshAutostartEnabled(PQ_APP_ID));
        return result;
    }
    default: return DoSuperMethodA(cl, obj, (Msg)msg);
    }
}

// ---- The desktop around the program ------------------------------------------------

// Whatever the outcome (the platform has told the user of a failure), the checkmark
// ends up showing what the desktop will do at the next login.
IPTR appStartAtLogin(struct IClass *cl, Object *obj, struct MUIP_MascotApp_Checked *msg)
{
    MarshSetAutostart(obj, PQ_APP_ID, msg->checked != 0);
    showChecked(menuStrip(cl, obj), MSG_MENU_AUTOSTART, MarshAutostartEnabled(PQ_APP_ID));
    return 0;
}

// The window manager is told when the window opens, so an open figure is opened again
// (from the input loop, as after a drag); a backdrop figure stays where it is. A
// setting that cannot be saved still holds for this run.
IPTR appStayInFront(struct IClass *cl, Object *obj, struct MUIP_MascotApp_Checked *msg)
{
    MascotAppData *data = dataOf(cl, obj);
    const BOOL stayInFront = msg->checked != 0;
    MarshSaveAppSetting(obj, STAY_IN_FRONT_KEY, stayInFront);
    if (data->backdrop)
        return 0;
    SetAttrs(data->mainWindow, MUIA_Window_KeepAbove, stayInFront, TAG_DONE);
    if (getAttribute(data->mainWindow, MUIA_Window_Open))
        DoMethod(obj, MUIM_Application_PushMethod, obj, 1, MUIM_MascotApp_ReopenMainWindow);
    return 0;
}

// ---- Windows made on demand --------------------------------------------------------

// Closing the window pushes its own disposal, so that it is destroyed from the input
// loop and never inside the notification that asked for it.
void disposeOnCloseRequest(Object *app, Object *window)
{
    DoMethod(window, MUIM_Notify, MUIA_Window_CloseRequest, TRUE, app, 5, MUIM_Application_PushMethod, app, 2,
             MUIM_MascotApp_DisposeWindow, window);
}

IPTR appDisposeWindow(struct IClass *cl, Object *obj, struct MUIP_MascotApp_DisposeWindow *msg)
{
    MascotAppData *data = dataOf(cl, obj);
    Object *window = msg->window;
    SetAttrs(window, MUIA_Window_Open, FALSE, TAG_DONE);
    DoSuperMethod(cl, obj, OM_REMMEMBER, window);
    MUI_DisposeObject(window);
    if (window == data->aboutWindow)
        data->aboutWindow = nullptr;
    else if (window == data->aboutMuiWindow)
        data->aboutMuiWindow = nullptr;
    return 0;
}

Object *makeAboutWindow(struct IClass *cl, Object *obj)
{
    if (aboutWindowClass == nullptr && createAboutWindowClass() == nullptr)
        return nullptr;
    Object *window = newObject(aboutWindowClass->mcc_Class, nullptr, TAG_DONE);
    if (window != nullptr) {
        DoSuperMethod(cl, obj, OM_ADDMEMBER, window);
        disposeOnCloseRequest(obj, window);
    }
    return window;
}

IPTR appOpenAbout(struct IClass *cl, Object *obj)
{
    MascotAppData *data = dataOf(cl, obj);
    setSuper(cl, obj, MUIA_Application_Sleep, TRUE);
    if (data->aboutWindow == nullptr)
        data->aboutWindow = makeAboutWindow(cl, obj);
    openWindow(data->aboutWindow);
    setSuper(cl, obj, MUIA_Application_Sleep, FALSE);
    return 0;
}

// A window that stays shut (no memory for it at its new place) would leave the program
// running with nothing to see or click: the program ends as when it first failed to
// open it.
IPTR appReopenMainWindow(struct IClass *cl, Object *obj)
{
    MascotAppData *data = dataOf(cl, obj);
    Object *window = data->mainWindow;
    SetAttrs(window, MUIA_Window_Open, FALSE, TAG_DONE);
    SetAttrs(window, MUIA_Window_Open, TRUE, TAG_DONE);
    if (!getAttribute(window, MUIA_Window_Open)) {
        data->windowLost = TRUE;
        DoSuperMethod(cl, obj, MUIM_Application_ReturnID, MUIV_Application_ReturnID_Quit);
    }
    return 0;
}

// A window opened by a menu item is titled as the item reads, without the "..." that
// promises the window, so that the user finds in its title what was chosen.
void titleOfMenuItem(LONG id, STRPTR title, LONG size)
{
    CONST_STRPTR text = getString(id);
    CONST_STRPTR label = text + std::strlen(text) + 1;  // past the shortcut key and its NUL
    copyBounded(title, label, size);
    std::size_t length = std::strlen(title);
    for (CONST_STRPTR ellipsis : {"...", "\xE2\x80\xA6"}) {
        const std::size_t tail = std::strlen(ellipsis);
        if (length > tail && std::strcmp(title + length - tail, ellipsis) == 0)
            length -= tail;
    }
    while (length > 0 && title[length - 1] == ' ')
        length--;
    title[length] = '\0';
}

IPTR appAboutMUI(struct IClass *cl, Object *obj)
{
    MascotAppData *data = dataOf(cl, obj);
    setSuper(cl, obj, MUIA_Application_Sleep, TRUE);
    if (data->aboutMuiWindow == nullptr) {
        // The window keeps its own copy of the title.
        char title[ABOUT_MUI_TITLE_SIZE];
        titleOfMenuItem(MSG_MENU_ABOUTMUI, title, sizeof title);
        // Given the application at creation, the window is already one of its members.
        data->aboutMuiWindow = muiNewObject(MUIC_Aboutmui,
                                            MUIA_Aboutmui_Application, obj,
                                            MUIA_Window_Title, title,
                                            TAG_DONE);
        if (data->aboutMuiWindow != nullptr)
            disposeOnCloseRequest(obj, data->aboutMuiWindow);
    }
    openWindow(data->aboutMuiWindow);
    setSuper(cl, obj, MUIA_Application_Sleep, FALSE);
    return 0;
}

IPTR appOpenConfigWindow(struct IClass *cl, Object *obj, Msg msg)
{
    setSuper(cl, obj, MUIA_Application_Sleep, TRUE);
    IPTR result = DoSuperMethodA(cl, obj, msg);
    setSuper(cl, obj, MUIA_Application_Sleep, FALSE);
    return result;
}

IPTR mascotAppDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: return appNew(cl, obj, (struct opSet *)msg);
    case OM_DISPOSE: return appDispose(cl, obj, msg);
    case OM_GET: return appGet(cl, obj, (struct opGet *)msg);
    case MUIM_MascotApp_DisposeWindow: return appDisposeWindow(cl, obj, (struct MUIP_MascotApp_DisposeWindow *)msg);
    case MUIM_MascotApp_OpenAbout: return appOpenAbout(cl, obj);
    case MUIM_MascotApp_ReopenMainWindow: return appReopenMainWindow(cl, obj);
    case MUIM_MascotApp_StartAtLogin: return appStartAtLogin(cl, obj, (struct MUIP_MascotApp_Checked *)msg);
    case MUIM_MascotApp_StayInFront: return appStayInFront(cl, obj, (struct MUIP_MascotApp_Checked *)msg);
    case MUIM_Application_AboutMUI: return appAboutMUI(cl, obj);
    case MUIM_Application_OpenConfigWindow: return appOpenConfigWindow(cl, obj, msg);
    default: return DoSuperMethodA(cl, obj, msg);
    }
}

}  // namespace

BOOL createMascotAppClass(void)
{
    mascotAppClass = MUI_CreateCustomClass(nullptr, MUIC_Application, nullptr, sizeof(struct MascotAppData),
                                           mascotAppDispatcher);
    if (mascotAppClass == nullptr)
        return FALSE;
    if (!mainMenuLocalized) {
        localizeMenu(mainMenu);
        mainMenuLocalized = TRUE;
    }
    return TRUE;
}

void deleteMascotAppClass(void)
{
    if (mascotAppClass != nullptr)
        MUI_DeleteCustomClass(mascotAppClass);
}
