// The X11 display's input: the thread that notices when the server has sent something,
// the main task's event pump, and the translation of X events (pointer, buttons, keys,
// the desktop's close request) into the display's input events.
//
// Start reading at pumpEvents, then dispatch and postKey. The wake-up thread must never
// touch Xlib: it only polls the socket and signals the main task, which reads.
#include "x11.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace marsh::display {

void wakeMainTask()
{
    Hub &hub = Hub::get();
    if (hub.mainTask() && hub.inputSignal())
        Signal(hub.mainTask(), hub.inputSignal());
}

WakeThread::WakeThread(int xfd) : xfd_(xfd), stopFd_(eventfd(0, EFD_CLOEXEC))
{
    thread_ = std::thread([this] { run(); });
}

WakeThread::~WakeThread()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    uint64_t one = 1;
    if (stopFd_ >= 0 && write(stopFd_, &one, sizeof one) < 0) {
        // The thread still sees stop_ at its next wake-up.
    }
    thread_.join();
    if (stopFd_ >= 0)
        close(stopFd_);
}

void WakeThread::setTarget(struct Task *task, ULONG signal)
{
    std::lock_guard lock(mutex_);
    task_ = task;
    signal_ = signal;
}

void WakeThread::rearm()
{
    {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    cv_.notify_all();
}

void WakeThread::wakeAfter(std::chrono::milliseconds delay)
{
    {
        std::lock_guard lock(mutex_);
        wakeAt_ = std::chrono::steady_clock::now() + delay;
    }
    cv_.notify_all();
    // A poll that began without the time starts again with it.
    uint64_t one = 1;
    if (stopFd_ >= 0 && write(stopFd_, &one, sizeof one) < 0) {
        // The time is seen at the next wake-up instead.
    }
}

void WakeThread::run()
{
    for (;;) {
        int timeout = -1;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return armed_ || stop_; });
            if (stop_)
                return;
            if (wakeAt_) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wakeAt_ -
                                                                               std::chrono::steady_clock::now());
                timeout = int(std::max<long>(0, long(left.count())));
            }
        }
        pollfd fds[2] = {{xfd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        int n = poll(fds, stopFd_ >= 0 ? 2 : 1, timeout);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) {
            timeUp();
            continue;
        }
        if (stopFd_ >= 0 && n > 0 && (fds[1].revents & POLLIN)) {
            uint64_t count = 0;
            if (read(stopFd_, &count, sizeof count) < 0) {
                // Nothing to empty: stop_ or the time says what the wake-up was for.
            }
            std::lock_guard lock(mutex_);
            if (stop_)
                return;
            continue;
        }
        if (n < 0) {
            waitForStop();
            return;
        }
        if (fds[0].revents) {
            struct Task *task;
            ULONG signal;
            {
                std::lock_guard lock(mutex_);
                armed_ = false;
                task = task_;
                signal = signal_;
            }
            if (task && signal)
                Signal(task, signal);
            else
                owed_ = true;
            // The main task finds the connection gone when it reads.
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                waitForStop();
                return;
            }
        }
    }
}

void WakeThread::timeUp()
{
    struct Task *task;
    ULONG signal;
    {
        std::lock_guard lock(mutex_);
        wakeAt_.reset();
        task = task_;
        signal = signal_;
    }
    if (task && signal)
        Signal(task, signal);
}

// Nothing more can be watched; the thread stays until the backend ends it, so that it
// is always joined, never left finished behind a display that lives on.
void WakeThread::waitForStop()
{
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return stop_; });
}

