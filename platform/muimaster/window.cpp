// Window.mui: a Notify object that puts a tree of areas (its root object) into an
// intuition window. It owns the root, the render info the tree draws through, the
// event handlers objects installed, the press state of buttons and the keyboard's
// active object. This file makes the class and opens, closes and snapshots its
// windows; what an open window does with the messages it is sent is windowinput.cpp.
// Start at openWindow: opening runs Setup, AskMinMax, the intuition window, layout,
// Show and Draw; closing runs Hide, Cleanup and closes.
//
// A window never closes by itself: its close gadget only raises MUIA_Window_CloseRequest,
// and whoever listens decides. Snapshots are kept in the core's settings store under
// the application's base and the window's id; one that cannot be kept is told. Where
// a window first opens is firstPlace's choice, by the rules of placement.cpp; later it
// comes back where it was.
#include "core.h"
#include "look.h"
#include "placement.h"
#include "popups.h"
#include "presenters.h"
#include "store.h"
#include "texts.h"
#include "visual.h"
#include "windowclass.h"

#include <marsh/ext/display.h>
#include <marsh/ext/exec.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace marsh::windowclass;

namespace {

// What every open window listens to; event handlers add their own classes.
constexpr ULONG BASE_IDCMP = IDCMP_CLOSEWINDOW | IDCMP_MOUSEBUTTONS | IDCMP_VANILLAKEY | IDCMP_RAWKEY | IDCMP_GADGETUP |
                             IDCMP_GADGETDOWN | IDCMP_ACTIVEWINDOW | IDCMP_INACTIVEWINDOW | IDCMP_CHANGEWINDOW |
                             IDCMP_NEWSIZE | IDCMP_REFRESHWINDOW;
// The space between a bordered window's frame and its contents.
constexpr LONG WINDOW_MARGIN = 4;

// clang-format off
UWORD toolkitPens[] = {MARSH_PEN_BACKGROUND, MARSH_PEN_TEXT, MARSH_PEN_SHINE, MARSH_PEN_SHADOW,
                       MARSH_PEN_FILL,       MARSH_PEN_FILLTEXT, MARSH_PEN_HIGHLIGHT, MARSH_PEN_BUBBLE};
// clang-format on

WindowData *dataOf(struct IClass *cl, Object *obj) { return (WindowData *)INST_DATA(cl, obj); }

// ---- Attributes --------------------------------------------------------------------

void takeBoolean(BOOL *slot, IPTR value) { *slot = value != 0; }

// Serves both windowNew, for the creation tags, and the default branch of windowSet. Apart from
// the title it only stores the value: borders, kind, place and size are read when the window
// opens, so a change made while it is open shows at the next opening.
void applyAttribute(WindowData *data, const struct TagItem *tag)
{
    const IPTR v = tag->ti_Data;
    switch (tag->ti_Tag) {
    case MUIA_Window_ID: data->id = (ULONG)v; break;
    case MUIA_Window_Title:
        // NULL becomes an empty string because a std::string cannot be made from NULL; windowGet
        // turns the empty string back into 0.
        data->priv->title = v ? (CONST_STRPTR)v : "";
        if (data->window)
            SetWindowTitles(data->window, data->priv->title.c_str(), nullptr);
        break;
    case MUIA_Window_Role: data->priv->role = v ? (CONST_STRPTR)v : ""; break;
    case MUIA_Window_Borderless: takeBoolean(&data->borderless, v); break;
    case MUIA_Window_Backdrop: takeBoolean(&data->backdrop, v); break;
    case MUIA_Window_DragBar: takeBoolean(&data->dragBar, v); break;
    case MUIA_Window_CloseGadget: takeBoolean(&data->closeGadget, v); break;
    case MUIA_Window_DepthGadget: takeBoolean(&data->depthGadget, v); break;
    case MUIA_Window_SizeGadget: takeBoolean(&data->sizeGadget, v); break;
    case MUIA_Window_NoFocusOnOpen: takeBoolean(&data->noFocusOnOpen, v); break;
    case MUIA_Window_TaskbarEntry: takeBoolean(&data->taskbarEntry, v); break;
    case MUIA_Window_AcceptDrops: takeBoolean(&data->acceptDrops, v); break;
    case MUIA_Window_AllWorkspaces: takeBoolean(&data->allWorkspaces, v); break;
    case MUIA_Window_KeepAbove: takeBoolean(&data->keepAbove, v); break;
    // Tag data is an unsigned word; the cast to LONG brings back the sign, so -5 passed as an edge
    // is -5 again here.
    case MUIA_Window_LeftEdge: data->left = (LONG)v; break;
    case MUIA_Window_TopEdge: data->top = (LONG)v; break;
    case MUIA_Window_Width: data->width = (LONG)v; break;
    case MUIA_Window_Height: data->height = (LONG)v; break;
    // Only the pointer is kept. windowDispose does not dispose of the strip, unlike the root
    // object.
    case MUIA_Window_Menustrip: data->menustrip = (Object *)v; break;
    case MUIA_Marsh_Window_Kind: data->kind = (ULONG)v; break;
    case MUIA_Marsh_Window_Restores: takeBoolean(&data->restores, v); break;
    default: break;
    }
}

// True both when the tag is absent and when it is there with NULL.
bool rootMissing(const struct TagItem *tags)
{
    struct TagItem *root = FindTagItem(MUIA_Window_RootObject, tags);
    return !root || !root->ti_Data;
}

// From the first check on, the root belongs to this call: each later failure disposes of it, so a
// caller must not do so again after getting 0.
IPTR windowNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    const struct TagItem *tags = msg->ops_AttrList;
    Object *root = (Object *)GetTagData(MUIA_Window_RootObject, 0, tags);
    if (rootMissing(tags))
        return 0;
    obj = (Object *)DoSuperMethodA(cl, obj, (Msg)msg);
    if (!obj) {
        MUI_DisposeObject(root);
        return 0;
    }
    WindowData *data = dataOf(cl, obj);
    // Instance memory comes from intuition without C++ constructors having run, so members that
    // need one (the strings, the list of handlers) live in this separate record.
    data->priv = MarshNewRecord<WindowPrivate>();
    if (!data->priv) {
        // windowDispose skips everything when priv is NULL, so the root has to go here.
        // CoerceMethod then enters at this class, not at a subclass whose own data is not set up
        // yet.
        MUI_DisposeObject(root);
        CoerceMethod(cl, obj, OM_DISPOSE);
        return 0;
    }
    muiNotifyData(obj)->mnd_Flags |= MNDF_WINDOW;
    // Defaults go in before the tags are walked, so that a tag given by the program overrides
    // them.
    data->left = MUIV_Window_LeftEdge_Centered;
    data->top = MUIV_Window_TopEdge_Centered;
    data->width = MUIV_Window_Width_Default;
    data->height = MUIV_Window_Height_Default;
    data->dragBar = data->closeGadget = data->depthGadget = data->sizeGadget = TRUE;
    data->taskbarEntry = data->acceptDrops = TRUE;
    data->activate = TRUE;
    // NextTagItem moves the pointer it is given, so the walk uses its own and tags stays at the
    // head of the list.
    struct TagItem *state = (struct TagItem *)tags;
    while (struct TagItem *tag = NextTagItem(&state))
        applyAttribute(data, tag);
    data->root = root;
    // The window may not belong to an application yet; windowPassAttach hands the global info down
    // again when the window itself is attached.
    muiAttach(root, obj, muiGlobalInfo(obj));
    return (IPTR)obj;
}

