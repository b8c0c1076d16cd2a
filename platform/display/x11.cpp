// The X11 display: intuition's windows as real, undecorated X windows on the user's
// desktop. Intuition keeps deciding everything (stacking, focus, drags, what is under
// the pointer); this backend only mirrors its windows, shows their pictures, copies the
// desktop for see-through windows and turns what the X server reports into events.
//
// Start reading at X11Backend's constructor, then pumpEvents (the main task's side of
// input) and WakeThread (the only other thread, which never touches Xlib: it polls the
// connection's socket and signals the main task). Every Xlib call is made under
// mutex_, from whichever task called into intuition, which in practice is the main task.
//
// Never let an X error end the program: the default Xlib handlers exit, so both are
// replaced. Requests that can race with the window manager (focus, restacking) may
// fail harmlessly; a lost connection stops every further use of it and sends the main
// task Ctrl-C, so the program ends through its ordinary path.
// backend.h comes first: Xlib's macros (TrueColor, None, ...) would change its words.
#include "backend.h"

// Xlib names two of its types as intuition does; inside this file they are XWindow and
// XScreen, which changes nothing the linker sees.
#define Window XWindow
#define Screen XScreen
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#undef Window
#undef Screen

#include <atomic>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <thread>

#include <errno.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace marsh::display {

namespace {

// The X error handlers are process-wide; they reach the backend through these.
std::atomic<int> lastXError{0};

int onXError(Display *, XErrorEvent *event)
{
    lastXError = event->error_code;
    return 0;
}

void wakeMainTask()
{
    Hub &hub = Hub::get();
    if (hub.mainTask() && hub.inputSignal())
        Signal(hub.mainTask(), hub.inputSignal());
}

// Polls the connection's socket and signals the main task when the server has sent
// something. After a wake-up it waits until the main task has read the connection
// (rearm), so that unread data does not make it spin.
class WakeThread {
public:
    explicit WakeThread(int xfd) : xfd_(xfd), stopFd_(eventfd(0, EFD_CLOEXEC))
    {
        thread_ = std::thread([this] { run(); });
    }
    ~WakeThread()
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
    void rearm()
    {
        {
            std::lock_guard lock(mutex_);
            armed_ = true;
        }
        cv_.notify_all();
    }
    // True once when the thread saw data while nobody could be signalled yet.
    bool takeOwedWake() { return owed_.exchange(false); }

private:
    void run()
    {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return armed_ || stop_; });
                if (stop_)
                    return;
            }
            pollfd fds[2] = {{xfd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
            int n = poll(fds, stopFd_ >= 0 ? 2 : 1, -1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || (stopFd_ >= 0 && (fds[1].revents & POLLIN)))
                return;
            if (fds[0].revents) {
                {
                    std::lock_guard lock(mutex_);
                    armed_ = false;
                }
                Hub &hub = Hub::get();
                if (hub.mainTask() && hub.inputSignal())
                    Signal(hub.mainTask(), hub.inputSignal());
                else
                    owed_ = true;
                if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
                    return;  // the main task finds the connection gone when it reads
            }
        }
    }

    int xfd_;
    int stopFd_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool armed_ = true;
    bool stop_ = false;
    std::atomic<bool> owed_{false};
    std::thread thread_;
};

struct XWin {
    XWindow id = 0;
    WindowKind kind = WindowKind::Normal;
    Box box;
    bool mapped = false;      // MapNotify seen
    bool shown = false;       // intuition wants it visible
    bool focusOnMap = false;
    XImage *image = nullptr;  // the window's whole picture, as the server takes it
    XShmSegmentInfo shm{};
    bool usesShm = false;
    std::vector<char> plain;  // the image's pixels when there is no shared memory
};

