// Input: display events become IntuiMessages on the ports of the windows concerned,
// for the classes each window asked for, and the pointer's own work is done here:
// focus on click, gadget presses, window drags by a GTYP_WDRAGGING gadget. Start
// reading at MarshProcessInput; handleEvent has one case per kind of event.
//
// A button held down keeps its events with the window it went down in (the grab),
// as desktop pointers do. A window tied to another (MarshTieWindow: a bubble and the
// figure it belongs to) hands its left presses to its owner's drag gadget and hears
// of every step of the owner's drag. Messages are allocated here and come back to a
// port of intuition's own when the receiver replies; they are freed at the next
// processing, or when their window closes while they still wait on its port. While a
// window holds the input (MarshHoldInput: an open menu), presses elsewhere and every
// key are its own. They are
// the system's memory, not the program's: they never come from AllocVec, so a program's
// block accounting sees only its own blocks; fault injection counts them all the same,
// and a message that cannot be made is an event lost, as on a machine out of memory.
#include "private.h"

#include "harness.h"

#include <marsh/ext/exec.h>

#include <algorithm>

namespace marsh::intuition {

namespace {

UWORD buttonBit(int button) { return button == MARSH_BUTTON_RIGHT ? IEQUALIFIER_RBUTTON : IEQUALIFIER_LEFTBUTTON; }

struct Gadget *gadgetAt(WindowState *w, int x, int y)
{
    if (struct Gadget *frame = systemGadgetAt(w, x, y))
        return frame;
    for (struct Gadget *g = w->window.FirstGadget; g; g = g->NextGadget)
        if (!(g->Flags & GFLG_DISABLED) && Box{g->LeftEdge, g->TopEdge, g->Width, g->Height}.contains(x, y))
            return g;
    return nullptr;
}

bool inside(const struct Gadget *g, const WindowState *w, int screenX, int screenY)
{
    const Box onScreen{w->window.LeftEdge + g->LeftEdge, w->window.TopEdge + g->TopEdge, g->Width, g->Height};
    return onScreen.contains(screenX, screenY);
}

struct Tie {
    WindowState *window;
    WindowState *owner;
    MarshFollowHook moved;
    APTR data;
};

// Guarded by state().mutex, as all pointer state is.
std::vector<Tie> &ties()
{
    static std::vector<Tie> all;
    return all;
}

struct Gadget *dragGadgetOf(WindowState *w)
{
    for (struct Gadget *g = w->window.FirstGadget; g; g = g->NextGadget)
        if (g->GadgetType == GTYP_WDRAGGING && !(g->Flags & GFLG_DISABLED))
            return g;
    return nullptr;
}

// The owner whose drag gadget a left press in w stands for, or NULL.
WindowState *pressOwner(WindowState *w)
{
    for (const Tie &tie : ties())
        if (tie.window == w && dragGadgetOf(tie.owner))
            return tie.owner;
    return nullptr;
}

// A copy: a hook may untie or close windows while the list is walked.
void tellFollowers(WindowState *owner, int dx, int dy)
{
    std::vector<Tie> followers;
    for (const Tie &tie : ties())
        if (tie.owner == owner && tie.moved)
            followers.push_back(tie);
    for (const Tie &tie : followers)
        tie.moved(&tie.window->window, dx, dy, tie.data);
}

WindowState *windowByHandle(WindowHandle handle)
{
    ScreenState *s = state().screen;
    if (!s)
        return nullptr;
    for (WindowState *w : s->windows)
        if (w->handle == handle)
            return w;
    return nullptr;
}

void pointerMoved(const display::InputEvent &event)
{
    State &st = state();
    ScreenState *s = st.screen;
    int x = std::clamp(event.x, 0, s->screen.Width - 1), y = std::clamp(event.y, 0, s->screen.Height - 1);
    if (x == st.pointerX && y == st.pointerY)
        return;
    st.pointerX = x;
    st.pointerY = y;
    if (st.dragging && st.grab) {
        WindowState *w = st.grab;
        Box before = windowBox(w);
        moveWindowTo(w, st.pointerX - st.dragDX, st.pointerY - st.dragDY, w->window.Width, w->window.Height);
        const Box after = windowBox(w);
        if (after == before)
            return;
        st.dragMoved = true;
        tellFollowers(w, after.x - before.x, after.y - before.y);
        return;
    }
    WindowState *w = st.grab ? st.grab : windowAt(st.pointerX, st.pointerY);
    if (w && !w->requester)
        sendMessage(w, IDCMP_MOUSEMOVE, 0, 0, nullptr);
}

// g: the gadget the press is on, NULL for none.
void leftPressed(WindowState *w, struct Gadget *g)
{
    State &st = state();
    if (!g) {
        sendMessage(w, IDCMP_MOUSEBUTTONS, SELECTDOWN, 0, nullptr);
        return;
    }
    st.pressed = g;
    if ((g->Activation & GACT_IMMEDIATE) && g != &w->dragBar && g != &w->closeBox)
        sendMessage(w, IDCMP_GADGETDOWN, 0, 0, g);
    if (g->GadgetType == GTYP_WDRAGGING) {
        st.dragging = true;
        st.dragMoved = false;
        st.dragDX = st.pointerX - w->window.LeftEdge;
        st.dragDY = st.pointerY - w->window.TopEdge;
    } else {
        g->Flags |= GFLG_SELECTED;
    }
}

void leftReleased(WindowState *w)
{
    State &st = state();
    struct Gadget *g = st.pressed;
    st.pressed = nullptr;
    if (st.dragging) {
        st.dragging = false;
        if (st.dragMoved)
            sendMessage(w, IDCMP_CHANGEWINDOW, 0, 0, nullptr);
        if (g != &w->dragBar)  // the frame's own drag bar is no gadget of the program's
            sendMessage(w, IDCMP_GADGETUP, 0, 0, g);
        return;
    }
    if (!g) {
        sendMessage(w, IDCMP_MOUSEBUTTONS, SELECTUP, 0, nullptr);
        return;
    }
    g->Flags &= ~UWORD(GFLG_SELECTED);
    if (!inside(g, w, st.pointerX, st.pointerY))
        return;
    if (g->Activation & GACT_RELVERIFY)
        sendMessage(w, IDCMP_GADGETUP, 0, 0, g);
    if (g->GadgetType == GTYP_CLOSE)
        sendMessage(w, IDCMP_CLOSEWINDOW, 0, 0, nullptr);
}

// The window a press went down in. The display names the one it saw the press in,
// which is the truth where other programs' windows and the desktop's own stacking lie
// between ours (a window manager may have raised one of ours above another that we
// keep higher); scripted input names none, and the top window there is the one.
WindowState *pressedWindow(const display::InputEvent &event)
{
    if (WindowState *named = event.window ? windowByHandle(event.window) : nullptr)
        return named;
    return windowAt(state().pointerX, state().pointerY);
}

// Whether a press in w is for the window that holds the input: w is one of its own
// (a level of the same menu, on the same port).
bool partOfHold(const WindowState *w)
{
    const WindowState *hold = state().hold;
    return w && (w == hold || (hold->window.UserPort && w->window.UserPort == hold->window.UserPort));
}

void buttonDown(const display::InputEvent &event)
{
    State &st = state();
    UWORD bit = buttonBit(event.button);
    pointerMoved(event);
    if (st.buttons & bit)
        return;
    st.buttons |= bit;
    WindowState *w = st.grab ? st.grab : pressedWindow(event);
    if (st.hold && !partOfHold(w)) {
        // Anywhere else the press is the holder's alone, and its release with it.
        st.grab = st.hold;
        sendMessage(st.hold, IDCMP_MOUSEBUTTONS, bit == IEQUALIFIER_LEFTBUTTON ? SELECTDOWN : MENUDOWN, 0, nullptr);
        return;
    }
    if (!w)
        return;
    WindowState *owner = bit == IEQUALIFIER_LEFTBUTTON && !st.grab ? pressOwner(w) : nullptr;
    if (owner)
        w = owner;
    st.grab = w;
    if (w->requester) {
        requesterButton(w->requester, st.pointerX - w->window.LeftEdge, st.pointerY - w->window.TopEdge, true);
        return;
    }
    setActive(w);
    if (bit == IEQUALIFIER_LEFTBUTTON)
        leftPressed(w, owner ? dragGadgetOf(owner)
                             : gadgetAt(w, st.pointerX - w->window.LeftEdge, st.pointerY - w->window.TopEdge));
    else
        sendMessage(w, IDCMP_MOUSEBUTTONS, MENUDOWN, 0, nullptr);
}

void buttonUp(const display::InputEvent &event)
{
    State &st = state();
    UWORD bit = buttonBit(event.button);
    pointerMoved(event);
    if (!(st.buttons & bit))
        return;
    st.buttons &= UWORD(~bit);
    WindowState *w = st.grab;
    if (!st.buttons)
        st.grab = nullptr;
    if (!w)
        return;
    if (w->requester) {
        requesterButton(w->requester, st.pointerX - w->window.LeftEdge, st.pointerY - w->window.TopEdge, false);
        return;
    }
    if (bit == IEQUALIFIER_LEFTBUTTON)
        leftReleased(w);
    else
        sendMessage(w, IDCMP_MOUSEBUTTONS, MENUUP, 0, nullptr);
}

// The window a key is for: the holder of the input; else the one the display says had
// the keyboard, which becomes the active one (the desktop may have given it the
// keyboard on its own, as when the window that had it closed); else the active one.
WindowState *keyWindow(const display::InputEvent &event)
{
    State &st = state();
    if (st.hold)
        return st.hold;
    WindowState *named = event.window ? windowByHandle(event.window) : nullptr;
    if (named && named->kind != WindowKind::Popup && named != st.active)
        setActive(named);
    return st.active;
}

void keyPressed(const display::InputEvent &event)
{
    WindowState *w = keyWindow(event);
    if (!w)
        return;
    if (w->requester) {
        requesterKey(w->requester, event.code, event.character);
        return;
    }
    if (event.character && event.character <= 0xFF &&
        sendMessage(w, IDCMP_VANILLAKEY, UWORD(event.character), event.qualifier, nullptr))
        return;
    if (event.code)
        sendMessage(w, IDCMP_RAWKEY, event.code, event.qualifier, nullptr);
}

void closeRequested(const display::InputEvent &event)
{
    WindowState *w = windowByHandle(event.window);
    if (!w)
        return;
    if (w->requester)
        requesterClose(w->requester);
    else
        sendMessage(w, IDCMP_CLOSEWINDOW, 0, 0, nullptr);
}

void handleEvent(const display::InputEvent &event)
{
    switch (event.type) {
    case display::InputEvent::Type::Motion: pointerMoved(event); break;
    case display::InputEvent::Type::ButtonDown: buttonDown(event); break;
    case display::InputEvent::Type::ButtonUp: buttonUp(event); break;
    case display::InputEvent::Type::Key: keyPressed(event); break;
    case display::InputEvent::Type::CloseRequest: closeRequested(event); break;
    case display::InputEvent::Type::InputLost:
        if (WindowState *hold = state().hold)
            sendMessage(hold, IDCMP_INACTIVEWINDOW, 0, 0, nullptr);
        break;
    }
}

}  // namespace

void ensureReplyPort()
{
    State &st = state();
    if (st.replyPortReady)
        return;
    st.replyPort.mp_Flags = PA_IGNORE;
    NewList(&st.replyPort.mp_MsgList);
    st.replyPortReady = true;
}

bool sendMessage(WindowState *w, ULONG cls, UWORD code, UWORD qualifier, APTR address)
{
    State &st = state();
    struct Window &win = w->window;
    win.MouseX = WORD(st.pointerX - win.LeftEdge);
    win.MouseY = WORD(st.pointerY - win.TopEdge);
    if (!(win.IDCMPFlags & cls) || !win.UserPort)
        return false;
    auto *msg = MarshNewRecord<IntuiMessage>();
    if (!msg)
        return false;
    UQUAD now = MarshNowMillis();
    msg->ExecMessage.mn_ReplyPort = &st.replyPort;
    msg->ExecMessage.mn_Length = UWORD(sizeof(struct IntuiMessage));
    msg->Class = cls;
    msg->Code = code;
    msg->Qualifier = UWORD(qualifier | st.buttons);
    msg->IAddress = address;
    msg->MouseX = win.MouseX;
    msg->MouseY = win.MouseY;
    msg->Seconds = ULONG(now / 1000);
    msg->Micros = ULONG(now % 1000 * 1000);
    msg->IDCMPWindow = &win;
    st.outstanding++;
    PutMsg(win.UserPort, &msg->ExecMessage);
    return true;
}

void freeRepliedMessages()
{
    State &st = state();
    if (!st.replyPortReady)
        return;
    while (struct Message *msg = GetMsg(&st.replyPort)) {
        delete reinterpret_cast<struct IntuiMessage *>(msg);
        st.outstanding--;
    }
}

void releaseHold()
{
    State &st = state();
    if (!st.hold)
        return;
    st.hold = nullptr;
    if (display::Backend *backend = display::Hub::get().backend())
        backend->releaseInput();
}

void forgetWindow(WindowState *w)
{
    State &st = state();
    if (st.hold == w)
        releaseHold();
    auto &all = ties();
    all.erase(std::remove_if(all.begin(), all.end(), [w](const Tie &t) { return t.window == w || t.owner == w; }),
              all.end());
    if (st.grab == w) {
        st.grab = nullptr;
        st.pressed = nullptr;
        st.dragging = false;
        // The release of a button held in it may go elsewhere now (a menu closed by a
        // press outside it: the display's grab went with the menu), and a press that
        // still waited for its release would never be seen again.
        st.buttons = 0;
    }
}

void forgetGadget(struct Gadget *g)
{
    State &st = state();
    if (st.pressed == g) {
        st.pressed = nullptr;
        st.dragging = false;
    }
}

}  // namespace marsh::intuition

