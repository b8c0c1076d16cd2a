// The toolkit's placement rules on their own: a window kept on the monitors, and one
// that would cover a window of another copy of the program moved beside it (each side
// in turn, on any monitor, covering none), or down a cascade where no side has room.
#include "placement.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text(const MarshArea &a)
{
    return std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.left) + "+" +
           std::to_string(a.top);
}

// Two monitors side by side: the primary on the right.
const std::vector<MarshArea> TWO_MONITORS = {{800, 0, 800, 600}, {0, 0, 800, 600}};

TEST(Placement, AWindowOffEveryMonitorIsMovedOntoTheNearest)
{
    struct Case {
        const char *name;
        MarshArea box, nearest;
        const char *want;
    } cases[] = {
        {"wholly on one", {100, 100, 50, 40}, TWO_MONITORS[1], "50x40+100+100"},
        {"partly on one: left as it is", {780, 580, 50, 40}, TWO_MONITORS[0], "50x40+780+580"},
        {"beyond the right edge", {1700, 100, 50, 40}, TWO_MONITORS[0], "50x40+1550+100"},
        {"above and left of everything", {-300, -200, 50, 40}, TWO_MONITORS[1], "50x40+0+0"},
        {"below the primary", {900, 900, 50, 40}, TWO_MONITORS[0], "50x40+900+560"},
        {"larger than its monitor", {-900, 0, 900, 40}, TWO_MONITORS[1], "900x40+0+0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(text(muiKeptOnMonitors(c.box, TWO_MONITORS, c.nearest)), c.want) << c.name;
}

TEST(Placement, AWindowOpensBesideTheWindowsOfOtherCopiesNeverOnThem)
{
    const MarshArea centred = muiCentredOn(TWO_MONITORS[0], 168, 208);
    ASSERT_EQ(text(centred), "168x208+1116+196");
    // clang-format off
    struct Case {
        const char *name;
        MarshArea box;
        std::vector<MarshArea> others;
        const char *want;
    } cases[] = {
        {"no other copy", centred, {}, "168x208+1116+196"},
        {"another copy elsewhere", centred, {{10, 10, 168, 208}}, "168x208+1116+196"},
        {"one at the same place: to its right", centred, {centred}, "168x208+1292+196"},
        {"one overlapping a little: beside it, not beside the box", centred, {{1200, 300, 168, 208}},
         "168x208+1376+300"},
        {"no room on the right: to the left", {1400, 100, 168, 208}, {{1400, 100, 168, 208}}, "168x208+1224+100"},
        {"two copies side by side: left of the first", centred, {centred, {1292, 196, 168, 208}},
         "168x208+940+196"},
        {"the right side may be the next monitor", {700, 196, 168, 208}, {{700, 196, 168, 208}}, "168x208+876+196"},
        {"the left side may be the monitor before", {800, 196, 168, 208}, {{800, 196, 168, 208}, {976, 196, 168, 208}},
         "168x208+624+196"},
        {"never across the edge between two monitors", {600, 196, 168, 208}, {{600, 196, 168, 208}},
         "168x208+424+196"},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(text(muiBesideOthers(c.box, c.others, TWO_MONITORS, TWO_MONITORS[0])), c.want) << c.name;
}

TEST(Placement, WithNoRoomBesideAnyTheWindowStepsDownAndRightButNeverOntoAnother)
{
    // One monitor just big enough for two windows one above the other, each side taken.
    const std::vector<MarshArea> small = {{0, 0, 200, 500}};
    const MarshArea box{10, 10, 150, 200};
    // clang-format off
    struct Case {
        const char *name;
        std::vector<MarshArea> others;
        const char *want;
    } cases[] = {
        {"one copy: below it", {{10, 10, 150, 200}}, "150x200+10+218"},
        {"below taken too: a step down and right", {{10, 10, 150, 200}, {10, 218, 150, 200}}, "150x200+42+42"},
        {"the first step taken exactly: the next", {{10, 10, 150, 200}, {10, 218, 150, 200}, {42, 42, 150, 200}},
         "150x200+50+74"},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(text(muiBesideOthers(box, c.others, small, small[0])), c.want) << c.name;
}

}  // namespace
