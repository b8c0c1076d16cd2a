// What an open Window.mui does with the messages it is sent. Input arrives as
// IntuiMessages on the application's shared port, which the application offers to
// each window (MUIM_Marsh_WindowMessage, windowMessage below); the window's event
// handlers hear a message first, in order of priority, and may eat it. What is left
// presses buttons, opens the context menu, cycles the active object, chooses menu
// items by their shortcuts and asks for the close (its close button, or Esc in a framed window). The icon
// of a hidden application is a window that answers a double click or a key by bringing
// the application back.
#include "core.h"
#include "popups.h"
#include "visual.h"
#include "windowclass.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace marsh::windowclass {

namespace {

LONG muiKeyOf(const struct IntuiMessage *imsg)
{
    if (imsg->Class != IDCMP_VANILLAKEY && imsg->Class != IDCMP_RAWKEY)
        return MUIKEY_NONE;
    switch (imsg->Code) {
    case RAWKEY_RETURN: return MUIKEY_PRESS;
    case RAWKEY_TAB: return (imsg->Qualifier & IEQUALIFIER_SHIFT) ? MUIKEY_GADGET_PREV : MUIKEY_GADGET_NEXT;
    case RAWKEY_ESCAPE: return MUIKEY_WINDOW_CLOSE;
    default: break;
    }
    if (imsg->Class == IDCMP_RAWKEY) {
        switch (imsg->Code) {
        case RAWKEY_UP: return MUIKEY_UP;
        case RAWKEY_DOWN: return MUIKEY_DOWN;
        case RAWKEY_LEFT: return MUIKEY_LEFT;
        case RAWKEY_RIGHT: return MUIKEY_RIGHT;
        default: break;
        }
    }
    return MUIKEY_NONE;
}

bool stillHandling(const WindowData *data, const struct MUI_EventHandlerNode *node)
{
    return data->priv &&
           std::find(data->priv->handlers.begin(), data->priv->handlers.end(), node) != data->priv->handlers.end();
}

// Handlers may remove themselves (or others) while they run: each is called only if
// it is still installed when its turn comes.
bool offerToHandlers(WindowData *data, struct IntuiMessage *imsg)
{
    const std::vector<struct MUI_EventHandlerNode *> handlers = data->priv->handlers;
    const LONG key = muiKeyOf(imsg);
    for (struct MUI_EventHandlerNode *node : handlers) {
        if (!(node->ehn_Events & imsg->Class) || !stillHandling(data, node))
            continue;
        const IPTR rc = node->ehn_Class ? CoerceMethod(node->ehn_Class, node->ehn_Object, MUIM_HandleEvent, imsg, key)
                                        : DoMethod(node->ehn_Object, MUIM_HandleEvent, imsg, key);
        if (rc & MUI_EventHandlerRC_Eat)
            return true;
    }
    return false;
}

Object *menuStripOf(Object *obj, WindowData *data)
{
    if (data->menustrip)
        return data->menustrip;
    IPTR strip = 0;
    if (Object *app = muiFindApplication(obj))
        GetAttr(MUIA_Application_Menustrip, app, &strip);
    return (Object *)strip;
}

void clickObject(Object *target)
{
    muiAreaSetPressed(target, true, false);
    muiAreaSetPressed(target, false, true);
}

void showContextMenu(Object *obj, WindowData *data, LONG x, LONG y)
{
    Object *owner = nullptr;
    for (Object *at = muiObjectAt(data->root, x, y); at && muiIsArea(at); at = muiNotifyData(at)->mnd_Parent)
        if (muiAreaContextMenu(at)) {
            owner = at;
            break;
        }
    Object *strip = owner ? (Object *)DoMethod(owner, MUIM_ContextMenuBuild, x, y) : nullptr;
    Object *appStrip = menuStripOf(obj, data);
    if (!strip && !appStrip)
        return;
    struct Window *w = data->window;
    Object *chosen = muiPopupMenu(w, strip, appStrip, w->LeftEdge + x, w->TopEdge + y,
                                  muiApplicationPort(muiFindApplication(obj)));
    if (!chosen)
        return;
    if (strip && muiStripHolds(strip, chosen))
        DoMethod(owner, MUIM_ContextMenuChoice, chosen);
    else
        DoMethod(chosen, MUIM_Marsh_MenuChoose);
}

void mouseButton(Object *obj, WindowData *data, const struct IntuiMessage *imsg)
{
    const LONG x = imsg->MouseX, y = imsg->MouseY;
    switch (imsg->Code) {
    case SELECTDOWN: {
        Object *hit = muiObjectAt(data->root, x, y);
        if (hit && muiAreaPressable(hit)) {
            data->pressedObject = hit;
            data->activeObject = hit;
            muiAreaSetPressed(hit, true, false);
        }
        break;
    }
    case SELECTUP:
        if (Object *pressed = data->pressedObject) {
            data->pressedObject = nullptr;
            muiAreaSetPressed(pressed, false, muiObjectAt(data->root, x, y) == pressed);
        }
        break;
    case MENUDOWN: showContextMenu(obj, data, x, y); break;
    default: break;
    }
}

Object *objectWithControlChar(Object *root, char key)
{
    Object *found = nullptr;
    walkAreas(root, [&](Object *area) {
        const char c = muiAreaControlChar(area);
        if (!found && c && std::tolower((unsigned char)c) == std::tolower((unsigned char)key) && muiAreaPressable(area))
            found = area;
    });
    return found;
}

void cycleActive(WindowData *data, bool forward)
{
    std::vector<Object *> chain;
    walkAreas(data->root, [&](Object *area) {
        IPTR cycle = FALSE;
        GetAttr(MUIA_CycleChain, area, &cycle);
        if (cycle)
            chain.push_back(area);
    });
    if (chain.empty())
        return;
    auto at = std::find(chain.begin(), chain.end(), data->activeObject);
    std::size_t index = at == chain.end() ? 0 : std::size_t(at - chain.begin());
    if (at != chain.end())
        index = forward ? (index + 1) % chain.size() : (index + chain.size() - 1) % chain.size();
    data->activeObject = chain[index];
}

// The letter a key with Ctrl typed: terminals turn Ctrl+Q into 0x11.
char plainLetter(UWORD code)
{
    if (code >= 1 && code <= 26)
        return char('a' + code - 1);
    return char(code);
}

void key(Object *obj, WindowData *data, const struct IntuiMessage *imsg)
{
    const bool command = imsg->Qualifier & (IEQUALIFIER_CONTROL | IEQUALIFIER_LCOMMAND | IEQUALIFIER_RCOMMAND);
    if (command && imsg->Code < 0x100) {
        if (Object *item = muiFindShortcut(menuStripOf(obj, data), plainLetter(imsg->Code)))
            DoMethod(item, MUIM_Marsh_MenuChoose);
        return;
    }
    switch (muiKeyOf(imsg)) {
    case MUIKEY_PRESS:
        if (data->activeObject && muiAreaPressable(data->activeObject))
            clickObject(data->activeObject);
        return;
    case MUIKEY_GADGET_NEXT: cycleActive(data, true); return;
    case MUIKEY_GADGET_PREV: cycleActive(data, false); return;
    case MUIKEY_WINDOW_CLOSE:
        // Esc asks any window with a frame to close, as a dialog's cancel: the
        // borderless figure is never closed by a stray key.
        if (!data->borderless)
            SetAttrs(obj, MUIA_Window_CloseRequest, TRUE, TAG_DONE);
        return;
    default: break;
    }
    if (imsg->Class == IDCMP_VANILLAKEY && imsg->Code > ' ' && imsg->Code < 0x7F)
        if (Object *target = objectWithControlChar(data->root, char(imsg->Code)))
            clickObject(target);
}

// Two presses this close together (milliseconds) are a double click.
constexpr ULONG DOUBLE_CLICK_MILLIS = 500;

// The icon of a hidden application: the application comes back after this message
// has been handled, since bringing it back disposes of this very window.
bool restoreRequested(WindowData *data, const struct IntuiMessage *imsg)
{
    if (imsg->Class == IDCMP_VANILLAKEY || imsg->Class == IDCMP_RAWKEY)
        return true;
    if (imsg->Class != IDCMP_MOUSEBUTTONS || imsg->Code != SELECTDOWN)
        return false;
    const ULONG now = imsg->Seconds * 1000 + imsg->Micros / 1000;
    const bool twice = data->clickedOnce && now >= data->lastClickMillis &&
                       now - data->lastClickMillis <= DOUBLE_CLICK_MILLIS;
    data->clickedOnce = !twice;
    data->lastClickMillis = now;
    return twice;
}

void handleMessage(Object *obj, WindowData *data, struct IntuiMessage *imsg)
{
    if (data->restores) {
        Object *app = muiFindApplication(obj);
        if (app && restoreRequested(data, imsg))
            DoMethod(app, MUIM_Application_PushMethod, app, 3, MUIM_Set, MUIA_Application_Iconified, FALSE);
        return;
    }
    if (offerToHandlers(data, imsg) || !data->window || data->sleep)
        return;
    switch (imsg->Class) {
    case IDCMP_CLOSEWINDOW: SetAttrs(obj, MUIA_Window_CloseRequest, TRUE, TAG_DONE); break;
    case IDCMP_MOUSEBUTTONS: mouseButton(obj, data, imsg); break;
    case IDCMP_VANILLAKEY:
    case IDCMP_RAWKEY: key(obj, data, imsg); break;
    case IDCMP_CHANGEWINDOW: rememberBox(data); break;
    case IDCMP_REFRESHWINDOW: drawWindow(data); break;
    default: break;
    }
}

}  // namespace

IPTR windowMessage(Object *obj, WindowData *data, struct MUIP_Marsh_WindowMessage *msg)
{
    auto *imsg = (struct IntuiMessage *)msg->message;
    if (!data->window || imsg->IDCMPWindow != data->window)
        return FALSE;
    handleMessage(obj, data, imsg);
    ReplyMsg(&imsg->ExecMessage);
    return TRUE;
}

}  // namespace marsh::windowclass
