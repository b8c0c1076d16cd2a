// Bitmaps: allocation of both kinds, their attributes, and describe(), which every
// other stage uses to see a BitMap as a Surface. Start at AllocBitMap.
//
// A bitmap from here is one block: the BitMapExt record (which begins with the public
// header) followed by the planes or the chunky pixels. A header made by hand is only
// ever read through its public fields; this file must never write to one.
#include "private.h"

#include <marsh/ext/exec.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace marsh::gfx {

namespace {

constexpr size_t PIXEL_ALIGN = 16;

size_t bytesPerPixel(Kind kind)
{
    switch (kind) {
    case Kind::Lut8: return 1;
    case Kind::Rgb24: return 3;
    case Kind::Bgra32: return 4;
    case Kind::Planar: break;
    }
    return 0;
}

bool sizeAllowed(ULONG w, ULONG h)
{
    return w >= 1 && h >= 1 && w <= MARSH_MAX_BITMAP_SIZE && h <= MARSH_MAX_BITMAP_SIZE;
}

size_t headerSpace() { return (sizeof(BitMapExt) + PIXEL_ALIGN - 1) / PIXEL_ALIGN * PIXEL_ALIGN; }

// Planes and pixels are cleared unless the caller promises to write every pixel first
// (MARSH_BMF_UNCLEARED): a bitmap that starts with whatever memory held would otherwise
// show old pictures for a frame.
BitMapExt *allocBlock(size_t pixelBytes, bool clear = true)
{
    const size_t bytes = headerSpace() + pixelBytes;
    if (!MarshAllocationAllowed(bytes))
        return nullptr;
    void *block = clear ? std::calloc(1, bytes) : std::malloc(bytes);
    if (!block)
        return nullptr;
    auto *ext = new (block) BitMapExt{};
    ext->magic = EXT_MAGIC;
    ext->header.Flags = EXT_FLAG;
    ext->header.pad = EXT_MARK;
    return ext;
}

// Pages of a bitmap that are not yet in memory are brought in with one call, not one
// fault per page at the first drawing: the figure's first frame waited on some hundred
// faults so. Smaller blocks come from memory the heap has in use already. A cleared
// bitmap of a screen's size is left as it is: most of it is never drawn into (a live
// desktop's); an uncleared one is about to be written whole. Memory handed back and
// given out again is usually still in memory, and then even that call would cost more
// than it saves, so a resident first page leaves the rest alone. Only a hint: where
// the system cannot, the first drawing faults the pages in as before.
constexpr size_t PREFAULT_FROM = size_t{64} * 1024;
constexpr size_t PREFAULT_CLEARED_UP_TO = size_t{1024} * 1024;

void prefault(UBYTE *pixels, size_t bytes, bool cleared)
{
#ifdef MADV_POPULATE_WRITE
    if (bytes < PREFAULT_FROM || (cleared && bytes > PREFAULT_CLEARED_UP_TO))
        return;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (uintptr_t(pixels) + page - 1) & ~(page - 1);
    const uintptr_t last = (uintptr_t(pixels) + bytes) & ~(page - 1);
    unsigned char resident = 0;
    if (last <= first || (mincore(reinterpret_cast<void *>(first), page, &resident) == 0 && (resident & 1)))
        return;
    madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)pixels;
    (void)bytes;
    (void)cleared;
#endif
}

UBYTE *pixelArea(BitMapExt *ext) { return reinterpret_cast<UBYTE *>(ext) + headerSpace(); }

BitMap *allocPlanar(ULONG w, ULONG h, ULONG depth, ColorMap *cm)
{
    const size_t bytesPerRow = (size_t(w) + 15) / 16 * 2;
    const size_t planeBytes = bytesPerRow * h;
    BitMapExt *ext = allocBlock(planeBytes * depth);
    if (!ext)
        return nullptr;
    ext->kind = Kind::Planar;
    ext->width = LONG(w);
    ext->height = LONG(h);
    ext->header.BytesPerRow = UWORD(bytesPerRow);
    ext->header.Rows = UWORD(h);
    ext->header.Depth = UBYTE(depth);
    for (ULONG p = 0; p < depth; ++p)
        ext->header.Planes[p] = pixelArea(ext) + p * planeBytes;
    ext->colorMap.store(cm);
    return &ext->header;
}

BitMap *allocChunky(ULONG w, ULONG h, Kind kind, ColorMap *cm, bool clear = true)
{
    const size_t rowBytes = size_t(w) * bytesPerPixel(kind);
    const size_t stride = (rowBytes + 3) / 4 * 4;
    BitMapExt *ext = allocBlock(stride * h, clear);
    if (!ext)
        return nullptr;
    if (!clear && stride > rowBytes)
        for (ULONG y = 0; y < h; ++y)
            std::memset(pixelArea(ext) + y * stride + rowBytes, 0, stride - rowBytes);
    prefault(pixelArea(ext), stride * h, clear);
    ext->kind = kind;
    ext->width = LONG(w);
    ext->height = LONG(h);
    ext->stride = stride;
    ext->pixels = pixelArea(ext);
    ext->header.BytesPerRow = UWORD(stride);
    ext->header.Rows = UWORD(h);
    ext->header.Depth = kind == Kind::Lut8 ? 8 : kind == Kind::Rgb24 ? 24 : 32;
    ext->header.Planes[0] = ext->pixels;
    ext->colorMap.store(cm);
    return &ext->header;
}

