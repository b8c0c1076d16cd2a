// The figure on a screen of several monitors (the headless display's MARSH_MONITORS):
// its first start is centred on the primary monitor, not on the screen; a remembered
// place that no monitor shows any more is pulled onto the nearest one, while a place
// that one still shows is kept.
#include "harness.h"

#include <gtest/gtest.h>

namespace {

constexpr int FIGURE_W = 40, FIGURE_H = 30;

struct Place {
    long x, y;
};

Place firstPlace(const RunResult &run)
{
    const auto opened = mainWindowOpenings(run);
    if (opened.empty())
        return {-1, -1};
    return {numberField(opened[0], "x"), numberField(opened[0], "y")};
}

RunSpec onMonitors(const std::string &gif, const std::string &monitors, const std::string &script)
{
    RunSpec spec = scripted({gif}, script);
    if (!monitors.empty())
        spec.env.emplace_back("MARSH_MONITORS", monitors);
    return spec;
}

TEST(Monitors, TheFirstStartIsCentredOnThePrimaryMonitor)
{
    const std::string dir = makeTempDir("monitors");
    const std::string gif = writeTwoFrameGif(dir, FIGURE_W, FIGURE_H, 50);
    // The 1024x768 screen: the primary is given first.
    struct Case {
        const char *monitors;
        long x, y;
    } cases[] = {
        {"", (1024 - FIGURE_W) / 2, (768 - FIGURE_H) / 2},
        {"512x768+512+0,512x768+0+0", 512 + (512 - FIGURE_W) / 2, (768 - FIGURE_H) / 2},
        {"600x400+0+368,424x768+600+0", (600 - FIGURE_W) / 2, 368 + (400 - FIGURE_H) / 2},
    };
    for (const Case &c : cases) {
        const RunResult run = runProgram(onMonitors(gif, c.monitors, "wait 100\nquit\n"));
        ASSERT_EQ(run.rc, 0) << c.monitors << ": " << run.errors;
        const Place at = firstPlace(run);
        EXPECT_EQ(at.x, c.x) << c.monitors;
        EXPECT_EQ(at.y, c.y) << c.monitors;
    }
}

TEST(Monitors, ASnapshotThatNoMonitorShowsIsPulledOntoTheNearest)
{
    const std::string dir = makeTempDir("monitors");
    const std::string gif = writeTwoFrameGif(dir, FIGURE_W, FIGURE_H, 50);
    const std::string config = makeTempDir("config");
    // Remember a place near the right edge of the whole screen: the figure's opaque half
    // is dragged from the middle to (900, 100).
    const int cx = (1024 - FIGURE_W) / 2 + FIGURE_W - 3, cy = (768 - FIGURE_H) / 2 + FIGURE_H / 2;
    const int nx = 900, ny = 100;
    const long snapX = nx - (FIGURE_W - 3), snapY = ny - FIGURE_H / 2;
    RunSpec snap = onMonitors(gif, "",
                              "wait 100\nmove " + std::to_string(cx) + " " + std::to_string(cy) + "\ndrag " +
                                  std::to_string(nx) + " " + std::to_string(ny) + "\nwait 200\nclick right " +
                                  std::to_string(nx) + " " + std::to_string(ny) +
                                  "\nwait 20\nchoose Preferences\nwait 20\nchoose Snapshot\nwait 50\nquit\n");
    snap.configDir = config;
    const RunResult snapped = runProgram(snap);
    ASSERT_EQ(snapped.rc, 0) << snapped.errors;

    struct Case {
        const char *monitors;
        long x, y;
    } cases[] = {
        {"", snapX, snapY},                                    // the whole screen still shows it
        {"600x768+424+0", snapX, snapY},                       // so does this monitor
        {"512x768+0+0", 512 - FIGURE_W, snapY},                // none: onto the right edge of the only one
        {"400x300+0+0,400x300+0+400", 400 - FIGURE_W, snapY},  // the nearer of two, in the gap
        {"300x200+600+500", 600 + 300 - FIGURE_W, 500},        // below and left of it: its top right corner
    };
    for (const Case &c : cases) {
        RunSpec again = onMonitors(gif, c.monitors, "wait 100\nquit\n");
        again.configDir = config;
        const RunResult run = runProgram(again);
        ASSERT_EQ(run.rc, 0) << c.monitors << ": " << run.errors;
        const Place at = firstPlace(run);
        EXPECT_EQ(at.x, c.x) << c.monitors;
        EXPECT_EQ(at.y, c.y) << c.monitors;
    }
}

}  // namespace
