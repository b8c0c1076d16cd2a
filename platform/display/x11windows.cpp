// The X11 display's windows: creating them with what the desktop needs to know (kind,
// title, role, owner, icon, fixed size, no decorations of its own), moving, showing,
// hiding and focusing them, keeping the server's stacking in intuition's order; and
// the desktop around them: its monitors and the windows of other copies of the program.
//
// Start reading at createWindow and setProperties, then restack and restackIfNeeded,
// which explain why an order is sent at most once per change. Never give a window the
// keyboard that the user did not click, that waits for no answer and that does not
// take over from the window of ours that had it.
#include "x11.h"

#include <marsh/ext/utility.h>

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include <errno.h>
#include <unistd.h>

namespace marsh::display {

bool X11Backend::createWindow(WindowHandle handle, const WindowSpec &shape)
{
    ServerCall call(*this);
    if (dead_ || shape.box.empty())
        return false;
    // Asked once: the way and the shape both depend on it.
    const bool composited = shape.hasCoverage && desktopLive() && compositorRunning();
    SeeThrough way = chooseWay(shape, composited);
    bool alpha = way == SeeThrough::Alpha;
    XSetWindowAttributes a{};
    a.background_pixmap = None;  // nothing painted before the picture arrives
    a.background_pixel = 0;      // alpha windows: transparent until then
    a.border_pixel = 0;
    a.colormap = argbColormap_;
    a.bit_gravity = NorthWestGravity;
    a.override_redirect = unmanaged(shape, way);
    a.save_under = shape.kind == WindowKind::Popup;
    a.event_mask = WINDOW_EVENTS;
    unsigned long mask = CWBorderPixel | CWBitGravity | CWOverrideRedirect | CWSaveUnder | CWEventMask |
                         (alpha ? CWBackPixel | CWColormap : CWBackPixmap);
    Visual *visual = alpha ? argbVisual_ : visual_;
    int depth = alpha ? 32 : depth_;
    XWindow id = XCreateWindow(dpy_, root_, shape.box.x, shape.box.y, unsigned(shape.box.w), unsigned(shape.box.h), 0,
                               depth, InputOutput, visual, mask, &a);
    if (!id)
        return false;
    // Input for a window can come only once it exists; by now the hub knows its task.
    if (wake_)
        wake_->setTarget(Hub::get().mainTask(), Hub::get().inputSignal());
    XWin &w = windows_[handle];
    w.id = id;
    w.kind = shape.kind;
    w.way = way;
    w.managed = !a.override_redirect;
    w.fixedPlace = shape.kind == WindowKind::Icon || shape.kind == WindowKind::Popup ||
                   (shape.kind == WindowKind::Normal && shape.borderless);
    w.keepAbove = shape.kind != WindowKind::Backdrop && shape.identity.keepAbove;
    w.visual = visual;
    w.depth = depth;
    w.box = shape.box;
    byId_[id] = handle;
    setProperties(handle, w, shape);
    prepareShape(w, composited);
    if (!makeImage(w)) {
        dropWindow(w);
        windows_.erase(handle);
        return false;
    }
    return true;
}

void X11Backend::destroyWindow(WindowHandle handle)
{
    ServerCall call(*this);
    auto it = windows_.find(handle);
    if (it == windows_.end())
        return;
    byId_.erase(it->second.id);
    if (it->second.shown)
        noteVacated(it->second.box);
    if (dead_) {
        forgetImage(it->second);
    } else {
        keyboardLeft_ = keyboardLeft_ || holdsKeyboard(it->second);
        dropWindow(it->second);
    }
    windows_.erase(it);
    wanted_.erase(std::remove(wanted_.begin(), wanted_.end(), handle), wanted_.end());
    applied_.erase(std::remove(applied_.begin(), applied_.end(), handle), applied_.end());
    if (lastPressed_ == handle)
        lastPressed_ = 0;
    if (holder_ == handle && !dead_)
        letGo();
    if (startupWindow_ == handle && !dead_)
        endStartupNotification();
    for (auto &[other, w] : windows_)
        if (w.owner == handle)
            w.owner = 0;
}

void X11Backend::moveWindow(WindowHandle handle, const Box &box)
{
    ServerCall call(*this);
    XWin *w = find(handle);
    if (!w || dead_ || box.empty())
        return;
    bool resized = box.w != w->box.w || box.h != w->box.h;
    w->box = box;
    if (resized) {
        freeImage(*w);
        makeImage(*w);
        prepareShape(*w, w->way != SeeThrough::Copy && compositorRunning());
        setSizeHints(*w, true);
    }
    // Asked of the X server, sway would put the window back in the middle.
    if (placedThroughSway(*w)) {
        if (resized)
            XResizeWindow(dpy_, w->id, unsigned(box.w), unsigned(box.h));
        placeThroughSway(*w);
    } else if (resized) {
        XMoveResizeWindow(dpy_, w->id, box.x, box.y, unsigned(box.w), unsigned(box.h));
    } else {
        XMoveWindow(dpy_, w->id, box.x, box.y);
    }
}

// sway centres a floating X window when it maps it and whenever the window asks to be
// configured, and lets no X program move one; its command socket does. A window that
// stands where intuition puts it is placed so under sway, and put back whenever sway
// has moved it (see the ConfigureNotify in dispatch).
bool X11Backend::placedThroughSway(const XWin &w)
{
    if (!w.managed || !w.fixedPlace)
        return false;
    if (swayPlaces_ == Knows::Unasked) {
        const char *socket = std::getenv("SWAYSOCK");
        swayPlaces_ = socket && *socket && onXwayland() && sway_.connect(socket) ? Knows::Yes : Knows::No;
    }
    return swayPlaces_ == Knows::Yes && sway_.connected();
}

// While a button is held (a drag), a window placed by sway stays where it is until the
// button is let go: Xwayland tells the pointer's place over a window that sway has
// just moved from where the X server still has the window, and a drag that follows
// those places runs away from the pointer.
void X11Backend::placeThroughSway(XWin &w)
{
    if (buttonsHeld_) {
        w.swayPlaceStale = true;
        return;
    }
    w.swayPlaceStale = false;
    // The commands name the window by its X id: the server must have it first.
    XFlush(dpy_);
    sway_.place(w.id, w.box.x, w.box.y);
}

void X11Backend::buttonsLetGo()
{
    buttonsHeld_ = 0;
    for (auto &[handle, w] : windows_)
        if (w.swayPlaceStale)
            placeThroughSway(w);
}

void X11Backend::showWindow(WindowHandle handle)
{
    ServerCall call(*this);
    XWin *w = find(handle);
    if (!w || dead_ || w->shown)
        return;
    w->shown = true;
    // A new window comes up on top of its siblings (a backdrop one is put at the
    // bottom first, so it never shows above anything); noting that here means only
    // a real change of order is ever sent to the server.
    applied_.erase(std::remove(applied_.begin(), applied_.end(), handle), applied_.end());
    if (w->kind == WindowKind::Backdrop) {
        XLowerWindow(dpy_, w->id);
        applied_.insert(applied_.begin(), handle);
    } else {
        applied_.push_back(handle);
    }
    // Mapped when the main task next reads the display, once it has drawn what the
    // window opens with: a window mapped first shows its picture as it is being drawn,
    // and under Xwayland for as long as its compositor keeps the first state it saw.
    w->mapPending = true;
    if (std::find(wanted_.begin(), wanted_.end(), handle) == wanted_.end())
        wanted_.push_back(handle);
    wakeMainTask();
}

// Stacked before they are mapped: a compositing manager may paint a window as soon as
// it maps, and a bubble mapped on top shows over the window that covers its figure
// until it is restacked.
void X11Backend::mapPendingWindows()
{
    if (std::any_of(windows_.begin(), windows_.end(), [](const auto &entry) { return entry.second.mapPending; }))
        restackIfNeeded();
    bool mapped = false;
    for (auto &[handle, w] : windows_)
        if (w.mapPending) {
            w.mapPending = false;
            XMapWindow(dpy_, w.id);
            mapped = true;
        }
    if (mapped && !watchingCompositor_) {
        XFlush(dpy_);  // the first picture goes out before anything is asked
        watchCompositor();
    }
}

void X11Backend::hideWindow(WindowHandle handle)
{
    ServerCall call(*this);
    XWin *w = find(handle);
    if (!w || dead_ || !w->shown)
        return;
    w->shown = false;
    w->mapped = false;
    w->mapPending = false;
    noteVacated(w->box);
    XWithdrawWindow(dpy_, w->id, screen_);
    applied_.erase(std::remove(applied_.begin(), applied_.end(), handle), applied_.end());
}

void X11Backend::activateWindow(WindowHandle handle)
{
    ServerCall call(*this);
    XWin *w = find(handle);
    if (!w || dead_ || w->kind == WindowKind::Popup)
        return;
    // Windows that open are not given the keyboard behind the user's back; only a
    // requester (which waits for an answer), a window the user just clicked, or one
    // that takes over from the window of ours that had the keyboard a moment ago.
    const bool takesOver = std::exchange(keyboardLeft_, false);
    if (w->kind != WindowKind::Requester && handle != lastPressed_ && !takesOver && !userAskedRecently())
        return;
    if (w->mapped) {
        giveKeyboard(*w);
        return;
    }
    w->focusOnMap = true;
    // Said before the window is mapped, so that a window manager that keeps windows
    // from taking the focus on their own sees the user's wish rather than "never".
    if (lastUserTime_ != CurrentTime) {
        long time = long(lastUserTime_);
        XChangeProperty(dpy_, w->id, atom_.userTime, XA_CARDINAL, 32, PropModeReplace, (unsigned char *)&time, 1);
    }
}

bool X11Backend::userAskedRecently() const
{
    return lastUserTime_ != CurrentTime && std::chrono::steady_clock::now() - lastUserAt_ < ASKED_WITHIN;
}

// Under a window manager a managed window asks it for the keyboard (_NET_ACTIVE_WINDOW):
// it raises the window too, and in a Wayland session only it can hand the compositor's
// keyboard to an X window. Without one the focus is set directly, with CurrentTime,
// not the user's: a window that has meanwhile taken the focus on its own (where the
// window that had it went) did so later than the user's click, and a request with the
// click's time would be ignored.
void X11Backend::giveKeyboard(XWin &w)
{
    if (w.managed && !windowManager().empty()) {
        sendActiveWindow(w);
        return;
    }
    XSetInputFocus(dpy_, w.id, RevertToPointerRoot, CurrentTime);
}

void X11Backend::sendActiveWindow(XWin &w)
{
    XWindow focus = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w.id;
    e.xclient.message_type = atom_.activeWindow;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // from an application, on the user's behalf
    e.xclient.data.l[1] = long(lastUserTime_);
    e.xclient.data.l[2] = long(byId_.count(focus) ? focus : 0);
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

// The window manager that runs, by the name its check window gives (EWMH); asked once.
// A check window that does not name itself is a stale one a manager left behind.
const std::string &X11Backend::windowManager()
{
    if (wmKnown_ != Knows::Unasked)
        return wmName_;
    wmKnown_ = Knows::No;
    auto windowProperty = [&](XWindow on, Atom name, Atom type, long length, auto &&use) {
        Atom got = 0;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char *value = nullptr;
        lastXError = 0;
        if (XGetWindowProperty(dpy_, on, name, 0, length, False, type, &got, &format, &count, &left, &value) ==
                Success &&
            value && lastXError == 0)
            use(value, format, count);
        if (value)
            XFree(value);
    };
    XWindow check = 0;
    windowProperty(root_, atom_.supportingWmCheck, XA_WINDOW, 1, [&](unsigned char *v, int format, unsigned long n) {
        if (format == 32 && n == 1)
            check = XWindow(*reinterpret_cast<long *>(v));
    });
    XWindow self = 0;
    if (check)
        windowProperty(check, atom_.supportingWmCheck, XA_WINDOW, 1,
                       [&](unsigned char *v, int format, unsigned long n) {
                           if (format == 32 && n == 1)
                               self = XWindow(*reinterpret_cast<long *>(v));
                       });
    if (!check || self != check)
        return wmName_;
    wmKnown_ = Knows::Yes;
    wmName_ = "unnamed";
    windowProperty(check, atom_.netName, atom_.utf8, 64, [&](unsigned char *v, int format, unsigned long n) {
        if (format == 8 && n > 0)
            wmName_.assign(reinterpret_cast<const char *>(v), n);
    });
    return wmName_;
}

// The time a new window tells the window manager the user asked for it: that of the
// press or key that asked; for the window a launch was for, the launch's (else the
// present: the user started the program a moment ago); 0 for one that opens on its
// own later, which must not take the keyboard from whatever the user works in, and for
// one that lies behind all others.
Time X11Backend::userTimeForNewWindow(XWin &w)
{
    if (userAskedRecently())
        return lastUserTime_;
    if (std::exchange(madeManaged_, true) || w.kind == WindowKind::Backdrop)
        return 0;
    return startupTime_ != CurrentTime ? startupTime_ : serverTime(w);
}

// The server's present time, from the notice of an empty change to one of the
// window's properties (the one way a client learns it).
Time X11Backend::serverTime(XWin &w)
{
    XSelectInput(dpy_, w.id, PropertyChangeMask);
    XChangeProperty(dpy_, w.id, atom_.userTime, XA_CARDINAL, 32, PropModeAppend, nullptr, 0);
    XEvent event;
    XIfEvent(
        dpy_, &event,
        [](Display *, XEvent *e, XPointer id) {
            return Bool(e->type == PropertyNotify && e->xproperty.window == *reinterpret_cast<XWindow *>(id));
        },
        reinterpret_cast<XPointer>(&w.id));
    XSelectInput(dpy_, w.id, WINDOW_EVENTS);
    return event.xproperty.time;
}

// DESKTOP_STARTUP_ID is the launcher's, for this program's first window only: it is
// taken out of the environment so that programs started from here (the web browser)
// do not claim it. Its time, where the launcher put one in ("..._TIME<n>"), is the
// moment the user asked for the program.
void X11Backend::readStartupNotification()
{
    const char *id = std::getenv("DESKTOP_STARTUP_ID");
    if (!id || !*id)
        return;
    startupId_ = id;
    unsetenv("DESKTOP_STARTUP_ID");
    const std::size_t at = startupId_.rfind("_TIME");
    if (at == std::string::npos)
        return;
    char *end = nullptr;
    const unsigned long long time = std::strtoull(startupId_.c_str() + at + 5, &end, 10);
    if (end != startupId_.c_str() + at + 5 && *end == 0 && time > 0 && time <= 0xFFFFFFFFull)
        startupTime_ = Time(time);
}

// The launch is over once its window shows: "remove:" with the id, as one message in
// pieces of 20 bytes to every client that watches the root, the final nul included.
void X11Backend::endStartupNotification()
{
    if (startupId_.empty())
        return;
    std::string quoted;
    for (char c : startupId_) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    const std::string message = "remove: ID=\"" + quoted + "\"";
    startupId_.clear();
    startupWindow_ = 0;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    XWindow sender = XCreateWindow(dpy_, root_, -100, -100, 1, 1, 0, 0, InputOnly, CopyFromParent, CWOverrideRedirect,
                                   &a);
    const std::size_t length = message.size() + 1;
    for (std::size_t from = 0; from < length; from += 20) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = sender;
        e.xclient.message_type = from == 0 ? atom_.startupInfoBegin : atom_.startupInfo;
        e.xclient.format = 8;
        std::memcpy(e.xclient.data.b, message.c_str() + from, std::min<std::size_t>(20, length - from));
        XSendEvent(dpy_, root_, False, PropertyChangeMask, &e);
    }
    XDestroyWindow(dpy_, sender);
}

bool X11Backend::holdsKeyboard(const XWin &w)
{
    if (!w.mapped)
        return false;
    XWindow focus = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    return focus == w.id;
}

void X11Backend::setBusyPointer(WindowHandle handle, bool busy)
{
    ServerCall call(*this);
    XWin *w = find(handle);
    if (!w || dead_)
        return;
    // Made when first needed: loading the cursor theme costs the start-up several
    // milliseconds, and most runs never sleep.
    if (busy && !busyCursor_)
        busyCursor_ = XCreateFontCursor(dpy_, XC_watch);
    if (busy)
        XDefineCursor(dpy_, w->id, busyCursor_);
    else
        XUndefineCursor(dpy_, w->id);
}

// A window that was just taken away may still be seen for a moment (the server, or
// a window manager's frame, has not caught up): for a short while its place counts
// as ours, so that the next copy of the desktop there is not a picture of it.
void X11Backend::noteVacated(const Box &box)
{
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(vacated_, [&](const Vacated &v) { return now - v.when > VACATED_FOR; });
    vacated_.push_back(Vacated{box, now});
}

void X11Backend::internAtoms()
{
    // The compositing manager's selection is named for the screen.
    const std::string compositorName = "_NET_WM_CM_S" + std::to_string(screen_);
    const std::pair<const char *, Atom *> atoms[] = {
        {"WM_PROTOCOLS", &atom_.protocols},
        {"WM_DELETE_WINDOW", &atom_.deleteWindow},
        {"_MOTIF_WM_HINTS", &atom_.motifHints},
        {"_NET_WM_WINDOW_TYPE", &atom_.type},
        {"_NET_WM_STATE", &atom_.state},
        {"_NET_WM_STATE_SKIP_TASKBAR", &atom_.skipTaskbar},
        {"_NET_WM_STATE_SKIP_PAGER", &atom_.skipPager},
        {"_NET_WM_STATE_BELOW", &atom_.below},
        {"_NET_WM_STATE_ABOVE", &atom_.above},
        {"_KDE_NET_WM_STATE_SKIP_SWITCHER", &atom_.skipSwitcher},
        {"_GTK_FRAME_EXTENTS", &atom_.frameExtents},
        {"_NET_CLIENT_LIST_STACKING", &atom_.clientListStacking},
        {"_NET_WM_USER_TIME", &atom_.userTime},
        {"WM_WINDOW_ROLE", &atom_.role},
        {"_NET_WM_PID", &atom_.pid},
        {"_NET_WM_ICON", &atom_.icon},
        {"_NET_WM_NAME", &atom_.netName},
        {"UTF8_STRING", &atom_.utf8},
        {"_COMPTON_SHADOW", &atom_.noShadow},
        {"_NET_STARTUP_ID", &atom_.startupId},
        {"_NET_STARTUP_INFO_BEGIN", &atom_.startupInfoBegin},
        {"_NET_STARTUP_INFO", &atom_.startupInfo},
        {"_NET_ACTIVE_WINDOW", &atom_.activeWindow},
        {"_NET_SUPPORTING_WM_CHECK", &atom_.supportingWmCheck},
        {compositorName.c_str(), &compositorSelection_},
        {"_NET_WM_WINDOW_TYPE_NORMAL", &atom_.typeNormal},
        {"_NET_WM_WINDOW_TYPE_DIALOG", &atom_.typeDialog},
        {"_NET_WM_WINDOW_TYPE_UTILITY", &atom_.typeUtility},
        {"_NET_WM_WINDOW_TYPE_POPUP_MENU", &atom_.typeMenu},
        {"_NET_WM_WINDOW_TYPE_TOOLTIP", &atom_.typeTooltip},
    };
    const char *names[std::size(atoms)];
    for (std::size_t i = 0; i < std::size(atoms); i++)
        names[i] = atoms[i].first;
    Atom got[std::size(atoms)];
    XInternAtoms(dpy_, const_cast<char **>(names), int(std::size(names)), False, got);
    for (std::size_t i = 0; i < std::size(atoms); i++)
        *atoms[i].second = got[i];
}

void X11Backend::setSizeHints(XWin &w, bool fixedPlace)
{
    XSizeHints *hints = XAllocSizeHints();
    if (!hints)
        return;
    hints->flags = PMinSize | PMaxSize | PWinGravity | (fixedPlace ? (USPosition | PPosition) : 0);
    hints->x = w.box.x;
    hints->y = w.box.y;
    hints->min_width = hints->max_width = w.box.w;
    hints->min_height = hints->max_height = w.box.h;
    hints->win_gravity = NorthWestGravity;
    XSetWMNormalHints(dpy_, w.id, hints);
    XFree(hints);
}

// Who a window belongs to, as window lists, task bars and window managers read it: its
// title, else the program's name; the class of every window is the program's
// (instance: the executable's name, class: the program's name), so that the desktop
// groups them and finds the program's desktop entry; the process and its machine; and
// the program's icon. The role names what the window is within the program.
std::string X11Backend::instanceName() const { return program_invocation_short_name; }

std::string X11Backend::className(const std::string &application) const
{
    std::string name = instanceName();
    if (!application.empty() || name.empty())
        return application;
    name[0] = char(std::toupper((unsigned char)name[0]));
    return name;
}

namespace {

// The title in Latin-1 when it is well-formed UTF-8 of Latin-1 characters only, else
// nothing.
std::optional<std::string> latin1Of(const std::string &utf8)
{
    const auto *bytes = reinterpret_cast<const UBYTE *>(utf8.data());
    std::string latin1;
    for (std::size_t i = 0; i < utf8.size();) {
        ULONG code = 0;
        const ULONG length = MarshUtf8Sequence(bytes + i, ULONG(utf8.size() - i), &code);
        if (length == 0 || code > 0xFF)
            return std::nullopt;
        latin1 += char(code);
        i += length;
    }
    return latin1;
}

// WM_NAME is read by programs that know nothing of UTF-8: it holds the title in Latin-1
// (STRING) where Latin-1 holds it and as compound text otherwise, never the UTF-8
// bytes, which would read as other letters. _NET_WM_NAME carries the UTF-8 itself.
// Latin-1 is made here: Xlib's converter loads its locale tables first, about a third
// of a millisecond of every start, and the program's own titles need none of them.
void storeLegacyName(Display *dpy, XWindow id, const std::string &title)
{
    if (const std::optional<std::string> latin1 = latin1Of(title)) {
        XTextProperty name{(unsigned char *)latin1->data(), XA_STRING, 8, latin1->size()};
        XSetWMName(dpy, id, &name);
        return;
    }
    char *list[] = {const_cast<char *>(title.c_str())};
    XTextProperty name{};
    // A result above Success counts characters that neither holds, which Xlib stood
    // something in for; below it nothing was made, and _NET_WM_NAME alone names it.
    if (Xutf8TextListToTextProperty(dpy, list, 1, XStdICCTextStyle, &name) < Success)
        return;
    XSetWMName(dpy, id, &name);
    XFree(name.value);
}

}  // namespace

void X11Backend::describeOwner(XWin &w, const WindowSpec &shape)
{
    std::string instance = instanceName();
    std::string application = className(shape.identity.application);
    const std::string title = shape.title.empty() ? application : shape.title;
    storeLegacyName(dpy_, w.id, title);
    XChangeProperty(dpy_, w.id, atom_.netName, atom_.utf8, 8, PropModeReplace, (const unsigned char *)title.data(),
                    int(title.size()));
    XClassHint classHint{instance.data(), application.data()};
    XSetClassHint(dpy_, w.id, &classHint);

    const std::string role = shape.role.empty() ? windowKindName(shape.kind) : shape.role;
    XChangeProperty(dpy_, w.id, atom_.role, XA_STRING, 8, PropModeReplace, (const unsigned char *)role.data(),
                    int(role.size()));
    // A process number means something only with the machine it runs on.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        char *hosts[] = {host};
        XTextProperty machine{};
        if (XStringListToTextProperty(hosts, 1, &machine)) {
            XSetWMClientMachine(dpy_, w.id, &machine);
            XFree(machine.value);
        }
        long pid = long(getpid());
        XChangeProperty(dpy_, w.id, atom_.pid, XA_CARDINAL, 32, PropModeReplace, (unsigned char *)&pid, 1);
    }
    const DesktopIdentity &id = shape.identity;
    if (!id.icon.empty()) {
        // Width, height, then the rows as non-premultiplied ARGB, one word (long) each.
        std::vector<long> icon{id.iconWidth, id.iconHeight};
        icon.insert(icon.end(), id.icon.begin(), id.icon.end());
        XChangeProperty(dpy_, w.id, atom_.icon, XA_CARDINAL, 32, PropModeReplace, (unsigned char *)icon.data(),
                        int(icon.size()));
    }
}

