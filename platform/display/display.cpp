// The hub, the display library's state that both displays share: which backend runs,
// the task it is bound to and the queue of input events it reports, whether the display
// has been lost, and the settings of the next screen. Start reading at
// Hub::ensureBackend.
//
// The hub is bound to the task that opened the first screen: that task owns the input
// signal, which the backend's input and the harness's scripted input both raise.
// Everything here may be called from any thread except where backend.h says "main
// task"; one recursive lock guards it all, and no call out of the hub (other than
// Signal) is made while it is held.
#include "backend.h"

#include <marsh/ext/exec.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace marsh::display {

namespace {

bool parseSize(const char *text, int &w, int &h)
{
    int a = 0, b = 0;
    char x = 0, extra = 0;
    if (!text || std::sscanf(text, "%d%c%d%c", &a, &x, &b, &extra) != 3 || (x != 'x' && x != 'X'))
        return false;
    if (a < 16 || b < 16 || a > 16384 || b > 16384)
        return false;
    w = a;
    h = b;
    return true;
}

bool choosesX11(const std::string &choice) { return choice.empty() || choice == "x11"; }

}  // namespace

const char *windowKindName(WindowKind kind)
{
    switch (kind) {
    case WindowKind::Normal: return "normal";
    case WindowKind::Backdrop: return "backdrop";
    case WindowKind::Popup: return "popup";
    case WindowKind::Requester: return "requester";
    case WindowKind::Icon: return "icon";
    }
    return "normal";
}

// Never destroyed, like intuition's own state: windows may still be closed by other
// libraries' exit code.
Hub &Hub::get()
{
    static Hub *hub = new Hub;
    return *hub;
}

void Hub::readSettings()
{
    if (settingsRead_)
        return;
    settingsRead_ = true;
    if (!kindOverridden_) {
        const char *kind = std::getenv("MARSH_SCREEN");
        if (kind && std::strcmp(kind, "chunky8") == 0)
            kind_ = ScreenKind::Chunky8;
        else if (kind && std::strcmp(kind, "planar8") == 0)
            kind_ = ScreenKind::Planar8;
        else if (kind && *kind && std::strcmp(kind, "truecolor") != 0)
            std::fprintf(stderr, "marsh: MARSH_SCREEN=%s is not truecolor, chunky8 or planar8; using truecolor\n",
                         kind);
        const char *size = std::getenv("MARSH_SCREEN_SIZE");
        if (size && *size && !parseSize(size, width_, height_))
            std::fprintf(stderr, "marsh: MARSH_SCREEN_SIZE=%s is not WIDTHxHEIGHT (16 to 16384); using %dx%d\n", size,
                         width_, height_);
    }
}

ScreenKind Hub::screenKind()
{
    std::lock_guard lock(mutex_);
    readSettings();
    return kind_;
}

void Hub::setScreenKind(ScreenKind kind, int width, int height)
{
    std::lock_guard lock(mutex_);
    readSettings();
    kind_ = kind;
    if (width > 0)
        width_ = width;
    if (height > 0)
        height_ = height;
    kindOverridden_ = true;
}

void Hub::selectDisplay(const char *name)
{
    std::lock_guard lock(mutex_);
    chosen_ = name ? name : "";
    failureReported_ = false;
}

const char *Hub::displayName()
{
    std::lock_guard lock(mutex_);
    if (backend_)
        return backend_->name();
    std::string choice = chosen_;
    if (choice.empty()) {
        const char *env = std::getenv("MARSH_DISPLAY");
        choice = env ? env : "";
    }
    if (choice == "headless")
        return "headless";
    if (choice.empty() || choice == "x11") {
        const char *x = std::getenv("DISPLAY");
        if (x && *x)
            return "x11";
    }
    return nullptr;
}

std::string Hub::choiceLocked() const
{
    if (!chosen_.empty())
        return chosen_;
    const char *env = std::getenv("MARSH_DISPLAY");
    return env ? env : "";
}

Hub::Reached Hub::reachX11()
{
    Reached reached;
    reached.backend = makeX11Backend(reached.why);
    return reached;
}

