// The decoder's input layers, bottom to top: readByte and readBlock take bytes from the
// source (a memory buffer, a file through asyncio, or a file through dos), skipSubBlocks
// steps over a chain of sub-blocks, readDataByte crosses sub-block boundaries inside
// image data, and readCode assembles variable-width LZW codes least significant bit
// first. The three per-byte layers (readByte, readDataByte, readCode) are inline in
// gifdecoder.h, and the LZW decoder runs its own copy of readCode over locals (lzw.h);
// this file holds the sources, the block reads and readByte's file branch. Start
// reading at readByte there.
//
// Every read of the two lowest layers first polls Ctrl-C, so a stop request is seen
// within one byte. No layer reports anything but GDF_EOF or GDF_ABORT in flags; none of
// them may ever read outside the memory source, whatever the stream says.
//
// A file may be a pipe (a GIF given as /dev/stdin or a FIFO): it hands over what it has
// at each read and cannot seek, so a block is read until all of it has arrived, and a
// skip that cannot seek reads the bytes and drops them.
#include "gifdecoder.h"

#include "shell/globals.h"

#include <marsh/asyncio.h>
#include <marsh/dos.h>
#include <marsh/exec.h>

namespace {

inline BOOL stopRequested(struct GifDecoder *gd)
{
    if (CheckSignal(SIGBREAKF_CTRL_C)) {
        gd->flags |= GDF_ABORT;
        return TRUE;
    }
    return FALSE;
}

LONG readFile(struct GifDecoder *gd, APTR dest, LONG n)
{
    if (usesAsync(gd))
        return ReadAsync((struct AsyncFile *)gd->file, dest, n);
    return Read((BPTR)gd->file, dest, n);
}

LONG seekFile(struct GifDecoder *gd, LONG n)
{
    if (usesAsync(gd))
        return SeekAsync((struct AsyncFile *)gd->file, n, MODE_CURRENT);
    return Seek((BPTR)gd->file, n, OFFSET_CURRENT);
}

// TRUE when all n bytes arrived; a read that brings fewer is followed by another.
BOOL readWholeBlock(struct GifDecoder *gd, UBYTE *dest, LONG n)
{
    while (n > 0) {
        const LONG got = readFile(gd, dest, n);
        if (got <= 0)
            return FALSE;
        dest += got;
        n -= got;
    }
    return TRUE;
}

// A seek that fails on a plain file (past its end) fails again when the bytes are
// read instead, so the fall-back needs no look at what kind of file this is.
BOOL skipFileBytes(struct GifDecoder *gd, LONG n)
{
    if (seekFile(gd, n) >= 0)
        return TRUE;
    UBYTE dropped[256];
    while (n > 0) {
        const LONG step = n < LONG(sizeof dropped) ? n : LONG(sizeof dropped);
        if (!readWholeBlock(gd, dropped, step))
            return FALSE;
        n -= step;
    }
    return TRUE;
}

}  // namespace

BOOL openSource(struct GifDecoder *gd, struct DecodeShare *share)
{
    if (share->decodeFlags & DSF_MEMORY) {
        gd->memStart = (const UBYTE *)share->gifData;
        gd->memCur = gd->memStart;
        gd->memEnd = gd->memStart + share->gifSize;
        gd->flags |= GDF_MEMORY;
    } else if (share->gifFile[0] == '\0') {
        // No file has an empty name; dos would take it for the current folder.
        SetIoErr(ERROR_OBJECT_NOT_FOUND);
    } else if (AsyncIOBase != nullptr) {
        gd->fileLibrary = GDL_ASYNCIO;
        gd->file = OpenAsync(share->gifFile, MODE_READ, ASYNC_BUFFER_SIZE);
    } else {
        gd->fileLibrary = GDL_DOS;
        gd->file = (APTR)Open(share->gifFile, MODE_OLDFILE);
    }
    return gd->memStart != nullptr || gd->file != nullptr;
}

void closeSource(struct GifDecoder *gd)
{
    if (gd->file == nullptr)
        return;
    if (usesAsync(gd))
        CloseAsync((struct AsyncFile *)gd->file);
    else
        Close((BPTR)gd->file);
    gd->file = nullptr;
}

UBYTE readFileByte(struct GifDecoder *gd)
{
    UBYTE byte = 0;
    if (readFile(gd, &byte, 1) == 1)
        return byte;
    gd->flags |= GDF_EOF;
    return 0;
}

BOOL readBlock(struct GifDecoder *gd, APTR dest, LONG n)
{
    if (stopRequested(gd))
        return FALSE;
    if (gd->flags & GDF_MEMORY) {
        // Compared as a remaining length so that a huge n cannot wrap the pointer.
        if (n < 0 || ULONG(n) > ULONG(gd->memEnd - gd->memCur)) {
            gd->flags |= GDF_EOF;
            return FALSE;
        }
        if (dest)
            CopyMem(gd->memCur, dest, ULONG(n));
        gd->memCur += n;
        return TRUE;
    }
    if (n >= 0 && (dest ? readWholeBlock(gd, (UBYTE *)dest, n) : skipFileBytes(gd, n)))
        return TRUE;
    gd->flags |= GDF_EOF;
    return FALSE;
}

BOOL skipSubBlocks(struct GifDecoder *gd)
{
    for (;;) {
        UBYTE length = readByte(gd);
        if (gd->flags & GDF_STOPPED)
            return FALSE;
        if (length == 0)
            return TRUE;
        if (!readBlock(gd, nullptr, length))
            return FALSE;
    }
}
