// Blits between every pair of bitmap kinds, plain and masked, with clipping on both
// sides, plane masks and copies within one bitmap. Each result is checked against a
// reference model over every destination pixel: inside the copied area the converted
// source pixel, everywhere else the pixel as it was.
#include "canvas.h"

#include <functional>

using namespace gfxtest;

namespace {

// Adds nothing of its own to TestPalette. Each TEST_F runs on a fresh instance, so no state set up
// by one test reaches the next through the fixture.
class Blits : public TestPalette {};

// One copy as the caller asks for it, before any clipping: source corner, destination corner and
// size. Corners may be negative and sizes may overrun either bitmap.
struct Area {
    const char *name;
    LONG xs, ys, xd, yd, w, h;
};

// Sizes chosen so that kinds clip at different widths (planar rounds to words).
constexpr LONG WIDTH = 21, HEIGHT = 7;

// For "source starts left and above", destination columns 2..5 would come from source columns
// -4..-1, so they stay untouched and the copy covers 6..10. In the same way rows 1 and 2 are lost
// and rows 3..5 are copied.
const Area AREAS[] = {
    {"odd offsets inside", 3, 1, 5, 2, 13, 4},
    {"source starts left and above", -4, -2, 2, 1, 9, 5},
    {"destination starts left and above", 6, 2, -3, -1, 10, 5},
    {"running over the far edges", 10, 3, 15, 4, 40, 40},
    {"nothing left after clipping", 0, 0, 200, 0, 5, 5},
    {"zero size", 1, 1, 1, 1, 0, 3},
};

using MaskFn = std::function<bool(LONG sx, LONG sy)>;

// Every destination pixel against the model; srcSnap holds the source as it was, so
// copies within one bitmap can be checked too.
void expectCopied(const Canvas &dst, const std::vector<std::vector<ULONG>> &dstBefore,
                  const std::vector<std::vector<ULONG>> &srcSnap, LONG srcClipW, LONG srcH, const Area &a,
                  const MaskFn &maskSet)
{
    // The width comes from the snapshot, which runs to the clip width, so the columns a kind adds
    // by rounding up are checked as well. The snapshot must hold at least one row.
    for (LONG y = 0; y < dst.height(); ++y)
        for (LONG x = 0; x < LONG(dstBefore[0].size()); ++x) {
            // Maps the destination pixel back to its source pixel. With xs 3 and xd 5, destination
            // column 5 reads source column 3. Clipping moves neither corner in this mapping, it
            // only drops pixels.
            const LONG sx = x - a.xd + a.xs, sy = y - a.yd + a.ys;
            const bool inArea = x >= a.xd && x < a.xd + a.w && y >= a.yd && y < a.yd + a.h;
            // The source limit is its clip width rather than the width asked for, because a kind
            // that rounds up really copies those extra columns.
            const bool inSource = sx >= 0 && sy >= 0 && sx < srcClipW && sy < srcH;
            // The order matters: the mask function and the snapshot lookup below are reached only
            // with source coordinates already known to be inside the source.
            const bool copied = inArea && inSource && maskSet(sx, sy);
            const ULONG want = copied ? srcSnap[size_t(sy)][size_t(sx)] : dstBefore[size_t(y)][size_t(x)];
            // A failed ASSERT leaves only this helper, at the first wrong pixel; the calling test
            // goes on with its next case. The caller's SCOPED_TRACE tells which case it was.
            ASSERT_EQ(hex(dst.rgb(x, y)), hex(want)) << "at " << x << "," << y << (copied ? " (copied)" : "");
        }
}

// Stores colours rather than pens, so bitmaps of different kinds can be compared. A destination
// must be captured before the blit under test, and so must the source when both are the same
// bitmap.
std::vector<std::vector<ULONG>> snapshot(const Canvas &c)
{
    std::vector<std::vector<ULONG>> rows(size_t(c.height()));
    for (LONG y = 0; y < c.height(); ++y)
        for (LONG x = 0; x < c.clipWidth(); ++x)
            rows[size_t(y)].push_back(c.rgb(x, y));
    return rows;
}

const MaskFn EVERY_PIXEL = [](LONG, LONG) { return true; };

TEST_F(Blits, CopiesBetweenEveryPairOfKinds)
{
    for (Kind from : ALL_KINDS)
        for (Kind to : ALL_KINDS)
            for (const Area &a : AREAS) {
                SCOPED_TRACE(std::string(kindName(from)) + " -> " + kindName(to) + ": " + a.name);
                // The destination is two columns and one row larger than the source, so clipping
                // against the wrong bitmap's size gives a different result.
                Canvas src(from, WIDTH, HEIGHT), dst(to, WIDTH + 2, HEIGHT + 1);
                // Source and destination are filled with different arguments, so that a pixel left
                // alone can be told from a copied one.
                src.fillPattern(0);
                dst.fillPattern(101);
                const auto before = snapshot(dst);
                const LONG planes = BltBitMap(src.bm(), a.xs, a.ys, dst.bm(), a.xd, a.yd, a.w, a.h, 0xC0, 0xFF,
                                              nullptr);
                expectCopied(dst, before, snapshot(src), src.clipWidth(), HEIGHT, a, EVERY_PIXEL);
                // The two empty cases are recognised by their text, so renaming them in AREAS
                // means changing these strings too.
                const bool anything = std::string(a.name) != "nothing left after clipping" &&
                                      std::string(a.name) != "zero size";
                // The return value is the number of planes copied: 8 into a planar destination, 1
                // into a chunky one, and 0 when clipping or a zero size leaves nothing.
                EXPECT_EQ(planes, anything ? (to == Kind::Planar || to == Kind::HandMade ? 8 : 1) : 0);
            }
}

TEST_F(Blits, RastPortCopiesReportTheClippedRectangle)
{
    for (Kind to : ALL_KINDS) {
        SCOPED_TRACE(kindName(to));
        Canvas src(Kind::Bgra32, 16, 8), dst(to, 16, 8);
        src.fillPattern();
        dst.fillPattern(7);
        DamageLog log;
        log.attach(dst.rp);
        // Columns -2..3 clip to 0..3 and rows 5..10 clip to 5..7 in a bitmap 8 rows high. The
        // reported rectangle includes its last column and row, hence MaxX 3 and MaxY 7.
        BltBitMapRastPort(src.bm(), 0, 0, &dst.rp, -2, 5, 6, 6, 0xC0);
        EXPECT_EQ(log.calls, 1);
        EXPECT_EQ(log.last.MinX, 0);
        EXPECT_EQ(log.last.MinY, 5);
        EXPECT_EQ(log.last.MaxX, 3);
        EXPECT_EQ(log.last.MaxY, 7);
        BltBitMapRastPort(src.bm(), 0, 0, &dst.rp, 90, 0, 6, 6, 0xC0);
        EXPECT_EQ(log.calls, 1) << "a copy that lands outside reports nothing";
        // Taken only now because the first copy has already changed the destination; the model
        // needs the state just before the copy it checks.
        const auto before = snapshot(dst);
        BltBitMapRastPort(src.bm(), 3, 1, &dst.rp, 1, 2, 9, 3, 0x30);  // another minterm: still a copy
        expectCopied(dst, before, snapshot(src), 16, 8, Area{"", 3, 1, 1, 2, 9, 3}, EVERY_PIXEL);
    }
}

TEST_F(Blits, PlaneMaskKeepsTheOtherPlanes)
{
    for (Kind to : {Kind::Planar, Kind::HandMade}) {
        SCOPED_TRACE(kindName(to));
        Canvas src(Kind::Planar, 16, 2), dst(to, 16, 2);
        for (LONG x = 0; x < 16; ++x) {
            src.setPen(x, 0, 0xAB);
            dst.setPen(x, 0, 0x54);
        }
        // Mask 0x0F lets four planes through, so the return value is 4. Pen 0x54 keeps its high
        // digit 5 and takes the low digit B from 0xAB, giving 0x5B.
        EXPECT_EQ(BltBitMap(src.bm(), 0, 0, dst.bm(), 0, 0, 16, 1, 0xC0, 0x0F, nullptr), 4);
        EXPECT_EQ(dst.pen(7, 0), 0x5B);
        // BltBitMapRastPort has no mask argument and uses the port's Mask. With 0xF0 the high
        // digit of 0x5B becomes A, while the B from the first copy stays, giving 0xAB.
        dst.rp.Mask = 0xF0;
        BltBitMapRastPort(src.bm(), 0, 0, &dst.rp, 0, 0, 16, 1, 0xC0);
        EXPECT_EQ(dst.pen(7, 0), 0xAB);
    }
}

TEST_F(Blits, OverlappingCopiesWithinOneBitmap)
{
    // The directions need different copying orders. Moving rows 1..4 to 2..5 from the top down
    // would overwrite row 2 before it is read; moving rows 3..6 to 1..4 has the opposite problem.
    // Right by three raises the same question within a single row.
    const Area cases[] = {
        {"rows downwards onto themselves (interlace fill)", 0, 1, 0, 2, 21, 4},
        {"a band of E rows to the next E rows", 2, 0, 2, 4, 15, 4},
        {"rows upwards", 0, 3, 0, 1, 21, 4},
        {"right by three, same rows", 2, 1, 5, 1, 12, 3},
        {"left and down", 6, 1, 3, 2, 12, 4},
    };
    for (Kind k : ALL_KINDS)
        for (const Area &a : cases) {
            SCOPED_TRACE(std::string(kindName(k)) + ": " + a.name);
            // The extra row makes eight, so that the band of rows 0..3 fits exactly into rows 4..7
            // without being clipped.
            Canvas cv(k, WIDTH, HEIGHT + 1);
            cv.fillPattern();
            const auto before = snapshot(cv);
            BltBitMap(cv.bm(), a.xs, a.ys, cv.bm(), a.xd, a.yd, a.w, a.h, 0xC0, 0xFF, nullptr);
            // The same snapshot serves as old destination and as source: the result must look as
            // if the source had been set aside in full before the first pixel was written.
            expectCopied(cv, before, before, cv.clipWidth(), HEIGHT + 1, a, EVERY_PIXEL);
        }
}

TEST_F(Blits, DestinationMapDecidesPenColours)
{
    ColorMap *screenMap = GetColorMap(256);
    ColorMap *frameMap = GetColorMap(256);
    // Pen 5 gets a different colour in each map, so the resulting colour tells which map was used.
    // A 32-bit component counts by its top byte: 0x11111111 becomes 0x11.
    SetRGB32CM(screenMap, 5, 0x11111111, 0x22222222, 0x33333333);
    SetRGB32CM(frameMap, 5, 0x44444444, 0x55555555, 0x66666666);
    Canvas pens(Kind::Planar, 16, 1), lut(Kind::Lut8, 16, 1), screen(Kind::Bgra32, 16, 1), rgb(Kind::Rgb24, 16, 1);
    pens.setPen(0, 0, 5);
    lut.setPen(0, 0, 5);
    // Only these two bitmaps get a map. The planar one and the 24-bit one stay without, which the
    // later steps depend on.
    MarshSetBitMapColorMap(lut.bm(), frameMap);
    MarshSetBitMapColorMap(screen.bm(), screenMap);
    BltBitMap(pens.bm(), 0, 0, screen.bm(), 0, 0, 1, 1, 0xC0, 0xFF, nullptr);
    EXPECT_EQ(hex(screen.rgb(0, 0)), "112233") << "planar pens through the destination's map";
    BltBitMap(lut.bm(), 0, 0, rgb.bm(), 0, 0, 1, 1, 0xC0, 0xFF, nullptr);
    EXPECT_EQ(hex(rgb.rgb(0, 0)), "445566") << "destination without a map: the source's";
    BltBitMap(pens.bm(), 0, 0, rgb.bm(), 1, 0, 1, 1, 0xC0, 0xFF, nullptr);
    EXPECT_EQ(hex(rgb.rgb(1, 0)), hex(testColour(5))) << "neither has one: the default map";
    // True colour back to pens picks the nearest colour of the destination's map.
    rgb.setRGB(2, 0, 0x445567);
    // 0x445567 is one step of blue away from pen 5 in the frame map, so an exact lookup would miss
    // it and only a nearest match gives pen 5.
    BltBitMap(rgb.bm(), 2, 0, lut.bm(), 3, 0, 1, 1, 0xC0, 0xFF, nullptr);
    EXPECT_EQ(lut.pen(3, 0), 5);
    // Freed only after the last blit that looks colours up through these maps.
    FreeColorMap(screenMap);
    FreeColorMap(frameMap);
}

TEST_F(Blits, TrueColourDepthsConvertExactly)
{
    Canvas c24(Kind::Rgb24, 4, 1), c32(Kind::Bgra32, 4, 1), back24(Kind::Rgb24, 4, 1);
    // Besides black and white, two colours with three different components each, so that swapped
    // channels show.
    const ULONG colours[] = {0x000000, 0xFFFFFF, 0x123456, 0xFE0180};
    for (LONG x = 0; x < 4; ++x)
        c24.setRGB(x, 0, colours[x]);
    BltBitMap(c24.bm(), 0, 0, c32.bm(), 0, 0, 4, 1, 0xC0, 0xFF, nullptr);
    BltBitMap(c32.bm(), 0, 0, back24.bm(), 0, 0, 4, 1, 0xC0, 0xFF, nullptr);
    ULONG stride;
    const UBYTE *px = MarshBitMapPixels(c32.bm(), &stride);
    for (LONG x = 0; x < 4; ++x) {
        EXPECT_EQ(hex(c32.rgb(x, 0)), hex(colours[x]));
        // The fourth byte of each pixel must become 0xFF although the 24-bit source has no such
        // byte to copy. Only row 0 is read, so the stride is not needed.
        EXPECT_EQ(px[4 * x + 3], 0xFF) << "what is drawn covers the desktop";
        EXPECT_EQ(hex(back24.rgb(x, 0)), hex(colours[x]));
    }
}

// ---- Masked blits ---------------------------------------------------------------------

// A mask with solid bytes (for the fast paths) and scattered bits around them.
bool maskPattern(LONG x, LONG y)
{
    if (x >= 8 && x < 16)
        return y % 2 == 0;  // whole bytes: 0xFF on even rows, 0x00 on odd rows
    // Repeats every 7 pixels, so it shifts against the 8-pixel bytes and neighbouring bytes
    // differ. In row 0, pixels 0, 3, 6 and 7 of the first byte are set, which makes 0x93.
    return ((x * 5 + y * 3) % 7) < 3;
}

// Packs maskPattern one bit per pixel with the leftmost pixel in the highest bit: pixel 10 is bit
// 0x20 of byte 1. Bits past the bitmap's nominal width are filled too, since a source that rounds
// up can copy those columns.
std::vector<UBYTE> buildMask(LONG bytesPerRow, LONG rows)
{
    std::vector<UBYTE> mask(size_t(bytesPerRow * rows), 0);
    for (LONG y = 0; y < rows; ++y)
        for (LONG x = 0; x < bytesPerRow * 8; ++x)
            if (maskPattern(x, y))
                mask[size_t(y) * size_t(bytesPerRow) + size_t(x / 8)] |= UBYTE(0x80 >> (x % 8));
    return mask;
}

TEST_F(Blits, MaskedCopiesBetweenEveryPairOfKinds)
{
    // The second case starts at source column 8, where the mask holds a whole byte of 0xFF or 0x00
    // depending on the row. In the third, columns are lost at the left of the source and the right
    // of the destination.
    const Area cases[] = {
        {"odd offsets and width", 3, 1, 6, 2, 13, 3},
        {"byte-aligned source for whole mask bytes", 8, 0, 1, 1, 16, 5},
        {"clipped on both sides", -2, 2, 17, -1, 12, 9},
    };
    for (Kind from : ALL_KINDS)
        for (Kind to : ALL_KINDS)
            for (const Area &a : cases) {
                SCOPED_TRACE(std::string(kindName(from)) + " -> " + kindName(to) + ": " + a.name);
                Canvas src(from, WIDTH + 4, HEIGHT), dst(to, WIDTH, HEIGHT);
                src.fillPattern(3);
                dst.fillPattern(77);
                // The mask has the layout of one plane of the source.
                const LONG modulo = isPens(from) && from != Kind::Lut8 ? src.bm()->BytesPerRow : (WIDTH + 4 + 7) / 8;
                const auto mask = buildMask(modulo, HEIGHT);
                const auto before = snapshot(dst);
                DamageLog log;
                log.attach(dst.rp);
                BltMaskBitMapRastPort(src.bm(), a.xs, a.ys, &dst.rp, a.xd, a.yd, a.w, a.h, 0xE0, mask.data());
                expectCopied(dst, before, snapshot(src), src.clipWidth(), HEIGHT, a, maskPattern);
                // One report per blit, however many separate runs of pixels the mask lets through.
                // Each case leaves something to copy after clipping.
                EXPECT_EQ(log.calls, 1);
            }
}

// Rows long enough for whole mask words of 64 pixels: each row's mask is one shape, so
// that words all clear, all set and mixed meet odd starts and widths in the source.
bool longRowMask(LONG x, LONG y)
{
    switch (y) {
    case 0: return false;
    case 1: return true;
    // Counting words of 64 from the row's start, word 0 is mixed, word 1 all set, word 2 mixed and
    // the remaining 11 pixels clear.
    case 2: return x >= 37 && x < 151;                 // a figure's body: clear, set, clear
    case 3: return x % 64 == 63 || x % 64 == 0;        // one bit either side of each word
    case 4: return x != 100 && x != 129;               // set but for single pixels
    default: return ((x * 7 + y) % 11) < 5 || x < 70;  // scattered bits after a solid run
    }
}

TEST_F(Blits, MaskedCopiesOfLongRowsTakeExactlyTheSetPixels)
{
    // 203 pixels are three mask words of 64 and a tail of 11, so the end of a row can't be handled
    // by whole words alone.
    constexpr LONG ROW_WIDTH = 203, ROWS = 6;
    // The starts place the first pixel differently in the mask: 3 is inside a byte, 8 is on a byte
    // but inside a word, and 61 leaves just three pixels before the next word.
    const Area cases[] = {
        {"whole rows", 0, 0, 0, 0, ROW_WIDTH, ROWS},
        {"a source start inside a mask byte", 3, 0, 5, 0, 197, ROWS},
        {"a byte-aligned start inside a mask word", 8, 1, 0, 0, 131, ROWS - 1},
        {"a start just before a word ends", 61, 0, 2, 0, 142, ROWS},
    };
    for (Kind kind : {Kind::Lut8, Kind::Rgb24, Kind::Bgra32})
        for (const Area &a : cases) {
            SCOPED_TRACE(std::string(kindName(kind)) + ": " + a.name);
            Canvas src(kind, ROW_WIDTH, ROWS), dst(kind, ROW_WIDTH, ROWS);
            src.fillPattern(5);
            dst.fillPattern(91);
            // Rounded up to 26 bytes, which leaves five unused bits at the end of each row.
            const LONG modulo = (ROW_WIDTH + 7) / 8;
            std::vector<UBYTE> mask(size_t(modulo * ROWS), 0);
            for (LONG y = 0; y < ROWS; ++y)
                for (LONG x = 0; x < ROW_WIDTH; ++x)
                    if (longRowMask(x, y))
                        mask[size_t(y * modulo + x / 8)] |= UBYTE(0x80 >> (x % 8));
            const auto before = snapshot(dst);
            BltMaskBitMapRastPort(src.bm(), a.xs, a.ys, &dst.rp, a.xd, a.yd, a.w, a.h, 0xE0, mask.data());
            // The mask is addressed by source coordinates, so in the case starting at source row 1
            // the first destination row follows mask row 1.
            expectCopied(dst, before, snapshot(src), src.clipWidth(), ROWS, a, longRowMask);
        }
}

TEST_F(Blits, MaskedCopyOfAOneBytePerRowMaskAndWithoutMask)
{
    // A 5-pixel-wide 32-bit source: its mask rows are a single byte each.
    Canvas src(Kind::Bgra32, 5, 3), dst(Kind::Bgra32, 5, 3);
    src.fillPattern();
    // Only the top five bits of each byte belong to pixels. 0b10100000 sets pixels 0 and 2, which
    // is "X.X.." below.
    const UBYTE mask[3] = {0b10100000, 0b01011000, 0b11111000};
    BltMaskBitMapRastPort(src.bm(), 0, 0, &dst.rp, 0, 0, 5, 3, 0xE0, mask);
    const char *want[3] = {"X.X..", ".X.XX", "XXXXX"};
    for (LONG y = 0; y < 3; ++y)
        for (LONG x = 0; x < 5; ++x)
            EXPECT_EQ(hex(dst.rgb(x, y)), hex(want[y][x] == 'X' ? src.rgb(x, y) : 0)) << x << "," << y;
    // No mask at all copies everything rather than reading through NULL.
    Canvas plain(Kind::Lut8, 5, 3);
    BltMaskBitMapRastPort(src.bm(), 0, 0, &plain.rp, 0, 0, 5, 3, 0xE0, nullptr);
    // Compares a pen's colour with a true colour, so it holds only while the source colour at this
    // pixel has an exact match in the map used for the Lut8 canvas.
    EXPECT_EQ(hex(plain.rgb(4, 0)), hex(src.rgb(4, 0)));
}

TEST_F(Blits, BadArgumentsDoNothing)
{
    Canvas a(Kind::Bgra32, 8, 8), b(Kind::Planar, 8, 8);
    EXPECT_EQ(BltBitMap(nullptr, 0, 0, b.bm(), 0, 0, 4, 4, 0xC0, 0xFF, nullptr), 0);
    EXPECT_EQ(BltBitMap(a.bm(), 0, 0, nullptr, 0, 0, 4, 4, 0xC0, 0xFF, nullptr), 0);
    EXPECT_EQ(BltBitMap(a.bm(), 0, 0, b.bm(), 0, 0, -4, 4, 0xC0, 0xFF, nullptr), 0);
    // Start plus width doesn't fit in 32 signed bits. The start is far beyond the source, so
    // nothing may be copied.
    EXPECT_EQ(BltBitMap(a.bm(), 0x7FFFFFFF, 0, b.bm(), 0, 0, 0x7FFFFFFF, 4, 0xC0, 0xFF, nullptr), 0);
    // A huge width alone is no error. The three columns left of the source are dropped and the
    // rest is clipped to destination columns 3..7, so all 8 planes are still copied.
    EXPECT_EQ(BltBitMap(a.bm(), -3, 0, b.bm(), 0, 0, 0x7FFFFFFF, 4, 0xC0, 0xFF, nullptr), 8);
    BltBitMapRastPort(a.bm(), 0, 0, nullptr, 0, 0, 4, 4, 0xC0);
    BltMaskBitMapRastPort(a.bm(), 0, 0, nullptr, 0, 0, 4, 4, 0xE0, nullptr);
    // The calls without a return value pass by coming back at all. This port has been initialised
    // but never given a bitmap.
    RastPort noBitmap;
    InitRastPort(&noBitmap);
    BltBitMapRastPort(a.bm(), 0, 0, &noBitmap, 0, 0, 4, 4, 0xC0);
    BitMap empty{};
    EXPECT_EQ(BltBitMap(&empty, 0, 0, b.bm(), 0, 0, 4, 4, 0xC0, 0xFF, nullptr), 0);
    WaitBlit();
}

}  // namespace

