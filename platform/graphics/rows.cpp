// The row engine: reading and writing runs of pixels of one row on every surface kind,
// plus the clipping and damage helpers that the drawing stages share. Start at
// readPens/writePens; the planar paths are the subtle ones (bit 7 of a row's first byte
// is pixel 0, runs start at any bit). Nothing here clips: callers pass runs that lie
// inside the surface.
#include "private.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace marsh::gfx {

namespace {

// Byte k of SPREAD[b] is 1 where bit (7 - k) of b is set: one plane byte becomes eight
// pen bytes that a shift moves to the plane's bit.
constexpr std::array<uint64_t, 256> makeSpread()
{
    // Pixel order turns into byte order: SPREAD[0x80] is 1 (byte 0, the leftmost pixel) and
    // SPREAD[0x01] is 1 << 56 (byte 7, the rightmost).
    std::array<uint64_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned k = 0; k < 8; ++k)
            if (b & (0x80u >> k))
                t[b] |= uint64_t(1) << (8 * k);
    return t;
}
constexpr std::array<uint64_t, 256> SPREAD = makeSpread();

// A marker, never an address to follow: such a plane reads as 1 for every pixel, and the writers,
// fills and inversions skip it. Test for it before any arithmetic on a plane pointer.
PLANEPTR const ALL_ONES_PLANE = reinterpret_cast<PLANEPTR>(~uintptr_t(0));

// The eight plane bits starting at bit position x of a row, the first in bit 7.
UBYTE planeByteAt(const UBYTE *row, UWORD bytesPerRow, LONG x)
{
    const LONG b = x >> 3;
    const int s = x & 7;
    unsigned v = unsigned(row[b]) << s;
    // With x = 5, three bits come from this byte and five from the next. In the last byte of a row
    // there is no next one, so the missing bits stay 0; they belong to pixels past the row's end,
    // which callers drop.
    if (s && b + 1 < bytesPerRow)
        v |= row[b + 1] >> (8 - s);
    return UBYTE(v);
}

// Bit p of eight pens, pen 0 in bit 7 (the multiply gathers one bit of each byte into
// the top byte without carries meeting).
UBYTE gatherPlaneBits(const UBYTE *pens, int p)
{
    uint64_t v = 0;
    for (int k = 0; k < 8; ++k)
        v |= uint64_t(pens[k]) << (8 * k);
    // Bit p of each pen moves to bit 0 of its byte, and the mask clears the other bits, which
    // would otherwise spoil the product.
    v = (v >> p) & 0x0101010101010101ull;
    // The factor's byte j holds 1 << j, so pen k reaches the top byte only through j = 7 - k and
    // lands in its bit 7 - k. Pen 0 thus becomes bit 7, the leftmost pixel.
    return UBYTE((v * 0x8040201008040201ull) >> 56);
}

void putPlaneBit(UBYTE *row, LONG x, bool set)
{
    const UBYTE m = UBYTE(0x80u >> (x & 7));
    if (set)
        row[x >> 3] |= m;
    else
        row[x >> 3] &= UBYTE(~m);
}

// A NULL plane or the all-ones marker has no memory to change, so every planar write path asks
// here first.
bool writablePlane(PLANEPTR plane) { return plane && plane != ALL_ONES_PLANE; }

UBYTE *chunkyAt(const Surface &s, LONG x, LONG y, size_t bpp)
{
    // Widening before the multiplications keeps the offset from overflowing LONG on large bitmaps.
    return s.pixels + size_t(y) * s.stride + size_t(x) * bpp;
}

// On little-endian hosts a 32-bit pixel is exactly a 0xCCRRGGBB word in memory: the
// colour, and in the top byte its coverage (0 for desktop, full for what was drawn).
ULONG loadBgra(const UBYTE *p)
{
    if constexpr (std::endian::native == std::endian::little) {
        ULONG v;
        std::memcpy(&v, p, 4);
        return v & 0xFFFFFFu;
    }
    return ULONG(p[0]) | ULONG(p[1]) << 8 | ULONG(p[2]) << 16;
}

