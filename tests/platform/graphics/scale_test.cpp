// Scaling: the sizes ScalerDiv gives, and BitMapScale's pixels at 10, 50, 150 and 400
// percent on every kind, on one-plane hand-made headers (the masks) and across kinds.
// The expected source index lists are written out by hand: destination pixel d shows
// the source pixel under d's centre.
#include "canvas.h"

using namespace gfxtest;

namespace {

// Suite for the tests that compare Canvas pixels; the ScalerDiv, mask and argument tests are plain
// TESTs and do without TestPalette.
class Scaling : public TestPalette {};

// Each want is factor * num / den rounded to nearest: 7 * 50 / 100 = 3.5 gives 4, and 33 * 150 /
// 100 = 49.5 gives 50. 3 * 10 / 100 = 0.3 would round to 0 but is kept at 1, while a factor or
// numerator of 0 gives 0. A zero denominator also gives 0, and 60000 * 4 = 240000 is held at
// 65535, the largest UWORD.
TEST(ScalerDiv, RoundsToNearestAndKeepsAtLeastOne)
{
    // clang-format off
    struct Case {
        UWORD factor, num, den, want;
    } const cases[] = {
        {100, 50, 100, 50}, {7, 50, 100, 4},      {5, 10, 100, 1},    {3, 10, 100, 1},
        {0, 50, 100, 0},    {100, 400, 100, 400}, {33, 150, 100, 50}, {199, 150, 100, 299},
        {10, 0, 100, 0},    {10, 50, 0, 0},       {60000, 400, 100, 65535},
    };
    // clang-format on
    for (const auto &c : cases)
        EXPECT_EQ(ScalerDiv(c.factor, c.num, c.den), c.want)
            << "ScalerDiv(" << c.factor << ", " << c.num << ", " << c.den << ")";
}

struct ScaleCase {
    const char *name;
    UWORD percent, srcW, srcH;
    std::vector<LONG> xs, ys;  // source column/row of each destination column/row
};

// A source index is floor((d + 0.5) * 100 / percent). At 150 percent the six columns fall on 0.33,
// 1, 1.67, 2.33, 3 and 3.67, hence 0, 1, 1, 2, 3, 3. The lengths of xs and ys double as the
// expected destination size, so a new case needs one entry per destination column and row.
const ScaleCase SCALE_CASES[] = {
    {"10 %", 10, 20, 10, {5, 15}, {5}},
    {"50 %", 50, 6, 4, {1, 3, 5}, {1, 3}},
    {"150 %", 150, 4, 2, {0, 1, 1, 2, 3, 3}, {0, 1, 1}},
    {"400 %", 400, 3, 2, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}, {0, 0, 0, 0, 1, 1, 1, 1}},
};

BitScaleArgs argsFor(const ScaleCase &c, BitMap *src, BitMap *dst)
{
    // Zeroed first, so the offsets are 0 and a destination size read after the call was put there
    // by BitMapScale.
    BitScaleArgs a{};
    a.bsa_SrcWidth = c.srcW;
    a.bsa_SrcHeight = c.srcH;
    a.bsa_XSrcFactor = a.bsa_YSrcFactor = 100;
    a.bsa_XDestFactor = a.bsa_YDestFactor = c.percent;
    a.bsa_SrcBitMap = src;
    a.bsa_DestBitMap = dst;
    return a;
}

TEST_F(Scaling, EveryKindPixelExactAtTheClassicScales)
{
    const std::pair<Kind, Kind> pairs[] = {
        {Kind::Planar, Kind::Planar}, {Kind::HandMade, Kind::HandMade}, {Kind::Lut8, Kind::Lut8},
        {Kind::Rgb24, Kind::Rgb24},   {Kind::Bgra32, Kind::Bgra32},     {Kind::Planar, Kind::Bgra32},
        {Kind::Bgra32, Kind::Lut8},
    };
    for (auto [from, to] : pairs)
        for (const auto &c : SCALE_CASES) {
            SCOPED_TRACE(std::string(kindName(from)) + " -> " + kindName(to) + " at " + c.name);
            const LONG dw = LONG(c.xs.size()), dh = LONG(c.ys.size());
            // The destination has three columns and two rows to spare, so a write past the scaled
            // area hits pixels that are checked too. The patterns start from different numbers to
            // tell old destination pixels from scaled ones.
            Canvas src(from, c.srcW, c.srcH), dst(to, dw + 3, dh + 2);
            src.fillPattern(9);
            dst.fillPattern(200);
            BitScaleArgs a = argsFor(c, src.bm(), dst.bm());
            BitMapScale(&a);
            EXPECT_EQ(a.bsa_DestWidth, dw);
            EXPECT_EQ(a.bsa_DestHeight, dh);
            EXPECT_EQ(a.bsa_DestWidth, ScalerDiv(c.srcW, c.percent, 100));
            EXPECT_EQ(a.bsa_DestHeight, ScalerDiv(c.srcH, c.percent, 100));
            for (LONG y = 0; y < dh + 2; ++y)
                for (LONG x = 0; x < dw + 3; ++x) {
                    const bool scaled = x < dw && y < dh;
                    // Both sides are read back as RGB, so one expectation also serves pairs whose
                    // kinds differ.
                    const ULONG want = scaled ? src.rgb(c.xs[size_t(x)], c.ys[size_t(y)])
                                              : testColour(dst.patternPen(x, y, 200));
                    ASSERT_EQ(hex(dst.rgb(x, y)), hex(want)) << "at " << x << "," << y;
                }
        }
}

