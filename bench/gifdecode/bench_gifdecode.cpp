// Decode and compose every real-world GIF to full frames: the program's decoder from a
// memory source and from a file through asyncio, against giflib (DGifSlurp plus the same
// composition to true colour) and stb_image (stbi_load_gif_from_memory), in one run. Also
// the time to the first complete frame of the long animation against its whole decode,
// and the memory its frames hold against frames x width x height x bytes per pixel.
//
// Our side runs the stages on the calling thread exactly as decoderMain runs them, so
// the figures are the decoder's and not the scheduler's. giflib's side composes by the
// same rules as ours with no more passes over a frame than ours makes (the tests'
// reference, written for clarity, clears and copies each frame more often and keeps a
// byte per pixel of opacity, which would charge giflib for work we do not do). Every
// side frees its frames inside the timed loop, so each pays for fresh pages alike.
#include "gifdecode/gifdecoder.h"
#include "gifreference.h"
#include "shell/globals.h"

#include <marsh/cybergraphics.h>
#include <marsh/exec.h>
#include <marsh/ext/graphics.h>

#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string testData = PQ_TESTDATA;
const char *const REAL_FILES[] = {
    "animated-red-blue", "bricks-dither", "gifplayer-muybridge", "harvesters", "hat", "hibiscus.regular",
};

std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Library cyberGfx = {}, asyncIO = {};

// A true-colour screen's share, as the view prepares it before a start.
struct TrueColourShare {
    struct DecodeShare share = {};
    struct BitMap *friendBitMap;
    TrueColourShare()
    {
        CyberGfxBase = &cyberGfx;
        initDecodeShare(&share);
        friendBitMap = MarshAllocChunkyBitMap(16, 16, PIXFMT_BGRA32);
        share.friendBitMap = friendBitMap;
    }
    ~TrueColourShare()
    {
        freeDecodedFrames(&share);
        FreeBitMap(friendBitMap);
    }
    // Runs the decoder's stages; stops after the first frame when firstOnly.
    LONG decode(bool firstOnly = false)
    {
        struct GifDecoder gd = {};
        InitRastPort(&gd.backupRp);
        LONG frames = 0;
        if (openSource(&gd, &share)) {
            gd.share = &share;
            if (readScreen(&gd))
                while (!(gd.flags & GDF_STOPPED) && decodeFrame(&gd) && !(firstOnly && share.frameCount > 0))
                    ;
        }
        frames = share.frameCount;
        freeBackup(&gd);
        closeSource(&gd);
        return frames;
    }
    void fromMemory(const std::vector<uint8_t> &gif)
    {
        share.gifData = (APTR)gif.data();
        share.gifSize = ULONG(gif.size());
        share.decodeFlags = DSF_MEMORY;
    }
};

void oursFromMemory(benchmark::State &state, const char *name)
{
    std::vector<uint8_t> gif = readFile(testData + "/gif-real/" + name + ".gif");
    AsyncIOBase = nullptr;
    for ([[maybe_unused]] auto _ : state) {
        TrueColourShare s;
        s.fromMemory(gif);
        benchmark::DoNotOptimize(s.decode());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gif.size()));
}

void oursThroughAsyncIO(benchmark::State &state, const char *name)
{
    std::string path = testData + "/gif-real/" + name + ".gif";
    std::vector<uint8_t> gif = readFile(path);
    AsyncIOBase = &asyncIO;
    for ([[maybe_unused]] auto _ : state) {
        TrueColourShare s;
        std::snprintf(s.share.gifFile, sizeof s.share.gifFile, "%s", path.c_str());
        benchmark::DoNotOptimize(s.decode());
    }
    AsyncIOBase = nullptr;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gif.size()));
}

// ---- giflib's side ------------------------------------------------------------------

struct GiflibFrame {
    std::unique_ptr<uint32_t[]> rgb;  // 0x00RRGGBB, like our 32-bit frames
    std::unique_ptr<uint8_t[]> mask;  // one bit per pixel, only where pixels can be see-through
    int delay = 100;
};

void tableInto(const ColorMapObject *map, uint32_t *palette)
{
    if (map)
        for (int i = 0; i < map->ColorCount && i < 256; i++)
            palette[i] = uint32_t(map->Colors[i].Red) << 16 | uint32_t(map->Colors[i].Green) << 8 | map->Colors[i].Blue;
}