// Declared early because windowDispose must close the window first, and the definition follows
// with the opening code.
void closeWindow(Object *obj, WindowData *data);

// The order matters: closing sends Hide and Cleanup to the root and writes into priv, so both must
// still exist. priv is NULL only for an object whose windowNew ran out of memory, and then there
// is nothing to close.
IPTR windowDispose(struct IClass *cl, Object *obj, Msg msg)
{
    WindowData *data = dataOf(cl, obj);
    if (data->priv) {
        closeWindow(obj, data);
        MUI_DisposeObject(data->root);
        delete data->priv;
        data->priv = nullptr;
    }
    return DoSuperMethodA(cl, obj, msg);
}

// ---- Opening and closing -----------------------------------------------------------

void installInputHandler(Object *obj, WindowData *data)
{
    // Called at the end of openWindow. Without an application or a signal the window simply runs
    // without this handler.
    Object *app = muiFindApplication(obj);
    const ULONG signal = MarshInputSignal();
    if (!app || !signal || data->priv->inputInstalled)
        return;
    // The application is given the address of this node inside priv, so it must be taken out again
    // before priv is deleted; closeWindow does that.
    struct MUI_InputHandlerNode &node = data->priv->inputNode;
    node = {};
    node.ihn_Object = obj;
    node.ihn_Signals = signal;
    node.ihn_Method = MUIM_Marsh_ProcessInput;
    // Remembers whether the application accepted the node, so that removeInputHandler takes out
    // only what went in.
    data->priv->inputInstalled = DoMethod(app, MUIM_Application_AddInputHandler, &node) != 0;
}

