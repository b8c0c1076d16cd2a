// Drawing through a RastPort on every bitmap kind: rectangles, whole-bitmap fills,
// lines, single pixels and 8-bit rows, each clipped, and each reporting what it touched
// to the port's layer exactly once.
#include "canvas.h"

using namespace gfxtest;

namespace {

// Adds nothing to the palette fixture and serves only as the suite's name. Each test builds its
// own Canvas, so no drawing state passes from one test to the next.
class DrawCalls : public TestPalette {};

// Checks every pixel: inside r it must be want, outside it must still be the pattern.
void expectOnlyRectChanged(const Canvas &c, LONG x0, LONG y0, LONG x1, LONG y1, ULONG want)
{
    for (LONG y = 0; y < c.height(); ++y)
        for (LONG x = 0; x < c.width(); ++x) {
            // Both corners are inclusive, as in RectFill. The canvas must have been filled with
            // fillPattern first. A rectangle with x1 below x0 holds no pixel, so the whole pattern
            // must then be intact.
            const bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
            const ULONG expect = inside ? want : testColour(c.patternPen(x, y));
            // ASSERT_EQ stops at the first wrong pixel but leaves only this helper; the calling
            // test goes on with its own checks.
            ASSERT_EQ(hex(c.rgb(x, y)), hex(expect))
                << kindName(c.kind()) << " at " << x << "," << y << (inside ? " inside" : " outside");
        }
}

TEST_F(DrawCalls, RectFillOnEveryKindClipsAndReportsOnce)
{
    // Holds each rectangle twice, as passed to RectFill and as it should remain after clipping. On
    // 19 by 8 pixels, -5,-3 to 2,1 shrinks to 0,0 to 2,1.
    struct Case {
        const char *name;
        LONG x0, y0, x1, y1;      // as asked
        LONG cx0, cy0, cx1, cy1;  // as drawn
    } const cases[] = {
        {"inside, odd edges", 3, 1, 13, 4, 3, 1, 13, 4},
        {"one pixel", 9, 5, 9, 5, 9, 5, 9, 5},
        {"over the top-left corner", -5, -3, 2, 1, 0, 0, 2, 1},
        {"over the bottom-right corner", 15, 6, 90, 90, 15, 6, -1, 7},  // -1: the right edge
    };
    for (Kind k : ALL_KINDS)
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(kindName(k)) + ": " + c.name);
            // 19 is no multiple of 8, so the right edge falls inside a byte of a planar row and
            // such a bitmap can be drawn wider than asked.
            Canvas cv(k, 19, 8);
            cv.fillPattern();
            DamageLog log;
            log.attach(cv.rp);
            // Planar bitmaps, hand-made or not, clip at BytesPerRow * 8 like BMA_WIDTH.
            const LONG cx1 = c.cx1 >= 0 ? c.cx1 : LONG(GetBitMapAttr(cv.bm(), BMA_WIDTH)) - 1;
            SetAPen(&cv.rp, 0x2B);
            RectFill(&cv.rp, c.x0, c.y0, c.x1, c.y1);
            expectOnlyRectChanged(cv, c.cx0, c.cy0, cx1, c.cy1, testColour(0x2B));
            // The layer must hear of one rectangle per call, and it must be the clipped one: a
            // report with the bounds as asked would name pixels that do not exist.
            EXPECT_EQ(log.calls, 1);
            EXPECT_EQ(log.last.MinX, c.cx0);
            EXPECT_EQ(log.last.MinY, c.cy0);
            EXPECT_EQ(log.last.MaxX, cx1);
            EXPECT_EQ(log.last.MaxY, c.cy1);
        }
}

