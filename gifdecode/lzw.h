// The LZW decoder: nextPixel hands out the pixel indices of one image's data one at a
// time, and nextCodePixel, behind it, reads a new code and makes the string it stands
// for. Inline in this header because the compositor (compose.cpp) calls them for every
// pixel and the input layers under them for every byte; parser.cpp's startImageData sets
// them up for each image. Start reading at nextPixel.
//
// The string table is two flat arrays indexed by code and a string's pixels come out
// of a fixed stack, so decoding allocates nothing. Whatever a stream claims, no table
// index may leave 0..4095 and the stack never takes more than 4096 pixels.
#pragma once

#include "gifdecoder.h"

namespace lzw {

constexpr WORD MAX_CODE_SIZE = 12;

// A push onto a full stack is dropped. The count is passed in and out so that the walk
// keeps it in a register instead of rereading it after every byte store.
inline void pushPixel(struct GifDecoder *gd, LONG &top, UBYTE pixel)
{
    if (top < GIF_MAX_CODES)
        gd->stack[top++] = pixel;
}

inline void resetTable(struct GifDecoder *gd)
{
    gd->nextCode = WORD(gd->endCode + 1);
    gd->codeSize = gd->initCodeSize;
}

}  // namespace lzw

// Steps 2 onwards of nextPixel: a new code and the string it stands for.
inline UBYTE nextCodePixel(struct GifDecoder *gd)
{
    WORD code = WORD(readCode(gd));
    if (gd->flags & GDF_STOPPED)
        return 0;
    if (code == gd->endCode) {
        gd->flags |= GDF_EOF;
        return 0;
    }
    if (code == gd->clearCode) {
        do {
            lzw::resetTable(gd);
            code = WORD(readCode(gd));
            if (gd->flags & GDF_STOPPED)
                return 0;
        } while (code == gd->clearCode);
        gd->oldCode = -1;
    }
    if (gd->oldCode < 0) {
        if (code == gd->endCode) {
            gd->flags |= GDF_EOF;
            return 0;
        }
        if (code > gd->endCode) {
            gd->flags |= GDF_ABORT;
            return 0;
        }
        gd->oldCode = code;
        gd->firstChar = UBYTE(code);
        return gd->firstChar;
    }
    if (code > gd->nextCode) {
        gd->flags |= GDF_ABORT;
        return 0;
    }
    LONG k = code;
    LONG top = gd->stackTop;
    if (code == gd->nextCode) {
        lzw::pushPixel(gd, top, gd->firstChar);
        k = gd->oldCode;
    }
    const LONG endCode = gd->endCode;
    while (k > endCode && k < GIF_MAX_CODES) {
        lzw::pushPixel(gd, top, gd->suffix[k]);
        k = gd->prefix[k];
    }
    gd->stackTop = WORD(top);
    gd->firstChar = UBYTE(k);
    if (gd->nextCode < GIF_MAX_CODES) {
        gd->prefix[gd->nextCode] = gd->oldCode;
        gd->suffix[gd->nextCode] = gd->firstChar;
        gd->nextCode++;
        if (gd->nextCode >= (1 << gd->codeSize) && gd->codeSize < lzw::MAX_CODE_SIZE)
            gd->codeSize++;
    }
    gd->oldCode = code;
    return gd->firstChar;
}

// The next pixel index of the image; 0 with GDF_EOF or GDF_ABORT set when none can be had.
inline UBYTE nextPixel(struct GifDecoder *gd)
{
    if (gd->stackTop > 0)
        return gd->stack[--gd->stackTop];
    return nextCodePixel(gd);
}
