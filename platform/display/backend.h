// The one interface between the window system (intuition) and a display system
// (headless in memory, or X11). Intuition owns every picture and every decision about
// stacking and input; a backend only shows what it is given, captures the desktop and
// reports what the user does. Nothing here is seen by programs.
//
// Start reading at class Backend, then Hub: the hub is what both displays share, the
// process-wide state of the display library (the chosen backend, the task it is bound
// to, the queue of input events and the settings of the next screen). Scripted input
// and requester answers are the harness's (harness.h), the records of what a user
// would have seen a service of their own (records.cpp); neither is a backend's.
// A backend must never call into intuition; it reports through Hub::postEvent only,
// which may be called from any thread.
#pragma once

#include <marsh/exec.h>
#include <marsh/ext/display.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace marsh::display {

struct Box {
    int x = 0, y = 0, w = 0, h = 0;

    bool empty() const { return w <= 0 || h <= 0; }
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    Box intersect(const Box &o) const
    {
        int l = std::max(x, o.x), t = std::max(y, o.y);
        int r = std::min(x + w, o.x + o.w), b = std::min(y + h, o.y + o.h);
        return r > l && b > t ? Box{l, t, r - l, b - t} : Box{};
    }
    // The smallest box holding both (an empty one holds nothing).
    Box unite(const Box &o) const
    {
        if (empty())
            return o;
        if (o.empty())
            return *this;
        int l = std::min(x, o.x), t = std::min(y, o.y);
        int r = std::max(x + w, o.x + o.w), b = std::max(y + h, o.y + o.h);
        return Box{l, t, r - l, b - t};
    }
    bool operator==(const Box &) const = default;
};

// Copies count words of 0xXXRRGGBB as 0x00RRGGBB, the form colours take between
// intuition and a display. Four words at a time in a vector register (the compiler's
// vector extension, on every target); an ordinary build would move one word at a time.
inline void copyColours(uint32_t *to, const uint32_t *from, int count)
{
    typedef uint32_t Words __attribute__((vector_size(16)));
    const Words colour = {0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu};
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        Words v;
        std::memcpy(&v, from + x, sizeof v);
        v &= colour;
        std::memcpy(to + x, &v, sizeof v);
    }
    for (; x < count; x++)
        to[x] = from[x] & 0x00FFFFFFu;
}

enum class ScreenKind { TrueColor, Chunky8, Planar8 };
enum class WindowKind { Normal, Backdrop, Popup, Requester, Icon };
const char *windowKindName(WindowKind kind);

// Intuition's number for a window; also its id in records.
using WindowHandle = uint32_t;

// What the desktop is told a window belongs to: the program's name ("": the
// executable's) and the program's icon picture (0xAARRGGBB rows; empty: none).
struct DesktopIdentity {
    std::string application;
    std::vector<uint32_t> icon;
    int iconWidth = 0, iconHeight = 0;
};

struct WindowSpec {
    WindowKind kind = WindowKind::Normal;
    Box box;  // on the screen, borders included
    std::string title;
    std::string role;
    bool activate = false;
    // Intuition draws no frame: the window is nothing but its picture.
    bool borderless = false;
    // The top byte of the window's pixel words is coverage (0: the desktop shows there).
    // False on pen screens, whose pictures are converted to colours without it.
    bool hasCoverage = false;
    DesktopIdentity identity;
    // The window it was opened from (the one the user was working in), 0 for none: the
    // desktop keeps a dialog above the window it belongs to.
    WindowHandle owner = 0;
};

