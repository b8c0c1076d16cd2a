// The application: identity, members and their failure rule, sleep and iconify through
// the windows, and the input loop with return ids, timers, signal handlers and the
// windows' shared message port. Timers run on the virtual clock.
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class ApplicationTest : public ::testing::Test {
protected:
    // With FALSE a test moves the clock itself by MarshAdvanceClock. The mode outlasts a test, so
    // the one that switches to TRUE has to switch back.
    static void SetUpTestSuite() { MarshUseVirtualClock(FALSE); }
    void SetUp() override
    {
        // The classes are made before the blocks are counted; otherwise those that stay would look
        // like a leak of the first test.
        makeToolkitClasses();
        liveBefore = MarshLiveBlocks();
    }
    void TearDown() override { EXPECT_EQ(MarshLiveBlocks(), liveBefore) << "blocks left behind"; }

    // One turn of the program's input loop, without blocking: what NewInput returns.
    LONG turn(Object *app, ULONG arrived = 0)
    {
        // The variable works both ways: it hands in the signals that arrived and comes back as the
        // mask to wait for, which is kept in waitMask.
        ULONG signals = arrived;
        const LONG id = (LONG)DoMethod(app, MUIM_Application_NewInput, &signals);
        waitMask = signals;
        return id;
    }
    // Blocks in use before the test body; TearDown expects the same number again.
    ULONG liveBefore = 0;
    // What the last turn said the loop should wait for.
    ULONG waitMask = 0;
};

IPTR attr(Object *obj, ULONG id)
{
    // Starts at 0, so an attribute that GetAttr does not fill in reads as 0, the same as one that
    // is unset.
    IPTR value = 0;
    GetAttr(id, obj, &value);
    return value;
}

TEST_F(ApplicationTest, KeepsCopiesOfItsIdentityTexts)
{
    // A writable buffer, because it is overwritten after creation. If the application had kept the
    // pointer, its title would read "changed".
    char title[16];
    std::strcpy(title, "Pondquill");
    static CONST_STRPTR usedClasses[] = {nullptr};
    Object *app = MUI_NewObject(MUIC_Application,
                                MUIA_Application_Title, title,
                                MUIA_Application_Base, "PONDQUILL",
                                MUIA_Application_Version, "$VER: Pondquill 0.8 (22.12.2005)",
                                MUIA_Application_Copyright, "c",
                                MUIA_Application_Description, "d",
                                MUIA_Application_HelpFile, "PROGDIR:Pondquill.guide",
                                MUIA_Application_UsedClasses, usedClasses,
                                MUIA_Application_UseCommodities, FALSE,
                                MUIA_Application_UseRexx, FALSE,
                                TAG_DONE);
    ASSERT_NE(app, nullptr);
    std::strcpy(title, "changed");
    struct Case {
        ULONG id;
        const char *want;
    } texts[] = {
        {MUIA_Application_Title, "Pondquill"},
        {MUIA_Application_Base, "PONDQUILL"},
        {MUIA_Application_Version, "$VER: Pondquill 0.8 (22.12.2005)"},
        {MUIA_Application_Copyright, "c"},
        {MUIA_Application_Description, "d"},
        {MUIA_Application_HelpFile, "PROGDIR:Pondquill.guide"},
    };
    for (const Case &c : texts)
        EXPECT_STREQ((CONST_STRPTR)attr(app, c.id), c.want) << std::hex << c.id;
    EXPECT_EQ(attr(app, MUIA_Application_Author), 0u) << "not given";
    // The list of classes comes back as the same pointer, unlike the texts, so the array has to
    // outlive the application; here it is static.
    EXPECT_EQ(attr(app, MUIA_Application_UsedClasses), (IPTR)usedClasses);
    EXPECT_EQ(attr(app, MUIA_Application_UseRexx), 0u);
    MUI_DisposeObject(app);

    struct BaseCase {
        const char *given;
        const char *want;  // NULL: no settings key at all
    } bases[] = {{"../../etc", ".._.._etc"}, {"..", nullptr}, {"", nullptr}, {"My App", "My_App"}};
    // The base becomes the name of the settings key, so it must not lead out of a folder. Slashes
    // and blanks turn into underscores: "../../etc" gives ".._.._etc", one plain name. An empty
    // base and ".." give no key.
    for (const BaseCase &c : bases) {
        Object *named = MUI_NewObject(MUIC_Application, MUIA_Application_Base, c.given, TAG_DONE);
        ASSERT_NE(named, nullptr);
        if (c.want)
            EXPECT_STREQ(muiApplicationBase(named), c.want) << c.given;
        else
            EXPECT_EQ(muiApplicationBase(named), nullptr) << c.given;
        MUI_DisposeObject(named);
    }
}

