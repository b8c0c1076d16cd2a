// Frame composition: every image becomes a complete frame the size of the logical
// screen, in the screen's format, with a one-bit opacity plane when it can have
// see-through pixels (below). Three colour modes are decided per frame from its
// bitmap: true colour (RGB rows through the pixel-array calls, or straight into the
// bitmap's memory when it holds 32-bit pixels), pens on a chunky 8-bit bitmap, and pens
// on a planar bitmap when the true-colour library is absent. Start reading at
// composeImage, whose phases A to D refresh the backup canvas, prepare the canvas, draw
// the rows and apply the disposal method. Each row's pixel indices come from the LZW
// decoder in one piece (nextPixels) and then become colours or pens.
//
// The backup canvas holds what the next frame is drawn on: an earlier frame as it
// stands, or a copy of one that a disposal has painted on. Wherever the background
// colour is painted (the canvas before there is a backup, the rectangle of a disposal
// to the background) the plane is clear, as web pages show a GIF: a figure whose
// background colour is not its transparent colour would otherwise stand in an opaque
// box on the desktop. So an image without a transparent colour gets a plane too when
// it leaves part of a see-through canvas uncovered: the canvas's plane plus its own
// rectangle. Pens are obtained once per palette index and image; the cache is emptied
// at every image descriptor, and the pens move to the frame that used them so that
// they are released exactly once, with the frames. Nothing here may write outside the
// frame's bitmap or its plane.
#include "gifdecoder.h"
#include "lzw.h"

#include "shell/globals.h"

#include <marsh/cybergraphics.h>
#include <marsh/exec.h>
#include <marsh/ext/graphics.h>
#include <marsh/graphics.h>

#include <bit>
#include <cstddef>
#include <cstring>

