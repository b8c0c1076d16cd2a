// Tests of exec's tasks and everything that crosses between them: signals, message
// ports, semaphores, Forbid, processes, the stack swap, the clock with its alarms and
// the terminal break signals. Threads here are either processes (CreateNewProc) or
// plain std::threads, which exec adopts as tasks of their own.
#include <marsh/exec.h>
#include <marsh/ext/exec.h>
#include <marsh/process.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Sleeps without telling exec, which therefore still counts the task as running. That gives other
// threads time without ending a forbid or letting the virtual clock move.
void sleepReal(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

// A handful of processes and adopted threads per test: each test ends with none live.
struct TaskFixture : ::testing::Test {
    ULONG blocksBefore = 0;
    void SetUp() override
    {
        // Makes sure the main thread has its task before the count is taken, so that nothing made
        // for the task itself counts as left behind.
        FindTask(nullptr);
        blocksBefore = MarshLiveBlocks();
    }
    void TearDown() override
    {
        // The order matters: a process that still runs may hold blocks, so the block count means
        // something only once all have ended. This check waits for that, with a limit of 5000.
        EXPECT_TRUE(MarshWaitForProcesses(0, 5000)) << "processes left behind";
        EXPECT_EQ(MarshLiveBlocks(), blocksBefore) << "blocks left behind";
        MarshUseRealClock();
        // The main task lives on from test to test. A pending signal left by one of them would end
        // a Wait in the next at once.
        SetSignal(0, ~0u);
    }
};

// ---- Tasks and signals -------------------------------------------------------------

TEST_F(TaskFixture, MainThreadIsTheShellProcessAndOtherThreadsGetTheirOwn)
{
    Task *me = FindTask(nullptr);
    EXPECT_EQ(me, MarshMainTask());
    EXPECT_EQ(me->tc_Node.ln_Type, NT_PROCESS);
    EXPECT_NE(((Process *)me)->pr_CLI, 0u);
    EXPECT_EQ(FindTask(me->tc_Node.ln_Name), me);
    Task *other = nullptr;
    Task *otherAgain = nullptr;
    MsgPort *otherPort = nullptr;
    // The join comes before the results are read, so the plain pointers filled in here need no
    // atomics. Afterwards they are only compared, since the thread and its task may be gone.
    std::thread([&] {
        EXPECT_EQ(CheckSignal(SIGBREAKF_CTRL_C), 0u) << "a poll before the thread has a task";
        other = FindTask(nullptr);
        Signal(other, SIGBREAKF_CTRL_C);
        EXPECT_EQ(CheckSignal(SIGBREAKF_CTRL_C), SIGBREAKF_CTRL_C);
        otherAgain = FindTask(nullptr);
        otherPort = &((Process *)other)->pr_MsgPort;
        EXPECT_EQ(otherPort->mp_SigTask, other);
        EXPECT_EQ(otherPort->mp_Flags, PA_SIGNAL);
        EXPECT_TRUE(IsListEmpty(&otherPort->mp_MsgList));
    }).join();
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, me);
    EXPECT_EQ(other, otherAgain);
    EXPECT_EQ(FindTask("no such task"), nullptr);
}

TEST_F(TaskFixture, AllocSignalHandsOutOnlyUserBits)
{
    // Runs on a thread of its own because it uses up all free signals of its task, while the main
    // task keeps its set. The loop ends when AllocSignal returns -1, after bits 16 to 31.
    std::thread([] {
        std::vector<BYTE> got;
        for (BYTE bit; (bit = AllocSignal(-1)) != -1;)
            got.push_back(bit);
        EXPECT_EQ(got.size(), 16u);
        for (BYTE bit : got)
            EXPECT_TRUE(bit >= 16 && bit <= 31) << int(bit);
        EXPECT_EQ(AllocSignal(20), -1) << "taken already";
        FreeSignal(20);
        EXPECT_EQ(AllocSignal(-1), 20);
        EXPECT_EQ(AllocSignal(SIGBREAKB_CTRL_C), -1) << "system bits are always allocated";
        FreeSignal(SIGBREAKB_CTRL_C);
        EXPECT_EQ(AllocSignal(SIGBREAKB_CTRL_C), -1) << "and cannot be freed";
        EXPECT_EQ(AllocSignal(32), -1);
        for (BYTE bit : got)
            FreeSignal(bit);
    }).join();
}

TEST_F(TaskFixture, SetSignalCheckSignalAndWaitTakeOnlyTheirBits)
{
    constexpr ULONG A = 1u << 20, B = 1u << 21, C = 1u << 22;
    // SetSignal changes only the bits in its second argument and returns the whole old set. With 0
    // as mask it is a plain read; with 0 as new value it clears. Below, CheckSignal takes A, so B
    // alone stays pending until C is signalled.
    SetSignal(0, A | B | C);
    EXPECT_EQ(SetSignal(A | B, A | B), 0u) << "returns the old signals";
    EXPECT_EQ(SetSignal(0, 0), A | B);
    EXPECT_EQ(CheckSignal(C), 0u);
    EXPECT_EQ(CheckSignal(A | C), A) << "only the set bits of the mask";
    EXPECT_EQ(SetSignal(0, 0), B) << "and only they are cleared";
    Signal(FindTask(nullptr), C);
    EXPECT_EQ(Wait(A | C), C) << "a pending signal ends the wait at once";
    EXPECT_EQ(SetSignal(0, 0), B) << "signals not waited for stay";
    EXPECT_EQ(Wait(0), 0u);
    SetSignal(0, B);
}

