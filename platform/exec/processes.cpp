// Processes made by CreateNewProc: each is a detached thread that carries its own
// record, allocated with AllocVec so that fault injection reaches process creation.
// Start reading at CreateNewProc, then processMain, which is the whole life of one:
// pass the forbid gate, run the entry, take the record apart, and only then let go
// of a forbid the entry left in force. The creator never joins; the live count is how
// anyone learns that a process has gone. The platform joins finished threads itself
// (at the next creation and when the program ends), so that none is still being taken
// apart by the C library while the program exits.
#include "private.h"

#include <marsh/ext/exec.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

namespace marsh::exec {

namespace {

// Used when the tags ask for no stack at all.
constexpr ULONG DEFAULT_STACK_SIZE = 65536;

// glibc carves a thread's static TLS out of the top of its stack, and the platform's
// own frames sit below the entry; the headroom keeps the asked-for size for the entry.
constexpr size_t STACK_HEADROOM = size_t{64} * 1024;

// Instrumented code needs several times the stack of the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t SANITIZER_STACK_FACTOR = 4;
#else
constexpr size_t SANITIZER_STACK_FACTOR = 1;
#endif

struct LiveCount {
    std::mutex lock;
    std::condition_variable changed;
    ULONG live = 0;
};

LiveCount &liveCount()
{
    static LiveCount *const count = new LiveCount;
    return *count;
}

size_t threadStackFor(ULONG asked)
{
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t size = size_t(asked) * SANITIZER_STACK_FACTOR + STACK_HEADROOM;
    size = std::max<size_t>(size, PTHREAD_STACK_MIN);
    return (size + page - 1) / page * page;
}

void changeLiveCount(int by)
{
    LiveCount &count = liveCount();
    std::lock_guard lk(count.lock);
    count.live += by;
    count.changed.notify_all();
}

void destroyRecord(TaskRecord *r)
{
    r->~TaskRecord();
    FreeVec(r);
}

// Threads whose process has returned from its entry, waiting to be joined.
struct Finished {
    std::mutex lock;
    std::vector<pthread_t> threads;
};

Finished &finished()
{
    static Finished *const f = new Finished;  // still there for the exit handler
    return *f;
}

void joinFinished()
{
    std::vector<pthread_t> threads;
    {
        std::lock_guard lk(finished().lock);
        threads.swap(finished().threads);
    }
    for (pthread_t thread : threads)
        pthread_join(thread, nullptr);
}

// Processes told to end just before the program does are given a moment to get there;
// one that is still busy after it is left running, as before.
void joinAtExit()
{
    MarshWaitForProcesses(0, 200);
    joinFinished();
}

void *processMain(void *arg)
{
    auto *r = static_cast<TaskRecord *>(arg);
    setCurrentTask(r);
    takeStackBounds(r);
    passForbidGate(r);
    r->entry();
    {
        std::lock_guard lk(scheduler().lock);
        unregisterLocked(r);
    }
    int nest = r->forbidNest;
    setCurrentTask(nullptr);
    destroyRecord(r);
    {
        std::lock_guard lk(finished().lock);
        finished().threads.push_back(pthread_self());
    }
    changeLiveCount(-1);
    releaseForbidAtEnd(nest);
    return nullptr;
}

void failCreation(LONG why) { currentTask()->proc.pr_Result2 = why; }

}  // namespace

}  // namespace marsh::exec

using namespace marsh::exec;

// NP_Input, NP_Output, NP_Error and their Close tags, NP_CopyVars and NP_CodeType are
// accepted: every process shares the program's standard streams and environment, and
// there is only one kind of code.
struct Process *CreateNewProc(const struct TagItem *tags)
{
    void (*entry)(void) = nullptr;
    ULONG stack = 0;
    const char *name = "";
    struct TagItem *cursor = (struct TagItem *)tags;
    while (struct TagItem *tag = NextTagItem(&cursor)) {
        switch (tag->ti_Tag) {
        case NP_Entry: entry = (void (*)(void))tag->ti_Data; break;
        case NP_StackSize:
        case NP_PPCStackSize: stack = std::max(stack, ULONG(tag->ti_Data)); break;
        case NP_Name: name = tag->ti_Data ? (const char *)tag->ti_Data : ""; break;
        default: break;
        }
    }
    if (!entry) {
        failCreation(ERROR_REQUIRED_ARG_MISSING);
        return nullptr;
    }
    if (stack == 0)
        stack = DEFAULT_STACK_SIZE;
    APTR memory = AllocVec(sizeof(TaskRecord), MEMF_PUBLIC | MEMF_CLEAR);
    if (!memory) {
        failCreation(ERROR_NO_FREE_STORE);
        return nullptr;
    }
    auto *r = new (memory) TaskRecord;
    initTaskRecord(r, TaskKind::Created, name);
    r->entry = entry;
    r->stackSize = stack;
    r->proc.pr_StackSize = LONG(std::min<ULONG>(stack, 0x7fffffff));
    r->proc.pr_CurrentDir = currentTask()->proc.pr_CurrentDir;

    static const bool joinedAtExit = std::atexit(joinAtExit) == 0;
    (void)joinedAtExit;
    joinFinished();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, threadStackFor(stack));
    {
        std::lock_guard lk(scheduler().lock);
        registerLocked(r);
    }
    changeLiveCount(+1);
    pthread_t thread;
    int failed = pthread_create(&thread, &attr, processMain, r);
    pthread_attr_destroy(&attr);
    if (failed) {
        {
            std::lock_guard lk(scheduler().lock);
            unregisterLocked(r);
        }
        destroyRecord(r);
        changeLiveCount(-1);
        failCreation(failed == EAGAIN ? ERROR_TASK_TABLE_FULL : ERROR_NO_FREE_STORE);
        return nullptr;
    }
    return &r->proc;
}

ULONG MarshLiveProcesses(void)
{
    LiveCount &count = liveCount();
    std::lock_guard lk(count.lock);
    return count.live;
}

BOOL MarshWaitForProcesses(ULONG atMost, ULONG timeoutMillis)
{
    LiveCount &count = liveCount();
    std::unique_lock lk(count.lock);
    return count.changed.wait_for(lk, std::chrono::milliseconds(timeoutMillis), [&] { return count.live <= atMost; });
}