namespace {

constexpr ULONG MINTERM_COPY = 0xC0;
constexpr ULONG ALL_PLANES = 0xFF;

enum : WORD {
    DISPOSE_NONE = 0,
    DISPOSE_KEEP = 1,
    DISPOSE_BACKGROUND = 2,
};

// Interlaced rows come in four passes; each pass's rows also stand in for the rows
// below them that later passes will draw (fillRows).
struct InterlacePass {
    LONG start, step, fillRows;
};
constexpr InterlacePass INTERLACE_PASSES[4] = {{0, 8, 8}, {4, 8, 4}, {2, 4, 2}, {1, 2, 1}};
constexpr InterlacePass PROGRESSIVE_PASS = {0, 1, 1};

inline LONG roundUp16(LONG n) { return (n + 15) & ~15L; }

inline BOOL trueColor(const struct GifDecoder *gd) { return (gd->flags & GDF_TRUECOLOR) != 0; }

inline BOOL hasTransparentColour(const struct GifDecoder *gd) { return (gd->flags & GDF_TRANSPARENT) != 0; }

inline ULONG backgroundRGB(const struct GifDecoder *gd) { return gd->palette[gd->background] >> 8; }

ULONG maskMemory(const struct GifDecoder *gd) { return (gd->flags & GDF_RTG) ? MEMF_PUBLIC : MEMF_CHIP; }

ULONG planeSize(const struct GifDecoder *gd) { return ULONG(gd->maskModulo) * ULONG(gd->screenHeight); }

void fillPlaneOpaque(struct GifDecoder *gd, PLANEPTR plane)
{
    for (ULONG i = 0, n = planeSize(gd); i < n; i++)
        plane[i] = 0xFF;
}

// Sets (opaque) or clears the bits of columns left to left + width - 1 in one plane row,
// a byte at a time where the columns cover it.
void markRowBits(PLANEPTR row, LONG left, LONG width, BOOL opaque)
{
    LONG X = left;
    const LONG end = left + width;
    while (X < end) {
        const LONG inByte = X & 7;
        const LONG bits = end - X < 8 - inByte ? end - X : 8 - inByte;
        const UBYTE mask = UBYTE(UBYTE(0xFF00 >> bits) >> inByte);
        row[X >> 3] = opaque ? UBYTE(row[X >> 3] | mask) : UBYTE(row[X >> 3] & ~mask);
        X += bits;
    }
}

// The same over rows top to top + height - 1 of a plane.
void markPlaneRect(struct GifDecoder *gd, PLANEPTR plane, LONG left, LONG top, LONG width, LONG height, BOOL opaque)
{
    for (LONG y = top; y < top + height; y++)
        markRowBits(plane + std::ptrdiff_t(y) * gd->maskModulo, left, width, opaque);
}

// Such an image always has its canvas prepared (Phase B).
inline BOOL smallerThanScreen(const struct GifDecoder *gd)
{
    return gd->imageWidth < gd->screenWidth || gd->imageHeight < gd->screenHeight;
}

struct AnimFrame *previousFrame(struct GifDecoder *gd)
{
    struct MinNode *current = GetTail(&gd->share->frames);
    return current ? (struct AnimFrame *)GetPred(current) : nullptr;
}

// Whether the canvas the coming image is drawn on may have see-through pixels; asked
// before Phase A, so a pending refresh is looked ahead to: the canvas will then be the
// last frame composed. Without a backup the canvas is all background, all clear.
BOOL canvasSeeThrough(struct GifDecoder *gd)
{
    if (gd->flags & GDF_SAVEPREV) {
        if (const struct AnimFrame *last = (const struct AnimFrame *)GetTail(&gd->share->frames))
            return last->mask != nullptr;
    }
    if (gd->backupFrame != nullptr)
        return gd->backupFrame->mask != nullptr;
    if (gd->backupRp.BitMap != nullptr)
        return gd->backupMask != nullptr;
    return TRUE;
}

// Whether Phase B will copy a canvas (and its plane) over the coming frame; like
// canvasSeeThrough, asked before the frame is in the list.
BOOL canvasToCopy(struct GifDecoder *gd)
{
    if ((gd->flags & GDF_SAVEPREV) && GetTail(&gd->share->frames) != nullptr)
        return TRUE;
    return gd->backupFrame != nullptr || gd->backupRp.BitMap != nullptr;
}

// A frame whose composition cannot run stays as cleared surfaces would be: all pen 0 or
// black, and see-through wherever it has a plane.
void leaveFrameBlank(struct GifDecoder *gd)
{
    if (trueColor(gd))
        FillPixelArray(&gd->frameRp, 0, 0, UWORD(gd->screenWidth), UWORD(gd->screenHeight), 0);
    else
        SetRast(&gd->frameRp, 0);
    if (gd->frameMask != nullptr)
        std::memset(gd->frameMask, 0, planeSize(gd));
}

// The backup canvas becomes a copy of an earlier frame (bitmap and plane).
void copyIntoBackup(struct GifDecoder *gd, const struct AnimFrame *frame)
{
    if (gd->backupRp.BitMap == nullptr)
        gd->backupRp.BitMap = AllocBitMap(ULONG(gd->screenWidth), ULONG(gd->screenHeight), ULONG(gd->depth),
                                          BMF_CLEAR | BMF_MINPLANES, frame->bitMap);
    if (gd->backupRp.BitMap != nullptr)
        BltBitMap(frame->bitMap, 0, 0, gd->backupRp.BitMap, 0, 0, gd->screenWidth, gd->screenHeight, MINTERM_COPY,
                  ALL_PLANES, nullptr);
    if (frame->mask != nullptr) {
        if (gd->backupMask == nullptr)
            gd->backupMask = (PLANEPTR)AllocVec(planeSize(gd), maskMemory(gd));
        if (gd->backupMask != nullptr)
            CopyMem(frame->mask, gd->backupMask, planeSize(gd));
    } else {
        FreeVec(gd->backupMask);
        gd->backupMask = nullptr;
    }
}

// Phase A: the frame before this one becomes the backup canvas. Finished frames never
// change, so it stands in as the canvas itself until a disposal must paint on a copy
// (applyDisposal): a frame drawn on its predecessor then costs one copy, not two.
void refreshBackup(struct GifDecoder *gd)
{
    struct AnimFrame *prev = previousFrame(gd);
    if (prev != nullptr)
        gd->backupFrame = prev;
    gd->flags &= ~GDF_SAVEPREV;
}

// Phase B. TRUE when the backup was copied, which puts the read-back rule in force for
// a frame with a plane.
BOOL prepareCanvas(struct GifDecoder *gd)
{
    struct BitMap *canvas = gd->backupFrame ? gd->backupFrame->bitMap : gd->backupRp.BitMap;
    PLANEPTR canvasMask = gd->backupFrame ? gd->backupFrame->mask : gd->backupMask;
    if (canvas != nullptr) {
        BltBitMap(canvas, 0, 0, gd->frameBitMap, 0, 0, gd->screenWidth, gd->screenHeight, MINTERM_COPY, ALL_PLANES,
                  nullptr);
        if (gd->frameMask != nullptr) {
            if (canvasMask != nullptr)
                CopyMem(canvasMask, gd->frameMask, planeSize(gd));
            else
                fillPlaneOpaque(gd, gd->frameMask);
        }
        return TRUE;
    }
    if (trueColor(gd))
        FillPixelArray(&gd->frameRp, 0, 0, UWORD(gd->screenWidth), UWORD(gd->screenHeight), backgroundRGB(gd));
    else
        SetRast(&gd->frameRp, penFor(gd, gd->background));
    return FALSE;
}

void readRowBack(struct GifDecoder *gd, LONG y)
{
    if (trueColor(gd))
        ReadPixelArray(gd->lineBuf, 0, 0, UWORD(3 * gd->screenWidth), &gd->frameRp, UWORD(gd->imageLeft), UWORD(y),
                       UWORD(gd->imageWidth), 1, RECTFMT_RGB);
    else
        ReadPixelLine8(&gd->frameRp, UWORD(gd->imageLeft), UWORD(y), UWORD(gd->imageWidth), gd->lineBuf, &gd->rowRp);
}

void writeRow(struct GifDecoder *gd, LONG y)
{
    if (trueColor(gd))
        WritePixelArray(gd->lineBuf, 0, 0, UWORD(3 * gd->screenWidth), &gd->frameRp, UWORD(gd->imageLeft), UWORD(y),
                        UWORD(gd->imageWidth), 1, RECTFMT_RGB);
    else
        WritePixelLine8(&gd->frameRp, UWORD(gd->imageLeft), UWORD(y), UWORD(gd->imageWidth), gd->lineBuf, &gd->rowRp);
}

// penFor's cache lookup, inline for the per-pixel loop; a miss obtains the pen.
inline UBYTE cachedPen(struct GifDecoder *gd, UBYTE index)
{
    const struct DecodeShare *share = gd->share;
    return share->penValid[index] ? share->pens[index] : penFor(gd, index);
}

// How a row's pixel indices reach the frame, fixed for a whole image.
struct RowTarget {
    // Set when the frame bitmap is 32-bit chunky memory whose pixels are 0xCCRRGGBB
    // words (CC: coverage, full for what is drawn): rows are then stored straight into
    // it, one word per pixel, instead of through a row buffer and the pixel-array calls.
    UBYTE *pixels;
    ULONG bytesPerRow;
    ULONG words[256];  // palette as such pixel words
    BOOL readBack;
    BOOL mask;
};

BOOL directTarget(struct GifDecoder *gd, struct RowTarget *target)
{
    if constexpr (std::endian::native != std::endian::little)
        return FALSE;
    if (!trueColor(gd) || GetCyberMapAttr(gd->frameBitMap, CYBRMATTR_PIXFMT) != PIXFMT_BGRA32)
        return FALSE;
    target->pixels = MarshBitMapPixels(gd->frameBitMap, &target->bytesPerRow);
    if (target->pixels == nullptr)
        return FALSE;
    for (int i = 0; i < 256; i++)
        target->words[i] = gd->palette[i] >> 8 | MARSH_COVERAGE_MASK;
    return TRUE;
}

// Eight pixel indices as one plane byte: bit 7 (the first pixel) down to bit 0 set where
// the index is not the transparent one.
inline UBYTE opaqueBits(const UBYTE *pixels, UQUAD transparentBytes)
{
    constexpr UQUAD LOW7 = 0x7F7F7F7F7F7F7F7Full, HIGH = 0x8080808080808080ull;
    UQUAD v;
    std::memcpy(&v, pixels, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    v ^= transparentBytes;
    const UQUAD nonZero = (((v & LOW7) + LOW7) | v) & HIGH;
    // Bit 8i (pixel i) moves to bit 63 - i; no two products meet, so nothing carries.
    return UBYTE(((nonZero >> 7) * 0x8040201008040201ull) >> 56);
}

// The opacity plane takes every pixel that is not the transparent colour, and every
// pixel of an image that has none.
void markOpaque(struct GifDecoder *gd, LONG y, const UBYTE *pixels, LONG n)
{
    PLANEPTR maskRow = gd->frameMask + std::ptrdiff_t(y) * gd->maskModulo;
    if (!hasTransparentColour(gd)) {
        markRowBits(maskRow, gd->imageLeft, n, TRUE);
        return;
    }
    const UBYTE transparent = gd->transparent;
    LONG x = 0, X = gd->imageLeft;
    for (; x < n && (X & 7) != 0; x++, X++)
        if (pixels[x] != transparent)
            maskRow[X >> 3] |= UBYTE(0x80 >> (X & 7));
    const UQUAD transparentBytes = transparent * 0x0101010101010101ull;
    for (; x + 8 <= n; x += 8, X += 8)
        maskRow[X >> 3] |= opaqueBits(pixels + x, transparentBytes);
    for (; x < n; x++, X++)
        if (pixels[x] != transparent)
            maskRow[X >> 3] |= UBYTE(0x80 >> (X & 7));
}

// Under the read-back rule a transparent pixel keeps what lies under it.
template <bool READBACK>
void storeWords(ULONG *dest, const ULONG *words, const UBYTE *pixels, LONG n, UBYTE transparent)
{
    for (LONG x = 0; x < n; x++) {
        const UBYTE p = pixels[x];
        if (!READBACK || p != transparent)
            dest[x] = words[p];
    }
}

template <bool RGB, bool READBACK>
void storeInLineBuf(struct GifDecoder *gd, const UBYTE *pixels, LONG n)
{
    UBYTE *buf = gd->lineBuf;
    const UBYTE transparent = gd->transparent;
    for (LONG x = 0; x < n; x++) {
        const UBYTE p = pixels[x];
        if (READBACK && p == transparent)
            continue;
        if (RGB) {
            const ULONG c = gd->palette[p];
            UBYTE *rgb = buf + 3 * std::ptrdiff_t(x);
            rgb[0] = UBYTE(c >> 24);
            rgb[1] = UBYTE(c >> 16);
            rgb[2] = UBYTE(c >> 8);
        } else {
            buf[x] = cachedPen(gd, p);
        }
    }
}

// Phase C for one row: FALSE when the data ended or a stop arrived. Such a row is not
// written, but the pixels it had still count in the plane and have their pens, as if
// they had been drawn one by one up to the end of the data.
BOOL drawRow(struct GifDecoder *gd, LONG y, const struct RowTarget *target)
{
    const LONG width = gd->imageWidth;
    UBYTE *pixels = gd->rowPixels;
    if (target->pixels != nullptr) {
        const LONG n = nextPixels(gd, pixels, width);
        if (target->mask)
            markOpaque(gd, y, pixels, n);
        if (n < width)
            return FALSE;
        ULONG *dest = (ULONG *)(target->pixels + std::size_t(y) * target->bytesPerRow) + gd->imageLeft;
        if (target->readBack)
            storeWords<true>(dest, target->words, pixels, n, gd->transparent);
        else
            storeWords<false>(dest, target->words, pixels, n, gd->transparent);
        return TRUE;
    }
    if (target->readBack)
        readRowBack(gd, y);
    const LONG n = nextPixels(gd, pixels, width);
    if (target->mask)
        markOpaque(gd, y, pixels, n);
    if (trueColor(gd))
        target->readBack ? storeInLineBuf<true, true>(gd, pixels, n) : storeInLineBuf<true, false>(gd, pixels, n);
    else
        target->readBack ? storeInLineBuf<false, true>(gd, pixels, n) : storeInLineBuf<false, false>(gd, pixels, n);
    if (n < width)
        return FALSE;
    writeRow(gd, y);
    return TRUE;
}

// Copies row y down over the rows that later passes will draw, stopping at the image's last row.
void fillInterlaceRows(struct GifDecoder *gd, LONG y, LONG fillRows)
{
    LONG last = gd->imageTop + gd->imageHeight - 1;
    for (LONG e = 1; e < fillRows && y + e <= last; e *= 2) {
        LONG rows = e;
        if (y + e + rows - 1 > last)
            rows = last - (y + e) + 1;
        BltBitMap(gd->frameBitMap, gd->imageLeft, y, gd->frameBitMap, gd->imageLeft, y + e, gd->imageWidth, rows,
                  MINTERM_COPY, ALL_PLANES, nullptr);
        // Only an image without a transparent colour is filled, so the copies are opaque
        // on a see-through canvas too.
        if (gd->frameMask != nullptr)
            markPlaneRect(gd, gd->frameMask, gd->imageLeft, y + e, gd->imageWidth, rows, TRUE);
    }
}

BOOL drawRows(struct GifDecoder *gd, BOOL readBack)
{
    const BOOL interlaced = (gd->flags & GDF_INTERLACED) != 0;
    const BOOL fill = interlaced && !(gd->flags & GDF_TRANSPARENT);
    const InterlacePass *passes = interlaced ? INTERLACE_PASSES : &PROGRESSIVE_PASS;
    const int passCount = interlaced ? 4 : 1;
    struct RowTarget target;
    if (!directTarget(gd, &target))
        target.pixels = nullptr;
    // The read-back rule is only in force with a plane (composeImage), and matters only
    // where there are transparent pixels to keep the canvas under.
    target.readBack = readBack && hasTransparentColour(gd);
    target.mask = gd->frameMask != nullptr;
    for (int pass = 0; pass < passCount; pass++) {
        for (LONG r = passes[pass].start; r < gd->imageHeight; r += passes[pass].step) {
            LONG y = gd->imageTop + r;
            if (!drawRow(gd, y, &target))
                return FALSE;
            if (fill)
                fillInterlaceRows(gd, y, passes[pass].fillRows);
        }
    }
    return TRUE;
}

// Disposal 2: the image's rectangle of the backup becomes background, which is clear
// in its plane. A backup without a plane was opaque everywhere and gets one; when that
// memory cannot be had, the rectangle stays opaque in the background colour.
void restoreToBackground(struct GifDecoder *gd)
{
    if (gd->backupFrame != nullptr) {
        copyIntoBackup(gd, gd->backupFrame);
        gd->backupFrame = nullptr;
    }
    if (gd->backupRp.BitMap == nullptr || gd->imageWidth == 0 || gd->imageHeight == 0)
        return;
    if (trueColor(gd)) {
        FillPixelArray(&gd->backupRp, UWORD(gd->imageLeft), UWORD(gd->imageTop), UWORD(gd->imageWidth),
                       UWORD(gd->imageHeight), backgroundRGB(gd));
    } else {
        SetAPen(&gd->backupRp, penFor(gd, gd->background));
        RectFill(&gd->backupRp, gd->imageLeft, gd->imageTop, gd->imageLeft + gd->imageWidth - 1,
                 gd->imageTop + gd->imageHeight - 1);
    }
    if (gd->backupMask == nullptr) {
        gd->backupMask = (PLANEPTR)AllocVec(planeSize(gd), maskMemory(gd));
        if (gd->backupMask == nullptr)
            return;
        fillPlaneOpaque(gd, gd->backupMask);
    }
    markPlaneRect(gd, gd->backupMask, gd->imageLeft, gd->imageTop, gd->imageWidth, gd->imageHeight, FALSE);
}

// Phase D.
void applyDisposal(struct GifDecoder *gd)
{
    if (gd->disposal == DISPOSE_BACKGROUND) {
        restoreToBackground(gd);
    } else if (gd->disposal == DISPOSE_NONE || gd->disposal == DISPOSE_KEEP) {
        gd->flags |= GDF_SAVEPREV;
    }
}

BOOL composeWithRowBitMap(struct GifDecoder *gd)
{
    InitRastPort(&gd->rowRp);
    // At least one word wide: an image of width 0 still gets its canvas.
    LONG rowWidth = roundUp16(gd->imageWidth > 0 ? gd->imageWidth : 1);
    gd->rowRp.BitMap = AllocBitMap(ULONG(rowWidth), 1, 8, 0, gd->frameBitMap);
    if (gd->rowRp.BitMap == nullptr) {
        leaveFrameBlank(gd);
        return TRUE;
    }
    BOOL composed = TRUE;
    gd->lineBuf = (UBYTE *)AllocVec(ULONG(roundUp16(gd->screenWidth)), MEMF_PUBLIC);
    if (gd->lineBuf != nullptr) {
        composed = composeImage(gd);
        FreeVec(gd->lineBuf);
        gd->lineBuf = nullptr;
    } else {
        leaveFrameBlank(gd);
    }
    FreeBitMap(gd->rowRp.BitMap);
    gd->rowRp.BitMap = nullptr;
    return composed;
}

}  // namespace

UBYTE penFor(struct GifDecoder *gd, ULONG index)
{
    struct DecodeShare *share = gd->share;
    if (share->penValid[index])
        return share->pens[index];
    ULONG c = gd->palette[index];
    ULONG r = (c >> 24) * 0x01010101u, g = ((c >> 16) & 0xFF) * 0x01010101u, b = ((c >> 8) & 0xFF) * 0x01010101u;
    struct TagItem tags[] = {{OBP_Precision, (IPTR)share->penPrecision}, {TAG_DONE, 0}};
    LONG pen = ObtainBestPenA(share->colorMap, r, g, b, tags);
    share->pens[index] = UBYTE(pen);
    share->penValid[index] = 1;
    return share->pens[index];
}

void emptyPenCache(struct GifDecoder *gd)
{
    struct DecodeShare *share = gd->share;
    struct AnimFrame *last = (struct AnimFrame *)GetTail(&share->frames);
    if (last == nullptr)
        return;  // no image has been composed yet, so no pen has been obtained
    for (int i = 0; i < 256; i++) {
        if (share->penValid[i])
            last->keptPens[last->keptPenCount++] = share->pens[i];
        share->penValid[i] = 0;
        share->pens[i] = 0;
    }
}

BOOL allocFrameSurfaces(struct GifDecoder *gd)
{
    const ULONG w = ULONG(gd->screenWidth), h = ULONG(gd->screenHeight);
    if (CyberGfxBase != nullptr) {
        gd->depth = LONG(GetBitMapAttr(gd->share->friendBitMap, BMA_DEPTH));
        // The canvas of a smaller image is copied or filled over the whole frame before
        // any row is drawn, so clearing it first would only write it twice.
        const ULONG flags = smallerThanScreen(gd) ? BMF_MINPLANES | MARSH_BMF_UNCLEARED : BMF_CLEAR | BMF_MINPLANES;
        gd->frameBitMap = AllocBitMap(w, h, ULONG(gd->depth), flags, gd->share->friendBitMap);
        if (gd->frameBitMap != nullptr && GetCyberMapAttr(gd->frameBitMap, CYBRMATTR_ISCYBERGFX)) {
            gd->flags |= GDF_RTG;
            if (gd->depth > 8)
                gd->flags |= GDF_TRUECOLOR;
        }
    } else {
        gd->frameBitMap = AllocBitMap(w, h, 8, BMF_CLEAR, nullptr);
        gd->depth = 8;
    }
    if (gd->frameBitMap == nullptr)
        return FALSE;
    if (gd->flags & GDF_RTG)
        gd->maskModulo = LONG((GetCyberMapAttr(gd->frameBitMap, CYBRMATTR_WIDTH) + 7) / 8);
    else
        gd->maskModulo = gd->frameBitMap->BytesPerRow;
    // A plane on a canvas that will be copied is written whole by the copy.
    const ULONG clear = canvasToCopy(gd) ? 0 : ULONG(MEMF_CLEAR);
    if (hasTransparentColour(gd) || (smallerThanScreen(gd) && canvasSeeThrough(gd)))
        gd->frameMask = (PLANEPTR)AllocVec(planeSize(gd), maskMemory(gd) | clear);
    return TRUE;
}

BOOL composeFrame(struct GifDecoder *gd)
{
    InitRastPort(&gd->frameRp);
    gd->frameRp.BitMap = gd->frameBitMap;
    if (!(gd->flags & GDF_RTG))
        return composeWithRowBitMap(gd);
    gd->lineBuf = (UBYTE *)AllocVec(ULONG(3 * gd->screenWidth), MEMF_PUBLIC);
    if (gd->lineBuf == nullptr) {
        leaveFrameBlank(gd);
        return TRUE;
    }
    BOOL composed = composeImage(gd);
    FreeVec(gd->lineBuf);
    gd->lineBuf = nullptr;
    return composed;
}

BOOL composeImage(struct GifDecoder *gd)
{
    if (gd->flags & GDF_SAVEPREV)
        refreshBackup(gd);
    BOOL readBack = FALSE;
    if (smallerThanScreen(gd) || gd->frameMask != nullptr)
        readBack = prepareCanvas(gd) && gd->frameMask != nullptr;
    if (!drawRows(gd, readBack))
        return FALSE;
    applyDisposal(gd);
    return TRUE;
}

void freeBackup(struct GifDecoder *gd)
{
    gd->backupFrame = nullptr;
    FreeBitMap(gd->backupRp.BitMap);
    gd->backupRp.BitMap = nullptr;
    FreeVec(gd->backupMask);
    gd->backupMask = nullptr;
}
