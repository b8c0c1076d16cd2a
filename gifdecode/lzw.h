// The LZW decoder: nextPixels hands out the pixel indices of one image's data a row
// segment at a time, reading codes and making the strings they stand for. Inline in this
// header because the compositor (compose.cpp) runs it for every row and the input layers
// under it for every byte; parser.cpp's startImageData sets it up for each image. Start
// reading at nextPixels.
//
// The string table is flat arrays indexed by code (prefix, last pixel, length). A
// string that fits in the rest of the row is written there in place, from its last pixel
// back; one that does not goes onto a fixed stack, whose pixels start the next call. So
// decoding allocates nothing. Whatever a stream claims, no table index may leave
// 0..4095 and the stack never takes more than 4096 pixels.
//
// The decoder's state lives in the GifDecoder record between calls, but inside a call it
// is kept in locals (the CodeReader and Lzw records below) and written back on the way
// out: the record is reached through a pointer that every pixel store might alias, so
// working on it directly would reload each field after each pixel.
#pragma once

#include "gifdecoder.h"

#include <marsh/asyncio.h>

namespace lzw {

constexpr WORD MAX_CODE_SIZE = 12;

// Where image data comes from; openSource fixes it for the run (input.cpp).
enum class Source { Memory, AsyncFile, DosFile };

// readCode over locals. Bytes are fetched exactly when readCode would fetch them, so the
// stream position, blockLeft and the flags come out the same, and the bits not yet taken
// end up as the top bitsLeft bits of curByte, which is all readCode reads of it.
//
// The bytes in hand are the rest of the current sub-block as far as the source already
// holds it (the memory source, or an asyncio file's buffer): those are taken by pointer.
// Everything else, the length byte of the next sub-block, a refill of the buffer, the
// end of the source and a dos file, goes through readDataByte itself.
template <Source SOURCE>
struct CodeReader {
    struct GifDecoder *gd;
    const UBYTE *cur, *inHandEnd;
    const UBYTE *loadedAt;  // cur when blockLeft was last loaded
    LONG loadedBlockLeft;
    ULONG bits;  // the bits not yet taken, lowest first
    LONG bitCount;
    // GDF_EOF or GDF_ABORT has been set (only ever by the out-of-line paths), kept here so
    // that the test after each code needs no load from the record.
    bool stopped;

    explicit CodeReader(struct GifDecoder *g) : gd(g), bitCount(g->bitsLeft), stopped(false)
    {
        load();
        bits = bitCount > 0 ? ULONG(g->curByte) >> (8 - bitCount) : 0;
    }

    struct AsyncFile *asyncFile() const { return (struct AsyncFile *)gd->file; }

    void load()
    {
        const UBYTE *end = nullptr;
        cur = nullptr;
        if constexpr (SOURCE == Source::Memory) {
            cur = gd->memCur;
            end = gd->memEnd;
        } else if constexpr (SOURCE == Source::AsyncFile) {
            cur = asyncFile()->af_Pos;
            end = asyncFile()->af_End;
        }
        loadedAt = cur;
        loadedBlockLeft = gd->blockLeft;
        inHandEnd = cur + (loadedBlockLeft < end - cur ? loadedBlockLeft : end - cur);
    }

    void storeSource()
    {
        gd->blockLeft = loadedBlockLeft - LONG(cur - loadedAt);
        if constexpr (SOURCE == Source::Memory)
            gd->memCur = cur;
        else if constexpr (SOURCE == Source::AsyncFile)
            asyncFile()->af_Pos = (UBYTE *)cur;
    }

    void store()
    {
        storeSource();
        gd->bitsLeft = WORD(bitCount);
        gd->curByte = UBYTE(bits << (8 - bitCount));
    }

    // readDataByte, with readByte's poll of the stop signal for every byte.
    [[gnu::always_inline]] UBYTE dataByte()
    {
        if (cur < inHandEnd) [[likely]] {
            if (CheckSignal(SIGBREAKF_CTRL_C)) [[unlikely]]
                return stoppedByte();
            return *cur++;
        }
        return dataByteOutOfHand();
    }

    // As readDataByte meets a stop: the byte counts as taken from the sub-block, but the
    // source does not move.
    [[gnu::noinline]] UBYTE stoppedByte()
    {
        storeSource();
        gd->flags |= GDF_ABORT;
        gd->blockLeft--;
        load();
        stopped = true;
        return 0;
    }

    [[gnu::noinline]] UBYTE dataByteOutOfHand()
    {
        storeSource();
        UBYTE byte = readDataByte(gd);
        load();
        stopped = (gd->flags & GDF_STOPPED) != 0;
        return byte;
    }

    [[gnu::always_inline]] UWORD code(LONG codeSize)
    {
        while (bitCount < codeSize) {
            bits |= ULONG(dataByte()) << bitCount;
            bitCount += 8;
        }
        const UWORD value = UWORD(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        bitCount -= codeSize;
        return value;
    }
};

// The table's running state, in locals for one call.
struct Lzw {
    const LONG clearCode, endCode, initCodeSize;
    LONG codeSize, nextCode, oldCode, top;
    UBYTE firstChar;

    explicit Lzw(const struct GifDecoder *gd)
        : clearCode(gd->clearCode), endCode(gd->endCode), initCodeSize(gd->initCodeSize), codeSize(gd->codeSize),
          nextCode(gd->nextCode), oldCode(gd->oldCode), top(gd->stackTop), firstChar(gd->firstChar)
    {
    }

