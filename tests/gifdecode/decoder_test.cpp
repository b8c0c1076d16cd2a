// The decoder process and its handshake with the view: refused sources (no file, no GIF,
// no complete first frame, a first frame above the budget) answer the start request
// with failure and their reason, accepted ones decode to the end into the shared list
// or to the frame budget, and
// stopDecoder ends a run at any moment without leaking memory, pens or processes and
// without deadlocking. Runs real processes; labelled "threads".
#include "harness.h"
#include "tempdir.h"

#include "shell/globals.h"
#include "shell/strings.h"

#include <marsh/exec.h>
#include <marsh/ext/exec.h>
#include <marsh/ext/graphics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

using gifenc::Bytes;
using gifenc::GifBuilder;
using gifenc::Image;

namespace {

// A view's data block as OM_NEW and MUIM_Setup leave it, on an 8-bit pen screen so that
// pens are obtained and can be counted.
class View {
public:
    // A MascotViewData is only usable after these steps: zeroed memory is neither an initialised
    // semaphore nor a valid empty Exec list. stopDecoder runs on each View, even one that never
    // started a decoder, so both must be ready here.
    View()
    {
        setCyberGraphics(true);
        struct DecodeShare *share = &data.share;
        InitSemaphore(&share->lock);
        NewList(&share->frames);
        // Frame indices count from 0, so the zero left by the initialiser would name the first
        // frame; -1 names none.
        share->currentIndex = -1;
        colorMap = GetColorMap(256);
        friendBitMap = MarshAllocChunkyBitMap(8, 8, PIXFMT_LUT8);
        MarshSetBitMapColorMap(friendBitMap, colorMap);
        share->friendBitMap = friendBitMap;
        share->colorMap = colorMap;
        // Signal bits belong to the task that allocates them, and the port signals that same task.
        // A View must therefore be built, waited on and destroyed in one thread.
        data.sigBit = AllocSignal(-1);
        data.replyPort.mp_Flags = PA_SIGNAL;
        data.replyPort.mp_SigBit = UBYTE(data.sigBit);
        data.replyPort.mp_SigTask = FindTask(nullptr);
        NewList(&data.replyPort.mp_MsgList);
    }
    ~View()
    {
        // This has to come first: a decoder still running may use the bitmap, the colour map and
        // the reply port. It also ends the run when a failed ASSERT leaves a test early, and it
        // follows an explicit stopDecoder in other tests, so a second call must do no harm.
        stopDecoder(&data);
        FreeSignal(data.sigBit);
        FreeBitMap(friendBitMap);
        FreeColorMap(colorMap);
    }
    void fromMemory(const Bytes &gif)
    {
        // The share gets a bare pointer, so the View keeps its own copy, and callers may pass a
        // temporary, as manyFrames(2, 4) is below. The copy must be made before data() is taken.
        bytes = gif;
        data.share.gifData = bytes.data();
        data.share.gifSize = ULONG(bytes.size());
        data.share.decodeFlags |= DSF_MEMORY;
    }
    // DSF_MEMORY stays clear here, which leaves the name as the source. A path over 255 characters
    // would be cut to fit with its final null.
    void fromFile(const std::string &path) { std::snprintf(data.share.gifFile, 256, "%s", path.c_str()); }
    // What MUIM_Mascot_DecoderReply does when the decoder has ended by itself.
    void collectReply()
    {
        // WaitPort only waits and leaves the message queued, so GetMsg must take it off. Call this
        // once after a successful start; without a reply to come it would block for good.
        WaitPort(&data.replyPort);
        GetMsg(&data.replyPort);
        data.flags &= ~MVF_DECODING;
    }
    LONG frameCount()
    {
        // The decoder process appends frames while the test polls, so the count is read under the
        // same lock that guards the list.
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
    // Reads the list without the lock, so the decoder must have ended or been refused first. Pens
    // are counted through the View's own colorMap because stopDecoder clears the pointer in the
    // share.
    void expectNothingHeld(const std::string &what)
    {
        EXPECT_TRUE(IsListEmpty(&data.share.frames)) << what;
        for (ULONG pen = 0; pen < 256; pen++)
            EXPECT_EQ(MarshPenUseCount(colorMap, pen), 0) << what << ": pen " << pen;
    }

    // The braces zero every field before the constructor body runs, so a test that sets no budget
    // or scale gets 0: no limit and no scaled copies.
    struct MascotViewData data = {};
    struct ColorMap *colorMap;
    struct BitMap *friendBitMap;
    Bytes bytes;
};

Bytes manyFrames(int count, int size)
{
    // The fixed seed gives the same bytes on each run, and noise compresses badly, which keeps the
    // decoder busy long enough to be interrupted.
    std::mt19937 rng(99);
    GifBuilder gb(size, size);
    gb.globalTable(gifenc::rampPalette(64));
    for (int i = 0; i < count; i++) {
        Image img;
        img.width = img.height = size;
        for (int p = 0; p < size * size; p++)
            img.pixels.push_back(uint8_t(rng() % 64));
        // The first value is the delay that the decoding test expects. The other two vary: frame 0
        // gets 2 and 5, frame 1 gets 1 and -1, frame 2 gets 2 and -1, frame 3 gets 1 and 5. Six
        // frames thus cover each combination.
        img.control = gifenc::Control{2, i % 2 ? 1 : 2, i % 3 ? -1 : 5};
        gb.image(img);
    }
    return gb.bytes();
}

// One image of size x size, all pixels index 1, optionally with LZW options.
Image plainImage(int size, gifenc::LzwOptions lzw = {})
{
    Image img;
    img.width = img.height = size;
    img.pixels.assign(std::size_t(size) * size, 1);
    img.lzw = std::move(lzw);
    return img;
}

Bytes oneImage(int width, int height)
{
    Image img;
    img.width = width;
    img.height = height;
    img.pixels.assign(std::size_t(width) * height, 1);
    return GifBuilder(width, height).globalTable(gifenc::rampPalette(4)).image(img).bytes();
}

TEST(DecoderProcess, RefusedSourcesAnswerTheStartWithFailureAndTheirReason)
{
    const pqtest::TempDir scratch("pq-gifproc-folder");
    const std::string &folder = scratch.path();
    gifenc::LzwOptions badFirstCode;
    // With four colours, codes 0 to 3 are pixels, 4 clears and 5 ends. The first code a decoder
    // could add is 6, so 7 cannot be resolved.
    badFirstCode.rawCodes = {4, 7, 5};  // Clear, then a code that no table holds yet
    // Used twice: four bytes short, which removes image data as well as the closing bytes, and
    // complete at the end of the test.
    const Bytes whole = GifBuilder(8, 8).globalTable(gifenc::rampPalette(4)).image(plainImage(8)).bytes();
    struct Case {
        const char *name;
        bool memory, async;
        Bytes bytes;
        std::string file;
        LONG reason;
        // Zero means no limit. The last case sets 4096, which is exactly the 64 x 64 one-byte
        // pixels of its frame and leaves nothing for the frame's record or the canvas.
        UQUAD budget = 0;
    } cases[] = {
        {"missing file through dos", false, false, {}, "/nonexistent/pq/none.gif", MSG_REASON_NOTFOUND},
        {"missing file through asyncio", false, true, {}, "/nonexistent/pq/none.gif", MSG_REASON_NOTFOUND},
        {"a folder through dos", false, false, {}, folder, MSG_REASON_FOLDER},
        {"a folder through asyncio", false, true, {}, folder, MSG_REASON_FOLDER},
        {"/dev/zero", false, false, {}, "/dev/zero", MSG_REASON_NOTGIF},
        // Opens for anyone, root included; reading its first page fails (EIO).
        {"a file whose reads fail through dos", false, false, {}, "/proc/self/mem", MSG_REASON_UNREADABLE},
        {"a file whose reads fail through asyncio", false, true, {}, "/proc/self/mem", MSG_REASON_UNREADABLE},
        {"not a GIF", true, false, Bytes{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "", MSG_REASON_NOTGIF},
        {"header cut short", true, false, Bytes{'G', 'I', 'F', '8', '9', 'a', 4, 0}, "", MSG_REASON_NOTGIF},
        {"empty memory", true, false, Bytes{}, "", MSG_REASON_NOTGIF},
        {"a screen 4096 pixels wide", true, false, oneImage(4096, 2), "", MSG_REASON_TOOWIDE},
        {"header and trailer without an image", true, false,
         GifBuilder(5, 3).globalTable(gifenc::rampPalette(2)).bytes(), "", MSG_REASON_NOPICTURE},
        {"the first image cut short", true, false, gifenc::truncated(whole, whole.size() - 4), "",
         MSG_REASON_NOPICTURE},
        {"a bad first LZW code", true, false,
         GifBuilder(8, 8).globalTable(gifenc::rampPalette(4)).image(plainImage(8, badFirstCode)).bytes(), "",
         MSG_REASON_NOPICTURE},
        {"a first frame above the budget", true, false, oneImage(64, 64), "", MSG_REASON_TOOLARGE, 4096},
    };
    for (const Case &c : cases) {
        // The switch is global and outlives a View, so each case sets it and the test resets it
        // after the loop.
        setAsyncIO(c.async);
        View v;
        if (c.memory)
            v.fromMemory(c.bytes);
        else
            v.fromFile(c.file);
        v.data.share.frameBudget = c.budget;
        // A refused start returns null and owes no reply, so collectReply must not be called here;
        // it would wait for a message that never comes.
        EXPECT_EQ(startDecoder(nullptr, &v.data), nullptr) << c.name;
        EXPECT_EQ(v.data.decoderMsg.reason, c.reason) << c.name;
        EXPECT_FALSE(v.data.flags & MVF_DECODING) << c.name;
        EXPECT_EQ(v.data.share.decoderProc, nullptr) << c.name;
        EXPECT_TRUE(MarshWaitForProcesses(0, 5000)) << c.name << ": the decoder did not end";
        // No stopDecoder has run yet, so this shows that the refusal itself gave back frames and
        // pens.
        v.expectNothingHeld(c.name + std::string(": a first frame that was begun goes with the refusal"));
    }
    setAsyncIO(false);
    // The same stream whole is accepted: the cuts above are what made it fail.
    View v;
    v.fromMemory(whole);
    ASSERT_NE(startDecoder(nullptr, &v.data), nullptr);
    EXPECT_EQ(v.frameCount(), 1) << "the start is answered once the first frame is complete";
    v.collectReply();
}

TEST(DecoderProcess, DecodesToTheEndFromEverySource)
{
    Bytes gif = manyFrames(6, 12);
    const pqtest::TempFile file("pq-gifproc", gif);
    const std::string &path = file.path();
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
        // The pointer is only compared with null. The process may already have ended, so it must
        // not be followed.
        struct Process *proc = startDecoder(nullptr, &v.data);
        ASSERT_NE(proc, nullptr) << c.name;
        // The flag is cleared on the view's side when the reply is taken, not by the decoder, so
        // this holds even if the decoder has already finished.
        EXPECT_TRUE(v.data.flags & MVF_DECODING) << c.name;
        EXPECT_EQ(v.data.share.gifWidth, 12) << c.name << ": the size is known once the start is answered";
        EXPECT_EQ(v.data.share.gifHeight, 12) << c.name;
        // Once the reply is in, nothing else writes to the share, which is why the list below can
        // be walked without the lock.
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
}

TEST(DecoderProcess, TheFrameBudgetStopsTheRunAfterWholeFramesAndSaysSo)
{
    // Eight opaque 16 x 16 frames on an 8-bit screen: each takes its bitmap and its
    // record, the view's scaled copy of it when scaled, and the run keeps one bitmap's
    // worth for the canvas the next frame is drawn on.
    constexpr int FRAME_COUNT = 8, FRAME_SIDE = 16;
    GifBuilder gb(FRAME_SIDE, FRAME_SIDE);
    gb.globalTable(gifenc::rampPalette(4));
    for (int i = 0; i < FRAME_COUNT; i++)
        gb.image(plainImage(FRAME_SIDE));
    const Bytes gif = gb.bytes();
    // One byte per pixel on this screen: 16 x 16 gives 256 bytes. The frames are opaque, so no
    // transparency plane adds to that.
    const UQUAD surfaces = FRAME_SIDE * FRAME_SIDE;
    const UQUAD frame = surfaces + sizeof(struct AnimFrame);
    // At 200 % the copy is 32 x 32, or 1024 bytes, on top of the 256 for the frame itself and its
    // record.
    const UQUAD doubled = frame + 4 * surfaces;  // scaled to 200 %: four times the pixels
    struct Case {
        const char *name;
        UQUAD budget;
        LONG scale;
        LONG frames;
        bool shortened;
    } cases[] = {
        {"no budget", 0, 0, FRAME_COUNT, false},
        {"room for every frame", FRAME_COUNT * frame + surfaces, 0, FRAME_COUNT, false},
        {"room for three", 3 * frame + surfaces, 0, 3, true},
        {"a byte short of three", 3 * frame + surfaces - 1, 0, 2, true},
        {"room for one", frame + surfaces, 0, 1, true},
        {"scaled copies count too", 3 * doubled + surfaces, 200, 3, true},
    };
    // The limit is exact to the byte. With 3 * frame + 256, three frames fit and the last 256
    // bytes hold the canvas; one byte less and the third frame no longer fits beside it, so the
    // run keeps two.
    for (const Case &c : cases) {
        View v;
        v.fromMemory(gif);
        v.data.share.frameBudget = c.budget;
        v.data.share.frameScale = c.scale;
        ASSERT_NE(startDecoder(nullptr, &v.data), nullptr) << c.name;
        v.collectReply();
        EXPECT_EQ(v.frameCount(), c.frames) << c.name;
        EXPECT_EQ((v.data.share.decodeFlags & DSF_SHORTENED) != 0, c.shortened) << c.name;
        // The two flags exclude each other: a run either reached the end of the file or was cut by
        // the budget.
        EXPECT_EQ((v.data.share.decodeFlags & DSF_WHOLEFILE) != 0, !c.shortened) << c.name;
        for (struct MinNode *n = GetHead(&v.data.share.frames); n; n = GetSucc(n))
            EXPECT_TRUE(((struct AnimFrame *)n)->flags & AFF_COMPLETE) << c.name << ": only whole frames";
        stopDecoder(&v.data);
        EXPECT_FALSE(v.data.share.decodeFlags & DSF_SHORTENED) << c.name << ": freeFrames clears it";
        v.expectNothingHeld(c.name);
    }
}

TEST(DecoderProcess, StopAtAnyMomentLeavesNothingBehind)
{
    Bytes gif = manyFrames(60, 48);
    // Taken before any View exists and compared after the last one is destroyed, so the Views' own
    // bitmaps and colour maps cancel out.
    const ULONG blocksBefore = MarshLiveBlocks();
    for (int moment = 0; moment < 12; moment++) {
        View v;
        v.fromMemory(gif);
        // Moment 0 skips the wait and stops at once. Moment 11 waits for 55 of the 60 frames, but
        // for at most 2200 sleeps of 50 microseconds or more, so a slow machine stops earlier
        // instead of hanging.
        ASSERT_NE(startDecoder(nullptr, &v.data), nullptr);
        // Moments from "at once" to "after several frames"; the last ones may find the
        // decoder finished with its reply still waiting.
        for (int spin = 0; spin < moment * 200 && v.frameCount() < moment * 5; spin++)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        // collectReply is left out on purpose: stopDecoder alone must cope with a decoder in
        // mid-frame and with one whose reply is already queued.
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
    // Polling the flag leaves the reply on the port, which is the state under test; collectReply
    // would take it away.
    while (!v.finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The decoder must clear this pointer no later than it shows DSF_FINISHED, or this check would
    // race with it.
    EXPECT_EQ(v.data.share.decoderProc, nullptr) << "no signal can be sent to an ended decoder";
    stopDecoder(&v.data);
    EXPECT_FALSE(v.data.flags & MVF_DECODING);
    v.expectNothingHeld("after the end");
}

TEST(DecoderProcess, StopWithoutADecoderOnlyFreesFrames)
{
    View v;
    // MVF_DECODING was never set, so there is no reply to wait for, and the call must return with
    // an empty list and no current frame.
    stopDecoder(&v.data);
    v.expectNothingHeld("never started");
    EXPECT_EQ(v.data.share.currentFrame, nullptr);
}

}  // namespace
