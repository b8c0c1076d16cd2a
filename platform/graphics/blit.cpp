// Blits: copying rectangles between bitmaps of any kinds, with or without a one-bit
// mask. Start at copyArea, which every copy goes through after clipping; the fast paths
// (same chunky format: whole rows; 32-bit masked: eight pixels per mask byte) sit in
// front of the general row-by-row conversion. A copy within one bitmap walks its rows
// in the order that reads every source row before it is overwritten.
//
// Copies are done when the call returns, so WaitBlit has nothing to wait for.
#include "private.h"

#include <algorithm>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace marsh::gfx;

namespace {

size_t chunkyBytesPerPixel(Kind kind) { return kind == Kind::Lut8 ? 1 : kind == Kind::Rgb24 ? 3 : 4; }

bool sharesMemory(const Surface &a, const Surface &b)
{
    if ((a.kind == Kind::Planar) != (b.kind == Kind::Planar))
        return false;
    return a.kind == Kind::Planar ? (a.planes[0] && a.planes[0] == b.planes[0]) : a.pixels == b.pixels;
}

// Rows are visited bottom-up when the destination lies below the source in the same
// memory, so that the interlace fill can copy a row band downwards onto itself.
template <typename RowFn>
void forEachRow(const BlitArea &a, bool overlapping, RowFn &&fn)
{
    if (overlapping && a.yd > a.ys) {
        for (LONG j = a.h - 1; j >= 0; --j)
            fn(j);
    } else {
        for (LONG j = 0; j < a.h; ++j)
            fn(j);
    }
}

void copyArea(const Surface &src, Surface &dst, const BlitArea &a, UBYTE planeMask)
{
    const bool overlapping = sharesMemory(src, dst);
    if (src.kind == dst.kind && src.kind != Kind::Planar) {
        const size_t bpp = chunkyBytesPerPixel(src.kind);
        forEachRow(a, overlapping, [&](LONG j) {
            std::memmove(dst.pixels + size_t(a.yd + j) * dst.stride + size_t(a.xd) * bpp,
                         src.pixels + size_t(a.ys + j) * src.stride + size_t(a.xs) * bpp, size_t(a.w) * bpp);
        });
        return;
    }
    const Palette pal(mapFor(&dst, &src));
    if (dst.isPens()) {
        std::vector<UBYTE> row(static_cast<size_t>(a.w));
        forEachRow(a, overlapping, [&](LONG j) {
            readPens(src, a.xs, a.ys + j, a.w, row.data(), &pal);
            writePens(dst, a.xd, a.yd + j, a.w, row.data(), planeMask, &pal);
        });
    } else {
        std::vector<ULONG> row(static_cast<size_t>(a.w));
        forEachRow(a, overlapping, [&](LONG j) {
            readRGB(src, a.xs, a.ys + j, a.w, row.data(), &pal);
            writeRGB(dst, a.xd, a.yd + j, a.w, row.data(), planeMask, &pal);
        });
    }
}

// 64 bytes compared at once: four 16-byte compares folded into one mask of the bytes
// that are equal, whose bits also tell where the first or last difference is. Where the
// target has no 16-byte compare, eight-byte words do the same, more slowly.
#ifdef __SSE2__
constexpr size_t BLOCK_BYTES = 64;

// Bit i set where byte i of the 64 differs.
inline uint64_t differingBytes(const UBYTE *a, const UBYTE *b)
{
    auto equal16 = [&](size_t at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + at));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + at));
        return uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))));
    };
    return ~(equal16(0) | equal16(16) << 16 | equal16(32) << 32 | equal16(48) << 48);
}

// Whether the 64 bytes agree: the common answer, so it folds the compares before it
// asks for their bits, once.
inline bool sameBlock(const UBYTE *a, const UBYTE *b)
{
    auto equal16 = [&](size_t at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + at)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + at)));
    };
    const __m128i all = _mm_and_si128(_mm_and_si128(equal16(0), equal16(16)), _mm_and_si128(equal16(32), equal16(48)));
    return _mm_movemask_epi8(all) == 0xFFFF;
}
#else
constexpr size_t BLOCK_BYTES = 8;

inline uint64_t differingBytes(const UBYTE *a, const UBYTE *b)
{
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x == y)
        return 0;
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i)
        bits |= uint64_t(a[i] != b[i]) << i;
    return bits;
}

inline bool sameBlock(const UBYTE *a, const UBYTE *b) { return std::memcmp(a, b, BLOCK_BYTES) == 0; }
#endif

