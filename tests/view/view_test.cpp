// The mascot view in a window on the headless display: creation rules and attributes,
// set-up with the decoder (memory GIFs and real files), the see-through first draw,
// scaling, the animation's timing and controls, bubbles, the drag that reopens the
// window, the Hotlist and the clean-up that leaves nothing behind. The decoder runs as
// its own process, so this program also runs under ThreadSanitizer.
#include "viewfixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <unistd.h>

namespace viewtest {
namespace {

// The first number of an entry is the frame's delay in hundredths of a second, so the frames stand
// for 250, 500 and 100 ms and a cycle lasts 850 ms. The timing tests below count on these figures
// and on the left half being opaque, the right half transparent.
const gifenc::Bytes THREE_FRAMES = makeGif(16, 8, {{25, 0, 3}, {50, 1, 3}, {10, 2, 3}});
// A delay of 40 puts the first tick at 400 ms. Tests that read pixels use x = 2 for the opaque red
// half and x = 12 for the transparent one, both taken from this picture's 16 x 8.
const gifenc::Bytes ONE_FRAME = makeGif(16, 8, {{40, 0, 3}});

// Every change of the current frame, with the virtual time it happened at.
struct FrameLog {
    // First the frame's index, then the time in milliseconds. Tests measure from the first entry,
    // so a log has to be attached before the window opens if the first frame is to be the zero
    // point.
    std::vector<std::pair<LONG, UQUAD>> changes;
};

IPTR noteFrame(Object *, IPTR *words)
{
    // The words are the arguments that follow the hook in the notification set up by watchFrames:
    // the log, then the value that triggered it.
    auto *log = (FrameLog *)words[0];
    // The value travels as an unsigned word; the cast through the signed type keeps -1, which
    // stands for "no frame", as -1.
    log->changes.push_back({(LONG)(SIPTR)words[1], MarshNowMillis()});
    return 0;
}

void watchFrames(Object *view, FrameLog *log)
{
    // The 4 counts the words after it: MUIM_CallHook, the hook, the log and the trigger value. It
    // must be changed together with them. The notification keeps the bare pointer, so the log has
    // to live until the view is disposed of; the tests dispose of the application before their log
    // goes out of scope.
    DoMethod(view, MUIM_Notify, MUIA_Mascot_CurrentFrame, MUIV_EveryTime, MUIV_Notify_Self, 4, MUIM_CallHook, noteFrame,
             log, MUIV_TriggerValue);
}

// x and y count from the window's top left corner. The window's place is read anew at each call,
// so the same point can be asked for before and after a drag. The window must be open, since its
// structure is read.
ULONG screenAt(const Ui &ui, LONG x, LONG y)
{
    struct Window *w = ui.window();
    return MarshScreenPixel(w->LeftEdge + x, w->TopEdge + y);
}

// The counterpart of screenAt for the same point: when both give the same colour where the figure
// is transparent, the figure lets the desktop through.
ULONG desktopAt(const Ui &ui, LONG x, LONG y)
{
    struct Window *w = ui.window();
    return MarshDesktopPixel(w->LeftEdge + x, w->TopEdge + y);
}

// Opening can be refused, as it is for a view whose file is missing and that has KeepOnError off,
// so the attribute is read back after it is set. The result is what became of the window, not what
// was asked.
BOOL openUi(const Ui &ui)
{
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    return attr(ui.win, MUIA_Window_Open) != 0;
}

// ---- Creation ----------------------------------------------------------------------

TEST_F(ViewTest, CreationNeedsAPictureSource)
{
    // It only lends its address to the data tag. What creation checks is that the size tag is
    // there: leaving it out is refused, while a size of 0 is accepted although no picture can come
    // of it.
    UBYTE byte = 0;
    struct Case {
        const char *name;
        std::vector<struct TagItem> tags;
        bool made;
    } cases[] = {
        {"no source at all", {{TAG_DONE, 0}}, false},
        {"memory data without a size tag", {{MUIA_Mascot_GifData, (IPTR)&byte}, {TAG_DONE, 0}}, false},
        {"memory data with a size of 0",
         {{MUIA_Mascot_GifData, (IPTR)&byte}, {MUIA_Mascot_GifSize, 0}, {TAG_DONE, 0}},
         true},
        {"a file name", {{MUIA_Mascot_GifFile, (IPTR) "x.gif"}, {TAG_DONE, 0}}, true},
    };
    for (const Case &c : cases) {
        Object *view = NewObjectA(mascotViewClass->mcc_Class, nullptr, c.tags.data());
        EXPECT_EQ(view != nullptr, c.made) << c.name;
        DisposeObject(view);
    }
}

TEST_F(ViewTest, ScaleIsAcceptedFrom10To400ButNot100)
{
    struct Case {
        // 9 and 10, and 400 and 401, sit on either side of the limits. 100 is within them but asks
        // for no change of size, so the flag stays clear. A refused value does not stop the
        // creation: the view is made and simply is not scaled.
        LONG scale;
        bool scaled;
    } cases[] = {{9, false}, {10, true}, {50, true}, {100, false}, {400, true}, {401, false}, {-50, false}};
    for (const Case &c : cases) {
        Object *view = NewObject(mascotViewClass->mcc_Class, nullptr, MUIA_Mascot_GifFile, "x.gif",
                                 MUIA_Mascot_Scale, c.scale, TAG_DONE);
        ASSERT_NE(view, nullptr);
        auto *data = (MascotViewData *)INST_DATA(mascotViewClass->mcc_Class, view);
        EXPECT_EQ((data->flags & MVF_SCALED) != 0, c.scaled) << "scale " << c.scale;
        DisposeObject(view);
    }
}

TEST_F(ViewTest, BooleanAttributesTakeAnyNonZeroValueAndOnlyRealChangesNotify)
{
    Object *view = NewObject(mascotViewClass->mcc_Class, nullptr, MUIA_Mascot_GifFile, "x.gif",
                             MUIA_Mascot_Playing, 7, MUIA_Mascot_Transparent, 0, TAG_DONE);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(attr(view, MUIA_Mascot_Playing), 1u);
    EXPECT_EQ(attr(view, MUIA_Mascot_Transparent), 0u);
    EXPECT_EQ(attr(view, MUIA_Mascot_CurrentFrame), IPTR(-1)) << "no frame before the first arrives";
    int runNotes = 0, playingNotes = 0;
    // The plus sign turns the lambda into a plain function pointer. That is needed because the
    // hook goes through a variable argument list as one word, where a lambda object would not do.
    auto count = +[](Object *, IPTR *words) -> IPTR {
        ++*(int *)words[0];
        return 0;
    };
    DoMethod(view, MUIM_Notify, MUIA_Mascot_Run, MUIV_EveryTime, MUIV_Notify_Self, 3, MUIM_CallHook, count, &runNotes);
    DoMethod(view, MUIM_Notify, MUIA_Mascot_Playing, MUIV_EveryTime, MUIV_Notify_Self, 3, MUIM_CallHook, count,
             &playingNotes);
    // 7 at creation and 5 here are both kept as 1, so old and new value are equal and no
    // notification goes out. If the raw numbers were compared, this would count as a change.
    SetAttrs(view, MUIA_Mascot_Run, 5, TAG_DONE);
    EXPECT_EQ(runNotes, 0) << "already playing: no change";
    EXPECT_EQ(playingNotes, 0);
    // Run and Playing show one state under two names: one real change has to reach the listeners
    // of both, once each.
    SetAttrs(view, MUIA_Mascot_Run, FALSE, TAG_DONE);
    EXPECT_EQ(runNotes, 1);
    EXPECT_EQ(playingNotes, 1);
    EXPECT_EQ(attr(view, MUIA_Mascot_Playing), 0u);
    SetAttrs(view, MUIA_Mascot_Failed, 3, TAG_DONE);
    EXPECT_EQ(attr(view, MUIA_Mascot_Failed), 1u);
    DisposeObject(view);
}

// ---- Set-up, drawing, scaling -------------------------------------------------------

TEST_F(ViewTest, TheFirstDrawShowsTheDesktopThroughTransparentPixels)
{
    for (BOOL transparent : {TRUE, FALSE}) {
        // With WaitDecode set the frame is there when the window has opened, so the pixels can be
        // checked after one pump without waiting for the decoder.
        Ui ui = buildMemory(ONE_FRAME, {{MUIA_Mascot_WaitDecode, TRUE}, {MUIA_Mascot_Transparent, (IPTR)transparent}});
        ASSERT_NE(ui.app, nullptr);
        ASSERT_TRUE(openUi(ui));
        pump(ui.app);
        EXPECT_EQ(attr(ui.view, MUIA_Mascot_FrameCount), 1u);
        EXPECT_EQ(attr(ui.view, MUIA_Mascot_Decoded), 1u);
        ASSERT_EQ(attr(ui.view, MUIA_Mascot_CurrentFrame), 0u);
        EXPECT_EQ(_width(ui.view), 16);
        EXPECT_EQ(_height(ui.view), 8);
        EXPECT_EQ(screenAt(ui, 2, 2), RED) << "the opaque half";
        // The right half is transparent: the desktop when drawn through the mask, the
        // frame's own pixel when drawn opaque.
        struct AnimFrame *frame = ui.data()->share.currentFrame;
        // The expected colour of the opaque case is read from the frame's bitmap, not written down
        // here, because a transparent pixel's colour is whatever the decoder left in it. The
        // bitmap needs a RastPort of its own to be read through. The picture is not scaled, so
        // (12, 4) is the same point in bitmap and window.
        ASSERT_NE(frame, nullptr);
        struct RastPort rp;
        InitRastPort(&rp);
        rp.BitMap = frame->bitMap;
        UBYTE rgb[3];
        ReadPixelArray(rgb, 0, 0, 3, &rp, 12, 4, 1, 1, RECTFMT_RGB);
        // Packs the three bytes as 0xRRGGBB, the form that the screen's pixels are compared in:
        // 255, 0, 0 becomes 0xFF0000.
        const ULONG framePixel = (ULONG(rgb[0]) << 16) | (ULONG(rgb[1]) << 8) | rgb[2];
        const ULONG want = transparent ? desktopAt(ui, 12, 4) : framePixel;
        EXPECT_EQ(screenAt(ui, 12, 4), want) << (transparent ? "see-through" : "opaque");
        MUI_DisposeObject(ui.app);
    }
}

TEST_F(ViewTest, ScaledViewsTakeScalerDivSizesAndDrawScaledFrames)
{
    struct Case {
        LONG scale;
    } cases[] = {{50}, {200}, {100}};
    for (const Case &c : cases) {
        Ui ui = buildMemory(ONE_FRAME, {{MUIA_Mascot_WaitDecode, TRUE}, {MUIA_Mascot_Scale, (IPTR)c.scale}});
        ASSERT_TRUE(openUi(ui)) << c.scale;
        pump(ui.app);
        // Worked through for the 16 x 8 picture: 50 gives 8 x 4, 200 gives 32 x 16 and 100 leaves
        // it at 16 x 8. The scaled bitmap must have exactly the size that the layout was given, so
        // both are held against these two numbers.
        const WORD wantW = WORD(ScalerDiv(16, UWORD(c.scale), 100)), wantH = WORD(ScalerDiv(8, UWORD(c.scale), 100));
        EXPECT_EQ(_width(ui.view), wantW) << "scale " << c.scale;
        EXPECT_EQ(_height(ui.view), wantH) << "scale " << c.scale;
        struct AnimFrame *frame = ui.data()->share.currentFrame;
        ASSERT_NE(frame, nullptr);
        if (c.scale == 100) {
            EXPECT_EQ(frame->scaledBitMap, nullptr) << "no scaled images without scaling";
        } else {
            ASSERT_NE(frame->scaledBitMap, nullptr) << c.scale;
            EXPECT_EQ(GetBitMapAttr(frame->scaledBitMap, BMA_WIDTH), ULONG(wantW));
            EXPECT_EQ(GetBitMapAttr(frame->scaledBitMap, BMA_HEIGHT), ULONG(wantH));
            EXPECT_NE(frame->scaledMask, nullptr);
        }
        EXPECT_EQ(screenAt(ui, 0, 0), RED) << "scale " << c.scale;
        // wantW / 2 - 1 is the last column of the opaque half: 3 at a scale of 50, 15 at 200.
        // Together with the corner checked next, which must show the desktop, it catches a mask
        // scaled differently from its picture.
        EXPECT_EQ(screenAt(ui, wantW / 2 - 1, wantH - 1), RED) << "scale " << c.scale;
        EXPECT_EQ(screenAt(ui, wantW - 1, wantH - 1), desktopAt(ui, wantW - 1, wantH - 1)) << "scale " << c.scale;
        MUI_DisposeObject(ui.app);
    }
}

// What reaches the display tells, pixel by pixel, where the figure's window shows the
// desktop: exactly where the frame's mask is clear, at every scale, and nowhere when
// frames are drawn opaque. The oracle is the GIF itself and the nearest-pixel rule of
// scaling (destination d takes source (2d + 1) * m / 2n), not the view's own mask.
TEST_F(ViewTest, TheWindowsCoverageIsTheFramesMask)
{
    constexpr int W = 24, H = 16;
    // Transparent outside a disc around (11, 7) and on every fifth diagonal within it. (11, 7)
    // itself is opaque: distance 0, and 18 % 5 is 3. (10, 5) is near the middle but transparent,
    // as 15 % 5 is 0. The diagonals make a mirrored or shifted mask differ from the right one.
    auto transparentAt = [](int x, int y) { return (x - 11) * (x - 11) + (y - 7) * (y - 7) > 40 || (x + y) % 5 == 0; };
    gifenc::GifBuilder gif(W, H);
    gif.globalTable({RED, GREEN, BLUE, WHITE});
    gifenc::Image img;
    img.width = W;
    img.height = H;
    img.control = gifenc::Control{40, 1, 3};
    // Index 3 is used for transparent pixels alone; opaque ones take 0 to 2 from (x + y) % 3. So
    // the index by itself says what the mask must be, and neighbouring opaque pixels differ in
    // colour without that showing in the coverage.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            img.pixels.push_back(uint8_t(transparentAt(x, y) ? 3 : (x + y) % 3));
    gif.image(img);
    const gifenc::Bytes picture = gif.bytes();
    struct Case {
        LONG scale;
        BOOL transparent;
    } cases[] = {{100, TRUE}, {200, TRUE}, {100, FALSE}};
    for (const Case &c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale) + (c.transparent ? "" : ", drawn opaque"));
        Ui ui = buildMemory(picture, {{MUIA_Mascot_WaitDecode, TRUE},
                                      {MUIA_Mascot_Scale, (IPTR)c.scale},
                                      {MUIA_Mascot_Transparent, (IPTR)c.transparent}});
        ASSERT_TRUE(openUi(ui));
        pump(ui.app);
        ULONG width = 0, height = 0;
        // One byte for each pixel of the window, row after row, not 0 where the window covers the
        // desktop. The sizes are checked before the loops because the index into it is computed
        // from the expected width and height.
        const std::vector<UBYTE> coverage = MarshWindowCoverage(MarshWindowID(ui.window()), &width, &height);
        const int sw = ScalerDiv(W, UWORD(c.scale), 100), sh = ScalerDiv(H, UWORD(c.scale), 100);
        ASSERT_EQ(width, ULONG(sw));
        ASSERT_EQ(height, ULONG(sh));
        // Both masks are drawn as text, '#' for covered and '.' for see-through with a line for
        // each row, so that a failure prints the two shapes one below the other instead of a
        // single wrong pixel.
        std::string got, want;
        for (int y = 0; y < sh; y++) {
            for (int x = 0; x < sw; x++) {
                // The middle of the destination pixel is carried back to the source, in whole
                // numbers. At a scale of 200 sw is 48: x = 0 and 1 give 24 / 96 and 72 / 96, both
                // 0, and x = 2 gives 120 / 96, which is 1. At 100 the formula returns x itself.
                const int sx = (2 * x + 1) * W / (2 * sw), sy = (2 * y + 1) * H / (2 * sh);
                got += coverage[std::size_t(y) * width + std::size_t(x)] ? '#' : '.';
                want += c.transparent && transparentAt(sx, sy) ? '.' : '#';
            }
            got += '\n';
            want += '\n';
        }
        EXPECT_EQ(got, want);
        MUI_DisposeObject(ui.app);
    }
}

