// The X11 display's shared class: intuition's windows as real, undecorated X windows on
// the user's desktop. Intuition keeps deciding everything (stacking, focus, drags, what
// is under the pointer); this backend only mirrors its windows, shows their pictures
// with the desktop live where their pixels have no coverage, and turns what the X
// server reports into events. The backend is one class split by stage over four files:
//   x11.cpp         the connection, its errors, the desktop copy and the present path
//   x11live.cpp     how windows show the desktop: alpha, shapes, or a copy of the root
//   x11windows.cpp  creating, placing, stacking and describing windows to the desktop;
//                   the desktop's monitors and the windows of other copies of ours
//   x11input.cpp    the wake-up thread, the event pump and the translation of input
//   x11pictures.cpp the pictures of windows on the server: each window shows a pixmap
//                   as its background, and pictures it shows again and again are kept
//                   there, so that showing one again is a switch, not an upload
//
// Start reading at X11Backend's constructor (x11.cpp), then pumpEvents (x11input.cpp,
// the main task's side of input) and WakeThread (the only other thread, which never
// touches Xlib: it polls the connection's socket and signals the main task). Every Xlib
// call is made under mutex_, from whichever task called into intuition, which in
// practice is the main task.
//
// Never let an X error end the program: the default Xlib handlers exit, so both are
// replaced. Requests that can race with the window manager (focus, restacking) may
// fail harmlessly; a lost connection stops every further use of it and sends the main
// task Ctrl-C, so the program ends through its ordinary path. Only the X11 files
// include this header.
#pragma once

// backend.h comes first: Xlib's macros (TrueColor, None, ...) would change its words.
#include "backend.h"
#include "swaycommands.h"

// Xlib names two of its types as intuition does; inside these files they are XWindow
// and XScreen, which changes nothing the linker sees.
#define Window XWindow
#define Screen XScreen
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#undef Window
#undef Screen

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <thread>

namespace marsh::display {

// The last X error code seen by the process-wide error handler (0 after a reset).
extern std::atomic<int> lastXError;

// Signals the main task's input signal, when the display is bound to one.
void wakeMainTask();

// Polls the connection's socket and signals the main task when the server has sent
// something. After a wake-up it waits until the main task has read the connection
// (rearm), so that unread data does not make it spin. The task to wake is handed over
// (setTarget) when the first window is made: the hub's record of the main task is
// written on that task, after this thread has started, so this thread never reads it.
class WakeThread {
public:
    explicit WakeThread(int xfd);
    ~WakeThread();
    void setTarget(struct Task *task, ULONG signal);
    void rearm();
    // Wakes the main task after this long even when the server sends nothing (a grab
    // to be asked for again).
    void wakeAfter(std::chrono::milliseconds delay);
    // True once when the thread saw data while nobody could be signalled yet.
    bool takeOwedWake() { return owed_.exchange(false); }

private:
    void run();
    void timeUp();
    void waitForStop();

