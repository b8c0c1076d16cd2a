// exec tasks: every thread that calls into exec has a task, and every task is a
// Process record (so that dos can keep its secondary result in any of them). Start
// reading at currentTask(): the main thread gets the one main process, a thread made by
// CreateNewProc brings its record along (processes.cpp), any other thread is adopted.
// Then Wait(), the only place a task sleeps, and signalLocked(), the only place one is
// woken. Signals travel through tc_SigRecvd with atomic operations, so that CheckSignal
// can test them without a lock; everything else about waiting happens under the one
// scheduler lock, because the virtual clock must see all tasks' states at once.
// Nothing here may call the program back or hold the scheduler lock while taking the
// forbid lock.
#include "private.h"

#include <marsh/ext/exec.h>

#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>  // program_invocation_short_name
#include <cstring>

// glibc's record of where the main thread's stack began (its highest frame). The name
// is glibc's own, declared here to be read, not a new name taken from the reserved set.
extern "C" void *__libc_stack_end;  // NOLINT(bugprone-reserved-identifier)

namespace marsh::exec {

namespace {

thread_local TaskRecord *current = nullptr;

void endAdoptedTask(TaskRecord *r);

// Adopted records end with their thread; the main thread's record is never freed.
struct AdoptedTaskOwner {
    TaskRecord *record = nullptr;
    ~AdoptedTaskOwner()
    {
        if (record)
            endAdoptedTask(record);
    }
};
thread_local AdoptedTaskOwner adoptedOwner;

bool onMainThread() { return gettid() == getpid(); }

}  // namespace

void takeStackBounds(TaskRecord *r)
{
    pthread_attr_t attr;
    void *lower = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &lower, &size);
        pthread_attr_destroy(&attr);
    }
    if (!lower)
        return;
    r->proc.pr_Task.tc_SPLower = lower;
    r->proc.pr_Task.tc_SPUpper = static_cast<char *>(lower) + size;
    if (r->kind != TaskKind::Created)
        r->stackSize = ULONG(std::min<size_t>(size, 0xffffffffu));
}

namespace {

ULONG stackLimitOfMainThread()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 8u << 20;
    return ULONG(std::min<rlim_t>(limit.rlim_cur, 0xffffffffu));
}

// The main thread's stack reaches from where it began down by its limit, as the system
// grows it. Asking the thread library instead means reading the process's whole memory
// map (about 0.16 ms, before the program has done anything).
void takeMainStackBounds(TaskRecord *r)
{
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t upper = (uintptr_t(__libc_stack_end) + page - 1) & ~(page - 1);
    r->proc.pr_Task.tc_SPUpper = reinterpret_cast<APTR>(upper);
    r->proc.pr_Task.tc_SPLower = reinterpret_cast<APTR>(upper - r->stackSize);
}

TaskRecord *makeMainTask()
{
    auto *r = new TaskRecord;
    initTaskRecord(r, TaskKind::Main, program_invocation_short_name);
    r->proc.pr_CLI = 1;  // started from a shell until dos learns otherwise
    r->stackSize = stackLimitOfMainThread();
    {
        std::lock_guard lk(scheduler().lock);
        registerLocked(r);
    }
    installBreakSignals(r);
    return r;
}

// Safe from static initialisers of any library: the record is made on first use.
TaskRecord *mainTask()
{
    static TaskRecord *const record = makeMainTask();
    return record;
}

TaskRecord *adoptThisThread()
{
    auto *r = new TaskRecord;
    initTaskRecord(r, TaskKind::Adopted, "thread");
    takeStackBounds(r);
    {
        std::lock_guard lk(scheduler().lock);
        registerLocked(r);
    }
    adoptedOwner.record = r;
    return r;
}

void endAdoptedTask(TaskRecord *r)
{
    {
        std::lock_guard lk(scheduler().lock);
        unregisterLocked(r);
    }
    int nest = r->forbidNest;
    setCurrentTask(nullptr);
    delete r;
    releaseForbidAtEnd(nest);
}

}  // namespace