TEST_F(TaskFixture, WaitBlocksUntilAnotherThreadSignals)
{
    std::atomic<Task *> waiter{nullptr};
    // Stored before waiter is, so the main task, which spins on waiter, can rely on the bit as
    // soon as it sees a task.
    std::atomic<BYTE> waitedBit{-1};
    std::atomic<bool> returned{false};
    std::atomic<ULONG> got{0};
    std::thread t([&] {
        BYTE bit = AllocSignal(-1);
        waitedBit = bit;
        Signal(FindTask(nullptr), SIGBREAKF_CTRL_D);  // a signal not waited for
        waiter = FindTask(nullptr);
        got = Wait(1u << bit);
        returned = true;
        EXPECT_EQ(SetSignal(0, 0) & (1u << bit), 0u) << "the received signal is taken";
        FreeSignal(bit);
    });
    while (!waiter)
        sleepReal(1ms);
    // 50 ms gives a Wait ended wrongly by CTRL_D time to show. A slow mistake could slip through,
    // but a correct Wait cannot fail here.
    sleepReal(50ms);
    EXPECT_FALSE(returned) << "Wait returned without a signal";
    BYTE bit = waitedBit;
    Signal(waiter, 1u << bit);
    t.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(got, 1u << bit);
}

TEST_F(TaskFixture, CheckSignalSeesSignalsFromOtherThreads)
{
    Task *me = FindTask(nullptr);
    std::thread([me] { Signal(me, SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_D); }).join();
    EXPECT_EQ(CheckSignal(SIGBREAKF_CTRL_C), SIGBREAKF_CTRL_C);
    EXPECT_EQ(CheckSignal(SIGBREAKF_CTRL_C), 0u) << "cleared by the first check";
    EXPECT_EQ(CheckSignal(SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_D), SIGBREAKF_CTRL_D);
}

// ---- Message ports -----------------------------------------------------------------

struct TestMsg {
    // First member, so that the Message * from a port can be cast back to the TestMsg around it.
    Message msg;
    int payload;
};

TEST_F(TaskFixture, MessagesTravelByReferenceAndComeBackReplied)
{
    MsgPort *reply = CreateMsgPort();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->mp_SigTask, FindTask(nullptr));
    TestMsg m{};
    m.msg.mn_ReplyPort = reply;
    m.msg.mn_Length = sizeof m;
    m.payload = 1;
    std::atomic<MsgPort *> servicePort{nullptr};
    std::thread service([&] {
        // A port built by hand on the stack, as the decoder builds its own.
        MsgPort port{};
        BYTE bit = AllocSignal(-1);
        port.mp_Flags = PA_SIGNAL;
        port.mp_SigBit = UBYTE(bit);
        port.mp_SigTask = FindTask(nullptr);
        NewList(&port.mp_MsgList);
        // Published last: the main task may use the port as soon as it sees the address, so its
        // list, flags, signal bit and task must be filled in before.
        servicePort = &port;
        Message *first = WaitPort(&port);
        EXPECT_EQ(first, &m.msg);
        EXPECT_EQ(port.mp_MsgList.lh_Head, (Node *)first) << "WaitPort leaves the message queued";
        Message *taken = GetMsg(&port);
        EXPECT_EQ(taken, first);
        EXPECT_EQ(GetMsg(&port), nullptr);
        ((TestMsg *)taken)->payload *= 10;
        // From here on the message belongs to the main task again, so payload has to be changed
        // before the reply. It arrives as 1 and goes back as 10.
        ReplyMsg(taken);
        FreeSignal(bit);
    });
    while (!servicePort)
        sleepReal(1ms);
    PutMsg(servicePort, &m.msg);
    Message *back = WaitPort(reply);
    EXPECT_EQ(back, &m.msg);
    EXPECT_EQ(GetMsg(reply), &m.msg);
    service.join();
    EXPECT_EQ(m.msg.mn_Node.ln_Type, NT_REPLYMSG);
    EXPECT_EQ(m.payload, 10);
    EXPECT_EQ(GetMsg(reply), nullptr);

    TestMsg lone{};
    ReplyMsg(&lone.msg);
    EXPECT_EQ(lone.msg.mn_Node.ln_Type, NT_REPLYMSG) << "no reply port: only marked replied";

    BYTE bit = reply->mp_SigBit;
    DeleteMsgPort(reply);
    EXPECT_EQ(AllocSignal(bit), bit) << "DeleteMsgPort gives its signal back";
    FreeSignal(bit);
}