// Into a window the same-format copy reports only the box of the pixels that changed,
// and nothing when the window already shows the picture; the pixels are the source's.
TEST_F(Blits, ACopyIntoAWindowReportsOnlyWhatChanged)
{
    struct Change {
        const char *name;
        std::vector<std::pair<LONG, LONG>> pixels;  // source pixels given a new colour
        Rectangle want;                             // the damage; MinX > MaxX: none
    };
    const Change changes[] = {
        {"nothing", {}, {1, 1, 0, 0}},
        {"one pixel", {{5, 3}}, {5, 3, 5, 3}},
        {"two corners", {{0, 0}, {WIDTH - 1, HEIGHT - 1}}, {0, 0, WORD(WIDTH - 1), WORD(HEIGHT - 1)}},
        {"pixels in the middle of long rows", {{9, 6}, {10, 2}}, {9, 2, 10, 6}},
    };
    for (Kind kind : {Kind::Lut8, Kind::Rgb24, Kind::Bgra32})
        for (const Change &c : changes) {
            SCOPED_TRACE(std::string(kindName(kind)) + ": " + c.name);
            Canvas src(kind, WIDTH, HEIGHT), dst(kind, WIDTH, HEIGHT);
            src.fillPattern(3);
            // Brings the destination to the same picture before the log is attached, so this first
            // copy is not counted and only later edits can differ.
            BltBitMapRastPort(src.bm(), 0, 0, &dst.rp, 0, 0, WIDTH, HEIGHT, 0xC0);
            for (auto [x, y] : c.pixels) {
                // XOR with a nonzero value changes the pixel whatever it held. Lut8 is edited
                // through its pen, the other kinds through their colour.
                if (kind == Kind::Lut8)
                    src.setPen(x, y, UBYTE(src.pen(x, y) ^ 0x5A));
                else
                    src.setRGB(x, y, src.rgb(x, y) ^ 0x5A5A5A);
            }
            DamageLog log;
            log.attach(dst.rp);
            BltBitMapRastPort(src.bm(), 0, 0, &dst.rp, 0, 0, WIDTH, HEIGHT, 0xC0);
            EXPECT_EQ(snapshot(dst), snapshot(src));
            if (c.want.MinX > c.want.MaxX) {
                EXPECT_EQ(log.calls, 0);
                continue;
            }
            // Must stop here on failure, because without a report log.last would hold nothing to
            // compare.
            ASSERT_EQ(log.calls, 1);
            EXPECT_EQ((std::vector<int>{log.last.MinX, log.last.MinY, log.last.MaxX, log.last.MaxY}),
                      (std::vector<int>{c.want.MinX, c.want.MinY, c.want.MaxX, c.want.MaxY}));
        }
}

