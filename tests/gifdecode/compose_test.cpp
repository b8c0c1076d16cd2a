// Frame composition on all three screens (true colour, 8-bit chunky pens, planar pens
// without the true-colour library): canvas preparation, a see-through background (the
// first canvas, disposal 2, what an opaque image leaves uncovered), transparency with
// the read-back rule, every disposal method including on first frames, interlaced row
// order and fill, early ends inside an image, and pens: obtained per image, each
// released exactly once and none while a frame still shows it. Whole animations are
// also checked against the giflib-based reference, which composes by the same rules.
#include "harness.h"

#include <marsh/ext/graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using gifenc::Bytes;
using gifenc::Control;
using gifenc::GifBuilder;
using gifenc::Image;

namespace {

// Palette: 0 background grey, 1 red, 2 green, 3 blue, 4 the transparent index's colour.
const gifenc::Palette PALETTE = {0x808080, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFF00, 0x202020};
constexpr uint32_t GREY = 0x808080, RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, MAGENTA = 0xFF00FF;

Image rect(int left, int top, int w, int h, std::vector<uint8_t> pixels, std::optional<Control> control = {})
{
    Image img;
    img.left = left;
    img.top = top;
    img.width = w;
    img.height = h;
    img.pixels = std::move(pixels);
    img.control = control;
    return img;
}

Image fill(int left, int top, int w, int h, uint8_t index, std::optional<Control> control = {})
{
    return rect(left, top, w, h, std::vector<uint8_t>(std::size_t(w) * h, index), control);
}

// A 2x2 image whose top-left pixel is transparent (index 4).
Image holed(int left, int top, uint8_t index, int disposal)
{
    return rect(left, top, 2, 2, {4, index, index, index}, Control{10, disposal, 4});
}

struct Scenario {
    const char *name;
    GifBuilder gif;
};

std::vector<Scenario> scenarios()
{
    std::vector<Scenario> s;
    auto screen = [] { return GifBuilder(4, 4).globalTable(PALETTE).background(0); };
    // clang-format off
    s.push_back({"opaque image covering the screen", screen().image(fill(0, 0, 4, 4, 1))});
    s.push_back({"opaque first image smaller than the screen", screen().image(fill(1, 1, 2, 2, 1))});
    s.push_back({"opaque image on a see-through canvas", screen().image(holed(0, 0, 1, 1)).image(fill(2, 2, 2, 2, 2))});
    s.push_back({"opaque image covering a see-through canvas",
                 screen().image(holed(0, 0, 1, 1)).image(fill(0, 0, 4, 4, 2))});
    s.push_back({"transparent first image smaller than the screen", screen().image(holed(1, 1, 1, 0))});
    s.push_back({"disposal 1 then a smaller transparent image",
                 screen().image(fill(0, 0, 4, 4, 1, Control{5, 1, -1})).image(holed(1, 1, 2, 0))});
    s.push_back({"masked, unmasked with disposal 1, masked",
                 screen()
                     .image(holed(0, 0, 1, 1))
                     .image(fill(0, 0, 4, 4, 2, Control{5, 1, -1}))
                     .image(holed(2, 2, 3, 1))});
    s.push_back({"disposal 2 on a later frame",
                 screen()
                     .image(fill(0, 0, 4, 4, 1, Control{5, 1, -1}))
                     .image(holed(1, 1, 2, 2))
                     .image(fill(3, 3, 1, 1, 3))});
    s.push_back({"disposal 3 on a later frame",
                 screen()
                     .image(fill(0, 0, 4, 4, 1, Control{5, 1, -1}))
                     .image(fill(0, 0, 2, 2, 2, Control{5, 3, -1}))
                     .image(fill(3, 0, 1, 1, 3))});
    s.push_back({"disposal 2 on the first frame",
                 screen().image(fill(0, 0, 2, 2, 1, Control{5, 2, -1})).image(holed(2, 2, 3, 0))});
    s.push_back({"disposal 3 on the first frame",
                 screen().image(fill(1, 1, 2, 2, 1, Control{5, 3, -1})).image(fill(0, 0, 1, 1, 2))});
    s.push_back({"disposal 4 to 7 act like 3",
                 screen()
                     .image(fill(0, 0, 4, 4, 1, Control{5, 1, -1}))
                     .image(fill(0, 0, 2, 2, 2, Control{5, 6, -1}))
                     .image(fill(3, 3, 1, 1, 3))});
    // As made for web pages: a background colour that is not the transparent colour.
    s.push_back({"a background colour of its own under disposal 2",
                 GifBuilder(4, 4)
                     .globalTable(PALETTE)
                     .background(6)
                     .image(holed(1, 1, 1, 1))
                     .image(fill(0, 0, 1, 4, 3, Control{5, 2, -1}))
                     .image(holed(2, 0, 2, 1))});
    // clang-format on
    {
        Image local = fill(0, 0, 2, 2, 1);
        local.local = {0x123456, 0x654321};
        s.push_back({"a local table applies to its own image only", screen().image(local).image(fill(2, 2, 2, 2, 1))});
    }
    {
        Image il = rect(0, 0, 4, 4, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 5, 5, 5, 5});
        il.interlaced = true;
        s.push_back({"interlaced image", screen().image(il)});
    }
    return s;
}

