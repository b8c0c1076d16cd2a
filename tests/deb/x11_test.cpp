// The installed package's program on an X server of the test's own (Xvfb, with the
// desktop PQ_X11_WM names): its first frame shows, a bubble comes, and Quit from its
// menu ends it with 0. check-deb runs this between installing and purging the
// package; without the installed program it skips. PQ_PROGDIR is the installed
// program folder, so the helpers of program.h start the installed program.
#include "program.h"

#include <unistd.h>

namespace {

using namespace x11program;

// The first bubble comes after a pause of up to nineteen seconds of real time.
constexpr auto BUBBLE_DEADLINE = std::chrono::seconds(30);

class InstalledX11 : public X11Suite, protected ProgramRun {
protected:
    void SetUp() override
    {
        if (access(PQ_PROGDIR "/pondquill", X_OK) != 0)
            GTEST_SKIP() << PQ_PROGDIR "/pondquill is not installed (check-deb installs the package first)";
        if (!server)
            GTEST_SKIP() << "no X server: " << startFailure;
        if (!onPath("xdotool"))
            GTEST_SKIP() << "xdotool is not installed (tools/setup/test-packages lists it)";
        makeFolder("deb-x11-" + wmName());
        start({"BUBBLEPOS=RIGHT"});
    }

    void TearDown() override { endRun(HasFailure()); }

    void click(int x, int y, int button)
    {
        ASSERT_EQ(xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)}), 0);
    }

    void clickItem(const MarshRecordEntry &item)
    {
        const Box b = boxOf(item);
        click(b.x + b.w / 2, b.y + b.h / 2, 1);
    }
};

TEST_F(InstalledX11, ShowsTheFirstFrameTalksAndQuitEndsWithZero)
{
    std::optional<MarshRecordEntry> opened = awaitRecord(0, [](const MarshRecordEntry &e) {
        return e.kind == "window-open" && text(e, "role") == "Main";
    });
    ASSERT_TRUE(opened) << "no main window opened; " << errors();
    const Box figure = boxOf(*opened);
    Shot shot;
    ASSERT_TRUE(pollUntil([&] {
        shot = server->screenshot();
        return !shot.empty() && figurePixels(shot, figure) > figure.w * figure.h / 10;
    })) << "the first frame does not show; "
        << errors();
    int px = 0, py = 0;
    ASSERT_TRUE(figurePoint(shot, figure, px, py));

    const auto end = std::chrono::steady_clock::now() + BUBBLE_DEADLINE;
    bool talked = false;
    while (!talked && std::chrono::steady_clock::now() < end) {
        for (const MarshRecordEntry &e : records())
            talked |= e.kind == "bubble";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(talked) << "no bubble in 30 seconds; " << errors();

    const std::size_t before = records().size();
    click(px, py, 3);
    std::size_t at = 0;
    std::optional<MarshRecordEntry> project = awaitItem(before, "Project", &at);
    ASSERT_TRUE(project) << "the right click shows no menu with a Project entry; " << errors();
    clickItem(*project);
    std::optional<MarshRecordEntry> quit = awaitItem(at + 1, "Quit");
    ASSERT_TRUE(quit) << "the Project submenu has no Quit entry; " << errors();
    clickItem(*quit);
    int status = 0;
    pid_t ended = 0;
    pollUntil([&] { return (ended = waitpid(pid_, &status, WNOHANG)) != 0; });
    ASSERT_EQ(ended, pid_) << "Quit did not end the program; " << errors();
    pid_ = -1;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << errors();
}

}  // namespace