namespace {

UWORD qualifierOf(unsigned state)
{
    UWORD q = 0;
    if (state & ShiftMask)
        q |= IEQUALIFIER_LSHIFT;
    if (state & LockMask)
        q |= IEQUALIFIER_CAPSLOCK;
    if (state & ControlMask)
        q |= IEQUALIFIER_CONTROL;
    if (state & Mod1Mask)
        q |= IEQUALIFIER_LALT;
    if (state & Mod4Mask)
        q |= IEQUALIFIER_LCOMMAND;
    return q;
}

struct SpecialKey {
    KeySym sym;
    UWORD code;
    ULONG character;
};

// clang-format off
constexpr SpecialKey SPECIAL_KEYS[] = {
    {XK_Return, RAWKEY_RETURN, '\r'},  {XK_KP_Enter, RAWKEY_RETURN, '\r'},  {XK_Escape, RAWKEY_ESCAPE, 0x1B},
    {XK_Tab, RAWKEY_TAB, '\t'},        {XK_BackSpace, RAWKEY_BACKSPACE, 0x08}, {XK_Delete, RAWKEY_DELETE, 0x7F},
    {XK_Up, RAWKEY_UP, 0},             {XK_Down, RAWKEY_DOWN, 0},           {XK_Left, RAWKEY_LEFT, 0},
    {XK_Right, RAWKEY_RIGHT, 0},       {XK_Home, RAWKEY_HOME, 0},           {XK_End, RAWKEY_END, 0},
    {XK_Page_Up, RAWKEY_PAGEUP, 0},    {XK_Page_Down, RAWKEY_PAGEDOWN, 0},  {XK_Insert, RAWKEY_INSERT, 0},
    {XK_Help, RAWKEY_HELP, 0},
};
// clang-format on

}  // namespace

void X11Backend::postKey(XKeyEvent &event)
{
    char text[16] = {};
    KeySym sym = NoSymbol;
    int n = XLookupString(&event, text, sizeof text - 1, &sym, nullptr);
    if (IsModifierKey(sym))
        return;
    InputEvent out;
    out.type = InputEvent::Type::Key;
    out.x = event.x_root;
    out.y = event.y_root;
    out.qualifier = qualifierOf(event.state);
    auto it = byId_.find(event.window);
    out.window = it == byId_.end() ? 0 : it->second;
    bool known = false;
    for (const auto &k : SPECIAL_KEYS)
        if (k.sym == sym) {
            out.code = k.code;
            out.character = k.character;
            known = true;
        }
    if (!known && sym >= XK_F1 && sym <= XK_F12) {
        out.code = UWORD(RAWKEY_F1 + (sym - XK_F1));
        known = true;
    }
    if (!known) {
        KeySym lower = NoSymbol, upper = NoSymbol;
        XConvertCase(sym, &lower, &upper);
        if (lower >= 0x20 && lower < 0x7F)
            out.code = UWORD(lower);
        if (n == 1)
            out.character = (unsigned char)text[0];
        else if (sym >= 0xA0 && sym <= 0xFF)
            out.character = ULONG(sym);
        else if ((sym & 0xFF000000) == 0x01000000)
            out.character = ULONG(sym & 0x00FFFFFF);
        known = out.code || out.character;
    }
    if (known)
        Hub::get().postEvent(out);
}