TEST_F(ApplicationTest, AMissingWindowMakesCreationFailAndDisposesWhatWasGiven)
{
    const struct NewMenu menu[] = {
        {NM_TITLE, "T", nullptr, 0, 0, nullptr},
        {NM_ITEM, "I", nullptr, 0, 0, nullptr},
        {NM_END, nullptr, nullptr, 0, 0, nullptr},
    };
    // The null window stands last, after a good window and a menu strip were handed over. A
    // creation that fails still owns what it was given, since the caller has kept no pointer to
    // dispose of it.
    Object *app = MUI_NewObject(MUIC_Application,
                                MUIA_Application_Window, newFakeWindow(),
                                MUIA_Application_Menustrip, MUI_MakeObject(MUIO_MenustripNM, menu, 0),
                                MUIA_Application_Window, nullptr,
                                TAG_DONE);
    EXPECT_EQ(app, nullptr);
    EXPECT_EQ(MarshLiveBlocks(), liveBefore) << "the window and the strip were disposed";

    // Out of memory at any step of creation: no application and nothing left over.
    for (ULONG n = 1; n < 12; n++) {
        // The count also covers newFakeWindow, which runs before MUI_NewObject as one of its
        // arguments. If that fails, its null result is the missing window from above. Should n lie
        // beyond the last allocation, creation succeeds and the object is simply disposed of.
        MarshFailAllocation(n);
        Object *made = MUI_NewObject(MUIC_Application, MUIA_Application_Window, newFakeWindow(), TAG_DONE);
        // Failing is switched off before the clean-up, so that it cannot hit a later allocation.
        MarshFailAllocation(0);
        MUI_DisposeObject(made);
        EXPECT_EQ(MarshLiveBlocks(), liveBefore) << "failing allocation " << n;
    }
}

TEST_F(ApplicationTest, WindowsAreMembersAndGoWithTheApplication)
{
    Object *first = newFakeWindow();
    Object *app = MUI_NewObject(MUIC_Application, MUIA_Application_Window, first, TAG_DONE);
    ASSERT_NE(app, nullptr);
    Object *second = newFakeWindow();
    EXPECT_TRUE(DoMethod(app, OM_ADDMEMBER, second));
    // A refused second add matters for ownership: a window listed twice would be disposed of
    // twice.
    EXPECT_FALSE(DoMethod(app, OM_ADDMEMBER, second)) << "already a member";
    EXPECT_EQ(muiFindApplication(second), app);
    EXPECT_EQ(attr(second, MUIA_ApplicationObject), (IPTR)app);

    EXPECT_TRUE(DoMethod(app, OM_REMMEMBER, second));
    EXPECT_EQ(muiFindApplication(second), nullptr);
    EXPECT_FALSE(DoMethod(app, OM_REMMEMBER, second)) << "no longer a member";
    // Once removed, the window belongs to the test again and the application no longer disposes of
    // it.
    MUI_DisposeObject(second);
    MUI_DisposeObject(app);  // disposes of first
}

TEST_F(ApplicationTest, SleepNestsAndReachesTheWindowsOnlyAtItsEdges)
{
    Object *win = newFakeWindow();
    Object *app = MUI_NewObject(MUIC_Application, MUIA_Application_Window, win, TAG_DONE);
    ASSERT_NE(app, nullptr);
    Recorder recorder;
    Object *target = newRecorder(&recorder);
    // The 2 counts the words that follow the target: the method and the trigger value.
    DoMethod(app, MUIM_Notify, MUIA_Application_Sleep, MUIV_EveryTime, target, 2, TEST_Method_Note, MUIV_TriggerValue);
    // Sleep is a counter. Two TRUE need two FALSE, so the window changes at steps 0 and 3. The
    // FALSE at step 4 finds the counter at 0 and leaves it there; if it went to -1, the TRUE at
    // step 5 would not put the window to sleep. windowChanges is a running total, not a number for
    // each step.
    struct Step {
        BOOL set;
        IPTR asleep;
        ULONG windowChanges;
    } steps[] = {{TRUE, 1, 1}, {TRUE, 1, 1}, {FALSE, 1, 1}, {FALSE, 0, 2}, {FALSE, 0, 2}, {TRUE, 1, 3}, {FALSE, 0, 4}};
    int i = 0;
    for (const Step &s : steps) {
        SetAttrs(app, MUIA_Application_Sleep, s.set, TAG_DONE);
        EXPECT_EQ(attr(app, MUIA_Application_Sleep), s.asleep) << "step " << i;
        EXPECT_EQ(fakeWindowData(win)->sleepChanges, s.windowChanges) << "step " << i;
        i++;
    }
    EXPECT_EQ(recorder.calls.size(), 4u) << "notified at the edges only";

    SetAttrs(app, MUIA_Application_Sleep, TRUE, TAG_DONE);
    Object *late = newFakeWindow();
    // The member has to take on the state of the application when it joins and lose it when it
    // leaves, or it would stay asleep with nobody to wake it.
    DoMethod(app, OM_ADDMEMBER, late);
    EXPECT_TRUE(fakeWindowData(late)->sleeping) << "a window joining a sleeping application";
    DoMethod(app, OM_REMMEMBER, late);
    EXPECT_FALSE(fakeWindowData(late)->sleeping) << "a window leaving it";
    MUI_DisposeObject(late);
    // Waking the application still notifies the target, so the target is disposed of only after
    // this.
    SetAttrs(app, MUIA_Application_Sleep, FALSE, TAG_DONE);
    MUI_DisposeObject(target);
    MUI_DisposeObject(app);
}

