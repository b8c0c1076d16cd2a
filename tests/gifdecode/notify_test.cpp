// What the decoder tells the view through its application: MUIM_Mascot_FirstReady once,
// when the first frame is complete and decoding goes on, MUIM_Mascot_Shortened with the
// count of frames when the frame budget stopped the run, and MUIM_Set
// MUIA_Mascot_Decoded TRUE once at the end of every run (refused sources, early ends
// and stops included), all run on the main task by the application's input loop.
// A view without an application is told nothing. The view is played by a small class
// whose instance data begins with the view's data model and that records the methods
// it receives; it sits in a real application as the root object of a window. Runs real
// processes; labelled "threads".
#include "harness.h"

#include <marsh/exec.h>
#include <marsh/ext/exec.h>
#include <marsh/ext/graphics.h>
#include <marsh/muimaster.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using gifenc::Bytes;
using gifenc::GifBuilder;
using gifenc::Image;

namespace {

enum class Heard : UBYTE { FirstReady, Shortened, Decoded };

// The stand-in's instance data: the view's data model first, as the decoder expects.
struct StandInData {
    struct MascotViewData view;
    Heard heard[8];
    ULONG heardCount;
    IPTR decodedValue;
    struct Task *ranOn;
    LONG framesAtFirstReady;
    BOOL firstCompleteAtFirstReady;
    LONG shortenedFrames;
};

void hear(struct StandInData *d, Heard what)
{
    if (d->heardCount < sizeof d->heard / sizeof d->heard[0])
        d->heard[d->heardCount] = what;
    d->heardCount++;
    d->ranOn = FindTask(nullptr);
}

IPTR standInDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    struct StandInData *d = (struct StandInData *)INST_DATA(cl, obj);
    switch (msg->MethodID) {
    case MUIM_Mascot_FirstReady: {
        hear(d, Heard::FirstReady);
        struct DecodeShare *share = &d->view.share;
        ObtainSemaphore(&share->lock);
        d->framesAtFirstReady = share->frameCount;
        struct AnimFrame *first = (struct AnimFrame *)GetHead(&share->frames);
        d->firstCompleteAtFirstReady = first != nullptr && (first->flags & AFF_COMPLETE);
        ReleaseSemaphore(&share->lock);
        return 0;
    }
    case MUIM_Mascot_Shortened:
        hear(d, Heard::Shortened);
        d->shortenedFrames = ((const struct MUIP_Mascot_Shortened *)msg)->frames;
        return 0;
    case MUIM_Set: {
        const struct MUIP_Set *set = (const struct MUIP_Set *)msg;
        if (set->Attr == MUIA_Mascot_Decoded) {
            hear(d, Heard::Decoded);
            d->decodedValue = set->Val;
            return 0;
        }
        break;
    }
    }
    return DoSuperMethodA(cl, obj, msg);
}

// The view's share made ready as its set-up makes it, on an 8-bit pen screen.
void prepareShare(struct MascotViewData *v, struct ColorMap *cm, struct BitMap *friendBitMap)
{
    struct DecodeShare *share = &v->share;
    InitSemaphore(&share->lock);
    NewList(&share->frames);
    share->currentIndex = -1;
    share->friendBitMap = friendBitMap;
    share->colorMap = cm;
    v->sigBit = AllocSignal(-1);
    v->replyPort.mp_Flags = PA_SIGNAL;
    v->replyPort.mp_SigBit = UBYTE(v->sigBit);
    v->replyPort.mp_SigTask = FindTask(nullptr);
    NewList(&v->replyPort.mp_MsgList);
}

class Notifications : public ::testing::Test {
protected:
    void SetUp() override
    {
        setCyberGraphics(true);
        setAsyncIO(false);
        standInClass = MUI_CreateCustomClass(nullptr, MUIC_Area, nullptr, sizeof(StandInData), standInDispatcher);
        ASSERT_NE(standInClass, nullptr);
        colorMap = GetColorMap(256);
        friendBitMap = MarshAllocChunkyBitMap(8, 8, PIXFMT_LUT8);
        MarshSetBitMapColorMap(friendBitMap, colorMap);
    }
    void TearDown() override
    {
        destroyView();
        EXPECT_TRUE(MUI_DeleteCustomClass(standInClass));
        FreeBitMap(friendBitMap);
        FreeColorMap(colorMap);
    }