TEST_F(ViewTest, ARealFileDecodesWhileTheWindowIsOpen)
{
    const std::string file = std::string(PQ_TESTDATA) + "/gif-real/animated-red-blue.gif";
    if (access(file.c_str(), R_OK) != 0)
        GTEST_SKIP() << "no test data: " << file << " (see the test \"testdata\")";
    Ui ui = build(MUIA_Mascot_GifFile, file.c_str());
    ASSERT_TRUE(openUi(ui));
    // A small file may be decoded to its end before the test looks; the order to
    // decode stays outstanding until the loop collects the decoder's final reply.
    EXPECT_NE(ui.data()->flags & MVF_DECODING, 0u) << "set-up starts a decoder";
    // The decoder pushes Decoded before it replies, so a busy machine may run the push
    // first: the reply is waited for as well.
    pumpUntil(ui.app, [&] { return attr(ui.view, MUIA_Mascot_Decoded) != 0 && !(ui.data()->flags & MVF_DECODING); });
    EXPECT_EQ(attr(ui.view, MUIA_Mascot_Decoded), 1u);
    EXPECT_GT(attr(ui.view, MUIA_Mascot_FrameCount), 1u);
    EXPECT_NE(ui.data()->share.currentFrame, nullptr);
    EXPECT_EQ(ui.data()->flags & MVF_DECODING, 0u) << "the final reply was collected";
    // Closing the window undoes the set-up but leaves the object alive, so the view's data can
    // still be read below, until the application is disposed of. This is where frames, timers, the
    // copy of the background and the drag gadget have to be gone.
    SetAttrs(ui.win, MUIA_Window_Open, FALSE, TAG_DONE);
    EXPECT_TRUE(IsListEmpty(&ui.data()->share.frames)) << "clean-up frees every frame";
    EXPECT_EQ(ui.data()->share.currentFrame, nullptr);
    EXPECT_EQ(ui.data()->flags & (MVF_SETUP | MVF_SHOWN | MVF_ANIMTIMER | MVF_BUBBLETIMER | MVF_EVENTS), 0u);
    EXPECT_EQ(ui.data()->backBitMap, nullptr);
    EXPECT_EQ(ui.data()->dragGadget, nullptr);
    MUI_DisposeObject(ui.app);
}