class X11Backend final : public Backend {
public:
    X11Backend(Display *dpy, std::string &why) : dpy_(dpy)
    {
        screen_ = DefaultScreen(dpy_);
        root_ = RootWindow(dpy_, screen_);
        visual_ = DefaultVisual(dpy_, screen_);
        depth_ = DefaultDepth(dpy_, screen_);
        if (visual_->c_class != TrueColor || depth_ < 24) {
            why = "the X display is not a true-colour display of 24 bits or more";
            return;
        }
        XSetErrorHandler(onXError);
        XSetIOErrorHandler(onIOError);
        XSetIOErrorExitHandler(dpy_, onIOErrorExit, this);
        standardPixels_ = visual_->red_mask == 0xFF0000 && visual_->green_mask == 0xFF00 && visual_->blue_mask == 0xFF;
        width_ = DisplayWidth(dpy_, screen_);
        height_ = DisplayHeight(dpy_, screen_);
        shm_ = XShmQueryExtension(dpy_) && !std::getenv("MARSH_X11_NO_SHM");
        busyCursor_ = XCreateFontCursor(dpy_, XC_watch);
        internAtoms();
        XFlush(dpy_);
        wake_ = std::make_unique<WakeThread>(ConnectionNumber(dpy_));
        ready_ = true;
    }

    ~X11Backend() override
    {
        if (!ready_)
            return;  // the maker closes a display it could not use
        wake_.reset();
        std::lock_guard lock(mutex_);
        if (dead_) {
            // Nothing more reaches the server; what Xlib holds for us is freed.
            for (auto &[handle, w] : windows_)
                forgetImage(w);
            XCloseDisplay(dpy_);
            return;
        }
        for (auto &[handle, w] : windows_)
            dropWindow(w);
        XFreeCursor(dpy_, busyCursor_);
        XCloseDisplay(dpy_);
    }

    bool ready() const { return ready_; }

    const char *name() const override { return "x11"; }
    Box screenBox() const override { return Box{0, 0, width_, height_}; }
    bool headless() const override { return false; }

    void captureDesktop(const Box &wanted, uint32_t *pixels, std::size_t stride) override
    {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(vacated_, [&](const Vacated &v) { return now - v.when > kVacatedFor; });
        Box box = wanted.intersect(screenBox());
        for (int y = 0; y < wanted.h; y++)
            std::fill_n(pixels + std::size_t(y) * stride, std::size_t(std::max(wanted.w, 0)), 0u);
        if (dead_ || box.empty())
            return;
        std::vector<uint32_t> live(std::size_t(box.w) * std::size_t(box.h));
        if (!readRoot(box, live.data()))
            return;
        if (desktop_.empty())
            desktop_.assign(std::size_t(width_) * std::size_t(height_), 0);
        if (desktopKnown_.empty())
            desktopKnown_.assign(std::size_t(width_) * std::size_t(height_), false);
        for (int y = 0; y < box.h; y++)
            for (int x = 0; x < box.w; x++) {
                int sx = box.x + x, sy = box.y + y;
                std::size_t at = std::size_t(sy) * std::size_t(width_) + std::size_t(sx);
                uint32_t c = live[std::size_t(y) * std::size_t(box.w) + std::size_t(x)];
                // Where one of our windows is showing, the desktop under it is what was
                // seen there before it came; elsewhere what the screen shows now.
                if (coveredByOurs(sx, sy)) {
                    if (desktopKnown_[at])
                        c = desktop_[at];
                } else {
                    desktop_[at] = c;
                    desktopKnown_[at] = true;
                }
                pixels[std::size_t(sy - wanted.y) * stride + std::size_t(sx - wanted.x)] = c;
            }
    }

