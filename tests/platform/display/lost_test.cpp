// The X server going away under an open window: the program is told with Ctrl-C and
// one line on standard error, and the calls it makes while it ends (drawing, closing)
// neither crash nor hang; MarshDisplayLost tells that end from a user's Ctrl-C, and the
// real pondquill ends with return code 20 on it. A program of its own, because the
// display stays lost.
#include "tempdir.h"

#include <marsh/ext/display.h>
#include <marsh/ext/exec.h>
#include <marsh/ext/graphics.h>
#include <marsh/intuition.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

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
    EXPECT_TRUE(MarshDisplayLost());
    SetAPen(w->RPort, MARSH_PEN_FILL);
    RectFill(w->RPort, 0, 0, 49, 39);
    MarshProcessInput();
    CloseWindow(w);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("X display connection was lost"), std::string::npos) << said;
    EXPECT_EQ(said.find("marsh"), std::string::npos) << "the platform's own name means nothing to a user: " << said;
}

// The exit status, or -1 when the program has not ended within the time.
int waitAtMost(pid_t pid, std::chrono::seconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(X11Lost, TheProgramEndsWithReturnCode20WhenItsDisplayGoesAway)
{
    unsetenv("MARSH_DISPLAY");
    XServer server;
    std::string why;
    if (!server.start("bare", why))
        GTEST_SKIP() << "no X server for the X11 tests: " << why;
    const std::filesystem::path dir = pqtest::makeTempFolder("x11-lost-program");
    std::filesystem::create_directories(dir / "config");
    setenv("MARSH_RECORD", (dir / "records.txt").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = spawn({std::string(PQ_PROGDIR) + "/pondquill", "BUBBLEPOS=NONE"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    unsetenv("MARSH_RECORD");
    ASSERT_GT(pid, 0);

    // The main window is open once its record is written.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (pqtest::readFile(dir / "records.txt").find("role=\"Main\"") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Only the program was on the server through the platform; the test's own
    // connection meets the dead server when it closes, and Xlib's default would end
    // the test for it.
    XSetIOErrorHandler([](Display *) { return 0; });
    server.kill9();
    const int rc = waitAtMost(pid, std::chrono::seconds(15));
    if (rc < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    const std::string said = pqtest::readFile(dir / "stderr.txt");
    EXPECT_EQ(rc, 20) << said;
    EXPECT_NE(said.find("X display connection was lost"), std::string::npos) << said;
    std::filesystem::remove_all(dir);
}