void removeInputHandler(Object *obj, WindowData *data)
{
    if (!data->priv->inputInstalled)
        return;
    if (Object *app = muiFindApplication(obj))
        DoMethod(app, MUIM_Application_RemInputHandler, &data->priv->inputNode);
    // Cleared even when no application is found, so that the next opening tries to install the
    // handler again.
    data->priv->inputInstalled = false;
}

// Works the whole set out afresh instead of adding and removing bits. If two handlers want the
// same class and one is removed, the other's node still puts the bit in, and the classes of
// BASE_IDCMP can never be lost.
ULONG wantedIDCMP(const WindowData *data)
{
    ULONG flags = BASE_IDCMP;
    for (const struct MUI_EventHandlerNode *node : data->priv->handlers)
        flags |= node->ehn_Events;
    return flags;
}

// The size of the root object alone, without the margin and the window's borders.
struct InnerSize {
    LONG width, height;
};

// Reads the limits muiAskMinMax stored, so that must have run before. A width or height above 0
// counts the margin in; zero and the negative special values fall back to the root's default size.
InnerSize innerSizeFor(Object *root, const WindowData *data, LONG margin)
{
    const struct MUI_MinMax &mm = muiAreaData(root)->mad_MinMax;
    LONG width = data->width > 0 ? data->width - 2 * margin : mm.DefWidth;
    LONG height = data->height > 0 ? data->height - 2 * margin : mm.DefHeight;
    // With a width of 200 and a margin of 4 the root gets 192; if its maximum is 150 it gets 150,
    // and the window opens with an inner width of 158. std::clamp needs each minimum to be no
    // greater than its maximum.
    return {std::clamp<LONG>(width, mm.MinWidth, mm.MaxWidth), std::clamp<LONG>(height, mm.MinHeight, mm.MaxHeight)};
}

// A window without an id, or without an application base, has no snapshot. The box counts only
// when this returns true.
bool loadSnapshot(Object *obj, const WindowData *data, struct MuiWindowBox *box)
{
    CONST_STRPTR base = muiApplicationBase(muiFindApplication(obj));
    return data->id && base && muiLoadWindowBox(base, data->id, box);
}

ULONG windowKind(const WindowData *data)
{
    // A kind other than normal wins over the backdrop flag. Normal is also the default, so asking
    // for it explicitly does not cancel a backdrop.
    if (data->kind != MARSH_WINDOW_NORMAL)
        return data->kind;
    return data->backdrop ? MARSH_WINDOW_BACKDROP : MARSH_WINDOW_NORMAL;
}

// Where a window opens the first time: where its program says, or else (centred, or
// at its snapshot) where the toolkit finds room for it on a monitor, beside the
// windows that other copies of the program show in its role.
MarshArea firstPlace(const WindowData *data, CONST_STRPTR application, LONG width, LONG height,
                     const struct MuiWindowBox *snapshot)
{
    std::vector<MarshArea> monitors = MarshMonitors();
    // With no monitor reported the whole screen stands in for one, so that front() below always
    // has an element.
    if (monitors.empty())
        monitors.push_back(MarshArea{0, 0, data->screen->Width, data->screen->Height});
    const MarshArea centred = muiCentredOn(monitors.front(), width, height);
    // Each edge is decided by itself: a left edge of 100 with a centred top gives 100 and the
    // centred top.
    MarshArea box{data->left == MUIV_Window_LeftEdge_Centered ? centred.left : data->left,
                  data->top == MUIV_Window_TopEdge_Centered ? centred.top : data->top, width, height};
    // A snapshot wins over the place the program configured. Only its position is used; the size
    // stays the one worked out from the contents.
    if (snapshot) {
        box.left = snapshot->left;
        box.top = snapshot->top;
        // The monitors may differ from those present when the snapshot was taken, so the stored
        // place is fitted to the present ones.
        box = muiKeptOnMonitors(box, monitors, MarshUsableAreaFor(box));
    } else if (data->left != MUIV_Window_LeftEdge_Centered && data->top != MUIV_Window_TopEdge_Centered) {
        // Both edges were given by the program, so the place is taken exactly, without looking at
        // monitors or other windows. With just one edge given the search below still applies.
        return box;
    }
    // Other copies are found by role; a window without one has no peers to keep clear of.
    if (data->priv->role.empty())
        return box;
    return muiBesideOthers(box, MarshPeerWindows(data->priv->role.c_str(), application), monitors,
                           MarshUsableAreaFor(box));
}