// Whatever a graphics call draws covers the desktop under it.
void storeBgra(UBYTE *p, ULONG rgb)
{
    if constexpr (std::endian::native == std::endian::little) {
        // The caller's top byte is dropped and replaced by coverage, so colours may arrive with
        // anything in it.
        rgb = (rgb & 0xFFFFFFu) | MARSH_COVERAGE_MASK;
        std::memcpy(p, &rgb, 4);
        return;
    }
    p[0] = UBYTE(rgb);
    p[1] = UBYTE(rgb >> 8);
    p[2] = UBYTE(rgb >> 16);
    p[3] = 0xFF;
}

ULONG loadRgb24(const UBYTE *p) { return ULONG(p[0]) << 16 | ULONG(p[1]) << 8 | ULONG(p[2]); }

void storeRgb24(UBYTE *p, ULONG rgb)
{
    p[0] = UBYTE(rgb >> 16);
    p[1] = UBYTE(rgb >> 8);
    p[2] = UBYTE(rgb);
}

// Eight pixels at a time: each plane contributes one byte, spread to the eight pens.
void readPlanarPens(const Surface &s, LONG x, LONG y, LONG n, UBYTE *out)
{
    const UBYTE *rows[8];
    uint64_t allOnes = 0;
    int planes = 0;
    int planeBit[8];
    // Planes with memory are packed to the front of rows[], with planeBit[] keeping their pen bit.
    // All-ones planes are folded into a constant once, and NULL planes add nothing, so their pen
    // bit reads as 0.
    for (int p = 0; p < s.depth; ++p) {
        if (s.planes[p] == ALL_ONES_PLANE)
            allOnes |= 0x0101010101010101ull << p;
        else if (s.planes[p]) {
            rows[planes] = s.planes[p] + size_t(y) * s.bytesPerRow;
            planeBit[planes++] = p;
        }
    }
    for (LONG i = 0; i < n; i += 8) {
        uint64_t pens = allOnes;
        // Each byte of the spread value is 0 or 1 and the shift is at most 7, so no plane's bit
        // can run into the neighbouring pen.
        for (int k = 0; k < planes; ++k)
            pens |= SPREAD[planeByteAt(rows[k], s.bytesPerRow, x + i)] << planeBit[k];
        // The last group may decode pixels beyond the run; out has room for n pens only, so just
        // the wanted ones are stored.
        const LONG take = std::min<LONG>(8, n - i);
        for (LONG k = 0; k < take; ++k)
            out[i + k] = UBYTE(pens >> (8 * k));
    }
}

void writePlanarPens(Surface &s, LONG x, LONG y, LONG n, const UBYTE *pens, UBYTE planeMask)
{
    // One plane is finished before the next. Within it, single bits lead up to a byte boundary,
    // whole bytes follow, and single bits finish: x = 5, n = 14 gives 3 pixels, one byte, then 3
    // pixels. The single-bit steps preserve neighbouring pixels that share the first and last
    // byte.
    for (int p = 0; p < s.depth; ++p) {
        if (!(planeMask & (1u << p)) || !writablePlane(s.planes[p]))
            continue;
        UBYTE *row = s.planes[p] + size_t(y) * s.bytesPerRow;
        LONG i = 0;
        for (; i < n && ((x + i) & 7); ++i)
            putPlaneBit(row, x + i, (pens[i] >> p) & 1);
        for (; n - i >= 8; i += 8)
            row[(x + i) >> 3] = gatherPlaneBits(pens + i, p);
        for (; i < n; ++i)
            putPlaneBit(row, x + i, (pens[i] >> p) & 1);
    }
}