void X11Backend::setProperties(WindowHandle handle, XWin &w, const WindowSpec &shape)
{
    describeOwner(w, shape);

    XWMHints wmHints{};
    wmHints.flags = InputHint | StateHint;
    wmHints.input = shape.kind != WindowKind::Popup;
    wmHints.initial_state = NormalState;
    XSetWMHints(dpy_, w.id, &wmHints);
    setSizeHints(w, true);
    XSetWMProtocols(dpy_, w.id, &atom_.deleteWindow, 1);

    // No title, border or gadget from the window manager: intuition draws what a
    // window has of those itself.
    long motif[5] = {2 /* decorations field valid */, 0, 0 /* no decorations */, 0, 0};
    XChangeProperty(dpy_, w.id, atom_.motifHints, atom_.motifHints, 32, PropModeReplace, (unsigned char *)motif, 5);
    // A compositing manager's shadow would be a box around a figure that is not one.
    if (w.way != SeeThrough::Copy && (shape.borderless || shape.kind == WindowKind::Popup)) {
        long none = 0;
        XChangeProperty(dpy_, w.id, atom_.noShadow, XA_CARDINAL, 32, PropModeReplace, (unsigned char *)&none, 1);
    }
    // The window is its own frame, of no width: a manager that reads this (mutter) draws
    // neither frame nor shadow around it.
    if (w.managed && shape.borderless) {
        long extents[4] = {0, 0, 0, 0};
        XChangeProperty(dpy_, w.id, atom_.frameExtents, XA_CARDINAL, 32, PropModeReplace, (unsigned char *)extents, 4);
    }

    Atom type = atom_.typeNormal;
    switch (shape.kind) {
    // A managed bubble is an ordinary window of its figure's (transient for it): a
    // tooltip would be put above every window, as a menu would, and KWin hides the
    // utility windows of every program but the active one's.
    case WindowKind::Popup:
        type = shape.role != "bubble" ? atom_.typeMenu : w.managed ? atom_.typeNormal : atom_.typeTooltip;
        break;
    case WindowKind::Requester: type = atom_.typeDialog; break;
    case WindowKind::Icon: type = atom_.typeUtility; break;
    default: break;
    }
    XChangeProperty(dpy_, w.id, atom_.type, XA_ATOM, 32, PropModeReplace, (unsigned char *)&type, 1);

    // The figure and the icon of a hidden program stand on the desktop: they are in no
    // task bar, pager or window switcher (KWin keeps the switcher apart and reads its
    // own state for it). The program's framed windows belong to the figure and are
    // reached through it, or by the switcher; a requester waits for an answer and is
    // listed everywhere.
    std::vector<Atom> states;
    if (shape.kind != WindowKind::Requester) {
        states.push_back(atom_.skipTaskbar);
        states.push_back(atom_.skipPager);
    }
    if (shape.borderless || shape.kind == WindowKind::Icon)
        states.push_back(atom_.skipSwitcher);
    if (shape.kind == WindowKind::Backdrop)
        states.push_back(atom_.below);
    else if (w.keepAbove)
        states.push_back(atom_.above);
    XChangeProperty(dpy_, w.id, atom_.state, XA_ATOM, 32, PropModeReplace, (unsigned char *)states.data(),
                    int(states.size()));
    if (!startupId_.empty() && !startupWindow_ && shape.kind != WindowKind::Popup) {
        startupWindow_ = handle;
        XChangeProperty(dpy_, w.id, atom_.startupId, atom_.utf8, 8, PropModeReplace,
                        (const unsigned char *)startupId_.data(), int(startupId_.size()));
    }
    if (!w.managed)
        return;
    // The window manager puts a window the user asked for in front, with the keyboard;
    // one with time 0 it keeps from the keyboard (and may stack under the active one).
    long time = shape.kind == WindowKind::Popup ? 0 : long(userTimeForNewWindow(w));
    XChangeProperty(dpy_, w.id, atom_.userTime, XA_CARDINAL, 32, PropModeReplace, (unsigned char *)&time, 1);
    if (XWin *owner = shape.owner ? find(shape.owner) : nullptr; owner && owner->managed)
        XSetTransientForHint(dpy_, w.id, owner->id);
}

