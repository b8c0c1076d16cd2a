// Scaling by a ratio with the nearest source pixel, on any pair of bitmap kinds (one-
// plane headers made by hand for masks included). ScalerDiv is the one place where the
// scaled size is computed, so BitMapScale and its callers always agree on it.
//
// Destination pixel d of n takes source pixel (2d + 1) * m / 2n of m: the source pixel
// under the centre of the destination pixel, so every size maps the whole source.
#include "private.h"

#include <algorithm>
#include <cstring>

using namespace marsh::gfx;

namespace {

std::vector<LONG> sourceIndex(LONG destSize, LONG srcSize, LONG srcStart)
{
    std::vector<LONG> index(static_cast<size_t>(destSize));
    for (LONG d = 0; d < destSize; ++d)
        index[size_t(d)] = srcStart + LONG((int64_t(2 * d + 1) * srcSize) / (int64_t(2) * destSize));
    return index;
}

// How many leading destination columns have a source column inside the bitmap and a
// place inside the destination (the source index only grows).
LONG usableColumns(const std::vector<LONG> &xs, LONG srcWidth, LONG destX, LONG destWidth)
{
    LONG n = 0;
    while (n < LONG(xs.size()) && xs[size_t(n)] < srcWidth && destX + n < destWidth)
        ++n;
    return n;
}

template <typename Pixel, typename ReadFn, typename WriteFn>
void scaleRows(const Surface &src, Surface &dst, const BitScaleArgs &a, const std::vector<LONG> &xs,
               const std::vector<LONG> &ys, LONG columns, ReadFn &&readRow, WriteFn &&writeRow)
{
    const LONG first = xs.front();
    const LONG span = xs[size_t(columns - 1)] - first + 1;
    std::vector<Pixel> source(static_cast<size_t>(span)), scaled(static_cast<size_t>(columns));
    LONG loadedRow = -1;
    for (size_t dy = 0; dy < ys.size(); ++dy) {
        const LONG sy = ys[dy], ty = LONG(a.bsa_DestY) + LONG(dy);
        if (sy >= src.height || ty >= dst.height)
            break;
        if (sy != loadedRow) {
            readRow(src, first, sy, span, source.data());
            for (LONG dx = 0; dx < columns; ++dx)
                scaled[size_t(dx)] = source[size_t(xs[size_t(dx)] - first)];
            loadedRow = sy;
        }
        writeRow(dst, a.bsa_DestX, ty, columns, scaled.data());
    }
}

// Between chunky bitmaps of one kind the pixels move as they are, coverage included.
void scaleChunkyRows(const Surface &src, Surface &dst, const BitScaleArgs &a, const std::vector<LONG> &xs,
                     const std::vector<LONG> &ys, LONG columns)
{
    const size_t bpp = src.kind == Kind::Lut8 ? 1 : src.kind == Kind::Rgb24 ? 3 : 4;
    for (size_t dy = 0; dy < ys.size(); ++dy) {
        const LONG sy = ys[dy], ty = LONG(a.bsa_DestY) + LONG(dy);
        if (sy >= src.height || ty >= dst.height)
            break;
        const UBYTE *from = src.pixels + size_t(sy) * src.stride;
        UBYTE *to = dst.pixels + size_t(ty) * dst.stride + size_t(a.bsa_DestX) * bpp;
        for (LONG dx = 0; dx < columns; ++dx)
            std::memcpy(to + size_t(dx) * bpp, from + size_t(xs[size_t(dx)]) * bpp, bpp);
    }
}

}  // namespace

UWORD ScalerDiv(UWORD factor, UWORD numerator, UWORD denominator)
{
    if (factor == 0 || numerator == 0 || denominator == 0)
        return 0;
    const ULONG size = (ULONG(factor) * numerator + denominator / 2) / denominator;
    return UWORD(std::clamp<ULONG>(size, 1, 0xFFFF));
}

void BitMapScale(struct BitScaleArgs *args)
{
    if (!args)
        return;
    const UWORD destWidth = ScalerDiv(args->bsa_SrcWidth, args->bsa_XDestFactor, args->bsa_XSrcFactor);
    const UWORD destHeight = ScalerDiv(args->bsa_SrcHeight, args->bsa_YDestFactor, args->bsa_YSrcFactor);
    args->bsa_DestWidth = destWidth;
    args->bsa_DestHeight = destHeight;
    Surface src, dst;
    if (destWidth == 0 || destHeight == 0 || !describe(args->bsa_SrcBitMap, src) ||
        !describe(args->bsa_DestBitMap, dst))
        return;
    const auto xs = sourceIndex(destWidth, args->bsa_SrcWidth, args->bsa_SrcX);
    const auto ys = sourceIndex(destHeight, args->bsa_SrcHeight, args->bsa_SrcY);
    const LONG columns = usableColumns(xs, src.width, args->bsa_DestX, dst.width);
    if (columns == 0)
        return;
    if (src.kind == dst.kind && src.kind != Kind::Planar) {
        scaleChunkyRows(src, dst, *args, xs, ys, columns);
        return;
    }
    const Palette pal(mapFor(&dst, &src));
    if (dst.isPens()) {
        scaleRows<UBYTE>(
            src, dst, *args, xs, ys, columns,
            [&](const Surface &s, LONG x, LONG y, LONG n, UBYTE *out) { readPens(s, x, y, n, out, &pal); },
            [&](Surface &s, LONG x, LONG y, LONG n, const UBYTE *in) { writePens(s, x, y, n, in, 0xFF, &pal); });
    } else {
        scaleRows<ULONG>(
            src, dst, *args, xs, ys, columns,
            [&](const Surface &s, LONG x, LONG y, LONG n, ULONG *out) { readRGB(s, x, y, n, out, &pal); },
            [&](Surface &s, LONG x, LONG y, LONG n, const ULONG *in) { writeRGB(s, x, y, n, in, 0xFF, &pal); });
    }
}