TEST_F(ViewTest, AMissingFileKeepsAnEmptyViewOrRefusesTheWindow)
{
    for (BOOL keep : {TRUE, FALSE}) {
        // An empty view has no size; a companion gives the window one of its own.
        Ui ui;
        ui.view = NewObject(mascotViewClass->mcc_Class, nullptr, MUIA_Mascot_GifFile, "/nonexistent/none.gif",
                            MUIA_Mascot_KeepOnError, keep, TAG_DONE);
        ui.group = MUI_NewObject(MUIC_Group, MUIA_Group_Child, ui.view, MUIA_Group_Child,
                                 MUI_NewObject(MUIC_Rectangle, MUIA_FixWidth, 10, MUIA_FixHeight, 10, TAG_DONE),
                                 TAG_DONE);
        ui.win = MUI_NewObject(MUIC_Window, MUIA_Window_Borderless, TRUE, MUIA_Window_RootObject, ui.group, TAG_DONE);
        ui.app = NewObject(appClass->mcc_Class, nullptr, MUIA_Application_Window, ui.win, TAG_DONE);
        ASSERT_NE(ui.app, nullptr);
        // The same value is expected from both checks: with KeepOnError on, the window opens and
        // the view reports the failure; with it off, the window stays shut and Failed stays 0,
        // since no view was kept that could be in that state.
        EXPECT_EQ(openUi(ui), keep) << "KeepOnError " << keep;
        pump(ui.app);
        EXPECT_EQ(attr(ui.view, MUIA_Mascot_Failed), IPTR(keep)) << "KeepOnError " << keep;
        EXPECT_EQ(attr(ui.view, MUIA_Mascot_Playing), 0u);
        EXPECT_EQ(ui.data()->share.currentFrame, nullptr);
        EXPECT_EQ(ui.data()->flags & MVF_DECODING, 0u);
        EXPECT_EQ(DoMethod(ui.view, MUIM_Mascot_Play, MUIV_Mascot_Play_Run), 0u) << "a failed view does not play";
        MUI_DisposeObject(ui.app);
    }
}

