// cybergraphics: chunky (pen or true-colour) bitmaps and rectangles of pixels.
#pragma once

#include <marsh/graphics.h>

enum : ULONG {
    CYBRMATTR_XMOD = 0x80000001,  // bytes per row
    CYBRMATTR_PIXFMT = 0x80000002,
    CYBRMATTR_WIDTH = 0x80000003,  // in pixels
    CYBRMATTR_HEIGHT = 0x80000004,
    CYBRMATTR_DEPTH = 0x80000005,
    CYBRMATTR_BPPIX = 0x80000006,       // bytes per pixel
    CYBRMATTR_ISCYBERGFX = 0x80000007,  // non-zero for a chunky bitmap
    CYBRMATTR_ISLINEARMEM = 0x80000008,
};

// Pixel formats reported by CYBRMATTR_PIXFMT.
enum : ULONG {
    PIXFMT_LUT8 = 0,     // 8-bit pens
    PIXFMT_RGB24 = 9,    // bytes red, green, blue
    PIXFMT_BGRA32 = 13,  // bytes blue, green, red, unused: a little-endian 0x00RRGGBB word
};

// Formats of the caller's rectangle in the pixel-array calls.
enum : ULONG {
    RECTFMT_RGB = 0,    // 3 bytes: red, green, blue
    RECTFMT_RGBA = 1,   // 4 bytes: red, green, blue, alpha
    RECTFMT_ARGB = 2,   // 4 bytes: alpha, red, green, blue
    RECTFMT_LUT8 = 3,   // 1 byte: a pen
    RECTFMT_GREY8 = 4,  // 1 byte: grey level
};

BOOL IsCyberModeID(ULONG displayID);
ULONG GetCyberMapAttr(const struct BitMap *bitMap, ULONG attribute);

// srcRect/destRect is the caller's memory: the pixel (x, y) of it lies at
// y * modulo + x * bytes-per-pixel of the format. Results: pixels handled.
ULONG ReadPixelArray(APTR destRect, UWORD destX, UWORD destY, UWORD destMod, struct RastPort *rp, UWORD srcX,
                     UWORD srcY, UWORD sizeX, UWORD sizeY, UBYTE destFormat);
ULONG WritePixelArray(CONST_APTR srcRect, UWORD srcX, UWORD srcY, UWORD srcMod, struct RastPort *rp, UWORD destX,
                      UWORD destY, UWORD sizeX, UWORD sizeY, UBYTE srcFormat);
// Fills a rectangle with the colour 0x00RRGGBB (the nearest pen on pen bitmaps).
ULONG FillPixelArray(struct RastPort *rp, UWORD destX, UWORD destY, UWORD sizeX, UWORD sizeY, ULONG argb);
