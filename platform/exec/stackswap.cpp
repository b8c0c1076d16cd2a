// NewPPCStackSwap: running a routine on a stack the caller supplies. The routine runs
// on the same thread, in a second machine context whose stack is the caller's block,
// so it keeps the caller's task (FindTask(NULL), signals, forbid state) without any
// hand-over. While it runs the task's stack fields describe the new stack, so that a
// stack query inside the routine tells the truth. Sanitizers must be told about the
// switch, or they take the foreign stack for a wild pointer; that is what the
// annotations around each switch are for.
#include "private.h"

#include <ucontext.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define MARSH_ASAN_FIBERS 1
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define MARSH_TSAN_FIBERS 1
#endif

namespace marsh::exec {

namespace {

struct StackSwap {
    ucontext_t caller;
    ucontext_t routine;
    LONG (*function)(void);
    LONG result;
    const void *callerStackBottom;
    size_t callerStackSize;
    void *callerFiber;
};

// makecontext passes only int arguments; the swap in progress is found here instead.
thread_local StackSwap *startingSwap = nullptr;

void runRoutine()
{
    StackSwap *swap = startingSwap;
#ifdef MARSH_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(nullptr, &swap->callerStackBottom, &swap->callerStackSize);
#endif
    swap->result = swap->function();
#ifdef MARSH_ASAN_FIBERS
    // A null save slot tells the sanitizer this stack is finished with.
    __sanitizer_start_switch_fiber(nullptr, swap->callerStackBottom, swap->callerStackSize);
#endif
#ifdef MARSH_TSAN_FIBERS
    __tsan_switch_to_fiber(swap->callerFiber, 0);
#endif
    swapcontext(&swap->routine, &swap->caller);
}

}  // namespace

}  // namespace marsh::exec

using namespace marsh::exec;

// An empty or reversed stack range cannot hold a routine; it then runs where the
// caller stands, which is what the caller would get had it not asked.
LONG NewPPCStackSwap(struct StackSwapStruct *sss, LONG (*function)(void), struct PPCStackSwapArgs *)
{
    if (!function)
        return 0;
    char *lower = sss ? static_cast<char *>(sss->stk_Lower) : nullptr;
    char *upper = sss ? reinterpret_cast<char *>(sss->stk_Upper) : nullptr;
    if (!lower || upper <= lower)
        return function();
    size_t size = size_t(upper - lower);

    TaskRecord *r = currentTask();
    struct Task &task = r->proc.pr_Task;
    APTR savedLower = task.tc_SPLower, savedUpper = task.tc_SPUpper;
    ULONG savedSize = r->stackSize;

    StackSwap swap{};
    swap.function = function;
    getcontext(&swap.routine);
    swap.routine.uc_stack.ss_sp = lower;
    swap.routine.uc_stack.ss_size = size;
    swap.routine.uc_link = nullptr;
    makecontext(&swap.routine, runRoutine, 0);

    task.tc_SPLower = lower;
    task.tc_SPUpper = upper;
    r->stackSize = ULONG(size);
    startingSwap = &swap;
#ifdef MARSH_TSAN_FIBERS
    swap.callerFiber = __tsan_get_current_fiber();
    void *fiber = __tsan_create_fiber(0);
    __tsan_switch_to_fiber(fiber, 0);
#endif
#ifdef MARSH_ASAN_FIBERS
    void *fakeStack = nullptr;
    __sanitizer_start_switch_fiber(&fakeStack, lower, size);
#endif
    swapcontext(&swap.caller, &swap.routine);
#ifdef MARSH_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
    // The block is the caller's memory again; frames left poisoned on it are stale.
    ASAN_UNPOISON_MEMORY_REGION(lower, size);
#endif
#ifdef MARSH_TSAN_FIBERS
    __tsan_destroy_fiber(fiber);
#endif
    startingSwap = nullptr;
    task.tc_SPLower = savedLower;
    task.tc_SPUpper = savedUpper;
    r->stackSize = savedSize;
    return swap.result;
}