void X11Backend::dispatch(XEvent &event)
{
    // Presses on the cover are the holder's, as a grab reports those outside it.
    if (cover_ && event.xany.window == cover_) {
        const XWin *holder = holder_ ? find(holder_) : nullptr;
        if (!holder || (event.type != ButtonPress && event.type != ButtonRelease))
            return;
        event.xbutton.window = holder->id;
    }
    auto it = byId_.find(event.xany.window);
    if (it == byId_.end())
        return;
    WindowHandle handle = it->second;
    XWin *w = find(handle);
    if (!w)
        return;
    InputEvent out;
    out.window = handle;
    switch (event.type) {
    case MapNotify:
        w->mapped = true;
        if (handle == startupWindow_)
            endStartupNotification();
        if (w->focusOnMap) {
            w->focusOnMap = false;
            giveKeyboard(*w);
        }
        return;
    case UnmapNotify: w->mapped = false; return;
    case ReparentNotify: reparented(*w, event.xreparent.parent); return;
    case ConfigureNotify:
        // sway has put a window back in the middle (see placedThroughSway).
        if ((event.xconfigure.x != w->box.x || event.xconfigure.y != w->box.y) && placedThroughSway(*w))
            placeThroughSway(*w);
        // Restacked by someone else (no window manager frames it): what is tied to it
        // follows.
        tiesStale_ = tiesStale_ || (!w->topLevel && std::any_of(windows_.begin(), windows_.end(), [&](auto &other) {
                         return other.second.owner == handle;
                     }));
        return;
    case FocusOut: focusLeft(event.xfocus); return;
    case MotionNotify:
        // A release that never came (a grab taken away) ends the held buttons too.
        if (!(event.xmotion.state & (Button1Mask | Button3Mask)))
            buttonsLetGo();
        out.type = InputEvent::Type::Motion;
        out.x = event.xmotion.x_root;
        out.y = event.xmotion.y_root;
        break;
    case EnterNotify:
        out.type = InputEvent::Type::Motion;
        out.x = event.xcrossing.x_root;
        out.y = event.xcrossing.y_root;
        break;
    case ButtonPress:
    case ButtonRelease:
        if (event.xbutton.button != Button1 && event.xbutton.button != Button3)
            return;
        out.type = event.type == ButtonPress ? InputEvent::Type::ButtonDown : InputEvent::Type::ButtonUp;
        out.button = event.xbutton.button == Button1 ? 1 : 3;
        out.x = event.xbutton.x_root;
        out.y = event.xbutton.y_root;
        if (event.type == ButtonPress) {
            lastPressed_ = handle;
            lastUserTime_ = event.xbutton.time;
            lastUserAt_ = std::chrono::steady_clock::now();
            buttonsHeld_ |= 1u << out.button;
        } else if ((buttonsHeld_ &= ~(1u << out.button)) == 0) {
            buttonsLetGo();
        }
        break;
    case KeyPress:
        lastUserTime_ = event.xkey.time;
        lastUserAt_ = std::chrono::steady_clock::now();
        postKey(event.xkey);
        return;
    case ClientMessage:
        if (event.xclient.message_type != atom_.protocols || Atom(event.xclient.data.l[0]) != atom_.deleteWindow)
            return;
        out.type = InputEvent::Type::CloseRequest;
        break;
    default: return;
    }
    Hub::get().postEvent(out);
}

// ---- Holding pointer and keyboard for a menu ---------------------------------------
//
// Both are grabbed with the time of the press or key that opened the menu, so that a
// later grab by someone else is never overridden by ours, and with owner events: what
// happens in our own windows is reported there as ever, the rest to the holder. Both
// are given back when the menu closes (or its window goes); a server that goes away
// takes them with it.

void X11Backend::holdInput(WindowHandle handle)
{
    ServerCall call(*this);
    if (dead_)
        return;
    letGo();
    holder_ = handle;
    holdTries_ = 0;
    tryHold();
}

void X11Backend::releaseInput()
{
    ServerCall call(*this);
    if (!dead_)
        letGo();
}

void X11Backend::letGo()
{
    if (pointerHeld_)
        XUngrabPointer(dpy_, CurrentTime);
    if (keyboardHeld_)
        XUngrabKeyboard(dpy_, CurrentTime);
    if (cover_)
        XDestroyWindow(dpy_, cover_);
    pointerHeld_ = keyboardHeld_ = false;
    cover_ = 0;
    holder_ = 0;
}

// Xwayland sees the pointer only over X windows: a press on the bare desktop or on a
// Wayland program's window goes to the compositor alone, whatever an X client holds,
// and nothing tells an X program that it happened. While a menu holds the input
// there, a see-through window covers the whole screen just below it, so that such a
// press comes to us as it would through a grab elsewhere.
void X11Backend::coverScreen(const XWin &holder)
{
    if (cover_ || !argbVisual_ || !onXwayland())
        return;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0;
    a.border_pixel = 0;
    a.colormap = argbColormap_;
    a.event_mask = ButtonPressMask | ButtonReleaseMask;
    const Box screen = screenBox();
    cover_ = XCreateWindow(dpy_, root_, screen.x, screen.y, unsigned(screen.w), unsigned(screen.h), 0, 32, InputOutput,
                           argbVisual_, CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWColormap | CWEventMask,
                           &a);
    if (!cover_)
        return;
    XWindowChanges below{};
    below.sibling = holder.topLevel ? holder.topLevel : holder.id;
    below.stack_mode = Below;
    XConfigureWindow(dpy_, cover_, CWSibling | CWStackMode, &below);
    XMapWindow(dpy_, cover_);
}