// The offset of the first byte where a and b differ, or n. A row that is not a whole
// number of blocks long ends with a block that overlaps the one before.
size_t firstDifference(const UBYTE *a, const UBYTE *b, size_t n)
{
    if (n < BLOCK_BYTES) {
        size_t i = 0;
        while (i < n && a[i] == b[i])
            ++i;
        return i;
    }
    for (size_t i = 0;; i += BLOCK_BYTES) {
        if (i + BLOCK_BYTES > n)
            i = n - BLOCK_BYTES;
        if (!sameBlock(a + i, b + i))
            return i + size_t(std::countr_zero(differingBytes(a + i, b + i)));
        if (i + BLOCK_BYTES == n)
            return n;
    }
}

// The offset of the last byte where a and b differ; they must differ somewhere.
size_t lastDifference(const UBYTE *a, const UBYTE *b, size_t n)
{
    if (n < BLOCK_BYTES) {
        size_t end = n;
        while (a[end - 1] == b[end - 1])
            --end;
        return end - 1;
    }
    for (size_t end = n;; end -= BLOCK_BYTES) {
        if (end < BLOCK_BYTES)
            end = BLOCK_BYTES;
        if (!sameBlock(a + end - BLOCK_BYTES, b + end - BLOCK_BYTES)) {
            const uint64_t d = differingBytes(a + end - BLOCK_BYTES, b + end - BLOCK_BYTES);
            return end - BLOCK_BYTES + size_t(63 - std::countl_zero(d));
        }
        if (end == BLOCK_BYTES)
            return 0;
    }
}

// A copy into a window between chunky bitmaps of one format moves only the pixels that
// differ and gives the box of those, so that the display is sent only what changed: an
// animation frame often repeats much of the one before, a held frame all of it.
// Comparing costs about what the writes it saves would have.
Rect copyChangedArea(const Surface &src, Surface &dst, const BlitArea &a)
{
    const size_t bpp = chunkyBytesPerPixel(src.kind), bytes = size_t(a.w) * bpp;
    LONG top = -1, bottom = -1, left = a.w, right = -1;
    for (LONG j = 0; j < a.h; ++j) {
        const UBYTE *s = src.pixels + size_t(a.ys + j) * src.stride + size_t(a.xs) * bpp;
        UBYTE *d = dst.pixels + size_t(a.yd + j) * dst.stride + size_t(a.xd) * bpp;
        const size_t first = firstDifference(s, d, bytes);
        if (first == bytes)
            continue;
        const LONG from = LONG(first / bpp), to = LONG(lastDifference(s, d, bytes) / bpp);
        std::memcpy(d + size_t(from) * bpp, s + size_t(from) * bpp, size_t(to - from + 1) * bpp);
        if (top < 0)
            top = j;
        bottom = j;
        left = std::min(left, from);
        right = std::max(right, to);
    }
    if (top < 0)
        return Rect{};
    return Rect{a.xd + left, a.yd + top, right - left + 1, bottom - top + 1};
}

bool maskBit(const UBYTE *maskRow, LONG x) { return maskRow[x >> 3] & (0x80u >> (x & 7)); }

// Eight 32-bit pixels under a mask byte of mixed bits: each bit becomes a lane of all
// ones or zeros, and the lanes choose between source and destination four at a time.
// Inline, since it runs for every mixed mask byte of a figure's outline.
[[gnu::always_inline]] inline void blendEight(UBYTE m, const UBYTE *s, UBYTE *d)
{
    typedef uint32_t Lanes __attribute__((vector_size(16)));
    const Lanes bits = {m, m, m, m};
    const Lanes first = {0x80, 0x40, 0x20, 0x10}, second = {0x08, 0x04, 0x02, 0x01};
    const Lanes choose[2] = {Lanes((bits & first) == first), Lanes((bits & second) == second)};
    for (size_t half = 0; half < 2; ++half) {
        Lanes from, to;
        std::memcpy(&from, s + half * 16, 16);
        std::memcpy(&to, d + half * 16, 16);
        to = (from & choose[half]) | (to & ~choose[half]);
        std::memcpy(d + half * 16, &to, 16);
    }
}