    void store(struct GifDecoder *gd) const
    {
        gd->codeSize = WORD(codeSize);
        gd->nextCode = WORD(nextCode);
        gd->oldCode = WORD(oldCode);
        gd->stackTop = WORD(top);
        gd->firstChar = firstChar;
    }
};

// A push onto a full stack is dropped.
inline void pushPixel(UBYTE *stack, LONG &top, UBYTE pixel)
{
    if (top < GIF_MAX_CODES)
        stack[top++] = pixel;
}

// A table entry's string length; a code below the Clear code is a single pixel.
inline LONG stringLength(const struct GifDecoder *gd, const Lzw &s, LONG code)
{
    return code < s.clearCode ? 1 : gd->length[code];
}

// Pushes the pixels of the string for code (the last pixel deepest) but its first, which
// is returned, for a string that does not fit in what is left of the row.
inline UBYTE stackString(struct GifDecoder *gd, Lzw &s, LONG code, LONG lastPixel)
{
    const LONG endCode = s.endCode;
    UBYTE *stack = gd->stack;
    // The count stays in a register while the string's pixels go onto the stack.
    LONG top = s.top;
    LONG k = code;
    if (lastPixel >= 0)
        pushPixel(stack, top, UBYTE(lastPixel));
    while (k > endCode && k < GIF_MAX_CODES) {
        pushPixel(stack, top, gd->suffix[k]);
        k = gd->prefix[k];
    }
    s.top = top;
    return UBYTE(k);
}

// Writes the string for code backwards from its last pixel at end[-1]; returns its
// first pixel. The lengths say how far it reaches: every entry's chain ends at a single
// pixel after exactly its length, because each entry extends an older one by one pixel.
inline UBYTE writeString(const struct GifDecoder *gd, LONG endCode, LONG code, LONG lastPixel, UBYTE *end)
{
    LONG k = code;
    if (lastPixel >= 0)
        *--end = UBYTE(lastPixel);
    while (k > endCode) {
        *--end = gd->suffix[k];
        k = gd->prefix[k];
    }
    *--end = UBYTE(k);
    return UBYTE(k);
}

// A new code and the string it stands for, into out from x on: as much as fits before
// count, the rest waiting on the stack. FALSE when the data ended or must not be trusted
// (then GDF_EOF or GDF_ABORT is set).
template <Source SOURCE>
[[gnu::always_inline]] inline BOOL nextString(struct GifDecoder *gd, CodeReader<SOURCE> &in, Lzw &s, UBYTE *out,
                                              LONG &x, LONG count)
{
    const LONG clearCode = s.clearCode, endCode = s.endCode;
    LONG code = in.code(s.codeSize);
    if (in.stopped)
        return FALSE;
    if (code == endCode) {
        gd->flags |= GDF_EOF;
        return FALSE;
    }
    if (code == clearCode) {
        do {
            s.nextCode = endCode + 1;
            s.codeSize = s.initCodeSize;
            code = in.code(s.codeSize);
            if (in.stopped)
                return FALSE;
        } while (code == clearCode);
        s.oldCode = -1;
    }
    if (s.oldCode < 0) {
        if (code == endCode) {
            gd->flags |= GDF_EOF;
            return FALSE;
        }
        if (code > endCode) {
            gd->flags |= GDF_ABORT;
            return FALSE;
        }
        s.oldCode = code;
        s.firstChar = UBYTE(code);
        out[x++] = s.firstChar;
        return TRUE;
    }
    if (code > s.nextCode) {
        gd->flags |= GDF_ABORT;
        return FALSE;
    }
    // The code not yet in the table is the previous string plus its own first pixel.
    const bool unknown = code == s.nextCode;
    const LONG walkFrom = unknown ? s.oldCode : code;
    const LONG lastPixel = unknown ? LONG(s.firstChar) : -1;
    const LONG length = stringLength(gd, s, walkFrom) + (unknown ? 1 : 0);
    if (length <= count - x) {
        s.firstChar = writeString(gd, s.endCode, walkFrom, lastPixel, out + x + length);
        x += length;
    } else {
        s.firstChar = stackString(gd, s, walkFrom, lastPixel);
        out[x++] = s.firstChar;
    }
    if (s.nextCode < GIF_MAX_CODES) {
        gd->prefix[s.nextCode] = WORD(s.oldCode);
        gd->suffix[s.nextCode] = s.firstChar;
        gd->length[s.nextCode] = UWORD(stringLength(gd, s, s.oldCode) + 1);
        s.nextCode++;
        if (s.nextCode >= (1L << s.codeSize) && s.codeSize < MAX_CODE_SIZE)
            s.codeSize++;
    }
    s.oldCode = code;
    return TRUE;
}

template <Source SOURCE>
inline LONG nextPixelsFrom(struct GifDecoder *gd, UBYTE *out, LONG count)
{
    CodeReader<SOURCE> in(gd);
    Lzw s(gd);
    LONG x = 0;
    while (x < count) {
        if (s.top > 0) {
            LONG run = s.top < count - x ? s.top : count - x;
            const UBYTE *p = gd->stack + s.top;
            s.top -= run;
            for (; run > 0; run--)
                out[x++] = *--p;
            continue;
        }
        if (!nextString(gd, in, s, out, x, count))
            break;
    }
    in.store();
    s.store(gd);
    return x;
}

}  // namespace lzw

// The next count pixel indices of the image into out; returns how many were had, fewer
// than count only with GDF_EOF or GDF_ABORT set. A string longer than what is asked for
// keeps its remaining pixels for the next call.
inline LONG nextPixels(struct GifDecoder *gd, UBYTE *out, LONG count)
{
    if (gd->flags & GDF_STOPPED)
        return 0;
    if (gd->flags & GDF_MEMORY)
        return lzw::nextPixelsFrom<lzw::Source::Memory>(gd, out, count);
    if (usesAsync(gd))
        return lzw::nextPixelsFrom<lzw::Source::AsyncFile>(gd, out, count);
    return lzw::nextPixelsFrom<lzw::Source::DosFile>(gd, out, count);
}
