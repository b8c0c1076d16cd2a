// The display library's process-wide state: which backend runs, the queue of input
// events it reports, the scripted actions of the headless display with their wake-up
// alarm, and the records of what a user would have seen (kept in memory for tests and
// written to MARSH_RECORD). Start reading at Hub::ensureBackend.
//
// The hub is bound to the task that opened the first screen: that task owns the input
// signal, receives the alarms of scripted actions and gets Ctrl-C when a script has run
// out. Everything here may be called from any thread except where backend.h says
// "main task"; one recursive lock guards it all, and no call out of the hub (other than
// Signal and the alarm calls of exec) is made while it is held.
#include "backend.h"

#include <marsh/ext/exec.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace marsh::display {

namespace {

// How long after a script's last action the main task gets Ctrl-C: enough for the
// program to finish reacting (pushed methods, short timers) in virtual time.
constexpr UQUAD SCRIPT_END_GRACE_MS = 100;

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
// libraries' exit code, and every record line is flushed as it is written.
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
            std::fprintf(stderr, "marsh: MARSH_SCREEN=%s is not truecolor, chunky8 or planar8; using truecolor\n", kind);
        const char *size = std::getenv("MARSH_SCREEN_SIZE");
        if (size && *size && !parseSize(size, width_, height_))
            std::fprintf(stderr, "marsh: MARSH_SCREEN_SIZE=%s is not WIDTHxHEIGHT (16 to 16384); using %dx%d\n", size,
                         width_, height_);
    }
    const char *path = std::getenv("MARSH_RECORD");
    if (path && *path && !recordFile_) {
        recordFile_ = std::fopen(path, "w");
        if (!recordFile_)
            std::fprintf(stderr, "marsh: cannot write the record file %s: %s\n", path, std::strerror(errno));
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

bool Hub::ensureBackend()
{
    std::unique_lock lock(mutex_);
    readSettings();
    if (backend_)
        return true;
    std::string choice = chosen_;
    if (choice.empty()) {
        const char *env = std::getenv("MARSH_DISPLAY");
        choice = env ? env : "";
    }
    std::string why;
    if (choice == "headless") {
        backend_ = makeHeadlessBackend(width_, height_);
    } else if (choice.empty() || choice == "x11") {
        backend_ = makeX11Backend(why);
    } else {
        why = "MARSH_DISPLAY=" + choice + " is not a display (headless or x11)";
    }
    if (!backend_) {
        if (!failureReported_)
            std::fprintf(stderr, "%s: no display: %s\n", program_invocation_short_name, why.c_str());
        failureReported_ = true;
        return false;
    }
    if (!mainTask_) {
        mainTask_ = FindTask(nullptr);
        inputSignalBit_ = AllocSignal(-1);
        inputSignal_ = inputSignalBit_ >= 0 ? (1u << inputSignalBit_) : 0;
    }
    bool headless = backend_->headless();
    lock.unlock();
    if (headless) {
        const char *clock = std::getenv("MARSH_CLOCK");
        if (!clock || std::strcmp(clock, "real") != 0)
            MarshUseVirtualClock(TRUE);
        const char *limit = std::getenv("MARSH_TIME_LIMIT");
        if (limit && *limit) {
            char *end = nullptr;
            unsigned long long ms = std::strtoull(limit, &end, 10);
            if (end && *end == 0)
                MarshAddAlarm(mainTask_, ms, SIGBREAKF_CTRL_C);
            else
                std::fprintf(stderr, "marsh: MARSH_TIME_LIMIT=%s is not a number of milliseconds\n", limit);
        }
        const char *script = std::getenv("MARSH_SCRIPT");
        if (script && *script && !MarshRunScriptFile(script, TRUE))
            Signal(mainTask_, SIGBREAKF_CTRL_C);
    }
    return true;
}

void Hub::displayLost(const char *why)
{
    if (!lost_.exchange(true))
        std::fprintf(stderr, "%s: %s; ending\n", program_invocation_short_name, why);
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

void Hub::schedule(UQUAD at, Action action)
{
    struct Task *task;
    ULONG signal;
    {
        std::lock_guard lock(mutex_);
        UQUAD now = MarshNowMillis();
        if (at == MARSH_NOW || at < now)
            at = now;
        actions_.emplace(std::make_pair(at, actionSeq_++), std::move(action));
        armAlarm();
        task = mainTask_;
        signal = inputSignal_;
        if (at > now)
            return;
    }
    if (task && signal)
        Signal(task, signal);
}

// Keeps one alarm at the time of the earliest scheduled action (lock held).
void Hub::armAlarm()
{
    if (!mainTask_ || !inputSignal_)
        return;
    if (actions_.empty()) {
        if (alarm_)
            MarshRemoveAlarm(alarm_);
        alarm_ = 0;
        return;
    }
    UQUAD due = actions_.begin()->first.first;
    if (alarm_ && due == alarmDue_)
        return;
    if (alarm_)
        MarshRemoveAlarm(alarm_);
    alarm_ = MarshAddAlarm(mainTask_, due, inputSignal_);
    alarmDue_ = due;
}

std::vector<Action> Hub::takeDueActions()
{
    std::lock_guard lock(mutex_);
    std::vector<Action> due;
    UQUAD now = MarshNowMillis();
    while (!actions_.empty() && actions_.begin()->first.first <= now) {
        due.push_back(std::move(actions_.begin()->second));
        actions_.erase(actions_.begin());
    }
    if (alarm_ && (actions_.empty() || alarmDue_ <= now)) {
        MarshRemoveAlarm(alarm_);
        alarm_ = 0;
    }
    armAlarm();
    return due;
}

bool Hub::actionsPending()
{
    std::lock_guard lock(mutex_);
    return !actions_.empty();
}

std::optional<long> Hub::takeAnswer()
{
    std::lock_guard lock(mutex_);
    if (answers_.empty())
        return std::nullopt;
    long answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void Hub::scriptFinished()
{
    std::lock_guard lock(mutex_);
    if (mainTask_)
        endAlarm_ = MarshAddAlarm(mainTask_, MarshNowMillis() + SCRIPT_END_GRACE_MS, SIGBREAKF_CTRL_C);
}

void Hub::dropInput()
{
    std::lock_guard lock(mutex_);
    actions_.clear();
    events_.clear();
    answers_.clear();
    if (endAlarm_)
        MarshRemoveAlarm(endAlarm_);
    endAlarm_ = 0;
    armAlarm();
}

void Hub::record(const std::string &kind, const std::vector<std::pair<std::string, std::string>> &fields)
{
    std::lock_guard lock(mutex_);
    readSettings();
    MarshRecordEntry entry;
    entry.time = MarshNowMillis();
    entry.kind = kind;
    entry.fields = fields;
    if (recordFile_) {
        std::string line = MarshFormatRecord(entry);
        std::fprintf(recordFile_, "%s\n", line.c_str());
        std::fflush(recordFile_);
    }
    records_.push_back(std::move(entry));
    if (!keepAllRecords_ && records_.size() > RECENT_RECORDS)
        records_.pop_front();
}

std::vector<MarshRecordEntry> Hub::records()
{
    std::lock_guard lock(mutex_);
    return std::vector<MarshRecordEntry>(records_.begin(), records_.end());
}

void Hub::keepRecords(bool all)
{
    std::lock_guard lock(mutex_);
    keepAllRecords_ = all;
    while (!all && records_.size() > RECENT_RECORDS)
        records_.pop_front();
}

void Hub::clearRecords()
{
    std::lock_guard lock(mutex_);
    records_.clear();
}

}  // namespace marsh::display

using marsh::display::Hub;

void MarshSelectDisplay(CONST_STRPTR name) { Hub::get().selectDisplay(name); }
CONST_STRPTR MarshDisplayName(void) { return Hub::get().displayName(); }

void MarshSetScreenKind(ULONG kind, ULONG width, ULONG height)
{
    using marsh::display::ScreenKind;
    ScreenKind k = kind == MARSH_SCREEN_CHUNKY8  ? ScreenKind::Chunky8
                   : kind == MARSH_SCREEN_PLANAR8 ? ScreenKind::Planar8
                                                  : ScreenKind::TrueColor;
    Hub::get().setScreenKind(k, int(width), int(height));
}

ULONG MarshInputSignal(void) { return Hub::get().inputSignal(); }
BOOL MarshDisplayLost(void) { return Hub::get().lost() ? TRUE : FALSE; }
ULONG MarshBeepCount(void) { return Hub::get().beeps(); }

BOOL MarshInputPending(void)
{
    Hub &hub = Hub::get();
    return hub.eventsPending() || hub.actionsPending();
}

void MarshAnswerRequester(LONG answer) { Hub::get().answerRequester(answer); }
void MarshDropScriptedInput(void) { Hub::get().dropInput(); }

void MarshRecordA(CONST_STRPTR kind, const CONST_STRPTR *keysAndValues, ULONG pairCount)
{
    std::vector<std::pair<std::string, std::string>> fields;
    for (ULONG i = 0; keysAndValues && i < pairCount; i++) {
        const char *key = keysAndValues[2 * i];
        const char *value = keysAndValues[2 * i + 1];
        fields.emplace_back(key ? key : "", value ? value : "");
    }
    Hub::get().record(kind ? kind : "", fields);
}

std::vector<MarshRecordEntry> MarshRecords(void) { return Hub::get().records(); }
void MarshKeepRecords(BOOL all) { Hub::get().keepRecords(all != FALSE); }
void MarshClearRecords(void) { Hub::get().clearRecords(); }