// Needs data->screen locked and the root's limits known; openWindow sees to both. Returns NULL
// when intuition cannot open the window, and leaves the undoing to openWindow.
struct Window *openIntuitionWindow(Object *obj, WindowData *data, struct MsgPort *port)
{
    const LONG margin = data->borderless ? 0 : WINDOW_MARGIN;
    const InnerSize inner = innerSizeFor(data->root, data, margin);
    const bool bordered = !data->borderless;
    struct MuiWindowBox box = {};
    const bool snapped = loadSnapshot(obj, data, &box);
    const struct Screen *screen = data->screen;
    // The borders intuition adds are known only once it is open; centring uses the
    // screen's border sizes, which are the ones it will add.
    const LONG outerW = inner.width + 2 * margin + (bordered ? screen->WBorLeft + screen->WBorRight : 0);
    // Height also counts the title bar. For example 100 for the root, twice a margin of 4, borders
    // of 2 and 2 and a bar of 18 make 130.
    const LONG outerH = inner.height + 2 * margin +
                        (bordered ? screen->WBorTop + screen->BarHeight + screen->WBorBottom : 0);
    Object *app = muiFindApplication(obj);
    CONST_STRPTR application = muiApplicationName(app);
    LONG left = 0, top = 0;
    // A window that was open before comes back where the user last had it (moved by
    // dragging, say); the configured place and the snapshot apply to its first opening.
    if (data->priv->haveLastBox) {
        // Only the position comes back; the size is worked out again, since the contents may have
        // changed while the window was closed.
        left = data->priv->lastBox.left;
        top = data->priv->lastBox.top;
    } else {
        const MarshArea place = firstPlace(data, application, outerW, outerH, snapped ? &box : nullptr);
        left = place.left;
        top = place.top;
    }
    // Negative edges become 0, so a window last seen at -20 reopens at 0. A window that had the
    // keyboard when it closed is activated again even with MUIA_Window_NoFocusOnOpen. An optional
    // tag is switched to TAG_IGNORE rather than left out, because its value still follows and the
    // list must stay in pairs.
    return OpenWindowTags(nullptr,
                          WA_Left, std::max<LONG>(0, left),
                          WA_Top, std::max<LONG>(0, top),
                          WA_InnerWidth, inner.width + 2 * margin,
                          WA_InnerHeight, inner.height + 2 * margin,
                          WA_PubScreen, data->screen,
                          WA_Title, data->priv->title.empty() ? nullptr : data->priv->title.c_str(),
                          WA_Borderless, data->borderless,
                          WA_Backdrop, data->backdrop,
                          WA_DragBar, bordered && data->dragBar,
                          WA_CloseGadget, bordered && data->closeGadget,
                          WA_DepthGadget, bordered && data->depthGadget,
                          WA_SizeGadget, bordered && data->sizeGadget,
                          WA_Activate, data->priv->hadKeyboard || (!data->noFocusOnOpen && data->activate),
                          WA_UserPort, port,
                          WA_IDCMP, wantedIDCMP(data),
                          WA_MarshKind, windowKind(data),
                          data->priv->role.empty() ? TAG_IGNORE : WA_MarshRole, data->priv->role.c_str(),
                          application ? WA_MarshApplication : TAG_IGNORE, application,
                          WA_MarshIcon, muiApplicationIcon(app),
                          WA_MarshKeepAbove, data->keepAbove,
                          TAG_DONE);
}

// Works from the real window, not from the size that was asked for, so the root fits whatever
// intuition made of it.
void layoutRoot(WindowData *data)
{
    struct Window *w = data->window;
    const LONG margin = data->borderless ? 0 : WINDOW_MARGIN;
    // A window 208 wide with borders of 4 on each side and a margin of 4 leaves 192 for the root,
    // which starts at 4 + 4 = 8.
    const LONG width = w->Width - w->BorderLeft - w->BorderRight - 2 * margin;
    const LONG height = w->Height - w->BorderTop - w->BorderBottom - 2 * margin;
    muiLayout(data->root, w->BorderLeft + margin, w->BorderTop + margin, width, height);
}

}  // namespace