    void destroyView()
    {
        if (standIn == nullptr)
            return;
        stopDecoder(&data()->view);
        FreeSignal(data()->view.sigBit);
        MUI_DisposeObject(app != nullptr ? app : standIn);
        standIn = app = nullptr;
    }

    // A stand-in for the view, the root object of a window of an application unless
    // withApplication is false.
    void makeView(bool withApplication)
    {
        standIn = NewObject(standInClass->mcc_Class, nullptr, TAG_DONE);
        ASSERT_NE(standIn, nullptr);
        *data() = StandInData{};
        prepareShare(&data()->view, colorMap, friendBitMap);
        if (!withApplication)
            return;
        Object *win = MUI_NewObject(MUIC_Window, MUIA_Window_RootObject, standIn, TAG_DONE);
        ASSERT_NE(win, nullptr);
        app = MUI_NewObject(MUIC_Application, MUIA_Application_Base, "GIFNOTIFY", MUIA_Application_Window, win,
                            TAG_DONE);
        ASSERT_NE(app, nullptr);
        ASSERT_NE(muiGlobalInfo(standIn), nullptr);
        ASSERT_EQ(_app(standIn), app);
    }
    struct StandInData *data() { return (struct StandInData *)INST_DATA(standInClass->mcc_Class, standIn); }
    void fromMemory(const Bytes &gif)
    {
        bytes = gif;
        data()->view.share.gifData = bytes.data();
        data()->view.share.gifSize = ULONG(bytes.size());
        data()->view.share.decodeFlags |= DSF_MEMORY;
    }

    // Runs the input loop until the end of the run has been heard (or a generous guard
    // against a hang has passed), then takes the decoder's final reply and drains what
    // is still queued, so that nothing pushed by this run can arrive later.
    void runUntilDecoded(bool started)
    {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        ULONG signals = 0;
        while (!heardDecoded() && std::chrono::steady_clock::now() < guard) {
            DoMethod(app, MUIM_Application_NewInput, &signals);
            if (!heardDecoded() && signals)
                Wait(signals | (1UL << data()->view.sigBit));
        }
        if (started)
            collectReply();
        DoMethod(app, MUIM_Application_NewInput, &signals);
    }
    bool heardDecoded()
    {
        for (ULONG i = 0; i < data()->heardCount && i < 8; i++)
            if (data()->heard[i] == Heard::Decoded)
                return true;
        return false;
    }
    // What MUIM_Mascot_DecoderReply does when the decoder has ended by itself.
    void collectReply()
    {
        WaitPort(&data()->view.replyPort);
        GetMsg(&data()->view.replyPort);
        data()->view.flags &= ~MVF_DECODING;
    }
    std::string heardList()
    {
        std::string s;
        for (ULONG i = 0; i < data()->heardCount && i < 8; i++)
            s += data()->heard[i] == Heard::FirstReady  ? "FirstReady "
                 : data()->heard[i] == Heard::Shortened ? "Shortened "
                                                        : "Decoded ";
        return s.empty() ? "nothing" : s;
    }

    struct MUI_CustomClass *standInClass = nullptr;
    Object *standIn = nullptr;
    Object *app = nullptr;
    struct ColorMap *colorMap = nullptr;
    struct BitMap *friendBitMap = nullptr;
    Bytes bytes;
};

Bytes framesOf(int count)
{
    GifBuilder gb(6, 4);
    gb.globalTable(gifenc::rampPalette(4));
    for (int i = 0; i < count; i++) {
        Image img;
        img.width = 6;
        img.height = 4;
        for (int p = 0; p < 24; p++)
            img.pixels.push_back(uint8_t((p + i) % 4));
        gb.image(img);
    }
    return gb.bytes();
}

// The offset where the n-th image's data starts (its minimum code size byte), found by
// decoding the stream's block structure.
std::size_t imageDataStart(const Bytes &gif, int n)
{
    std::size_t at = 13 + ((gif[10] & 0x80) ? 3u * (2u << (gif[10] & 7)) : 0u);
    for (int seen = 0; at < gif.size();) {
        if (gif[at] == 0x21) {
            at += 2;
            while (at < gif.size() && gif[at] != 0)
                at += gif[at] + 1u;
            at++;
        } else if (gif[at] == 0x2C) {
            const UBYTE packed = gif[at + 9];
            at += 10 + ((packed & 0x80) ? 3u * (2u << (packed & 7)) : 0u);
            if (seen++ == n)
                return at;
            at++;
            while (at < gif.size() && gif[at] != 0)
                at += gif[at] + 1u;
            at++;
        } else {
            at++;
        }
    }
    return gif.size();
}

