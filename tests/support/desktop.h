// The real desktops the desktop tests run the program on: GNOME Shell and KWin (each as
// a Wayland compositor with Xwayland and as a window manager on Xvfb), sway with
// Xwayland, and xfwm4 on Xvfb with its compositor on or off. Each is started headless
// inside private mount and process namespaces of its own (a private /tmp with its own
// X socket folder and, for GNOME, a private system bus over /run/dbus), so that
// parallel tests and other users of the machine never meet its display numbers, buses
// or lock files, and so that ending the namespace's first process ends every process
// the desktop started.
//
// The test reaches the desktop from outside the namespaces: its X display (Xwayland's
// or Xvfb's, through the abstract socket), its Wayland socket and its session bus
// (through the private /tmp, which is a folder of the test's). Through it the test
// takes screenshots the way the desktop itself shows its screen (the compositor's
// screenshot interface, grim, or the X server), sends input through the compositor's
// own input path where it has one (mutter's remote desktop, a wlr virtual pointer and
// keyboard) and through XTEST otherwise, and asks KWin's scripting what it thinks of a
// window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

struct _XDisplay;
struct DBusMessageIter;

namespace desktoptest {

enum class Kind { GnomeWayland, GnomeX11, KwinWayland, KwinX11, Sway, XfwmCompositor, XfwmPlain };

struct KindInfo {
    Kind kind;
    const char *name;  // for test names and files: letters and digits only
    bool wayland;      // a Wayland compositor, the program on its Xwayland
    bool ownInput;     // input goes through the compositor rather than XTEST
};

const std::vector<KindInfo> &allKinds();
const KindInfo &infoOf(Kind kind);

constexpr int SCREEN_W = 1280;
constexpr int SCREEN_H = 800;

// A screen picture, 0x00RRGGBB.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;

    bool empty() const { return rgb.empty(); }
    uint32_t at(int x, int y) const { return rgb[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

bool savePicture(const std::string &path, const Picture &picture);

// What KWin's scripting says of one window it manages.
struct KwinWindow {
    std::string role, caption;
    bool skipSwitcher = false, skipTaskbar = false, skipPager = false;
};

class Session;

class Desktop {
public:
    Desktop();
    ~Desktop();
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    // Starts the desktop and waits, within a bounded time, until it manages the display;
    // on failure why says what did not come up (and the desktop's own log's last lines).
    bool start(Kind kind, std::string &why);
    Kind kind() const { return kind_; }

    // DISPLAY (and XAUTHORITY where one is needed) are set in the test's environment
    // for the programs it starts; this is the test's own connection.
    _XDisplay *x() const { return dpy_; }
    const std::string &displayName() const { return display_; }

    Picture screenshot();

    // Real input: the pointer to a screen point, buttons (1 left, 2 middle, 3 right)
    // and key combinations in xdotool's words ("ctrl+q", "Escape").
    bool move(int x, int y);
    bool button(int number, bool down);
    bool click(int x, int y, int number);
    bool key(const std::string &combination);

    // KWin only: every window KWin manages whose process is pid.
    std::optional<std::vector<KwinWindow>> kwinWindows(pid_t pid);

    // The desktop's own messages so far, for failure reports.
    std::string logTail() const;

private:
    bool launch(const std::string &script, std::string &why);
    bool awaitX(std::string &why);
    bool awaitWindowManager(std::string &why);
    bool awaitRest(std::string &why);
    std::optional<bool> gnomeOverviewActive();
    bool setGnomeOverview(bool active);
    bool wakeKeyboard(std::string &why);
    void stopAll();
    void watch();
    bool sendInput(const std::string &command);
    bool xPointerAt(int x, int y);
    bool remoteCall(const char *method, const std::function<void(DBusMessageIter &)> &fill);

    Kind kind_ = Kind::XfwmPlain;
    std::string root_;     // the test's folder that is /tmp inside the namespaces
    std::string display_;  // ":N"
    pid_t leader_ = -1;    // unshare, whose child is the namespaces' first process
    pid_t input_ = -1;     // sway: the virtual pointer and keyboard client
    int inputTo_ = -1, inputFrom_ = -1;
    std::string remoteSession_;  // GNOME: the remote desktop session that gives input
    _XDisplay *dpy_ = nullptr;
    std::unique_ptr<Session> bus_;
    int pointerX_ = -1, pointerY_ = -1;
    // A desktop that stops answering blocks the test inside Xlib or D-Bus for good:
    // the watchdog ends the test with the desktop's last words instead.
    std::thread watchdog_;
    std::mutex watchMutex_;
    std::condition_variable watchEnd_;
    bool ended_ = false;
};

}  // namespace desktoptest
