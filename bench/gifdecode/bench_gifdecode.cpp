// Decode and compose every real-world GIF to full frames: the program's decoder from a
// memory source and from a file through asyncio, against giflib (DGifSlurp plus the same
// composition to true colour) and stb_image (stbi_load_gif_from_memory), in one run. Also
// the time to the first complete frame of the long animation against its whole decode,
// and the memory its frames hold against frames x width x height x bytes per pixel.
//
// Our side runs the stages on the calling thread exactly as decoderMain runs them, so
// the figures are the decoder's and not the scheduler's.
#include "gifdecode/gifdecoder.h"
#include "gifreference.h"
#include "shell/globals.h"
#include "view/mascotview.h"

#include <marsh/cybergraphics.h>
#include <marsh/exec.h>
#include <marsh/ext/graphics.h>

#include <benchmark/benchmark.h>
#include <stb_image.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

const std::string testData = PQ_TESTDATA;
const char *const realFiles[] = {
    "animated-red-blue", "bricks-dither", "gifplayer-muybridge", "harvesters", "hat", "hibiscus.regular",
};

std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Library cyberGfx = {}, asyncIO = {};

// A true-colour screen's share, as the view prepares it before a start.
struct Screen {
    struct MascotViewData data = {};
    struct BitMap *friendBitMap;
    Screen()
    {
        CyberGfxBase = &cyberGfx;
        InitSemaphore(&data.share.lock);
        NewList(&data.share.frames);
        friendBitMap = MarshAllocChunkyBitMap(16, 16, PIXFMT_BGRA32);
        data.share.friendBitMap = friendBitMap;
    }
    ~Screen()
    {
        freeFrames(&data);
        FreeBitMap(friendBitMap);
    }
    // Runs the decoder's stages; stops after the first frame when firstOnly.
    LONG decode(bool firstOnly = false)
    {
        struct GifDecoder gd = {};
        InitRastPort(&gd.backupRp);
        LONG frames = 0;
        if (openSource(&gd, &data.share)) {
            gd.share = &data.share;
            if (readScreen(&gd))
                while (!(gd.flags & GDF_STOPPED) && decodeFrame(&gd) && !(firstOnly && data.share.frameCount > 0))
                    ;
        }
        frames = data.share.frameCount;
        freeBackup(&gd);
        closeSource(&gd);
        return frames;
    }
    void fromMemory(const std::vector<uint8_t> &gif)
    {
        data.share.gifData = (APTR)gif.data();
        data.share.gifSize = ULONG(gif.size());
        data.share.decodeFlags = DSF_MEMORY;
    }
};

void oursFromMemory(benchmark::State &state, const char *name)
{
    std::vector<uint8_t> gif = readFile(testData + "/gif-real/" + name + ".gif");
    AsyncIOBase = nullptr;
    for (auto _ : state) {
        Screen s;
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
    for (auto _ : state) {
        Screen s;
        std::snprintf(s.data.share.gifFile, sizeof s.data.share.gifFile, "%s", path.c_str());
        benchmark::DoNotOptimize(s.decode());
    }
    AsyncIOBase = nullptr;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gif.size()));
}

void giflib(benchmark::State &state, const char *name)
{
    std::vector<uint8_t> gif = readFile(testData + "/gif-real/" + name + ".gif");
    for (auto _ : state) {
        gifref::Animation a = gifref::composeWithGiflib(gif.data(), gif.size());
        benchmark::DoNotOptimize(a.frames.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gif.size()));
}

void stbImage(benchmark::State &state, const char *name)
{
    std::vector<uint8_t> gif = readFile(testData + "/gif-real/" + name + ".gif");
    for (auto _ : state) {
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
    for (auto _ : state) {
        Screen s;
        s.fromMemory(gif);
        benchmark::DoNotOptimize(s.decode(firstOnly));
    }
}

// Memory the frames hold once decoded, against the pixels they must hold.
void frameMemory(benchmark::State &state)
{
    std::vector<uint8_t> gif = readFile(testData + "/gif-real/gifplayer-muybridge.gif");
    double held = 0, pixels = 0;
    for (auto _ : state) {
        size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
        Screen s;
        s.fromMemory(gif);
        LONG frames = s.decode();
        size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
        held = double(after - before);
        pixels = double(frames) * s.data.share.gifWidth * s.data.share.gifHeight * 4;
    }
    state.counters["held_MB"] = held / 1e6;
    state.counters["pixels_MB"] = pixels / 1e6;
    state.counters["ratio"] = pixels > 0 ? held / pixels : 0;
}

void registerAll()
{
    for (const char *name : realFiles) {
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
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
