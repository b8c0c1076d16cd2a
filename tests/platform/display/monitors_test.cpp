// The monitors of the headless screen (MarshSetMonitors, as MARSH_MONITORS lays them
// out) and the usable area that intuition gives for a point, a box and a window: the
// monitor holding it (the most of it), else the nearest; layouts that cannot be read
// and monitors off the screen leave the whole screen.
#include "displayfixture.h"

namespace {

using namespace displaytest;

std::string text(const MarshArea &a)
{
    return std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.left) + "+" +
           std::to_string(a.top);
}

std::string texts(const std::vector<MarshArea> &areas)
{
    std::string all;
    for (const MarshArea &a : areas)
        all += (all.empty() ? "" : ",") + text(a);
    return all;
}

class Monitors : public Headless {
protected:
    void TearDown() override
    {
        MarshSetMonitors(nullptr);
        Headless::TearDown();
    }
};

TEST_F(Monitors, LayoutsAreReadCutToTheScreenAndFallBackToTheWholeScreen)
{
    // The screen is 320x240.
    struct Case {
        const char *layout;  // NULL: none given
        const char *want;
    } cases[] = {
        {nullptr, "320x240+0+0"},
        {"160x240+160+0,160x240+0+0", "160x240+160+0,160x240+0+0"},  // the primary first, as given
        {"200x240+0+0,200x240+200+0", "200x240+0+0,120x240+200+0"},  // cut at the screen's edge
        {"100x100+0+0,50x50+400+400", "100x100+0+0"},                // wholly off the screen: dropped
        {"50x50+400+400", "320x240+0+0"},                            // none left: the whole screen
        {"", "320x240+0+0"},
        {"160x240", "320x240+0+0"},       // no place
        {"160x240+0+0,", "320x240+0+0"},  // an empty entry
        {"160x240+0+0 junk", "320x240+0+0"},
        {"0x240+0+0", "320x240+0+0"},  // no size
    };
    for (const Case &c : cases) {
        MarshSetMonitors(c.layout);
        EXPECT_EQ(texts(MarshMonitors()), c.want) << (c.layout ? c.layout : "(none)");
    }
}

TEST_F(Monitors, TheUsableAreaIsTheMonitorHoldingTheMostElseTheNearest)
{
    // Two monitors side by side with a gap between them, and a small one below the first.
    MarshSetMonitors("100x100+200+0,100x100+0+0,100x60+0+150");
    struct Case {
        const char *name;
        MarshArea box;
        const char *want;
    } cases[] = {
        {"a point on the left one", {10, 10, 1, 1}, "100x100+0+0"},
        {"a point on the primary", {250, 50, 1, 1}, "100x100+200+0"},
        {"a point in the gap, nearer the left", {120, 50, 1, 1}, "100x100+0+0"},
        {"a point in the gap, nearer the primary", {190, 50, 1, 1}, "100x100+200+0"},
        {"a point below everything on the right", {300, 230, 1, 1}, "100x100+200+0"},
        {"a point below the low one", {10, 230, 1, 1}, "100x60+0+150"},
        {"a box mostly on the primary", {140, 10, 100, 40}, "100x100+200+0"},
        {"a box mostly on the left", {60, 10, 100, 40}, "100x100+0+0"},
        {"a box across the left and the low one, mostly low", {10, 80, 40, 100}, "100x60+0+150"},
        {"a box equally on both: the earlier (primary) one", {50, 10, 200, 10}, "100x100+200+0"},
        {"a box over the gap only, nearer the left", {105, 10, 20, 20}, "100x100+0+0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(text(MarshUsableAreaFor(c.box)), c.want) << c.name;
        if (c.box.width == 1) {
            EXPECT_EQ(text(MarshUsableAreaAt(c.box.left, c.box.top)), c.want) << c.name;
        }
    }
}

TEST_F(Monitors, AWindowsUsableAreaFollowsItWhenItMoves)
{
    MarshSetMonitors("160x240+0+0,160x240+160+0");
    struct Window *w = openPlain(20, 20, 60, 40);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(text(MarshUsableArea(w)), "160x240+0+0");
    ChangeWindowBox(w, 140, 20, 60, 40);  // two thirds on the right one
    EXPECT_EQ(text(MarshUsableArea(w)), "160x240+160+0");
    MarshSetMonitors("320x120+0+120");  // monitors may change while windows are open
    EXPECT_EQ(text(MarshUsableArea(w)), "320x120+0+120");
    EXPECT_EQ(text(MarshUsableArea(nullptr)), "0x0+0+0");
    EXPECT_TRUE(MarshPeerWindows("Main", nullptr).empty()) << "the headless display knows of no other programs";
}

}  // namespace