// ---- Animation ---------------------------------------------------------------------

TEST_F(ViewTest, TimerPeriodsFollowTheDelayAndTheTimeFactor)
{
    // clang-format off
    struct Case {
        ULONG delay;
        // A positive factor divides the period and a negative one multiplies it; 0 and -1 count as
        // 1. Delay 25 is 250 ms: factor 3 gives 83, rounded down, and -2 gives 500. With INT32_MIN
        // the product, 500 times 2147483648 for a delay of 50, no longer fits 32 bits and is held
        // at the largest value.
        LONG factor;
        ULONG millis;
    } cases[] = {
        {25, 1, 250},   {25, 2, 125},         {25, 3, 83},          {25, -2, 500},
        {25, 0, 250},   {25, -1, 250},        {7000, 1, 70000},     {50, -65536, 32768000},
        // Never 0, however fast; never more than 32 bits, however slow.
        {0, 1, 1},      {0, -3, 1},           {1, 1000, 1},         {10, 2147483647, 1},
        {50, INT32_MIN, 0xFFFFFFFF},          {65535, INT32_MIN, 0xFFFFFFFF},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(tickPeriod(c.delay, c.factor), c.millis) << "delay " << c.delay << " factor " << c.factor;
}

// Frames whose delay is 0 or 1 are shown for a tenth of a second each, as web browsers
// show them, instead of as fast as the machine can go.
TEST_F(ViewTest, FramesWithoutADelayPlayAtTenFramesASecond)
{
    struct Case {
        const char *name;
        int delay;
        LONG factor;
        // Milliseconds after the first frame appeared. Five changes in an animation of three
        // frames take it past the end and round again, so the step from the last frame to the
        // first is timed too. The factor applies to the tenth of a second: 100 / 2 is 50, 100 * 3
        // is 300.
        std::vector<UQUAD> at;
    } cases[] = {
        {"delays of 0", 0, 1, {0, 100, 200, 300, 400}},
        {"delays of 1", 1, 1, {0, 100, 200, 300, 400}},
        {"delays of 0, twice as fast", 0, 2, {0, 50, 100, 150, 200}},
        {"delays of 0, three times slower", 0, -3, {0, 300, 600, 900, 1200}},
    };
    for (const Case &c : cases) {
        Ui ui = buildMemory(makeGif(16, 8, {{c.delay, 0, 3}, {c.delay, 1, 3}, {c.delay, 2, 3}}),
                            {{MUIA_Mascot_WaitDecode, TRUE},
                             {MUIA_Mascot_TimeFactor, (IPTR)c.factor},
                             {MUIA_Mascot_BubblePos, MUIV_Mascot_BubblePos_None}});
        // Attached before the window opens, because the first frame's appearance is the zero point
        // of the times compared below.
        FrameLog log;
        watchFrames(ui.view, &log);
        ASSERT_TRUE(openUi(ui)) << c.name;
        pump(ui.app);
        ASSERT_FALSE(log.changes.empty()) << c.name;
        pumpFor(ui.app, int(c.at.back()) + 5, 5);
        std::vector<UQUAD> at;
        for (const auto &change : log.changes)
            at.push_back(change.second - log.changes[0].second);
        // Cuts off changes beyond those listed, but does not fill up a log that is too short: the
        // shorter list then fails the comparison.
        at.resize(std::min(at.size(), c.at.size()));
        EXPECT_EQ(at, c.at) << c.name;
        MUI_DisposeObject(ui.app);
    }
}

// The toolkit's timer takes 16 bits of milliseconds; a longer period runs the timer
// several times, and only the last run moves the frame on.
TEST_F(ViewTest, LongPeriodsAreWaitedOutInRunsOfTheTimer)
{
    struct Case {
        const char *name;
        int delay;
        LONG factor;
        UQUAD millis;
    } cases[] = {
        {"a delay of 70 seconds", 7000, 1, 70000},
        {"the largest delay", 65535, 1, 655350},
        {"65536 times slower", 25, -65536, 16384000},
        {"the slowest factor", 25, INT32_MIN, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        Ui ui = buildMemory(makeGif(16, 8, {{c.delay, 0, 3}, {c.delay, 1, 3}}),
                            {{MUIA_Mascot_WaitDecode, TRUE},
                             {MUIA_Mascot_TimeFactor, (IPTR)c.factor},
                             {MUIA_Mascot_BubblePos, MUIV_Mascot_BubblePos_None}});
        ASSERT_TRUE(openUi(ui)) << c.name;
        pump(ui.app);
        MascotViewData *data = ui.data();
        ASSERT_EQ(attr(ui.view, MUIA_Mascot_CurrentFrame), 0u) << c.name;
        ASSERT_TRUE(data->flags & MVF_ANIMTIMER) << c.name;
        // Each tick of the timer, as the toolkit would give it, until the frame moves.
        UQUAD waited = data->animIhn.ihn_Millis;
        ULONG runs = 1;
        // The tick is called directly and no virtual time has to pass, which makes even a period
        // of weeks quick to test. The slowest case needs 65537 runs, so the bound leaves room for
        // it and still ends the loop if the frame never moves.
        while (attr(ui.view, MUIA_Mascot_CurrentFrame) == 0 && runs < 100000) {
            DoMethod(ui.view, MUIM_Mascot_Tick);
            // Asked again after the tick: once the frame has moved, the timer holds the new
            // frame's period, which must not be added to the time waited for the old one.
            if (attr(ui.view, MUIA_Mascot_CurrentFrame) == 0) {
                ASSERT_GT(data->animIhn.ihn_Millis, 0u) << c.name << ", run " << runs;
                waited += data->animIhn.ihn_Millis;
                runs++;
            }
        }
        EXPECT_EQ(attr(ui.view, MUIA_Mascot_CurrentFrame), 1u) << c.name;
        EXPECT_EQ(waited, c.millis) << c.name;
        // The period divided by the longest run, rounded up: 70000 ms takes 2 runs, and 655350 ms
        // exactly 10. The sum is made in 64 bits, since adding 65534 to 0xFFFFFFFF would overflow
        // 32. How the time is split between the runs is left open; their sum and number are fixed.
        EXPECT_EQ(runs, ULONG((c.millis + 65534) / 65535)) << c.name;
        MUI_DisposeObject(ui.app);
    }
}

TEST_F(ViewTest, FramesAdvanceWithTheirDelaysAndLoop)
{
    for (LONG factor : {1, 2, -2}) {
        Ui ui = buildMemory(THREE_FRAMES, {{MUIA_Mascot_WaitDecode, TRUE},
                                           {MUIA_Mascot_TimeFactor, (IPTR)factor},
                                           {MUIA_Mascot_BubblePos, MUIV_Mascot_BubblePos_None}});
        FrameLog log;
        watchFrames(ui.view, &log);
        ASSERT_TRUE(openUi(ui));
        pump(ui.app);
        ASSERT_FALSE(log.changes.empty());
        const UQUAD start = log.changes[0].second;
        // 85 is the sum of the three delays, so this plays three cycles and a little more: 2555 ms
        // for factor 1. The comparison needs five changes, which come within the second cycle.
        pumpFor(ui.app, 3 * tickPeriod(85, factor) + 5);
        std::vector<LONG> frames;
        std::vector<UQUAD> at;
        for (const auto &[frame, when] : log.changes) {
            frames.push_back(frame);
            at.push_back(when - start);
        }
        const UQUAD p0 = tickPeriod(25, factor), p1 = tickPeriod(50, factor), p2 = tickPeriod(10, factor);
        // This has to stop the test when it fails: the ranges below reach to begin() + 5, which
        // lies beyond the end of a shorter list.
        ASSERT_GE(frames.size(), 5u) << "factor " << factor;
        EXPECT_EQ(std::vector<LONG>(frames.begin(), frames.begin() + 5), (std::vector<LONG>{0, 1, 2, 0, 1}))
            << "factor " << factor;
        // For factor 1 the times are 0, 250, 750, 850 and 1100: each frame stays for its own
        // delay, and the fourth entry is the first frame again. The clock is virtual, so exact
        // equality can be asked for.
        EXPECT_EQ(std::vector<UQUAD>(at.begin(), at.begin() + 5),
                  (std::vector<UQUAD>{0, p0, p0 + p1, p0 + p1 + p2, 2 * p0 + p1 + p2}))
            << "factor " << factor;
        MUI_DisposeObject(ui.app);
    }
}

// Does by hand what the decoder does when it delivers a frame. The index is the count before it is
// raised, so frames are numbered from 0 in list order. The memory is cleared, so the frame has no
// bitmaps; that is enough for ticks on a view that is not shown. The caller frees the frames with
// freeFrames.
struct AnimFrame *appendFrame(MascotViewData *data, WORD delay, bool complete)
{
    auto *frame = (struct AnimFrame *)AllocVec(sizeof(struct AnimFrame), MEMF_PUBLIC | MEMF_CLEAR);
    frame->delay = delay;
    frame->index = data->share.frameCount++;
    frame->flags = complete ? ULONG(AFF_COMPLETE) : ULONG(0);
    AddTail(&data->share.frames, &frame->node);
    return frame;
}

// A decoder slower than the animation, played by hand on a view that is not shown:
// before each tick the decoder does what the step says; the tick then sets the timer,
// keeps or moves the frame and holds or not.
TEST_F(ViewTest, TheCurrentFrameIsHeldWhileTheDecoderLags)
{
    enum Decoder { Nothing, AppendIncomplete, AppendComplete, Complete };
    struct Step {
        Decoder before;
        // What the tick leaves in the timer. While no next frame exists it looks again after 100
        // ms. In the second case 100 and 400 add up to the 500 ms of a delay of 50. In the first,
        // 100 and 300 already exceed the 300 ms of a delay of 30, so the frame moves at the tick
        // that finds the next one complete. The closing 500 is the second frame's own delay.
        UWORD millis;
        bool moved;
        bool holding;
    };
    // clang-format off
    struct Case {
        const char *name;
        WORD delay;
        std::vector<Step> steps;
    } cases[] = {
        {"held past its delay, then shown at once", 30,
         {{Nothing, 100, false, true}, {AppendIncomplete, 300, false, true}, {Complete, 500, true, false}}},
        {"held short of its delay, then the rest of it", 50,
         {{Nothing, 100, false, true}, {AppendComplete, 400, false, true}, {Nothing, 500, true, false}}},
    };
    // clang-format on
    for (const Case &c : cases) {
        // The window is not opened, so no decoder is started that could add frames between the
        // steps or take the lock.
        Ui ui = buildMemory(ONE_FRAME, {{MUIA_Mascot_BubblePos, MUIV_Mascot_BubblePos_None}});
        ASSERT_NE(ui.app, nullptr);
        MascotViewData *data = ui.data();
        data->share.currentFrame = appendFrame(data, c.delay, true);
        struct AnimFrame *second = nullptr;
        for (std::size_t i = 0; i < c.steps.size(); i++) {
            const Step &step = c.steps[i];
            if (step.before == AppendIncomplete || step.before == AppendComplete)
                second = appendFrame(data, 50, step.before == AppendComplete);
            if (step.before == Complete)
                second->flags |= AFF_COMPLETE;
            DoMethod(ui.view, MUIM_Mascot_Tick);
            EXPECT_EQ(data->animIhn.ihn_Millis, step.millis) << c.name << ", tick " << i;
            // Until a step appends it, second is null while the current frame is not, so the
            // comparison gives false, which is what those steps expect.
            EXPECT_EQ(data->share.currentFrame == second, step.moved) << c.name << ", tick " << i;
            EXPECT_EQ((data->flags & MVF_HOLD) != 0, step.holding) << c.name << ", tick " << i;
        }
        // The order matters: pausing takes the timer away first, so that no tick can follow a
        // frame that freeFrames has released. Closing a window would free the frames, but none was
        // opened here, so it is done by hand.
        DoMethod(ui.view, MUIM_Mascot_Play, 0);
        freeFrames(data);
        MUI_DisposeObject(ui.app);
    }
}

TEST_F(ViewTest, PausePlayRewindAndOnce)
{
    Ui ui = buildMemory(THREE_FRAMES,
                        {{MUIA_Mascot_WaitDecode, TRUE}, {MUIA_Mascot_BubblePos, MUIV_Mascot_BubblePos_None}});
    ASSERT_TRUE(openUi(ui));
    pump(ui.app);
    ASSERT_EQ(attr(ui.view, MUIA_Mascot_CurrentFrame), 0u);

    EXPECT_EQ(DoMethod(ui.view, MUIM_Mascot_Play, 0), IPTR(TRUE)) << "pause";
    EXPECT_EQ(attr(ui.view, MUIA_Mascot_Playing), 0u);
    EXPECT_EQ(ui.data()->flags & MVF_ANIMTIMER, 0u);
    pumpFor(ui.app, 1000, 10);
    EXPECT_EQ(attr(ui.view, MUIA_Mascot_CurrentFrame), 0u) << "a paused view keeps its frame";

    DoMethod(ui.view, MUIM_Mascot_Play, MUIV_Mascot_Play_Run);
    EXPECT_EQ(attr(ui.view, MUIA_Mascot_CurrentFrame), 1u) << "play moves on at once";
    EXPECT_EQ(attr(ui.view, MUIA_Mascot_Playing), 1u);
    EXPECT_NE(ui.data()->flags & MVF_ANIMTIMER, 0u);

    DoMethod(ui.view, MUIM_Mascot_Play, MUIV_Mascot_Play_Run | MUIV_Mascot_Play_Rewind);
    EXPECT_EQ(attr(ui.view, MUIA_Mascot_CurrentFrame), 0u) << "rewind shows the first frame";
    // 240 ms and then 20 more straddle the first frame's 250 ms: still shown after the first wait,
    // replaced after the second. This proves that the rewind started the delay afresh.
    pumpFor(ui.app, 240);
    EXPECT_EQ(attr(ui.view, MUIA_Mascot_CurrentFrame), 0u) << "and holds it for its delay";
    pumpFor(ui.app, 20);
    EXPECT_EQ(attr(ui.view, MUIA_Mascot_CurrentFrame), 1u);

    // Once: one whole cycle from the frame shown, ending on it again.
    FrameLog log;
    // Attached while frame 1 is shown, so that frame is not logged at the start. Run moves on at
    // once, which gives 2, then 0, and the 1 that ends the cycle.
    watchFrames(ui.view, &log);
    DoMethod(ui.view, MUIM_Mascot_Play, MUIV_Mascot_Play_Run | MUIV_Mascot_Play_Once);
    // More than three cycles of 850 ms, so a view that did not stop after one would have logged
    // further frames.
    pumpFor(ui.app, 3000, 5);
    std::vector<LONG> frames;
    for (const auto &change : log.changes)
        frames.push_back(change.first);
    EXPECT_EQ(frames, (std::vector<LONG>{2, 0, 1}));
    EXPECT_EQ(attr(ui.view, MUIA_Mascot_Playing), 0u);
    EXPECT_EQ(ui.data()->flags & (MVF_ANIMTIMER | MVF_STOPAT), 0u);
    MUI_DisposeObject(ui.app);
}

TEST_F(ViewTest, AStillPictureStopsItself)
{
    Ui ui = buildMemory(ONE_FRAME,
                        {{MUIA_Mascot_WaitDecode, TRUE}, {MUIA_Mascot_BubblePos, MUIV_Mascot_BubblePos_None}});
    ASSERT_TRUE(openUi(ui));
    pump(ui.app);
    EXPECT_EQ(attr(ui.view, MUIA_Mascot_Playing), 1u) << "until its first tick";
    // The tick that finds no second frame comes at 400 ms, after the picture's delay of 40. The
    // view then stops and gives up its timer, but the frame stays on show.
    pumpFor(ui.app, 450, 5);
    EXPECT_EQ(attr(ui.view, MUIA_Mascot_Playing), 0u);
    EXPECT_EQ(ui.data()->flags & MVF_ANIMTIMER, 0u);
    EXPECT_EQ(attr(ui.view, MUIA_Mascot_CurrentFrame), 0u);
    MUI_DisposeObject(ui.app);
}

TEST_F(ViewTest, SeeksAreClampedAndIgnoredWithoutFrames)
{
    Ui ui = buildMemory(THREE_FRAMES, {{MUIA_Mascot_WaitDecode, TRUE},
                                       {MUIA_Mascot_Playing, FALSE},
                                       {MUIA_Mascot_BubblePos, MUIV_Mascot_BubblePos_None}});
    ASSERT_TRUE(openUi(ui));
    pump(ui.app);
    struct Case {
        // The view is created paused, so no tick can move the frame between a seek and its check.
        // The last seek goes to a frame in the middle, to show that a clamped one leaves nothing
        // stuck at the end.
        LONG asked, shown;
    } cases[] = {{2, 2}, {-5, 0}, {99, 2}, {1, 1}};
    for (const Case &c : cases) {
        SetAttrs(ui.view, MUIA_Mascot_CurrentFrame, c.asked, TAG_DONE);
        EXPECT_EQ((LONG)attr(ui.view, MUIA_Mascot_CurrentFrame), c.shown) << "asked " << c.asked;
        // The attribute and the index kept beside the current frame have to agree after every
        // seek.
        EXPECT_EQ(ui.data()->share.currentIndex, c.shown) << "asked " << c.asked;
    }
    MUI_DisposeObject(ui.app);

    Ui still = buildMemory(ONE_FRAME,
                           {{MUIA_Mascot_WaitDecode, TRUE}, {MUIA_Mascot_BubblePos, MUIV_Mascot_BubblePos_None}});
    ASSERT_TRUE(openUi(still));
    pump(still.app);
    int notes = 0;
    // Added after the first frame has been announced, so that a count other than 0 can come from
    // the seek below alone.
    DoMethod(
        still.view, MUIM_Notify, MUIA_Mascot_CurrentFrame, MUIV_EveryTime, MUIV_Notify_Self, 3, MUIM_CallHook,
        +[](Object *, IPTR *words) -> IPTR {
            ++*(int *)words[0];
            return 0;
        },
        &notes);
    SetAttrs(still.view, MUIA_Mascot_CurrentFrame, 3, TAG_DONE);
    EXPECT_EQ(notes, 0) << "one frame: nothing to seek, nothing announced";
    MUI_DisposeObject(still.app);
}

// ---- Bubbles -----------------------------------------------------------------------

TEST_F(ViewTest, BubblesPointAtTheirPositionWithAPhrase)
{
    struct Case {
        const char *name;
        LONG position;
        // The last pixel is the size less one: right is the top of column 15, bottom is the middle
        // of row 7, and centre is half of 16 and half of 8. The check adds the view's place in the
        // window and the window's on the screen.
        LONG x, y;  // in the view's box of 16 x 8
    } cases[] = {
        {"centre", MUIV_Mascot_BubblePos_Centre, 8, 4},
        {"right", MUIV_Mascot_BubblePos_Right, 15, 0},
        {"bottom", MUIV_Mascot_BubblePos_Bottom, 8, 7},
    };
    for (const Case &c : cases) {
        // The records outlast a view, so without this the first bubble found could be the one of
        // the case before.
        MarshClearRecords();
        Ui ui = buildMemory(ONE_FRAME, {{MUIA_Mascot_WaitDecode, TRUE}, {MUIA_Mascot_BubblePos, (IPTR)c.position}});
        ASSERT_TRUE(openUi(ui));
        // The longest pause is 19 s, so 20 s are sure to contain the first bubble.
        pumpFor(ui.app, 20000, 50);
        const std::vector<MarshRecordEntry> bubbles = recordsOf("bubble");
        ASSERT_FALSE(bubbles.empty()) << c.name << ": a bubble within 20 s";
        const struct Window *w = ui.window();
        EXPECT_EQ(number(bubbles[0], "x"), w->LeftEdge + _left(ui.view) + c.x) << c.name;
        EXPECT_EQ(number(bubbles[0], "y"), w->TopEdge + _top(ui.view) + c.y) << c.name;
        EXPECT_FALSE(bubbles[0].find("text")->empty()) << c.name;
        MUI_DisposeObject(ui.app);
    }
}

TEST_F(ViewTest, PositionNoneNeverShowsABubble)
{
    Ui ui = buildMemory(ONE_FRAME,
                        {{MUIA_Mascot_WaitDecode, TRUE}, {MUIA_Mascot_BubblePos, MUIV_Mascot_BubblePos_None}});
    ASSERT_TRUE(openUi(ui));
    EXPECT_EQ(ui.data()->flags & MVF_BUBBLETIMER, 0u);
    // More than twice the longest pause, so a bubble that was merely late would show up.
    pumpFor(ui.app, 40000, 100);
    EXPECT_TRUE(recordsOf("bubble").empty());
    DoMethod(ui.view, MUIM_Mascot_ShowBubble);
    EXPECT_TRUE(recordsOf("bubble").empty()) << "not even when asked";
    EXPECT_EQ(ui.data()->flags & MVF_BUBBLETIMER, 0u);
    MUI_DisposeObject(ui.app);
}

TEST_F(ViewTest, PausesAreWholeSecondsFrom1To19AndShowingsFrom1To3OrTheReadingTime)
{
    Ui ui = buildMemory(ONE_FRAME, {{MUIA_Mascot_WaitDecode, TRUE}});
    ASSERT_TRUE(openUi(ui));
    std::set<ULONG> pauses, shortShowings;
    bool sawLong = false;
    // Enough rounds for each value to turn up: if the 19 pauses are drawn evenly, the chance that
    // a given one is absent after 400 draws is (18 / 19) to the power of 400, less than one in a
    // thousand million.
    for (int i = 0; i < 400; i++) {
        MarshClearRecords();
        DoMethod(ui.view, MUIM_Mascot_HideBubble);
        // Hiding and showing take turns on one timer, and ihn_Method tells which of them it calls
        // next. After a hide it holds the pause until the next bubble, after a show the time the
        // bubble stays. Reading it directly spares the test from waiting either out.
        ASSERT_EQ(ui.data()->bubbleIhn.ihn_Method, MUIM_Mascot_ShowBubble);
        pauses.insert(ui.data()->bubbleIhn.ihn_Millis);
        DoMethod(ui.view, MUIM_Mascot_ShowBubble);
        const std::vector<MarshRecordEntry> bubbles = recordsOf("bubble");
        ASSERT_EQ(bubbles.size(), 1u);
        ASSERT_EQ(ui.data()->bubbleIhn.ihn_Method, MUIM_Mascot_HideBubble);
        const ULONG showing = ui.data()->bubbleIhn.ihn_Millis;
        const std::size_t length = bubbles[0].find("text")->size();  // the built-in phrases are ASCII
        // Up to 16 characters the time is picked from 1, 2 and 3 s; longer phrases get a fixed
        // time. The two are collected apart, since one long phrase among the short ones would hide
        // a 3 s value that is never picked.
        if (length > 16) {
            sawLong = true;
            // Every built-in phrase keeps the 3 s it was made for; only a phrase
            // file's longer lines are given more.
            EXPECT_EQ(showing, 3000u) << *bubbles[0].find("text");
        } else {
            shortShowings.insert(showing);
        }
    }
    std::set<ULONG> everyPause;
    for (ULONG s = 1; s <= 19; s++)
        everyPause.insert(s * 1000);
    // Comparing whole sets checks both directions: no value outside the range, such as 0 or 20 s,
    // and none within it left out.
    EXPECT_EQ(pauses, everyPause);
    EXPECT_EQ(shortShowings, (std::set<ULONG>{1000, 2000, 3000}));
    EXPECT_TRUE(sawLong);
    // The last round of the loop ended with a show, so a bubble is up when the window closes.
    SetAttrs(ui.win, MUIA_Window_Open, FALSE, TAG_DONE);
    EXPECT_EQ(ui.data()->bubble, nullptr) << "closing removes a bubble that is up";
    MUI_DisposeObject(ui.app);
}

TEST_F(ViewTest, ABubbleGoesWithTheFigureAndAPressOnItDragsTheFigure)
{
    Ui ui = buildMemory(ONE_FRAME,
                        {{MUIA_Mascot_WaitDecode, TRUE}, {MUIA_Mascot_BubblePos, MUIV_Mascot_BubblePos_Right}});
    ASSERT_TRUE(openUi(ui));
    pump(ui.app);
    MarshClearRecords();
    DoMethod(ui.view, MUIM_Mascot_ShowBubble);
    ASSERT_NE(ui.data()->bubble, nullptr);
    const MarshRecordEntry shown = recordsOf("bubble").at(0);
    const LONG tipX = number(shown, "tipx"), tipY = number(shown, "tipy");
    EXPECT_EQ(tipX, WINDOW_LEFT + _left(ui.view) + 15) << "the tail ends at the figure's top right pixel";
    EXPECT_EQ(tipY, WINDOW_TOP + _top(ui.view));
    // The middle of the bubble's box, so that the press falls on the bubble and not on its tail or
    // on the figure.
    const LONG x = number(shown, "boxleft") + number(shown, "boxwidth") / 2;
    const LONG y = number(shown, "boxtop") + number(shown, "boxheight") / 2;

    // Pressed on the bubble and moved: the figure moves, and the bubble with it.
    MarshInjectMove(x, y);
    MarshInjectButton(MARSH_BUTTON_LEFT, TRUE);
    MarshInjectMove(x + 40, y + 30);
    pump(ui.app);
    EXPECT_EQ(ui.window()->LeftEdge, WINDOW_LEFT + 40);
    EXPECT_EQ(ui.window()->TopEdge, WINDOW_TOP + 30);
    const std::vector<MarshRecordEntry> moves = recordsOf("bubble-move");
    ASSERT_FALSE(moves.empty());
    // The last record is the one that counts, as a single drag may move the bubble in several
    // steps.
    EXPECT_EQ(number(moves.back(), "tipx"), tipX + 40);
    EXPECT_EQ(number(moves.back(), "tipy"), tipY + 30);
    EXPECT_EQ(reopens, 0) << "nothing is reopened while the drag goes on";

    // Let go: the drag ends as one on the figure does, and the reopening takes the
    // bubble away with the old set-up.
    MarshInjectButton(MARSH_BUTTON_LEFT, FALSE);
    pump(ui.app);
    EXPECT_EQ(reopens, 1);
    EXPECT_EQ(ui.data()->lastLeft, WINDOW_LEFT + 40);
    EXPECT_EQ(ui.data()->bubble, nullptr);
    EXPECT_EQ(ui.data()->bubbleIhn.ihn_Method, MUIM_Mascot_ShowBubble) << "a new pause began";
    MUI_DisposeObject(ui.app);
}

// ---- Input -------------------------------------------------------------------------

TEST_F(ViewTest, ADragToANewPlaceReopensTheWindowAndAClickDoesNot)
{
    Ui ui = buildMemory(THREE_FRAMES,
                        {{MUIA_Mascot_WaitDecode, TRUE}, {MUIA_Mascot_BubblePos, MUIV_Mascot_BubblePos_None}});
    ASSERT_TRUE(openUi(ui));
    pump(ui.app);
    dragBy(ui, 40, 30);
    pump(ui.app);
    EXPECT_EQ(reopens, 1);
    ASSERT_TRUE(attr(ui.win, MUIA_Window_Open));
    EXPECT_EQ(ui.window()->LeftEdge, WINDOW_LEFT + 40);
    EXPECT_EQ(ui.data()->lastLeft, WINDOW_LEFT + 40);
    EXPECT_EQ(ui.data()->lastTop, WINDOW_TOP + 30);
    // 3 and not 6: the frames of the first opening have to be gone before the second decoder adds
    // its own.
    EXPECT_EQ(attr(ui.view, MUIA_Mascot_FrameCount), 3u) << "set up again, the picture is decoded anew";
    EXPECT_EQ(screenAt(ui, 2, 2), RED) << "and drawn at the new place";
    EXPECT_EQ(screenAt(ui, 12, 4), desktopAt(ui, 12, 4)) << "over a fresh copy of the desktop";

    // Press and release on the same spot. The counter must stay at the 1 it had after the real
    // drag.
    dragBy(ui, 0, 0);
    pump(ui.app);
    EXPECT_EQ(reopens, 1) << "a click without moving reopens nothing";
    MUI_DisposeObject(ui.app);
}

std::string readmeAddress(const std::filesystem::path &dir) { return "file://" + (dir / "README.md").string(); }

TEST_F(ViewTest, HotlistItemsOpenTheirAddresses)
{
    // The stream is a temporary: it is closed at the end of the statement, so the file is complete
    // before the program's folder is pointed at it. The first item of the menu is expected to lead
    // to this file.
    std::ofstream(config / "README.md") << "Pondquill\n";
    MarshSetProgDir(config.c_str());
    struct Case {
        const char *label;
        std::string address;
    } cases[] = {
        {"Pondquill home", readmeAddress(config)},
        {"GNU Project", "https://www.gnu.org"},
        {"The Linux Kernel", "https://www.kernel.org"},
        {"freedesktop.org", "https://www.freedesktop.org"},
        {"Debian", "https://www.debian.org"},
        {"KDE Community", "https://www.kde.org"},
        {"GNOME", "https://www.gnome.org"},
    };
    Ui ui = buildMemory(ONE_FRAME,
                        {{MUIA_Mascot_WaitDecode, TRUE}, {MUIA_Mascot_BubblePos, MUIV_Mascot_BubblePos_None}});
    ASSERT_TRUE(openUi(ui));
    pump(ui.app);
    for (const Case &c : cases) {
        MarshClearRecords();
        struct Window *w = ui.window();
        // Started before the click, because the script has to be waiting when the menu comes up;
        // it then chooses the item by its label. A label that does not match the menu's text
        // leaves no address in the records, and the case fails.
        ASSERT_TRUE(MarshRunScript((std::string("wait 20\nchoose ") + c.label + "\n").c_str(), "hotlist"));
        // (4, 4) lies on the opaque half of the figure.
        MarshInjectMove(w->LeftEdge + 4, w->TopEdge + 4);
        MarshInjectButton(MARSH_BUTTON_RIGHT, TRUE);
        MarshInjectButton(MARSH_BUTTON_RIGHT, FALSE);
        pumpFor(ui.app, 100, 5);
        const std::vector<MarshRecordEntry> urls = recordsOf("url");
        ASSERT_EQ(urls.size(), 1u) << c.label;
        EXPECT_EQ(*urls[0].find("address"), c.address) << c.label;
    }
    // The table's display order, by label.
    std::vector<std::string> labels;
    // The bar's label is a marker value and not a pointer to text, so it has to be recognised
    // before a string is made of it.
    for (const struct NewMenu *entry = hotlistMenu; entry->nm_Type != NM_END; entry++)
        labels.push_back(entry->nm_Label == NM_BARLABEL ? "-" : entry->nm_Label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Hotlist", "Pondquill home", "-", "GNU Project", "The Linux Kernel",
                                                "freedesktop.org", "Debian", "KDE Community", "GNOME"}));
    // The program's folder is a setting of the whole process; it is put back so that later tests
    // do not see this one's temporary folder.
    MarshSetProgDir(nullptr);
    MUI_DisposeObject(ui.app);
}