// The masks of scaled frames: one-plane headers made by hand on both sides, with the
// (width + 7) / 8 rows of chunky frames, so BytesPerRow is often odd.
TEST(ScalingMasks, OnePlaneHandMadeHeadersScaleBitForBit)
{
    for (const auto &c : SCALE_CASES) {
        SCOPED_TRACE(c.name);
        const LONG dw = LONG(c.xs.size()), dh = LONG(c.ys.size());
        // One bit per pixel, rounded up to whole bytes: 20 columns take 3 bytes, 6 columns take 1.
        const UWORD srcMod = UWORD((c.srcW + 7) / 8), dstMod = UWORD((dw + 7) / 8);
        std::vector<UBYTE> srcPlane(size_t(srcMod) * c.srcH), dstPlane(size_t(dstMod) * dh, 0);
        // The leftmost pixel is the high bit of its byte: x = 10 is byte 1, shifted right by 5.
        auto bit = [](const std::vector<UBYTE> &p, UWORD mod, LONG x, LONG y) {
            return (p[size_t(y) * mod + size_t(x / 8)] >> (7 - x % 8)) & 1;
        };
        for (LONG y = 0; y < c.srcH; ++y)
            for (LONG x = 0; x < c.srcW; ++x)
                if ((x + 2 * y) % 3 == 0)
                    srcPlane[size_t(y) * srcMod + size_t(x / 8)] |= UBYTE(0x80 >> (x % 8));
        BitMap srcHdr{}, dstHdr{};
        srcHdr.BytesPerRow = srcMod;
        srcHdr.Rows = c.srcH;
        srcHdr.Depth = 1;
        srcHdr.Planes[0] = srcPlane.data();
        dstHdr.BytesPerRow = dstMod;
        dstHdr.Rows = UWORD(dh);
        dstHdr.Depth = 1;
        dstHdr.Planes[0] = dstPlane.data();
        BitScaleArgs a = argsFor(c, &srcHdr, &dstHdr);
        BitMapScale(&a);
        EXPECT_EQ(a.bsa_DestWidth, dw);
        for (LONG y = 0; y < dh; ++y)
            for (LONG x = 0; x < dstMod * 8; ++x) {
                const int want = x < dw ? bit(srcPlane, srcMod, c.xs[size_t(x)], c.ys[size_t(y)]) : 0;
                ASSERT_EQ(bit(dstPlane, dstMod, x, y), want) << "bit " << x << "," << y;
            }
    }
}

TEST_F(Scaling, SourceAndDestinationOffsetsAndClipping)
{
    Canvas src(Kind::Bgra32, 10, 4), dst(Kind::Bgra32, 8, 4);
    src.fillPattern();
    BitScaleArgs a{};
    a.bsa_SrcX = 4;
    a.bsa_SrcY = 1;
    a.bsa_SrcWidth = 3;
    a.bsa_SrcHeight = 2;
    a.bsa_XSrcFactor = a.bsa_YSrcFactor = 1;
    a.bsa_XDestFactor = a.bsa_YDestFactor = 2;
    a.bsa_DestX = 3;
    a.bsa_DestY = 1;
    a.bsa_SrcBitMap = src.bm();
    a.bsa_DestBitMap = dst.bm();
    BitMapScale(&a);
    // The reported size is the full scaled size, 3 * 2 by 2 * 2, not what is left after clipping.
    EXPECT_EQ(a.bsa_DestWidth, 6);
    EXPECT_EQ(a.bsa_DestHeight, 4);
    // Destination columns 3..7 fit (the sixth is cut at the edge), rows 1..3 (the fourth too).
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 8; ++x) {
            // Columns 3 to 7 show source columns 4, 4, 5, 5, 6 and rows 1 to 3 show source rows 1,
            // 1, 2. dst was not filled, so the rest is expected to read 0.
            const bool inside = x >= 3 && y >= 1;
            const ULONG want = inside ? src.rgb(4 + (x - 3) / 2, 1 + (y - 1) / 2) : 0;
            EXPECT_EQ(hex(dst.rgb(x, y)), hex(want)) << x << "," << y;
        }
}

TEST(ScalingArguments, BadArgumentsFillSizesAndDrawNothing)
{
    BitMapScale(nullptr);
    BitScaleArgs a{};
    a.bsa_SrcWidth = 10;
    a.bsa_SrcHeight = 10;
    a.bsa_XSrcFactor = a.bsa_YSrcFactor = 100;
    a.bsa_XDestFactor = a.bsa_YDestFactor = 50;
    BitMapScale(&a);  // no bitmaps
    EXPECT_EQ(a.bsa_DestWidth, 5);
    // As in ScalerDiv, a zero divisor gives size 0, and it must replace the 5 left by the call
    // before.
    a.bsa_XSrcFactor = 0;
    BitMap *bm = AllocBitMap(4, 4, 24, 0, nullptr);
    a.bsa_SrcBitMap = a.bsa_DestBitMap = bm;
    BitMapScale(&a);  // no source factor: nothing to scale by
    EXPECT_EQ(a.bsa_DestWidth, 0);
    FreeBitMap(bm);
}

}  // namespace
