// The one interface between the window system (intuition) and a display system
// (headless in memory, or X11). Intuition owns every picture and every decision about
// stacking and input; a backend only shows what it is given, captures the desktop and
// reports what the user does. Nothing here is seen by programs.
//
// Start reading at class Backend, then Hub: the hub is the process-wide state of the
// display library (the chosen backend, the queue of input events, the scripted
// actions of the headless display and the records of what a user would have seen).
// A backend must never call into intuition; it reports through Hub::postEvent only,
// which may be called from any thread.
#pragma once

#include <marsh/exec.h>
#include <marsh/ext/display.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
};

struct InputEvent {
    enum class Type {
        Motion,        // pointer at (x, y), screen coordinates
        ButtonDown,    // button 1 (left) or 3 (right) at (x, y)
        ButtonUp,
        Key,           // a key press: code (IDCMP_RAWKEY's), qualifier, character
        CloseRequest,  // the desktop asks window to close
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
    // True for the in-memory display: scripted input, virtual clock, no real user.
    virtual bool headless() const = 0;
    // Main task: reads what the display has sent and reports it through postEvent. A
    // display that reports from elsewhere, or has nothing to report, leaves it empty.
    virtual void pumpEvents() {}
};

std::unique_ptr<Backend> makeHeadlessBackend(int width, int height);
// NULL and a reason when no X display can be reached (or none is built in).
std::unique_ptr<Backend> makeX11Backend(std::string &why);

// A scripted action of the headless display, run on the main task when it falls due.
struct Action {
    enum class Type { Event, Answer, Choose, Snapshot, Quit, ScriptEnd };
    Type type = Type::Event;
    InputEvent event;
    long answer = 0;
    std::string text;    // Choose: the label; Snapshot: the file
};

// Main task: turns the scripted actions that are due into display events (and answers,
// snapshots, Ctrl-C). Intuition calls it first thing when it processes input.
void runDueActions();

class Hub {
public:
    static Hub &get();

    // Chooses and starts the backend when none runs yet: false (and one line on
    // standard error, once) when there is none. Binds the display to the calling task.
    bool ensureBackend();
    Backend *backend() { return backend_.get(); }
    void selectDisplay(const char *name);
    const char *displayName();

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

    // Scripted actions, ordered by time and then by the order they were given in.
    void schedule(UQUAD at, Action action);
    // The actions due now, removed from the schedule; re-arms the wake-up alarm.
    std::vector<Action> takeDueActions();
    bool actionsPending();
    void answerRequester(long answer) { answers_.push_back(answer); }
    std::optional<long> takeAnswer();
    // Called when the script's last line has run: the main task gets Ctrl-C soon after.
    void scriptFinished();
    // Drops every action, event and answer not yet used, and a pending script-end Ctrl-C.
    void dropInput();

    // Records are written to MARSH_RECORD as they come. In memory the hub keeps the
    // latest RECENT_RECORDS of them (enough for a script's "choose" to find the items
    // a menu or requester has just shown), or every one since keepRecords(true): a
    // program that runs for days must not keep what nobody asked for.
    static constexpr std::size_t RECENT_RECORDS = 256;
    void record(const std::string &kind, const std::vector<std::pair<std::string, std::string>> &fields);
    std::vector<MarshRecordEntry> records();
    void clearRecords();
    void keepRecords(bool all);

    void countBeep() { beeps_++; }
    ULONG beeps() const { return beeps_; }

    // Screen settings for the next screen.
    ScreenKind screenKind();
    void setScreenKind(ScreenKind kind, int width, int height);
    int requestedWidth() const { return width_; }
    int requestedHeight() const { return height_; }

private:
    Hub() = default;
    void readSettings();
    void armAlarm();

    std::recursive_mutex mutex_;
    std::unique_ptr<Backend> backend_;
    std::string chosen_;  // "" = from the environment
    bool settingsRead_ = false;
    bool failureReported_ = false;
    std::atomic<bool> lost_{false};
    struct Task *mainTask_ = nullptr;
    LONG inputSignalBit_ = -1;
    ULONG inputSignal_ = 0;
    std::deque<InputEvent> events_;
    std::multimap<std::pair<UQUAD, uint64_t>, Action> actions_;
    uint64_t actionSeq_ = 0;
    ULONG alarm_ = 0;
    ULONG endAlarm_ = 0;
    UQUAD alarmDue_ = 0;
    std::deque<long> answers_;
    std::deque<MarshRecordEntry> records_;
    bool keepAllRecords_ = false;
    std::FILE *recordFile_ = nullptr;
    ULONG beeps_ = 0;
    ScreenKind kind_ = ScreenKind::TrueColor;
    int width_ = 1024, height_ = 768;
    bool kindOverridden_ = false;
};

}  // namespace marsh::display
