// The installed package's program on the headless display, started by its command
// (/usr/bin/pondquill) as a user would: its figure shows, it says something, and Quit
// from its menu ends it with 0. check-deb runs this between installing and purging
// the package; without the installed program it skips.
#include "harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr const char *INSTALLED = "/usr/bin/pondquill";
constexpr int SCREEN_W = 1024, SCREEN_H = 768;

TEST(InstalledHeadless, ShowsTheFigureTalksAndQuitEndsWithZero)
{
    if (access(INSTALLED, X_OK) != 0)
        GTEST_SKIP() << INSTALLED << " is not installed (check-deb installs the package first)";
    // The window opens in the screen's middle, where Fernook's body is; the first bubble
    // comes after a pause of one to nineteen seconds. A bubble up at the moment of the
    // click would take it at the middle, where its tail points, so the press goes to
    // the figure's feet, below any bubble.
    const int cx = SCREEN_W / 2, cy = SCREEN_H / 2 + 90;
    RunSpec request = scripted({}, "wait 1000\nsnapshot @/first.png\nwait 20000\nclick right " + std::to_string(cx) +
                                       " " + std::to_string(cy) +
                                       "\nwait 20\nchoose Project\nwait 20\nchoose Quit\nwait 5000\n");
    request.program = INSTALLED;
    const RunResult run = runProgram(request);
    EXPECT_EQ(run.rc, 0) << run.errors;

    const auto opened = mainWindowOpenings(run);
    ASSERT_EQ(opened.size(), 1u) << run.errors;
    const long x = numberField(opened[0], "x"), y = numberField(opened[0], "y");
    const long w = numberField(opened[0], "w"), h = numberField(opened[0], "h");
    const Shot shot = loadShot(run, "first.png");
    long figure = 0;
    for (long py = y; py < y + h; py++)
        for (long px = x; px < x + w; px++)
            figure += shot.pixel(int(px), int(py)) != desktopPixel(int(px), int(py));
    EXPECT_GT(figure, w * h / 10) << "the first frame shows in the window";

    EXPECT_FALSE(recordsOf(run, "bubble").empty()) << "it said nothing in 21 seconds";
    const auto closed = recordsOf(run, "window-close");
    ASSERT_FALSE(closed.empty());
    EXPECT_LT(closed.back().time, 22000u) << "Quit ended the program, not the script's end";
}

}  // namespace
