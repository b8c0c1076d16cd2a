// The X server going away under an open window: the program is told with Ctrl-C and
// one line on standard error, and the calls it makes while it ends (drawing, closing)
// neither crash nor hang. A program of its own, because the display stays lost.
#include <marsh/ext/display.h>
#include <marsh/ext/exec.h>
#include <marsh/ext/graphics.h>
#include <marsh/intuition.h>

#include <gtest/gtest.h>

#include "xserver.h"  // last: Xlib's macros would change words of the headers above

using namespace x11test;

TEST(X11Lost, TheServerGoingAwayEndsTheProgramThroughCtrlC)
{
    unsetenv("MARSH_DISPLAY");
    XServer server;
    std::string why;
    if (!server.start("bare", why))
        GTEST_SKIP() << "no X server for the X11 tests: " << why;
    struct Window *w = OpenWindowTags(nullptr, WA_Left, 10, WA_Top, 10, WA_Width, 50, WA_Height, 40, WA_Borderless,
                                      TRUE, TAG_DONE);
    ASSERT_NE(w, nullptr);
    SetSignal(0, SIGBREAKF_CTRL_C);
    testing::internal::CaptureStderr();
    server.kill9();
    struct Task *me = FindTask(nullptr);
    LONG bit = AllocSignal(-1);
    ULONG timeout = 1u << bit;
    ULONG alarm = MarshAddAlarm(me, MarshNowMillis() + 5000, timeout);
    ULONG got = 0;
    while (!(got & (SIGBREAKF_CTRL_C | timeout))) {
        got = Wait(MarshInputSignal() | SIGBREAKF_CTRL_C | timeout);
        MarshProcessInput();
    }
    MarshRemoveAlarm(alarm);
    FreeSignal(bit);
    EXPECT_TRUE(got & SIGBREAKF_CTRL_C) << "Ctrl-C, not the time-out";
    SetAPen(w->RPort, MARSH_PEN_FILL);
    RectFill(w->RPort, 0, 0, 49, 39);
    MarshProcessInput();
    CloseWindow(w);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("X display connection was lost"), std::string::npos) << said;
}
