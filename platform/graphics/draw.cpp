// Drawing through a RastPort: pens and modes, rectangles, lines, single pixels and rows
// of 8-bit pens. Every call clips to the port's bitmap and then tells the port's layer
// (if any) once which rectangle it touched; that is how a window's drawing reaches the
// screen. Start at RectFill. Nothing here may draw outside the bitmap or report damage
// for a call that changed nothing.
#include "private.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace marsh::gfx;

namespace {

bool portSurface(const RastPort *rp, Surface &s) { return rp && describe(rp->BitMap, s); }

// One run of the port's foreground in its draw mode.
void paintRun(RastPort *rp, Surface &s, LONG x, LONG y, LONG n)
{
    if (rp->DrawMode & COMPLEMENT)
        invertRun(s, x, y, n, rp->Mask);
    else
        fillRun(s, x, y, n, foregroundPen(rp, s), s.isPens() ? 0 : foregroundRGB(rp, s), rp->Mask);
}

void paintRect(RastPort *rp, Surface &s, const Rect &r)
{
    if (rp->DrawMode & COMPLEMENT) {
        for (LONG y = r.y; y < r.y + r.h; ++y)
            invertRun(s, r.x, y, r.w, rp->Mask);
        return;
    }
    const UBYTE pen = foregroundPen(rp, s);
    const ULONG rgb = s.isPens() ? 0 : foregroundRGB(rp, s);
    for (LONG y = r.y; y < r.y + r.h; ++y)
        fillRun(s, r.x, y, r.w, pen, rgb, rp->Mask);
}

// Grows a rectangle to cover one more pixel.
void cover(Rect &r, LONG x, LONG y)
{
    if (r.empty()) {
        r = Rect{x, y, 1, 1};
        return;
    }
    const LONG x0 = std::min(r.x, x), y0 = std::min(r.y, y);
    const LONG x1 = std::max(r.x + r.w, x + 1), y1 = std::max(r.y + r.h, y + 1);
    r = Rect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

void InitRastPort(struct RastPort *rp)
{
    if (!rp)
        return;
    std::memset(rp, 0, sizeof *rp);
    rp->Mask = 0xFF;
    rp->FgPen = 1;
    rp->BgPen = 0;
    rp->DrawMode = JAM2;
}

void SetAPen(struct RastPort *rp, ULONG pen)
{
    if (!rp)
        return;
    rp->FgPen = UBYTE(pen);
    rp->Flags &= UWORD(~RPF_FGCOLOR);
}

void SetBPen(struct RastPort *rp, ULONG pen)
{
    if (!rp)
        return;
    rp->BgPen = UBYTE(pen);
    rp->Flags &= UWORD(~RPF_BGCOLOR);
}

void MarshSetFgColor(struct RastPort *rp, ULONG rgb)
{
    if (!rp)
        return;
    rp->FgColor = rgb & 0xFFFFFFu;
    rp->Flags |= RPF_FGCOLOR;
}

void MarshSetBgColor(struct RastPort *rp, ULONG rgb)
{
    if (!rp)
        return;
    rp->BgColor = rgb & 0xFFFFFFu;
    rp->Flags |= RPF_BGCOLOR;
}

void SetDrMd(struct RastPort *rp, ULONG drawMode)
{
    if (rp)
        rp->DrawMode = UBYTE(drawMode);
}

void RectFill(struct RastPort *rp, LONG xMin, LONG yMin, LONG xMax, LONG yMax)
{
    Surface s;
    if (!portSurface(rp, s) || xMax < xMin || yMax < yMin)
        return;
    const Rect r = clipRect(xMin, yMin, int64_t(xMax) - xMin + 1, int64_t(yMax) - yMin + 1, s.width, s.height);
    if (r.empty())
        return;
    paintRect(rp, s, r);
    reportDamage(rp, r);
}

void SetRast(struct RastPort *rp, ULONG pen)
{
    Surface s;
    if (!portSurface(rp, s))
        return;
    const UBYTE p = UBYTE(pen);
    const ULONG rgb = s.isPens() ? 0 : Palette(mapFor(&s, nullptr)).rgb(p);
    for (LONG y = 0; y < s.height; ++y)
        fillRun(s, 0, y, s.width, p, rgb, rp->Mask);
    reportDamage(rp, Rect{0, 0, s.width, s.height});
}

void Move(struct RastPort *rp, WORD x, WORD y)
{
    if (!rp)
        return;
    rp->cp_x = x;
    rp->cp_y = y;
}

// A line of single pixels from the pen position to (x, y), both ends included; the pen
// position moves to (x, y) even when the line lies outside the bitmap.
void Draw(struct RastPort *rp, LONG x, LONG y)
{
    if (!rp)
        return;
    // Positions are 16-bit like the pen position; clamping also bounds the walk below.
    x = std::clamp<LONG>(x, -32768, 32767);
    y = std::clamp<LONG>(y, -32768, 32767);
    LONG x0 = rp->cp_x, y0 = rp->cp_y;
    rp->cp_x = WORD(x);
    rp->cp_y = WORD(y);
    Surface s;
    if (!describe(rp->BitMap, s))
        return;
    const LONG dx = std::abs(x - x0), dy = -std::abs(y - y0);
    const LONG sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    LONG err = dx + dy;
    Rect touched;
    for (;;) {
        if (x0 >= 0 && y0 >= 0 && x0 < s.width && y0 < s.height) {
            paintRun(rp, s, x0, y0, 1);
            cover(touched, x0, y0);
        }
        if (x0 == x && y0 == y)
            break;
        const LONG e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    reportDamage(rp, touched);
}

LONG ReadPixel(struct RastPort *rp, LONG x, LONG y)
{
    Surface s;
    if (!portSurface(rp, s) || !s.isPens() || x < 0 || y < 0 || x >= s.width || y >= s.height)
        return -1;
    UBYTE pen;
    readPens(s, x, y, 1, &pen, nullptr);
    return pen;
}

LONG WritePixel(struct RastPort *rp, LONG x, LONG y)
{
    Surface s;
    if (!portSurface(rp, s) || x < 0 || y < 0 || x >= s.width || y >= s.height)
        return -1;
    paintRun(rp, s, x, y, 1);
    reportDamage(rp, Rect{x, y, 1, 1});
    return 0;
}

// Rows of pens. On a true-colour bitmap the pens go through its colour map (reading
// gives the nearest pen), so that pen-based callers work on every screen. tempRP is
// not needed: rows are converted in memory of our own.
LONG ReadPixelLine8(struct RastPort *rp, UWORD xstart, UWORD ystart, UWORD width, UBYTE *array,
                    struct RastPort * /*tempRP*/)
{
    Surface s;
    if (!portSurface(rp, s) || !array)
        return 0;
    const Rect r = clipRect(xstart, ystart, width, 1, s.width, s.height);
    if (r.empty())
        return 0;
    const Palette pal(mapFor(&s, nullptr));
    readPens(s, r.x, r.y, r.w, array + (r.x - xstart), &pal);
    return r.w;
}

LONG WritePixelLine8(struct RastPort *rp, UWORD xstart, UWORD ystart, UWORD width, const UBYTE *array,
                     struct RastPort * /*tempRP*/)
{
    Surface s;
    if (!portSurface(rp, s) || !array)
        return 0;
    const Rect r = clipRect(xstart, ystart, width, 1, s.width, s.height);
    if (r.empty())
        return 0;
    const Palette pal(mapFor(&s, nullptr));
    writePens(s, r.x, r.y, r.w, array + (r.x - xstart), rp->Mask, &pal);
    reportDamage(rp, r);
    return r.w;
}

void MarshClearCoverage(struct RastPort *rp, LONG xMin, LONG yMin, LONG xMax, LONG yMax)
{
    Surface s;
    if (!portSurface(rp, s) || s.kind != Kind::Bgra32 || xMax < xMin || yMax < yMin)
        return;
    const Rect r = clipRect(xMin, yMin, int64_t(xMax) - xMin + 1, int64_t(yMax) - yMin + 1, s.width, s.height);
    if (r.empty())
        return;
    for (LONG y = r.y; y < r.y + r.h; ++y) {
        UBYTE *p = s.pixels + size_t(y) * s.stride + size_t(r.x) * 4;
        for (LONG i = 0; i < r.w; ++i)
            p[4 * size_t(i) + 3] = 0;
    }
    reportDamage(rp, r);
}

void MarshSetCoverage(struct RastPort *rp, LONG x, LONG y, LONG count, const UBYTE *coverage)
{
    Surface s;
    if (!portSurface(rp, s) || s.kind != Kind::Bgra32 || !coverage || count <= 0)
        return;
    const Rect r = clipRect(x, y, count, 1, s.width, s.height);
    if (r.empty())
        return;
    UBYTE *p = s.pixels + size_t(r.y) * s.stride + size_t(r.x) * 4;
    for (LONG i = 0; i < r.w; ++i)
        p[4 * size_t(i) + 3] = coverage[r.x - x + i];
    reportDamage(rp, r);
}