TEST(Compose, AnimationsAgreeWithTheReferenceOnEveryScreen)
{
    for (const Scenario &sc : scenarios()) {
        Bytes bytes = sc.gif.bytes();
        gifref::Animation want = gifref::composeWithGiflib(bytes.data(), bytes.size());
        ASSERT_EQ(want.error, "") << sc.name;
        for (ScreenKind kind : ALL_SCREENS) {
            DecodeHarness h(kind);
            h.decode(bytes);
            auto frames = h.frames();
            ASSERT_EQ(frames.size(), want.frames.size()) << sc.name << " on " << screenName(kind);
            for (std::size_t i = 0; i < frames.size(); i++)
                EXPECT_EQ(compareFrame(h.capture(frames[i]), want.frames[i], 4, 4), "")
                    << sc.name << " on " << screenName(kind) << ", frame " << i << " (" << sc.gif.describe() << ")";
        }
    }
}

// The effects the composition rules promise, spelled out pixel by pixel.
TEST(Compose, StatedEffectsOfTransparencyAndDisposal)
{
    for (ScreenKind kind : ALL_SCREENS) {
        const char *on = screenName(kind);
        {
            DecodeHarness h(kind);
            h.decode(GifBuilder(4, 4).globalTable(PALETTE).image(fill(0, 0, 4, 4, 1)).bytes());
            FramePixels f = h.capture(h.frames().at(0));
            EXPECT_FALSE(f.hasMask) << on;
            EXPECT_EQ(f.at(3, 3), RED) << on;
        }
        {
            DecodeHarness h(kind);
            h.decode(GifBuilder(4, 4).globalTable(PALETTE).image(fill(1, 1, 2, 2, 1)).bytes());
            FramePixels f = h.capture(h.frames().at(0));
            ASSERT_TRUE(f.hasMask) << on << ": the background around an opaque image is see-through";
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++)
                    EXPECT_EQ(f.opaqueAt(x, y), x >= 1 && x <= 2 && y >= 1 && y <= 2)
                        << on << " plane at " << x << "," << y;
            EXPECT_EQ(f.at(2, 2), RED) << on;
        }
        {
            DecodeHarness h(kind);
            h.decode(GifBuilder(4, 4).globalTable(PALETTE).image(holed(1, 1, 1, 0)).bytes());
            FramePixels f = h.capture(h.frames().at(0));
            ASSERT_TRUE(f.hasMask) << on;
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++) {
                    bool inImage = x >= 1 && x <= 2 && y >= 1 && y <= 2 && !(x == 1 && y == 1);
                    EXPECT_EQ(f.opaqueAt(x, y), inImage) << on << " plane at " << x << "," << y;
                    if (!(x >= 1 && x <= 2 && y >= 1 && y <= 2)) {
                        EXPECT_EQ(f.at(x, y), GREY) << on << ": outside the image is the background";
                    }
                }
            EXPECT_EQ(f.at(1, 1), MAGENTA) << on << ": without a backup the transparent colour is drawn";
        }
        {
            DecodeHarness h(kind);
            h.decode(GifBuilder(4, 4)
                         .globalTable(PALETTE)
                         .image(fill(0, 0, 4, 4, 1, Control{5, 1, -1}))
                         .image(holed(1, 1, 2, 0))
                         .bytes());
            FramePixels f = h.capture(h.frames().at(1));
            ASSERT_TRUE(f.hasMask) << on;
            EXPECT_EQ(f.at(1, 1), RED) << on << ": read back from frame 1 under the transparent pixel";
            EXPECT_EQ(f.at(2, 2), GREEN) << on;
            EXPECT_EQ(f.at(0, 0), RED) << on;
            for (int i = 0; i < 16; i++)
                EXPECT_TRUE(f.opaque[std::size_t(i)]) << on << ": frame 1 had no plane, so all is opaque";
        }
        {
            DecodeHarness h(kind);
            h.decode(GifBuilder(4, 4)
                         .globalTable(PALETTE)
                         .image(fill(0, 0, 4, 4, 1, Control{5, 1, -1}))
                         .image(fill(1, 1, 2, 2, 2, Control{5, 2, -1}))
                         .image(fill(0, 0, 1, 1, 3))
                         .bytes());
            FramePixels f = h.capture(h.frames().at(2));
            ASSERT_TRUE(f.hasMask) << on << ": the opaque canvas got a see-through rectangle";
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++)
                    EXPECT_EQ(f.opaqueAt(x, y), !(x >= 1 && x <= 2 && y >= 1 && y <= 2) || (x == 0 && y == 0))
                        << on << ": disposal 2 leaves the background, see-through, at " << x << "," << y;
            EXPECT_EQ(f.at(1, 1), GREY) << on << ": in the background colour";
            EXPECT_EQ(f.at(3, 3), RED) << on;
            EXPECT_EQ(f.at(0, 0), BLUE) << on;
        }
        {
            DecodeHarness h(kind);
            h.decode(GifBuilder(4, 4).globalTable(PALETTE).image(holed(0, 0, 1, 1)).image(fill(1, 1, 3, 3, 2)).bytes());
            FramePixels f = h.capture(h.frames().at(1));
            ASSERT_TRUE(f.hasMask) << on << ": an opaque image leaves the canvas's see-through pixels";
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++) {
                    const bool inFirst = x <= 1 && y <= 1 && !(x == 0 && y == 0);
                    EXPECT_EQ(f.opaqueAt(x, y), inFirst || (x >= 1 && y >= 1)) << on << " plane at " << x << "," << y;
                }
            EXPECT_EQ(f.at(1, 0), RED) << on;
            EXPECT_EQ(f.at(1, 1), GREEN) << on;
        }
        {
            DecodeHarness h(kind);
            h.decode(GifBuilder(4, 4)
                         .globalTable(PALETTE)
                         .image(fill(0, 0, 2, 2, 1, Control{5, 2, -1}))
                         .image(holed(2, 2, 3, 0))
                         .bytes());
            FramePixels f = h.capture(h.frames().at(1));
            EXPECT_EQ(f.at(0, 0), GREY) << on << ": disposal 2 on the first frame: no backup, background";
            EXPECT_FALSE(f.opaqueAt(0, 0)) << on;
            EXPECT_TRUE(f.opaqueAt(3, 3)) << on;
        }
    }
}