void Hub::connectAhead()
{
    std::lock_guard lock(mutex_);
    const char *x = std::getenv("DISPLAY");
    if (backend_ || ahead_.joinable() || !choosesX11(choiceLocked()) || !x || !*x)
        return;
    ahead_ = std::thread([this] {
        Reached reached = reachX11();
        std::lock_guard done(mutex_);
        aheadReached_ = std::move(reached);
    });
}

// What the connection made ahead came to, once it has; nothing when none was started.
// A failure is taken as it is, not tried again: a display that does not answer would
// keep the user waiting twice.
std::optional<Hub::Reached> Hub::takeAhead()
{
    std::thread ahead;
    {
        std::lock_guard lock(mutex_);
        ahead = std::move(ahead_);
    }
    if (ahead.joinable())
        ahead.join();
    std::lock_guard lock(mutex_);
    std::optional<Reached> reached = std::move(aheadReached_);
    aheadReached_.reset();
    return reached;
}

bool Hub::ensureBackend()
{
    std::optional<Reached> ahead = takeAhead();
    std::unique_lock lock(mutex_);
    readSettings();
    if (backend_)
        return true;
    const std::string choice = choiceLocked();
    std::string why;
    if (choice == "headless") {
        backend_ = makeHeadlessBackend(width_, height_);
    } else if (choosesX11(choice)) {
        Reached reached = ahead ? std::move(*ahead) : reachX11();
        backend_ = std::move(reached.backend);
        why = std::move(reached.why);
    } else {
        why = displayText(DisplayText::NoSuchDisplay, choice.c_str());
    }
    if (!backend_) {
        if (!failureReported_)
            std::fprintf(stderr, "%s: %s\n", program_invocation_short_name,
                         displayText(DisplayText::NoDisplay, why.c_str()).c_str());
        failureReported_ = true;
        return false;
    }
    if (!mainTask_) {
        // The signal first: a thread that sees the task sees its signal too.
        inputSignalBit_ = AllocSignal(-1);
        inputSignal_ = inputSignalBit_ >= 0 ? (1u << inputSignalBit_) : 0;
        mainTask_ = FindTask(nullptr);
    }
    Backend *started = backend_.get();
    struct Task *task = mainTask_;
    lock.unlock();
    started->start(task);
    return true;
}

void Hub::displayLost(const char *why)
{
    if (!lost_.exchange(true))
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, displayText(DisplayText::Ending, why).c_str());
    if (struct Task *task = mainTask())
        Signal(task, SIGBREAKF_CTRL_C);
}

void Hub::postEvent(const InputEvent &event)
{
    struct Task *task;
    ULONG signal;
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        task = mainTask_;
        signal = inputSignal_;
    }
    if (task && signal)
        Signal(task, signal);
}

std::optional<InputEvent> Hub::takeEvent()
{
    std::lock_guard lock(mutex_);
    if (events_.empty())
        return std::nullopt;
    InputEvent event = events_.front();
    events_.pop_front();
    return event;
}

bool Hub::eventsPending()
{
    std::lock_guard lock(mutex_);
    return !events_.empty();
}

void Hub::dropEvents()
{
    std::lock_guard lock(mutex_);
    events_.clear();
}

}  // namespace marsh::display

using marsh::display::Hub;

namespace {

void connectAhead() { Hub::get().connectAhead(); }

// The display is reached while the program opens its other libraries and reads its
// settings: its first window then need not wait for all of it.
const bool connectsAhead = (MarshWhenLibraryOpens("intuition.library", connectAhead), true);

}  // namespace

void MarshSelectDisplay(CONST_STRPTR name) { Hub::get().selectDisplay(name); }
CONST_STRPTR MarshDisplayName(void) { return Hub::get().displayName(); }

void MarshSetScreenKind(ULONG kind, ULONG width, ULONG height)
{
    using marsh::display::ScreenKind;
    ScreenKind k = kind == MARSH_SCREEN_CHUNKY8   ? ScreenKind::Chunky8
                   : kind == MARSH_SCREEN_PLANAR8 ? ScreenKind::Planar8
                                                  : ScreenKind::TrueColor;
    Hub::get().setScreenKind(k, int(width), int(height));
}

ULONG MarshInputSignal(void) { return Hub::get().inputSignal(); }
BOOL MarshDisplayLost(void) { return Hub::get().lost() ? TRUE : FALSE; }