struct InputEvent {
    enum class Type {
        Motion,        // pointer at (x, y), screen coordinates
        ButtonDown,    // button 1 (left) or 3 (right) at (x, y)
        ButtonUp,      // that button let go
        Key,           // a key press: code (IDCMP_RAWKEY's), qualifier, character
        CloseRequest,  // the desktop asks window to close
        InputLost,     // the desktop took the held pointer or keyboard away (holdInput)
    };
    Type type = Type::Motion;
    int x = 0, y = 0;
    int button = 0;
    uint16_t code = 0;
    uint16_t qualifier = 0;
    uint32_t character = 0;
    WindowHandle window = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char *name() const = 0;
    // Size of the desktop in pixels.
    virtual Box screenBox() const = 0;
    // What the desktop shows in box (screen coordinates), without our own windows where
    // the display can tell them apart, as 0x00RRGGBB words; stride is in words.
    virtual void captureDesktop(const Box &box, uint32_t *pixels, std::size_t stride) = 0;
    // True when the display shows the real desktop wherever a window with coverage has
    // pixels of coverage 0: intuition then never captures the desktop for such windows.
    virtual bool desktopLive() const { return false; }
    virtual bool createWindow(WindowHandle handle, const WindowSpec &shape) = 0;
    virtual void destroyWindow(WindowHandle handle) = 0;
    virtual void moveWindow(WindowHandle handle, const Box &box) = 0;
    virtual void showWindow(WindowHandle handle) = 0;
    virtual void hideWindow(WindowHandle handle) = 0;
    // Puts the window above every other window of ours / below every other one.
    // Intuition keeps the order of kinds (backdrop < normal < popup) by calling these.
    virtual void raiseWindow(WindowHandle handle) = 0;
    virtual void lowerWindow(WindowHandle handle) = 0;
    virtual void activateWindow(WindowHandle handle) = 0;
    // Holds the pointer and the keyboard for the window (a menu) until releaseInput or
    // until the window goes: presses and keys that would reach other programs come to it
    // instead, with the window set to it. A display that cannot hold them, or is made to
    // let them go, reports InputLost when that leaves the user's input elsewhere.
    // The window (a bubble) belongs to owner (0: to none any more): it stands directly
    // above it, never above a window of another program that covers the owner.
    virtual void tieWindow(WindowHandle, WindowHandle) {}
    virtual void holdInput(WindowHandle) {}
    virtual void releaseInput() {}
    // The window's whole picture (width x height words, 0xCCRRGGBB, stride in words),
    // of which only dirty (window-relative) changed since the last call. For a window
    // with coverage, CC is 0 where the desktop shows and non-zero where something was
    // drawn; otherwise it means nothing. The words are often the window's own 32-bit
    // bitmap, handed over without a copy.
    virtual void present(WindowHandle handle, const Box &dirty, const uint32_t *pixels, std::size_t stride) = 0;
    virtual void beep() = 0;
    virtual void setBusyPointer(WindowHandle handle, bool busy) = 0;
    virtual bool openURL(const char *address) = 0;
    // What the display shows as 0x00RRGGBB rows; false when it cannot tell.
    virtual bool displayedPixels(std::vector<uint32_t> &pixels, int &width, int &height) = 0;
    // Which pixels of a window the display shows as the window's own (1) and which as
    // what lies beneath (0), row by row; false when the window is unknown or the display
    // does not keep it.
    virtual bool windowCoverage(WindowHandle, std::vector<uint8_t> &, int &, int &) { return false; }
    // The monitors that show the screen (screen coordinates), the primary one first. A
    // display that can tell none has the whole screen as its one monitor.
    virtual std::vector<Box> monitors() { return {screenBox()}; }
    // Where the windows of this role are that other running copies of the program
    // (application: the program's name, "" for the executable's) show; none where the
    // display cannot tell.
    virtual std::vector<Box> peerWindows(const std::string &, const std::string &) { return {}; }
    // False when nobody but scripted input acts on the display (the in-memory one): what
    // waits for a user there, such as a requester, would wait for ever once the script
    // has nothing left to give.
    virtual bool hasUser() const { return true; }
    // True when the screen is as large as was asked for (MARSH_SCREEN_SIZE,
    // MarshSetScreenKind) rather than as the display: a display in memory has no size
    // of its own.
    virtual bool takesRequestedSize() const { return false; }
    // Main task, once, when the hub has been bound to it: what the display sets going for
    // the run (the headless display: the virtual clock, the time limit and the script).
    virtual void start(struct Task *) {}
    // Main task: reads what the display has sent and reports it through postEvent. A
    // display that reports from elsewhere, or has nothing to report, leaves it empty.
    virtual void pumpEvents() {}
};

std::unique_ptr<Backend> makeHeadlessBackend(int width, int height);
// NULL and a reason when no X display can be reached.
std::unique_ptr<Backend> makeX11Backend(std::string &why);

class Hub {
public:
    static Hub &get();

    // Any thread, when intuition is first opened: starts reaching the X display in the
    // background (a connection and its questions take about a millisecond), where that
    // is the display that ensureBackend will choose. ensureBackend takes it over.
    void connectAhead();
    // Chooses and starts the backend when none runs yet: false (and one line on
    // standard error, once) when there is none. Binds the display to the calling task.
    bool ensureBackend();
    Backend *backend() { return backend_.get(); }
    void selectDisplay(const char *name);
    const char *displayName();

    // The task the hub is bound to and its input signal; NULL and 0 until then.
    struct Task *mainTask() const { return mainTask_; }

    // Any thread: the display has gone for good (why: for the one line on standard
    // error). The main task gets Ctrl-C, and lost() stays true for the rest of the run.
    void displayLost(const char *why);
    bool lost() const { return lost_; }
    ULONG inputSignal() const { return inputSignal_; }

    // Any thread: queues an event and wakes the main task.
    void postEvent(const InputEvent &event);
    std::optional<InputEvent> takeEvent();
    bool eventsPending();
    // Drops every event not yet taken (the harness does, with the input a test drops).
    void dropEvents();

    // Screen settings for the next screen.
    ScreenKind screenKind();
    void setScreenKind(ScreenKind kind, int width, int height);
    int requestedWidth() const { return width_; }
    int requestedHeight() const { return height_; }

private:
    Hub() = default;
    void readSettings();
    std::string choiceLocked() const;
    // What one try to reach the X display came to: the backend, or why there is none.
    struct Reached {
        std::unique_ptr<Backend> backend;
        std::string why;
    };
    static Reached reachX11();
    std::optional<Reached> takeAhead();

    std::recursive_mutex mutex_;
    std::unique_ptr<Backend> backend_;
    std::thread ahead_;                    // connectAhead's, until ensureBackend joins it
    std::optional<Reached> aheadReached_;  // what it came to, once it has run
    std::string chosen_;                   // "" = from the environment
    bool settingsRead_ = false;
    bool failureReported_ = false;
    std::atomic<bool> lost_{false};
    // Written once on the main task; read from any thread (the harness, a backend's).
    std::atomic<struct Task *> mainTask_{nullptr};
    LONG inputSignalBit_ = -1;
    std::atomic<ULONG> inputSignal_{0};
    std::deque<InputEvent> events_;
    ScreenKind kind_ = ScreenKind::TrueColor;
    int width_ = 1024, height_ = 768;
    bool kindOverridden_ = false;
};

}  // namespace marsh::display
