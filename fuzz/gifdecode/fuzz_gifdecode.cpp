// libFuzzer target over the GIF decoder: every input is decoded from a memory source
// into full frames on a true-colour screen and then on an 8-bit pen screen, exactly as
// the decoder process runs the stages, and every frame and pen is given back. Seed it
// with the test data: fuzz_gifdecode CORPUS_DIR /work/shared/testdata/gif-suite ...
#include "gifdecode/gifdecoder.h"
#include "shell/globals.h"
#include "view/mascotview.h"

#include <marsh/cybergraphics.h>
#include <marsh/exec.h>
#include <marsh/ext/graphics.h>

#include <cstddef>
#include <cstdint>

namespace {

struct Library cyberGfx = {};

void decodeOnce(const uint8_t *data, size_t size, ULONG pixfmt)
{
    struct MascotViewData view = {};
    struct DecodeShare *share = &view.share;
    InitSemaphore(&share->lock);
    NewList(&share->frames);
    struct ColorMap *cm = GetColorMap(256);
    struct BitMap *friendBitMap = MarshAllocChunkyBitMap(8, 8, pixfmt);
    MarshSetBitMapColorMap(friendBitMap, cm);
    share->friendBitMap = friendBitMap;
    share->colorMap = cm;
    share->gifData = (APTR)data;
    share->gifSize = ULONG(size);
    share->decodeFlags = DSF_MEMORY;

    struct GifDecoder gd = {};
    InitRastPort(&gd.backupRp);
    if (openSource(&gd, share)) {
        gd.share = share;
        // Huge screens are legal but make every frame huge; they teach the fuzzer nothing.
        if (readScreen(&gd) && LONG(gd.screenWidth) * gd.screenHeight <= 1 << 20)
            while (!(gd.flags & GDF_STOPPED) && decodeFrame(&gd))
                ;
    }
    freeBackup(&gd);
    closeSource(&gd);
    freeFrames(&view);
    FreeBitMap(friendBitMap);
    FreeColorMap(cm);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CyberGfxBase = &cyberGfx;
    decodeOnce(data, size, PIXFMT_BGRA32);
    decodeOnce(data, size, PIXFMT_LUT8);
    return 0;
}
