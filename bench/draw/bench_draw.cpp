// The drawing path of one animation step of the mascot on a 32-bit screen: the saved
// background into the compose bitmap, the frame masked on top, the compose bitmap into
// the window (three blits of 400 x 400), next to three plain memcpys of the same bytes.
// AnimationStep reports its time as a multiple of the memcpys in "x_memcpy"; the aim is
// 3 or less. Also measured: the two conversions a frame may need (planar pens and 8-bit
// pens onto true colour).
#include <marsh/cybergraphics.h>
#include <marsh/ext/graphics.h>
#include <marsh/graphics.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr ULONG SIZE = 400;

// A figure-shaped mask: an upright ellipse with a gap between the legs and a hole under
// the arm, one bit per pixel, (width + 7) / 8 bytes a row as for a chunky frame.
std::vector<UBYTE> figureMask()
{
    const ULONG modulo = (SIZE + 7) / 8;
    std::vector<UBYTE> mask(size_t(modulo) * SIZE, 0);
    for (ULONG y = 0; y < SIZE; ++y)
        for (ULONG x = 0; x < SIZE; ++x) {
            const double dx = (double(x) - 200) / 150, dy = (double(y) - 210) / 185;
            const bool body = dx * dx + dy * dy < 1.0;
            const bool legGap = y > 300 && x > 190 && x < 214;
            const bool armHole = (x - 120) * (x - 120) + (y - 200) * (y - 200) < 300;
            if (body && !legGap && !armHole)
                mask[y * modulo + x / 8] |= UBYTE(0x80 >> (x % 8));
        }
    return mask;
}

void fillNoise(BitMap *bm)
{
    ULONG stride = 0;
    UBYTE *px = MarshBitMapPixels(bm, &stride);
    ULONG seed = 12345;
    for (ULONG i = 0; i < stride * SIZE; ++i) {
        seed = seed * 1103515245 + 12345;
        px[i] = UBYTE(seed >> 16);
    }
}

struct Scene {
    BitMap *screen = MarshAllocChunkyBitMap(1024, 768, PIXFMT_BGRA32);
    BitMap *back = AllocBitMap(SIZE, SIZE, 24, BMF_MINPLANES, screen);
    BitMap *compose = AllocBitMap(SIZE, SIZE, 24, BMF_MINPLANES, screen);
    BitMap *window = AllocBitMap(SIZE, SIZE, 24, BMF_MINPLANES, screen);
    BitMap *frame = AllocBitMap(SIZE, SIZE, 24, BMF_CLEAR | BMF_MINPLANES, screen);
    std::vector<UBYTE> mask = figureMask();
    Layer layer{};
    RastPort windowRp{};

    static void damage(Layer *, const Rectangle *) {}

    Scene()
    {
        fillNoise(back);
        fillNoise(frame);
        InitRastPort(&windowRp);
        windowRp.BitMap = window;
        layer.DamageHook = &Scene::damage;
        windowRp.Layer = &layer;
    }
    ~Scene()
    {
        for (BitMap *bm : {screen, back, compose, window, frame})
            FreeBitMap(bm);
    }

    void step()
    {
        RastPort rp;
        InitRastPort(&rp);
        rp.BitMap = compose;
        BltBitMapRastPort(back, 0, 0, &rp, 0, 0, SIZE, SIZE, 0xC0);
        BltMaskBitMapRastPort(frame, 0, 0, &rp, 0, 0, SIZE, SIZE, 0xE0, mask.data());
        BltBitMapRastPort(compose, 0, 0, &windowRp, 0, 0, SIZE, SIZE, 0xC0);
        WaitBlit();
    }
};

struct Plain {
    std::vector<UBYTE> a = std::vector<UBYTE>(size_t(SIZE) * SIZE * 4, 1), b = a, c = a;
    void step()
    {
        std::memcpy(b.data(), a.data(), a.size());
        std::memcpy(b.data(), c.data(), a.size());
        std::memcpy(c.data(), b.data(), a.size());
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
};

template <typename Fn>
double nanosPerStep(Fn &&fn, int steps)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i)
        fn();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / steps;
}

void AnimationStep(benchmark::State &state)
{
    Scene scene;
    Plain plain;
    const auto start = std::chrono::steady_clock::now();
    for ([[maybe_unused]] auto _ : state)
        scene.step();
    const double stepNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                          double(state.iterations());
    const double plainNs = nanosPerStep([&] { plain.step(); }, 300);
    state.counters["x_memcpy"] = stepNs / plainNs;
    state.SetBytesProcessed(int64_t(state.iterations()) * 3 * SIZE * SIZE * 4);
}
BENCHMARK(AnimationStep)->Unit(benchmark::kMicrosecond);

void ThreeMemcpys(benchmark::State &state)
{
    Plain plain;
    for ([[maybe_unused]] auto _ : state)
        plain.step();
    state.SetBytesProcessed(int64_t(state.iterations()) * 3 * SIZE * SIZE * 4);
}
BENCHMARK(ThreeMemcpys)->Unit(benchmark::kMicrosecond);

// A frame of a planar screen (8 planes) or of an 8-bit chunky one shown on true colour.
void PenFrameOntoTrueColour(benchmark::State &state)
{
    const bool planar = state.range(0) == 0;
    BitMap *frame = planar ? AllocBitMap(SIZE, SIZE, 8, BMF_CLEAR, nullptr)
                           : MarshAllocChunkyBitMap(SIZE, SIZE, PIXFMT_LUT8);
    BitMap *target = MarshAllocChunkyBitMap(SIZE, SIZE, PIXFMT_BGRA32);
    for (ULONG y = 0; y < SIZE; ++y) {
        RastPort rp;
        InitRastPort(&rp);
        rp.BitMap = frame;
        SetAPen(&rp, (y * 7) & 0xFF);
        RectFill(&rp, 0, LONG(y), SIZE - 1, LONG(y));
    }
    for ([[maybe_unused]] auto _ : state)
        BltBitMap(frame, 0, 0, target, 0, 0, SIZE, SIZE, 0xC0, 0xFF, nullptr);
    state.SetLabel(planar ? "planar 8 planes" : "8-bit chunky");
    FreeBitMap(frame);
    FreeBitMap(target);
}
BENCHMARK(PenFrameOntoTrueColour)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
