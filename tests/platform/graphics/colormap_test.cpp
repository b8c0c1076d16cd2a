// Colour maps and pens: sharing, free registers, a full map, releasing, reserved pens,
// precision, and the display mode ids.
#include "canvas.h"

using namespace gfxtest;

namespace {

// Spreads an 8-bit component over all four bytes, so 0x12 becomes 0x12121212 and 0xFF the full
// 32-bit value. The argument must not exceed 0xFF.
constexpr ULONG c32(ULONG byte) { return byte * 0x01010101u; }

// Asks for a pen by a 24-bit colour and returns its number, or -1 if refused. The red part is
// shifted but not masked, so the top byte of rgb must be 0.
LONG obtain(ColorMap *cm, ULONG rgb, LONG precision = PRECISION_IMAGE, bool failIfBad = false)
{
    const TagItem tags[] = {{OBP_Precision, IPTR(SIPTR(precision))}, {OBP_FailIfBad, IPTR(failIfBad)}, {TAG_DONE, 0}};
    return ObtainBestPenA(cm, c32(rgb >> 16), c32((rgb >> 8) & 0xFF), c32(rgb & 0xFF), tags);
}

TEST(ColorMaps, RegistersKeepWhatIsSet)
{
    ColorMap *cm = GetColorMap(4);
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(cm->Count, 4);
    SetRGB32CM(cm, 2, 0x12345678, 0x9ABCDEF0, 0x0F0F0F0F);
    SetRGB32CM(cm, 9, 1, 2, 3);  // beyond the map: ignored
    ULONG table[9] = {};
    GetRGB32(cm, 1, 3, table);  // pens 1..3
    // The table holds three values per pen and starts with pen 1, so pen 2 takes entries 3 to 5.
    EXPECT_EQ(table[3], 0x12345678u);
    EXPECT_EQ(table[4], 0x9ABCDEF0u);
    EXPECT_EQ(table[5], 0x0F0F0F0Fu);
    ULONG past[6] = {7, 7, 7, 7, 7, 7};
    // Pen 3 fills the first three entries; pen 4 is outside the map, so the sevens after them must
    // survive.
    GetRGB32(cm, 3, 2, past);  // only pen 3 exists
    EXPECT_EQ(past[3], 7u) << "nothing written beyond the map";
    // The top byte of each 32-bit component, 0x12, 0x9A and 0x0F, makes up the 24-bit colour.
    EXPECT_EQ(MarshPenRGB(cm, 2), 0x129A0Fu);
    FreeColorMap(cm);
    EXPECT_EQ(GetColorMap(0), nullptr);
    EXPECT_EQ(GetColorMap(257), nullptr);
    FreeColorMap(nullptr);
}

TEST(Pens, SharedFreeFullAndReleased)
{
    ColorMap *cm = GetColorMap(4);
    // Without this, pen 0 would be free and the first obtained pen would not be 1.
    MarshReservePens(cm, 0, 1);  // pen 0 belongs to the system, as a screen's fixed pens do
    SetRGB32CM(cm, 0, 0, 0, 0);

    const LONG red = obtain(cm, 0xFF0000);
    EXPECT_EQ(red, 1) << "the first free register";
    EXPECT_EQ(MarshPenRGB(cm, 1), 0xFF0000u);
    EXPECT_EQ(obtain(cm, 0xFF0000), red) << "the same colour is shared";
    EXPECT_EQ(MarshPenUseCount(cm, 1), 2);
    EXPECT_EQ(obtain(cm, 0x000000), 0) << "a reserved pen is shared too";

    const LONG green = obtain(cm, 0x00FF00);
    const LONG blue = obtain(cm, 0x0000FF);
    EXPECT_EQ(green, 2);
    EXPECT_EQ(blue, 3);
    // The map is full: the nearest colour, counted like any share.
    EXPECT_EQ(obtain(cm, 0xE01010), red);
    EXPECT_EQ(MarshPenUseCount(cm, 1), 3);
    // A refused request must not count as a use: the three releases below bring red's count from 3
    // to exactly 0.
    EXPECT_EQ(obtain(cm, 0x1010E0, PRECISION_IMAGE, true), -1) << "OBP_FailIfBad refuses a poor match";

    // Releasing counts down; at 0 the register comes free and takes the next new colour.
    ReleasePen(cm, ULONG(green));
    EXPECT_EQ(MarshPenUseCount(cm, ULONG(green)), 0);
    // Pens 1 and 3 are still held and pen 0 is reserved, so the released register is the only one
    // a new colour can take.
    EXPECT_EQ(obtain(cm, 0x808080), green);
    EXPECT_EQ(MarshPenRGB(cm, ULONG(green)), 0x808080u);
    for (int i = 0; i < 3; ++i)
        ReleasePen(cm, ULONG(red));
    EXPECT_EQ(MarshPenUseCount(cm, ULONG(red)), 0);
    ReleasePen(cm, ULONG(red));
    EXPECT_EQ(MarshPenUseCount(cm, ULONG(red)), 0) << "never below zero";
    // Pen 0 was obtained once, so the second release is one too many and must leave the count at
    // 0.
    ReleasePen(cm, 0);
    ReleasePen(cm, 0);
    EXPECT_EQ(MarshPenUseCount(cm, 0), 0);
    ReleasePen(cm, 99);
    // Pen 99 is outside this map of four. The count of -1 tells that apart from an existing pen
    // nobody holds.
    EXPECT_EQ(MarshPenUseCount(cm, 99), -1);
    FreeColorMap(cm);
}

TEST(Pens, PrecisionDecidesHowCloseASharedPenMustBe)
{
    struct Case {
        const char *name;
        LONG precision;
        ULONG ask;
        // The distances lie in the red component: 0x90 is 16 above 0x80 and 0xB2 is 50 above it.
        bool shares;  // the pen holding 0x808080
    } const cases[] = {
        {"exact: same colour", PRECISION_EXACT, 0x808080, true},
        {"exact: one step off", PRECISION_EXACT, 0x818080, false},
        {"image: one step off", PRECISION_IMAGE, 0x818080, true},
        {"image: far off", PRECISION_IMAGE, 0x908080, false},
        {"icon: sixteen off", PRECISION_ICON, 0x908080, true},
        {"gui: fifty off", PRECISION_GUI, 0xB28080, true},
        {"gui: a different colour", PRECISION_GUI, 0xFF0000, false},
    };
    for (const auto &c : cases) {
        // A new map for each case keeps registers free. In a full map a poor match would be shared
        // anyway, and the test could not tell precision from lack of room.
        ColorMap *cm = GetColorMap(8);
        const LONG grey = obtain(cm, 0x808080, PRECISION_EXACT);
        const LONG got = obtain(cm, c.ask, c.precision);
        EXPECT_EQ(got == grey, c.shares) << c.name << ": got pen " << got;
        FreeColorMap(cm);
    }
    EXPECT_EQ(ObtainBestPenA(nullptr, 0, 0, 0, nullptr), -1);
    ColorMap *cm = GetColorMap(2);
    EXPECT_EQ(ObtainBestPenA(cm, 0, 0, 0, nullptr), 0) << "no tags: defaults";
    FreeColorMap(cm);
}

TEST(DisplayModes, ChunkyModesAreCyberModes)
{
    EXPECT_TRUE(IsCyberModeID(MARSH_MODEID_TRUECOLOR32));
    EXPECT_TRUE(IsCyberModeID(MARSH_MODEID_CHUNKY8));
    EXPECT_FALSE(IsCyberModeID(MARSH_MODEID_PLANAR8));
    EXPECT_FALSE(IsCyberModeID(INVALID_ID));
    ViewPort vp{};
    vp.vp_ModeID = MARSH_MODEID_CHUNKY8;
    EXPECT_EQ(GetVPModeID(&vp), MARSH_MODEID_CHUNKY8);
    EXPECT_EQ(GetVPModeID(nullptr), INVALID_ID);
}

TEST(DefaultMap, BuiltInUntilOneIsSetAndAfterItIsFreed)
{
    ColorMap *builtIn = MarshGetDefaultColorMap();
    ASSERT_NE(builtIn, nullptr);
    EXPECT_EQ(MarshPenRGB(builtIn, 0), 0x000000u);
    EXPECT_EQ(MarshPenRGB(builtIn, 15), 0xFFFFFFu);
    // Pen 196: the cube starts at pen 16 and one step of red is 36 pens, so five steps reach full
    // red with no green or blue.
    EXPECT_EQ(MarshPenRGB(builtIn, 16 + 36 * 5), 0xFF0000u) << "the colour cube's red corner";
    ColorMap *mine = makeTestMap();
    MarshSetDefaultColorMap(mine);
    EXPECT_EQ(MarshGetDefaultColorMap(), mine);
    // Freeing the map that is the current default must also withdraw it, or the next caller would
    // be handed freed memory.
    FreeColorMap(mine);
    EXPECT_EQ(MarshGetDefaultColorMap(), builtIn) << "a freed default is never used again";
}

}  // namespace