bool kindFromPixfmt(ULONG pixfmt, Kind &kind)
{
    switch (pixfmt) {
    case PIXFMT_LUT8: kind = Kind::Lut8; return true;
    case PIXFMT_RGB24: kind = Kind::Rgb24; return true;
    case PIXFMT_BGRA32: kind = Kind::Bgra32; return true;
    default: return false;
    }
}

}  // namespace

const BitMapExt *extOf(const BitMap *bm)
{
    if (!bm || !(bm->Flags & EXT_FLAG) || bm->pad != EXT_MARK)
        return nullptr;
    const auto *ext = reinterpret_cast<const BitMapExt *>(bm);
    return ext->magic == EXT_MAGIC ? ext : nullptr;
}

BitMapExt *extOf(BitMap *bm) { return const_cast<BitMapExt *>(extOf(static_cast<const BitMap *>(bm))); }

// A bitmap completed on demand is completed here, before anyone looks at its pixels.
static void beforeUse(const BitMapExt *ext)
{
    if (ext && ext->useHook)
        ext->useHook(const_cast<BitMap *>(&ext->header), ext->useData);
}

bool describe(const BitMap *bm, Surface &out)
{
    out = Surface{};
    if (!bm)
        return false;
    const BitMapExt *ext = extOf(bm);
    beforeUse(ext);
    if (ext && ext->kind != Kind::Planar) {
        out.kind = ext->kind;
        out.width = ext->width;
        out.height = ext->height;
        out.pixels = ext->pixels;
        out.stride = ext->stride;
        out.colorMap = ext->colorMap.load();
        return true;
    }
    out.kind = Kind::Planar;
    out.bytesPerRow = bm->BytesPerRow;
    out.depth = bm->Depth > 8 ? 8 : bm->Depth;
    out.width = LONG(bm->BytesPerRow) * 8;
    out.height = bm->Rows;
    for (int p = 0; p < out.depth; ++p)
        out.planes[p] = bm->Planes[p];
    out.colorMap = ext ? ext->colorMap.load() : nullptr;
    if (out.depth == 0)
        out.width = out.height = 0;
    return !out.empty();
}

}  // namespace marsh::gfx

using namespace marsh::gfx;

struct BitMap *AllocBitMap(ULONG sizex, ULONG sizey, ULONG depth, ULONG flags, const struct BitMap *friendBitmap)
{
    if (!sizeAllowed(sizex, sizey) || depth == 0 || depth > 32)
        return nullptr;
    const bool clear = !(flags & MARSH_BMF_UNCLEARED);
    ColorMap *cm = nullptr;
    if (friendBitmap) {
        const BitMapExt *friendExt = extOf(friendBitmap);
        if (friendExt) {
            cm = friendExt->colorMap.load();
            if (friendExt->kind != Kind::Planar)
                return allocChunky(sizex, sizey, friendExt->kind, cm, clear);
        }
        // A planar friend keeps the result planar; planes beyond eight do not exist.
        return allocPlanar(sizex, sizey, depth > 8 ? 8 : depth, cm);
    }
    if (depth <= 8)
        return allocPlanar(sizex, sizey, depth, nullptr);
    return allocChunky(sizex, sizey, Kind::Bgra32, nullptr, clear);
}

struct BitMap *MarshAllocChunkyBitMap(ULONG width, ULONG height, ULONG pixfmt)
{
    Kind kind;
    if (!sizeAllowed(width, height) || !kindFromPixfmt(pixfmt, kind))
        return nullptr;
    return allocChunky(width, height, kind, nullptr);
}

void FreeBitMap(struct BitMap *bm)
{
    BitMapExt *ext = extOf(bm);
    if (!ext)
        return;  // NULL, or a header its maker owns
    ext->~BitMapExt();
    std::free(ext);
}

ULONG GetBitMapAttr(const struct BitMap *bm, ULONG attribute)
{
    if (!bm)
        return 0;
    const BitMapExt *ext = extOf(bm);
    const bool chunky = ext && ext->kind != Kind::Planar;
    switch (attribute) {
    case BMA_HEIGHT: return chunky ? ULONG(ext->height) : bm->Rows;
    case BMA_DEPTH: return bm->Depth;
    case BMA_WIDTH: return chunky ? ULONG(ext->width) : ULONG(bm->BytesPerRow) * 8;
    case BMA_FLAGS: return chunky ? BMF_DISPLAYABLE : BMF_STANDARD;
    default: return 0;
    }
}

UBYTE *MarshBitMapPixels(const struct BitMap *bm, ULONG *bytesPerRow)
{
    const BitMapExt *ext = extOf(bm);
    if (!ext || ext->kind == Kind::Planar)
        return nullptr;
    beforeUse(ext);
    if (bytesPerRow)
        *bytesPerRow = ULONG(ext->stride);
    return ext->pixels;
}

BOOL MarshSetBitMapUseHook(struct BitMap *bm, MarshBitMapUseHook hook, APTR data)
{
    BitMapExt *ext = extOf(bm);
    if (!ext)
        return FALSE;
    ext->useHook = hook;
    ext->useData = data;
    return TRUE;
}

BOOL MarshSetBitMapColorMap(struct BitMap *bm, struct ColorMap *cm)
{
    BitMapExt *ext = extOf(bm);
    if (!ext)
        return FALSE;
    ext->colorMap.store(cm);
    return TRUE;
}

struct ColorMap *MarshGetBitMapColorMap(const struct BitMap *bm)
{
    const BitMapExt *ext = extOf(bm);
    return ext ? ext->colorMap.load() : nullptr;
}