TEST_F(ApplicationTest, IconifyClosesTheOpenWindowsAndReopensThemAfter)
{
    Object *open = newFakeWindow();
    Object *closed = newFakeWindow();
    Object *app = MUI_NewObject(MUIC_Application, MUIA_Application_Window, open, MUIA_Application_Window, closed,
                                TAG_DONE);
    ASSERT_NE(app, nullptr);
    SetAttrs(open, MUIA_Window_Open, TRUE, TAG_DONE);
    // Iconified is set by MUIM_Set here and by SetAttrs below; both ways have to reach the
    // windows.
    DoMethod(app, MUIM_Set, MUIA_Application_Iconified, TRUE);
    EXPECT_EQ(attr(app, MUIA_Application_Iconified), 1u);
    EXPECT_EQ(attr(open, MUIA_Window_Open), 0u);
    SetAttrs(app, MUIA_Application_Iconified, FALSE, TAG_DONE);
    EXPECT_EQ(attr(open, MUIA_Window_Open), 1u);
    EXPECT_EQ(attr(closed, MUIA_Window_Open), 0u) << "a window that was closed stays closed";
    MUI_DisposeObject(app);
}

TEST_F(ApplicationTest, ReturnIdQuitEndsALoopWrittenLikeTheProgramsOwn)
{
    MarshUseVirtualClock(TRUE);  // Wait moves the clock on to the next timer
    Recorder recorder;
    Object *ticker = newRecorder(&recorder, 0);  // timer methods carry no words
    Object *app = MUI_NewObject(MUIC_Application, TAG_DONE);
    ASSERT_NE(app, nullptr);
    // Cleared first, so the fields not set here are zero. The node stays the caller's and lives on
    // the stack, so it is removed before the function ends.
    struct MUI_InputHandlerNode timer = {};
    timer.ihn_Object = ticker;
    timer.ihn_Millis = 250;
    timer.ihn_Flags = MUIIHNF_TIMER;
    timer.ihn_Method = TEST_Method_Note;
    DoMethod(app, MUIM_Application_AddInputHandler, &timer);
    // The fourth tick asks to quit from inside the loop, as the Quit menu item does.
    recorder.onCall = [&](const RecordedCall &) {
        if (recorder.calls.size() == 4)
            DoMethod(app, MUIM_Application_ReturnID, MUIV_Application_ReturnID_Quit);
    };
    const UQUAD start = MarshNowMillis();

    ULONG signals = 0;
    int turns = 0;
    // NewInput either returns an id or leaves in signals what to wait for; 0 means it wants to be
    // called again at once. The signals Wait returns go back in with the next call. Quit arrives
    // as a return value, so a pushed id must end the loop even though it was sent from inside a
    // timer method.
    while ((LONG)DoMethod(app, MUIM_Application_NewInput, &signals) != MUIV_Application_ReturnID_Quit) {
        if (signals) {
            signals = Wait(signals | SIGBREAKF_CTRL_C);
            if (signals & SIGBREAKF_CTRL_C)
                break;
        }
        // Turns a loop that misses the quit id into a failed test instead of one that hangs.
        ASSERT_LT(++turns, 100) << "the loop does not end";
    }
    ASSERT_EQ(recorder.calls.size(), 4u);
    // Since Wait jumps straight to the next timer, the ticks come at exactly 250, 500, 750 and
    // 1000.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(recorder.calls[i].at - start, UQUAD(250 * (i + 1))) << "tick " << i;
    DoMethod(app, MUIM_Application_RemInputHandler, &timer);
    MUI_DisposeObject(app);
    MUI_DisposeObject(ticker);
    MarshUseVirtualClock(FALSE);
}

