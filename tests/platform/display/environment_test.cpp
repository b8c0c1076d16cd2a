// A run configured only by the environment, as `MARSH_DISPLAY=headless MARSH_SCRIPT=...`
// starts the program: the screen's kind and size, the script that drives it from the
// start of the virtual clock, and the time limit that ends it with Ctrl-C. The settings
// are read when the first screen opens, so the test sets them just before.
#include "displayfixture.h"

#include <marsh/cybergraphics.h>

#include <cstdlib>

using namespace displaytest;

TEST(Environment, ScriptScreenAndTimeLimitComeFromTheEnvironment)
{
    setenv("MARSH_DISPLAY", "headless", 1);
    setenv("MARSH_SCREEN", "chunky8", 1);
    setenv("MARSH_SCREEN_SIZE", "200x150", 1);
    setenv("MARSH_TIME_LIMIT", "3000", 1);
    setenv("MARSH_SCRIPT", PQ_SCRIPT_DIR "/two-clicks.script", 1);
    struct Screen *screen = LockPubScreen(nullptr);
    ASSERT_NE(screen, nullptr) << "MARSH_DISPLAY=headless";
    EXPECT_EQ(screen->Width, 200);
    EXPECT_EQ(screen->Height, 150);
    EXPECT_EQ(GetCyberMapAttr(screen->RastPort.BitMap, CYBRMATTR_PIXFMT), PIXFMT_LUT8);
    EXPECT_TRUE(MarshClockIsVirtual());
    struct Window *w = OpenWindowTags(nullptr, WA_Left, 0, WA_Top, 0, WA_Width, 100, WA_Height, 100, WA_Borderless,
                                      TRUE, WA_IDCMP, IDCMP_MOUSEBUTTONS, WA_PubScreen, screen, TAG_DONE);
    ASSERT_NE(w, nullptr);
    UnlockPubScreen(nullptr, screen);
    std::vector<UQUAD> clicks;
    ULONG got = 0;
    for (int round = 0; round < 100 && !(got & SIGBREAKF_CTRL_C); round++) {
        got = Wait(MarshInputSignal() | SIGBREAKF_CTRL_C);
        MarshProcessInput();
        while (auto *m = (struct IntuiMessage *)GetMsg(w->UserPort)) {
            if (m->Code == SELECTDOWN)
                clicks.push_back(UQUAD(m->Seconds) * 1000 + m->Micros / 1000);
            ReplyMsg(&m->ExecMessage);
        }
    }
    EXPECT_EQ(clicks, (std::vector<UQUAD>{50})) << "the second click lies beyond the time limit";
    EXPECT_EQ(MarshNowMillis(), 3000u);
    CloseWindow(w);
}