    int xfd_;
    int stopFd_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool armed_ = true;
    bool stop_ = false;
    std::optional<std::chrono::steady_clock::time_point> wakeAt_;
    struct Task *task_ = nullptr;  // NULL until setTarget: a wake-up is then owed
    ULONG signal_ = 0;
    std::atomic<bool> owed_{false};
    std::thread thread_;
};

// How a window lets the desktop show where its pixels have coverage 0. Alpha: a 32-bit
// window whose transparent pixels a compositing manager blends; Shape: the window's
// bounding shape leaves those pixels out; Copy: they show the copy of the root that
// intuition took (the only way for windows without coverage). Alpha and Shape windows
// also get an input shape, so that a click there reaches what lies beneath.
enum class SeeThrough { Alpha, Shape, Copy };

// What a picture is known by once it is on the server: 128 bits worked out from its
// size and every one of its words (x11pictures.cpp), so that our side keeps no copy.
struct PictureDigest {
    uint64_t a = 0, b = 0;
    bool operator==(const PictureDigest &) const = default;
};

// A picture that a window showed more than once, kept on the server.
struct KeptPicture {
    PictureDigest digest;
    Pixmap pixmap = 0;
    // Its coverage, where the window's shape follows every picture and the server keeps
    // regions (0: worked out again from the picture when it is shown).
    XserverRegion shape = 0;
    std::vector<unsigned char> shapeBits;
    int next = -1;  // the picture shown after it last time: the likely next one
    // The part that changed on the way to next, and next's digest over that part alone.
    Box nextArea;
    PictureDigest nextPart;
};

// What a window remembers of its pictures (x11pictures.cpp). An animation shows the
// same few pictures in turn; anything else shows each picture about once. So a picture
// is kept when its key comes round again among the recent ones, and a window whose
// recent pictures never repeat stops looking.
struct PictureMemory {
    static constexpr int RECENT_KEYS = 64;
    std::vector<KeptPicture> kept;
    std::size_t keptBytes = 0;
    std::array<uint64_t, RECENT_KEYS> recent{};
    int recentCount = 0;  // keys in recent, up to RECENT_KEYS
    int recentAt = 0;     // where the next key goes
    int unrepeated = 0;   // pictures in a row whose key was not among the recent ones
    bool looking = true;  // for repeats; false once they could not be kept
    int shown = -1;       // the kept picture the window shows, -1: another
};

struct XWin {
    XWindow id = 0;
    WindowKind kind = WindowKind::Normal;
    SeeThrough way = SeeThrough::Copy;
    Visual *visual = nullptr;
    int depth = 0;
    Box box;
    bool mapped = false;      // MapNotify seen
    bool shown = false;       // intuition wants it visible
    bool mapPending = false;  // shown, not yet mapped (see showWindow)
    bool focusOnMap = false;
    // The window's background is always a pixmap that holds its whole picture, so the
    // server repaints whatever it exposes by itself (no exposure comes back to us).
    // Pictures are put together in the scratch pixmap; kept ones have their own.
    Pixmap scratch = 0;
    Pixmap background = 0;        // the pixmap the window has as its background now
    bool scratchCurrent = false;  // the scratch holds the picture shown now
    bool imageBehind = false;     // a kept picture was shown since the image was written
    PictureMemory pictures;
    XImage *image = nullptr;  // the window's whole picture, as the server takes it
    XShmSegmentInfo shm{};
    bool usesShm = false;
    // The image's pixels are intuition's bitmap of the window as last sent (NULL before
    // the first picture): pictures in the server's own pixel format are sent
    // from there without a copy. The bitmap lives until the window is resized or
    // destroyed, and both make a new image here first.
    bool borrowsPicture = false;
    std::vector<char> plain;  // the image's pixels when it is neither shared nor borrowed
    // Coverage as one bit a pixel (LSB first, rows of shapeStride bytes), as last sent.
    std::vector<unsigned char> shapeBits;
    int shapeStride = 0;
    bool shapeChanged = false;
    int shapeOf = -1;  // the kept picture whose shape the server has, -1: none known
    // Set for Shape windows, and for Alpha ones that a window manager frames (it may
    // take only the bounding shape over to its frame, which would otherwise catch the
    // clicks meant for what lies beneath) or that no compositing manager shows.
    bool boundingShape = false;
    // Under a compositing manager an alpha window's shapes only grow with its coverage:
    // alpha already hides what it does not cover, and a compositor takes every shape
    // change for a new window size (picom spent five times our own CPU so). Once an
    // animation has shown all its frames its shapes stay as they are.
    bool stickyShape = false;
    bool managed = false;    // not override-redirect
    bool keepAbove = false;  // asks the window manager to keep it above others
    // Stands where intuition puts it (the figure, a bubble, an icon), not where the
    // window manager would place it.
    bool fixedPlace = false;
    bool swayPlaceStale = false;  // moved while a button was held (see placeThroughSway)
    // The window it is tied to (tieWindow): it is stacked directly above that one.
    WindowHandle owner = 0;
    // The child of the root that holds the window: a window manager's frame, or the
    // window itself (0), as the last reparenting left it.
    XWindow topLevel = 0;
};

// What every window of ours hears of the server (no exposures: each window's
// background holds its picture, x11pictures.cpp).
constexpr long WINDOW_EVENTS = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                               EnterWindowMask | StructureNotifyMask | FocusChangeMask;

class X11Backend final : public Backend {
public:
    X11Backend(Display *dpy, std::string &why);
    ~X11Backend() override;