namespace marsh::windowclass {

// Draws everything anew and needs an open window whose root has been laid out and shown.
void drawWindow(WindowData *data)
{
    struct Window *w = data->window;
    // These values stand if the root does not answer GetAttr: no filling, and a negative
    // background, which below means the standard window background.
    IPTR fill = FALSE, background = (IPTR)(SIPTR)-1;
    GetAttr(MUIA_FillArea, data->root, &fill);
    GetAttr(MUIA_Background, data->root, &background);
    // The margin around the root shows the root's background; a root that does not
    // fill (the see-through figure) leaves the whole window to its own drawing.
    if (fill && !data->borderless) {
        const ULONG rgb = muiBackgroundColor(LONG(SIPTR(background)) < 0 ? MUII_WindowBack : LONG(SIPTR(background)));
        // Covers all the space inside the borders, so it must come before MUIM_Draw or it would
        // paint over the root.
        muiFillBox(w->RPort, w->BorderLeft, w->BorderTop, w->Width - w->BorderLeft - w->BorderRight,
                   w->Height - w->BorderTop - w->BorderBottom, rgb);
    }
    DoMethod(data->root, MUIM_Draw, MADF_DRAWOBJECT);
}

// Stores the outer frame, borders included. openIntuitionWindow takes the position from it for a
// reopening and windowSnapshot saves it, so it has to run while the window still exists.
void rememberBox(WindowData *data)
{
    struct Window *w = data->window;
    data->priv->lastBox = {w->LeftEdge, w->TopEdge, w->Width, w->Height};
    data->priv->haveLastBox = true;
}

}  // namespace marsh::windowclass