    bool createWindow(WindowHandle handle, const WindowSpec &shape) override
    {
        std::lock_guard lock(mutex_);
        if (dead_ || shape.box.empty())
            return false;
        XSetWindowAttributes a{};
        a.background_pixmap = None;  // nothing painted before the picture arrives
        a.border_pixel = 0;
        a.bit_gravity = NorthWestGravity;
        a.override_redirect = shape.kind == WindowKind::Popup;
        a.save_under = shape.kind == WindowKind::Popup;
        a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                       EnterWindowMask | StructureNotifyMask;
        unsigned long mask = CWBackPixmap | CWBorderPixel | CWBitGravity | CWOverrideRedirect | CWSaveUnder | CWEventMask;
        XWindow id = XCreateWindow(dpy_, root_, shape.box.x, shape.box.y, unsigned(shape.box.w), unsigned(shape.box.h), 0,
                                  CopyFromParent, InputOutput, CopyFromParent, mask, &a);
        if (!id)
            return false;
        XWin &w = windows_[handle];
        w.id = id;
        w.kind = shape.kind;
        w.box = shape.box;
        byId_[id] = handle;
        setProperties(w, shape);
        if (!makeImage(w)) {
            dropWindow(w);
            windows_.erase(handle);
            return false;
        }
        XFlush(dpy_);
        return true;
    }

    void destroyWindow(WindowHandle handle) override
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(handle);
        if (it == windows_.end())
            return;
        byId_.erase(it->second.id);
        if (it->second.shown)
            noteVacated(it->second.box);
        if (dead_) {
            forgetImage(it->second);
        } else {
            dropWindow(it->second);
            XFlush(dpy_);
        }
        windows_.erase(it);
        wanted_.erase(std::remove(wanted_.begin(), wanted_.end(), handle), wanted_.end());
        applied_.erase(std::remove(applied_.begin(), applied_.end(), handle), applied_.end());
        if (lastPressed_ == handle)
            lastPressed_ = 0;
    }

    void moveWindow(WindowHandle handle, const Box &box) override
    {
        std::lock_guard lock(mutex_);
        XWin *w = find(handle);
        if (!w || dead_ || box.empty())
            return;
        bool resized = box.w != w->box.w || box.h != w->box.h;
        w->box = box;
        if (resized) {
            freeImage(*w);
            makeImage(*w);
            setSizeHints(*w, true);
            XMoveResizeWindow(dpy_, w->id, box.x, box.y, unsigned(box.w), unsigned(box.h));
        } else {
            XMoveWindow(dpy_, w->id, box.x, box.y);
        }
        XFlush(dpy_);
    }

    void showWindow(WindowHandle handle) override
    {
        std::lock_guard lock(mutex_);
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
        XMapWindow(dpy_, w->id);
        if (std::find(wanted_.begin(), wanted_.end(), handle) == wanted_.end())
            wanted_.push_back(handle);
        restackIfNeeded();
        XFlush(dpy_);
    }

    void hideWindow(WindowHandle handle) override
    {
        std::lock_guard lock(mutex_);
        XWin *w = find(handle);
        if (!w || dead_ || !w->shown)
            return;
        w->shown = false;
        w->mapped = false;
        noteVacated(w->box);
        XWithdrawWindow(dpy_, w->id, screen_);
        applied_.erase(std::remove(applied_.begin(), applied_.end(), handle), applied_.end());
        XFlush(dpy_);
    }

    void raiseWindow(WindowHandle handle) override { restack(handle, true); }
    void lowerWindow(WindowHandle handle) override { restack(handle, false); }

    void activateWindow(WindowHandle handle) override
    {
        std::lock_guard lock(mutex_);
        XWin *w = find(handle);
        if (!w || dead_ || w->kind == WindowKind::Popup)
            return;
        // Windows that open are not given the keyboard behind the user's back; only a
        // requester (which waits for an answer) or a window the user just clicked.
        if (w->kind != WindowKind::Requester && handle != lastPressed_)
            return;
        if (!w->mapped) {
            w->focusOnMap = true;
            return;
        }
        XSetInputFocus(dpy_, w->id, RevertToPointerRoot, CurrentTime);
        XFlush(dpy_);
    }

    void present(WindowHandle handle, const Box &dirty, const uint32_t *pixels, std::size_t stride) override
    {
        std::lock_guard lock(mutex_);
        XWin *w = find(handle);
        if (!w || dead_ || !w->image)
            return;
        Box area = dirty.intersect(Box{0, 0, w->box.w, w->box.h});
        if (area.empty())
            return;
        copyIntoImage(*w, area, pixels, stride);
        putImage(*w, area);
        restackIfNeeded();
        afterRequests();
    }

    void beep() override
    {
        std::lock_guard lock(mutex_);
        if (dead_)
            return;
        XBell(dpy_, 0);
        XFlush(dpy_);
    }

    void setBusyPointer(WindowHandle handle, bool busy) override
    {
        std::lock_guard lock(mutex_);
        XWin *w = find(handle);
        if (!w || dead_)
            return;
        if (busy)
            XDefineCursor(dpy_, w->id, busyCursor_);
        else
            XUndefineCursor(dpy_, w->id);
        XFlush(dpy_);
    }

    bool openURL(const char *address) override;

    bool displayedPixels(std::vector<uint32_t> &pixels, int &width, int &height) override
    {
        std::lock_guard lock(mutex_);
        if (dead_)
            return false;
        XSync(dpy_, False);
        width = width_;
        height = height_;
        pixels.assign(std::size_t(width_) * std::size_t(height_), 0);
        bool ok = readRoot(screenBox(), pixels.data());
        afterRequests();
        return ok;
    }

    void pumpEvents() override;