void fillPlanarBits(UBYTE *row, LONG x, LONG n, bool set)
{
    LONG i = 0;
    for (; i < n && ((x + i) & 7); ++i)
        putPlaneBit(row, x + i, set);
    // After the loop above, x + i is on a byte boundary or the run is used up, in which case whole
    // is 0 and the last loop does nothing.
    const LONG whole = (n - i) / 8;
    if (whole > 0) {
        std::memset(row + ((x + i) >> 3), set ? 0xFF : 0x00, size_t(whole));
        i += whole * 8;
    }
    for (; i < n; ++i)
        putPlaneBit(row, x + i, set);
}

// Conversions go through a buffer on the stack, a piece of a row at a time.
constexpr LONG CHUNK_PIXELS = 256;

// Calls fn(offset, length) for successive pieces; n = 600 gives (0, 256), (256, 256) and (512,
// 88). No length exceeds CHUNK_PIXELS, which is what lets the callbacks use fixed arrays.
template <typename Fn>
void inChunks(LONG n, Fn &&fn)
{
    for (LONG at = 0; at < n; at += CHUNK_PIXELS)
        fn(at, std::min<LONG>(CHUNK_PIXELS, n - at));
}

}  // namespace

void readPens(const Surface &s, LONG x, LONG y, LONG n, UBYTE *out, const Palette *pal)
{
    // Pen surfaces never touch pal here; true-colour ones dereference it, so it must not be NULL
    // for them. readRGB has the opposite need.
    switch (s.kind) {
    case Kind::Planar: readPlanarPens(s, x, y, n, out); return;
    case Kind::Lut8: std::memcpy(out, chunkyAt(s, x, y, 1), size_t(n)); return;
    case Kind::Rgb24:
    case Kind::Bgra32:
        inChunks(n, [&](LONG at, LONG len) {
            std::array<ULONG, CHUNK_PIXELS> rgb;
            // readPens and readRGB call each other, but only for the kinds the other handles
            // directly, so the recursion ends after one step. A new Kind must be direct in one of
            // the two. The write pair works the same way.
            readRGB(s, x + at, y, len, rgb.data(), pal);
            for (LONG i = 0; i < len; ++i)
                out[at + i] = pal->nearest(rgb[size_t(i)]);
        });
        return;
    }
}

void readRGB(const Surface &s, LONG x, LONG y, LONG n, ULONG *out, const Palette *pal)
{
    switch (s.kind) {
    case Kind::Planar:
    case Kind::Lut8:
        inChunks(n, [&](LONG at, LONG len) {
            std::array<UBYTE, CHUNK_PIXELS> pens;
            readPens(s, x + at, y, len, pens.data(), pal);
            for (LONG i = 0; i < len; ++i)
                out[at + i] = pal->rgb(pens[size_t(i)]);
        });
        return;
    case Kind::Rgb24: {
        const UBYTE *p = chunkyAt(s, x, y, 3);
        for (LONG i = 0; i < n; ++i, p += 3)
            out[i] = loadRgb24(p);
        return;
    }
    case Kind::Bgra32: {
        const UBYTE *p = chunkyAt(s, x, y, 4);
        for (LONG i = 0; i < n; ++i, p += 4)
            out[i] = loadBgra(p);
        return;
    }
    }
}

void writePens(Surface &s, LONG x, LONG y, LONG n, const UBYTE *pens, UBYTE planeMask, const Palette *pal)
{
    switch (s.kind) {
    case Kind::Planar: writePlanarPens(s, x, y, n, pens, planeMask); return;
    case Kind::Lut8: std::memcpy(chunkyAt(s, x, y, 1), pens, size_t(n)); return;
    case Kind::Rgb24:
    case Kind::Bgra32:
        inChunks(n, [&](LONG at, LONG len) {
            std::array<ULONG, CHUNK_PIXELS> rgb;
            for (LONG i = 0; i < len; ++i)
                rgb[size_t(i)] = pal->rgb(pens[at + i]);
            writeRGB(s, x + at, y, len, rgb.data(), planeMask, pal);
        });
        return;
    }
}

