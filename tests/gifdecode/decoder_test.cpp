// The decoder process and its handshake with the view: refused sources answer the start
// request with failure, accepted ones decode to the end into the shared list, and
// stopDecoder ends a run at any moment without leaking memory, pens or processes and
// without deadlocking. Runs real processes; labelled "threads".
#include "harness.h"

#include "shell/globals.h"

#include <marsh/exec.h>
#include <marsh/ext/exec.h>
#include <marsh/ext/graphics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <unistd.h>

using gifenc::Bytes;
using gifenc::GifBuilder;
using gifenc::Image;

namespace {

// A view's data block as OM_NEW and MUIM_Setup leave it, on an 8-bit pen screen so that
// pens are obtained and can be counted.
class View {
public:
    View()
    {
        setCyberGraphics(true);
        struct DecodeShare *share = &data.share;
        InitSemaphore(&share->lock);
        NewList(&share->frames);
        share->currentIndex = -1;
        colorMap = GetColorMap(256);
        friendBitMap = MarshAllocChunkyBitMap(8, 8, PIXFMT_LUT8);
        MarshSetBitMapColorMap(friendBitMap, colorMap);
        share->friendBitMap = friendBitMap;
        share->colorMap = colorMap;
        data.sigBit = AllocSignal(-1);
        data.replyPort.mp_Flags = PA_SIGNAL;
        data.replyPort.mp_SigBit = UBYTE(data.sigBit);
        data.replyPort.mp_SigTask = FindTask(nullptr);
        NewList(&data.replyPort.mp_MsgList);
    }
    ~View()
    {
        stopDecoder(&data);
        FreeSignal(data.sigBit);
        FreeBitMap(friendBitMap);
        FreeColorMap(colorMap);
    }
    void fromMemory(const Bytes &gif)
    {
        bytes = gif;
        data.share.gifData = bytes.data();
        data.share.gifSize = ULONG(bytes.size());
        data.share.decodeFlags |= DSF_MEMORY;
    }
    void fromFile(const std::string &path) { std::snprintf(data.share.gifFile, 256, "%s", path.c_str()); }
    // What MUIM_Mascot_DecoderReply does when the decoder has ended by itself.
    void collectReply()
    {
        WaitPort(&data.replyPort);
        GetMsg(&data.replyPort);
        data.flags &= ~MVF_DECODING;
    }
    LONG frameCount()
    {
        ObtainSemaphore(&data.share.lock);
        LONG n = data.share.frameCount;
        ReleaseSemaphore(&data.share.lock);
        return n;
    }
    bool finished()
    {
        ObtainSemaphore(&data.share.lock);
        bool f = (data.share.decodeFlags & DSF_FINISHED) != 0;
        ReleaseSemaphore(&data.share.lock);
        return f;
    }
    void expectNothingHeld(const std::string &what)
    {
        EXPECT_TRUE(IsListEmpty(&data.share.frames)) << what;
        for (ULONG pen = 0; pen < 256; pen++)
            EXPECT_EQ(MarshPenUseCount(colorMap, pen), 0) << what << ": pen " << pen;
    }

    struct MascotViewData data = {};
    struct ColorMap *colorMap;
    struct BitMap *friendBitMap;
    Bytes bytes;
};

Bytes manyFrames(int count, int size)
{
    std::mt19937 rng(99);
    GifBuilder gb(size, size);
    gb.globalTable(gifenc::rampPalette(64));
    for (int i = 0; i < count; i++) {
        Image img;
        img.width = img.height = size;
        for (int p = 0; p < size * size; p++)
            img.pixels.push_back(uint8_t(rng() % 64));
        img.control = gifenc::Control{2, i % 2 ? 1 : 2, i % 3 ? -1 : 5};
        gb.image(img);
    }
    return gb.bytes();
}

std::string writeTemp(const Bytes &bytes)
{
    char name[] = "/tmp/pq-gifproc-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) {
        if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            ADD_FAILURE() << "could not write " << name;
        close(fd);
    }
    return name;
}

