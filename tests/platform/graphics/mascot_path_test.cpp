// The two heaviest users of graphics, played through on each of the three screen kinds
// (32-bit true colour, 8-bit chunky pens, 8-bit planar): a decoder composing a masked,
// interlace-filled frame like the screen's bitmap, and the view scaling it to 150 % with
// its one-plane mask and drawing it see-through with three blits. The window's pixels
// are then checked one by one against what the picture should show.
#include "canvas.h"

using namespace gfxtest;

namespace {

struct ScreenKind {
    const char *name;
    ULONG pixfmt;  // ~0: planar
};

const ScreenKind SCREENS[] = {
    {"true colour", PIXFMT_BGRA32},
    {"chunky pens", PIXFMT_LUT8},
    {"planar pens", ~0u},
};

constexpr UWORD FRAME_W = 10, FRAME_H = 6, PERCENT = 150;
const ULONG PALETTE[4] = {0xFF0000, 0x00C000, 0x2040FF, 0xFFFFFF};

// Image pixel (x, y): a palette index, or -1 for transparent.
int imagePixel(LONG x, LONG y)
{
    if ((x + y) % 4 == 3)
        return -1;
    return int((x / 2 + y) % 4);
}

// A pixel's colour read straight from memory, pens through the screen's map.
ULONG colourAt(BitMap *bm, ColorMap *cm, LONG x, LONG y)
{
    if (!GetCyberMapAttr(bm, CYBRMATTR_ISCYBERGFX)) {
        UBYTE pen = 0;
        for (int p = 0; p < bm->Depth; ++p)
            if (bm->Planes[p][size_t(y) * bm->BytesPerRow + size_t(x / 8)] & (0x80 >> (x % 8)))
                pen |= UBYTE(1 << p);
        return MarshPenRGB(cm, pen);
    }
    ULONG stride;
    const UBYTE *px = MarshBitMapPixels(bm, &stride);
    if (GetCyberMapAttr(bm, CYBRMATTR_PIXFMT) == PIXFMT_LUT8)
        return MarshPenRGB(cm, px[size_t(y) * stride + size_t(x)]);
    const UBYTE *p = px + size_t(y) * stride + size_t(x) * 4;
    return ULONG(p[2]) << 16 | ULONG(p[1]) << 8 | p[0];
}

TEST(MascotPath, ComposeScaleAndDrawSeeThroughOnEveryScreen)
{
    for (const ScreenKind &sk : SCREENS) {
        SCOPED_TRACE(sk.name);
        ColorMap *cm = GetColorMap(256);
        MarshReservePens(cm, 0, 4);  // the screen's own pens
        SetRGB32CM(cm, 0, 0x80808080, 0x80808080, 0x80808080);
        const bool planar = sk.pixfmt == ~0u;
        BitMap *screen = planar ? AllocBitMap(64, 32, 8, BMF_CLEAR, nullptr)
                                : MarshAllocChunkyBitMap(64, 32, sk.pixfmt);
        ASSERT_TRUE(MarshSetBitMapColorMap(screen, cm));
        RastPort screenRp;
        InitRastPort(&screenRp);
        screenRp.BitMap = screen;
        SetRast(&screenRp, 0);  // the desktop: grey

        // ---- The decoder's frame, made like the screen's bitmap.
        const ULONG depth = GetBitMapAttr(screen, BMA_DEPTH);
        BitMap *frame = AllocBitMap(FRAME_W, FRAME_H, depth, BMF_CLEAR | BMF_MINPLANES, screen);
        ASSERT_NE(frame, nullptr);
        const bool rtg = GetCyberMapAttr(frame, CYBRMATTR_ISCYBERGFX) != 0;
        const bool trueColour = rtg && depth > 8;
        EXPECT_EQ(rtg, !planar);
        const size_t maskModulo = rtg ? (GetCyberMapAttr(frame, CYBRMATTR_WIDTH) + 7) / 8 : frame->BytesPerRow;
        std::vector<UBYTE> frameMask(maskModulo * FRAME_H, 0);
        LONG pens[4];
        for (int i = 0; i < 4; ++i) {
            const ULONG c = PALETTE[i];
            const TagItem tags[] = {{OBP_Precision, IPTR(PRECISION_IMAGE)}, {TAG_DONE, 0}};
            pens[i] = ObtainBestPenA(cm, (c >> 16) * 0x01010101u, ((c >> 8) & 0xFF) * 0x01010101u,
                                     (c & 0xFF) * 0x01010101u, tags);
            ASSERT_GE(pens[i], 4) << "a free register, not a screen pen";
        }
        RastPort frameRp;
        InitRastPort(&frameRp);
        frameRp.BitMap = frame;
        std::vector<UBYTE> lineBuf(3 * FRAME_W);
        // Rows 0, 2, 4 are drawn and each copied one row down within the frame, as the
        // interlace fill does; the test sets the copied rows' mask bits to match.
        for (LONG y = 0; y < FRAME_H; y += 2) {
            for (LONG x = 0; x < FRAME_W; ++x) {
                const int p = imagePixel(x, y);
                if (p >= 0) {
                    frameMask[size_t(y) * maskModulo + size_t(x / 8)] |= UBYTE(0x80 >> (x % 8));
                    frameMask[size_t(y + 1) * maskModulo + size_t(x / 8)] |= UBYTE(0x80 >> (x % 8));
                }
                const ULONG c = PALETTE[p < 0 ? 0 : p];
                if (trueColour) {
                    lineBuf[3 * size_t(x)] = UBYTE(c >> 16);
                    lineBuf[3 * size_t(x) + 1] = UBYTE(c >> 8);
                    lineBuf[3 * size_t(x) + 2] = UBYTE(c);
                } else {
                    lineBuf[size_t(x)] = UBYTE(pens[p < 0 ? 0 : p]);
                }
            }
            if (trueColour) {
                EXPECT_EQ(WritePixelArray(lineBuf.data(), 0, 0, 3 * FRAME_W, &frameRp, 0, UWORD(y), FRAME_W, 1,
                                          RECTFMT_RGB),
                          ULONG(FRAME_W));
            } else {
                RastPort rowRp;  // without a bitmap, as the chunky pen mode passes it
                InitRastPort(&rowRp);
                EXPECT_EQ(WritePixelLine8(&frameRp, 0, UWORD(y), FRAME_W, lineBuf.data(), &rowRp), FRAME_W);
            }
            BltBitMap(frame, 0, y, frame, 0, y + 1, FRAME_W, 1, 0xC0, 0xFF, nullptr);
        }
        auto frameColour = [&](LONG x, LONG y) -> LONG {
            const int p = imagePixel(x, y - y % 2);
            return p < 0 ? -1 : LONG(PALETTE[p]);
        };

        // ---- The view: window bitmaps, the scaled frame and its one-plane mask.
        const UWORD sw = ScalerDiv(FRAME_W, PERCENT, 100), sh = ScalerDiv(FRAME_H, PERCENT, 100);
        ASSERT_EQ(sw, 15);
        ASSERT_EQ(sh, 9);
        const LONG winX = 20, winY = 7, winW = sw + 4, winH = sh + 2;
        BitMap *window = AllocBitMap(ULONG(winW), ULONG(winH), depth, BMF_MINPLANES, screen);
        BitMap *back = AllocBitMap(ULONG(winW), ULONG(winH), 24, rtg ? ULONG(BMF_MINPLANES) : 0u, screen);
        BitMap *compose = AllocBitMap(ULONG(winW), ULONG(winH), 24, rtg ? ULONG(BMF_MINPLANES) : 0u, screen);
        BitMap *scaled = AllocBitMap(sw, sh, GetBitMapAttr(window, BMA_DEPTH), rtg ? ULONG(BMF_MINPLANES) : 0u, window);
        ASSERT_TRUE(window && back && compose && scaled);
        BitScaleArgs bsa{};
        bsa.bsa_SrcWidth = FRAME_W;
        bsa.bsa_SrcHeight = FRAME_H;
        bsa.bsa_XSrcFactor = bsa.bsa_YSrcFactor = 100;
        bsa.bsa_XDestFactor = bsa.bsa_YDestFactor = PERCENT;
        bsa.bsa_SrcBitMap = frame;
        bsa.bsa_DestBitMap = scaled;
        BitMapScale(&bsa);
        EXPECT_EQ(bsa.bsa_DestWidth, sw);

        const bool standard = (GetBitMapAttr(frame, BMA_FLAGS) & BMF_STANDARD) != 0;
        EXPECT_EQ(standard, planar);
        BitMap srcHdr{}, dstHdr{};
        srcHdr.Depth = dstHdr.Depth = 1;
        if (standard) {
            srcHdr.BytesPerRow = frame->BytesPerRow;
            srcHdr.Rows = frame->Rows;
            dstHdr.BytesPerRow = scaled->BytesPerRow;
            dstHdr.Rows = scaled->Rows;
        } else {
            srcHdr.BytesPerRow = UWORD((GetCyberMapAttr(frame, CYBRMATTR_WIDTH) + 7) / 8);
            srcHdr.Rows = UWORD(GetCyberMapAttr(frame, CYBRMATTR_HEIGHT));
            dstHdr.BytesPerRow = UWORD((GetCyberMapAttr(scaled, CYBRMATTR_WIDTH) + 7) / 8);
            dstHdr.Rows = UWORD(GetCyberMapAttr(scaled, CYBRMATTR_HEIGHT));
        }
        std::vector<UBYTE> scaledMask(size_t(dstHdr.BytesPerRow) * dstHdr.Rows, 0);
        srcHdr.Planes[0] = frameMask.data();
        dstHdr.Planes[0] = scaledMask.data();
        bsa.bsa_SrcBitMap = &srcHdr;
        bsa.bsa_DestBitMap = &dstHdr;
        BitMapScale(&bsa);

        // ---- One draw: the screen under the window, then the three blits.
        BltBitMap(screen, winX, winY, back, 0, 0, winW, winH, 0xC0, 0xFF, nullptr);
        RastPort composeRp;
        InitRastPort(&composeRp);
        composeRp.BitMap = compose;
        BltBitMapRastPort(back, 0, 0, &composeRp, 0, 0, winW, winH, 0xC0);
        BltMaskBitMapRastPort(scaled, 0, 0, &composeRp, 2, 1, sw, sh, 0xE0, scaledMask.data());
        RastPort windowRp;
        InitRastPort(&windowRp);
        windowRp.BitMap = window;
        DamageLog log;
        log.attach(windowRp);
        BltBitMapRastPort(compose, 0, 0, &windowRp, 0, 0, winW, winH, 0xC0);
        WaitBlit();
        EXPECT_EQ(log.calls, 1);

        // Scaled pixel (sx, sy) shows frame pixel ((2sx+1)*10/30, (2sy+1)*6/18).
        for (LONG y = 0; y < winH; ++y)
            for (LONG x = 0; x < winW; ++x) {
                const LONG sx = x - 2, sy = y - 1;
                LONG want = 0x808080;
                if (sx >= 0 && sy >= 0 && sx < sw && sy < sh) {
                    const LONG c = frameColour((2 * sx + 1) * FRAME_W / (2 * sw), (2 * sy + 1) * FRAME_H / (2 * sh));
                    if (c >= 0)
                        want = c;
                }
                ASSERT_EQ(hex(colourAt(window, cm, x, y)), hex(ULONG(want))) << "window pixel " << x << "," << y;
            }
        for (BitMap *bm : {scaled, compose, back, window, frame, screen})
            FreeBitMap(bm);
        FreeColorMap(cm);
    }
}

}  // namespace
