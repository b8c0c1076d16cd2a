// Many drags while the big animation is still being decoded: each drag reopens the
// window, so each one stops a decoder somewhere in the middle of its work and starts a
// new one; and a reopening or a bubble with its memory running out at any one of its
// allocations. Nothing may be left behind: no process, signal, pen or memory block (the
// fixture checks blocks and processes after every test; the AddressSanitizer build
// checks every other allocation for leaks).
#include "viewfixture.h"

#include "pens.h"

#include <unistd.h>

namespace viewtest {
namespace {

using pqtest::pensInUse;

TEST_F(ViewTest, ThreeHundredDragsDuringDecodingLeaveNothingBehind)
{
    const std::string file = std::string(PQ_TESTDATA) + "/gif-real/gifplayer-muybridge.gif";
    if (access(file.c_str(), R_OK) != 0)
        GTEST_SKIP() << "no test data: " << file << " (see the test \"testdata\")";
    Ui ui = build(MUIA_Mascot_GifFile, file.c_str(), MUIA_Mascot_BubblePos, MUIV_Mascot_BubblePos_Centre);
    ASSERT_TRUE(attr(ui.win, MUIA_Window_Open) == 0);
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    ASSERT_TRUE(attr(ui.win, MUIA_Window_Open));
    ASSERT_FALSE(attr(ui.view, MUIA_Mascot_Failed)) << file;
    struct ColorMap *cm = ui.window()->WScreen->ViewPort.ColorMap;
    const ULONG signals = FindTask(nullptr)->tc_SigAlloc;
    const LONG pens = pensInUse(cm);
    int stoppedEarly = 0;

    for (int cycle = 0; cycle < 300; cycle++) {
        const LONG step = cycle % 2 ? -3 : 3;
        dragBy(ui, step, step);
        pump(ui.app, 4);
        ASSERT_EQ(reopens, cycle + 1) << "every drag to a new place reopens the window";
        ASSERT_TRUE(attr(ui.win, MUIA_Window_Open));
        // The decoder's own flag, not MUIA_Mascot_Decoded: the stopped decoder's late
        // announcement of its end may still be on its way to the view.
        ObtainSemaphore(&ui.data()->share.lock);
        if (!(ui.data()->share.decodeFlags & DSF_FINISHED))
            stoppedEarly++;
        ReleaseSemaphore(&ui.data()->share.lock);
    }
    EXPECT_GT(stoppedEarly, 0) << "the drags came while the decoder was still at work";
    EXPECT_LE(MarshLiveProcesses(), liveProcesses + 1) << "at most the decoder of the last opening runs";

    SetAttrs(ui.win, MUIA_Window_Open, FALSE, TAG_DONE);
    EXPECT_EQ(MarshLiveProcesses(), liveProcesses);
    EXPECT_EQ(FindTask(nullptr)->tc_SigAlloc, signals) << "signals allocated";
    EXPECT_EQ(pensInUse(cm), pens) << "pens held";
    MUI_DisposeObject(ui.app);
}

class ViewMemoryTest : public ViewTest {
protected:
    // Until the decoder of the opening has replied (or none was started), then the
    // frames are played for a while, so that each is shown, and scaled, once.
    void settle(const Ui &ui)
    {
        pumpUntil(ui.app, [&] { return !(ui.data()->flags & MVF_DECODING); });
        pumpFor(ui.app, 120, 10);
    }
    void reopen(const Ui &ui)
    {
        SetAttrs(ui.win, MUIA_Window_Open, FALSE, TAG_DONE);
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        settle(ui);
    }
};

const gifenc::Bytes &threeFrames()
{
    static const gifenc::Bytes GIF = makeGif(20, 16, {{3, 0, 3}, {3, 1, 2}, {3, 3, 0}});
    return GIF;
}

TEST_F(ViewMemoryTest, EveryAllocationOfAReopeningFailsCleanly)
{
    Ui ui = buildMemory(threeFrames(), {{MUIA_Mascot_Scale, 150}});
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    ASSERT_TRUE(attr(ui.win, MUIA_Window_Open));
    settle(ui);
    ASSERT_EQ(attr(ui.view, MUIA_Mascot_Decoded), 1u);
    struct ColorMap *cm = ui.window()->WScreen->ViewPort.ColorMap;
    const ULONG signals = FindTask(nullptr)->tc_SigAlloc;
    SetAttrs(ui.win, MUIA_Window_Open, FALSE, TAG_DONE);
    const ULONG closedBlocks = MarshLiveBlocks();
    const LONG closedPens = pensInUse(cm);
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    settle(ui);

    for (ULONG n = 1;; n++) {
        const ULONG start = MarshAllocationCount();
        MarshFailAllocation(n);
        reopen(ui);
        MarshFailAllocation(0);
        const bool reached = MarshAllocationCount() - start >= n;
        const std::string failing = "failing allocation " + std::to_string(n);
        if (!attr(ui.win, MUIA_Window_Open)) {
            SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
            settle(ui);
        }
        ASSERT_TRUE(attr(ui.win, MUIA_Window_Open)) << failing << ": the window opens again once memory is back";
        SetAttrs(ui.win, MUIA_Window_Open, FALSE, TAG_DONE);
        EXPECT_TRUE(MarshWaitForProcesses(liveProcesses, 5000)) << failing << ": a decoder left running";
        EXPECT_EQ(MarshLiveBlocks(), closedBlocks) << failing << ": blocks left behind";
        EXPECT_EQ(pensInUse(cm), closedPens) << failing << ": pens held";
        EXPECT_EQ(FindTask(nullptr)->tc_SigAlloc, signals) << failing << ": signals allocated";
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        settle(ui);
        if (!reached)
            break;
    }
    EXPECT_EQ(attr(ui.view, MUIA_Mascot_Decoded), 1u) << "memory back, the figure decodes whole";
    MUI_DisposeObject(ui.app);
}

TEST_F(ViewMemoryTest, EveryAllocationOfABubbleFailsCleanly)
{
    Ui ui = buildMemory(threeFrames(), {{MUIA_Mascot_BubblePos, MUIV_Mascot_BubblePos_Right}});
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    settle(ui);
    // The first bubble makes what every later one shares (its font and glyphs).
    DoMethod(ui.view, MUIM_Mascot_ShowBubble);
    ASSERT_NE(ui.data()->bubble, nullptr);
    DoMethod(ui.view, MUIM_Mascot_HideBubble);
    const ULONG blocks = MarshLiveBlocks();

    for (ULONG n = 1;; n++) {
        const ULONG start = MarshAllocationCount();
        MarshFailAllocation(n);
        DoMethod(ui.view, MUIM_Mascot_ShowBubble);
        pump(ui.app, 2);
        MarshFailAllocation(0);
        const bool reached = MarshAllocationCount() - start >= n;
        const bool shown = ui.data()->bubble != nullptr;
        DoMethod(ui.view, MUIM_Mascot_HideBubble);
        pump(ui.app, 2);
        EXPECT_EQ(ui.data()->bubble, nullptr) << "failing allocation " << n;
        EXPECT_EQ(MarshLiveBlocks(), blocks) << "failing allocation " << n << ": blocks left behind";
        if (!reached) {
            EXPECT_TRUE(shown) << "nothing refused, so the bubble was shown";
            break;
        }
    }
    SetAttrs(ui.win, MUIA_Window_Open, FALSE, TAG_DONE);
    MUI_DisposeObject(ui.app);
}

}  // namespace
}  // namespace viewtest