private:
    static int onIOError(Display *)
    {
        return 0;  // the exit handler below does the work; Xlib's default would exit
    }

    static void onIOErrorExit(Display *, void *self)
    {
        auto *backend = static_cast<X11Backend *>(self);
        if (!backend->dead_.exchange(true))
            std::fprintf(stderr, "marsh: the X display connection was lost; ending\n");
        Hub &hub = Hub::get();
        if (hub.mainTask())
            Signal(hub.mainTask(), SIGBREAKF_CTRL_C);
    }

    XWin *find(WindowHandle handle)
    {
        auto it = windows_.find(handle);
        return it == windows_.end() ? nullptr : &it->second;
    }

    bool coveredByOurs(int x, int y) const
    {
        for (const auto &[handle, w] : windows_)
            if (w.shown && w.box.contains(x, y))
                return true;
        for (const Vacated &v : vacated_)
            if (v.box.contains(x, y))
                return true;
        return false;
    }

    // A window that was just taken away may still be seen for a moment (the server, or
    // a window manager's frame, has not caught up): for a short while its place counts
    // as ours, so that the next copy of the desktop there is not a picture of it.
    void noteVacated(const Box &box)
    {
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(vacated_, [&](const Vacated &v) { return now - v.when > kVacatedFor; });
        vacated_.push_back(Vacated{box, now});
    }

    void internAtoms();
    void setProperties(XWin &w, const WindowSpec &shape);
    void setSizeHints(XWin &w, bool fixedPlace);
    bool makeImage(XWin &w);
    void freeImage(XWin &w);
    void forgetImage(XWin &w);
    void dropWindow(XWin &w);
    void copyIntoImage(XWin &w, const Box &area, const uint32_t *pixels, std::size_t stride);
    void putImage(XWin &w, const Box &area);
    bool readRoot(const Box &box, uint32_t *out);
    void restack(WindowHandle handle, bool top);
    void restackIfNeeded();
    void afterRequests();
    void dispatch(XEvent &event);
    void postKey(XKeyEvent &event);

    Display *dpy_;
    int screen_ = 0;
    XWindow root_ = 0;
    Visual *visual_ = nullptr;
    int depth_ = 0;
    int width_ = 0, height_ = 0;
    bool standardPixels_ = false;
    bool shm_ = false;
    bool ready_ = false;
    std::atomic<bool> dead_{false};
    Cursor busyCursor_ = 0;
    std::recursive_mutex mutex_;
    std::map<WindowHandle, XWin> windows_;
    std::map<XWindow, WindowHandle> byId_;
    std::vector<WindowHandle> wanted_;   // intuition's order, bottom to top
    std::vector<WindowHandle> applied_;  // the order last sent to the server
    WindowHandle lastPressed_ = 0;
    std::vector<uint32_t> desktop_;
    std::vector<bool> desktopKnown_;
    struct Vacated {
        Box box;
        std::chrono::steady_clock::time_point when;
    };
    static constexpr std::chrono::seconds kVacatedFor{2};
    std::vector<Vacated> vacated_;
    std::unique_ptr<WakeThread> wake_;

    struct Atoms {
        Atom protocols, deleteWindow, motifHints, type, state, skipTaskbar, skipPager, below, userTime, role, pid,
            netName, utf8;
        Atom typeNormal, typeDialog, typeUtility, typeMenu, typeTooltip;
    } atom_{};
};

