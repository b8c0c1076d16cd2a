// Inside exec: the platform's record of a task and the one scheduler state that every
// task, the clock and the alarms share. Only files of platform/exec include this.
//
// Locking, in the only order in which locks are ever nested:
//   forbid lock  ->  scheduler lock | semaphore lock
// The forbid lock also guards every message port's list (ports.cpp). It is never
// taken while holding either of the others, so a forbidding task may signal, queue
// messages and obtain semaphores freely.
#pragma once

#include <marsh/process.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace marsh::exec {

enum class TaskKind : UBYTE {
    Main,     // the thread that runs main(); lives for the whole run
    Created,  // made by CreateNewProc; ends when its entry returns
    Adopted,  // any other thread that called into exec; ends with its thread
};

// Bit 8 is a system signal, always allocated, that belongs to the process's own port.
constexpr ULONG PORT_SIGNAL_BIT = SIGB_DOS;

// What a task sleeps on in Wait, under the scheduler lock. A condition variable would
// do, but glibc leaves the lock it takes back after a wait marked as contended, so each
// sleep ended with a system call more (a futex wake for nobody): one a frame for an
// animation that sleeps until its next frame is due. A futex word of its own costs one
// call to sleep and, when another task wakes it, one to wake.
class Wakeup {
public:
    // The scheduler lock is held.
    void notify();
    // Gives the lock up until notified, until the time (when there is one) or for no
    // reason at all, and takes it back.
    void wait(std::unique_lock<std::mutex> &lock, const std::chrono::steady_clock::time_point *until);

private:
    std::atomic<uint32_t> word_{0};
};

struct TaskRecord {
    struct Process proc = {};  // what the program sees; proc.pr_Task.tc_Private points back here
    TaskKind kind = TaskKind::Adopted;
    bool waiting = false;  // blocked in Wait with no awaited signal (scheduler lock)
    int forbidNest = 0;    // owner thread only
    ULONG stackSize = 0;   // as TASKINFOTYPE_STACKSIZE reports it
    Wakeup wake;           // where it sleeps in Wait
    std::string name;
    void (*entry)(void) = nullptr;
    // While the task waits for a descriptor (MarshWaitForDescriptor), the eventfd that
    // signalLocked writes to so that its poll wakes; made at the first such wait.
    int wakeFd = -1;
    bool pollsDescriptor = false;  // scheduler lock

    TaskRecord() = default;
    TaskRecord(const TaskRecord &) = delete;
    TaskRecord &operator=(const TaskRecord &) = delete;
    ~TaskRecord();
};

inline TaskRecord *recordOf(struct Task *task) { return static_cast<TaskRecord *>(task->tc_Private); }
inline std::atomic_ref<ULONG> receivedOf(TaskRecord *r) { return std::atomic_ref<ULONG>(r->proc.pr_Task.tc_SigRecvd); }

// Main and created tasks decide when a virtual clock may jump; adopted threads (test
// threads, the platform's helpers) do not.
inline bool takesPartInClock(const TaskRecord *r) { return r->kind != TaskKind::Adopted; }

struct Alarm {
    ULONG id;
    TaskRecord *task;
    ULONG signals;
};

struct Scheduler {
    std::mutex lock;
    std::vector<TaskRecord *> tasks;  // every live record, for FindTask by name
    // Platform tasks not blocked in Wait. The main thread counts from the start, made
    // or not: until it waits, it is running.
    int running = 1;
    // The clock.
    bool virtualClock = false;
    bool autoAdvance = false;
    bool virtualStarted = false;
    UQUAD virtualNow = 0;
    ULONG nextAlarmId = 1;
    std::map<std::pair<UQUAD, ULONG>, Alarm> alarms;  // by (due, id): delivery order
};

Scheduler &scheduler();
std::mutex &forbidLock();

// The calling thread's record, made on first use.
TaskRecord *currentTask();
void setCurrentTask(TaskRecord *r);
// Records where the calling thread's stack lies (and, unless the record was made
// with a size of its own, how big it is).
void takeStackBounds(TaskRecord *r);
// Fills the parts of a record every task has: its port, system signals, name.
void initTaskRecord(TaskRecord *r, TaskKind kind, const char *name);

// All of these expect the scheduler lock to be held.
void signalLocked(TaskRecord *r, ULONG signals);
void registerLocked(TaskRecord *r);
void unregisterLocked(TaskRecord *r);  // also drops its alarms and its share of `running`
void deliverDueAlarmsLocked();
void autoAdvanceLocked();
// The real-clock moment at which r's earliest alarm falls due; false when none.
bool alarmDeadlineLocked(TaskRecord *r, std::chrono::steady_clock::time_point &when);

// Forbid handling shared by Wait, WaitPort, semaphores and task ends.
int breakForbid(TaskRecord *r);               // lets go of a held forbid; returns its depth
void restoreForbid(TaskRecord *r, int nest);  // takes it again, or passes the gate
void passForbidGate(TaskRecord *r);           // returns only when no other task forbids
void releaseForbidAtEnd(int nest);

// SIGINT and SIGTERM become Ctrl-C of the main task from the moment it exists.
void installBreakSignals(TaskRecord *mainTask);

}  // namespace marsh::exec