TEST(Compose, InterlacedRowsComeInPassOrderAndFillBelow)
{
    // Height 10; row r holds index 1 + r % 7 so that every row differs from its neighbour.
    Image il;
    il.width = 3;
    il.height = 10;
    il.interlaced = true;
    for (int r = 0; r < 10; r++)
        for (int x = 0; x < 3; x++)
            il.pixels.push_back(uint8_t(1 + r % 7));
    gifenc::Bytes order = gifenc::interlaceRows(il.pixels, 3, 10);
    const int wantOrder[] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(order[std::size_t(i) * 3], uint8_t(1 + wantOrder[i] % 7)) << "stream row " << i;

    // Only pass 1 (rows 0 and 8) in the data, then the End code.
    Image cut = il;
    cut.minCodeSize = 3;
    cut.lzw.rawCodes = {8, 1, 1, 1, 2, 2, 2, 9};  // Clear 8, End 9 with 3-bit code size
    // On a screen one column wider the canvas is see-through: the filled rows are opaque
    // all the same, the column beside them is not.
    for (int screenWidth : {3, 4})
        for (ScreenKind kind : ALL_SCREENS) {
            DecodeHarness h(kind);
            h.decode(GifBuilder(screenWidth, 10).globalTable(PALETTE).image(cut).bytes());
            FramePixels f = h.capture(h.frames().at(0));
            ASSERT_EQ(f.hasMask, screenWidth > 3) << screenName(kind);
            for (int y = 0; y < 10; y++) {
                uint32_t want = y < 8 ? PALETTE[1] : PALETTE[2];
                EXPECT_EQ(f.at(1, y), want) << screenName(kind) << ": row " << y << " after pass 1 alone";
                EXPECT_TRUE(f.opaqueAt(2, y)) << screenName(kind) << ": row " << y << " after pass 1 alone";
                if (screenWidth > 3) {
                    EXPECT_FALSE(f.opaqueAt(3, y)) << screenName(kind) << ": beside row " << y;
                }
            }
        }
}

