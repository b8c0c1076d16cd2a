// See harness.h. The pen screens use an exact-colour precision so that a pen's colour
// can be compared with the palette colour it was obtained for.
#include "harness.h"

#include "shell/globals.h"

#include <marsh/cybergraphics.h>
#include <marsh/exec.h>
#include <marsh/ext/graphics.h>

#include <cstdio>

namespace {
// Nothing here fills in these two records. The setters below hand out just their addresses, so
// that a library base is non-null.
struct Library fakeCyberGfx = {};
struct Library fakeAsyncIO = {};
}  // namespace

// The base is a global, so the harness constructed last decides for the whole program. Finish with
// one screen kind before constructing a harness of another.
void setCyberGraphics(bool present) { CyberGfxBase = present ? &fakeCyberGfx : nullptr; }
// The harness never calls this itself, so a test picks asyncio or dos before decodeFile.
void setAsyncIO(bool present) { AsyncIOBase = present ? &fakeAsyncIO : nullptr; }

const char *screenName(ScreenKind kind)
{
    switch (kind) {
    case ScreenKind::TrueColor: return "truecolor";
    case ScreenKind::TrueColor24: return "truecolor24";
    case ScreenKind::Chunky8: return "chunky8";
    case ScreenKind::Planar8: return "planar8";
    }
    return "?";
}

// The colour map comes before the switch because the two pen screens attach it to their bitmap.
DecodeHarness::DecodeHarness(ScreenKind k) : kind(k)
{
    struct DecodeShare *share = &data.share;
    InitSemaphore(&share->lock);
    // A zero-filled list header is not a valid empty list, so this must run before anything walks
    // or frees the frames.
    NewList(&share->frames);
    share->currentIndex = -1;
    share->penPrecision = PRECISION_EXACT;
    colorMap = GetColorMap(256);
    switch (kind) {
    case ScreenKind::TrueColor:
        setCyberGraphics(true);
        friendBitMap = MarshAllocChunkyBitMap(16, 16, PIXFMT_BGRA32);
        break;
    case ScreenKind::TrueColor24:
        setCyberGraphics(true);
        friendBitMap = MarshAllocChunkyBitMap(16, 16, PIXFMT_RGB24);
        break;
    case ScreenKind::Chunky8:
        setCyberGraphics(true);
        friendBitMap = MarshAllocChunkyBitMap(16, 16, PIXFMT_LUT8);
        MarshSetBitMapColorMap(friendBitMap, colorMap);
        break;
    case ScreenKind::Planar8:
        setCyberGraphics(false);
        // Eight planes give 2^8 = 256 pens, one for each entry of the colour map.
        friendBitMap = AllocBitMap(16, 16, 8, BMF_CLEAR, nullptr);
        MarshSetBitMapColorMap(friendBitMap, colorMap);
        break;
    }
    // The share only borrows both pointers. The harness keeps ownership and frees them in its
    // destructor.
    share->friendBitMap = friendBitMap;
    share->colorMap = colorMap;
}

DecodeHarness::~DecodeHarness()
{
    // Frames go first, because giving back their pens needs a colour map that still exists.
    freeFrames(&data);
    FreeBitMap(friendBitMap);
    FreeColorMap(colorMap);
}

void DecodeHarness::reset()
{
    freeFrames(&data);
    // The lock, the list header and the friend bitmap are not set up again here; they carry over
    // from the constructor.
    data.share.colorMap = colorMap;
    data.share.frameCount = 0;
    data.share.currentIndex = -1;
}

DecodeOutcome DecodeHarness::decode(const gifenc::Bytes &gif)
{
    // The share keeps a bare pointer after this call, so the bytes are copied into a member that
    // outlives a temporary argument.
    source = gif;
    return decode(source.data(), source.size());
}

DecodeOutcome DecodeHarness::decode(const uint8_t *gif, std::size_t size)
{
    struct DecodeShare *share = &data.share;
    share->gifData = (APTR)gif;
    share->gifSize = ULONG(size);
    share->decodeFlags |= DSF_MEMORY;
    return run();
}

DecodeOutcome DecodeHarness::decodeFile(const std::string &path)
{
    struct DecodeShare *share = &data.share;
    std::snprintf(share->gifFile, sizeof share->gifFile, "%s", path.c_str());
    // Clears what an earlier decode from memory on the same harness may have set. Otherwise the
    // old buffer would still be marked as the source.
    share->decodeFlags &= ~ULONG(DSF_MEMORY);
    return run();
}