TEST_F(ViewTest, TheTitleAndTheBarOpenNothing)
{
    Ui ui = buildMemory(ONE_FRAME,
                        {{MUIA_Mascot_WaitDecode, TRUE}, {MUIA_Mascot_BubblePos, MUIV_Mascot_BubblePos_None}});
    ASSERT_TRUE(openUi(ui));
    Object *strip = (Object *)DoMethod(ui.view, MUIM_ContextMenuBuild, 0, 0);
    ASSERT_NE(strip, nullptr);
    // The strip's children are the menus and a menu's children are its items, so the first menu is
    // the title and the list read from it holds the choices.
    struct MinList *menus = (struct MinList *)attr(strip, MUIA_Family_List);
    ASSERT_NE(menus, nullptr);
    Object *title = OBJECT_FROM_NODE(GetHead(menus));
    Object *bar = nullptr, *firstSite = nullptr;
    struct MinList *items = (struct MinList *)attr(title, MUIA_Family_List);
    for (struct MinNode *n = GetHead(items); n; n = GetSucc(n)) {
        Object *item = OBJECT_FROM_NODE(n);
        // The marker is compared as a pointer, for the same reason as in the table. The first
        // other item with user data 0 is the first web address: the home item stands before it in
        // the menu but carries a different number.
        if ((STRPTR)attr(item, MUIA_Menuitem_Title) == NM_BARLABEL)
            bar = item;
        else if (!firstSite && muiUserData(item) == 0)
            firstSite = item;
    }
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(firstSite, nullptr);
    // These two have the same user data as the first address, so a choice that went by that number
    // alone would open it. The call with the real item afterwards shows that 0 does work for an
    // item that is a choice.
    for (Object *nothing : {title, bar})
        DoMethod(ui.view, MUIM_ContextMenuChoice, nothing);
    EXPECT_TRUE(recordsOf("url").empty()) << "title and bar carry user data 0 but are no choice";
    DoMethod(ui.view, MUIM_ContextMenuChoice, firstSite);
    ASSERT_EQ(recordsOf("url").size(), 1u);
    EXPECT_EQ(*recordsOf("url")[0].find("address"), "https://www.gnu.org");

    // Without openurl.library the choices do nothing, silently.
    MarshClearRecords();
    // The library's base is a global that other tests use as well, so it is kept and put back
    // right after the one call that has to do without it, before anything is checked.
    struct Library *openURL = OpenURLBase;
    OpenURLBase = nullptr;
    DoMethod(ui.view, MUIM_ContextMenuChoice, firstSite);
    OpenURLBase = openURL;
    EXPECT_TRUE(recordsOf("url").empty());
    MUI_DisposeObject(ui.app);
}

}  // namespace
}  // namespace viewtest