TEST(Compose, DataEndingInsideARowLeavesThatRowUnwritten)
{
    Image img = fill(0, 0, 4, 4, 3);
    img.minCodeSize = 3;
    // 4 + 4 + 2 pixels, then End: rows 0 and 1 complete, row 2 begun.
    img.lzw.rawCodes = {8, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 9};
    for (ScreenKind kind : ALL_SCREENS) {
        DecodeHarness h(kind);
        h.decode(GifBuilder(4, 4).globalTable(PALETTE).image(img).bytes());
        FramePixels f = h.capture(h.frames().at(0));
        // A frame bitmap starts cleared: pen 0, or black on true colour.
        uint32_t unwritten = isTrueColor(kind) ? 0u : MarshPenRGB(h.colorMap, 0);
        for (int y = 0; y < 4; y++)
            EXPECT_EQ(f.at(2, y), y < 2 ? BLUE : unwritten) << screenName(kind) << ": row " << y;
    }
}

// The frame of an image smaller than the screen is not cleared when it is allocated,
// because its canvas covers it before any row is drawn. So even a frame whose data ends
// at once, made in memory that last held another picture, shows only its canvas: the
// background colour, see-through.
TEST(Compose, SmallerImageCutShortShowsOnlyItsCanvas)
{
    constexpr int W = 40, H = 30;
    Image img = fill(8, 4, 20, 10, 1);
    img.minCodeSize = 3;
    img.lzw.rawCodes = {8, 9};  // Clear, then End: not one pixel
    const Bytes gif = GifBuilder(W, H).globalTable(PALETTE).background(0).image(img).bytes();
    for (ScreenKind kind : ALL_SCREENS) {
        DecodeHarness h(kind);
        // A freed bitmap of the same size and kind, full of an old picture, is the memory
        // the frame's bitmap is most likely to get.
        struct BitMap *old = AllocBitMap(W, H, GetBitMapAttr(h.friendBitMap, BMA_DEPTH), 0, h.friendBitMap);
        ASSERT_NE(old, nullptr);
        ULONG bytesPerRow = 0;
        if (UBYTE *pixels = MarshBitMapPixels(old, &bytesPerRow))
            std::memset(pixels, 0x5A, std::size_t(bytesPerRow) * H);
        FreeBitMap(old);
        h.decode(gif);
        ASSERT_EQ(h.frames().size(), 1u) << screenName(kind);
        FramePixels f = h.capture(h.frames().at(0));
        int stray = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                stray += f.at(x, y) != GREY;
        EXPECT_EQ(stray, 0) << screenName(kind) << ": pixels other than the background";
        ASSERT_TRUE(f.hasMask) << screenName(kind);
        EXPECT_EQ(std::count(f.opaque.begin(), f.opaque.end(), 1), 0) << screenName(kind) << ": opaque pixels";
    }
}

// Pens: every pen a frame shows is held while the frames exist, and freeFrames gives
// every pen back exactly once.
TEST(Compose, PensAreHeldWhileShownAndReleasedOnce)
{
    GifBuilder gb(4, 4);
    Image local = fill(0, 0, 4, 4, 1, Control{5, 1, -1});
    local.local = {0x111111, 0x222222, 0x333333, 0x444444};
    gb.globalTable(PALETTE)
        .image(fill(0, 0, 4, 4, 1, Control{5, 1, -1}))
        .image(holed(1, 1, 2, 0))
        .image(local)
        .image(fill(2, 2, 2, 2, 3, Control{5, 2, -1}))
        .image(fill(0, 0, 1, 1, 5));
    for (ScreenKind kind : {ScreenKind::Chunky8, ScreenKind::Planar8}) {
        DecodeHarness h(kind);
        h.decode(gb.bytes());
        auto frames = h.frames();
        ASSERT_EQ(frames.size(), 5u);
        for (struct AnimFrame *frame : frames) {
            struct RastPort rp;
            InitRastPort(&rp);
            rp.BitMap = frame->bitMap;
            UBYTE row[32];
            for (int y = 0; y < 4; y++) {
                ReadPixelLine8(&rp, 0, UWORD(y), 4, row, nullptr);
                for (int x = 0; x < 4; x++)
                    EXPECT_GT(MarshPenUseCount(h.colorMap, row[x]), 0)
                        << screenName(kind) << ": frame " << frame->index << " shows pen " << int(row[x])
                        << " which nobody holds";
            }
        }
        h.reset();
        for (ULONG pen = 0; pen < 256; pen++)
            EXPECT_EQ(MarshPenUseCount(h.colorMap, pen), 0) << screenName(kind) << ": pen " << pen << " still held";
    }
    DecodeHarness tc(ScreenKind::TrueColor);
    tc.decode(gb.bytes());
    for (ULONG pen = 0; pen < 256; pen++)
        EXPECT_EQ(MarshPenUseCount(tc.colorMap, pen), 0) << "true colour obtains no pens";
}

}  // namespace
