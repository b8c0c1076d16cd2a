// Colour maps used from two tasks at once: the decoder obtains pens while the main task
// draws through the same map. Runs under ThreadSanitizer too.
#include "canvas.h"

#include <thread>

using namespace gfxtest;

namespace {

constexpr ULONG c32(ULONG byte) { return byte * 0x01010101u; }

// Asks for exactly this colour, so a pen is shared only between requests for the same colour and
// never with a near one.
LONG obtainExact(ColorMap *cm, ULONG rgb)
{
    const TagItem tags[] = {{OBP_Precision, IPTR(SIPTR(PRECISION_EXACT))}, {TAG_DONE, 0}};
    return ObtainBestPenA(cm, c32(rgb >> 16), c32((rgb >> 8) & 0xFF), c32(rgb & 0xFF), tags);
}

TEST(Pens, TwoTasksObtainingAtOnceNeverShareAFreeRegisterByAccident)
{
    ColorMap *cm = GetColorMap(256);
    // Sized before the threads start. Each thread writes only its own vector, so the colour map is
    // the only thing they share.
    std::vector<LONG> a(100), b(100);
    std::thread t1([&] {
        for (int i = 0; i < 100; ++i)
            a[size_t(i)] = obtainExact(cm, ULONG(i) << 16);
    });
    std::thread t2([&] {
        // The blue part of 0x80 keeps these colours apart from the other thread's. The 200 colours
        // fit into 256 registers, so the map never fills up.
        for (int i = 0; i < 100; ++i)
            b[size_t(i)] = obtainExact(cm, ULONG(i) << 8 | 0x80);
    });
    t1.join();
    t2.join();
    std::vector<int> holders(256);
    for (LONG p : a)
        ++holders[size_t(p)];
    for (LONG p : b)
        ++holders[size_t(p)];
    // Each pen's count must equal the number of requests that got it; an update lost between the
    // threads would leave it too low.
    for (ULONG p = 0; p < 256; ++p)
        EXPECT_EQ(MarshPenUseCount(cm, p), holders[p]) << "pen " << p;
    // Had both threads taken the same free register, the later colour would have replaced the
    // earlier and one holder would find the wrong one.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(MarshPenRGB(cm, ULONG(a[size_t(i)])), ULONG(i) << 16);
        EXPECT_EQ(MarshPenRGB(cm, ULONG(b[size_t(i)])), ULONG(i) << 8 | 0x80);
    }
    FreeColorMap(cm);
}

TEST(Pens, BlittingThroughAMapWhileItsPensChange)
{
    ColorMap *cm = GetColorMap(256);
    BitMap *pens = MarshAllocChunkyBitMap(64, 16, PIXFMT_LUT8);
    BitMap *screen = MarshAllocChunkyBitMap(64, 16, PIXFMT_BGRA32);
    // The source gets no map, so its pens are looked up in the map the other thread is changing.
    MarshSetBitMapColorMap(screen, cm);
    std::thread decoder([&] {
        for (int i = 0; i < 200; ++i)
            obtainExact(cm, ULONG(i) * 0x010101u);
    });
    for (int i = 0; i < 50; ++i)
        BltBitMap(pens, 0, 0, screen, 0, 0, 64, 16, 0xC0, 0xFF, nullptr);
    // Pixels are not compared, as colours may change during a copy. The thread must end before the
    // map it uses is freed.
    decoder.join();
    FreeBitMap(pens);
    FreeBitMap(screen);
    FreeColorMap(cm);
}

}  // namespace