// DGifSlurp, then every image composed into a frame of its own by our rules: the canvas
// is the previous frame itself until a disposal 2 needs a copy to paint on.
std::vector<GiflibFrame> giflibFrames(const uint8_t *data, std::size_t size)
{
    std::vector<GiflibFrame> frames;
    std::string error;
    GifFileType *gif = gifref::slurpFromMemory(data, size, error);
    if (gif == nullptr)
        return frames;
    int err = 0;
    const int W = gif->SWidth, H = gif->SHeight;
    const std::size_t pixels = std::size_t(W) * H, maskRow = std::size_t(W + 7) / 8, maskBytes = maskRow * H;
    uint32_t global[256] = {};
    tableInto(gif->SColorMap, global);
    const GiflibFrame *canvas = nullptr;  // the canvas is this frame, or else backup
    GiflibFrame backup;
    bool saved = false;
    frames.reserve(std::size_t(gif->ImageCount));
    for (int n = 0; n < gif->ImageCount; n++) {
        const SavedImage &img = gif->SavedImages[n];
        const GifImageDesc &d = img.ImageDesc;
        if (d.Left < 0 || d.Top < 0 || d.Left + d.Width > W || d.Top + d.Height > H)
            break;
        GraphicsControlBlock gcb{};
        gcb.DelayTime = 100;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, n, &gcb);
        uint32_t palette[256];
        std::memcpy(palette, global, sizeof palette);
        tableInto(d.ColorMap, palette);
        const bool transparentColour = gcb.TransparentColor != NO_TRANSPARENT_COLOR;
        const int t = gcb.TransparentColor;
        const uint32_t bg = palette[gif->SBackGroundColor & 0xFF];
        const bool smaller = d.Width < W || d.Height < H;
        if (saved && !frames.empty())
            canvas = &frames.back();
        saved = false;
        const GiflibFrame *from = canvas ? canvas : backup.rgb ? &backup : nullptr;
        // The background is see-through: a canvas that has none of it is opaque.
        const bool hasMask = transparentColour || (smaller && (!from || from->mask));

        GiflibFrame f;
        f.delay = gcb.DelayTime;
        f.rgb.reset(new uint32_t[pixels]);
        if (hasMask)
            f.mask.reset(new uint8_t[maskBytes]());
        bool readBack = false;
        if (smaller || hasMask) {
            if (from) {
                std::memcpy(f.rgb.get(), from->rgb.get(), pixels * 4);
                if (hasMask) {
                    if (from->mask)
                        std::memcpy(f.mask.get(), from->mask.get(), maskBytes);
                    else
                        std::memset(f.mask.get(), 0xFF, maskBytes);
                }
                readBack = transparentColour;
            } else {
                std::fill_n(f.rgb.get(), pixels, bg);
            }
        }
        for (int y = 0; y < d.Height; y++) {
            const GifByteType *row = img.RasterBits + std::size_t(y) * d.Width;
            uint32_t *dst = f.rgb.get() + std::size_t(d.Top + y) * W + d.Left;
            uint8_t *m = hasMask ? f.mask.get() + std::size_t(d.Top + y) * maskRow : nullptr;
            for (int x = 0; x < d.Width; x++) {
                const int p = row[x];
                if (m && p != t)
                    m[(d.Left + x) >> 3] |= uint8_t(0x80 >> ((d.Left + x) & 7));
                if (!(readBack && p == t))
                    dst[x] = palette[p];
            }
        }
        if (gcb.DisposalMode == 2 && from) {
            if (from != &backup) {
                backup.rgb.reset(new uint32_t[pixels]);
                std::memcpy(backup.rgb.get(), from->rgb.get(), pixels * 4);
                backup.mask.reset(from->mask ? new uint8_t[maskBytes] : nullptr);
                if (from->mask)
                    std::memcpy(backup.mask.get(), from->mask.get(), maskBytes);
                canvas = nullptr;
            }
            if (!backup.mask) {
                backup.mask.reset(new uint8_t[maskBytes]);
                std::memset(backup.mask.get(), 0xFF, maskBytes);
            }
            for (int y = d.Top; y < d.Top + d.Height; y++) {
                std::fill_n(backup.rgb.get() + std::size_t(y) * W + d.Left, d.Width, bg);
                uint8_t *m = backup.mask.get() + std::size_t(y) * maskRow;
                for (int x = d.Left; x < d.Left + d.Width; x++)
                    m[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
            }
        } else if (gcb.DisposalMode == 0 || gcb.DisposalMode == 1) {
            saved = true;
        }
        frames.push_back(std::move(f));
    }
    DGifCloseFile(gif, &err);
    return frames;
}