// A window is grabbed only once it is viewable: a menu is mapped at the next reading
// of the display, and this is asked again then.
void X11Backend::tryHold()
{
    XWin *w = holder_ ? find(holder_) : nullptr;
    if (!w || (pointerHeld_ && keyboardHeld_) || holdTries_ >= HOLD_TRIES || !w->shown || w->mapPending)
        return;
    holdTries_++;
    coverScreen(*w);
    auto grab = [&](auto ask) {
        int got = ask(lastUserTime_);
        // A time older than a grab the server has seen since (or a clock that went
        // round) is refused; the present one is the user's still.
        if (got == GrabInvalidTime && lastUserTime_ != CurrentTime)
            got = ask(CurrentTime);
        return got == GrabSuccess;
    };
    if (!pointerHeld_)
        pointerHeld_ = grab([&](Time time) {
            return XGrabPointer(dpy_, w->id, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                GrabModeAsync, GrabModeAsync, None, None, time);
        });
    if (!keyboardHeld_)
        keyboardHeld_ = grab(
            [&](Time time) { return XGrabKeyboard(dpy_, w->id, True, GrabModeAsync, GrabModeAsync, time); });
    // Refused while a window manager still holds the press that opened the menu, say:
    // asked again shortly, whether or not anything else happens meanwhile.
    if (!(pointerHeld_ && keyboardHeld_) && holdTries_ < HOLD_TRIES && wake_)
        wake_->wakeAfter(HOLD_RETRY);
}

// The keyboard went from a window of ours to somewhere else while a menu holds the
// input: the desktop gave it to another program (under Xwayland the sign that the user
// clicked a window we cannot see), so the menu must go.
void X11Backend::focusLeft(const XFocusChangeEvent &event)
{
    if (!holder_ || event.mode == NotifyGrab || event.mode == NotifyUngrab || event.detail == NotifyInferior ||
        event.detail == NotifyPointer)
        return;
    XWindow focus = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    if (byId_.count(focus) || (cover_ && focus == cover_))
        return;
    InputEvent lost;
    lost.type = InputEvent::Type::InputLost;
    lost.window = holder_;
    Hub::get().postEvent(lost);
}

void X11Backend::pumpEvents()
{
    std::lock_guard lock(mutex_);
    if (dead_)
        return;
    keyboardLeft_ = false;  // no window took over in the step that closed it
    mapPendingWindows();
    tryHold();
    restackIfNeeded();
    // Flushing what the events made us send can read more of them into Xlib's queue,
    // where the wake-up thread would never see them (see ServerCall). XPending finds
    // the queue empty only after it has flushed and read, so when the reading ends
    // nothing is left unsent and nothing waits in the queue.
    readQueuedEvents();
    if (!dead_ && askPastLastReply())
        readQueuedEvents();
    if (dead_)
        return;
    if (wake_)
        wake_->rearm();
}

void X11Backend::readQueuedEvents()
{
    while (!dead_ && XPending(dpy_) > 0) {
        XEvent event;
        XNextEvent(dpy_, &event);
        // A drag sends a motion for every pixel; only where the pointer is now matters,
        // so runs of motion in one window are read as their last one.
        if (event.type == MotionNotify) {
            XEvent next;
            while (XCheckTypedWindowEvent(dpy_, event.xmotion.window, MotionNotify, &next))
                event = next;
        }
        lastEventSerial_ = event.xany.serial;
        if (hasFixes_ && event.type == fixesEvent_ + XFixesSelectionNotify) {
            compositorChanged();
            continue;
        }
        if (event.type == PropertyNotify && event.xproperty.window == root_) {
            tiesStale_ = tiesStale_ || event.xproperty.atom == atom_.clientListStacking;
        } else {
            dispatch(event);
        }
        // Answered at once: the next XPending sends it.
        if (tiesStale_)
            stackTiedWindows();
    }
}

}  // namespace marsh::display