TEST(DecoderProcess, RefusedSourcesAnswerTheStartWithFailure)
{
    struct Case {
        const char *name;
        bool memory, async;
        Bytes bytes;
        const char *file;
    } cases[] = {
        {"missing file through dos", false, false, {}, "/nonexistent/pq/none.gif"},
        {"missing file through asyncio", false, true, {}, "/nonexistent/pq/none.gif"},
        {"not a GIF", true, false, Bytes{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
        {"header cut short", true, false, Bytes{'G', 'I', 'F', '8', '9', 'a', 4, 0}, nullptr},
        {"empty memory", true, false, Bytes{}, nullptr},
    };
    for (const Case &c : cases) {
        setAsyncIO(c.async);
        View v;
        if (c.memory)
            v.fromMemory(c.bytes);
        else
            v.fromFile(c.file);
        EXPECT_EQ(startDecoder(nullptr, &v.data), nullptr) << c.name;
        EXPECT_FALSE(v.data.flags & MVF_DECODING) << c.name;
        EXPECT_TRUE(v.data.share.decodeFlags & DSF_FINISHED) << c.name;
        EXPECT_EQ(v.data.share.decoderProc, nullptr) << c.name;
        EXPECT_EQ(v.data.share.frameCount, 0) << c.name;
        EXPECT_TRUE(MarshWaitForProcesses(0, 5000)) << c.name << ": the decoder did not end";
    }
    setAsyncIO(false);
}

TEST(DecoderProcess, DecodesToTheEndFromEverySource)
{
    Bytes gif = manyFrames(6, 12);
    std::string path = writeTemp(gif);
    struct Case {
        const char *name;
        bool memory, async;
    } cases[] = {{"memory", true, false}, {"dos", false, false}, {"asyncio", false, true}};
    for (const Case &c : cases) {
        setAsyncIO(c.async);
        View v;
        if (c.memory)
            v.fromMemory(gif);
        else
            v.fromFile(path);
        struct Process *proc = startDecoder(nullptr, &v.data);
        ASSERT_NE(proc, nullptr) << c.name;
        EXPECT_TRUE(v.data.flags & MVF_DECODING) << c.name;
        EXPECT_EQ(v.data.share.gifWidth, 12) << c.name << ": the size is known once the start is answered";
        EXPECT_EQ(v.data.share.gifHeight, 12) << c.name;
        v.collectReply();
        EXPECT_TRUE(v.finished()) << c.name;
        EXPECT_EQ(v.data.share.decoderProc, nullptr) << c.name;
        EXPECT_EQ(v.frameCount(), 6) << c.name;
        LONG index = 0;
        for (struct MinNode *n = GetHead(&v.data.share.frames); n; n = GetSucc(n), index++) {
            struct AnimFrame *f = (struct AnimFrame *)n;
            EXPECT_EQ(f->index, index) << c.name;
            EXPECT_TRUE(f->flags & AFF_COMPLETE) << c.name;
            EXPECT_EQ(f->delay, 2) << c.name;
        }
        stopDecoder(&v.data);
        v.expectNothingHeld(c.name);
        EXPECT_FALSE(v.data.share.decodeFlags & DSF_FINISHED) << c.name << ": freeFrames clears it";
        EXPECT_EQ(v.data.share.colorMap, nullptr) << c.name;
        EXPECT_TRUE(MarshWaitForProcesses(0, 5000)) << c.name;
    }
    setAsyncIO(false);
    unlink(path.c_str());
}

TEST(DecoderProcess, HeaderAndTrailerWithoutImagesStartsAndEndsEmpty)
{
    View v;
    v.fromMemory(GifBuilder(5, 3).globalTable(gifenc::rampPalette(2)).bytes());
    ASSERT_NE(startDecoder(nullptr, &v.data), nullptr);
    v.collectReply();
    EXPECT_TRUE(v.finished());
    EXPECT_EQ(v.frameCount(), 0);
}

TEST(DecoderProcess, StopAtAnyMomentLeavesNothingBehind)
{
    Bytes gif = manyFrames(60, 48);
    const ULONG blocksBefore = MarshLiveBlocks();
    for (int moment = 0; moment < 12; moment++) {
        View v;
        v.fromMemory(gif);
        ASSERT_NE(startDecoder(nullptr, &v.data), nullptr);
        // Moments from "at once" to "after several frames"; the last ones may find the
        // decoder finished with its reply still waiting.
        for (int spin = 0; spin < moment * 200 && v.frameCount() < moment * 5; spin++)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        stopDecoder(&v.data);
        EXPECT_FALSE(v.data.flags & MVF_DECODING) << "moment " << moment;
        v.expectNothingHeld("moment " + std::to_string(moment));
        EXPECT_TRUE(MarshWaitForProcesses(0, 5000)) << "moment " << moment;
    }
    EXPECT_EQ(MarshLiveBlocks(), blocksBefore) << "memory blocks left behind";
}

TEST(DecoderProcess, StopAfterTheDecoderEndedTakesTheWaitingReply)
{
    View v;
    v.fromMemory(manyFrames(2, 4));
    ASSERT_NE(startDecoder(nullptr, &v.data), nullptr);
    while (!v.finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(v.data.share.decoderProc, nullptr) << "no signal can be sent to an ended decoder";
    stopDecoder(&v.data);
    EXPECT_FALSE(v.data.flags & MVF_DECODING);
    v.expectNothingHeld("after the end");
}

TEST(DecoderProcess, StopWithoutADecoderOnlyFreesFrames)
{
    View v;
    stopDecoder(&v.data);
    v.expectNothingHeld("never started");
    EXPECT_EQ(v.data.share.currentFrame, nullptr);
}

}  // namespace
