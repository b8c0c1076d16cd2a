// Coverage, the top byte of 32-bit pixels: 0 where a bitmap still shows the desktop it
// was given, full where a graphics call drew. Each case starts from a bitmap whose
// pixels are all desktop, runs one call and compares the coverage of every pixel with
// the pixels the call is meant to touch; blits must carry coverage along exactly.
#include "canvas.h"

#include <cstring>
#include <functional>

using namespace gfxtest;

namespace {

constexpr LONG W = 24, H = 6;

UBYTE coverage(const Canvas &c, LONG x, LONG y)
{
    ULONG stride = 0;
    return MarshBitMapPixels(c.bm(), &stride)[size_t(y) * stride + size_t(x) * 4 + 3];
}

void setWord(Canvas &c, LONG x, LONG y, ULONG word)
{
    ULONG stride = 0;
    UBYTE *p = MarshBitMapPixels(c.bm(), &stride) + size_t(y) * stride + size_t(x) * 4;
    std::memcpy(p, &word, 4);
}

// Coverage as rows of '#' (covered) and '.' (desktop), so that a failure shows where.
std::string coverageMap(const Canvas &c)
{
    std::string map;
    for (LONG y = 0; y < c.height(); ++y) {
        for (LONG x = 0; x < c.width(); ++x)
            map += coverage(c, x, y) == 0xFF ? '#' : coverage(c, x, y) == 0 ? '.' : '?';
        map += '\n';
    }
    return map;
}

std::string mapOf(const std::function<bool(LONG, LONG)> &covered)
{
    std::string map;
    for (LONG y = 0; y < H; ++y) {
        for (LONG x = 0; x < W; ++x)
            map += covered(x, y) ? '#' : '.';
        map += '\n';
    }
    return map;
}

struct DrawCase {
    const char *name;
    std::function<void(RastPort *)> draw;
    std::function<bool(LONG, LONG)> touched;
};

class Coverage : public TestPalette {};

TEST_F(Coverage, EveryDrawingCallCoversExactlyWhatItDraws)
{
    static const UBYTE PENS[5] = {1, 2, 3, 4, 5};
    static const UBYTE RGB[3 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // clang-format off
    const DrawCase cases[] = {
        {"RectFill", [](RastPort *rp) { RectFill(rp, 2, 1, 5, 3); },
         [](LONG x, LONG y) { return x >= 2 && x <= 5 && y >= 1 && y <= 3; }},
        {"RectFill complement", [](RastPort *rp) { SetDrMd(rp, COMPLEMENT); RectFill(rp, 0, 0, 1, 0); },
         [](LONG x, LONG y) { return x <= 1 && y == 0; }},
        {"SetRast", [](RastPort *rp) { SetRast(rp, 3); }, [](LONG, LONG) { return true; }},
        {"Draw", [](RastPort *rp) { Move(rp, 1, 2); Draw(rp, 6, 2); },
         [](LONG x, LONG y) { return y == 2 && x >= 1 && x <= 6; }},
        {"WritePixel", [](RastPort *rp) { WritePixel(rp, 7, 4); }, [](LONG x, LONG y) { return x == 7 && y == 4; }},
        {"WritePixelLine8", [](RastPort *rp) { WritePixelLine8(rp, 10, 5, 5, PENS, nullptr); },
         [](LONG x, LONG y) { return y == 5 && x >= 10 && x < 15; }},
        {"WritePixelArray", [](RastPort *rp) { WritePixelArray(RGB, 0, 0, 6, rp, 20, 0, 2, 2, RECTFMT_RGB); },
         [](LONG x, LONG y) { return x >= 20 && x < 22 && y < 2; }},
        {"FillPixelArray", [](RastPort *rp) { FillPixelArray(rp, 3, 4, 2, 2, 0x102030); },
         [](LONG x, LONG y) { return x >= 3 && x < 5 && y >= 4; }},
        {"MarshSetFgColor + RectFill", [](RastPort *rp) { MarshSetFgColor(rp, 0); RectFill(rp, 23, 0, 23, 5); },
         [](LONG x, LONG) { return x == 23; }},
    };
    // clang-format on
    for (const DrawCase &c : cases) {
        Canvas canvas(Kind::Bgra32, W, H);
        c.draw(&canvas.rp);
        EXPECT_EQ(coverageMap(canvas), mapOf(c.touched)) << c.name;
    }
}

// A window's picture: desktop in the left half, something drawn in the right.
void halfDesktop(Canvas &c)
{
    for (LONG y = 0; y < H; ++y)
        for (LONG x = 0; x < W; ++x)
            setWord(c, x, y, (x < W / 2 ? 0u : MARSH_COVERAGE_MASK) | ULONG(x * 10 + y));
}

TEST_F(Coverage, CopiesBetween32BitBitmapsCarryIt)
{
    Canvas from(Kind::Bgra32, W, H), plain(Kind::Bgra32, W, H), port(Kind::Bgra32, W, H);
    halfDesktop(from);
    SetRast(&plain.rp, 1);  // all covered before: the copy must clear the left half again
    BltBitMap(from.bm(), 0, 0, plain.bm(), 0, 0, W, H, 0xC0, 0xFF, nullptr);
    EXPECT_EQ(coverageMap(plain), coverageMap(from));
    BltBitMapRastPort(from.bm(), 0, 0, &port.rp, 0, 0, W, H, 0xC0);
    EXPECT_EQ(coverageMap(port), coverageMap(from));
}

TEST_F(Coverage, ScalingCarriesIt)
{
    Canvas from(Kind::Bgra32, W, H), to(Kind::Bgra32, 2 * W, 2 * H);
    halfDesktop(from);
    BitScaleArgs args{};
    args.bsa_SrcWidth = W;
    args.bsa_SrcHeight = H;
    args.bsa_XSrcFactor = args.bsa_YSrcFactor = 100;
    args.bsa_XDestFactor = args.bsa_YDestFactor = 200;
    args.bsa_SrcBitMap = from.bm();
    args.bsa_DestBitMap = to.bm();
    BitMapScale(&args);
    for (LONG y = 0; y < 2 * H; ++y)
        for (LONG x = 0; x < 2 * W; ++x) {
            ASSERT_EQ(coverage(to, x, y), coverage(from, x / 2, y / 2)) << x << "," << y;
            ASSERT_EQ(hex(to.rgb(x, y)), hex(from.rgb(x / 2, y / 2))) << x << "," << y;
        }
}

// The frame of a figure masked onto a desktop picture: the pixels the mask leaves out
// must stay desktop, from a 32-bit frame (the fast path) and from a pen frame alike.
TEST_F(Coverage, MaskedCopiesLeaveWhatTheMaskLeavesOut)
{
    auto inMask = [](LONG x, LONG y) { return (x + y) % 3 == 0 || (x >= 8 && x < 16); };
    for (Kind kind : {Kind::Bgra32, Kind::Lut8, Kind::Rgb24, Kind::Planar}) {
        Canvas frame(kind, W, H), desk(Kind::Bgra32, W, H);
        frame.fillPattern();
        if (kind == Kind::Bgra32)  // as the decoder writes its frames: drawn
            for (LONG y = 0; y < H; ++y)
                for (LONG x = 0; x < W; ++x)
                    setWord(frame, x, y, frame.rgb(x, y) | MARSH_COVERAGE_MASK);
        // A mask has the rows of its frame: planar ones are padded to whole words.
        const size_t modulo = kind == Kind::Planar ? frame.bm()->BytesPerRow : (W + 7) / 8;
        std::vector<UBYTE> mask(modulo * H);
        for (LONG y = 0; y < H; ++y)
            for (LONG x = 0; x < W; ++x)
                if (inMask(x, y))
                    mask[size_t(y) * modulo + size_t(x / 8)] |= UBYTE(0x80 >> (x % 8));
        BltMaskBitMapRastPort(frame.bm(), 0, 0, &desk.rp, 0, 0, W, H, 0xE0, mask.data());
        EXPECT_EQ(coverageMap(desk), mapOf(inMask)) << kindName(kind);
        for (LONG y = 0; y < H; ++y)
            for (LONG x = 0; x < W; ++x)
                ASSERT_EQ(hex(desk.rgb(x, y)), hex(inMask(x, y) ? frame.rgb(x, y) : 0)) << kindName(kind);
    }
}

TEST_F(Coverage, ClearingMakesDesktopAgainAndKeepsTheColour)
{
    Canvas c(Kind::Bgra32, W, H);
    DamageLog log;
    log.attach(c.rp);
    SetRast(&c.rp, 9);
    MarshClearCoverage(&c.rp, 4, 1, 30, 2);  // clipped at the right edge
    EXPECT_EQ(coverageMap(c), mapOf([](LONG x, LONG y) { return !(x >= 4 && y >= 1 && y <= 2); }));
    EXPECT_EQ(hex(c.rgb(5, 1)), hex(testColour(9)));
    EXPECT_EQ(log.calls, 2);
    EXPECT_EQ(log.last.MinX, 4);
    EXPECT_EQ(log.last.MaxX, W - 1);
}

TEST_F(Coverage, CoveredCopyTakesOnlyCoveredPixels)
{
    Canvas window(Kind::Bgra32, W, H), screen(Kind::Bgra32, W, H);
    halfDesktop(window);
    for (LONG y = 0; y < H; ++y)
        for (LONG x = 0; x < W; ++x)
            setWord(screen, x, y, 0x00ABCDEFu);
    MarshBltCoveredBitMap(window.bm(), 0, 0, screen.bm(), 0, 0, W, H);
    for (LONG x = 0; x < W; ++x) {
        EXPECT_EQ(hex(screen.rgb(x, 2)), hex(x < W / 2 ? 0xABCDEF : window.rgb(x, 2))) << x;
        EXPECT_EQ(coverage(screen, x, 2), coverage(window, x, 2)) << x;
    }
}

}  // namespace