// In rows of many compare blocks a single changed pixel is found wherever it lies: in
// either block of a pair, in the last block that overlaps the one before, at the ends.
TEST_F(Blits, ACopyIntoAWindowFindsOneChangedPixelAnywhereInALongRow)
{
    constexpr LONG ROW_WIDTH = 203, ROWS = 3;
    // Many columns sit on both sides of a multiple of 16, such as 15 and 16 or 63 and 64. The byte
    // position differs by kind: column 16 is byte 16 in Lut8, 48 in Rgb24 and 64 in Bgra32.
    const LONG columns[] = {0, 15, 16, 31, 32, 47, 63, 64, 100, 127, 160, 191, 192, 200, ROW_WIDTH - 1};
    for (Kind kind : {Kind::Lut8, Kind::Rgb24, Kind::Bgra32})
        for (LONG x : columns) {
            SCOPED_TRACE(std::string(kindName(kind)) + ": column " + std::to_string(x));
            Canvas src(kind, ROW_WIDTH, ROWS), dst(kind, ROW_WIDTH, ROWS);
            src.fillPattern(3);
            BltBitMapRastPort(src.bm(), 0, 0, &dst.rp, 0, 0, ROW_WIDTH, ROWS, 0xC0);
            // Only the middle row changes, so a box that took in the equal rows above or below
            // would show.
            if (kind == Kind::Lut8)
                src.setPen(x, 1, UBYTE(src.pen(x, 1) ^ 0x5A));
            else
                src.setRGB(x, 1, src.rgb(x, 1) ^ 0x5A5A5A);
            DamageLog log;
            log.attach(dst.rp);
            BltBitMapRastPort(src.bm(), 0, 0, &dst.rp, 0, 0, ROW_WIDTH, ROWS, 0xC0);
            EXPECT_EQ(snapshot(dst), snapshot(src));
            ASSERT_EQ(log.calls, 1);
            EXPECT_EQ((std::vector<int>{log.last.MinX, log.last.MinY, log.last.MaxX, log.last.MaxY}),
                      (std::vector<int>{int(x), 1, int(x), 1}));
        }
}