void giflib(benchmark::State &state, const char *name)
{
    std::vector<uint8_t> gif = readFile(testData + "/gif-real/" + name + ".gif");
    for ([[maybe_unused]] auto _ : state) {
        std::vector<GiflibFrame> frames = giflibFrames(gif.data(), gif.size());
        benchmark::DoNotOptimize(frames.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gif.size()));
}

// The lean composition above must give what the tests' reference gives, or the race
// would compare different work: checked once for every file before anything is timed,
// the test suite's files too, which use every disposal and a see-through background.
bool giflibSideAgrees()
{
    std::vector<std::string> files;
    for (const char *name : REAL_FILES)
        files.push_back(testData + "/gif-real/" + name + ".gif");
    for (const auto &entry : std::filesystem::directory_iterator(testData + "/gif-suite"))
        if (entry.path().extension() == ".gif")
            files.push_back(entry.path().string());
    for (const std::string &file : files) {
        const char *name = file.c_str();
        std::vector<uint8_t> gif = readFile(file);
        gifref::Animation want = gifref::composeWithGiflib(gif.data(), gif.size());
        std::vector<GiflibFrame> got = giflibFrames(gif.data(), gif.size());
        if (got.size() != want.frames.size()) {
            std::fprintf(stderr, "%s: giflib side made %zu frames, the reference %zu\n", name, got.size(),
                         want.frames.size());
            return false;
        }
        const int W = want.width;
        for (std::size_t i = 0; i < got.size(); i++)
            for (std::size_t k = 0; k < want.frames[i].rgb.size(); k++) {
                const std::size_t x = k % std::size_t(W), y = k / std::size_t(W);
                const bool opaque = !got[i].mask ||
                                    (got[i].mask[y * (std::size_t(W + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
                if (opaque != (want.frames[i].opaque[k] != 0) || (opaque && got[i].rgb[k] != want.frames[i].rgb[k])) {
                    std::fprintf(stderr, "%s: giflib side differs from the reference in frame %zu at %zu,%zu\n", name,
                                 i, x, y);
                    return false;
                }
            }
    }
    return true;
}

void stbImage(benchmark::State &state, const char *name)
{
    std::vector<uint8_t> gif = readFile(testData + "/gif-real/" + name + ".gif");
    for ([[maybe_unused]] auto _ : state) {
        int *delays = nullptr, w = 0, h = 0, frames = 0, comp = 0;
        stbi_uc *pixels = stbi_load_gif_from_memory(gif.data(), int(gif.size()), &delays, &w, &h, &frames, &comp, 4);
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
        stbi_image_free(delays);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gif.size()));
}

// Time to the first complete frame of the long animation, and its whole decode.
void firstFrame(benchmark::State &state, bool firstOnly)
{
    std::vector<uint8_t> gif = readFile(testData + "/gif-real/gifplayer-muybridge.gif");
    for ([[maybe_unused]] auto _ : state) {
        TrueColourShare s;
        s.fromMemory(gif);
        benchmark::DoNotOptimize(s.decode(firstOnly));
    }
}

// Memory the frames hold once decoded, against the pixels they must hold.
void frameMemory(benchmark::State &state)
{
    std::vector<uint8_t> gif = readFile(testData + "/gif-real/gifplayer-muybridge.gif");
    double held = 0, pixels = 0;
    for ([[maybe_unused]] auto _ : state) {
        size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
        TrueColourShare s;
        s.fromMemory(gif);
        LONG frames = s.decode();
        size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
        held = double(after - before);
        pixels = double(frames) * s.share.gifWidth * s.share.gifHeight * 4;
    }
    state.counters["held_MB"] = held / 1e6;
    state.counters["pixels_MB"] = pixels / 1e6;
    state.counters["ratio"] = pixels > 0 ? held / pixels : 0;
}

void registerAll()
{
    for (const char *name : REAL_FILES) {
        benchmark::RegisterBenchmark((std::string("ours_memory/") + name).c_str(), oursFromMemory, name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("ours_asyncio/") + name).c_str(), oursThroughAsyncIO, name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("giflib/") + name).c_str(), giflib, name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("stb_image/") + name).c_str(), stbImage, name)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("muybridge/first_frame", firstFrame, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("muybridge/whole_file", firstFrame, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("muybridge/frame_memory", frameMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
}

}  // namespace

int main(int argc, char **argv)
{
    if (!giflibSideAgrees())
        return 1;
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
