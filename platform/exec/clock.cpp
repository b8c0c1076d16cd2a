// The platform clock and its alarms. An alarm is (due time, task, signals): when the
// clock reaches the due time the task is signalled once. The real clock delivers
// alarms lazily: a waiting task sleeps no longer than its earliest alarm, and due
// alarms are handed out whenever any task waits or reads its signals. The virtual
// clock moves only when told (MarshAdvanceClock) or, with autoAdvance, when every
// platform task is blocked in Wait: autoAdvanceLocked() is that rule, and the callers
// run it at every moment a task may have become the last one to block.
// Everything here runs under the scheduler lock; nothing may block in it.
#include "private.h"

#include <marsh/ext/exec.h>

namespace marsh::exec {

namespace {

std::chrono::steady_clock::time_point realEpoch()
{
    static const auto epoch = std::chrono::steady_clock::now();
    return epoch;
}

UQUAD realNowMillis()
{
    auto since = std::chrono::steady_clock::now() - realEpoch();
    return UQUAD(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Waiting tasks work out their sleep from the clock; when the clock changes kind they
// must work it out again.
void wakeAllWaitersLocked()
{
    for (TaskRecord *r : scheduler().tasks)
        if (r->waiting)
            r->wake.notify();
}

UQUAD nowLocked()
{
    Scheduler &s = scheduler();
    return s.virtualClock ? s.virtualNow : realNowMillis();
}

}  // namespace

void deliverDueAlarmsLocked()
{
    Scheduler &s = scheduler();
    if (s.alarms.empty())
        return;
    UQUAD now = nowLocked();
    while (!s.alarms.empty() && s.alarms.begin()->first.first <= now) {
        Alarm alarm = s.alarms.begin()->second;
        s.alarms.erase(s.alarms.begin());
        signalLocked(alarm.task, alarm.signals);
    }
}

void autoAdvanceLocked()
{
    Scheduler &s = scheduler();
    while (s.virtualClock && s.autoAdvance && s.running == 0 && !s.alarms.empty()) {
        UQUAD due = s.alarms.begin()->first.first;
        if (due > s.virtualNow)
            s.virtualNow = due;
        deliverDueAlarmsLocked();
    }
}

bool alarmDeadlineLocked(TaskRecord *r, std::chrono::steady_clock::time_point &when)
{
    Scheduler &s = scheduler();
    if (s.virtualClock)
        return false;
    for (const auto &[key, alarm] : s.alarms) {
        if (alarm.task == r) {
            when = realEpoch() + std::chrono::milliseconds(key.first);
            return true;
        }
    }
    return false;
}

}  // namespace marsh::exec

using namespace marsh::exec;

UQUAD MarshNowMillis(void)
{
    std::lock_guard lk(scheduler().lock);
    return nowLocked();
}

void MarshUseVirtualClock(BOOL autoAdvance)
{
    Scheduler &s = scheduler();
    std::lock_guard lk(s.lock);
    if (!s.virtualStarted) {
        s.virtualStarted = true;
        s.virtualNow = 0;
    }
    s.virtualClock = true;
    s.autoAdvance = autoAdvance;
    wakeAllWaitersLocked();
    autoAdvanceLocked();
}

void MarshUseRealClock(void)
{
    Scheduler &s = scheduler();
    std::lock_guard lk(s.lock);
    s.virtualClock = false;
    s.autoAdvance = false;
    wakeAllWaitersLocked();
    deliverDueAlarmsLocked();
}

BOOL MarshClockIsVirtual(void)
{
    std::lock_guard lk(scheduler().lock);
    return scheduler().virtualClock;
}

void MarshAdvanceClock(UQUAD millis)
{
    Scheduler &s = scheduler();
    std::lock_guard lk(s.lock);
    if (!s.virtualClock)
        return;
    UQUAD target = s.virtualNow + millis;
    // Alarms fall due one after another, and the clock reads each one's time as it is
    // delivered, so a task that looks at the clock when woken sees its own moment.
    while (!s.alarms.empty() && s.alarms.begin()->first.first <= target) {
        s.virtualNow = std::max(s.virtualNow, s.alarms.begin()->first.first);
        deliverDueAlarmsLocked();
    }
    s.virtualNow = target;
    autoAdvanceLocked();
}

ULONG MarshAddAlarm(struct Task *task, UQUAD dueMillis, ULONG signals)
{
    if (!task || !signals)
        return 0;
    Scheduler &s = scheduler();
    std::lock_guard lk(s.lock);
    ULONG id = s.nextAlarmId++;
    if (s.nextAlarmId == 0)
        s.nextAlarmId = 1;
    TaskRecord *r = recordOf(task);
    s.alarms.emplace(std::make_pair(dueMillis, id), Alarm{id, r, signals});
    deliverDueAlarmsLocked();
    // A sleeping task may now have to wake earlier than it planned.
    if (r->waiting)
        r->wake.notify();
    autoAdvanceLocked();
    return id;
}

void MarshRemoveAlarm(ULONG id)
{
    Scheduler &s = scheduler();
    std::lock_guard lk(s.lock);
    std::erase_if(s.alarms, [id](const auto &entry) { return entry.second.id == id; });
}