// Each run gets a fresh GifDecoder, while the frames gather in the share and outlive it. A refused
// source or header leaves calls at 0 and lastResult false.
DecodeOutcome DecodeHarness::run()
{
    struct DecodeShare *share = &data.share;
    DecodeOutcome out;
    struct GifDecoder gd = {};
    InitRastPort(&gd.backupRp);
    if (openSource(&gd, share)) {
        // openSource receives the share as an argument, but readScreen gets only the decoder and
        // needs this link.
        gd.share = share;
        out.header = readScreen(&gd);
    }
    if (out.header) {
        // Two things end the loop: a stop flag, or a false result without one. The call is counted
        // first, so a failing call is included.
        while (!(gd.flags & GDF_STOPPED)) {
            out.calls++;
            out.lastResult = decodeFrame(&gd);
            if (!out.lastResult)
                break;
        }
    }
    // Both clean-ups also run after a refused source or header, so they must accept a decoder that
    // was never fully set up.
    freeBackup(&gd);
    closeSource(&gd);
    out.flags = gd.flags;
    return out;
}

// The pointers are borrowed from the share and dangle after reset or destruction.
std::vector<struct AnimFrame *> DecodeHarness::frames()
{
    std::vector<struct AnimFrame *> list;
    for (struct MinNode *n = GetHead(&data.share.frames); n; n = GetSucc(n))
        list.push_back((struct AnimFrame *)n);
    return list;
}

// The size comes from the share, so a frame is read as a picture of the whole GIF canvas.
FramePixels DecodeHarness::capture(const struct AnimFrame *frame)
{
    FramePixels fp;
    fp.width = data.share.gifWidth;
    fp.height = data.share.gifHeight;
    const int W = fp.width, H = fp.height;
    fp.rgb.assign(std::size_t(W) * H, 0);
    fp.opaque.assign(std::size_t(W) * H, 1);
    struct RastPort rp;
    InitRastPort(&rp);
    rp.BitMap = frame->bitMap;
    bool chunky = GetCyberMapAttr(frame->bitMap, CYBRMATTR_ISCYBERGFX) != 0;
    // An 8-bit chunky bitmap holds pens and takes the same path as a planar one; only deeper ones
    // are read as RGB.
    bool deep = chunky && GetBitMapAttr(frame->bitMap, BMA_DEPTH) > 8;
    if (deep) {
        std::vector<UBYTE> buf(std::size_t(W) * 3 * H);
        // Rows are packed at three bytes a pixel, so W = 24 gives a 72-byte row. That row size
        // must fit a UWORD.
        ReadPixelArray(buf.data(), 0, 0, UWORD(W * 3), &rp, 0, 0, UWORD(W), UWORD(H), RECTFMT_RGB);
        for (std::size_t i = 0; i < fp.rgb.size(); i++)
            fp.rgb[i] = uint32_t(buf[3 * i]) << 16 | uint32_t(buf[3 * i + 1]) << 8 | buf[3 * i + 2];
    } else {
        // ReadPixelLine8 may write a width rounded up to 16 pixels, hence the spare bytes.
        std::vector<UBYTE> row(std::size_t(W) + 16);
        for (int y = 0; y < H; y++) {
            // Pens become colours through the live colour map, so capture a frame before reset
            // gives its pens back.
            ReadPixelLine8(&rp, 0, UWORD(y), UWORD(W), row.data(), nullptr);
            for (int x = 0; x < W; x++)
                fp.rgb[std::size_t(y) * W + x] = MarshPenRGB(colorMap, row[std::size_t(x)]);
        }
    }
    if (frame->mask) {
        fp.hasMask = true;
        // A chunky frame's plane has rows rounded up to whole bytes, so width 24 gives 3. A planar
        // one follows the bitmap's BytesPerRow, which can be larger through alignment.
        LONG modulo = chunky ? LONG((GetCyberMapAttr(frame->bitMap, CYBRMATTR_WIDTH) + 7) / 8)
                             : LONG(frame->bitMap->BytesPerRow);
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, bit 5.
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                fp.opaque[std::size_t(y) * W + x] = (frame->mask[y * modulo + x / 8] >> (7 - x % 8)) & 1;
    }
    return fp;
}

std::string compareFrame(const FramePixels &got, const gifref::Frame &want, int width, int height)
{
    // Must come first, since the loops below index both frames by the wanted size.
    if (got.width != width || got.height != height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", want " +
               std::to_string(width) + "x" + std::to_string(height);
    // A fully opaque plane and no plane look alike pixel by pixel, so presence is compared
    // separately.
    if (got.hasMask != want.hasMask)
        return std::string("plane ") + (got.hasMask ? "present" : "absent") + ", want " +
               (want.hasMask ? "present" : "absent");
    char buf[160];
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            std::size_t i = std::size_t(y) * width + x;
            if (got.opaque[i] != want.opaque[i]) {
                std::snprintf(buf, sizeof buf, "opacity at %d,%d is %d, want %d", x, y, got.opaque[i], want.opaque[i]);
                return buf;
            }
            // The colour beneath a transparent pixel is free to differ.
            if (want.opaque[i] && got.rgb[i] != want.rgb[i]) {
                std::snprintf(buf, sizeof buf, "pixel %d,%d is %06X, want %06X", x, y, got.rgb[i], want.rgb[i]);
                return buf;
            }
        }
    return "";
}