TEST_F(DrawCalls, NothingDrawnMeansNoDamageAndNoChange)
{
    for (Kind k : ALL_KINDS) {
        SCOPED_TRACE(kindName(k));
        Canvas cv(k, 12, 6);
        cv.fillPattern();
        DamageLog log;
        log.attach(cv.rp);
        SetAPen(&cv.rp, 3);
        // Column 60 is far enough out to miss a planar row too, whose 12 pixels are padded to a
        // wider one.
        RectFill(&cv.rp, 60, 0, 70, 5);  // right of the bitmap
        RectFill(&cv.rp, 0, -9, 5, -1);  // above it
        // Reversed bounds count as empty; they must not be swapped into a two-pixel fill.
        RectFill(&cv.rp, 5, 5, 4, 5);    // max before min
        EXPECT_EQ(WritePixel(&cv.rp, -1, 0), -1);
        // The first column outside depends on the padding of the kind, so it is asked for instead
        // of taken as 12.
        EXPECT_EQ(WritePixel(&cv.rp, LONG(GetBitMapAttr(cv.bm(), BMA_WIDTH)), 0), -1);
        EXPECT_EQ(ReadPixel(&cv.rp, 0, 6), -1);
        UBYTE row[4] = {1, 2, 3, 4};
        // The row calls return how many pixels they handled, so a complete miss is 0 here, where
        // the single-pixel calls give -1.
        EXPECT_EQ(WritePixelLine8(&cv.rp, 40, 0, 4, row, nullptr), 0);
        // Both ends and everything between them lie above and left of the bitmap, so the line must
        // be clipped away without a report.
        Move(&cv.rp, -10, -10);
        Draw(&cv.rp, -3, -20);
        EXPECT_EQ(log.calls, 0);
        // The bounds 1,1 to 0,0 are empty, so this demands the pattern at every pixel and the
        // wanted colour 0 is never used.
        expectOnlyRectChanged(cv, 1, 1, 0, 0, 0);
    }
    // Ports without a bitmap, and no port at all.
    RastPort bare;
    // Apart from the -1 of WritePixel, these calls have no result to compare: the check is that
    // they return at all.
    InitRastPort(&bare);
    RectFill(&bare, 0, 0, 5, 5);
    SetRast(&bare, 1);
    EXPECT_EQ(WritePixel(&bare, 0, 0), -1);
    RectFill(nullptr, 0, 0, 1, 1);
    SetRast(nullptr, 0);
    Draw(nullptr, 1, 1);
}

TEST_F(DrawCalls, PlanarDrawingChangesOnlyThePlanesInTheMask)
{
    Canvas cv(Kind::Planar, 16, 2);
    for (LONG x = 0; x < 16; ++x)
        cv.setPen(x, 0, 0xF0);
    // Only the planes whose bits are set in Mask may change: the low four take 0x5 from the pen
    // and the high four keep 0xF, which makes 0xF5.
    cv.rp.Mask = 0x0F;
    SetAPen(&cv.rp, 0x05);
    RectFill(&cv.rp, 0, 0, 15, 0);
    EXPECT_EQ(cv.pen(4, 0), 0xF5);
    // Now planes 4 and 5 alone are open and pen 0 clears them: 0xF5 without 0x30 is 0xC5. Pixel 3
    // lies outside the fill and keeps 0xF5.
    cv.rp.Mask = 0x30;
    SetAPen(&cv.rp, 0x00);
    RectFill(&cv.rp, 2, 0, 2, 0);
    EXPECT_EQ(cv.pen(2, 0), 0xC5);
    EXPECT_EQ(cv.pen(3, 0), 0xF5);
}

TEST_F(DrawCalls, ComplementInvertsAndForegroundColourOverridesThePen)
{
    for (Kind k : ALL_KINDS) {
        SCOPED_TRACE(kindName(k));
        Canvas cv(k, 10, 3);
        cv.fillPattern();
        SetDrMd(&cv.rp, COMPLEMENT);
        RectFill(&cv.rp, 1, 1, 8, 1);
        for (LONG x = 0; x < 10; ++x) {
            const UBYTE p = cv.patternPen(x, 1);
            // On pen bitmaps the pen number is inverted, 0x05 becoming 0xFA, and the result shows
            // that pen's colour. True colour inverts the colour itself, 0x123456 becoming
            // 0xEDCBA9.
            const ULONG want = x >= 1 && x <= 8 ? (isPens(k) ? testColour(UBYTE(~p)) : testColour(p) ^ 0xFFFFFF)
                                                : testColour(p);
            EXPECT_EQ(hex(cv.rgb(x, 1)), hex(want)) << "x " << x;
        }
        // The draw mode stays in the port, so without this the fills below would invert as well.
        SetDrMd(&cv.rp, JAM1);
        // One step away from a palette colour, so that taking the colour itself and taking the
        // nearest pen give different results on true colour.
        MarshSetFgColor(&cv.rp, testColour(0x12) + 1);
        RectFill(&cv.rp, 0, 2, 9, 2);
        // True colour takes the colour itself; pens take the nearest.
        EXPECT_EQ(hex(cv.rgb(4, 2)), hex(isPens(k) ? testColour(0x12) : testColour(0x12) + 1));
        SetAPen(&cv.rp, 9);
        RectFill(&cv.rp, 0, 0, 0, 0);
        EXPECT_EQ(hex(cv.rgb(0, 0)), hex(testColour(9))) << "SetAPen switches back to pens";
    }
}

