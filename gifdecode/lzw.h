// The LZW decoder: nextPixels hands out the pixel indices of one image's data a row
// segment at a time, reading codes and making the strings they stand for. Inline in this
// header because the compositor (compose.cpp) runs it for every row and the input layers
// under it for every byte; parser.cpp's startImageData sets it up for each image. Start
// reading at nextPixels.
//
// The string table is flat arrays indexed by code. Each entry keeps its string's length
// and its last pixels as one chunk of up to eight (a string is cut into eights from its
// start), and the entry whose string is everything before that chunk; so a string is
// written eight pixels per step, from its end back. A string that fits in the rest of the
// row is written there in place; one that does not goes onto a fixed stack, whose pixels
// start the next call. So decoding allocates nothing. Whatever a stream claims, no table
// index may leave 0..4095 and the stack never takes more than 4096 pixels.
//
// The decoder's state lives in the GifDecoder record between calls, but inside a call it
// is kept in locals (the CodeReader and Lzw records below) and written back on the way
// out: the record is reached through a pointer that every pixel store might alias, so
// working on it directly would reload each field after each pixel.
#pragma once

#include "gifdecoder.h"

#include <marsh/asyncio.h>

#include <bit>
#include <cstddef>
#include <cstring>

namespace lzw {

constexpr WORD MAX_CODE_SIZE = 12;
constexpr LONG CHUNK = 8;  // pixels in a table entry's chunk

// Where image data comes from; openSource fixes it for the run (reader.cpp).
enum class Source { Memory, AsyncFile, DosFile };

inline UQUAD loadLittle64(const UBYTE *p)
{
    UQUAD v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

inline void storeLittle64(UBYTE *p, UQUAD v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}

// readCode over locals. The stream position, blockLeft and the flags come out as if
// readCode had fetched every byte, and the bits not yet taken end up as the top bitsLeft
// bits of curByte, which is all readCode reads of it.
//
// The bytes in hand are the rest of the current sub-block as far as the source already
// holds it (the memory source, or an asyncio file's buffer): while eight of them are
// there, seven or six are taken in one load and the stop is polled once for them; the
// whole bytes not used by the time the call ends are given back, which is only moving
// the pointer back, since they were all taken from what is in hand since the last load.
// Everything else, the last bytes of a sub-block, the length byte of the next one, a
// refill of the buffer, the end of the source and a dos file, goes byte by byte through
// readDataByte itself, exactly as readCode would.
template <Source SOURCE>
struct CodeReader {
    struct GifDecoder *gd;
    const UBYTE *cur, *inHandEnd;
    const UBYTE *loadedAt;  // cur when blockLeft was last loaded
    LONG loadedBlockLeft;
    UQUAD bits;  // the bits not yet taken, lowest first
    LONG bitCount;
    // GDF_EOF or GDF_ABORT has been set (only ever by the out-of-line paths), kept here so
    // that the test after each code needs no load from the record.
    BOOL stopped;

    explicit CodeReader(struct GifDecoder *g) : gd(g), bitCount(g->bitsLeft), stopped(FALSE)
    {
        load();
        bits = bitCount > 0 ? UQUAD(g->curByte) >> (8 - bitCount) : 0;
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

    // Whole bytes taken ahead go back to the source; readCode never holds more than
    // seven bits.
    void giveBackWholeBytes()
    {
        cur -= bitCount >> 3;
        bitCount &= 7;
        bits &= (UQUAD(1) << bitCount) - 1;
    }

    void store()
    {
        giveBackWholeBytes();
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
        stopped = TRUE;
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

    [[gnu::noinline]] void refillByBytes(LONG codeSize)
    {
        giveBackWholeBytes();
        while (bitCount < codeSize) {
            bits |= UQUAD(dataByte()) << bitCount;
            bitCount += 8;
        }
    }

    // A stop polled for a whole load is met by its first byte.
    [[gnu::noinline]] void stopInLoad(LONG codeSize)
    {
        giveBackWholeBytes();
        stoppedByte();
        while (bitCount < codeSize)
            bitCount += 8;
    }

    [[gnu::always_inline]] UWORD code(LONG codeSize, ULONG codeMask)
    {
        if (bitCount < codeSize) {
            if (inHandEnd - cur >= 8) [[likely]] {
                if (CheckSignal(SIGBREAKF_CTRL_C)) [[unlikely]] {
                    stopInLoad(codeSize);
                } else {
                    bits |= loadLittle64(cur) << bitCount;
                    const LONG taken = (63 - bitCount) >> 3;
                    cur += taken;
                    bitCount += taken << 3;
                }
            } else {
                refillByBytes(codeSize);
            }
        }
        const UWORD value = UWORD(bits & codeMask);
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
    // Derived from the above, so that no code needs to work them out again.
    LONG codeLimit;  // nextCode at which the codes widen, beyond reach at full width
    LONG oldLength;  // oldCode's string length
    ULONG codeMask;  // the bits of one code

    explicit Lzw(const struct GifDecoder *gd)
        : clearCode(gd->clearCode), endCode(gd->endCode), initCodeSize(gd->initCodeSize), codeSize(gd->codeSize),
          nextCode(gd->nextCode), oldCode(gd->oldCode), top(gd->stackTop), firstChar(gd->firstChar)
    {
        setCodeLimit();
        oldLength = oldCode >= 0 ? gd->length[oldCode] : 0;
    }

    void setCodeLimit()
    {
        codeLimit = codeSize < MAX_CODE_SIZE ? 1L << codeSize : GIF_MAX_CODES + 1;
        codeMask = (1u << codeSize) - 1;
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

// Writes the string of a table entry, length pixels, at dest, from its last chunk back.
// Up to seven pixels after it are overwritten with scratch.
inline void writeString(const struct GifDecoder *gd, LONG code, LONG length, UBYTE *dest)
{
    UBYTE *p = dest + ((length - 1) & ~(CHUNK - 1));
    storeLittle64(p, gd->chunk[code]);
    while (p > dest) {
        code = gd->prefix[code];
        p -= CHUNK;
        storeLittle64(p, gd->chunk[code]);
    }
}

// The entry after oldCode's string: that string and one pixel more.
inline void addEntry(struct GifDecoder *gd, Lzw &s, UBYTE pixel)
{
    const LONG e = s.nextCode, old = s.oldCode;
    const LONG inLastChunk = ((s.oldLength - 1) & (CHUNK - 1)) + 1;
    if (inLastChunk < CHUNK) {
        gd->chunk[e] = gd->chunk[old] | UQUAD(pixel) << (8 * inLastChunk);
        gd->prefix[e] = gd->prefix[old];
    } else {
        gd->chunk[e] = pixel;
        gd->prefix[e] = WORD(old);
    }
    gd->length[e] = UWORD(s.oldLength + 1);
    if (++s.nextCode >= s.codeLimit) [[unlikely]] {
        s.codeSize++;
        s.setCodeLimit();
    }
}

// The End code, Clear codes and the first code after them (or at the start): TRUE with
// the first code's pixel added to out.
template <Source SOURCE>
inline BOOL controlOrFirstCode(struct GifDecoder *gd, CodeReader<SOURCE> &in, Lzw &s, UBYTE *out, LONG &x, LONG code)
{
    if (code == s.clearCode) {
        do {
            s.nextCode = s.endCode + 1;
            s.codeSize = s.initCodeSize;
            s.setCodeLimit();
            code = in.code(s.codeSize, s.codeMask);
            if (in.stopped)
                return FALSE;
        } while (code == s.clearCode);
        s.oldCode = -1;
    }
    if (code == s.endCode) {
        gd->flags |= GDF_EOF;
        return FALSE;
    }
    if (code > s.endCode) {
        gd->flags |= GDF_ABORT;
        return FALSE;
    }
    // A first code adds no entry.
    s.oldCode = code;
    s.oldLength = 1;
    s.firstChar = UBYTE(code);
    out[x++] = s.firstChar;
    return TRUE;
}

// A string that passes the end of the row is made on the stack; what fits is copied.
inline UBYTE stackString(struct GifDecoder *gd, Lzw &s, LONG from, LONG fromLength, BOOL unknown, UBYTE *out, LONG &x,
                         LONG count)
{
    const LONG length = fromLength + (unknown ? 1 : 0);
    UBYTE *dest = gd->stack + (GIF_MAX_CODES - length);
    writeString(gd, from, fromLength, dest);
    const UBYTE first = dest[0];
    if (unknown)
        dest[fromLength] = first;
    const LONG room = count - x;
    std::memcpy(out + x, dest, std::size_t(room));
    x = count;
    s.top = length - room;
    return first;
}

// A new code and the string it stands for, into out from x on: as much as fits before
// count, the rest waiting on the stack. FALSE when the data ended or must not be trusted
// (then GDF_EOF or GDF_ABORT is set). A first code is only ever expected here right
// after a Clear code (controlOrFirstCode reads it), since nextPixelsFrom takes the one at
// the start of the data.
template <Source SOURCE>
[[gnu::always_inline]] inline BOOL nextString(struct GifDecoder *gd, CodeReader<SOURCE> &in, Lzw &s, UBYTE *out,
                                              LONG &x, LONG count)
{
    const LONG code = in.code(s.codeSize, s.codeMask);
    if (in.stopped)
        return FALSE;
    if (ULONG(code - s.clearCode) <= 1) [[unlikely]]
        return controlOrFirstCode(gd, in, s, out, x, code);
    // The code not yet in the table is the previous string plus its own first pixel.
    const BOOL unknown = code >= s.nextCode;
    if (code > s.nextCode) {
        gd->flags |= GDF_ABORT;
        return FALSE;
    }
    const LONG from = unknown ? s.oldCode : code;
    const LONG fromLength = unknown ? s.oldLength : gd->length[from];
    const LONG length = fromLength + (unknown ? 1 : 0);
    UBYTE first;
    if (length <= count - x) [[likely]] {
        UBYTE *dest = out + x;
        writeString(gd, from, fromLength, dest);
        first = dest[0];
        if (unknown)
            dest[fromLength] = first;
        x += length;
    } else {
        first = stackString(gd, s, from, fromLength, unknown, out, x, count);
    }
    if (s.nextCode < GIF_MAX_CODES)
        addEntry(gd, s, first);
    s.firstChar = first;
    s.oldCode = code;
    s.oldLength = length;
    return TRUE;
}

template <Source SOURCE>
inline LONG nextPixelsFrom(struct GifDecoder *gd, UBYTE *out, LONG count)
{
    CodeReader<SOURCE> in(gd);
    Lzw s(gd);
    LONG x = 0;
    if (s.top > 0) {
        const LONG run = s.top < count ? s.top : count;
        std::memcpy(out, gd->stack + (GIF_MAX_CODES - s.top), std::size_t(run));
        s.top -= run;
        x = run;
    }
    if (s.oldCode < 0 && x < count) {
        const LONG code = in.code(s.codeSize, s.codeMask);
        if (in.stopped || !controlOrFirstCode(gd, in, s, out, x, code))
            count = x;
    }
    while (x < count) {
        if (!nextString(gd, in, s, out, x, count))
            break;
    }
    in.store();
    s.store(gd);
    return x;
}

}  // namespace lzw

// The next count pixel indices of the image into out, which has room for
// GIF_ROW_SLACK bytes after them (scratch); returns how many were had, fewer than count
// only with GDF_EOF or GDF_ABORT set. A string longer than what is asked for keeps its
// remaining pixels for the next call.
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
