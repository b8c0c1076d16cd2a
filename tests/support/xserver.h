// A private X server for the X11 display tests: Xvfb on a display number it picks
// itself, optionally with the openbox window manager (and the picom compositing
// manager on top), and a known desktop picture on the root window so that what shows
// through windows can be checked pixel by pixel. Also the
// test's own view of the server (a second connection, as another program would have):
// root screenshots, finding our windows, and xdotool for real pointer and keys.
//
// Everything started here is ended here, by its process id.
#pragma once

// First, so that Xlib's macros (None, True, Success, ...) never reach its words; and
// Xlib's Window is XWindow here, because intuition has a Window of its own.
#include <marsh/intuition.h>

#define Window XWindow
#define Screen XScreen
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace x11test {

constexpr int SCREEN_W = 640;
constexpr int SCREEN_H = 480;

// The desktop picture: red across, green down, a checker of two blue levels, so that
// a copy of the wrong place, or one moved by a pixel, shows at once.
inline uint32_t desktopColor(int x, int y)
{
    uint32_t r = uint32_t(x * 255 / (SCREEN_W - 1)), g = uint32_t(y * 255 / (SCREEN_H - 1));
    uint32_t b = ((x / 16 + y / 16) & 1) ? 0xC0 : 0x40;
    return r << 16 | g << 8 | b;
}

// A second desktop picture that differs from the first at every pixel, for tests that
// repaint the desktop under a window.
inline uint32_t otherDesktopColor(int x, int y) { return desktopColor(x, y) ^ 0x808080u; }

using DesktopPicture = uint32_t (*)(int x, int y);

inline bool onPath(const char *program)
{
    const char *path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find(':', start);
        std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// Servers and the window manager get no terminal: were the test to die, they must not
// hold the pipe of whoever reads its output. Their messages are of no use to a test.
inline void quiet(posix_spawn_file_actions_t *actions)
{
    posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);
}

inline pid_t spawn(const std::vector<std::string> &args, posix_spawn_file_actions_t *actions = nullptr)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

inline int waitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Where a window's top left corner is on the screen, and its size; false for no window.
inline bool windowBox(Display *dpy, Window w, int &x, int &y, int &width, int &height)
{
    XWindowAttributes a;
    if (!w || !XGetWindowAttributes(dpy, w, &a))
        return false;
    Window child;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    width = a.width;
    height = a.height;
    return true;
}

// TERM, and KILL for one that lingers: a window manager busy with a server that is
// going away may never act on TERM, and a test must not wait for it for ever.
inline void stop(pid_t &pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 150 && waitpid(pid, &status, WNOHANG) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitFor(pid);
    }
    pid = -1;
}

class XServer {
public:
    // Starts Xvfb, with openbox for wm "openbox" and with openbox and picom for "picom";
    // empty why on success. On a screen of another size than the tests' usual one the
    // desktop picture repeats, and screenshot() sees only its top left corner.
    bool start(const std::string &wm, std::string &why, int width = SCREEN_W, int height = SCREEN_H)
    {
        if (!onPath("Xvfb")) {
            why = "Xvfb is not installed (tools/setup/packages lists xvfb)";
            return false;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            why = "no pipe";
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        quiet(&actions);
        std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
        xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", size, "-nolisten", "tcp",
                       "-noreset"},
                      &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (xvfb_ > 0 && poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            why = "Xvfb did not start";
            return false;
        }
        name_ = ":" + number;
        setenv("DISPLAY", name_.c_str(), 1);
        dpy_ = XOpenDisplay(name_.c_str());
        if (!dpy_) {
            why = "cannot connect to Xvfb at " + name_;
            return false;
        }
        paintDesktop(desktopColor);
        if (wm == "openbox" || wm == "picom") {
            if (!onPath("openbox")) {
                why = "openbox is not installed (tools/setup/packages lists it)";
                return false;
            }
            posix_spawn_file_actions_t wmActions;
            posix_spawn_file_actions_init(&wmActions);
            quiet(&wmActions);
            wm_ = spawn({"openbox", "--sm-disable"}, &wmActions);
            posix_spawn_file_actions_destroy(&wmActions);
            if (!waitForWindowManager()) {
                why = "openbox did not take over the display";
                return false;
            }
        }
        if (wm == "picom") {
            if (!onPath("picom")) {
                why = "picom is not installed (tools/setup/packages lists it)";
                return false;
            }
            posix_spawn_file_actions_t cmActions;
            posix_spawn_file_actions_init(&cmActions);
            quiet(&cmActions);
            compositor_ = spawn({"picom", "--config", "/dev/null", "--backend", "xrender"}, &cmActions);
            posix_spawn_file_actions_destroy(&cmActions);
            if (!waitForCompositor(true)) {
                why = "picom did not take over the display";
                return false;
            }
        }
        return true;
    }

