// cybergraphics: the attributes of chunky bitmaps and rectangles of pixels in the
// caller's memory. Start at WritePixelArray, which the frame composer calls once per
// row. Pixels move between the caller's format and the bitmap through the same row
// engine as blits, so pens and planar bitmaps work here too (through their colour map).
// Only the part of a rectangle that lies inside the bitmap is read or written.
#include "private.h"

#include <optional>

using namespace marsh::gfx;

namespace {

size_t formatBytes(UBYTE format)
{
    switch (format) {
    case RECTFMT_RGB: return 3;
    case RECTFMT_RGBA:
    case RECTFMT_ARGB: return 4;
    case RECTFMT_LUT8:
    case RECTFMT_GREY8: return 1;
    default: return 0;
    }
}

UBYTE greyOf(ULONG rgb)
{
    const ULONG r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return UBYTE((r * 299 + g * 587 + b * 114 + 500) / 1000);
}

void storeInFormat(UBYTE *p, UBYTE format, ULONG rgb)
{
    const UBYTE r = UBYTE(rgb >> 16), g = UBYTE(rgb >> 8), b = UBYTE(rgb);
    // clang-format off
    switch (format) {
    case RECTFMT_RGB: p[0] = r; p[1] = g; p[2] = b; return;
    case RECTFMT_RGBA: p[0] = r; p[1] = g; p[2] = b; p[3] = 0xFF; return;
    case RECTFMT_ARGB: p[0] = 0xFF; p[1] = r; p[2] = g; p[3] = b; return;
    case RECTFMT_GREY8: p[0] = greyOf(rgb); return;
    default: return;
    }
    // clang-format on
}

// Alpha is not blended: the pixel array calls copy colours.
ULONG loadFromFormat(const UBYTE *p, UBYTE format)
{
    switch (format) {
    case RECTFMT_RGB:
    case RECTFMT_RGBA: return ULONG(p[0]) << 16 | ULONG(p[1]) << 8 | p[2];
    case RECTFMT_ARGB: return ULONG(p[1]) << 16 | ULONG(p[2]) << 8 | p[3];
    case RECTFMT_GREY8: return ULONG(p[0]) * 0x010101u;
    default: return 0;
    }
}

struct ArrayJob {
    Surface s;
    Rect r;
    size_t bpp = 0;
};

bool prepare(RastPort *rp, UWORD x, UWORD y, UWORD w, UWORD h, UBYTE format, ArrayJob &job)
{
    job.bpp = formatBytes(format);
    if (!rp || job.bpp == 0 || !describe(rp->BitMap, job.s))
        return false;
    job.r = clipRect(x, y, w, h, job.s.width, job.s.height);
    return !job.r.empty();
}

}  // namespace

ULONG GetCyberMapAttr(const struct BitMap *bitMap, ULONG attribute)
{
    const BitMapExt *ext = extOf(bitMap);
    if (!ext || ext->kind == Kind::Planar)
        return 0;
    const ULONG bpp = ext->kind == Kind::Lut8 ? 1 : ext->kind == Kind::Rgb24 ? 3 : 4;
    switch (attribute) {
    case CYBRMATTR_XMOD: return ULONG(ext->stride);
    case CYBRMATTR_PIXFMT:
        return ext->kind == Kind::Lut8 ? PIXFMT_LUT8 : ext->kind == Kind::Rgb24 ? PIXFMT_RGB24 : PIXFMT_BGRA32;
    case CYBRMATTR_WIDTH: return ULONG(ext->width);
    case CYBRMATTR_HEIGHT: return ULONG(ext->height);
    case CYBRMATTR_DEPTH: return ext->kind == Kind::Lut8 ? 8 : 24;
    case CYBRMATTR_BPPIX: return bpp;
    case CYBRMATTR_ISCYBERGFX:
    case CYBRMATTR_ISLINEARMEM: return TRUE;
    default: return 0;
    }
}