    bool ready() const { return ready_; }

    const char *name() const override { return "x11"; }
    Box screenBox() const override { return Box{0, 0, width_, height_}; }
    bool desktopLive() const override;
    bool windowCoverage(WindowHandle handle, std::vector<uint8_t> &bits, int &width, int &height) override;
    bool windowAlpha(WindowHandle handle) override;
    int textScale() const override { return textScale_; }

    void captureDesktop(const Box &wanted, uint32_t *pixels, std::size_t stride) override;
    bool createWindow(WindowHandle handle, const WindowSpec &shape) override;
    void destroyWindow(WindowHandle handle) override;
    void moveWindow(WindowHandle handle, const Box &box) override;
    void showWindow(WindowHandle handle) override;
    void hideWindow(WindowHandle handle) override;
    void raiseWindow(WindowHandle handle) override { restack(handle, true); }
    void lowerWindow(WindowHandle handle) override { restack(handle, false); }
    void activateWindow(WindowHandle handle) override;
    // x11input.cpp
    void holdInput(WindowHandle handle) override;
    // x11windows.cpp
    void tieWindow(WindowHandle window, WindowHandle owner) override;
    void releaseInput() override;
    void present(WindowHandle handle, const Box &dirty, const uint32_t *pixels, std::size_t stride) override;
    void beep() override;
    void setBusyPointer(WindowHandle handle, bool busy) override;
    bool openURL(const char *address) override;
    bool displayedPixels(std::vector<uint32_t> &pixels, int &width, int &height) override;
    void pumpEvents() override;
    // x11windows.cpp
    std::vector<Box> monitors() override;
    std::vector<Box> peerWindows(const std::string &role, const std::string &application) override;

private:
    static int onIOError(Display *);
    static void onIOErrorExit(Display *, void *self);

    // Every call from intuition that talks to the server holds the backend's lock
    // through one of these. Xlib reads whatever the server has sent while it flushes
    // or waits for a reply, into a queue of its own: the socket is then empty, the
    // wake-up thread sees nothing, and those events would wait for the next input,
    // however long that takes (a hidden program's icon stayed unpainted until it was
    // clicked). So when the call ends, its requests are sent and the main task is woken
    // if Xlib holds events.
    class ServerCall {
    public:
        explicit ServerCall(X11Backend &backend) : backend_(backend), lock_(backend.mutex_) {}
        ~ServerCall()
        {
            if (!backend_.dead_)
                backend_.afterRequests();
        }
        ServerCall(const ServerCall &) = delete;
        ServerCall &operator=(const ServerCall &) = delete;

    private:
        X11Backend &backend_;
        std::lock_guard<std::recursive_mutex> lock_;
    };

    XWin *find(WindowHandle handle)
    {
        auto it = windows_.find(handle);
        return it == windows_.end() ? nullptr : &it->second;
    }