namespace {

// What a text or a button shows: its lines without the escapes that style them.
std::string shownText(Object *area)
{
    IPTR contents = 0;
    // Areas without a text, and texts whose contents are NULL, both give an empty string.
    if (!GetAttr(MUIA_Text_Contents, area, &contents) || !contents)
        return {};
    std::string shown;
    for (const MuiTextLine &line : muiParseText((CONST_STRPTR)contents)) {
        // A newline goes in only once something has been collected, so empty lines at the start
        // vanish while those further down are kept.
        if (!shown.empty())
            shown += '\n';
        for (const MuiTextRun &run : line.runs)
            shown += run.text;
    }
    return shown;
}

// Buttons are recorded when they are shown, so scripted input can press them by label,
// and so are the texts, so that a test reads what the window says.
void recordContents(WindowData *data)
{
    const struct Window *w = data->window;
    walkAreas(data->root, [w](Object *area) {
        const std::string shown = shownText(area);
        // A button is recorded even with an empty label, a text only when it says something. Area
        // coordinates count from the window's corner, so the window's place is added: an area at
        // 12 in a window at 100 is recorded at 112.
        if (muiAreaPressable(area))
            MarshRecord("item", "label", shown.c_str(), "x", LONG(w->LeftEdge + _left(area)), "y",
                        LONG(w->TopEdge + _top(area)), "w", LONG(_width(area)), "h", LONG(_height(area)));
        else if (!shown.empty())
            MarshRecord("text", "window", LONG(MarshWindowID(w)), "text", shown.c_str());
    });
}

// Each step that fails undoes the ones before it in reverse order and leaves window and screen
// NULL, so a later attempt starts from the same state. Opening an open window succeeds without
// doing anything.
bool openWindow(Object *obj, WindowData *data)
{
    if (data->window)
        return true;
    Object *app = muiFindApplication(obj);
    struct MsgPort *port = muiApplicationPort(app);
    // Messages arrive at the application's port, so without one the window cannot open.
    if (!port)
        return false;
    // The lock is held for as long as the window is open; closeWindow gives it back.
    data->screen = LockPubScreen(nullptr);
    if (!data->screen)
        return false;
    // Started afresh for each opening. The window and its RastPort are filled in only after Setup
    // and AskMinMax, so neither of those may draw.
    data->renderInfo = {};
    data->renderInfo.mri_WindowObject = obj;
    data->renderInfo.mri_Screen = data->screen;
    data->renderInfo.mri_Pens = toolkitPens;
    // A root whose Setup fails gets no Cleanup from here; it has to release what it took itself.
    if (!DoMethod(data->root, MUIM_Setup, &data->renderInfo)) {
        UnlockPubScreen(nullptr, data->screen);
        data->screen = nullptr;
        return false;
    }
    // After Setup, which gives the objects their render info, and before the window opens, because
    // its size comes from these limits.
    muiAskMinMax(data->root);
    data->window = openIntuitionWindow(obj, data, port);
    if (!data->window) {
        DoMethod(data->root, MUIM_Cleanup);
        UnlockPubScreen(nullptr, data->screen);
        data->screen = nullptr;
        return false;
    }
    // Must be in place before layout and Show, the first steps that may use the real window.
    data->renderInfo.mri_Window = data->window;
    data->renderInfo.mri_RastPort = data->window->RPort;
    layoutRoot(data);
    // Hide is sent even though Show failed, as part of the tree may already be shown; both Hide
    // and Cleanup run while the window still exists.
    if (!DoMethod(data->root, MUIM_Show)) {
        DoMethod(data->root, MUIM_Hide);
        DoMethod(data->root, MUIM_Cleanup);
        CloseWindow(data->window);
        data->window = nullptr;
        UnlockPubScreen(nullptr, data->screen);
        data->screen = nullptr;
        return false;
    }
    drawWindow(data);
    recordContents(data);
    // From here on haveLastBox is set, so firstPlace is asked for the first opening only.
    rememberBox(data);
    installInputHandler(obj, data);
    // Sleep may have been set while the window was closed; the busy pointer can be put on only
    // now.
    if (data->sleep)
        SetWindowPointer(data->window, WA_BusyPointer, TRUE, TAG_DONE);
    return true;
}

// Does nothing for a closed window, which lets windowDispose call it without asking.
void closeWindow(Object *obj, WindowData *data)
{
    if (!data->window)
        return;
    removeInputHandler(obj, data);
    // The frame and the active flag are read from the intuition window, so both must be kept
    // before CloseWindow. hadKeyboard decides the activation at the next opening.
    rememberBox(data);
    data->priv->hadKeyboard = (data->window->Flags & WFLG_WINDOWACTIVE) != 0;
    // The mirror of opening: Hide undoes Show and Cleanup undoes Setup, with the window and render
    // info still valid for both.
    DoMethod(data->root, MUIM_Hide);
    DoMethod(data->root, MUIM_Cleanup);
    muiDeleteWindowBubbles(obj);
    // A press still going on ends with the window, so none is carried into the next opening.
    data->pressedObject = nullptr;
    CloseWindow(data->window);
    data->window = nullptr;
    data->renderInfo.mri_Window = nullptr;
    data->renderInfo.mri_RastPort = nullptr;
    // Released only after CloseWindow, since the lock keeps the screen there for the window.
    UnlockPubScreen(nullptr, data->screen);
    data->screen = nullptr;
}

// Tags take effect in list order. With Open before Borderless in one list the window opens with
// the old borders, so attributes meant for this opening must come before MUIA_Window_Open.
IPTR windowSet(struct IClass *cl, Object *obj, struct opSet *msg)
{
    WindowData *data = dataOf(cl, obj);
    struct TagItem *state = msg->ops_AttrList;
    while (struct TagItem *tag = NextTagItem(&state)) {
        switch (tag->ti_Tag) {
        case MUIA_Window_Open: {
            const bool wasOpen = data->window != nullptr;
            if (tag->ti_Data)
                openWindow(obj, data);
            else
                closeWindow(obj, data);
            // Nothing changed: the window was already as asked, or opening it failed. The tag is
            // blanked in the list itself, so the superclass, which gets the same list, does not
            // report an opening or closing that did not happen.
            if ((data->window != nullptr) == wasOpen)
                tag->ti_Tag = TAG_IGNORE;
            break;
        }
        case MUIA_Window_CloseRequest: data->closeRequest = tag->ti_Data != 0; break;
        case MUIA_Window_ActiveObject: data->activeObject = (Object *)tag->ti_Data; break;
        case MUIA_Window_Activate:
            data->activate = tag->ti_Data != 0;
            // FALSE does not take the keyboard away from an open window; it is only kept for the
            // next opening.
            if (data->window && data->activate)
                ActivateWindow(data->window);
            break;
        case MUIA_Window_Sleep:
            data->sleep = tag->ti_Data != 0;
            if (data->window)
                SetWindowPointer(data->window, WA_BusyPointer, data->sleep, TAG_DONE);
            break;
        default: applyAttribute(data, tag); break;
        }
    }
    // Comes last, so that objects notified by the superclass find the new state already in place.
    return DoSuperMethodA(cl, obj, (Msg)msg);
}

IPTR windowGet(struct IClass *cl, Object *obj, struct opGet *msg)
{
    WindowData *data = dataOf(cl, obj);
    IPTR *store = msg->opg_Storage;
    switch (msg->opg_AttrID) {
    case MUIA_Window_Open: *store = data->window != nullptr; return TRUE;
    case MUIA_Window_CloseRequest: *store = data->closeRequest; return TRUE;
    case MUIA_Window_ID: *store = data->id; return TRUE;
    // The pointer leads into the window's own string, so it is good only until the title is next
    // set or the window is disposed of.
    case MUIA_Window_Title: *store = data->priv->title.empty() ? 0 : (IPTR)data->priv->title.c_str(); return TRUE;
    case MUIA_Window_RootObject: *store = (IPTR)data->root; return TRUE;
    case MUIA_Window_ActiveObject: *store = (IPTR)data->activeObject; return TRUE;
    case MUIA_Window_Window: *store = (IPTR)data->window; return TRUE;
    case MUIA_Window_Screen: *store = (IPTR)data->screen; return TRUE;
    case MUIA_Window_Borderless: *store = data->borderless; return TRUE;
    case MUIA_Window_Backdrop: *store = data->backdrop; return TRUE;
    case MUIA_Window_DragBar: *store = data->dragBar; return TRUE;
    case MUIA_Window_CloseGadget: *store = data->closeGadget; return TRUE;
    case MUIA_Window_DepthGadget: *store = data->depthGadget; return TRUE;
    case MUIA_Window_SizeGadget: *store = data->sizeGadget; return TRUE;
    case MUIA_Window_Sleep: *store = data->sleep; return TRUE;
    case MUIA_Window_Menustrip: *store = (IPTR)data->menustrip; return TRUE;
    case MUIA_Window_Role: *store = data->priv->role.empty() ? 0 : (IPTR)data->priv->role.c_str(); return TRUE;
    case MUIA_Window_NoFocusOnOpen: *store = data->noFocusOnOpen; return TRUE;
    case MUIA_Window_TaskbarEntry: *store = data->taskbarEntry; return TRUE;
    case MUIA_Window_AcceptDrops: *store = data->acceptDrops; return TRUE;
    case MUIA_Window_AllWorkspaces: *store = data->allWorkspaces; return TRUE;
    case MUIA_Window_KeepAbove: *store = data->keepAbove; return TRUE;
    // An open window reports its real place, a closed one the configured value, which may be a
    // special one such as centred. The step through SIPTR keeps the sign of a negative number.
    case MUIA_Window_LeftEdge: *store = (IPTR)(SIPTR)(data->window ? data->window->LeftEdge : data->left); return TRUE;
    case MUIA_Window_TopEdge: *store = (IPTR)(SIPTR)(data->window ? data->window->TopEdge : data->top); return TRUE;
    // The open window's figure is the outer width with borders; the configured one counts only the
    // root and its margin.
    case MUIA_Window_Width: *store = (IPTR)(SIPTR)(data->window ? data->window->Width : data->width); return TRUE;
    case MUIA_Window_Height: *store = (IPTR)(SIPTR)(data->window ? data->window->Height : data->height); return TRUE;
    default: return DoSuperMethodA(cl, obj, (Msg)msg);
    }
}

// ---- Snapshots and event handlers --------------------------------------------------

// A place that could not be stored is told to the user: they asked for it to be kept
// and would otherwise learn only at the next start that it was not.
IPTR windowSnapshot(Object *obj, WindowData *data, struct MUIP_Window_Snapshot *msg)
{
    CONST_STRPTR base = muiApplicationBase(muiFindApplication(obj));
    // The id and the base together are the key in the store; without either there is nothing to
    // save or forget, and the user is not told.
    if (!data->id || !base)
        return FALSE;
    struct MuiStoreFailure failure;
    // Flags of 0 ask to forget the snapshot, any other value to save one.
    if (!msg->flags) {
        if (muiForgetWindowBox(base, data->id, &failure))
            return TRUE;
        muiTellStoreFailure(obj, MUIT_SNAPSHOT_NOT_FORGOTTEN, &failure);
        return FALSE;
    }
    // An open window is saved where it is now, a closed one where it was when it closed. One that
    // was never opened has no box, and the answer is FALSE.
    if (data->window)
        rememberBox(data);
    if (!data->priv->haveLastBox)
        return FALSE;
    if (muiSaveWindowBox(base, data->id, &data->priv->lastBox, &failure))
        return TRUE;
    muiTellStoreFailure(obj, MUIT_SNAPSHOT_NOT_SAVED, &failure);
    return FALSE;
}

// Only the pointer goes into the list: the node stays the caller's and must remain valid until it
// is removed.
IPTR windowAddEventHandler(WindowData *data, struct MUIP_Window_AddEventHandler *msg)
{
    struct MUI_EventHandlerNode *node = msg->ehnode;
    if (!node || !node->ehn_Object)
        return FALSE;
    auto &handlers = data->priv->handlers;
    // Taking the node out first means that adding it twice leaves one entry, placed by its present
    // priority.
    std::erase(handlers, node);
    // Higher priorities hear an event first; equal ones in the order they came.
    auto at = std::find_if(handlers.begin(), handlers.end(), [node](const struct MUI_EventHandlerNode *other) {
        // Finds the first handler with a strictly lower priority. With 5, 0, 0 in the list, a new
        // 3 goes right after the 5 and a new 0 goes to the end.
        return other->ehn_Priority < node->ehn_Priority;
    });
    handlers.insert(at, node);
    // A closed window needs no call, because openIntuitionWindow asks wantedIDCMP itself.
    if (data->window)
        ModifyIDCMP(data->window, wantedIDCMP(data));
    return TRUE;
}

// FALSE for a node that was not in the list; the window's event classes are then left alone.
IPTR windowRemEventHandler(WindowData *data, struct MUIP_Window_RemEventHandler *msg)
{
    const bool removed = std::erase(data->priv->handlers, msg->ehnode) > 0;
    if (removed && data->window)
        ModifyIDCMP(data->window, wantedIDCMP(data));
    return removed;
}

// The superclass goes first, so that muiGlobalInfo(obj) already gives the window's new information
// when it is handed to the root.
IPTR windowPassAttach(struct IClass *cl, Object *obj, Msg msg, bool attach)
{
    IPTR result = DoSuperMethodA(cl, obj, msg);
    WindowData *data = dataOf(cl, obj);
    if (attach)
        muiAttach(data->root, obj, muiGlobalInfo(obj));
    else
        muiDetach(data->root);
    return result;
}

// The superclass looks at the window object itself; only when that finds nothing does the same
// message go on to the root's tree.
IPTR windowFindUData(struct IClass *cl, Object *obj, Msg msg)
{
    if (IPTR found = DoSuperMethodA(cl, obj, msg))
        return found;
    return DoMethodA(dataOf(cl, obj)->root, msg);
}

// The visual half tells the core how to show what the core cannot draw. The registrar
// lives here because every program with windows links this file.
struct PresenterRegistrar {
    // Runs during static initialisation; presenterRegistrar exists only for this effect.
    PresenterRegistrar()
    {
        const struct MuiPresenters presenters = {muiShowRequest, muiShowIconify, muiOpenConfigWindow};
        muiSetPresenters(&presenters);
    }
};
const PresenterRegistrar presenterRegistrar;

}  // namespace