Scheduler &scheduler()
{
    // Never destroyed: tasks may still run while static destructors do.
    static Scheduler *const s = [] {
        auto *made = new Scheduler;
        if (const char *clock = getenv("MARSH_CLOCK")) {
            bool manual = strcmp(clock, "manual") == 0;
            if (manual || strcmp(clock, "virtual") == 0) {
                made->virtualClock = made->virtualStarted = true;
                made->autoAdvance = !manual;
            }
        }
        return made;
    }();
    return *s;
}

std::mutex &forbidLock()
{
    static std::mutex *const lock = new std::mutex;
    return *lock;
}

void initTaskRecord(TaskRecord *r, TaskKind kind, const char *name)
{
    r->kind = kind;
    r->name = name ? name : "";
    struct Task &t = r->proc.pr_Task;
    t.tc_Node.ln_Type = NT_PROCESS;
    t.tc_Node.ln_Name = r->name.data();
    t.tc_SigAlloc = 0xffff;
    t.tc_Private = r;
    struct MsgPort &port = r->proc.pr_MsgPort;
    port.mp_Node.ln_Type = NT_MSGPORT;
    port.mp_Flags = PA_SIGNAL;
    port.mp_SigBit = UBYTE(PORT_SIGNAL_BIT);
    port.mp_SigTask = &t;
    NewList(&port.mp_MsgList);
}

constinit thread_local ULONG *threadSignals = nullptr;

void setCurrentTask(TaskRecord *r)
{
    current = r;
    threadSignals = r ? &r->proc.pr_Task.tc_SigRecvd : nullptr;
}

ULONG takeSignals(ULONG mask) { return receivedOf(currentTask()).fetch_and(~mask) & mask; }

TaskRecord *currentTask()
{
    if (current)
        return current;
    if (onMainThread()) {
        setCurrentTask(mainTask());
        takeMainStackBounds(current);
    } else {
        setCurrentTask(adoptThisThread());
    }
    return current;
}

void registerLocked(TaskRecord *r)
{
    scheduler().tasks.push_back(r);
    if (r->kind == TaskKind::Created)
        scheduler().running++;
}

void unregisterLocked(TaskRecord *r)
{
    Scheduler &s = scheduler();
    std::erase(s.tasks, r);
    std::erase_if(s.alarms, [r](const auto &entry) { return entry.second.task == r; });
    if (takesPartInClock(r) && !r->waiting) {
        s.running--;
        autoAdvanceLocked();
    }
}