// Returns a copy that is not yet installed. The caller has to keep its variable in place while the
// application holds the node.
struct MUI_InputHandlerNode timerNode(Object *obj, UWORD millis, ULONG method)
{
    struct MUI_InputHandlerNode node = {};
    node.ihn_Object = obj;
    node.ihn_Millis = millis;
    node.ihn_Flags = MUIIHNF_TIMER;
    node.ihn_Method = method;
    return node;
}

// Two timers write to the same recorder; this picks the calls of one method and gives their times
// counted from start.
std::vector<UQUAD> offsets(const Recorder &recorder, ULONG method, UQUAD start)
{
    std::vector<UQUAD> at;
    for (const RecordedCall &call : recorder.calls)
        if (call.method == method)
            at.push_back(call.at - start);
    return at;
}

TEST_F(ApplicationTest, TimersKeepTheirPeriodsAndCanBeReArmedFromTheirOwnMethod)
{
    Object *app = MUI_NewObject(MUIC_Application, TAG_DONE);
    ASSERT_NE(app, nullptr);
    Recorder recorder;
    Object *obj = newRecorder(&recorder, 0);
    struct MUI_InputHandlerNode steady = timerNode(obj, 40, TEST_Method_Note);
    struct MUI_InputHandlerNode growing = timerNode(obj, 50, TEST_Method_Other);
    // Like the mascot's animation: every tick removes its node and installs it again
    // with the next period.
    recorder.onCall = [&](const RecordedCall &call) {
        if (call.method != TEST_Method_Other)
            return;
        // The node is taken out before its period changes and put back from within its own call,
        // so the application must bear changes to its handlers while it runs them.
        DoMethod(app, MUIM_Application_RemInputHandler, &growing);
        growing.ihn_Millis += 10;
        DoMethod(app, MUIM_Application_AddInputHandler, &growing);
    };
    const UQUAD start = MarshNowMillis();
    DoMethod(app, MUIM_Application_AddInputHandler, &steady);
    DoMethod(app, MUIM_Application_AddInputHandler, &growing);
    // Steps of 5 ms divide all the periods used here, so a turn falls exactly on each due time and
    // no tick is seen late.
    for (int ms = 0; ms < 200; ms += 5) {
        MarshAdvanceClock(5);
        turn(app);
    }
    EXPECT_EQ(offsets(recorder, TEST_Method_Note, start), (std::vector<UQUAD>{40, 80, 120, 160, 200}));
    // The period grows by 10 with each tick: 50, then 50 + 60 = 110, then 110 + 70 = 180. The next
    // would be at 260, after the loop has ended. The steady timer keeps its 40 meanwhile.
    EXPECT_EQ(offsets(recorder, TEST_Method_Other, start), (std::vector<UQUAD>{50, 110, 180}));

    // Removed: it fires no more.
    DoMethod(app, MUIM_Application_RemInputHandler, &steady);
    DoMethod(app, MUIM_Application_RemInputHandler, &growing);
    recorder.calls.clear();
    MarshAdvanceClock(500);
    turn(app);
    EXPECT_TRUE(recorder.calls.empty());

    // A period of 0 fires at every turn of the loop, and waiting for it does not block.
    struct MUI_InputHandlerNode immediate = timerNode(obj, 0, TEST_Method_Note);
    DoMethod(app, MUIM_Application_AddInputHandler, &immediate);
    // The clock stands still between these two turns. Each turn calls the handler once; if it ran
    // until nothing was due, a period of 0 would never let it return.
    turn(app);
    turn(app);
    EXPECT_EQ(recorder.calls.size(), 2u);
    // SetSignal(0, 0) reads the pending signals without changing them. One of those in waitMask is
    // already set, so a Wait for them would return at once.
    EXPECT_NE(SetSignal(0, 0) & waitMask, 0u) << "the alarm for the next turn is already there";
    DoMethod(app, MUIM_Application_RemInputHandler, &immediate);
    MUI_DisposeObject(app);
    MUI_DisposeObject(obj);
}

