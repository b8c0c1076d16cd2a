// The GIF stream parser and the LZW decoder. readScreen takes the signature, the
// logical screen descriptor and the global colour table once per run; decodeFrame walks
// the blocks up to the next image and turns that image into one frame, with
// startImageData setting up the LZW decoder for it. The LZW decoder itself (nextPixels) is
// inline in lzw.h, because the compositor calls it for every row.
// Start reading at decodeFrame.
#include "gifdecoder.h"

#include <marsh/exec.h>

namespace {

enum : UBYTE {
    GIF_EXTENSION = 0x21,
    GIF_IMAGE = 0x2C,
    GIF_TRAILER = 0x3B,
    GIF_LABEL_CONTROL = 0xF9,
};

enum : UBYTE {
    SCREEN_GLOBAL_TABLE = 0x80,
    IMAGE_LOCAL_TABLE = 0x80,
    IMAGE_INTERLACED = 0x40,
    TABLE_SIZE_BITS = 0x07,
    CONTROL_TRANSPARENT = 0x01,
};

constexpr LONG MIN_CODE_SIZE_LOW = 2;
constexpr LONG MIN_CODE_SIZE_HIGH = 9;

inline LONG word(const UBYTE *p) { return LONG(p[0]) | (LONG(p[1]) << 8); }

BOOL readColourTable(struct GifDecoder *gd, UBYTE packed)
{
    LONG entries = 2L << (packed & TABLE_SIZE_BITS);
    UBYTE rgb[256 * 3];
    if (!readBlock(gd, rgb, entries * 3))
        return FALSE;
    const UBYTE *c = rgb;
    for (LONG i = 0; i < entries; i++, c += 3)
        gd->palette[i] = (ULONG(c[0]) << 24) | (ULONG(c[1]) << 16) | (ULONG(c[2]) << 8);
    return TRUE;
}

struct FrameControl {
    WORD delay;
};

BOOL readControlExtension(struct GifDecoder *gd, struct FrameControl *control)
{
    UBYTE block[6];
    if (!readBlock(gd, block, sizeof block))
        return FALSE;
    if (block[1] & CONTROL_TRANSPARENT) {
        gd->flags |= GDF_TRANSPARENT;
        gd->transparent = block[4];
    }
    gd->disposal = WORD((block[1] >> 2) & 7);
    control->delay = WORD(word(block + 2));
    return TRUE;
}

// Step 2 of decodeFrame: the blocks before the next image. TRUE with the introducer of
// an image in hand, TRUE with GDF_EOF at the trailer, FALSE when the run must end.
BOOL findImage(struct GifDecoder *gd, struct FrameControl *control)
{
    for (;;) {
        UBYTE introducer = readByte(gd);
        if (gd->flags & GDF_STOPPED)
            return FALSE;
        if (introducer == GIF_IMAGE)
            return TRUE;
        if (introducer == GIF_TRAILER) {
            gd->flags |= GDF_EOF;
            return TRUE;
        }
        if (introducer != GIF_EXTENSION)
            continue;  // a stray byte between blocks
        UBYTE label = readByte(gd);
        if (gd->flags & GDF_STOPPED)
            return FALSE;
        if (label == GIF_LABEL_CONTROL) {
            if (!readControlExtension(gd, control))
                return FALSE;
        } else if (!skipSubBlocks(gd)) {
            return FALSE;
        }
    }
}

}  // namespace