void X11Backend::dropWindow(XWin &w)
{
    freeImage(w);
    freeShape(w);
    if (w.id)
        XDestroyWindow(dpy_, w.id);
    w.id = 0;
}

void X11Backend::restack(WindowHandle handle, bool top)
{
    ServerCall call(*this);
    if (!find(handle) || dead_)
        return;
    wanted_.erase(std::remove(wanted_.begin(), wanted_.end(), handle), wanted_.end());
    if (top)
        wanted_.push_back(handle);
    else
        wanted_.insert(wanted_.begin(), handle);
    // Intuition raises every window in turn to state one order; sending each raise
    // would lift our windows above the user's others every time a bubble opens. The
    // order is compared and sent once, when intuition has finished stating it.
    wakeMainTask();
}

void X11Backend::tieWindow(WindowHandle window, WindowHandle owner)
{
    ServerCall call(*this);
    if (XWin *w = find(window)) {
        w->owner = owner;
        tiesStale_ = true;
        // A managed one is the window manager's to keep above its owner.
        if (XWin *o = owner ? find(owner) : nullptr; o && w->managed && !dead_) {
            XSetTransientForHint(dpy_, w->id, o->id);
            keepAboveWithOwner(*w, *o);
        }
        wakeMainTask();
    }
}

// Mutter keeps a transient above its owner only among the windows of the transient's
// own layer: the bubble of a figure kept in front would sink under a window raised
// over both. Once mapped the state is the window manager's, and only
// asked for.
void X11Backend::keepAboveWithOwner(XWin &w, const XWin &owner)
{
    if (!owner.keepAbove || w.keepAbove)
        return;
    w.keepAbove = true;
    if (!w.shown || w.mapPending) {
        XChangeProperty(dpy_, w.id, atom_.state, XA_ATOM, 32, PropModeAppend, (unsigned char *)&atom_.above, 1);
        return;
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w.id;
    e.xclient.message_type = atom_.state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // add
    e.xclient.data.l[1] = long(atom_.above);
    e.xclient.data.l[3] = 1;  // from an application
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

// A window manager frames a window by reparenting it, perhaps more than one level
// down; the frame is the child of the root it now lies in.
void X11Backend::reparented(XWin &w, XWindow parent)
{
    w.topLevel = 0;
    for (XWindow at = parent; at && at != root_;) {
        XWindow root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy_, at, &root, &up, &children, &count))
            return;
        if (children)
            XFree(children);
        if (up == root_)
            w.topLevel = at;
        at = up;
    }
    tiesStale_ = true;
}