TEST_F(TaskFixture, MessagesKeepTheirOrder)
{
    MsgPort *port = CreateMsgPort();
    TestMsg m[4]{};
    std::thread([&] {
        for (int i = 0; i < 4; i++) {
            m[i].payload = i;
            PutMsg(port, &m[i].msg);
        }
    }).join();
    // One bit stands for all four messages, so a set signal says only that something has arrived,
    // not how much. The receiver learns the rest by calling GetMsg repeatedly.
    EXPECT_NE(SetSignal(0, 0) & (1u << port->mp_SigBit), 0u) << "PutMsg signals the port's task";
    for (int i = 0; i < 4; i++) {
        auto *got = (TestMsg *)GetMsg(port);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->payload, i);
        EXPECT_EQ(got->msg.mn_Node.ln_Type, NT_MESSAGE);
    }
    // Taking the messages leaves the signal pending. It is cleared before the port gives up the
    // bit, or the bit's next owner could wake for a message that was not meant for it.
    SetSignal(0, 1u << port->mp_SigBit);
    DeleteMsgPort(port);
    DeleteMsgPort(nullptr);
}

TEST_F(TaskFixture, CreateMsgPortFailsCleanly)
{
    MarshFailAllocation(1);
    EXPECT_EQ(CreateMsgPort(), nullptr);
    MarshFailAllocation(0);
    std::thread([] {
        std::vector<BYTE> bits;
        for (BYTE bit; (bit = AllocSignal(-1)) != -1;)
            bits.push_back(bit);
        // With every signal bit taken, memory for the port can be had but no signal for it. A
        // block kept in that case would show in the block count of TearDown.
        EXPECT_EQ(CreateMsgPort(), nullptr) << "no free signal";
        for (BYTE bit : bits)
            FreeSignal(bit);
    }).join();
}

TEST_F(TaskFixture, ForbidKeepsOtherTasksOffMessagePorts)
{
    MsgPort *port = CreateMsgPort();
    TestMsg m{};
    std::atomic<bool> queued{false};
    Forbid();
    std::thread other([&] {
        // Blocks until the main task calls Permit, which is why queued stays false until then. The
        // join has to come after Permit, or both threads would wait for each other.
        PutMsg(port, &m.msg);
        queued = true;
    });
    sleepReal(50ms);
    // The list may be walked by hand: nobody else can change it now.
    int seen = 0;
    for (Node *n = port->mp_MsgList.lh_Head; n->ln_Succ; n = n->ln_Succ)
        seen++;
    EXPECT_EQ(seen, 0);
    EXPECT_FALSE(queued) << "PutMsg from another task went through a forbid";
    Permit();
    other.join();
    EXPECT_EQ(GetMsg(port), &m.msg);
    SetSignal(0, 1u << port->mp_SigBit);
    DeleteMsgPort(port);
}

// ---- Semaphores --------------------------------------------------------------------

TEST_F(TaskFixture, SemaphoreIsReentrantForItsOwnerAndExclusiveBetweenTasks)
{
    SignalSemaphore sem;
    InitSemaphore(&sem);
    ObtainSemaphore(&sem);
    ObtainSemaphore(&sem);
    EXPECT_TRUE(AttemptSemaphore(&sem));
    EXPECT_EQ(sem.ss_NestCount, 3);
    EXPECT_EQ(sem.ss_Owner, FindTask(nullptr));
    // Tries from a new thread because a further attempt by the main task would just nest. A
    // success is released at once, so the semaphore is left as it was found.
    auto othersAttempt = [&] {
        bool got = false;
        std::thread([&] {
            got = AttemptSemaphore(&sem);
            if (got)
                ReleaseSemaphore(&sem);
        }).join();
        return got;
    };
    std::thread([&] { ReleaseSemaphore(&sem); }).join();
    EXPECT_EQ(sem.ss_NestCount, 3) << "only the owner can release";
    ReleaseSemaphore(&sem);
    ReleaseSemaphore(&sem);
    EXPECT_FALSE(othersAttempt()) << "still held once";
    ReleaseSemaphore(&sem);
    EXPECT_EQ(sem.ss_Owner, nullptr);
    EXPECT_TRUE(othersAttempt());
    ReleaseSemaphore(&sem);
    EXPECT_EQ(sem.ss_NestCount, 0) << "a release too many changes nothing";
}