const ULONG MUI_WINDOW_DATA_SIZE = sizeof(WindowData);

// Methods without a case here go to the superclass unchanged. Attach and Detach share one function
// and differ only in the flag.
IPTR muiWindowDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: return windowNew(cl, obj, (struct opSet *)msg);
    case OM_DISPOSE: return windowDispose(cl, obj, msg);
    case OM_SET: return windowSet(cl, obj, (struct opSet *)msg);
    case OM_GET: return windowGet(cl, obj, (struct opGet *)msg);
    case MUIM_Window_Snapshot: return windowSnapshot(obj, dataOf(cl, obj), (struct MUIP_Window_Snapshot *)msg);
    case MUIM_Window_AddEventHandler:
        return windowAddEventHandler(dataOf(cl, obj), (struct MUIP_Window_AddEventHandler *)msg);
    case MUIM_Window_RemEventHandler:
        return windowRemEventHandler(dataOf(cl, obj), (struct MUIP_Window_RemEventHandler *)msg);
    case MUIM_Marsh_WindowMessage: return windowMessage(obj, dataOf(cl, obj), (struct MUIP_Marsh_WindowMessage *)msg);
    case MUIM_Marsh_ProcessInput: MarshProcessInput(); return 0;
    case MUIM_Marsh_Attach: return windowPassAttach(cl, obj, msg, true);
    case MUIM_Marsh_Detach: return windowPassAttach(cl, obj, msg, false);
    case MUIM_FindUData: return windowFindUData(cl, obj, msg);
    default: return DoSuperMethodA(cl, obj, msg);
    }
}

// NULL for a NULL object, for a closed window and for an object that does not know the attribute.
// The pointer is good only until the window closes.
struct Window *muiWindowIntuition(Object *win)
{
    IPTR window = 0;
    if (win)
        GetAttr(MUIA_Window_Window, win, &window);
    return (struct Window *)window;
}