void X11Backend::internAtoms()
{
    const char *names[] = {"WM_PROTOCOLS",
                           "WM_DELETE_WINDOW",
                           "_MOTIF_WM_HINTS",
                           "_NET_WM_WINDOW_TYPE",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_SKIP_TASKBAR",
                           "_NET_WM_STATE_SKIP_PAGER",
                           "_NET_WM_STATE_BELOW",
                           "_NET_WM_USER_TIME",
                           "WM_WINDOW_ROLE",
                           "_NET_WM_PID",
                           "_NET_WM_NAME",
                           "UTF8_STRING",
                           "_NET_WM_WINDOW_TYPE_NORMAL",
                           "_NET_WM_WINDOW_TYPE_DIALOG",
                           "_NET_WM_WINDOW_TYPE_UTILITY",
                           "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                           "_NET_WM_WINDOW_TYPE_TOOLTIP"};
    Atom got[std::size(names)];
    XInternAtoms(dpy_, const_cast<char **>(names), int(std::size(names)), False, got);
    Atom *out[] = {&atom_.protocols,   &atom_.deleteWindow, &atom_.motifHints, &atom_.type,       &atom_.state,
                   &atom_.skipTaskbar, &atom_.skipPager,    &atom_.below,      &atom_.userTime,   &atom_.role,
                   &atom_.pid,         &atom_.netName,      &atom_.utf8,       &atom_.typeNormal, &atom_.typeDialog,
                   &atom_.typeUtility, &atom_.typeMenu,     &atom_.typeTooltip};
    for (std::size_t i = 0; i < std::size(out); i++)
        *out[i] = got[i];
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

void X11Backend::setProperties(XWin &w, const WindowSpec &shape)
{
    std::string role = shape.role.empty() ? windowKindName(shape.kind) : shape.role;
    std::string title = shape.title.empty() ? role : shape.title;
    XStoreName(dpy_, w.id, title.c_str());
    XChangeProperty(dpy_, w.id, atom_.netName, atom_.utf8, 8, PropModeReplace, (const unsigned char *)title.data(),
                    int(title.size()));
    XChangeProperty(dpy_, w.id, atom_.role, XA_STRING, 8, PropModeReplace, (const unsigned char *)role.data(),
                    int(role.size()));
    std::string className = program_invocation_short_name;
    if (!className.empty())
        className[0] = char(std::toupper((unsigned char)className[0]));
    XClassHint classHint{const_cast<char *>(role.c_str()), const_cast<char *>(className.c_str())};
    XSetClassHint(dpy_, w.id, &classHint);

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

    Atom type = atom_.typeNormal;
    switch (shape.kind) {
    case WindowKind::Popup: type = shape.role == "bubble" ? atom_.typeTooltip : atom_.typeMenu; break;
    case WindowKind::Requester: type = atom_.typeDialog; break;
    case WindowKind::Icon: type = atom_.typeUtility; break;
    default: break;
    }
    XChangeProperty(dpy_, w.id, atom_.type, XA_ATOM, 32, PropModeReplace, (unsigned char *)&type, 1);

    std::vector<Atom> states;
    if (shape.kind != WindowKind::Icon && shape.kind != WindowKind::Requester) {
        states.push_back(atom_.skipTaskbar);
        states.push_back(atom_.skipPager);
    }
    if (shape.kind == WindowKind::Backdrop)
        states.push_back(atom_.below);
    XChangeProperty(dpy_, w.id, atom_.state, XA_ATOM, 32, PropModeReplace, (unsigned char *)states.data(),
                    int(states.size()));
    if (!shape.activate || shape.kind != WindowKind::Requester) {
        long zero = 0;  // "opened without the user asking": no focus on map
        XChangeProperty(dpy_, w.id, atom_.userTime, XA_CARDINAL, 32, PropModeReplace, (unsigned char *)&zero, 1);
    }
    long pid = long(getpid());
    XChangeProperty(dpy_, w.id, atom_.pid, XA_CARDINAL, 32, PropModeReplace, (unsigned char *)&pid, 1);
}

bool X11Backend::makeImage(XWin &w)
{
    unsigned width = unsigned(w.box.w), height = unsigned(w.box.h);
    if (shm_) {
        w.image = XShmCreateImage(dpy_, visual_, unsigned(depth_), ZPixmap, nullptr, &w.shm, width, height);
        if (w.image) {
            std::size_t size = std::size_t(w.image->bytes_per_line) * height;
            w.shm.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
            void *at = w.shm.shmid >= 0 ? shmat(w.shm.shmid, nullptr, 0) : (void *)-1;
            if (at != (void *)-1) {
                w.shm.shmaddr = w.image->data = static_cast<char *>(at);
                w.shm.readOnly = False;
                lastXError = 0;
                bool attached = XShmAttach(dpy_, &w.shm);
                XSync(dpy_, False);
                // Marked for removal now, so it goes when both sides let go of it.
                shmctl(w.shm.shmid, IPC_RMID, nullptr);
                if (attached && lastXError == 0) {
                    w.usesShm = true;
                    std::memset(w.image->data, 0, size);
                    return true;
                }
                shmdt(at);
                shm_ = false;  // a server that cannot see our memory (remote): plain images from now on
            } else if (w.shm.shmid >= 0) {
                shmctl(w.shm.shmid, IPC_RMID, nullptr);
            }
            w.image->data = nullptr;
            XDestroyImage(w.image);
            w.image = nullptr;
        }
    }
    w.image = XCreateImage(dpy_, visual_, unsigned(depth_), ZPixmap, 0, nullptr, width, height, 32, 0);
    if (!w.image)
        return false;
    w.plain.assign(std::size_t(w.image->bytes_per_line) * height, 0);
    w.image->data = w.plain.data();
    return true;
}

void X11Backend::freeImage(XWin &w)
{
    if (!w.image)
        return;
    if (w.usesShm) {
        XShmDetach(dpy_, &w.shm);
        XSync(dpy_, False);
        shmdt(w.shm.shmaddr);
        w.usesShm = false;
    }
    w.image->data = nullptr;  // ours, not Xlib's to free
    XDestroyImage(w.image);
    w.image = nullptr;
    w.plain.clear();
}

// Frees the image on our side only, for a connection that is gone.
void X11Backend::forgetImage(XWin &w)
{
    if (!w.image)
        return;
    if (w.usesShm)
        shmdt(w.shm.shmaddr);
    w.usesShm = false;
    w.image->data = nullptr;
    XDestroyImage(w.image);
    w.image = nullptr;
}

void X11Backend::dropWindow(XWin &w)
{
    freeImage(w);
    if (w.id)
        XDestroyWindow(dpy_, w.id);
    w.id = 0;
}

void X11Backend::copyIntoImage(XWin &w, const Box &area, const uint32_t *pixels, std::size_t stride)
{
    XImage *image = w.image;
    bool direct = standardPixels_ && image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    for (int y = area.y; y < area.y + area.h; y++) {
        const uint32_t *from = pixels + std::size_t(y) * stride + std::size_t(area.x);
        if (direct) {
            std::memcpy(image->data + std::size_t(y) * std::size_t(image->bytes_per_line) + std::size_t(area.x) * 4,
                        from, std::size_t(area.w) * 4);
            continue;
        }
        for (int x = 0; x < area.w; x++) {
            uint32_t c = from[x];
            auto scale = [](uint32_t v, unsigned long mask) {
                unsigned long out = 0;
                if (!mask)
                    return out;
                int shift = __builtin_ctzl(mask);
                unsigned long top = mask >> shift;
                out = ((unsigned long)v * top + 127) / 255;
                return out << shift;
            };
            unsigned long pixel = scale((c >> 16) & 0xFF, visual_->red_mask) |
                                  scale((c >> 8) & 0xFF, visual_->green_mask) | scale(c & 0xFF, visual_->blue_mask);
            XPutPixel(image, area.x + x, y, pixel);
        }
    }
}

void X11Backend::putImage(XWin &w, const Box &area)
{
    GC gc = DefaultGC(dpy_, screen_);
    if (w.usesShm) {
        XShmPutImage(dpy_, w.id, gc, w.image, area.x, area.y, area.x, area.y, unsigned(area.w), unsigned(area.h),
                     False);
        // The server reads our memory later; the next picture must not be written
        // into it before that has happened.
        XSync(dpy_, False);
    } else {
        XPutImage(dpy_, w.id, gc, w.image, area.x, area.y, area.x, area.y, unsigned(area.w), unsigned(area.h));
    }
}

bool X11Backend::readRoot(const Box &box, uint32_t *out)
{
    lastXError = 0;
    XImage *image = XGetImage(dpy_, root_, box.x, box.y, unsigned(box.w), unsigned(box.h), AllPlanes, ZPixmap);
    if (!image)
        return false;
    auto channel = [](unsigned long pixel, unsigned long mask) -> uint32_t {
        if (!mask)
            return 0;
        int shift = __builtin_ctzl(mask);
        unsigned long top = mask >> shift;
        return uint32_t(((pixel & mask) >> shift) * 255 / top);
    };
    bool direct = standardPixels_ && image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    for (int y = 0; y < box.h; y++) {
        uint32_t *row = out + std::size_t(y) * std::size_t(box.w);
        if (direct) {
            const char *from = image->data + std::size_t(y) * std::size_t(image->bytes_per_line);
            std::memcpy(row, from, std::size_t(box.w) * 4);
            for (int x = 0; x < box.w; x++)
                row[x] &= 0xFFFFFF;
            continue;
        }
        for (int x = 0; x < box.w; x++) {
            unsigned long p = XGetPixel(image, x, y);
            row[x] = channel(p, visual_->red_mask) << 16 | channel(p, visual_->green_mask) << 8 |
                     channel(p, visual_->blue_mask);
        }
    }
    XDestroyImage(image);
    return true;
}

void X11Backend::restack(WindowHandle handle, bool top)
{
    std::lock_guard lock(mutex_);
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

// Sends the order intuition wants when it differs from the one last sent. Backdrop
// windows go to the very bottom, under other programs' windows too; the rest keep
// the relative order, and only they are lifted.
void X11Backend::restackIfNeeded()
{
    std::vector<WindowHandle> wanted;
    for (WindowHandle h : wanted_)
        if (XWin *w = find(h); w && w->shown)
            wanted.push_back(h);
    if (wanted == applied_)
        return;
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
}

void X11Backend::afterRequests()
{
    XFlush(dpy_);
    if (XEventsQueued(dpy_, QueuedAlready) > 0 || (wake_ && wake_->takeOwedWake()))
        wakeMainTask();
}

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

constexpr SpecialKey specialKeys[] = {
    {XK_Return, RAWKEY_RETURN, '\r'},  {XK_KP_Enter, RAWKEY_RETURN, '\r'},  {XK_Escape, RAWKEY_ESCAPE, 0x1B},
    {XK_Tab, RAWKEY_TAB, '\t'},        {XK_BackSpace, RAWKEY_BACKSPACE, 0x08}, {XK_Delete, RAWKEY_DELETE, 0x7F},
    {XK_Up, RAWKEY_UP, 0},             {XK_Down, RAWKEY_DOWN, 0},           {XK_Left, RAWKEY_LEFT, 0},
    {XK_Right, RAWKEY_RIGHT, 0},       {XK_Home, RAWKEY_HOME, 0},           {XK_End, RAWKEY_END, 0},
    {XK_Page_Up, RAWKEY_PAGEUP, 0},    {XK_Page_Down, RAWKEY_PAGEDOWN, 0},  {XK_Insert, RAWKEY_INSERT, 0},
    {XK_Help, RAWKEY_HELP, 0},
};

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
    for (const auto &k : specialKeys)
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
    case Expose:
        if (w->image)
            putImage(*w, Box{event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height}.intersect(
                             Box{0, 0, w->box.w, w->box.h}));
        return;
    case MapNotify:
        w->mapped = true;
        if (w->focusOnMap) {
            w->focusOnMap = false;
            XSetInputFocus(dpy_, w->id, RevertToPointerRoot, CurrentTime);
        }
        return;
    case UnmapNotify: w->mapped = false; return;
    case MotionNotify:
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
        if (event.type == ButtonPress)
            lastPressed_ = handle;
        break;
    case KeyPress: postKey(event.xkey); return;
    case ClientMessage:
        if (event.xclient.message_type != atom_.protocols || Atom(event.xclient.data.l[0]) != atom_.deleteWindow)
            return;
        out.type = InputEvent::Type::CloseRequest;
        break;
    default: return;
    }
    Hub::get().postEvent(out);
}

void X11Backend::pumpEvents()
{
    std::lock_guard lock(mutex_);
    if (dead_)
        return;
    restackIfNeeded();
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
        dispatch(event);
    }
    if (dead_)
        return;
    XFlush(dpy_);
    if (wake_)
        wake_->rearm();
}