// Same chunky format on both sides: pixels move as bytes; a whole mask byte of 0xFF or
// 0x00 is handled at once, and so are eight such bytes (64 pixels) read as one word,
// since real masks are mostly solid runs: a figure's rows are clear on either side of
// it and set across its body. The pixel size is a constant of each instance so that
// every move is a few inline loads and stores, not a library call per pixel.
template <size_t Bpp>
void maskedCopyRow(const UBYTE *maskRow, LONG xs, LONG w, const UBYTE *s, UBYTE *d)
{
    auto copyPixel = [&](LONG i) { std::memcpy(d + size_t(i) * Bpp, s + size_t(i) * Bpp, Bpp); };
    auto copyRun = [&](LONG i, LONG n) { std::memcpy(d + size_t(i) * Bpp, s + size_t(i) * Bpp, size_t(n) * Bpp); };
    auto copyEight = [&](LONG i, UBYTE m) {
        if (m == 0xFF) {
            copyRun(i, 8);
        } else if (Bpp == 4 && m) {
            blendEight(m, s + size_t(i) * Bpp, d + size_t(i) * Bpp);
        } else {
            for (LONG k = 0; k < 8 && m; ++k)
                if (m & (0x80u >> k))
                    copyPixel(i + k);
        }
    };
    LONG i = 0;
    for (; i < w && ((xs + i) & 7) != 0; ++i)
        if (maskBit(maskRow, xs + i))
            copyPixel(i);
    for (; w - i >= 64; i += 64) {
        const UBYTE *bytes = maskRow + ((xs + i) >> 3);
        uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        if (word == 0)
            continue;
        if (word == ~uint64_t(0)) {
            copyRun(i, 64);
            continue;
        }
        for (LONG k = 0; k < 8; ++k)
            copyEight(i + 8 * k, bytes[k]);
    }
    for (; w - i >= 8; i += 8)
        copyEight(i, maskRow[(xs + i) >> 3]);
    for (; i < w; ++i)
        if (maskBit(maskRow, xs + i))
            copyPixel(i);
}

template <size_t Bpp>
void maskedCopySameFormat(const Surface &src, Surface &dst, const BlitArea &a, const UBYTE *mask, size_t maskModulo)
{
    for (LONG j = 0; j < a.h; ++j)
        maskedCopyRow<Bpp>(mask + size_t(a.ys + j) * maskModulo, a.xs, a.w,
                           src.pixels + size_t(a.ys + j) * src.stride + size_t(a.xs) * Bpp,
                           dst.pixels + size_t(a.yd + j) * dst.stride + size_t(a.xd) * Bpp);
}

void maskedCopySameFormat(const Surface &src, Surface &dst, const BlitArea &a, const UBYTE *mask, size_t maskModulo)
{
    switch (chunkyBytesPerPixel(src.kind)) {
    case 4: maskedCopySameFormat<4>(src, dst, a, mask, maskModulo); return;
    case 3: maskedCopySameFormat<3>(src, dst, a, mask, maskModulo); return;
    default: maskedCopySameFormat<1>(src, dst, a, mask, maskModulo); return;
    }
}

// Only the runs of set mask bits are written: a pixel the mask leaves out keeps all it
// had, its coverage included.
template <typename Pixel, typename ReadFn, typename WriteFn>
void maskedCopyRows(const Surface &src, Surface &dst, const BlitArea &a, const UBYTE *mask, size_t maskModulo,
                    bool overlapping, ReadFn &&readSrc, WriteFn &&writeDst)
{
    std::vector<Pixel> from(static_cast<size_t>(a.w));
    forEachRow(a, overlapping, [&](LONG j) {
        const UBYTE *maskRow = mask + size_t(a.ys + j) * maskModulo;
        readSrc(src, a.xs, a.ys + j, a.w, from.data());
        for (LONG i = 0; i < a.w;) {
            if (!maskBit(maskRow, a.xs + i)) {
                ++i;
                continue;
            }
            LONG end = i + 1;
            while (end < a.w && maskBit(maskRow, a.xs + end))
                ++end;
            writeDst(dst, a.xd + i, a.yd + j, end - i, from.data() + i);
            i = end;
        }
    });
}

void maskedCopy(const Surface &src, Surface &dst, const BlitArea &a, const UBYTE *mask, size_t maskModulo,
                UBYTE planeMask)
{
    const bool overlapping = sharesMemory(src, dst);
    if (src.kind == dst.kind && src.kind != Kind::Planar && !overlapping) {
        maskedCopySameFormat(src, dst, a, mask, maskModulo);
        return;
    }
    const Palette pal(mapFor(&dst, &src));
    if (dst.isPens()) {
        auto read = [&](const Surface &s, LONG x, LONG y, LONG n, UBYTE *out) { readPens(s, x, y, n, out, &pal); };
        auto write = [&](Surface &s, LONG x, LONG y, LONG n, const UBYTE *in) {
            writePens(s, x, y, n, in, planeMask, &pal);
        };
        maskedCopyRows<UBYTE>(src, dst, a, mask, maskModulo, overlapping, read, write);
    } else {
        auto read = [&](const Surface &s, LONG x, LONG y, LONG n, ULONG *out) { readRGB(s, x, y, n, out, &pal); };
        auto write = [&](Surface &s, LONG x, LONG y, LONG n, const ULONG *in) {
            writeRGB(s, x, y, n, in, planeMask, &pal);
        };
        maskedCopyRows<ULONG>(src, dst, a, mask, maskModulo, overlapping, read, write);
    }
}

LONG planesCopied(const Surface &dst, UBYTE planeMask)
{
    if (dst.kind != Kind::Planar)
        return 1;
    return std::popcount(unsigned(planeMask) & ((1u << dst.depth) - 1));
}

}  // namespace