// A tied window (a bubble) stands directly above its owner, wherever the window
// manager or the user put the owner: a window that covers the owner covers it too,
// and with a backdrop owner it lies under every other program's window.
void X11Backend::stackTiedWindows()
{
    tiesStale_ = false;
    for (auto &[handle, w] : windows_) {
        XWin *owner = w.owner ? find(w.owner) : nullptr;
        if (!w.shown || !owner || !owner->shown || w.managed)
            continue;
        XWindowChanges changes{};
        changes.sibling = owner->topLevel ? owner->topLevel : owner->id;
        changes.stack_mode = Above;
        XConfigureWindow(dpy_, w.id, CWSibling | CWStackMode, &changes);
    }
}

// Sends the order intuition wants when it differs from the one last sent. Backdrop
// windows go to the very bottom, under other programs' windows too; the rest keep
// the relative order, and only they are lifted.
void X11Backend::restackIfNeeded()
{
    std::vector<WindowHandle> wanted;
    for (WindowHandle h : wanted_)
        if (XWin *w = find(h); w && w->shown)
            wanted.push_back(h);
    if (wanted == applied_) {
        if (tiesStale_)
            stackTiedWindows();
        return;
    }
    for (auto it = wanted.rbegin(); it != wanted.rend(); ++it)
        if (find(*it)->kind == WindowKind::Backdrop)
            XLowerWindow(dpy_, find(*it)->id);
    bool changed = false;
    for (std::size_t i = 0; i < wanted.size(); i++) {
        XWin *w = find(wanted[i]);
        if (w->kind == WindowKind::Backdrop)
            continue;
        // Windows below the first that moved stay where they are.
        if (!changed && i < applied_.size() && applied_[i] == wanted[i])
            continue;
        changed = true;
        XRaiseWindow(dpy_, w->id);
    }
    applied_ = wanted;
    stackTiedWindows();
}