void writeRGB(Surface &s, LONG x, LONG y, LONG n, const ULONG *rgb, UBYTE planeMask, const Palette *pal)
{
    switch (s.kind) {
    case Kind::Planar:
    case Kind::Lut8:
        inChunks(n, [&](LONG at, LONG len) {
            std::array<UBYTE, CHUNK_PIXELS> pens;
            // Each colour becomes the closest pen in pal, so writing and reading back may give a
            // different colour.
            for (LONG i = 0; i < len; ++i)
                pens[size_t(i)] = pal->nearest(rgb[at + i]);
            writePens(s, x + at, y, len, pens.data(), planeMask, pal);
        });
        return;
    case Kind::Rgb24: {
        UBYTE *p = chunkyAt(s, x, y, 3);
        for (LONG i = 0; i < n; ++i, p += 3)
            storeRgb24(p, rgb[i]);
        return;
    }
    case Kind::Bgra32: {
        UBYTE *p = chunkyAt(s, x, y, 4);
        for (LONG i = 0; i < n; ++i, p += 4)
            storeBgra(p, rgb[i]);
        return;
    }
    }
}

void fillRun(Surface &s, LONG x, LONG y, LONG n, UBYTE pen, ULONG rgb, UBYTE planeMask)
{
    switch (s.kind) {
    case Kind::Planar:
        // Planes outside planeMask keep their old bits, so the resulting pen can mix old and new:
        // pen 3 with mask 1 over pen 4 gives 5.
        for (int p = 0; p < s.depth; ++p)
            if ((planeMask & (1u << p)) && writablePlane(s.planes[p]))
                fillPlanarBits(s.planes[p] + size_t(y) * s.bytesPerRow, x, n, (pen >> p) & 1);
        return;
    case Kind::Lut8: std::memset(chunkyAt(s, x, y, 1), pen, size_t(n)); return;
    case Kind::Rgb24: {
        UBYTE *p = chunkyAt(s, x, y, 3);
        for (LONG i = 0; i < n; ++i, p += 3)
            storeRgb24(p, rgb);
        return;
    }
    case Kind::Bgra32: {
        UBYTE *p = chunkyAt(s, x, y, 4);
        for (LONG i = 0; i < n; ++i, p += 4)
            storeBgra(p, rgb);
        return;
    }
    }
}

void invertRun(Surface &s, LONG x, LONG y, LONG n, UBYTE planeMask)
{
    switch (s.kind) {
    case Kind::Planar:
        for (int p = 0; p < s.depth; ++p) {
            if (!(planeMask & (1u << p)) || !writablePlane(s.planes[p]))
                continue;
            UBYTE *row = s.planes[p] + size_t(y) * s.bytesPerRow;
            // Exclusive-or touches just the run's own bits, so partial first and last bytes need
            // no special handling here. A second call with the same mask restores the pixels.
            for (LONG i = 0; i < n; ++i)
                row[(x + i) >> 3] ^= UBYTE(0x80u >> ((x + i) & 7));
        }
        return;
    case Kind::Lut8: {
        UBYTE *p = chunkyAt(s, x, y, 1);
        for (LONG i = 0; i < n; ++i)
            p[i] ^= 0xFF;
        return;
    }
    case Kind::Rgb24: {
        UBYTE *p = chunkyAt(s, x, y, 3);
        // All three channels are inverted alike, so the run can be treated as 3 * n plain bytes.
        for (LONG i = 0; i < 3 * n; ++i)
            p[i] ^= 0xFF;
        return;
    }
    case Kind::Bgra32: {
        UBYTE *p = chunkyAt(s, x, y, 4);
        // Only the colour is inverted; storeBgra sets the coverage to full. Flipping the top byte
        // as well would turn a covered pixel into an uncovered one.
        for (LONG i = 0; i < n; ++i, p += 4)
            storeBgra(p, loadBgra(p) ^ 0xFFFFFFu);
        return;
    }
    }
}