    // Ends the compositing manager, as a user may; false when it did not let go.
    bool stopCompositor()
    {
        stop(compositor_);
        return waitForCompositor(false);
    }

    // Puts a new picture on the root window, as a program that sets the wallpaper does
    // (background and the root pixmap properties that compositing managers read).
    void paintDesktop(DesktopPicture colour)
    {
        Window root = DefaultRootWindow(dpy_);
        int screen = DefaultScreen(dpy_);
        Pixmap pixmap = XCreatePixmap(dpy_, root, SCREEN_W, SCREEN_H, unsigned(DefaultDepth(dpy_, screen)));
        XImage *image = XCreateImage(dpy_, DefaultVisual(dpy_, screen), unsigned(DefaultDepth(dpy_, screen)), ZPixmap,
                                     0, nullptr, SCREEN_W, SCREEN_H, 32, 0);
        image->data = static_cast<char *>(std::malloc(std::size_t(image->bytes_per_line) * SCREEN_H));
        for (int y = 0; y < SCREEN_H; y++)
            for (int x = 0; x < SCREEN_W; x++)
                XPutPixel(image, x, y, colour(x, y));
        XPutImage(dpy_, pixmap, DefaultGC(dpy_, screen), image, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
        XDestroyImage(image);
        XSetWindowBackgroundPixmap(dpy_, root, pixmap);
        XClearWindow(dpy_, root);
        for (const char *name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
            XChangeProperty(dpy_, root, XInternAtom(dpy_, name, False), XA_PIXMAP, 32, PropModeReplace,
                            reinterpret_cast<unsigned char *>(&pixmap), 1);
        // The properties name it, so it lives until the next picture replaces it.
        if (desktopPixmap_)
            XFreePixmap(dpy_, desktopPixmap_);
        desktopPixmap_ = pixmap;
        XSync(dpy_, False);
    }

    ~XServer()
    {
        stop(compositor_);
        stop(wm_);
        if (dpy_)
            XCloseDisplay(dpy_);
        stop(xvfb_);
    }

    Display *display() const { return dpy_; }

    // Ends the server at once, as a crash would. The test's own connection then only
    // finds it gone when it closes, which must not end the test program.
    void kill9()
    {
        const XIOErrorExitHandler keepRunning = [](Display *, void *) {};
        XSetIOErrorExitHandler(dpy_, keepRunning, nullptr);
        kill(xvfb_, SIGKILL);
        waitFor(xvfb_);
        xvfb_ = -1;
    }

    // The whole screen as the server shows it, 0x00RRGGBB.
    std::vector<uint32_t> screenshot()
    {
        XSync(dpy_, False);
        std::vector<uint32_t> out(std::size_t(SCREEN_W) * SCREEN_H);
        XImage *image = XGetImage(dpy_, DefaultRootWindow(dpy_), 0, 0, SCREEN_W, SCREEN_H, AllPlanes, ZPixmap);
        if (!image)
            return {};
        for (int y = 0; y < SCREEN_H; y++)
            for (int x = 0; x < SCREEN_W; x++)
                out[std::size_t(y) * SCREEN_W + std::size_t(x)] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
        XDestroyImage(image);
        return out;
    }

    // The top-level window (as the window manager may have framed it) whose
    // WM_WINDOW_ROLE is role, in any case, and that is mapped; 0 when there is none.
    Window findByRole(const std::string &role) { return findIn(DefaultRootWindow(dpy_), role, 2); }

    // Where a window's top left corner is on the screen, and its size.
    bool geometry(Window w, int &x, int &y, int &width, int &height) { return windowBox(dpy_, w, x, y, width, height); }

    std::optional<std::string> property(Window w, const char *name)
    {
        Atom atom = XInternAtom(dpy_, name, False), type;
        int format;
        unsigned long n, left;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(dpy_, w, atom, 0, 64, False, AnyPropertyType, &type, &format, &n, &left, &data) !=
                Success ||
            !data)
            return std::nullopt;
        std::string value;
        if (format == 8)
            value.assign(reinterpret_cast<char *>(data), n);
        else if (format == 32)
            for (unsigned long i = 0; i < n; i++) {
                long v = reinterpret_cast<long *>(data)[i];
                if (type == XA_ATOM) {
                    char *atomName = XGetAtomName(dpy_, Atom(v));
                    value += std::string(i ? " " : "") + (atomName ? atomName : "?");
                    XFree(atomName);
                } else {
                    value += (i ? " " : "") + std::to_string(v);
                }
            }
        XFree(data);
        return value;
    }

    Window focus()
    {
        Window w;
        int revert;
        XGetInputFocus(dpy_, &w, &revert);
        return w;
    }

private:
    bool waitForCompositor(bool running)
    {
        Atom selection = XInternAtom(dpy_, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy_))).c_str(), False);
        for (int i = 0; i < 200; i++) {
            if ((XGetSelectionOwner(dpy_, selection) != None) == running)
                return !running || waitForDesktopOnScreen();
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    // Until a compositing manager painted the desktop once, or a window manager that
    // repainted the root is done, the screen is not the desktop picture; five seconds
    // only bound a server that never shows it.
    bool waitForDesktopOnScreen()
    {
        for (int i = 0; i < 250; i++) {
            const std::vector<uint32_t> shot = screenshot();
            bool desktop = !shot.empty();
            for (int y = 0; y < SCREEN_H && desktop; y++)
                for (int x = 0; x < SCREEN_W && desktop; x++)
                    desktop = shot[std::size_t(y) * SCREEN_W + std::size_t(x)] == desktopColor(x, y);
            if (desktop)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    bool rootHas(const char *name, Atom kind)
    {
        Atom type;
        int format;
        unsigned long n = 0, left;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), XInternAtom(dpy_, name, False), 0, 1, False, kind, &type,
                               &format, &n, &left, &data) != Success ||
            !data)
            return false;
        XFree(data);
        return n >= 1;
    }

    // Openbox may repaint the root while it starts; the work area is the last thing it
    // tells of its start, so our picture goes on again after that.
    bool waitForWindowManager()
    {
        for (int i = 0; i < 200; i++) {
            if (rootHas("_NET_SUPPORTING_WM_CHECK", XA_WINDOW) && rootHas("_NET_WORKAREA", XA_CARDINAL)) {
                paintDesktop(desktopColor);
                return waitForDesktopOnScreen();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    Window findIn(Window parent, const std::string &role, int depth)
    {
        Window root, up, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, parent, &root, &up, &children, &n))
            return 0;
        Window found = 0;
        for (unsigned i = 0; i < n && !found; i++) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(dpy_, children[i], &a) || a.map_state != IsViewable)
                continue;
            std::optional<std::string> r = property(children[i], "WM_WINDOW_ROLE");
            if (r && strcasecmp(r->c_str(), role.c_str()) == 0)
                found = children[i];
            else if (depth > 1)
                found = findIn(children[i], role, depth - 1);
        }
        if (children)
            XFree(children);
        return found;
    }

    std::string name_;
    pid_t xvfb_ = -1;
    pid_t wm_ = -1;
    pid_t compositor_ = -1;
    Pixmap desktopPixmap_ = 0;
    Display *dpy_ = nullptr;
};

