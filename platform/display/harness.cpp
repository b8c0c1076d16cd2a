// The harness's schedule: scripted actions in the order they fall due, the one alarm
// that wakes the main task for the earliest of them, the Ctrl-C that follows a
// script's end, and the answers that wait for a requester. Start reading at
// Harness::schedule; harness.h says what the harness is for.
//
// The alarms go to the task the hub is bound to, with its input signal: actions
// scheduled before a screen has bound it wait unarmed, and the first processing of
// input on that task arms them.
#include "harness.h"

#include <marsh/ext/exec.h>

namespace marsh::display {

namespace {

// How long after a script's last action the main task gets Ctrl-C: enough for the
// program to finish reacting (pushed methods, short timers) in virtual time.
constexpr UQUAD SCRIPT_END_GRACE_MS = 100;

}  // namespace

// Never destroyed, like the hub: scripted input may still be dropped by exit code.
Harness &Harness::get()
{
    static Harness *harness = new Harness;
    return *harness;
}

void Harness::schedule(UQUAD at, Action action)
{
    Hub &hub = Hub::get();
    {
        std::lock_guard lock(mutex_);
        UQUAD now = MarshNowMillis();
        if (at == MARSH_NOW || at < now)
            at = now;
        actions_.emplace(std::make_pair(at, actionSeq_++), std::move(action));
        armAlarm();
        if (at > now)
            return;
    }
    struct Task *task = hub.mainTask();
    ULONG signal = hub.inputSignal();
    if (task && signal)
        Signal(task, signal);
}

// Keeps one alarm at the time of the earliest scheduled action (lock held).
void Harness::armAlarm()
{
    Hub &hub = Hub::get();
    struct Task *task = hub.mainTask();
    ULONG signal = hub.inputSignal();
    if (!task || !signal)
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
    alarm_ = MarshAddAlarm(task, due, signal);
    alarmDue_ = due;
}

std::vector<Action> Harness::takeDueActions()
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

bool Harness::actionsPending()
{
    std::lock_guard lock(mutex_);
    return !actions_.empty();
}

void Harness::answerRequester(long answer)
{
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

std::optional<long> Harness::takeAnswer()
{
    std::lock_guard lock(mutex_);
    if (answers_.empty())
        return std::nullopt;
    long answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void Harness::scriptFinished()
{
    std::lock_guard lock(mutex_);
    if (struct Task *task = Hub::get().mainTask())
        endAlarm_ = MarshAddAlarm(task, MarshNowMillis() + SCRIPT_END_GRACE_MS, SIGBREAKF_CTRL_C);
}

void Harness::dropInput()
{
    {
        std::lock_guard lock(mutex_);
        actions_.clear();
        answers_.clear();
        if (endAlarm_)
            MarshRemoveAlarm(endAlarm_);
        endAlarm_ = 0;
        armAlarm();
    }
    Hub::get().dropEvents();
}

}  // namespace marsh::display

using marsh::display::Harness;
using marsh::display::Hub;

BOOL MarshInputPending(void) { return Hub::get().eventsPending() || Harness::get().actionsPending(); }
void MarshAnswerRequester(LONG answer) { Harness::get().answerRequester(answer); }
void MarshDropScriptedInput(void) { Harness::get().dropInput(); }