TEST_F(ApplicationTest, SignalHandlersRunWhenTheirSignalsArrive)
{
    Object *app = MUI_NewObject(MUIC_Application, TAG_DONE);
    ASSERT_NE(app, nullptr);
    Recorder recorder;
    Object *obj = newRecorder(&recorder, 0);
    // -1 asks for whichever signal is free, and a negative result means there is none. The handler
    // wants a mask, not the number, hence the shift.
    const BYTE signal = AllocSignal(-1);
    ASSERT_GE(signal, 0);
    struct MUI_InputHandlerNode handler = {};
    handler.ihn_Object = obj;
    handler.ihn_Signals = 1u << signal;
    handler.ihn_Method = TEST_Method_Note;
    DoMethod(app, MUIM_Application_AddInputHandler, &handler);

    turn(app);
    EXPECT_TRUE(recorder.calls.empty()) << "no signal, no call";
    EXPECT_NE(waitMask & (1u << signal), 0u) << "the loop is told to wait for it";
    // Here the signal is only passed as an argument and is not set on the task, as after a Wait
    // that has already cleared it.
    turn(app, 1u << signal);
    EXPECT_EQ(recorder.calls.size(), 1u) << "passed in by the loop";
    // The reverse case: the signal is set on the task, but the loop passes 0. NewInput has to look
    // at the pending signals itself, or a program busy elsewhere would lose the event.
    Signal(FindTask(nullptr), 1u << signal);
    turn(app);
    EXPECT_EQ(recorder.calls.size(), 2u) << "pending while the loop was not waiting";
    DoMethod(app, MUIM_Application_RemInputHandler, &handler);
    turn(app, 1u << signal);
    EXPECT_EQ(recorder.calls.size(), 2u) << "removed";
    // Freed only after its handler is removed, so that the application does not wait for a signal
    // that may by then belong to someone else.
    FreeSignal(signal);
    MUI_DisposeObject(app);
    MUI_DisposeObject(obj);
}

TEST_F(ApplicationTest, WindowMessagesGoToTheWindowTheyBelongTo)
{
    Object *first = newFakeWindow(1);
    Object *second = newFakeWindow(2);
    Object *app = MUI_NewObject(MUIC_Application, MUIA_Application_Window, first, MUIA_Application_Window, second,
                                TAG_DONE);
    ASSERT_NE(app, nullptr);
    struct MsgPort *replies = CreateMsgPort();
    // The messages live on the stack, so they must be back before the function returns. mn_Length
    // is borrowed to carry the number of the fake window meant.
    struct Message messages[3] = {};
    const UWORD owners[3] = {2, 1, 9};  // 9: no window of the application
    for (int i = 0; i < 3; i++) {
        messages[i].mn_ReplyPort = replies;
        messages[i].mn_Length = owners[i];
        PutMsg(muiApplicationPort(app), &messages[i]);
    }
    // A single turn has to empty the port, not just take one message from it.
    turn(app);
    EXPECT_EQ(fakeWindowData(first)->claimedMessages, 1u);
    EXPECT_EQ(fakeWindowData(second)->claimedMessages, 1u);
    int replied = 0;
    while (GetMsg(replies))
        replied++;
    EXPECT_EQ(replied, 3) << "every message is replied, the unclaimed one by the application";
    DeleteMsgPort(replies);
    MUI_DisposeObject(app);
}

TEST_F(ApplicationTest, PushedMethodsRunInOrderAndNeverReachADisposedObject)
{
    Object *app = MUI_NewObject(MUIC_Application, TAG_DONE);
    ASSERT_NE(app, nullptr);
    Recorder recorder;
    Object *kept = newRecorder(&recorder);
    Object *doomed = newRecorder(&recorder);  // not even part of the application's tree
    // The count covers the method id and its arguments: 3 words for TEST_Method_Note, 1 and 2.
    EXPECT_TRUE(DoMethod(app, MUIM_Application_PushMethod, kept, 3, TEST_Method_Note, 1, 2));
    EXPECT_TRUE(DoMethod(app, MUIM_Application_PushMethod, doomed, 2, TEST_Method_Note, 3));
    EXPECT_TRUE(DoMethod(app, MUIM_Application_PushMethod, kept, 2, TEST_Method_Other, 4));
    EXPECT_FALSE(DoMethod(app, MUIM_Application_PushMethod, kept, 0)) << "no method id";
    EXPECT_FALSE(DoMethod(app, MUIM_Application_PushMethod, nullptr, 1, TEST_Method_Note));
    EXPECT_TRUE(recorder.calls.empty()) << "nothing runs before the loop does";

    // Disposed of while its call is still queued. Only that call is dropped; the ones before and
    // after it run in their order, which leaves two of the three.
    MUI_DisposeObject(doomed);
    turn(app);
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[0].args, (std::vector<IPTR>{1, 2}));
    EXPECT_EQ(recorder.calls[1].method, TEST_Method_Other);
    MUI_DisposeObject(kept);
    MUI_DisposeObject(app);
}

}  // namespace