bool X11Backend::openURL(const char *address)
{
    // An address is handed to the opener as one argument, never through a shell; one
    // that starts with "-" would be read as an option, and control characters have no
    // place in an address.
    if (!address || !*address || address[0] == '-') {
        std::fprintf(stderr, "marsh: not opening \"%s\": not a web address\n", address ? address : "");
        return false;
    }
    for (const char *p = address; *p; p++)
        if ((unsigned char)*p < 0x20 || *p == 0x7F) {
            std::fprintf(stderr, "marsh: not opening an address with control characters\n");
            return false;
        }
    pid_t pid = 0;
    char *argv[] = {const_cast<char *>("xdg-open"), const_cast<char *>(address), nullptr};
    int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    if (rc != 0) {
        std::fprintf(stderr, "marsh: cannot start xdg-open for %s: %s\n", address, std::strerror(rc));
        return false;
    }
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace

std::unique_ptr<Backend> makeX11Backend(std::string &why)
{
    const char *name = std::getenv("DISPLAY");
    if (!name || !*name) {
        why = "DISPLAY is not set";
        return nullptr;
    }
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        why = std::string("cannot open the X display ") + name;
        return nullptr;
    }
    auto backend = std::make_unique<X11Backend>(dpy, why);
    if (!backend->ready()) {
        XCloseDisplay(dpy);
        return nullptr;
    }
    return backend;
}

}  // namespace marsh::display