// ---- The desktop around our windows ----------------------------------------------

bool X11Backend::serverHasMonitors()
{
    if (randrMonitors_ == Knows::Unasked) {
        int event = 0, error = 0, major = 0, minor = 0;
        const bool has = XRRQueryExtension(dpy_, &event, &error) && XRRQueryVersion(dpy_, &major, &minor) &&
                         (major > 1 || (major == 1 && minor >= 5));
        randrMonitors_ = has ? Knows::Yes : Knows::No;
    }
    return randrMonitors_ == Knows::Yes;
}

// Asked again each time (a round trip): monitors come and go while the program runs,
// and windows are placed seldom enough.
std::vector<Box> X11Backend::monitors()
{
    ServerCall call(*this);
    std::vector<Box> found;
    if (dead_ || !serverHasMonitors())
        return {screenBox()};
    int count = 0;
    XRRMonitorInfo *list = XRRGetMonitors(dpy_, root_, True, &count);
    for (int i = 0; list && i < count; i++) {
        const Box b{list[i].x, list[i].y, list[i].width, list[i].height};
        if (b.empty())
            continue;
        if (list[i].primary)
            found.insert(found.begin(), b);
        else
            found.push_back(b);
    }
    if (list)
        XRRFreeMonitors(list);
    if (found.empty())
        found.push_back(screenBox());
    return found;
}