namespace {

// A snapshot of the colour map costs more than a row of pixels; it is made only when
// pens and colours must be converted into each other.
std::optional<Palette> paletteFor(const ArrayJob &job, UBYTE format)
{
    if (job.s.isPens() == (format == RECTFMT_LUT8))
        return std::nullopt;
    return std::optional<Palette>(std::in_place, mapFor(&job.s, nullptr));
}

}  // namespace

ULONG ReadPixelArray(APTR destRect, UWORD destX, UWORD destY, UWORD destMod, struct RastPort *rp, UWORD srcX,
                     UWORD srcY, UWORD sizeX, UWORD sizeY, UBYTE destFormat)
{
    ArrayJob job;
    if (!destRect || !prepare(rp, srcX, srcY, sizeX, sizeY, destFormat, job))
        return 0;
    const std::optional<Palette> pal = paletteFor(job, destFormat);
    auto *base = static_cast<UBYTE *>(destRect);
    std::vector<ULONG> rgb(static_cast<size_t>(job.r.w));
    for (LONG y = job.r.y; y < job.r.y + job.r.h; ++y) {
        UBYTE *out = base + size_t(destY + (y - srcY)) * destMod + size_t(destX + (job.r.x - srcX)) * job.bpp;
        if (destFormat == RECTFMT_LUT8) {
            readPens(job.s, job.r.x, y, job.r.w, out, pal ? &*pal : nullptr);
            continue;
        }
        readRGB(job.s, job.r.x, y, job.r.w, rgb.data(), pal ? &*pal : nullptr);
        for (LONG i = 0; i < job.r.w; ++i, out += job.bpp)
            storeInFormat(out, destFormat, rgb[size_t(i)]);
    }
    return ULONG(job.r.w) * ULONG(job.r.h);
}

ULONG WritePixelArray(CONST_APTR srcRect, UWORD srcX, UWORD srcY, UWORD srcMod, struct RastPort *rp, UWORD destX,
                      UWORD destY, UWORD sizeX, UWORD sizeY, UBYTE srcFormat)
{
    ArrayJob job;
    if (!srcRect || !prepare(rp, destX, destY, sizeX, sizeY, srcFormat, job))
        return 0;
    const std::optional<Palette> pal = paletteFor(job, srcFormat);
    const auto *base = static_cast<const UBYTE *>(srcRect);
    std::vector<ULONG> rgb(static_cast<size_t>(job.r.w));
    for (LONG y = job.r.y; y < job.r.y + job.r.h; ++y) {
        const UBYTE *in = base + size_t(srcY + (y - destY)) * srcMod + size_t(srcX + (job.r.x - destX)) * job.bpp;
        if (srcFormat == RECTFMT_LUT8) {
            writePens(job.s, job.r.x, y, job.r.w, in, rp->Mask, pal ? &*pal : nullptr);
            continue;
        }
        for (LONG i = 0; i < job.r.w; ++i, in += job.bpp)
            rgb[size_t(i)] = loadFromFormat(in, srcFormat);
        writeRGB(job.s, job.r.x, y, job.r.w, rgb.data(), rp->Mask, pal ? &*pal : nullptr);
    }
    reportDamage(rp, job.r);
    return ULONG(job.r.w) * ULONG(job.r.h);
}

ULONG FillPixelArray(struct RastPort *rp, UWORD destX, UWORD destY, UWORD sizeX, UWORD sizeY, ULONG argb)
{
    ArrayJob job;
    if (!prepare(rp, destX, destY, sizeX, sizeY, RECTFMT_RGB, job))
        return 0;
    const ULONG rgb = argb & 0xFFFFFFu;
    const UBYTE pen = job.s.isPens() ? Palette(mapFor(&job.s, nullptr)).nearest(rgb) : 0;
    for (LONG y = job.r.y; y < job.r.y + job.r.h; ++y)
        fillRun(job.s, job.r.x, y, job.r.w, pen, rgb, rp->Mask);
    reportDamage(rp, job.r);
    return ULONG(job.r.w) * ULONG(job.r.h);
}