    void noteVacated(const Box &box);
    void internAtoms();
    bool serverHasMonitors();
    std::string instanceName() const;
    std::string className(const std::string &application) const;
    enum class Peer { Yes, No, Unclassed };
    Peer peerKind(XWindow candidate, const std::string &role, const std::string &application);
    void setProperties(WindowHandle handle, XWin &w, const WindowSpec &shape);
    void describeOwner(XWin &w, const WindowSpec &shape);
    void setSizeHints(XWin &w, bool fixedPlace);
    const std::string &windowManager();
    bool userAskedRecently() const;
    Time userTimeForNewWindow(XWin &w);
    Time serverTime(XWin &w);
    void readStartupNotification();
    void endStartupNotification();
    void sendActiveWindow(XWin &w);
    bool sharedMemoryUsable();
    bool makeImage(XWin &w);
    void freeImage(XWin &w);
    void forgetImage(XWin &w);
    void dropWindow(XWin &w);
    bool holdsKeyboard(const XWin &w);
    void giveKeyboard(XWin &w);
    void copyIntoImage(XWin &w, const Box &area, const uint32_t *pixels, std::size_t stride);
    void putImage(XWin &w, Drawable to, const Box &area);
    GC gcFor(const XWin &w);
    // x11pictures.cpp
    void makePictures(XWin &w);
    void freePictures(XWin &w);
    void showPicture(XWin &w, const Box &area, const uint32_t *pixels, std::size_t stride);
    int recall(XWin &w, const Box &area, const uint32_t *pixels, std::size_t stride, PictureDigest &digest,
               bool &digested);
    void noteNext(XWin &w, int before, const Box &area, const uint32_t *pixels, std::size_t stride);
    Pixmap takeKept(XWin &w, int index);
    Pixmap takeNew(XWin &w, const Box &area, const uint32_t *pixels, std::size_t stride);
    bool reshape(XWin &w, int index, const Box &area, const uint32_t *pixels, std::size_t stride);
    void sendShapeOf(XWin &w, int index);
    bool seenRecently(XWin &w, uint64_t key);
    void keep(XWin &w, const PictureDigest &digest);
    XImage *readKept(XWin &w, int index);
    void setBackground(XWin &w, Pixmap pixmap);
    // x11live.cpp
    void findSeeThroughWays();
    SeeThrough chooseWay(const WindowSpec &shape, bool composited);
    bool unmanaged(const WindowSpec &shape, SeeThrough way);
    bool onXwayland();
    bool managerFramesEverything();
    bool placedThroughSway(const XWin &w);
    void placeThroughSway(XWin &w);
    void buttonsLetGo();
    bool compositorRunning();
    void watchCompositor();
    void compositorChanged();
    void prepareShape(XWin &w, bool composited);
    void noteCoverage(XWin &w, const Box &area, const uint32_t *pixels, std::size_t stride);
    void sendShape(XWin &w);
    std::vector<XRectangle> shapeRectangles(const std::vector<unsigned char> &bits, const XWin &w) const;
    int shapeKind(const XWin &w) const { return w.boundingShape ? ShapeBounding : ShapeInput; }
    void exactShapeFromImage(XWin &w);
    void freeShape(XWin &w);
    bool readRoot(const Box &box, uint32_t *out);
    void restack(WindowHandle handle, bool top);
    void restackIfNeeded();
    void stackTiedWindows();
    void keepAboveWithOwner(XWin &w, const XWin &owner);
    void reparented(XWin &w, XWindow parent);
    void mapPendingWindows();
    void afterRequests();
    bool askPastLastReply();
    void dispatch(XEvent &event);
    void postKey(XKeyEvent &event);
    void tryHold();
    void letGo();
    void coverScreen(const XWin &holder);
    void focusLeft(const XFocusChangeEvent &event);
    void readQueuedEvents();