TEST_F(Notifications, EveryRunEndsWithOneDecodedAndFirstReadyComesOnceWhenDecodingGoesOn)
{
    const Bytes three = framesOf(3);
    // Each 6 x 4 frame on the 8-bit screen: its pixels and its record; the run keeps
    // one frame's pixels for the canvas.
    const UQUAD twoFrames = 2 * (24 + sizeof(struct AnimFrame)) + 24;
    struct Case {
        const char *name;
        Bytes gif;
        bool started;  // the header was accepted and the first frame completed
        const char *heard;
        UQUAD budget = 0;
    } cases[] = {
        {"three frames", three, true, "FirstReady Decoded "},
        {"one frame", framesOf(1), true, "FirstReady Decoded "},
        {"no image at all", framesOf(0), false, "Decoded "},
        {"cut inside the first image", gifenc::truncated(three, imageDataStart(three, 0) + 3), false, "Decoded "},
        {"cut inside the second image", gifenc::truncated(three, imageDataStart(three, 1) + 3), true,
         "FirstReady Decoded "},
        {"not a GIF", Bytes{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, "Decoded "},
        {"three frames with room for two", three, true, "FirstReady Shortened Decoded ", twoFrames},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        destroyView();
        makeView(true);
        fromMemory(c.gif);
        data()->view.share.frameBudget = c.budget;
        struct Process *proc = startDecoder(standIn, &data()->view);
        ASSERT_EQ(proc != nullptr, c.started);
        runUntilDecoded(c.started);

        struct StandInData *d = data();
        EXPECT_EQ(heardList(), c.heard);
        if (c.budget != 0) {
            EXPECT_EQ(d->shortenedFrames, 2) << "the frames that will be played";
        }
        const bool firstReady = std::string(c.heard).rfind("FirstReady", 0) == 0;
        EXPECT_EQ(d->decodedValue, IPTR(TRUE));
        EXPECT_EQ(d->ranOn, FindTask(nullptr)) << "a method ran on another task than the application's";
        if (firstReady) {
            EXPECT_GE(d->framesAtFirstReady, 1);
            EXPECT_TRUE(d->firstCompleteAtFirstReady) << "FirstReady came before the first frame was complete";
        }
        EXPECT_TRUE(MarshWaitForProcesses(0, 5000)) << "the decoder did not end";
    }
}

TEST_F(Notifications, AStoppedRunIsStillHeardAsDecodedOnce)
{
    makeView(true);
    // Long enough that the stop, sent as soon as the start is answered, meets a running
    // decoder; the count of notifications must hold however far it got.
    GifBuilder gb(32, 32);
    gb.globalTable(gifenc::rampPalette(64));
    for (int i = 0; i < 60; i++) {
        Image img;
        img.width = img.height = 32;
        for (int p = 0; p < 32 * 32; p++)
            img.pixels.push_back(uint8_t((p * 7 + i) % 64));
        gb.image(img);
    }
    fromMemory(gb.bytes());
    ASSERT_NE(startDecoder(standIn, &data()->view), nullptr);
    stopDecoder(&data()->view);
    runUntilDecoded(false);
    ULONG decoded = 0;
    for (ULONG i = 0; i < data()->heardCount && i < 8; i++)
        decoded += data()->heard[i] == Heard::Decoded;
    EXPECT_EQ(decoded, 1u) << heardList();
    EXPECT_LE(data()->heardCount, 2u) << heardList();
    EXPECT_EQ(data()->decodedValue, IPTR(TRUE));
    EXPECT_TRUE(MarshWaitForProcesses(0, 5000)) << "the decoder did not end";
}

TEST_F(Notifications, AViewWithoutAnApplicationIsToldNothing)
{
    makeView(false);
    ASSERT_EQ(muiGlobalInfo(standIn), nullptr);
    fromMemory(framesOf(3));
    ASSERT_NE(startDecoder(standIn, &data()->view), nullptr);
    collectReply();
    EXPECT_EQ(data()->view.share.frameCount, 3);
    EXPECT_TRUE(data()->view.share.decodeFlags & DSF_WHOLEFILE);
    EXPECT_EQ(heardList(), "nothing");
    EXPECT_TRUE(MarshWaitForProcesses(0, 5000)) << "the decoder did not end";
}

}  // namespace
