// Many drags while the big animation is still being decoded: each drag reopens the
// window, so each one stops a decoder somewhere in the middle of its work and starts a
// new one. Nothing may be left behind: no process, signal, pen or memory block (the
// fixture checks blocks and processes after every test; the AddressSanitizer build
// checks every other allocation for leaks).
#include "viewfixture.h"

#include <marsh/ext/graphics.h>

#include <unistd.h>

namespace viewtest {
namespace {

LONG pensInUse(struct ColorMap *cm)
{
    LONG total = 0;
    for (ULONG pen = 0; pen < cm->Count; pen++)
        total += MarshPenUseCount(cm, pen);
    return total;
}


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

}  // namespace
}  // namespace viewtest
