// The decoder process's private working record and the stages that stand on it, from
// the bottom up: the input layers (reader.cpp), the GIF parser and LZW decoder
// (parser.cpp), frame composition (compose.cpp) and the frame list (decoder.cpp).
//
// A GifDecoder lives on the decoder process's stack for one run and is never seen by
// the view. Errors are not reported by messages: each layer returns 0 or FALSE and leaves
// GDF_EOF or GDF_ABORT in flags, which are sticky; callers test the two together. Only
// the per-byte input layers are inline here, because image data runs through them.
#pragma once

#include "decodeshare.h"

#include <marsh/dos.h>
#include <marsh/exec.h>
#include <marsh/graphics.h>

enum : ULONG {
    GDF_MEMORY = 0x001,
    GDF_EOF = 0x002,
    GDF_ABORT = 0x004,
    GDF_SAVEPREV = 0x008,
    GDF_RTG = 0x010,
    GDF_INTERLACED = 0x020,
    GDF_TRUECOLOR = 0x040,
    GDF_TRANSPARENT = 0x080,
    GDF_ANNOUNCED = 0x100,
    GDF_BUDGET = 0x200,   // the next frame would have passed the frame budget
    GDF_OUTSIDE = 0x400,  // the image stood (partly) outside the logical screen
    GDF_STOPPED = GDF_EOF | GDF_ABORT,
    GDF_PERFRAME = GDF_RTG | GDF_INTERLACED | GDF_TRUECOLOR | GDF_TRANSPARENT,
};

// The library a file source is read through, chosen once by openSource (asyncio whenever
// it was opened at start-up) and kept for the run, so that no layer reads the library
// base again, least of all the LZW decoder for every row.
enum : UBYTE {
    GDL_DOS = 0,
    GDL_ASYNCIO = 1,
};

constexpr LONG GIF_MAX_CODES = 4096;
constexpr LONG GIF_MAX_SCREEN_WIDTH = 4095;
constexpr LONG GIF_DEFAULT_DELAY = 100;
constexpr ULONG ASYNC_BUFFER_SIZE = 8192;
// Scratch bytes after the pixels asked of the LZW decoder: it writes strings eight
// pixels at a time (lzw.h).
constexpr LONG GIF_ROW_SLACK = 8;

struct GifDecoder {
    APTR file;  // an asyncio handle when fileLibrary is GDL_ASYNCIO, else a dos handle
    struct DecodeShare *share;
    const UBYTE *memStart;
    const UBYTE *memEnd;
    const UBYTE *memCur;
    LONG blockLeft;
    WORD bitsLeft;
    UBYTE curByte;
    WORD clearCode;
    WORD endCode;
    WORD initCodeSize;
    WORD codeSize;
    WORD nextCode;
    UBYTE stack[GIF_MAX_CODES + GIF_ROW_SLACK];  // a string's last pixels, at its end
    // Each entry's string: its length, its last one to eight pixels (lowest byte first)
    // and the entry that holds the rest, which is a whole number of eights long.
    UQUAD chunk[GIF_MAX_CODES];
    WORD prefix[GIF_MAX_CODES];
    UWORD length[GIF_MAX_CODES];
    WORD stackTop;
    WORD oldCode;  // -1 while a first code is expected
    UBYTE firstChar;
    struct BitMap *frameBitMap;
    PLANEPTR frameMask;
    LONG screenWidth, screenHeight;
    LONG depth;
    LONG imageLeft, imageTop, imageWidth, imageHeight;
    WORD disposal;
    LONG maskModulo;
    UBYTE background;
    UBYTE transparent;
    ULONG palette[256];  // in force for the current image, 0xRRGGBB00
    struct RastPort frameRp;
    struct RastPort rowRp;
    UBYTE *lineBuf;
    struct RastPort backupRp;
    PLANEPTR backupMask;
    // When set, the backup canvas is this finished frame as it stands, and backupRp and
    // backupMask are out of date (compose.cpp).
    struct AnimFrame *backupFrame;
    ULONG flags;
    UBYTE fileLibrary;  // GDL_*, for a file source; fills what was padding before frameBytes
    UQUAD frameBytes;   // what the frames made so far take, as roomForFrame counts them
    // A local table applies to its own image only; later images go back to this copy.
    ULONG globalPalette[256];
    // The pixel indices of the row being drawn, before they become colours or pens.
    UBYTE rowPixels[GIF_MAX_SCREEN_WIDTH + 1 + GIF_ROW_SLACK];
};

