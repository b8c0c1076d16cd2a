// Shared by the fuzz targets of the GIF decoder: the screens a decode is made for (set
// up once per process and kind, as the view sets them up once per screen), and one run
// of the decoder's stages on the calling thread exactly as the decoder process runs
// them, after which every frame and pen is given back. Start at decodeForFuzzing.
//
// Inputs are kept cheap, because every pixel of a fuzzing build costs a hundred times
// what it costs in the program: a logical screen larger than FUZZ_SCREEN_PIXELS is
// refused after its header, and a run stops once its frames hold FUZZ_FRAME_PIXELS.
// Large screens and long runs are legal, but they repeat what small ones reach.
#pragma once

#include "gifdecode/gifdecoder.h"
#include "shell/globals.h"

#include <marsh/cybergraphics.h>
#include <marsh/exec.h>
#include <marsh/ext/graphics.h>

#include <cstddef>
#include <cstdint>

constexpr LONG FUZZ_SCREEN_PIXELS = 1 << 16;
constexpr LONG FUZZ_FRAME_PIXELS = 1 << 19;

enum class FuzzScreen { TrueColor32, TrueColor24, Chunky8, Planar8 };

inline struct Library *fuzzCyberGfx()
{
    static struct Library library = {};
    return &library;
}

// The friend bitmap and colour map of a screen of that kind, made at the first use.
struct FuzzScreenSetup {
    struct BitMap *friendBitMap;
    struct ColorMap *colorMap;
};

inline FuzzScreenSetup makeFuzzScreenSetup(struct BitMap *friendBitMap)
{
    const FuzzScreenSetup s = {friendBitMap, GetColorMap(256)};
    MarshSetBitMapColorMap(s.friendBitMap, s.colorMap);
    return s;
}

inline const FuzzScreenSetup &fuzzScreenSetup(FuzzScreen kind)
{
    switch (kind) {
    case FuzzScreen::TrueColor32: {
        static const FuzzScreenSetup s = makeFuzzScreenSetup(MarshAllocChunkyBitMap(8, 8, PIXFMT_BGRA32));
        return s;
    }
    case FuzzScreen::TrueColor24: {
        static const FuzzScreenSetup s = makeFuzzScreenSetup(MarshAllocChunkyBitMap(8, 8, PIXFMT_RGB24));
        return s;
    }
    case FuzzScreen::Chunky8: {
        static const FuzzScreenSetup s = makeFuzzScreenSetup(MarshAllocChunkyBitMap(8, 8, PIXFMT_LUT8));
        return s;
    }
    case FuzzScreen::Planar8: break;
    }
    static const FuzzScreenSetup planar = makeFuzzScreenSetup(AllocBitMap(8, 8, 8, BMF_CLEAR, nullptr));
    return planar;
}

// Decodes from the source the share is given (memory, or gifFile through asyncio when
// asyncIO is set, else through dos) on a screen of that kind.
inline void decodeForFuzzing(struct DecodeShare *share, FuzzScreen kind, bool asyncIO)
{
    static struct Library asyncLibrary = {};
    const FuzzScreenSetup &screen = fuzzScreenSetup(kind);
    CyberGfxBase = kind == FuzzScreen::Planar8 ? nullptr : fuzzCyberGfx();
    AsyncIOBase = asyncIO ? &asyncLibrary : nullptr;
    initDecodeShare(share);
    share->friendBitMap = screen.friendBitMap;
    share->colorMap = screen.colorMap;

    struct GifDecoder gd = {};
    InitRastPort(&gd.backupRp);
    if (openSource(&gd, share)) {
        gd.share = share;
        if (readScreen(&gd) && gd.screenWidth * gd.screenHeight <= FUZZ_SCREEN_PIXELS) {
            const LONG screenPixels = gd.screenWidth * gd.screenHeight;
            const LONG framesAllowed = FUZZ_FRAME_PIXELS / (screenPixels > 0 ? screenPixels : 1);
            while (!(gd.flags & GDF_STOPPED) && share->frameCount < framesAllowed && decodeFrame(&gd))
                ;
        }
    }
    freeBackup(&gd);
    closeSource(&gd);
    freeDecodedFrames(share);
}

inline void decodeMemoryForFuzzing(const uint8_t *data, size_t size, FuzzScreen kind)
{
    struct DecodeShare share = {};
    share.gifData = (APTR)data;
    share.gifSize = ULONG(size);
    share.decodeFlags = DSF_MEMORY;
    decodeForFuzzing(&share, kind, false);
}