// Runs xdotool with these arguments and waits for it; its exit code.
inline int xdotool(const std::vector<std::string> &args)
{
    std::vector<std::string> all{"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    pid_t pid = spawn(all);
    return pid > 0 ? waitFor(pid) : -1;
}

// The desktop the tests run under, from PQ_X11_WM: "bare" (no window manager),
// "openbox", or "picom" (openbox with the picom compositing manager).
inline std::string wmName()
{
    const char *wm = std::getenv("PQ_X11_WM");
    return wm && *wm ? wm : "bare";
}

// A suite of tests on one X server of its own, started before the first test and ended
// after the last. Without one (no Xvfb), server is NULL and startFailure says why, for
// the tests to skip themselves with.
class X11Suite : public ::testing::Test {
protected:
    static inline XServer *server = nullptr;
    static inline std::string startFailure;

    static void SetUpTestSuite() { startServer(); }

    // A suite that wants a screen of another size starts its server with this.
    static void startServer(int width = SCREEN_W, int height = SCREEN_H)
    {
        unsetenv("MARSH_DISPLAY");
        server = new XServer;
        if (!server->start(wmName(), startFailure, width, height)) {
            delete server;
            server = nullptr;
        }
    }

    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
};

}  // namespace x11test

#undef Window
#undef Screen