// ---- reader.cpp --------------------------------------------------------------------
BOOL openSource(struct GifDecoder *gd, struct DecodeShare *share);
void closeSource(struct GifDecoder *gd);
BOOL readBlock(struct GifDecoder *gd, APTR dest, LONG n);
BOOL skipSubBlocks(struct GifDecoder *gd);
// readByte's file branch: one byte through asyncio or dos.
UBYTE readFileByte(struct GifDecoder *gd);
// Whether a file source reads through asyncio (else dos), as openSource chose.
inline BOOL usesAsync(const struct GifDecoder *gd) { return gd->fileLibrary != GDL_DOS; }

// readByte, readDataByte and readCode, the per-byte layers, are inline here; everything
// else about the sources stays in reader.cpp. The LZW decoder reads its codes through
// lzw.h's CodeReader, which is readCode over locals and takes the bytes exactly as
// readCode would, falling back on readDataByte between sub-blocks.
inline UBYTE readByte(struct GifDecoder *gd)
{
    if (CheckSignal(SIGBREAKF_CTRL_C)) [[unlikely]] {
        gd->flags |= GDF_ABORT;
        return 0;
    }
    if (!(gd->flags & GDF_MEMORY))
        return readFileByte(gd);
    if (gd->memCur >= gd->memEnd) [[unlikely]] {
        gd->flags |= GDF_EOF;
        return 0;
    }
    return *gd->memCur++;
}

inline UBYTE readDataByte(struct GifDecoder *gd)
{
    if (gd->blockLeft == 0) [[unlikely]] {
        gd->blockLeft = readByte(gd);
        if (gd->blockLeft == 0) {
            // A terminator inside image data: the image ran out before it was complete.
            gd->flags |= GDF_EOF;
            return 0;
        }
    }
    UBYTE byte = readByte(gd);
    gd->blockLeft--;
    return byte;
}

inline UWORD readCode(struct GifDecoder *gd)
{
    const LONG codeSize = gd->codeSize;
    LONG bitsLeft = gd->bitsLeft;
    if (bitsLeft == 0) {
        gd->curByte = readDataByte(gd);
        bitsLeft = 8;
    }
    ULONG value = ULONG(gd->curByte) >> (8 - bitsLeft);
    while (bitsLeft < codeSize) {
        UBYTE b = readDataByte(gd);
        gd->curByte = b;
        value |= ULONG(b) << bitsLeft;
        bitsLeft += 8;
    }
    gd->bitsLeft = WORD(bitsLeft - codeSize);
    return UWORD(value & ((1u << codeSize) - 1));
}

// ---- parser.cpp --------------------------------------------------------------------
BOOL readScreen(struct GifDecoder *gd);
BOOL decodeFrame(struct GifDecoder *gd);
void startImageData(struct GifDecoder *gd, LONG minCodeSize);
// nextPixels, the LZW decoder proper, is inline in lzw.h.

// ---- compose.cpp -------------------------------------------------------------------
UBYTE penFor(struct GifDecoder *gd, ULONG index);
// Empties the pen cache at an image descriptor; the pens move to the last frame.
void emptyPenCache(struct GifDecoder *gd);
BOOL allocFrameSurfaces(struct GifDecoder *gd);
// Row buffers around composeImage; FALSE only when composition itself failed.
BOOL composeFrame(struct GifDecoder *gd);
BOOL composeImage(struct GifDecoder *gd);
void freeBackup(struct GifDecoder *gd);

// ---- decoder.cpp -------------------------------------------------------------------
// Before an image's surfaces are made: FALSE, with GDF_BUDGET, when the frame would
// pass the frame budget; otherwise its cost is counted.
BOOL roomForFrame(struct GifDecoder *gd);
struct AnimFrame *appendFrame(struct GifDecoder *gd, WORD delay);
void markFrameComplete(struct GifDecoder *gd, struct AnimFrame *frame);