// A window of another copy of the program: of our class, with the role, shown, and
// not one of ours. A window manager's frame carries no class; the window it frames is
// one level down.
X11Backend::Peer X11Backend::peerKind(XWindow candidate, const std::string &role, const std::string &application)
{
    XClassHint hint{};
    if (!XGetClassHint(dpy_, candidate, &hint))
        return Peer::Unclassed;
    const bool ours = hint.res_name && hint.res_class && instanceName() == hint.res_name &&
                      className(application) == hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
    if (!ours || byId_.count(candidate))
        return Peer::No;
    Atom type = 0;
    int format = 0;
    unsigned long length = 0, left = 0;
    unsigned char *value = nullptr;
    const bool named = XGetWindowProperty(dpy_, candidate, atom_.role, 0, 64, False, XA_STRING, &type, &format, &length,
                                          &left, &value) == Success &&
                       value && format == 8 && std::string((const char *)value, length) == role;
    if (value)
        XFree(value);
    XWindowAttributes a{};
    return named && XGetWindowAttributes(dpy_, candidate, &a) && a.map_state == IsViewable ? Peer::Yes : Peer::No;
}

std::vector<Box> X11Backend::peerWindows(const std::string &role, const std::string &application)
{
    ServerCall call(*this);
    std::vector<Box> found;
    if (dead_)
        return found;
    auto place = [&](XWindow w) {
        XWindowAttributes a{};
        XWindow child = 0;
        int x = 0, y = 0;
        if (XGetWindowAttributes(dpy_, w, &a) && XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child))
            found.push_back(Box{x, y, a.width, a.height});
    };
    XWindow rootOut = 0, parent = 0, *tops = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy_, root_, &rootOut, &parent, &tops, &count))
        return found;
    for (unsigned i = 0; i < count; i++) {
        const Peer top = peerKind(tops[i], role, application);
        if (top == Peer::Yes)
            place(tops[i]);
        if (top != Peer::Unclassed)
            continue;
        XWindow *framed = nullptr;
        unsigned inside = 0;
        if (XQueryTree(dpy_, tops[i], &rootOut, &parent, &framed, &inside))
            for (unsigned j = 0; j < inside; j++)
                if (peerKind(framed[j], role, application) == Peer::Yes)
                    place(framed[j]);
        if (framed)
            XFree(framed);
    }
    if (tops)
        XFree(tops);
    return found;
}

}  // namespace marsh::display
