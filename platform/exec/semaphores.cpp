// exec signal semaphores: re-entrant for their owner, exclusive between tasks. A
// semaphore is a plain record that programs zero-fill or embed anywhere and never
// destroy, so it holds no lock object of its own; one process-wide lock and condition
// guard every semaphore's owner and nest count, and ss_Private keeps only the number
// of tasks waiting, so that a release wakes anyone only when someone waits.
// A task that has to wait while it forbids lets go of the forbid for as long as it
// waits, as it would in Wait; otherwise the owner could never run to release.
#include "private.h"

#include <cstring>

namespace marsh::exec {

namespace {

struct SemaphoreState {
    ULONG waiters;
};
static_assert(sizeof(SemaphoreState) <= sizeof(SignalSemaphore::ss_Private));

struct SemaphoreLock {
    std::mutex lock;
    std::condition_variable released;
};

SemaphoreLock &semaphoreLock()
{
    static SemaphoreLock *const lock = new SemaphoreLock;
    return *lock;
}

SemaphoreState *stateOf(struct SignalSemaphore *sigSem)
{
    return reinterpret_cast<SemaphoreState *>(sigSem->ss_Private);
}

bool takeIfFree(struct SignalSemaphore *sigSem, struct Task *me)
{
    if (sigSem->ss_Owner && sigSem->ss_Owner != me)
        return false;
    sigSem->ss_Owner = me;
    sigSem->ss_NestCount++;
    return true;
}

}  // namespace

}  // namespace marsh::exec

using namespace marsh::exec;

void InitSemaphore(struct SignalSemaphore *sigSem)
{
    std::memset(sigSem, 0, sizeof *sigSem);
    sigSem->ss_Link.ln_Type = NT_SIGNALSEM;
}

void ObtainSemaphore(struct SignalSemaphore *sigSem)
{
    TaskRecord *r = currentTask();
    struct Task *me = &r->proc.pr_Task;
    SemaphoreLock &s = semaphoreLock();
    std::unique_lock lk(s.lock);
    if (takeIfFree(sigSem, me))
        return;
    lk.unlock();
    int nest = breakForbid(r);
    lk.lock();
    stateOf(sigSem)->waiters++;
    s.released.wait(lk, [&] { return takeIfFree(sigSem, me); });
    stateOf(sigSem)->waiters--;
    lk.unlock();
    if (nest > 0)
        restoreForbid(r, nest);
}

ULONG AttemptSemaphore(struct SignalSemaphore *sigSem)
{
    struct Task *me = &currentTask()->proc.pr_Task;
    std::lock_guard lk(semaphoreLock().lock);
    return takeIfFree(sigSem, me) ? TRUE : FALSE;
}

// Only the owner can release; a release by any other task would hand the semaphore
// to nobody while its owner still works under it, so it changes nothing.
void ReleaseSemaphore(struct SignalSemaphore *sigSem)
{
    struct Task *me = &currentTask()->proc.pr_Task;
    SemaphoreLock &s = semaphoreLock();
    std::lock_guard lk(s.lock);
    if (sigSem->ss_Owner != me || sigSem->ss_NestCount <= 0)
        return;
    if (--sigSem->ss_NestCount == 0) {
        sigSem->ss_Owner = nullptr;
        if (stateOf(sigSem)->waiters)
            s.released.notify_all();
    }
}