LONG BltBitMap(const struct BitMap *srcBitMap, LONG xSrc, LONG ySrc, struct BitMap *destBitMap, LONG xDest, LONG yDest,
               LONG xSize, LONG ySize, ULONG /*minterm*/, ULONG mask, PLANEPTR /*tempA*/)
{
    Surface src, dst;
    if (!describe(srcBitMap, src) || !describe(destBitMap, dst))
        return 0;
    const BlitArea a = clipBlit(src, dst, xSrc, ySrc, xDest, yDest, xSize, ySize);
    if (a.empty())
        return 0;
    copyArea(src, dst, a, UBYTE(mask));
    return planesCopied(dst, UBYTE(mask));
}

void BltBitMapRastPort(const struct BitMap *srcBitMap, LONG xSrc, LONG ySrc, struct RastPort *destRP, LONG xDest,
                       LONG yDest, LONG xSize, LONG ySize, ULONG /*minterm*/)
{
    Surface src, dst;
    if (!destRP || !describe(srcBitMap, src) || !describe(destRP->BitMap, dst))
        return;
    const BlitArea a = clipBlit(src, dst, xSrc, ySrc, xDest, yDest, xSize, ySize);
    if (a.empty())
        return;
    const bool intoWindow = destRP->Layer && destRP->Layer->DamageHook;
    if (intoWindow && src.kind == dst.kind && src.kind != Kind::Planar && !sharesMemory(src, dst)) {
        reportDamage(destRP, copyChangedArea(src, dst, a));
        return;
    }
    copyArea(src, dst, a, destRP->Mask);
    reportDamage(destRP, Rect{a.xd, a.yd, a.w, a.h});
}

// Without a mask everything counts as set: a plain copy, never a read through NULL.
void BltMaskBitMapRastPort(const struct BitMap *srcBitMap, LONG xSrc, LONG ySrc, struct RastPort *destRP, LONG xDest,
                           LONG yDest, LONG xSize, LONG ySize, ULONG /*minterm*/, const UBYTE *bltMask)
{
    Surface src, dst;
    if (!destRP || !describe(srcBitMap, src) || !describe(destRP->BitMap, dst))
        return;
    const BlitArea a = clipBlit(src, dst, xSrc, ySrc, xDest, yDest, xSize, ySize);
    if (a.empty())
        return;
    if (!bltMask) {
        copyArea(src, dst, a, destRP->Mask);
    } else {
        const size_t maskModulo = src.kind == Kind::Planar ? src.bytesPerRow : (size_t(src.width) + 7) / 8;
        maskedCopy(src, dst, a, bltMask, maskModulo, destRP->Mask);
    }
    reportDamage(destRP, Rect{a.xd, a.yd, a.w, a.h});
}

void WaitBlit(void) {}

namespace {

// A pixel of part coverage over another ("over" on colours that are not premultiplied):
// over desktop (coverage 0) it keeps its colour and coverage, over a drawn pixel the
// colours mix by it, and the coverage is that of both together.
void layOver(const UBYTE *from, UBYTE *to)
{
    const unsigned a = from[3] * 255u, under = to[3] * (255u - from[3]), both = a + under;
    for (int c = 0; c < 3; c++)
        to[c] = UBYTE((from[c] * a + to[c] * under + both / 2) / both);
    to[3] = UBYTE((both + 127) / 255);
}

}  // namespace

void MarshBltCoveredBitMap(const struct BitMap *srcBitMap, LONG xSrc, LONG ySrc, struct BitMap *destBitMap, LONG xDest,
                           LONG yDest, LONG xSize, LONG ySize)
{
    Surface src, dst;
    if (!describe(srcBitMap, src) || !describe(destBitMap, dst))
        return;
    if (src.kind != Kind::Bgra32 || dst.kind != Kind::Bgra32) {
        BltBitMap(srcBitMap, xSrc, ySrc, destBitMap, xDest, yDest, xSize, ySize, 0xC0, 0xFF, nullptr);
        return;
    }
    const BlitArea a = clipBlit(src, dst, xSrc, ySrc, xDest, yDest, xSize, ySize);
    forEachRow(a, sharesMemory(src, dst), [&](LONG j) {
        const UBYTE *s = src.pixels + size_t(a.ys + j) * src.stride + size_t(a.xs) * 4;
        UBYTE *d = dst.pixels + size_t(a.yd + j) * dst.stride + size_t(a.xd) * 4;
        for (LONG i = 0; i < a.w; ++i) {
            const UBYTE *from = s + 4 * size_t(i);
            UBYTE *to = d + 4 * size_t(i);
            if (from[3] == 0xFF)
                std::memcpy(to, from, 4);
            else if (from[3])
                layOver(from, to);
        }
    });
}
