// The pixel engine shared by the graphics stages (bitmaps, colour maps, drawing, blits,
// scaling, pixel arrays) and by the text renderer. Every call first turns a BitMap into
// a Surface: one description of where a bitmap's pixels are, whatever its kind. All
// pixel work then goes through the row functions here, which clip nothing: callers
// clip to the surface first (clipRect, clipBlit) and hand in rows that lie inside.
//
// Start reading at Surface and describe(); rows are moved as pens (UBYTE) for planar and
// LUT8 targets and as 0x00RRGGBB words for true-colour targets. This header must never
// be included by anything outside platform/.
#pragma once

#include <marsh/cybergraphics.h>
#include <marsh/ext/graphics.h>
#include <marsh/graphics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace marsh::gfx {

enum class Kind : UBYTE { Planar, Lut8, Rgb24, Bgra32 };

// A bitmap from AllocBitMap is this record followed by its pixels, in one block. The
// public header is marked (Flags bit and pad word, then the magic) so that a header
// filled in by hand, whose other fields are 0, is never read past its end.
constexpr UBYTE EXT_FLAG = 0x80;
constexpr UWORD EXT_MARK = 0x4D47;
constexpr ULONG EXT_MAGIC = 0x4D475246;

struct BitMapExt {
    BitMap header;
    ULONG magic;
    Kind kind;
    LONG width, height;  // in pixels; planar ones clip at BytesPerRow * 8 like any header
    size_t stride;       // bytes per row of chunky pixels
    UBYTE *pixels;       // chunky pixels (planar: Planes[] of the header)
    std::atomic<ColorMap *> colorMap;
    // Set once, before other tasks see the bitmap (the screen's, composed lazily).
    MarshBitMapUseHook useHook = nullptr;
    APTR useData = nullptr;
};

const BitMapExt *extOf(const BitMap *bm);  // NULL for hand-made headers
BitMapExt *extOf(BitMap *bm);

struct Surface {
    Kind kind = Kind::Planar;
    LONG width = 0, height = 0;
    // planar
    UWORD bytesPerRow = 0;
    UBYTE depth = 0;
    PLANEPTR planes[8] = {};
    // chunky
    UBYTE *pixels = nullptr;
    size_t stride = 0;
    ColorMap *colorMap = nullptr;

    bool isPens() const { return kind == Kind::Planar || kind == Kind::Lut8; }
    bool empty() const { return width <= 0 || height <= 0; }
};

// False for NULL and for bitmaps with no pixels (zero size or depth).
bool describe(const BitMap *bm, Surface &out);

// ---- Colour maps --------------------------------------------------------------------
// A snapshot of a colour map's colours for one call, with a nearest-pen search that
// remembers what it found (a blit may ask for the same colour many thousand times).
class Palette {
public:
    explicit Palette(const ColorMap *cm);
    ULONG rgb(UBYTE pen) const { return rgb_[pen]; }
    UBYTE nearest(ULONG rgb) const;
    ULONG count() const { return count_; }

private:
    std::array<ULONG, 256> rgb_{};
    ULONG count_ = 0;
    mutable std::array<ULONG, 1024> cacheKey_{};  // rgb | 0x01000000 when filled
    mutable std::array<UBYTE, 1024> cachePen_{};
};

// The map that decides pens <-> colours between two surfaces: the destination's, else
// the source's, else the default map.
const ColorMap *mapFor(const Surface *dest, const Surface *src);
// Squared distance of two 0x00RRGGBB colours.
ULONG colourDistance(ULONG a, ULONG b);

// ---- Rows ---------------------------------------------------------------------------
// All coordinates lie inside the surface; n >= 1.
void readPens(const Surface &s, LONG x, LONG y, LONG n, UBYTE *out, const Palette *pal);
void readRGB(const Surface &s, LONG x, LONG y, LONG n, ULONG *out, const Palette *pal);
// planeMask limits the planes a planar surface changes; other kinds ignore it.
void writePens(Surface &s, LONG x, LONG y, LONG n, const UBYTE *pens, UBYTE planeMask, const Palette *pal);
void writeRGB(Surface &s, LONG x, LONG y, LONG n, const ULONG *rgb, UBYTE planeMask, const Palette *pal);
// One colour over a run: a pen on pen surfaces, rgb on true-colour ones.
void fillRun(Surface &s, LONG x, LONG y, LONG n, UBYTE pen, ULONG rgb, UBYTE planeMask);
// Inverts a run: the planes in planeMask, the pen's bits, or the colour's bits.
void invertRun(Surface &s, LONG x, LONG y, LONG n, UBYTE planeMask);

// ---- Clipping -----------------------------------------------------------------------
struct Rect {
    LONG x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};

// Cuts (x, y, w, h) to 0..width-1 x 0..height-1.
Rect clipRect(int64_t x, int64_t y, int64_t w, int64_t h, LONG width, LONG height);

struct BlitArea {
    LONG xs = 0, ys = 0, xd = 0, yd = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};
// Cuts a copy so that both its source and its destination rectangle lie inside.
BlitArea clipBlit(const Surface &src, const Surface &dst, int64_t xs, int64_t ys, int64_t xd, int64_t yd, int64_t w,
                  int64_t h);

// Tells a port's layer which rectangle (port coordinates) a drawing call changed.
void reportDamage(RastPort *rp, const Rect &r);

// The colour a port draws with on true-colour surfaces, or its pen on pen surfaces.
ULONG foregroundRGB(const RastPort *rp, const Surface &s);
ULONG backgroundRGB(const RastPort *rp, const Surface &s);
UBYTE foregroundPen(const RastPort *rp, const Surface &s);
UBYTE backgroundPen(const RastPort *rp, const Surface &s);

}  // namespace marsh::gfx