    Display *dpy_;
    int screen_ = 0;
    XWindow root_ = 0;
    Visual *visual_ = nullptr;
    int depth_ = 0;
    int width_ = 0, height_ = 0;
    int textScale_ = 100;
    bool standardPixels_ = false;
    enum class Knows { Unasked, Yes, No };
    Knows shm_ = Knows::Unasked;
    // What MARSH_X11_SEE_THROUGH asks for (auto: alpha under a compositing manager,
    // else shapes), and what the server offers.
    enum class Choice { Auto, Alpha, Shape, Copy } choice_ = Choice::Auto;
    bool hasShape_ = false;
    Visual *argbVisual_ = nullptr;
    Colormap argbColormap_ = 0;
    GC plainGc_ = nullptr;  // for windows of the screen's depth
    GC argbGc_ = nullptr;
    // Whether a frameless see-through window is left unmanaged (see unmanaged): asked of
    // the window manager when the first one opens, unless MARSH_X11_UNMANAGED=yes|no
    // says so for any server.
    Knows framelessUnmanaged_ = Knows::Unasked;
    Knows xwayland_ = Knows::Unasked;
    // sway's command socket (SWAYSOCK), for the windows sway would not put where
    // intuition does (see placedThroughSway); asked when the first such window moves.
    Knows swayPlaces_ = Knows::Unasked;
    SwayCommands sway_;
    unsigned buttonsHeld_ = 0;         // bit 1 << n for intuition's button n, pressed on our windows
    bool watchingCompositor_ = false;  // see watchCompositor
    bool hasFixes_ = false;
    int fixesEvent_ = 0;
    Atom compositorSelection_ = 0;
    bool ready_ = false;
    std::atomic<bool> dead_{false};
    // The serial of the last event read, and the last reply's that was asked past (see
    // askPastLastReply).
    unsigned long lastEventSerial_ = 0;
    unsigned long askedPast_ = 0;
    Cursor busyCursor_ = 0;
    std::recursive_mutex mutex_;
    std::map<WindowHandle, XWin> windows_;
    std::map<XWindow, WindowHandle> byId_;
    std::vector<WindowHandle> wanted_;   // intuition's order, bottom to top
    std::vector<WindowHandle> applied_;  // the order last sent to the server
    // Tied windows must be stacked above their owners again: one was tied, mapped or
    // reparented, or the window manager restacked its windows (_NET_CLIENT_LIST_STACKING).
    bool tiesStale_ = false;
    WindowHandle lastPressed_ = 0;
    Knows randrMonitors_ = Knows::Unasked;  // RandR 1.5
    // The server's time of the user's last press of a button or key, for the window
    // manager: a window that takes the keyboard over says when the user asked for it.
    // A window that opens this soon after it was asked for by that press (a menu
    // choice, a key, a click); one that opens later opened on its own.
    Time lastUserTime_ = CurrentTime;
    std::chrono::steady_clock::time_point lastUserAt_{};
    static constexpr std::chrono::seconds ASKED_WITHIN{5};
    // The launcher's startup notification (DESKTOP_STARTUP_ID): its id, the time of the
    // launch it names (CurrentTime: none), and the window that ends it once mapped.
    std::string startupId_;
    Time startupTime_ = CurrentTime;
    WindowHandle startupWindow_ = 0;
    bool madeManaged_ = false;  // the first managed window, the one the launch was for, is made
    Knows wmKnown_ = Knows::Unasked;
    std::string wmName_;  // the window manager's _NET_WM_NAME, "" when none runs
    // A window of ours that had the keyboard has just been destroyed: the next window
    // activated before the main task reads the display again takes its place (a window
    // closed and opened again in one step, as the figure is after a drag).
    bool keyboardLeft_ = false;
    // The window that holds pointer and keyboard (holdInput), and which of the two the
    // server has granted it so far. A grab can be refused for a moment (another client
    // holds one, the window is not yet viewable): it is asked again at each reading of
    // the display, up to HOLD_TRIES times.
    WindowHandle holder_ = 0;
    bool pointerHeld_ = false, keyboardHeld_ = false;
    // Under Xwayland, a see-through window of ours over the whole screen just below the
    // holder while it holds (coverScreen); 0 when there is none.
    XWindow cover_ = 0;
    int holdTries_ = 0;
    static constexpr int HOLD_TRIES = 50;
    static constexpr std::chrono::milliseconds HOLD_RETRY{20};
    std::vector<uint32_t> desktop_;
    std::vector<bool> desktopKnown_;
    struct Vacated {
        Box box;
        std::chrono::steady_clock::time_point when;
    };
    static constexpr std::chrono::seconds VACATED_FOR{2};
    // Pictures of at least this many bytes go through shared memory. Smaller ones are
    // sent over the connection straight from the window's bitmap: no copy on our side
    // and no wait for the server, where a shared image must be copied into and then
    // waited on before it can be written again. Measured on Xvfb: a 168 x 208 mascot
    // took about a fifth less CPU so and a 472 x 298 one about a third less, with one
    // wake-up per frame instead of three; at 1.3 MB a picture the two ways cost the same.
    static constexpr std::size_t SHARED_MEMORY_FROM = std::size_t{1024} * 1024;
    std::vector<Vacated> vacated_;
    std::unique_ptr<WakeThread> wake_;

    struct Atoms {
        Atom protocols, deleteWindow, motifHints, type, state, skipTaskbar, skipPager, below, above, userTime, role,
            pid, icon, netName, utf8, noShadow, startupId, startupInfoBegin, startupInfo, activeWindow,
            supportingWmCheck, skipSwitcher, frameExtents, clientListStacking;
        Atom typeNormal, typeDialog, typeUtility, typeMenu, typeTooltip;
    } atom_{};
};

}  // namespace marsh::display
