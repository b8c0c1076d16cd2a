// Platform extensions of graphics that the classic surface does not have: the display
// mode ids of this platform, chunky bitmaps of a chosen pixel format, direct access to
// chunky pixels (for presenting a screen), the colour map a bitmap's pens are seen
// through, pens held by the system, and fonts. Of these a program may call one,
// MarshBitMapPixels, where it writes the pixels of its own chunky bitmaps row by row (the
// GIF decoder does: one store a pixel instead of a pixel-array call a row); the rest
// serve the platform's own libraries and the tests.
#pragma once

#include <marsh/cybergraphics.h>
#include <marsh/graphics.h>

// Display mode ids. The first two are chunky modes (IsCyberModeID is TRUE for them).
enum : ULONG {
    MARSH_MODEID_TRUECOLOR32 = 0x4D500020,  // 32-bit chunky, PIXFMT_BGRA32
    MARSH_MODEID_CHUNKY8 = 0x4D500008,      // 8-bit chunky pens, PIXFMT_LUT8
    MARSH_MODEID_PLANAR8 = 0x00050008,      // 8 standard bit planes
};

// A cleared chunky bitmap of the given PIXFMT_ (LUT8, RGB24 or BGRA32); NULL for any
// other format or a size outside 1..MARSH_MAX_BITMAP_SIZE. Free it with FreeBitMap.
constexpr ULONG MARSH_MAX_BITMAP_SIZE = 16383;
struct BitMap *MarshAllocChunkyBitMap(ULONG width, ULONG height, ULONG pixfmt);

// An AllocBitMap flag for a caller that writes every pixel of a chunky bitmap before
// anything reads one: its pixels start as whatever the memory held instead of cleared,
// which saves a pass over a large bitmap. The bytes that pad its rows are cleared all the
// same, and planar bitmaps are always cleared.
constexpr ULONG MARSH_BMF_UNCLEARED = 0x80000000u;

// ---- Coverage -----------------------------------------------------------------------
// The top byte of a 32-bit (PIXFMT_BGRA32) pixel word says whether the pixel shows
// something drawn or the desktop behind it: 0 in the desktop picture that a screen takes
// from its display, full (MARSH_COVERAGE_MASK) wherever a graphics call has drawn (pens,
// fills, lines, text, images, pixel arrays, scaling). Copies between 32-bit bitmaps carry
// it along, so a window's pixels tell the display which of them are desktop and may be
// shown live. Calls that read colours never return it; bitmaps of other kinds have none.
constexpr ULONG MARSH_COVERAGE_MASK = 0xFF000000u;
// Marks a rectangle (port coordinates, both corners included) of a 32-bit bitmap as
// desktop again; the colours stay, for a display that shows a copy of the desktop.
void MarshClearCoverage(struct RastPort *rp, LONG xMin, LONG yMin, LONG xMax, LONG yMax);
// Copies the covered pixels of a 32-bit bitmap into another and leaves the rest of the
// destination as it is; between bitmaps of other kinds it is BltBitMap.
void MarshBltCoveredBitMap(const struct BitMap *src, LONG xSrc, LONG ySrc, struct BitMap *dest, LONG xDest, LONG yDest,
                           LONG xSize, LONG ySize);

// The pixels of a chunky bitmap and its bytes per row; NULL for planar bitmaps.
UBYTE *MarshBitMapPixels(const struct BitMap *bm, ULONG *bytesPerRow);

// A function called before any graphics call (or MarshBitMapPixels) reads or changes
// the bitmap's pixels, so that a bitmap kept up to date lazily (the screen's, composed
// from its windows only when someone looks) is completed just in time. The hook may draw
// into the bitmap itself. Set it before other tasks use the bitmap; NULL removes it.
// FALSE for bitmaps not made by AllocBitMap or MarshAllocChunkyBitMap.
typedef void (*MarshBitMapUseHook)(struct BitMap *bm, APTR data);
BOOL MarshSetBitMapUseHook(struct BitMap *bm, MarshBitMapUseHook hook, APTR data);

// The colour map through which a bitmap's pens are seen when they are converted to true
// colour, and true colour to pens. Bitmaps allocated with a friend inherit the friend's
// map. Returns FALSE for a header that was not made by AllocBitMap (it has no room).
BOOL MarshSetBitMapColorMap(struct BitMap *bm, struct ColorMap *cm);
struct ColorMap *MarshGetBitMapColorMap(const struct BitMap *bm);

// The map used where neither side of a conversion has one. NULL restores the built-in
// map: pens 0-15 the sixteen classic terminal colours (0 black, 7 light grey, 15
// white), 16-231 a 6x6x6 colour cube, 232-255 a grey ramp. New colour maps start with
// these colours too, every register free.
void MarshSetDefaultColorMap(struct ColorMap *cm);
struct ColorMap *MarshGetDefaultColorMap(void);

// Holds pens first..first+count-1 for the system (the screen's fixed pens): each is
// counted once more, so ObtainBestPenA may share it but it never comes free.
void MarshReservePens(struct ColorMap *cm, ULONG first, ULONG count);
// How many holders a pen has (0: the register is free); -1 for a bad pen.
LONG MarshPenUseCount(const struct ColorMap *cm, ULONG pen);
// A pen's colour as 0x00RRGGBB (the map's register, 0 for a bad pen).
ULONG MarshPenRGB(const struct ColorMap *cm, ULONG pen);

// Draw in a true colour instead of a pen (on pen bitmaps: the nearest pen). SetAPen and
// SetBPen switch back to pens.
void MarshSetFgColor(struct RastPort *rp, ULONG rgb);
void MarshSetBgColor(struct RastPort *rp, ULONG rgb);

// ---- Fonts (library marsh_text) ----------------------------------------------------
// The platform's font (DejaVu Sans, found through fontconfig) at a pixel size, FSF_BOLD
// for the bold face. NULL when no font can be loaded; standard error then says which
// package to install. The default font of ports without one has MARSH_DEFAULT_FONT_SIZE.
constexpr ULONG MARSH_DEFAULT_FONT_SIZE = 13;
struct TextFont *MarshOpenFont(ULONG pixelSize, ULONG style);
// Finds the font's files and reads them into memory now, and opens the default font:
// fontconfig's start-up takes several milliseconds, which a task can spend in parallel
// with other work (the screen does, while it reads the desktop) so that the first
// MarshOpenFont need not wait, and later fonts are made from memory already held. Any
// task may call it.
void MarshPrepareFonts(void);
void MarshCloseFont(struct TextFont *font);  // NULL is allowed