TaskRecord::~TaskRecord()
{
    if (wakeFd >= 0)
        close(wakeFd);
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

void Wakeup::notify()
{
    word_.fetch_add(1);
    syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// A notify that comes between giving the lock up and sleeping has changed the word, and
// the sleep then ends at once.
void Wakeup::wait(std::unique_lock<std::mutex> &lock, const std::chrono::steady_clock::time_point *until)
{
    const uint32_t seen = word_.load();
    timespec at{};
    if (until) {
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(until->time_since_epoch()).count();
        at.tv_sec = time_t(std::max<long long>(since, 0) / 1000000000);
        at.tv_nsec = long(std::max<long long>(since, 0) % 1000000000);
    }
    lock.unlock();
    // An absolute time on the monotonic clock, which steady_clock reads.
    syscall(SYS_futex, &word_, FUTEX_WAIT_BITSET_PRIVATE, seen, until ? &at : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
    lock.lock();
}

void signalLocked(TaskRecord *r, ULONG signals)
{
    ULONG now = receivedOf(r).fetch_or(signals) | signals;
    if (!(now & r->proc.pr_Task.tc_SigWait))
        return;
    if (r->pollsDescriptor)
        (void)eventfd_write(r->wakeFd, 1);
    if (r->waiting) {
        r->waiting = false;
        if (takesPartInClock(r))
            scheduler().running++;
        r->wake.notify();
    }
}

int breakForbid(TaskRecord *r)
{
    int nest = r->forbidNest;
    if (nest > 0) {
        r->forbidNest = 0;
        forbidLock().unlock();
    }
    return nest;
}

void restoreForbid(TaskRecord *r, int nest)
{
    if (nest > 0) {
        forbidLock().lock();
        r->forbidNest = nest;
    } else {
        passForbidGate(r);
    }
}

void passForbidGate(TaskRecord *r)
{
    if (r->forbidNest == 0) {
        forbidLock().lock();
        forbidLock().unlock();
    }
}

void releaseForbidAtEnd(int nest)
{
    if (nest > 0)
        forbidLock().unlock();
}

}  // namespace marsh::exec

using namespace marsh::exec;

struct Task *FindTask(CONST_STRPTR name)
{
    if (!name)
        return &currentTask()->proc.pr_Task;
    std::lock_guard lk(scheduler().lock);
    for (TaskRecord *r : scheduler().tasks)
        if (r->name == name)
            return &r->proc.pr_Task;
    return nullptr;
}

struct Task *MarshMainTask(void) { return &mainTask()->proc.pr_Task; }

// Bits are handed out from the top so that the ones a program asks for by number,
// usually low, stay free longest.
BYTE AllocSignal(LONG signalNum)
{
    TaskRecord *r = currentTask();
    ULONG &allocated = r->proc.pr_Task.tc_SigAlloc;
    LONG bit = -1;
    if (signalNum == -1) {
        for (LONG b = 31; b >= 16 && bit < 0; b--)
            if (!(allocated & (1u << b)))
                bit = b;
    } else if (signalNum >= 0 && signalNum <= 31 && !(allocated & (1u << signalNum))) {
        bit = signalNum;
    }
    if (bit < 0)
        return -1;
    allocated |= 1u << bit;
    receivedOf(r).fetch_and(~(1u << bit));
    return BYTE(bit);
}

// The system's bits stay allocated whatever is asked.
void FreeSignal(LONG signalNum)
{
    if (signalNum < 16 || signalNum > 31)
        return;
    currentTask()->proc.pr_Task.tc_SigAlloc &= ~(1u << signalNum);
}

void Signal(struct Task *task, ULONG signalSet)
{
    if (!task || !signalSet)
        return;
    std::lock_guard lk(scheduler().lock);
    signalLocked(recordOf(task), signalSet);
}

ULONG SetSignal(ULONG newSignals, ULONG signalSet)
{
    TaskRecord *r = currentTask();
    std::lock_guard lk(scheduler().lock);
    deliverDueAlarmsLocked();
    std::atomic_ref<ULONG> received = receivedOf(r);
    ULONG old = received.load();
    while (!received.compare_exchange_weak(old, (old & ~signalSet) | (newSignals & signalSet))) {
    }
    return old;
}

// Waiting for nothing would sleep for ever; it returns at once instead.
ULONG Wait(ULONG signalSet)
{
    TaskRecord *r = currentTask();
    if (!signalSet)
        return 0;
    int nest = breakForbid(r);
    Scheduler &s = scheduler();
    ULONG got;
    {
        std::unique_lock lk(s.lock);
        std::atomic_ref<ULONG> received = receivedOf(r);
        r->proc.pr_Task.tc_SigWait = signalSet;
        deliverDueAlarmsLocked();
        while (!(received.load() & signalSet)) {
            r->waiting = true;
            if (takesPartInClock(r))
                s.running--;
            autoAdvanceLocked();
            if (r->waiting) {
                std::chrono::steady_clock::time_point due;
                r->wake.wait(lk, alarmDeadlineLocked(r, due) ? &due : nullptr);
            }
            // A timeout or a spurious wake-up: running again until it decides to sleep.
            if (r->waiting) {
                r->waiting = false;
                if (takesPartInClock(r))
                    s.running++;
            }
            deliverDueAlarmsLocked();
        }
        got = received.fetch_and(~signalSet) & signalSet;
        r->proc.pr_Task.tc_SigWait = 0;
    }
    // Every return from a wait passes the forbid lock, so that a task which forbids,
    // replies and ends is gone before the one it replied to looks.
    restoreForbid(r, nest);
    return got;
}

namespace {

// A descriptor that has brought nothing for this long counts as idle: the task is then
// as good as blocked in Wait, so a virtual clock may jump over it (a stalled stream
// must not hold the headless time limit off). Until then it counts as running, so that
// a writer that is merely a little late changes nothing in a deterministic run.
constexpr int IDLE_AFTER_MILLIS = 200;
// Longest single sleep in poll: a change of the clock's kind or a real-clock alarm
// is noticed within this.
constexpr int POLL_SLICE_MILLIS = 100;

void stopCountingAsRunningLocked(TaskRecord *r)
{
    if (r->waiting)
        return;
    r->waiting = true;
    if (takesPartInClock(r))
        scheduler().running--;
    autoAdvanceLocked();
}

void countAsRunningLocked(TaskRecord *r)
{
    if (!r->waiting)
        return;
    r->waiting = false;
    if (takesPartInClock(r))
        scheduler().running++;
}

int pollSliceLocked(TaskRecord *r, int elapsedMillis)
{
    int slice = POLL_SLICE_MILLIS;
    if (elapsedMillis < IDLE_AFTER_MILLIS)
        slice = std::min(slice, IDLE_AFTER_MILLIS - elapsedMillis);
    std::chrono::steady_clock::time_point due;
    if (alarmDeadlineLocked(r, due)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        slice = int(std::clamp<long long>(left.count(), 0, slice));
    }
    return slice;
}

}  // namespace

BOOL MarshWaitForDescriptor(int fd, ULONG signalSet)
{
    TaskRecord *r = currentTask();
    if (r->wakeFd < 0)
        r->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (r->wakeFd < 0)
        return TRUE;  // without a way to be woken, the read itself waits
    int nest = breakForbid(r);
    Scheduler &s = scheduler();
    std::atomic_ref<ULONG> received = receivedOf(r);
    const auto start = std::chrono::steady_clock::now();
    BOOL ready = FALSE;
    std::unique_lock lk(s.lock);
    r->proc.pr_Task.tc_SigWait = signalSet;
    r->pollsDescriptor = true;
    for (;;) {
        deliverDueAlarmsLocked();
        if (received.load() & signalSet)
            break;
        const int elapsed = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        if (elapsed >= IDLE_AFTER_MILLIS)
            stopCountingAsRunningLocked(r);
        if (received.load() & signalSet)  // the clock may just have jumped to an alarm of ours
            break;
        const int slice = pollSliceLocked(r, elapsed);
        lk.unlock();
        struct pollfd fds[2] = {{fd, POLLIN, 0}, {r->wakeFd, POLLIN, 0}};
        const int got = poll(fds, 2, slice);
        const int pollError = errno;  // before the drain below sets its own
        eventfd_t drained;
        (void)eventfd_read(r->wakeFd, &drained);
        lk.lock();
        if (got > 0 && fds[0].revents != 0) {
            ready = TRUE;
            break;
        }
        if (got < 0 && pollError != EINTR) {
            ready = TRUE;  // the read will say what is wrong with the descriptor
            break;
        }
    }
    countAsRunningLocked(r);
    r->pollsDescriptor = false;
    r->proc.pr_Task.tc_SigWait = 0;
    lk.unlock();
    restoreForbid(r, nest);
    return ready;
}

void Forbid(void)
{
    TaskRecord *r = currentTask();
    if (r->forbidNest++ == 0)
        forbidLock().lock();
}

void Permit(void)
{
    TaskRecord *r = currentTask();
    if (r->forbidNest > 0 && --r->forbidNest == 0)
        forbidLock().unlock();
}

ULONG NewGetTaskAttrsA(struct Task *task, APTR result, ULONG resultSize, ULONG type, const struct TagItem *)
{
    TaskRecord *r = task ? recordOf(task) : currentTask();
    if (type != TASKINFOTYPE_STACKSIZE || !result)
        return 0;
    if (resultSize == sizeof(ULONG))
        *static_cast<ULONG *>(result) = r->stackSize;
    else if (resultSize == sizeof(UQUAD))
        *static_cast<UQUAD *>(result) = r->stackSize;
    else
        return 0;
    return 1;
}