TEST_F(TaskFixture, SemaphoreExcludesAndWakesWaiters)
{
    SignalSemaphore sem{};  // zero-filled, as records embedding one are
    InitSemaphore(&sem);
    long counter = 0;  // deliberately not atomic: only the semaphore protects it
    constexpr int ROUNDS = 20000;
    auto work = [&] {
        // Reading and writing counter are separate steps, so two tasks inside at once would lose
        // an increment. Obtaining twice also tests that the inner release does not let another
        // task in early. Three threads with 20000 rounds each must reach exactly 60000.
        for (int i = 0; i < ROUNDS; i++) {
            ObtainSemaphore(&sem);
            ObtainSemaphore(&sem);
            long seen = counter;
            counter = seen + 1;
            ReleaseSemaphore(&sem);
            ReleaseSemaphore(&sem);
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(counter, 3L * ROUNDS);

    ObtainSemaphore(&sem);
    std::atomic<bool> obtained{false};
    std::thread blocked([&] {
        ObtainSemaphore(&sem);
        obtained = true;
        ReleaseSemaphore(&sem);
    });
    sleepReal(30ms);
    EXPECT_FALSE(obtained) << "obtained while another task held it";
    ReleaseSemaphore(&sem);
    blocked.join();
    EXPECT_TRUE(obtained);
}

// ---- Processes ---------------------------------------------------------------------

struct ProcessProbe {
    // Plain fields are enough: the process fills them before ReplyMsg and the main task reads them
    // after the reply has come, so the message port puts the two in order.
    bool ran = false;
    Task *task = nullptr;
    ULONG reportedStack = 0;
    IPTR local = 0;
    BPTR currentDir = 0;
    bool portReady = false;
    Message *received = nullptr;
};
ProcessProbe probe;

void probeEntry()
{
    Process *me = (Process *)FindTask(nullptr);
    probe.task = &me->pr_Task;
    int local = 0;
    probe.local = (IPTR)&local;
    ULONG stack = 0;
    if (NewGetTaskAttrsA(&me->pr_Task, &stack, sizeof stack, TASKINFOTYPE_STACKSIZE, nullptr))
        probe.reportedStack = stack;
    probe.currentDir = me->pr_CurrentDir;
    probe.portReady = me->pr_MsgPort.mp_SigTask == me && me->pr_MsgPort.mp_Flags == PA_SIGNAL;
    probe.received = WaitPort(&me->pr_MsgPort);
    GetMsg(&me->pr_MsgPort);
    probe.ran = true;
    ReplyMsg(probe.received);
}

TEST_F(TaskFixture, CreateNewProcRunsTheEntryWithItsPortStackAndName)
{
    probe.ran = false;
    probe.received = nullptr;
    Process *self = (Process *)FindTask(nullptr);
    BPTR oldDir = self->pr_CurrentDir;
    // The old directory is put back as soon as CreateNewProc returns. The process may read its own
    // only later, so the value must have been copied by then.
    self->pr_CurrentDir = 0x1234;
    // Two stack sizes are given, 64000 and 48000, and the larger one has to win. NP_Entry goes in
    // as a void *, so the tag holds the whole address.
    auto tags = makeTagList(NP_Entry, (void *)probeEntry, NP_CodeType, CODETYPE_PPC, NP_PPCStackSize, 64000,
                            NP_StackSize, 48000, NP_Name, "Pondquill - decoder", NP_CopyVars, FALSE, NP_Input, 0,
                            NP_CloseInput, FALSE, NP_Output, 0, NP_CloseOutput, FALSE, NP_Error, 0, NP_CloseError,
                            FALSE, TAG_DONE);
    Process *proc = CreateNewProc(tags.data());
    self->pr_CurrentDir = oldDir;
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(MarshLiveProcesses(), 1u);
    EXPECT_STREQ(proc->pr_Task.tc_Node.ln_Name, "Pondquill - decoder");
    EXPECT_EQ(FindTask("Pondquill - decoder"), &proc->pr_Task);
    // The port takes a message the moment CreateNewProc returns.
    MsgPort *reply = CreateMsgPort();
    Message m{};
    m.mn_ReplyPort = reply;
    PutMsg(&proc->pr_MsgPort, &m);
    EXPECT_EQ(WaitPort(reply), &m);
    GetMsg(reply);
    EXPECT_TRUE(probe.ran);
    EXPECT_EQ(probe.task, &proc->pr_Task);
    EXPECT_EQ(probe.received, &m);
    EXPECT_TRUE(probe.portReady);
    EXPECT_EQ(probe.currentDir, (BPTR)0x1234) << "the creator's current directory is inherited";
    EXPECT_EQ(probe.reportedStack, 64000u) << "the largest size asked for";
    DeleteMsgPort(reply);
    EXPECT_TRUE(MarshWaitForProcesses(0, 5000));
    EXPECT_EQ(FindTask("Pondquill - decoder"), nullptr) << "an ended process is gone";
}

struct StackProbe {
    APTR lower, upper;
    IPTR local;
    ULONG reported;
    std::atomic<bool> done;
} stackProbe;

void stackEntry()
{
    Task *me = FindTask(nullptr);
    // volatile keeps the compiler from dropping the array and its two writes. Touching both ends
    // reaches 40000 bytes down, which fits the smaller size asked for, 48000, and would run off a
    // stack much smaller than promised.
    volatile char big[40000];  // most of the asked-for stack must really be there
    big[0] = 1;
    big[sizeof big - 1] = 1;
    stackProbe.local = (IPTR)&big[0];
    stackProbe.lower = me->tc_SPLower;
    stackProbe.upper = me->tc_SPUpper;
    NewGetTaskAttrsA(nullptr, &stackProbe.reported, sizeof(ULONG), TASKINFOTYPE_STACKSIZE, nullptr);
    stackProbe.done = true;
}

TEST_F(TaskFixture, TheMainTasksStackBoundsHoldItsFramesAndMatchItsSize)
{
    Task *me = FindTask(nullptr);
    ASSERT_EQ(me, MarshMainTask());
    volatile char here = 0;
    const auto at = (IPTR)&here;
    EXPECT_GT(at, (IPTR)me->tc_SPLower);
    EXPECT_LT(at, (IPTR)me->tc_SPUpper);
    ULONG reported = 0;
    ASSERT_TRUE(NewGetTaskAttrsA(me, &reported, sizeof reported, TASKINFOTYPE_STACKSIZE, nullptr));
    EXPECT_EQ((IPTR)me->tc_SPUpper - (IPTR)me->tc_SPLower, IPTR(reported));
    // The frames of main and of everything that called it lie near the top.
    EXPECT_LT((IPTR)me->tc_SPUpper - at, IPTR(reported) / 2);
}

TEST_F(TaskFixture, ProcessStackHoldsAtLeastWhatWasAskedFor)
{
    for (ULONG asked : {48000u, 200000u}) {
        stackProbe.done = false;
        auto tags = makeTagList(NP_Entry, (void *)stackEntry, NP_StackSize, asked, NP_Name, "stack", TAG_DONE);
        ASSERT_NE(CreateNewProc(tags.data()), nullptr);
        ASSERT_TRUE(MarshWaitForProcesses(0, 5000));
        ASSERT_TRUE(stackProbe.done);
        EXPECT_EQ(stackProbe.reported, asked);
        // The reported size has to equal the one asked for, while the real one may be larger, for
        // instance by rounding; hence equality above and only a lower limit here.
        EXPECT_GE((IPTR)stackProbe.upper - (IPTR)stackProbe.lower, asked);
        EXPECT_GT(stackProbe.local, (IPTR)stackProbe.lower);
        EXPECT_LT(stackProbe.local, (IPTR)stackProbe.upper);
    }
}

void emptyEntry() {}

TEST_F(TaskFixture, CreateNewProcFailuresReturnNullAndSetTheReason)
{
    Process *self = (Process *)FindTask(nullptr);
    auto noEntry = makeTagList(NP_Name, "nothing to run", TAG_DONE);
    EXPECT_EQ(CreateNewProc(noEntry.data()), nullptr);
    EXPECT_EQ(self->pr_Result2, ERROR_REQUIRED_ARG_MISSING);
    auto tags = makeTagList(NP_Entry, (void *)emptyEntry, NP_Name, "short lived", TAG_DONE);
    // The refused attempt must also undo what it had begun: no process may stay counted, and the
    // same tags have to work in the loop that follows.
    MarshFailAllocation(1);
    EXPECT_EQ(CreateNewProc(tags.data()), nullptr);
    EXPECT_EQ(self->pr_Result2, ERROR_NO_FREE_STORE);
    EXPECT_EQ(MarshLiveProcesses(), 0u);
    for (int i = 0; i < 20; i++)
        ASSERT_NE(CreateNewProc(tags.data()), nullptr);
    EXPECT_TRUE(MarshWaitForProcesses(0, 5000));
}

// Tasks allocating at once share one count: exactly one of them gets the n-th.
TEST_F(TaskFixture, TheNthAllocationFailsOnceAmongTasksAllocatingAtOnce)
{
    constexpr int THREADS = 6, EACH = 400;
    // Six threads with 400 requests each make 2400, so these are the first, one in between and the
    // last. The last is hit only if no request goes uncounted: with one lost update the count
    // would end at 2399 and nothing would be refused.
    for (ULONG n : {1u, 777u, 2400u}) {
        std::atomic<int> refused{0};
        MarshFailAllocation(n);
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; t++)
            threads.emplace_back([&refused] {
                for (int i = 0; i < EACH; i++) {
                    APTR block = AllocVec(24, MEMF_ANY);
                    if (!block)
                        refused++;
                    FreeVec(block);
                }
            });
        for (std::thread &thread : threads)
            thread.join();
        MarshFailAllocation(0);
        EXPECT_EQ(refused.load(), 1) << "the " << n << "-th of " << THREADS * EACH;
    }
}

// ---- Forbid ------------------------------------------------------------------------

struct FinalReply {
    // The record is in static storage, as the process still writes to the flags after replying.
    // replied says that the answer is queued, finished that the entry function is at its end.
    Message msg;
    std::atomic<bool> replied{false};
    std::atomic<bool> finished{false};
} finalReply;

void forbidAndEndEntry()
{
    Process *me = (Process *)FindTask(nullptr);
    Message *order = WaitPort(&me->pr_MsgPort);
    GetMsg(&me->pr_MsgPort);
    // No Permit follows: the forbid lasts until the process ends. Since it is taken before
    // ReplyMsg, the reply can be queued early, but the main task cannot return from its wait while
    // this process still runs.
    Forbid();
    ReplyMsg(order);
    finalReply.replied = true;
    // Everything from here to the end must be over before the main task looks.
    sleepReal(100ms);
    finalReply.finished = true;
}

TEST_F(TaskFixture, ForbiddenReplyIsSeenOnlyAfterTheProcessHasEnded)
{
    // Both ways of taking the reply: waiting for it, and finding it already queued.
    for (bool arrivesFirst : {false, true}) {
        finalReply.replied = false;
        finalReply.finished = false;
        MsgPort *reply = CreateMsgPort();
        finalReply.msg = Message{};
        finalReply.msg.mn_ReplyPort = reply;
        auto tags = makeTagList(NP_Entry, (void *)forbidAndEndEntry, NP_Name, "forbidder", TAG_DONE);
        Process *proc = CreateNewProc(tags.data());
        ASSERT_NE(proc, nullptr);
        PutMsg(&proc->pr_MsgPort, &finalReply.msg);
        // Once replied is set, the message is in the port, so WaitPort finds it there without
        // sleeping and has to hold back all the same. The loop sleeps in real time because a Wait
        // of any kind would already be held back.
        if (arrivesFirst)
            while (!finalReply.replied)
                sleepReal(1ms);
        WaitPort(reply);
        EXPECT_TRUE(finalReply.finished) << "WaitPort returned while the process still ran; arrivesFirst="
                                         << arrivesFirst;
        EXPECT_EQ(MarshLiveProcesses(), 0u) << "arrivesFirst=" << arrivesFirst;
        EXPECT_EQ(GetMsg(reply), &finalReply.msg);
        DeleteMsgPort(reply);
    }
}

TEST_F(TaskFixture, ForbiddenEndHoldsBackWaitToo)
{
    finalReply.replied = false;
    finalReply.finished = false;
    MsgPort *reply = CreateMsgPort();
    finalReply.msg = Message{};
    finalReply.msg.mn_ReplyPort = reply;
    auto tags = makeTagList(NP_Entry, (void *)forbidAndEndEntry, NP_Name, "forbidder", TAG_DONE);
    Process *proc = CreateNewProc(tags.data());
    ASSERT_NE(proc, nullptr);
    PutMsg(&proc->pr_MsgPort, &finalReply.msg);
    // Waits for the bare signal of the port, so the holding back has to be part of Wait and not
    // just of WaitPort.
    Wait(1u << reply->mp_SigBit);
    EXPECT_TRUE(finalReply.finished);
    EXPECT_EQ(MarshLiveProcesses(), 0u);
    EXPECT_EQ(GetMsg(reply), &finalReply.msg);
    DeleteMsgPort(reply);
}

TEST_F(TaskFixture, ForbidHoldsBackWakingUntilPermitOrWait)
{
    std::atomic<Task *> otherTask{nullptr};
    std::atomic<int> wakes{0};
    Task *me = FindTask(nullptr);
    std::thread other([&] {
        otherTask = FindTask(nullptr);
        for (int i = 0; i < 2; i++) {
            Wait(SIGBREAKF_CTRL_F);
            wakes++;
            Signal(me, SIGBREAKF_CTRL_E);
        }
    });
    while (!otherTask)
        sleepReal(1ms);

    Forbid();
    Forbid();
    // Forbids nest: after two Forbid and one Permit one of them is still open, so the other task
    // stays held back.
    Permit();
    Signal(otherTask, SIGBREAKF_CTRL_F);
    sleepReal(50ms);
    EXPECT_EQ(wakes, 0) << "another task returned from Wait during a forbid";
    // Waiting breaks the forbid for as long as the wait lasts, and takes it back after.
    EXPECT_EQ(Wait(SIGBREAKF_CTRL_E), SIGBREAKF_CTRL_E);
    EXPECT_EQ(wakes, 1);
    Signal(otherTask, SIGBREAKF_CTRL_F);
    sleepReal(50ms);
    EXPECT_EQ(wakes, 1) << "the forbid was not taken back after the wait";
    Permit();
    other.join();
    EXPECT_EQ(wakes, 2);
    // The second round sent another CTRL_E that nobody waited for. The join before this makes sure
    // that it has arrived.
    SetSignal(0, SIGBREAKF_CTRL_E);
}

TEST_F(TaskFixture, WaitingForASemaphoreLetsGoOfAForbid)
{
    // The holder must return from a Wait before it can release; were the forbid kept
    // while the main task waits for the semaphore, neither could go on.
    SignalSemaphore sem;
    InitSemaphore(&sem);
    Task *me = FindTask(nullptr);
    std::atomic<Task *> holder{nullptr};
    std::thread other([&] {
        ObtainSemaphore(&sem);
        // Set after the semaphore is obtained, so the main task cannot get there first and its
        // ObtainSemaphore below really has to wait.
        holder = FindTask(nullptr);
        Wait(SIGBREAKF_CTRL_F);
        ReleaseSemaphore(&sem);
        Signal(me, SIGBREAKF_CTRL_E);
    });
    while (!holder)
        sleepReal(1ms);
    Forbid();
    Signal(holder, SIGBREAKF_CTRL_F);
    ObtainSemaphore(&sem);
    EXPECT_EQ(sem.ss_Owner, me);
    Permit();
    ReleaseSemaphore(&sem);
    other.join();
    SetSignal(0, SIGBREAKF_CTRL_E);
}

// ---- Stack swap --------------------------------------------------------------------

struct SwapProbe {
    IPTR local;
    Task *task;
    ULONG reported;
} swapProbe;

LONG swapRoutine()
{
    volatile char mark[256];
    mark[0] = 0;
    swapProbe.local = (IPTR)&mark[0];
    swapProbe.task = FindTask(nullptr);
    NewGetTaskAttrsA(swapProbe.task, &swapProbe.reported, sizeof(ULONG), TASKINFOTYPE_STACKSIZE, nullptr);
    return 4242;
}

TEST_F(TaskFixture, StackSwapRunsOnTheGivenStackAsTheSameTask)
{
    auto runOn = [](ULONG size) {
        char *block = (char *)AllocVec(size, MEMF_PUBLIC);
        EXPECT_NE(block, nullptr);
        // The fields are the lower bound, the upper bound and the starting pointer, which is at
        // the upper end because the stack grows down. That address is one past the block, so the
        // checks below leave it out of the valid range.
        StackSwapStruct sss{block, (IPTR)(block + size), block + size};
        swapProbe = {};
        LONG result = NewPPCStackSwap(&sss, swapRoutine, nullptr);
        EXPECT_EQ(result, 4242);
        EXPECT_GE(swapProbe.local, (IPTR)block) << size;
        EXPECT_LT(swapProbe.local, (IPTR)block + size) << size;
        EXPECT_EQ(swapProbe.reported, size);
        FreeVec(block);
    };
    Task *me = FindTask(nullptr);
    ULONG before = 0;
    ASSERT_TRUE(NewGetTaskAttrsA(me, &before, sizeof before, TASKINFOTYPE_STACKSIZE, nullptr));
    EXPECT_GE(before, 64000u) << "the main thread's real stack";
    runOn(64000);
    EXPECT_EQ(swapProbe.task, me);
    ULONG after = 0;
    NewGetTaskAttrsA(me, &after, sizeof after, TASKINFOTYPE_STACKSIZE, nullptr);
    EXPECT_EQ(after, before) << "the old stack is back";
    std::thread([&] {
        runOn(128 * 1024);
        EXPECT_EQ(swapProbe.task, FindTask(nullptr));
    }).join();
    // The size of the buffer decides: 4 or 8 bytes are accepted and filled, while 2 are too few
    // for the value and the call returns FALSE. The attribute number 99 is refused too.
    UQUAD wide = 0;
    EXPECT_TRUE(NewGetTaskAttrsA(me, &wide, sizeof wide, TASKINFOTYPE_STACKSIZE, nullptr));
    EXPECT_EQ(wide, before);
    UWORD tooSmall = 0;
    EXPECT_FALSE(NewGetTaskAttrsA(me, &tooSmall, sizeof tooSmall, TASKINFOTYPE_STACKSIZE, nullptr));
    EXPECT_FALSE(NewGetTaskAttrsA(me, &after, sizeof after, 99, nullptr));
}

// ---- Clock and alarms --------------------------------------------------------------

TEST_F(TaskFixture, ManualClockDeliversAlarmsWhenTheyFallDue)
{
    // With FALSE the time moves only through MarshAdvanceClock; TRUE, used further down, lets it
    // jump by itself when every task waits.
    MarshUseVirtualClock(FALSE);
    ASSERT_TRUE(MarshClockIsVirtual());
    Task *me = FindTask(nullptr);
    constexpr ULONG A = 1u << 20, B = 1u << 21, C = 1u << 22, D = 1u << 23;
    UQUAD t0 = MarshNowMillis();
    // The alarms are added out of order, so delivery has to follow the due time and not the order
    // of the calls.
    MarshAddAlarm(me, t0 + 30, C);
    MarshAddAlarm(me, t0 + 10, A);
    MarshAddAlarm(me, t0 + 20, B);
    ULONG cancelled = MarshAddAlarm(me, t0 + 15, D);
    EXPECT_NE(cancelled, 0u);
    MarshRemoveAlarm(cancelled);
    MarshRemoveAlarm(cancelled);
    struct Step {
        UQUAD advance;
        ULONG want;
    } steps[] = {{5, 0}, {5, A}, {9, 0}, {1, B}, {100, C}, {100, 0}};
    UQUAD moved = 0;
    // The clock goes to +5, +10, +19, +20, +120 and +220. A comes at +10, nothing at +19 although
    // the cancelled alarm was due at +15, B at exactly +20, C with the jump over +30, and nothing
    // comes twice. D is in the mask so that its signal would show.
    for (const Step &s : steps) {
        MarshAdvanceClock(s.advance);
        moved += s.advance;
        EXPECT_EQ(MarshNowMillis(), t0 + moved);
        EXPECT_EQ(SetSignal(0, A | B | C | D), s.want) << "at +" << moved;
    }
    MarshAddAlarm(me, t0, A);
    EXPECT_EQ(SetSignal(0, A), A) << "an alarm already due is delivered at once";
    EXPECT_EQ(MarshAddAlarm(nullptr, 0, A), 0u);
    EXPECT_EQ(MarshAddAlarm(me, 0, 0), 0u);
}

struct Ticker {
    std::vector<UQUAD> wokeAt;
    Task *parent;
} ticker;

void tickerEntry()
{
    Task *me = FindTask(nullptr);
    BYTE bit = AllocSignal(-1);
    for (int i = 0; i < 3; i++) {
        // Each alarm is set from the time of the last wake, so under the virtual clock the wakes
        // fall at exactly +100, +200 and +300.
        MarshAddAlarm(me, MarshNowMillis() + 100, 1u << bit);
        Wait(1u << bit);
        ticker.wokeAt.push_back(MarshNowMillis());
    }
    FreeSignal(bit);
    Signal(ticker.parent, SIGBREAKF_CTRL_F);
}

TEST_F(TaskFixture, AutoAdvanceJumpsOnlyWhenEveryTaskWaits)
{
    MarshUseVirtualClock(TRUE);
    UQUAD t0 = MarshNowMillis();
    ticker = {{}, FindTask(nullptr)};
    auto tags = makeTagList(NP_Entry, (void *)tickerEntry, NP_Name, "ticker", TAG_DONE);
    ASSERT_NE(CreateNewProc(tags.data()), nullptr);
    // The main task is running (sleeping in real time is not a Wait): time stands still.
    sleepReal(50ms);
    EXPECT_EQ(MarshNowMillis(), t0);
    EXPECT_TRUE(ticker.wokeAt.empty());
    // From here both tasks wait, so the clock jumps to the ticker's next alarm, three times in a
    // row, until the ticker signals that it is done.
    EXPECT_EQ(Wait(SIGBREAKF_CTRL_F), SIGBREAKF_CTRL_F);
    EXPECT_EQ(ticker.wokeAt, (std::vector<UQUAD>{t0 + 100, t0 + 200, t0 + 300}));
    EXPECT_EQ(MarshNowMillis(), t0 + 300);

    // Alone, the main task's own alarm is the next thing to happen.
    MarshAddAlarm(FindTask(nullptr), t0 + 1000, SIGBREAKF_CTRL_E);
    EXPECT_EQ(Wait(SIGBREAKF_CTRL_E), SIGBREAKF_CTRL_E);
    EXPECT_EQ(MarshNowMillis(), t0 + 1000);
}

TEST_F(TaskFixture, RealClockWaitWakesForAnAlarm)
{
    ASSERT_FALSE(MarshClockIsVirtual());
    Task *me = FindTask(nullptr);
    UQUAD start = MarshNowMillis();
    MarshAddAlarm(me, start + 30, SIGBREAKF_CTRL_E);
    ULONG never = MarshAddAlarm(me, start + 20, SIGBREAKF_CTRL_D);
    MarshRemoveAlarm(never);
    // The removed alarm was due 10 ms earlier. Waiting for its bit as well shows that it stays
    // away: the result has CTRL_E alone.
    EXPECT_EQ(Wait(SIGBREAKF_CTRL_E | SIGBREAKF_CTRL_D), SIGBREAKF_CTRL_E);
    EXPECT_GE(MarshNowMillis(), start + 30);
    // An alarm added while the task already sleeps shortens the sleep.
    std::thread([me] {
        sleepReal(10ms);
        MarshAddAlarm(me, MarshNowMillis() + 10, SIGBREAKF_CTRL_F);
    }).join();
    EXPECT_EQ(Wait(SIGBREAKF_CTRL_F), SIGBREAKF_CTRL_F);
}

// ---- Terminal break signals --------------------------------------------------------

TEST_F(TaskFixture, InterruptAndTerminateBecomeCtrlCOfTheMainTask)
{
    FindTask(nullptr);
    for (int sig : {SIGINT, SIGTERM}) {
        // raise returns only after the handler has run; without a handler the signal would end the
        // test program. The Wait below also takes CTRL_C away, so the second pass cannot be
        // satisfied by the first.
        raise(sig);
        EXPECT_EQ(Wait(SIGBREAKF_CTRL_C), SIGBREAKF_CTRL_C) << sig;
    }
}

}  // namespace
