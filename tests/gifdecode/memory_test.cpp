// A decode with its memory running out at any one allocation: for every allocation a
// whole decode makes (frames and their bitmaps and planes, the backup canvas and
// plane, row buffers, the file source's handle and buffer), failing it must end the
// decode or let it go on without a crash, and once the frames are freed no block and
// no pen may be left. On every screen kind, from memory and from a file through dos
// and through asyncio. The asan build sees the bitmaps too.
#include "harness.h"
#include "pens.h"
#include "tempdir.h"

#include <marsh/exec.h>
#include <marsh/ext/exec.h>

#include <gtest/gtest.h>

#include <cstdio>

using gifenc::Bytes;
using gifenc::Control;
using gifenc::GifBuilder;
using gifenc::Image;

namespace {

Image solid(int left, int top, int w, int h, uint8_t index, Control control)
{
    Image img;
    img.left = left, img.top = top, img.width = w, img.height = h;
    img.control = control;
    img.pixels.assign(std::size_t(w) * h, index);
    img.pixels[0] = 3;  // the transparent index: every frame has a plane
    return img;
}

// Four frames that reach every surface the composition allocates: a full first frame,
// a smaller one with a local table whose area is restored afterwards (the backup canvas
// and its plane), an interlaced one cleared to the background and one drawn over it.
Bytes everySurface()
{
    GifBuilder gif(24, 20);
    gif.globalTable({0x808080, 0xFF0000, 0x00FF00, 0xFFFFFF}).background(0);
    gif.image(solid(0, 0, 24, 20, 1, Control{5, 1, 3}));
    Image restoring = solid(4, 3, 10, 8, 2, Control{5, 3, 3});
    restoring.local = {0x000000, 0x2020E0, 0xE0E020, 0xFFFFFF};
    gif.image(restoring);
    Image interlaced = solid(2, 2, 16, 12, 2, Control{5, 2, 3});
    interlaced.interlaced = true;
    interlaced.pixels = gifenc::interlaceRows(interlaced.pixels, 16, 12);
    gif.image(interlaced);
    gif.image(solid(6, 6, 8, 8, 1, Control{5, 0, 3}));
    return gif.bytes();
}

enum class Source { Memory, DosFile, AsyncFile };
const char *sourceName(Source s) { return s == Source::Memory ? "memory" : s == Source::DosFile ? "dos" : "asyncio"; }

TEST(DecodeWithoutMemory, EveryAllocationOfADecodeFailsCleanly)
{
    const Bytes gif = everySurface();
    const pqtest::TempFile stored("pq-decode-memory", gif);
    const std::string &file = stored.path();

    for (ScreenKind screen : ALL_SCREENS) {
        for (Source source : {Source::Memory, Source::DosFile, Source::AsyncFile}) {
            const std::string name = std::string(screenName(screen)) + ", " + sourceName(source);
            DecodeHarness harness(screen);
            setAsyncIO(source == Source::AsyncFile);
            auto decode = [&] { return source == Source::Memory ? harness.decode(gif) : harness.decodeFile(file); };
            const DecodeOutcome whole = decode();
            const std::size_t frames = harness.frames().size();
            ASSERT_EQ(frames, 4u) << name;
            harness.reset();
            const ULONG blocks = MarshLiveBlocks();
            const LONG pens = pqtest::pensInUse(harness.colorMap);

            for (ULONG n = 1;; n++) {
                const ULONG start = MarshAllocationCount();
                MarshFailAllocation(n);
                const DecodeOutcome got = decode();
                MarshFailAllocation(0);
                const bool reached = MarshAllocationCount() - start >= n;
                const std::string failing = name + ", failing allocation " + std::to_string(n);
                EXPECT_LE(harness.frames().size(), frames) << failing;
                EXPECT_LE(got.calls, whole.calls) << failing << ": the decode went on past the file's end";
                for (struct AnimFrame *frame : harness.frames())
                    EXPECT_NE(frame->bitMap, nullptr) << failing << ": a frame without a picture";
                harness.reset();
                EXPECT_EQ(MarshLiveBlocks(), blocks) << failing << ": blocks left behind";
                EXPECT_EQ(pqtest::pensInUse(harness.colorMap), pens) << failing << ": pens held";
                if (!reached) {
                    EXPECT_EQ(got.calls, whole.calls) << name << ": nothing refused, the decode is whole";
                    break;
                }
            }
        }
    }
    setAsyncIO(false);
}

}  // namespace