TEST_F(DrawCalls, SetRastFillsTheWholeBitmap)
{
    for (Kind k : ALL_KINDS) {
        SCOPED_TRACE(kindName(k));
        Canvas cv(k, 21, 5);
        cv.fillPattern();
        DamageLog log;
        log.attach(cv.rp);
        SetRast(&cv.rp, 0x44);
        // SetRast also fills the padding columns of a planar row, so the width comes from the
        // bitmap and not from the 21 asked for.
        const LONG w = LONG(GetBitMapAttr(cv.bm(), BMA_WIDTH));
        for (LONG y = 0; y < 5; ++y)
            for (LONG x = 0; x < w; ++x)
                ASSERT_EQ(hex(cv.rgb(x, y)), hex(testColour(0x44))) << x << "," << y;
        EXPECT_EQ(log.calls, 1);
        EXPECT_EQ(log.last.MaxX, w - 1);
        EXPECT_EQ(log.last.MaxY, 4);
    }
}

TEST_F(DrawCalls, LinesIncludeBothEndsAndMoveThePen)
{
    // The pixels are those left after clipping. Lines step along their longer axis and round the
    // other: in the shallow case y is x / 3 rounded, so x = 1 gives 0, x = 2 gives 1 and x = 5
    // gives 2.
    struct Case {
        const char *name;
        WORD x0, y0;
        LONG x1, y1;
        std::vector<std::pair<LONG, LONG>> pixels;
    } const cases[] = {
        {"horizontal", 2, 1, 6, 1, {{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}},
        {"vertical upwards", 3, 4, 3, 1, {{3, 1}, {3, 2}, {3, 3}, {3, 4}}},
        {"shallow", 0, 0, 6, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}}},
        {"steep backwards", 2, 5, 1, 0, {{2, 5}, {2, 4}, {2, 3}, {1, 2}, {1, 1}, {1, 0}}},
        {"single point", 5, 5, 5, 5, {{5, 5}}},
        {"leaving the bitmap to the left", 2, 1, -3, 1, {{2, 1}, {1, 1}, {0, 1}}},
    };
    for (Kind k : ALL_KINDS)
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(kindName(k)) + ": " + c.name);
            Canvas cv(k, 10, 6);
            DamageLog log;
            log.attach(cv.rp);
            SetAPen(&cv.rp, 7);
            Move(&cv.rp, c.x0, c.y0);
            Draw(&cv.rp, c.x1, c.y1);
            // The pen moves to the end as asked, not as clipped: the line leaving to the left ends
            // with cp_x at -3, though its last drawn pixel is at 0.
            EXPECT_EQ(cv.rp.cp_x, c.x1);
            EXPECT_EQ(cv.rp.cp_y, c.y1);
            // The start values lie beyond every pixel of the 10 by 6 canvas, so the first wanted
            // pixel replaces all four.
            LONG minX = 99, minY = 99, maxX = -1, maxY = -1;
            for (LONG y = 0; y < 6; ++y)
                for (LONG x = 0; x < 10; ++x) {
                    bool want = false;
                    for (auto [px, py] : c.pixels)
                        want = want || (px == x && py == y);
                    ASSERT_EQ(hex(cv.rgb(x, y)), hex(want ? testColour(7) : cv.cleared())) << x << "," << y;
                    if (want) {
                        minX = std::min(minX, x), minY = std::min(minY, y);
                        maxX = std::max(maxX, x), maxY = std::max(maxY, y);
                    }
                }
            // The damage is the box around the pixels really drawn. For the line leaving to the
            // left that is columns 0 to 2, without the part outside.
            EXPECT_EQ(log.calls, 1);
            EXPECT_EQ(log.last.MinX, minX);
            EXPECT_EQ(log.last.MinY, minY);
            EXPECT_EQ(log.last.MaxX, maxX);
            EXPECT_EQ(log.last.MaxY, maxY);
        }
}

