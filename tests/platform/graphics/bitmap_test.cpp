// Bitmaps: what AllocBitMap makes for each request (kind, layout, attributes), friends,
// and refusals. Layouts are checked in memory: planes inside the allocation, rows of
// whole 16-bit words, everything cleared.
#include "canvas.h"

#include <set>

using namespace gfxtest;

namespace {

// The two depths are separate because a 32-bit chunky bitmap reports 32 through BMA_DEPTH but 24
// through CYBRMATTR_DEPTH. wantCyberDepth is compared in the chunky branch alone, so the planar
// rows leave it at 0.
struct AllocCase {
    const char *name;
    ULONG w, h, depth;
    ULONG wantPixfmt;  // ~0: planar
    UWORD wantBytesPerRow;
    ULONG wantBmaDepth, wantBmaWidth, wantCyberDepth;
};

// A marker for the tables: it picks which branch of checks runs and is never passed to the library
// as a format.
constexpr ULONG PLANAR = ~0u;

TEST(AllocBitMap, MakesTheKindAndLayoutAskedFor)
{
    // Planar widths come back rounded up to whole words: 17 pixels need 2 words, so 4 bytes per
    // row and a BMA_WIDTH of 32. Chunky widths stay exact: 7 pixels of 4 bytes give 28 bytes per
    // row and a BMA_WIDTH of 7.
    const AllocCase cases[] = {
        {"1 plane, 1 pixel", 1, 1, 1, PLANAR, 2, 1, 16, 0},
        {"5 planes, 17 wide rounds to 2 words", 17, 3, 5, PLANAR, 4, 5, 32, 0},
        {"8 planes, 32 wide is exact", 32, 2, 8, PLANAR, 4, 8, 32, 0},
        {"depth 24 without friend is 32-bit chunky", 7, 3, 24, PIXFMT_BGRA32, 28, 32, 7, 24},
        {"depth 32 without friend", 5, 2, 32, PIXFMT_BGRA32, 20, 32, 5, 24},
        {"depth 9 is already chunky", 3, 3, 9, PIXFMT_BGRA32, 12, 32, 3, 24},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // BMF_CLEAR is what entitles the loops below to expect zero bytes. With no friend, depth
        // alone decides the kind: 8 is still planar, 9 is already chunky.
        BitMap *bm = AllocBitMap(c.w, c.h, c.depth, BMF_CLEAR | BMF_MINPLANES, nullptr);
        ASSERT_NE(bm, nullptr);
        EXPECT_EQ(bm->BytesPerRow, c.wantBytesPerRow);
        EXPECT_EQ(GetBitMapAttr(bm, BMA_DEPTH), c.wantBmaDepth);
        EXPECT_EQ(GetBitMapAttr(bm, BMA_WIDTH), c.wantBmaWidth);
        EXPECT_EQ(GetBitMapAttr(bm, BMA_HEIGHT), c.h);
        if (c.wantPixfmt == PLANAR) {
            EXPECT_EQ(GetBitMapAttr(bm, BMA_FLAGS) & BMF_STANDARD, ULONG(BMF_STANDARD));
            EXPECT_EQ(GetCyberMapAttr(bm, CYBRMATTR_ISCYBERGFX), 0u);
            EXPECT_EQ(bm->Depth, c.depth);
            EXPECT_EQ(bm->Rows, c.h);
            // Planes are separate, inside one block, and cleared.
            std::set<PLANEPTR> seen;
            for (ULONG p = 0; p < c.depth; ++p) {
                ASSERT_NE(bm->Planes[p], nullptr);
                seen.insert(bm->Planes[p]);
                for (size_t i = 0; i < size_t(bm->BytesPerRow) * bm->Rows; ++i) {
                    ASSERT_EQ(bm->Planes[p][i], 0) << "plane " << p << " byte " << i;
                }
                if (p > 0) {
                    // Planes must lie in ascending order without overlap; for the 17 by 3 case
                    // each starts at least 4 * 3 = 12 bytes after the one before. The signed cast
                    // matters, as an unsigned comparison would take a plane placed lower in memory
                    // for one far ahead.
                    EXPECT_GE(bm->Planes[p] - bm->Planes[p - 1], ptrdiff_t(bm->BytesPerRow) * bm->Rows);
                }
            }
            EXPECT_EQ(seen.size(), c.depth);
        } else {
            EXPECT_EQ(GetBitMapAttr(bm, BMA_FLAGS) & BMF_STANDARD, 0u);
            EXPECT_NE(GetCyberMapAttr(bm, CYBRMATTR_ISCYBERGFX), 0u);
            EXPECT_EQ(GetCyberMapAttr(bm, CYBRMATTR_PIXFMT), c.wantPixfmt);
            EXPECT_EQ(GetCyberMapAttr(bm, CYBRMATTR_WIDTH), c.w);
            EXPECT_EQ(GetCyberMapAttr(bm, CYBRMATTR_HEIGHT), c.h);
            EXPECT_EQ(GetCyberMapAttr(bm, CYBRMATTR_DEPTH), c.wantCyberDepth);
            ULONG stride = 0;
            const UBYTE *px = MarshBitMapPixels(bm, &stride);
            ASSERT_NE(px, nullptr);
            EXPECT_EQ(GetCyberMapAttr(bm, CYBRMATTR_XMOD), stride);
            // Runs over the full stride, not width times pixel size, so any padding at the end of
            // a row has to be cleared too.
            for (size_t i = 0; i < size_t(stride) * c.h; ++i) {
                ASSERT_EQ(px[i], 0) << "byte " << i;
            }
        }
        FreeBitMap(bm);
    }
}

TEST(AllocBitMap, ChunkyFormatsAnswerTheirAttributes)
{
    struct Case {
        // xmodFor5 is the row length in bytes for 5 pixels, padded to a multiple of four: 5 * 1
        // becomes 8, 5 * 3 = 15 becomes 16, and 5 * 4 = 20 stays.
        ULONG pixfmt, bppix, cyberDepth, bmaDepth, xmodFor5;
    } const cases[] = {
        {PIXFMT_LUT8, 1, 8, 8, 8},
        {PIXFMT_RGB24, 3, 24, 24, 16},
        {PIXFMT_BGRA32, 4, 24, 32, 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pixfmt);
        BitMap *bm = MarshAllocChunkyBitMap(5, 4, c.pixfmt);
        ASSERT_NE(bm, nullptr);
        EXPECT_EQ(GetCyberMapAttr(bm, CYBRMATTR_PIXFMT), c.pixfmt);
        EXPECT_EQ(GetCyberMapAttr(bm, CYBRMATTR_BPPIX), c.bppix);
        EXPECT_EQ(GetCyberMapAttr(bm, CYBRMATTR_DEPTH), c.cyberDepth);
        EXPECT_EQ(GetBitMapAttr(bm, BMA_DEPTH), c.bmaDepth);
        EXPECT_EQ(GetCyberMapAttr(bm, CYBRMATTR_XMOD), c.xmodFor5);
        // The width is the one asked for, not what the padded row could hold: a LUT8 row of 8
        // bytes still answers 5.
        EXPECT_EQ(GetBitMapAttr(bm, BMA_WIDTH), 5u);
        EXPECT_NE(GetCyberMapAttr(bm, CYBRMATTR_ISLINEARMEM), 0u);
        FreeBitMap(bm);
    }
    EXPECT_EQ(MarshAllocChunkyBitMap(5, 4, 77), nullptr) << "unknown pixel format";
}

TEST(AllocBitMap, FollowsTheFriendsKindFormatAndColourMap)
{
    // One map is shared by all four friends and must come back as the same pointer from every
    // bitmap made after them. It is freed once, at the end, so freeing a bitmap has to leave its
    // map alone.
    ColorMap *cm = GetColorMap(16);
    struct Case {
        const char *name;
        BitMap *friendBm;
        ULONG depth;
        ULONG wantPixfmt;  // PLANAR for planar
        ULONG wantDepth;
    };
    BitMap *lut = MarshAllocChunkyBitMap(8, 8, PIXFMT_LUT8);
    BitMap *rgb = MarshAllocChunkyBitMap(8, 8, PIXFMT_RGB24);
    BitMap *argb = MarshAllocChunkyBitMap(8, 8, PIXFMT_BGRA32);
    BitMap *planar = AllocBitMap(8, 8, 4, 0, nullptr);
    for (BitMap *f : {lut, rgb, argb, planar})
        ASSERT_TRUE(MarshSetBitMapColorMap(f, cm));
    // The friend's kind outweighs the depth asked for. A chunky friend fixes the format whatever
    // the depth, while a planar friend keeps the depth up to a ceiling of 8: 3 stays 3, 24 becomes
    // 8.
    const Case cases[] = {
        {"lut8 friend, depth 8", lut, 8, PIXFMT_LUT8, 8},
        {"lut8 friend, depth 24 stays lut8", lut, 24, PIXFMT_LUT8, 8},
        {"rgb24 friend", rgb, 24, PIXFMT_RGB24, 24},
        {"32-bit friend, depth 24", argb, 24, PIXFMT_BGRA32, 32},
        {"32-bit friend, depth 8 stays 32-bit", argb, 8, PIXFMT_BGRA32, 32},
        {"planar friend, depth 24 is 8 planes", planar, 24, PLANAR, 8},
        {"planar friend, depth 3", planar, 3, PLANAR, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BitMap *bm = AllocBitMap(10, 6, c.depth, BMF_MINPLANES, c.friendBm);
        ASSERT_NE(bm, nullptr);
        if (c.wantPixfmt == PLANAR) {
            EXPECT_EQ(GetCyberMapAttr(bm, CYBRMATTR_ISCYBERGFX), 0u);
        } else {
            EXPECT_EQ(GetCyberMapAttr(bm, CYBRMATTR_PIXFMT), c.wantPixfmt);
        }
        EXPECT_EQ(GetBitMapAttr(bm, BMA_DEPTH), c.wantDepth);
        EXPECT_EQ(MarshGetBitMapColorMap(bm), cm);
        FreeBitMap(bm);
    }
    // A hand-made friend has no map to pass on, and its kind is planar.
    BitMap hand{};
    // Exactly the memory the header describes: 2 bytes per row * 4 rows * 1 plane.
    UBYTE plane[8] = {};
    hand.BytesPerRow = 2;
    hand.Rows = 4;
    hand.Depth = 1;
    hand.Planes[0] = plane;
    BitMap *fromHand = AllocBitMap(4, 4, 1, 0, &hand);
    ASSERT_NE(fromHand, nullptr);
    EXPECT_EQ(MarshGetBitMapColorMap(fromHand), nullptr);
    EXPECT_EQ(GetBitMapAttr(fromHand, BMA_FLAGS) & BMF_STANDARD, ULONG(BMF_STANDARD));
    FreeBitMap(fromHand);
    for (BitMap *f : {lut, rgb, argb, planar})
        FreeBitMap(f);
    FreeColorMap(cm);
}

TEST(AllocBitMap, RefusesImpossibleRequests)
{
    // Each row breaks one rule and keeps the other values acceptable, so a refusal can only come
    // from that rule. ULONG(-4) is 4294967292 in 32 bits; adding 15 to round up to words would
    // wrap to 11 and yield zero words, so the range must be checked before any rounding.
    struct Case {
        const char *name;
        ULONG w, h, depth;
    } const cases[] = {
        {"zero width", 0, 5, 8},
        {"zero height", 5, 0, 8},
        {"zero depth", 5, 5, 0},
        {"depth 33", 5, 5, 33},
        {"negative width as unsigned", ULONG(-4), 5, 8},
        {"wider than the limit", MARSH_MAX_BITMAP_SIZE + 1, 5, 24},
        {"taller than the limit", 5, MARSH_MAX_BITMAP_SIZE + 1, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AllocBitMap(c.w, c.h, c.depth, BMF_CLEAR, nullptr), nullptr) << c.name;
    EXPECT_EQ(MarshAllocChunkyBitMap(0, 1, PIXFMT_LUT8), nullptr);
}

TEST(BitMapHeaders, HandMadeAndNullAreSafeEverywhere)
{
    FreeBitMap(nullptr);
    EXPECT_EQ(GetBitMapAttr(nullptr, BMA_DEPTH), 0u);
    EXPECT_EQ(GetCyberMapAttr(nullptr, CYBRMATTR_ISCYBERGFX), 0u);
    EXPECT_EQ(MarshBitMapPixels(nullptr, nullptr), nullptr);

    // A header made by hand is never freed or written to by the library itself.
    UBYTE plane[3 * 2] = {0xA5, 0, 0, 0, 0, 0};
    BitMap hand{};
    // An odd row length, which AllocBitMap's whole words would not give. The width has to be
    // derived from the header: 3 bytes * 8 = 24 pixels.
    hand.BytesPerRow = 3;
    hand.Rows = 2;
    hand.Depth = 1;
    hand.Planes[0] = plane;
    EXPECT_EQ(GetBitMapAttr(&hand, BMA_WIDTH), 24u);
    EXPECT_EQ(GetBitMapAttr(&hand, BMA_HEIGHT), 2u);
    EXPECT_EQ(GetBitMapAttr(&hand, BMA_DEPTH), 1u);
    EXPECT_EQ(GetBitMapAttr(&hand, BMA_FLAGS), ULONG(BMF_STANDARD));
    // Refused even though the map is null: a hand-made header cannot take part in colour map
    // bookkeeping at all.
    EXPECT_FALSE(MarshSetBitMapColorMap(&hand, nullptr));
    FreeBitMap(&hand);
    EXPECT_EQ(plane[0], 0xA5);
}

}  // namespace

namespace {

// Stands in for the screen: its bitmap is filled in from "source" only when looked at.
struct LazyFill {
    // Borrowed: the test that sets it also frees it, after the hook has been removed.
    BitMap *source = nullptr;
    int calls = 0;
    bool pending = true;
};

void fillWhenLookedAt(BitMap *bm, APTR data)
{
    auto *lazy = static_cast<LazyFill *>(data);
    // Counted before the early return, so nested and later calls show as well. Once pending is
    // false the count is the only trace a call leaves, and the check for a removed hook relies on
    // it.
    lazy->calls++;
    if (!lazy->pending)
        return;
    lazy->pending = false;  // the blit below comes back here
    // 0xC0 is the minterm for a plain copy, and the mask 0xFF lets all planes through.
    BltBitMap(lazy->source, 0, 0, bm, 0, 0, 4, 4, 0xC0, 0xFF, nullptr);
}

}  // namespace

TEST(BitMapUseHook, CompletesTheBitMapBeforeEveryKindOfLook)
{
    struct Look {
        const char *name;
        // A plain function pointer, so the lambdas in the table cannot capture and must get
        // everything from bm.
        ULONG (*read)(BitMap *bm);  // the pixel at (1,1) as 0xRRGGBB
    };
    const Look looks[] = {
        {"BltBitMap from it",
         [](BitMap *bm) {
             BitMap *copy = MarshAllocChunkyBitMap(4, 4, PIXFMT_BGRA32);
             BltBitMap(bm, 0, 0, copy, 0, 0, 4, 4, 0xC0, 0xFF, nullptr);
             ULONG bpr = 0;
             const UBYTE *p = MarshBitMapPixels(copy, &bpr) + bpr + 4;
             // The bytes lie in the order blue, green, red, so 0x123456 is stored as 56 34 12 and
             // put together again from the highest index down.
             ULONG rgb = ULONG(p[2]) << 16 | ULONG(p[1]) << 8 | p[0];
             FreeBitMap(copy);
             return rgb;
         }},
        {"ReadPixelArray on a rastport",
         [](BitMap *bm) {
             RastPort rp;
             InitRastPort(&rp);
             rp.BitMap = bm;
             UBYTE rgb[3] = {};
             // Reads the single pixel at (1,1) into a row of 3 bytes. RECTFMT_RGB puts red first,
             // so the indices run the other way from the BGRA readers.
             ReadPixelArray(rgb, 0, 0, 3, &rp, 1, 1, 1, 1, RECTFMT_RGB);
             return ULONG(rgb[0]) << 16 | ULONG(rgb[1]) << 8 | rgb[2];
         }},
        {"MarshBitMapPixels",
         [](BitMap *bm) {
             ULONG bpr = 0;
             const UBYTE *p = MarshBitMapPixels(bm, &bpr) + bpr + 4;
             return ULONG(p[2]) << 16 | ULONG(p[1]) << 8 | p[0];
         }},
    };
    for (const Look &look : looks) {
        SCOPED_TRACE(look.name);
        // Fresh for each look, so pending starts true and every way of reading has to trigger the
        // fill by itself.
        LazyFill lazy;
        lazy.source = MarshAllocChunkyBitMap(4, 4, PIXFMT_BGRA32);
        RastPort src;
        InitRastPort(&src);
        src.BitMap = lazy.source;
        // Three different channel values, so a swap of red and blue would show.
        FillPixelArray(&src, 0, 0, 4, 4, 0x123456);
        BitMap *lazyBm = MarshAllocChunkyBitMap(4, 4, PIXFMT_BGRA32);
        ASSERT_TRUE(MarshSetBitMapUseHook(lazyBm, fillWhenLookedAt, &lazy));
        EXPECT_EQ(look.read(lazyBm), 0x123456u);
        EXPECT_FALSE(lazy.pending);
        // The hook holds a pointer to lazy, which dies at the end of this round, so it is taken
        // off before the bitmap is used again or freed.
        ASSERT_TRUE(MarshSetBitMapUseHook(lazyBm, nullptr, nullptr));
        int callsBefore = lazy.calls;
        look.read(lazyBm);
        EXPECT_EQ(lazy.calls, callsBefore) << "a removed hook is still called";
        FreeBitMap(lazyBm);
        FreeBitMap(lazy.source);
    }
    // A header not made by the library is refused a hook, just as it is refused a colour map.
    BitMap handMade{};
    EXPECT_FALSE(MarshSetBitMapUseHook(&handMade, fillWhenLookedAt, nullptr));
}