BOOL readScreen(struct GifDecoder *gd)
{
    UBYTE signature[6];
    if (!readBlock(gd, signature, sizeof signature))
        return FALSE;
    static const UBYTE GIF87A[6] = {'G', 'I', 'F', '8', '7', 'a'};
    static const UBYTE GIF89A[6] = {'G', 'I', 'F', '8', '9', 'a'};
    BOOL is87 = TRUE, is89 = TRUE;
    for (int i = 0; i < 6; i++) {
        is87 = is87 && signature[i] == GIF87A[i];
        is89 = is89 && signature[i] == GIF89A[i];
    }
    if (!is87 && !is89)
        return FALSE;

    UBYTE screen[7];
    if (!readBlock(gd, screen, sizeof screen))
        return FALSE;
    gd->screenWidth = word(screen);
    if (gd->screenWidth > GIF_MAX_SCREEN_WIDTH)
        return FALSE;
    gd->screenHeight = word(screen + 2);
    if (gd->screenWidth <= 0 || gd->screenHeight <= 0)
        return FALSE;
    gd->background = screen[5];
    gd->share->gifWidth = gd->screenWidth;
    gd->share->gifHeight = gd->screenHeight;
    if ((screen[4] & SCREEN_GLOBAL_TABLE) && !readColourTable(gd, screen[4]))
        return FALSE;
    CopyMem(gd->palette, gd->globalPalette, sizeof gd->palette);
    return TRUE;
}

BOOL decodeFrame(struct GifDecoder *gd)
{
    struct FrameControl control = {WORD(GIF_DEFAULT_DELAY)};
    gd->disposal = 0;
    gd->flags &= ~GDF_PERFRAME;

    if (!findImage(gd, &control))
        return FALSE;
    if (gd->flags & GDF_EOF)
        return TRUE;

    UBYTE descriptor[9];
    if (!readBlock(gd, descriptor, sizeof descriptor))
        return FALSE;
    gd->imageLeft = word(descriptor);
    gd->imageTop = word(descriptor + 2);
    gd->imageWidth = word(descriptor + 4);
    gd->imageHeight = word(descriptor + 6);
    if (gd->imageLeft + gd->imageWidth > gd->screenWidth || gd->imageTop + gd->imageHeight > gd->screenHeight) {
        gd->flags |= GDF_OUTSIDE;
        return FALSE;
    }
    UBYTE packed = descriptor[8];
    if (packed & IMAGE_INTERLACED)
        gd->flags |= GDF_INTERLACED;

    emptyPenCache(gd);
    CopyMem(gd->globalPalette, gd->palette, sizeof gd->palette);
    if ((packed & IMAGE_LOCAL_TABLE) && !readColourTable(gd, packed))
        return FALSE;

    LONG minCodeSize = readByte(gd);
    if (gd->flags & GDF_STOPPED)
        return FALSE;
    if (minCodeSize < MIN_CODE_SIZE_LOW || minCodeSize > MIN_CODE_SIZE_HIGH)
        return FALSE;
    startImageData(gd, minCodeSize);

    if (!roomForFrame(gd))
        return FALSE;
    if (!allocFrameSurfaces(gd))
        return FALSE;
    struct AnimFrame *frame = appendFrame(gd, control.delay);
    if (frame == nullptr)
        return FALSE;
    BOOL composed = composeFrame(gd);
    markFrameComplete(gd, frame);

    if (gd->blockLeft != 0) {
        if (!readBlock(gd, nullptr, gd->blockLeft))
            return FALSE;
        gd->blockLeft = 0;
    }
    if (!skipSubBlocks(gd))
        return FALSE;
    return composed;
}

void startImageData(struct GifDecoder *gd, LONG minCodeSize)
{
    gd->clearCode = WORD(1 << minCodeSize);
    gd->endCode = WORD(gd->clearCode + 1);
    gd->initCodeSize = WORD(minCodeSize + 1);
    gd->codeSize = gd->initCodeSize;
    gd->nextCode = WORD(gd->clearCode + 2);
    gd->bitsLeft = 0;
    gd->stackTop = 0;
    gd->oldCode = -1;
    // Codes below the Clear code stand for themselves; no entry ever overwrites them.
    for (LONG c = 0; c < gd->clearCode; c++) {
        gd->chunk[c] = UQUAD(c);
        gd->prefix[c] = 0;
        gd->length[c] = 1;
    }
    gd->frameBitMap = nullptr;
    gd->frameMask = nullptr;
}
