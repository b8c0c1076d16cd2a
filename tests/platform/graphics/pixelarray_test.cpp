// cybergraphics: chunky attributes and rectangles of pixels in the caller's memory, in
// every rectangle format, with row modulo and offsets, on every bitmap kind.
#include "canvas.h"

using namespace gfxtest;

namespace {

class PixelArrays : public TestPalette {};

// bpp counts bytes, not bits. It scales the row modulo and the column offsets, so it must match
// what putInFormat stores for the format.
struct Format {
    const char *name;
    UBYTE fmt;
    size_t bpp;
};

// Each of these must return the colours written through it. GREY8 keeps only brightness and
// cannot, so it has a test of its own.
const Format FORMATS[] = {
    {"RGB", RECTFMT_RGB, 3},
    {"RGBA", RECTFMT_RGBA, 4},
    {"ARGB", RECTFMT_ARGB, 4},
    {"LUT8", RECTFMT_LUT8, 1},
};

// Stores one pixel so that every format stands for the same colour: LUT8 holds the pen number, the
// others its red, green and blue in memory order. The alpha of 0x11 differs from the 0xFF expected
// on reading, so an alpha merely carried through would show. Any other format leaves the memory as
// it was.
void putInFormat(UBYTE *p, UBYTE fmt, UBYTE pen)
{
    const ULONG c = testColour(pen);
    const UBYTE r = UBYTE(c >> 16), g = UBYTE(c >> 8), b = UBYTE(c);
    switch (fmt) {
    case RECTFMT_RGB: p[0] = r, p[1] = g, p[2] = b; break;
    case RECTFMT_RGBA: p[0] = r, p[1] = g, p[2] = b, p[3] = 0x11; break;
    case RECTFMT_ARGB: p[0] = 0x11, p[1] = r, p[2] = g, p[3] = b; break;
    case RECTFMT_LUT8: p[0] = pen; break;
    }
}

TEST_F(PixelArrays, WriteThenReadEveryFormatOnEveryKindWithModulo)
{
    // A 5x3 rectangle at (2, 1) of the caller's 9-pixel rows (plus slack), written at
    // (3, 2) of the bitmap.
    constexpr UWORD SRC_X = 2, SRC_Y = 1, WIDTH = 5, HEIGHT = 3, DX = 3, DY = 2;
    for (Kind k : ALL_KINDS)
        for (const Format &f : FORMATS) {
            SCOPED_TRACE(std::string(kindName(k)) + ", " + f.name);
            // The 5 extra bytes keep a row from being just its 9 pixels: RGB rows are 32 bytes,
            // RGBA 41 and LUT8 14. Code that works out the row length from the pixels drifts from
            // the second row on.
            const UWORD modulo = UWORD(9 * f.bpp + 5);
            std::vector<UBYTE> in(size_t(modulo) * 5, 0xCD);
            // Pens run from 40 to 64 and none repeats, because a row has 5 pixels and the next
            // starts 10 higher. A swapped row or column therefore shows as a wrong colour.
            for (UWORD y = 0; y < HEIGHT; ++y)
                for (UWORD x = 0; x < WIDTH; ++x)
                    putInFormat(&in[size_t(SRC_Y + y) * modulo + (SRC_X + x) * f.bpp], f.fmt, UBYTE(40 + 10 * y + x));
            Canvas cv(k, 12, 6);
            cv.fillPattern();
            DamageLog log;
            log.attach(cv.rp);
            // The result counts pixels, 15 here, whatever the bytes per pixel.
            EXPECT_EQ(WritePixelArray(in.data(), SRC_X, SRC_Y, modulo, &cv.rp, DX, DY, WIDTH, HEIGHT, f.fmt),
                      ULONG(WIDTH * HEIGHT));
            EXPECT_EQ(log.calls, 1);
            EXPECT_EQ(log.last.MinX, DX);
            EXPECT_EQ(log.last.MaxY, DY + HEIGHT - 1);
            for (LONG y = 0; y < 6; ++y)
                for (LONG x = 0; x < 12; ++x) {
                    const bool inside = x >= DX && x < DX + WIDTH && y >= DY && y < DY + HEIGHT;
                    const ULONG want = inside ? testColour(UBYTE(40 + 10 * (y - DY) + (x - DX)))
                                              : testColour(cv.patternPen(x, y));
                    ASSERT_EQ(hex(cv.rgb(x, y)), hex(want)) << x << "," << y;
                }
            // Prefilled like the input, so that slack, skipped columns and the rows above and
            // below the rectangle can be checked for stray writes.
            std::vector<UBYTE> out(in.size(), 0xCD);
            // For LUT8 on a true-colour bitmap, the read has to find the pen again from the stored
            // colour.
            EXPECT_EQ(ReadPixelArray(out.data(), SRC_X, SRC_Y, modulo, &cv.rp, DX, DY, WIDTH, HEIGHT, f.fmt),
                      ULONG(WIDTH * HEIGHT));
            for (size_t i = 0; i < out.size(); ++i) {
                // The column is in bytes: for RGB the rectangle covers bytes 6 to 20 of a row,
                // from 2 * 3 up to but not including 7 * 3.
                const size_t row = i / modulo, col = i % modulo;
                const bool inside = row >= SRC_Y && row < SRC_Y + HEIGHT && col >= SRC_X * f.bpp &&
                                    col < (SRC_X + WIDTH) * f.bpp;
                UBYTE want = inside ? in[i] : 0xCD;
                // Reading gives full alpha.
                if (inside && f.fmt == RECTFMT_RGBA && (col - SRC_X * f.bpp) % 4 == 3)
                    want = 0xFF;
                if (inside && f.fmt == RECTFMT_ARGB && (col - SRC_X * f.bpp) % 4 == 0)
                    want = 0xFF;
                ASSERT_EQ(out[i], want) << "byte " << i << " (row " << row << ", column " << col << ")";
            }
        }
}

TEST_F(PixelArrays, GreyLevelsAndClipping)
{
    Canvas cv(Kind::Bgra32, 6, 2);
    const UBYTE greys[4] = {0, 0x40, 0x80, 0xFF};
    // Starting at column 4 of 6, only the first two greys fit, and the returned count is that of
    // the clipped row.
    EXPECT_EQ(WritePixelArray(greys, 0, 0, 4, &cv.rp, 4, 1, 4, 1, RECTFMT_GREY8), 2u) << "cut at the right edge";
    EXPECT_EQ(hex(cv.rgb(4, 1)), "000000");
    EXPECT_EQ(hex(cv.rgb(5, 1)), "404040");
    cv.setRGB(0, 0, 0xFF0000);
    UBYTE grey = 0;
    EXPECT_EQ(ReadPixelArray(&grey, 0, 0, 1, &cv.rp, 0, 0, 1, 1, RECTFMT_GREY8), 1u);
    // Pure red becomes grey by its usual luma weight: 0.299 * 255 is 76.2, stored as 76.
    EXPECT_EQ(grey, 76);
    UBYTE sink[16];
    // Column 6 is the first one outside, so nothing is read and the count is 0. Null memory, a
    // null port and an unknown format give the same answer below.
    EXPECT_EQ(ReadPixelArray(sink, 0, 0, 4, &cv.rp, 6, 0, 4, 1, RECTFMT_RGB), 0u);
    EXPECT_EQ(WritePixelArray(nullptr, 0, 0, 4, &cv.rp, 0, 0, 1, 1, RECTFMT_RGB), 0u);
    EXPECT_EQ(WritePixelArray(sink, 0, 0, 4, nullptr, 0, 0, 1, 1, RECTFMT_RGB), 0u);
    EXPECT_EQ(WritePixelArray(sink, 0, 0, 4, &cv.rp, 0, 0, 1, 1, 99), 0u) << "unknown format";
}

TEST_F(PixelArrays, FillTakesTheColourOrTheNearestPen)
{
    for (Kind k : ALL_KINDS) {
        SCOPED_TRACE(kindName(k));
        Canvas cv(k, 10, 4);
        DamageLog log;
        log.attach(cv.rp);
        // Flips the lowest bit of red, so the colour differs from the pen's own by one step and
        // pen bitmaps have to search for the nearest.
        const ULONG colour = testColour(0x63) ^ 0x010000;  // near pen 0x63
        // The set top byte must not affect the colour. From column 7 of 10, 3 columns and 2 rows
        // remain, which makes 6; a planar row 16 pixels wide would give 9 * 2 = 18.
        EXPECT_EQ(FillPixelArray(&cv.rp, 7, 1, 20, 2, 0xFF000000u | colour),
                  isPens(k) && k != Kind::Lut8 ? ULONG((cv.clipWidth() - 7) * 2) : 6u);
        EXPECT_EQ(hex(cv.rgb(7, 1)), hex(isPens(k) ? testColour(0x63) : colour));
        EXPECT_EQ(hex(cv.rgb(6, 1)), hex(cv.cleared()));
        EXPECT_EQ(hex(cv.rgb(7, 0)), hex(cv.cleared()));
        EXPECT_EQ(log.calls, 1);
    }
}

TEST(CyberAttributes, OnlyChunkyBitmapsAreCyberBitmaps)
{
    BitMap *planar = AllocBitMap(9, 3, 8, 0, nullptr);
    BitMap *chunky = AllocBitMap(9, 3, 24, 0, nullptr);
    BitMap *lut = MarshAllocChunkyBitMap(9, 3, PIXFMT_LUT8);
    // 0 is the answer both for a planar bitmap and for an unknown attribute. The 32-bit bitmap
    // reports a depth of 24 although a pixel takes 4 bytes, and its rows are unpadded: 9 * 4 = 36.
    struct Case {
        const char *name;
        BitMap *bm;
        ULONG attr, want;
    } const cases[] = {
        {"planar is not", planar, CYBRMATTR_ISCYBERGFX, 0},
        {"planar answers nothing", planar, CYBRMATTR_WIDTH, 0},
        {"32-bit is", chunky, CYBRMATTR_ISCYBERGFX, TRUE},
        {"32-bit width", chunky, CYBRMATTR_WIDTH, 9},
        {"32-bit height", chunky, CYBRMATTR_HEIGHT, 3},
        {"32-bit depth", chunky, CYBRMATTR_DEPTH, 24},
        {"32-bit bytes per pixel", chunky, CYBRMATTR_BPPIX, 4},
        {"32-bit modulo", chunky, CYBRMATTR_XMOD, 36},
        {"32-bit format", chunky, CYBRMATTR_PIXFMT, PIXFMT_BGRA32},
        {"lut8 depth", lut, CYBRMATTR_DEPTH, 8},
        {"lut8 format", lut, CYBRMATTR_PIXFMT, PIXFMT_LUT8},
        {"unknown attribute", lut, 0x80000099, 0},
    };
    // EXPECT_EQ lets the loop finish after a mismatch, so every wrong attribute is named and the
    // bitmaps are still freed.
    for (const auto &c : cases)
        EXPECT_EQ(GetCyberMapAttr(c.bm, c.attr), c.want) << c.name;
    FreeBitMap(planar);
    FreeBitMap(chunky);
    FreeBitMap(lut);
}

}  // namespace