Rect clipRect(int64_t x, int64_t y, int64_t w, int64_t h, LONG width, LONG height)
{
    // Edges are computed in 64 bits so that x + w cannot wrap for LONG-sized input. x = -3, w = 10
    // on a width of 5 gives edges 0 and 5, hence x = 0, w = 5.
    int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    int64_t x1 = std::min<int64_t>(x + w, width), y1 = std::min<int64_t>(y + h, height);
    if (w <= 0 || h <= 0 || x1 <= x0 || y1 <= y0)
        return Rect{};
    return Rect{LONG(x0), LONG(y0), LONG(x1 - x0), LONG(y1 - y0)};
}

BlitArea clipBlit(const Surface &src, const Surface &dst, int64_t xs, int64_t ys, int64_t xd, int64_t yd, int64_t w,
                  int64_t h)
{
    auto cutLow = [](int64_t &a, int64_t &b, int64_t &size) {
        // Both starts move by the larger shortfall, so each source pixel still goes to the same
        // destination pixel. Starts of -2 and -5 with size 20 become 3 and 0 with size 15.
        const int64_t shift = std::max<int64_t>({0, -a, -b});
        a += shift;
        b += shift;
        size -= shift;
    };
    cutLow(xs, xd, w);
    cutLow(ys, yd, h);
    // The upper limits depend on the starts, so this has to follow cutLow. A start beyond either
    // surface makes the size negative, which the test below turns into an empty area.
    w = std::min({w, int64_t(src.width) - xs, int64_t(dst.width) - xd});
    h = std::min({h, int64_t(src.height) - ys, int64_t(dst.height) - yd});
    if (w <= 0 || h <= 0)
        return BlitArea{};
    return BlitArea{LONG(xs), LONG(ys), LONG(xd), LONG(yd), LONG(w), LONG(h)};
}

void reportDamage(RastPort *rp, const Rect &r)
{
    if (!rp || !rp->Layer || !rp->Layer->DamageHook || r.empty())
        return;
    // Rectangle corners are inclusive, hence the - 1: x = 10, w = 4 reports 10 to 13. An empty
    // rect cannot be expressed that way and has already returned.
    const Rectangle rect{WORD(r.x), WORD(r.y), WORD(r.x + r.w - 1), WORD(r.y + r.h - 1)};
    rp->Layer->DamageHook(rp->Layer, &rect);
}

ULONG foregroundRGB(const RastPort *rp, const Surface &s)
{
    // A colour set on the port wins over its pen. Otherwise the pen is looked up in a Palette
    // built for this one call, so fetch the result once per drawing call rather than per pixel.
    if (rp->Flags & RPF_FGCOLOR)
        return rp->FgColor & 0xFFFFFFu;
    return Palette(mapFor(&s, nullptr)).rgb(rp->FgPen);
}

ULONG backgroundRGB(const RastPort *rp, const Surface &s)
{
    if (rp->Flags & RPF_BGCOLOR)
        return rp->BgColor & 0xFFFFFFu;
    return Palette(mapFor(&s, nullptr)).rgb(rp->BgPen);
}

UBYTE foregroundPen(const RastPort *rp, const Surface &s)
{
    // The reverse of foregroundRGB: here the pen is the direct case, and a colour set on the port
    // needs a nearest-pen search in the surface's map.
    if (rp->Flags & RPF_FGCOLOR)
        return Palette(mapFor(&s, nullptr)).nearest(rp->FgColor & 0xFFFFFFu);
    return rp->FgPen;
}

UBYTE backgroundPen(const RastPort *rp, const Surface &s)
{
    if (rp->Flags & RPF_BGCOLOR)
        return Palette(mapFor(&s, nullptr)).nearest(rp->BgColor & 0xFFFFFFu);
    return rp->BgPen;
}

}  // namespace marsh::gfx