TEST_F(DrawCalls, SinglePixelsReadBackPensAndRefuseTrueColour)
{
    for (Kind k : ALL_KINDS) {
        SCOPED_TRACE(kindName(k));
        // With 9 columns, pixel 8 opens the second byte of a planar row and its neighbour 7 closes
        // the first, so a write to the wrong byte or bit shows.
        Canvas cv(k, 9, 3);
        SetAPen(&cv.rp, 0x81);
        EXPECT_EQ(WritePixel(&cv.rp, 8, 2), 0);
        EXPECT_EQ(hex(cv.rgb(8, 2)), hex(testColour(0x81)));
        EXPECT_EQ(hex(cv.rgb(7, 2)), hex(cv.cleared()));
        // Pens above 0x7F must come back as positive numbers, 0x81 as 129, since -1 means failure.
        // True colour has no pen to return and gives -1 although the pixel was written.
        EXPECT_EQ(ReadPixel(&cv.rp, 8, 2), isPens(k) ? 0x81 : -1);
    }
}

TEST_F(DrawCalls, PixelLinesOfPensAtOddPlacesWithoutATempPort)
{
    struct Case {
        const char *name;
        UWORD x, y, width;
    } const cases[] = {
        {"from 0", 0, 0, 23},
        {"odd start, crossing bytes", 5, 1, 13},
        {"cut at the right edge", 20, 2, 60},
        {"entirely right of the bitmap", 60, 2, 4},
        {"below the bitmap", 0, 3, 4},
    };
    for (Kind k : ALL_KINDS)
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(kindName(k)) + ": " + c.name);
            // A hand-made header clips at BytesPerRow * 8, so give every kind the same
            // visible width by using the header's own width.
            Canvas cv(k, 23, 3);
            const LONG width = LONG(GetBitMapAttr(cv.bm(), BMA_WIDTH));
            // The 0xEE filler reveals any byte the read stores beyond the pixels it reports.
            std::vector<UBYTE> in(c.width), out(c.width, 0xEE);
            for (UWORD i = 0; i < c.width; ++i)
                in[i] = UBYTE(0x30 + i * 5);
            // The write gets a temporary port that has no bitmap and the read gets none at all;
            // both calls must manage without it.
            RastPort bareTemp;
            InitRastPort(&bareTemp);
            // With a width of 23, a start at 20 leaves 3 of the 60 pixels, and a start at 60 gives
            // -37, which is clamped to 0. Rows from 3 down are outside.
            const LONG handled = c.y < 3 ? std::clamp<LONG>(width - c.x, 0, c.width) : 0;
            EXPECT_EQ(WritePixelLine8(&cv.rp, c.x, c.y, c.width, in.data(), &bareTemp), handled);
            EXPECT_EQ(ReadPixelLine8(&cv.rp, c.x, c.y, c.width, out.data(), nullptr), handled);
            for (LONG i = 0; i < handled; ++i) {
                EXPECT_EQ(hex(cv.rgb(c.x + i, c.y)), hex(testColour(in[size_t(i)]))) << "pixel " << i;
                EXPECT_EQ(out[size_t(i)], in[size_t(i)]) << "read back " << i;
            }
            for (LONG i = handled; i < c.width; ++i)
                EXPECT_EQ(out[size_t(i)], 0xEE) << "untouched " << i;
            // The left neighbour exists only for starts from 1 up to the width; for a start at 60
            // it would itself lie outside the bitmap.
            if (c.x > 0 && c.x <= width && c.y < 3) {
                EXPECT_EQ(hex(cv.rgb(c.x - 1, c.y)), hex(cv.cleared())) << "left neighbour";
            }
        }
}

}  // namespace