using namespace marsh::intuition;

void MarshTieWindow(struct Window *window, struct Window *owner, MarshFollowHook moved, APTR data)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    WindowState *w = windowState(window);
    if (!w)
        return;
    auto &all = ties();
    all.erase(std::remove_if(all.begin(), all.end(), [w](const Tie &t) { return t.window == w; }), all.end());
    WindowState *o = windowState(owner);
    if (o && o != w)
        all.push_back({w, o, moved, data});
    if (display::Backend *backend = display::Hub::get().backend())
        backend->tieWindow(w->handle, o && o != w ? o->handle : 0);
}

void MarshHoldInput(struct Window *window)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    WindowState *w = windowState(window);
    if (w == st.hold)
        return;
    releaseHold();
    if (!w)
        return;
    st.hold = w;
    if (display::Backend *backend = display::Hub::get().backend())
        backend->holdInput(w->handle);
}

ULONG MarshPendingMessages(void)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    return st.outstanding;
}

void MarshProcessInput(void)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    display::Hub &hub = display::Hub::get();
    if (display::Backend *backend = hub.backend())
        backend->pumpEvents();
    display::Harness::get().runDueActions();
    freeRepliedMessages();
    while (std::optional<display::InputEvent> event = hub.takeEvent())
        if (st.screen)
            handleEvent(*event);
}
