// The GIF stream parser and the LZW decoder: which headers and images are accepted, the
// blocks that are skipped, and pixel-exact decoding of LZW streams of every code size,
// with growth to 12 bits, KwKwK codes, full tables with and without Clear codes, runs of
// Clear codes, bad codes and data that ends early. Pixels are checked on a true-colour
// screen against the palette colours the fixture was written with.
#include "harness.h"

#include <gtest/gtest.h>

#include <random>

using gifenc::Bytes;
using gifenc::GifBuilder;
using gifenc::Image;

namespace {

// Makes an image whose pixels all hold one palette index. A zero width or height gives an empty
// pixel list, which the rectangle test below relies on. Position, code size and LZW options keep
// their defaults until the caller sets them.
Image solidImage(int w, int h, uint8_t index)
{
    Image img;
    img.width = w;
    img.height = h;
    // Widening the width first makes the product std::size_t arithmetic instead of int.
    img.pixels.assign(std::size_t(w) * h, index);
    return img;
}

// Fills the image with random indices below colours. The sequence of std::mt19937 is fixed by the
// standard, and taking the remainder avoids library-dependent distributions, so a seed gives the
// same image on each platform. colours must lie in 1 to 256: zero would divide by zero, and larger
// values would wrap in the uint8_t cast.
Image noiseImage(int w, int h, int colours, unsigned seed)
{
    std::mt19937 rng(seed);
    Image img;
    img.width = w;
    img.height = h;
    for (int i = 0; i < w * h; i++)
        img.pixels.push_back(uint8_t(rng() % unsigned(colours)));
    return img;
}

// Every pixel of frame 0 is the palette colour of the index the fixture holds.
void expectPixels(DecodeHarness &h, const gifenc::Palette &palette, const Image &img, const std::string &what)
{
    auto frames = h.frames();
    // A failed assertion here leaves this helper and not the calling test, which goes on with its
    // next statement.
    ASSERT_FALSE(frames.empty()) << what;
    FramePixels fp = h.capture(frames[0]);
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++) {
            uint32_t want = palette[img.pixels[std::size_t(y) * img.width + x]];
            // The captured frame is addressed in screen coordinates, so the image offset is added
            // for the lookup but not for the index into img.pixels.
            uint32_t got = fp.at(img.left + x, img.top + y);
            if (got != want) {
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << std::hex << got << ", want " << want;
                // Stopping at the first difference gives one message per image; a 300 by 200 image
                // that goes wrong early could otherwise report up to 60000.
                return;
            }
        }
}

// The limits are uneven: width stops at 4095, while height may use the whole 16-bit field up to
// 65535. The PNG signature is also six bytes long, so the fields after it stay at their usual
// offsets and the signature alone differs.
TEST(Header, AcceptanceLimits)
{
    struct Case {
        const char *name;
        std::string signature;
        int width, height;
        bool accepted;
    } cases[] = {
        {"GIF89a", "GIF89a", 4, 4, true},
        {"GIF87a", "GIF87a", 4, 4, true},
        {"lower-case signature", "gif89a", 4, 4, false},
        {"other version", "GIF88a", 4, 4, false},
        {"not a GIF", "\x89PNG\r\n", 4, 4, false},
        {"width 4095", "GIF89a", 4095, 1, true},
        {"width 4096", "GIF89a", 4096, 1, false},
        {"width 0", "GIF89a", 0, 4, false},
        {"height 0", "GIF89a", 4, 0, false},
        {"height 65535", "GIF89a", 1, 65535, true},
    };
    for (const Case &c : cases) {
        DecodeHarness h(ScreenKind::TrueColor);
        Bytes gif = GifBuilder(c.width, c.height).signature(c.signature).globalTable(gifenc::rampPalette(2)).bytes();
        DecodeOutcome out = h.decode(gif);
        EXPECT_EQ(out.header, c.accepted) << c.name;
        // The stored size is compared for accepted headers only; nothing is required of it after a
        // refusal.
        if (c.accepted) {
            EXPECT_EQ(h.data.share.gifWidth, c.width) << c.name;
            EXPECT_EQ(h.data.share.gifHeight, c.height) << c.name;
        }
    }
}

TEST(Header, ShortStreamsAreRefused)
{
    Bytes gif = GifBuilder(4, 4).globalTable(gifenc::rampPalette(16)).bytes();
    // The signature takes 6 bytes and the screen descriptor 7, so the colour table starts at byte
    // 13 and its 16 colours take 48 bytes. The cuts leave nothing, part of the signature, the
    // signature alone, a descriptor one byte short and a table one byte short.
    for (std::size_t cut : {std::size_t(0), std::size_t(5), std::size_t(6), std::size_t(12), std::size_t(13 + 47)}) {
        DecodeHarness h(ScreenKind::TrueColor);
        EXPECT_FALSE(h.decode(gifenc::truncated(gif, cut)).header) << "cut at " << cut;
    }
    // At 61 bytes the header is complete although no block follows, which pins the boundary from
    // the accepting side.
    DecodeHarness h(ScreenKind::TrueColor);
    EXPECT_TRUE(h.decode(gifenc::truncated(gif, 13 + 48)).header) << "the whole table is there";
}

// On the 8 by 6 screen an image may touch an edge but not cross it: left 5 plus width 3 is 8 and
// passes, left 6 gives 9 and is refused. Vertically, 4 plus 2 passes and 5 plus 2 does not. An
// empty rectangle inside the screen still produces a frame.
TEST(Blocks, ImageRectangleMustLieInsideTheScreen)
{
    struct Case {
        const char *name;
        int left, top, width, height;
        bool accepted;
    } cases[] = {
        {"whole screen", 0, 0, 8, 6, true},
        {"right edge on the screen edge", 5, 0, 3, 2, true},
        {"one pixel further right", 6, 0, 3, 2, false},
        {"bottom edge on the screen edge", 0, 4, 2, 2, true},
        {"one pixel further down", 0, 5, 2, 2, false},
        {"width 0", 3, 3, 0, 2, true},
        {"height 0", 3, 3, 2, 0, true},
    };
    for (const Case &c : cases) {
        Image img = solidImage(c.width, c.height, 1);
        img.left = c.left;
        img.top = c.top;
        GifBuilder b(8, 6);
        b.globalTable(gifenc::rampPalette(4)).image(img);
        DecodeHarness h(ScreenKind::TrueColor);
        DecodeOutcome out = h.decode(b.bytes());
        EXPECT_EQ(h.frames().size(), c.accepted ? 1u : 0u) << c.name;
        EXPECT_EQ(out.lastResult, c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_TRUE(out.flags & GDF_EOF) << c.name << ": the trailer ends the run";
        }
    }
}

TEST(Blocks, MinimumCodeSizeOutside2To9IsRefused)
{
    for (int m : {1, 2, 9, 10, 12}) {
        // Index 1 is a valid literal even at code size 1, so the code size is the only thing that
        // can cause a refusal.
        Image img = solidImage(4, 4, 1);
        img.minCodeSize = m;
        DecodeHarness h(ScreenKind::TrueColor);
        DecodeOutcome out = h.decode(GifBuilder(4, 4).globalTable(gifenc::rampPalette(4)).image(img).bytes());
        bool valid = m >= 2 && m <= 9;
        EXPECT_EQ(h.frames().size(), valid ? 1u : 0u) << "minimum code size " << m;
        EXPECT_EQ(out.lastResult, valid) << "minimum code size " << m;
    }
}

TEST(Blocks, ExtensionsAndStrayBytesAreSkipped)
{
    gifenc::Palette pal = gifenc::rampPalette(4);
    Image a = noiseImage(6, 3, 4, 1), b = noiseImage(6, 3, 4, 2);
    // The stray values are none of the bytes that open a GIF block (0x21, 0x2C) or end the stream
    // (0x3B); 0x2B lies just below the image separator. A skip that takes one byte too many or too
    // few would lose an image, which the frame count shows.
    GifBuilder gb(6, 3);
    gb.globalTable(pal)
        .comment("made by a test")
        .application("NETSCAPE2.0", {1, 0, 0})
        .stray({0x00, 0x42, 0xFF})
        .extension(0x01, {Bytes(13, 0), Bytes{'h', 'i'}})
        .image(a)
        .stray({0x2B})
        .image(b);
    DecodeHarness h(ScreenKind::TrueColor);
    DecodeOutcome out = h.decode(gb.bytes());
    ASSERT_EQ(h.frames().size(), 2u) << gb.describe();
    EXPECT_TRUE(out.lastResult && (out.flags & GDF_EOF));
    expectPixels(h, pal, a, gb.describe());
}

TEST(Blocks, NoImagesEndsAtTheTrailerWithoutAFrame)
{
    DecodeHarness h(ScreenKind::TrueColor);
    DecodeOutcome out = h.decode(GifBuilder(4, 4).globalTable(gifenc::rampPalette(2)).comment("x").bytes());
    EXPECT_TRUE(out.header);
    // Skipping the comment and reaching the trailer take a single call, and that call succeeds
    // although it yields no frame.
    EXPECT_EQ(out.calls, 1);
    EXPECT_TRUE(out.lastResult);
    EXPECT_TRUE(out.flags & GDF_EOF);
    EXPECT_TRUE(h.frames().empty());
}

TEST(Blocks, ControlExtensionGivesDelayOnlyToTheNextImage)
{
    Image first = solidImage(2, 2, 1), second = solidImage(2, 2, 2), third = solidImage(2, 2, 3);
    first.control = gifenc::Control{7, 1, -1};
    GifBuilder gb(2, 2);
    gb.globalTable(gifenc::rampPalette(4)).image(first).image(second);
    // Two control blocks before one image: the last gives the delay, transparency sticks.
    gb.extension(0xF9, {Bytes{0x01, 0, 0, 3}}).extension(0xF9, {Bytes{0x00, 0x2C, 0x01, 0}}).image(third);
    DecodeHarness h(ScreenKind::TrueColor);
    h.decode(gb.bytes());
    auto frames = h.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0]->delay, 7);
    EXPECT_EQ(frames[1]->delay, 100) << "an image without a control block waits 1 s";
    EXPECT_EQ(frames[1]->mask, nullptr);
    // The second control block holds the delay low byte first: 0x2C plus 0x01 times 256 is 300. It
    // replaces the 0 from the block before it.
    EXPECT_EQ(frames[2]->delay, 300);
    // The first block sets the transparency bit with index 3 and the second clears it, yet a mask
    // is still expected.
    EXPECT_NE(frames[2]->mask, nullptr) << "a transparent colour declared by any control block counts";
    for (std::size_t i = 0; i < frames.size(); i++)
        EXPECT_EQ(frames[i]->index, LONG(i));
}

// Covers both sides of the sign bit. The expected value goes through WORD, a signed 16-bit type,
// so 32768 is compared as -32768 and 65535 as -1. An explicit delay of 0 stays 0 and does not
// become the 100 given to an image without a control block.
TEST(Blocks, DelaysAreStoredUnchanged)
{
    for (int delay : {0, 1, 32767, 32768, 65535}) {
        Image img = solidImage(1, 1, 0);
        img.control = gifenc::Control{delay, 0, -1};
        DecodeHarness h(ScreenKind::TrueColor);
        h.decode(GifBuilder(1, 1).globalTable(gifenc::rampPalette(2)).image(img).bytes());
        ASSERT_EQ(h.frames().size(), 1u);
        EXPECT_EQ(h.frames()[0]->delay, WORD(delay)) << "delay " << delay;
    }
}

// Each case varies the code size or one trait of the stream. Codes start one bit wider than the
// minimum code size, so size 2 starts with 3-bit codes and size 9 with 10-bit ones. Without a
// leading Clear the decoder must start from a ready table; with a full table kept it must go on
// reading 12-bit codes without adding entries.
TEST(Lzw, RoundTripsEveryStreamShape)
{
    struct Case {
        const char *name;
        int colours, width, height;
        int minCodeSize;
        bool noise, leadingClear, endCode, clearWhenFull;
        int subBlockSize;
    } cases[] = {
        {"code size 2", 4, 40, 30, 2, true, true, true, true, 255},
        {"code size 3", 8, 40, 30, 3, true, true, true, true, 255},
        {"code size 4", 16, 40, 30, 4, true, true, true, true, 255},
        {"code size 5", 32, 40, 30, 5, true, true, true, true, 255},
        {"code size 6", 64, 40, 30, 6, true, true, true, true, 255},
        {"code size 7", 128, 40, 30, 7, true, true, true, true, 255},
        {"code size 8", 256, 40, 30, 8, true, true, true, true, 255},
        {"code size 9 with 256 colours", 256, 40, 30, 9, true, true, true, true, 255},
        {"oversized code size for 2 colours", 2, 40, 30, 6, true, true, true, true, 255},
        {"growth to 12 bits, Clear when full", 256, 300, 200, 8, true, true, true, true, 255},
        {"growth to 12 bits, full table kept", 256, 300, 200, 8, true, true, true, false, 255},
        {"small codes fill the table, kept", 4, 400, 300, 2, true, true, true, false, 255},
        {"no leading Clear", 16, 50, 20, 4, true, false, true, true, 255},
        {"no End code", 16, 50, 20, 4, true, true, false, true, 255},
        {"one-byte sub-blocks", 16, 50, 20, 4, true, true, true, true, 1},
        {"long runs: KwKwK codes", 4, 500, 40, 2, false, true, true, true, 255},
        {"long runs with a full table kept", 2, 2000, 100, 2, false, true, true, false, 255},
    };
    for (const Case &c : cases) {
        Image img = c.noise ? noiseImage(c.width, c.height, c.colours, 7) : solidImage(c.width, c.height, 1);
        // The index changes every 97 pixels: with 4 colours, pixels 0 to 96 are 0, 97 to 193 are
        // 1, and pixel 388 is 0 again. Repeating one index makes the encoder use strings it has
        // only just added, which is what produces KwKwK codes.
        if (!c.noise)  // runs of growing length, so strings of every length appear
            for (std::size_t i = 0; i < img.pixels.size(); i++)
                img.pixels[i] = uint8_t((i / 97) % unsigned(c.colours));
        img.minCodeSize = c.minCodeSize;
        img.lzw.leadingClear = c.leadingClear;
        img.lzw.endCode = c.endCode;
        img.lzw.clearWhenFull = c.clearWhenFull;
        img.lzw.subBlockSize = c.subBlockSize;
        gifenc::Palette pal = gifenc::rampPalette(c.colours);
        GifBuilder gb(c.width, c.height);
        gb.globalTable(pal).image(img);
        std::vector<int> codes;
        gifenc::encodeImageData(img.pixels, c.minCodeSize, img.lzw, &codes);
        DecodeHarness h(ScreenKind::TrueColor);
        DecodeOutcome out = h.decode(gb.bytes());
        // All three conditions matter: a run can reach the end of the data and still report
        // failure, as the early-end test below shows.
        EXPECT_TRUE(out.lastResult && (out.flags & GDF_EOF) && !(out.flags & GDF_ABORT))
            << c.name << " (" << gb.describe() << "): flags " << out.flags;
        expectPixels(h, pal, img, c.name);
    }
}

// In the reuse case, 0 and 1 are literals and reading 1 adds entry 6 as "0 1". Code 6 writes that
// and adds entry 7 as "1 0", which code 7 writes, giving 0 1 0 1 1 0. In the KwKwK case code 6
// arrives before its entry exists, so it stands for the previous string plus its own first pixel:
// 1 1.
TEST(Lzw, HandMadeCodeStreams)
{
    // Minimum code size 2: Clear 4, End 5, the first entry is 6.
    struct Case {
        const char *name;
        std::vector<int> codes;
        Bytes pixels;    // what the image decodes to, first rows
        ULONG endFlags;  // flags the run ends with
    } cases[] = {
        {"KwKwK: code equal to the next entry", {4, 1, 6, 5}, {1, 1, 1}, GDF_EOF},
        {"runs of Clear codes are absorbed", {4, 4, 4, 1, 4, 4, 2, 6, 5}, {1, 2, 2, 2}, GDF_EOF},
        {"data without a Clear code", {3, 6, 7, 5}, {3, 3, 3, 3, 3, 3}, GDF_EOF},
        {"table entry reused", {4, 0, 1, 6, 7, 5}, {0, 1, 0, 1, 1, 0}, GDF_EOF},
        {"first code above End", {4, 7, 1, 5}, {}, GDF_ABORT},
        {"code above the next entry", {4, 1, 7, 5}, {1}, GDF_ABORT},
        {"End code before the last pixel", {4, 1, 2, 5}, {1, 2}, GDF_EOF},
        {"End as the first code after Clear", {4, 5}, {}, GDF_EOF},
    };
    for (const Case &c : cases) {
        Image img = solidImage(6, 1, 0);
        img.minCodeSize = 2;
        img.lzw.rawCodes = c.codes;
        gifenc::Palette pal = gifenc::rampPalette(4);
        GifBuilder gb(6, 1);
        // The second image shows whether decoding goes on after the first: it becomes a frame only
        // when the hand-made one filled all six pixels.
        gb.globalTable(pal).image(img).image(solidImage(6, 1, 3));
        DecodeHarness h(ScreenKind::TrueColor);
        DecodeOutcome out = h.decode(gb.bytes());
        auto frames = h.frames();
        bool complete = c.pixels.size() == 6;
        // An End code that comes too early stops the run with the EOF flag, while an impossible
        // code gives ABORT. The mask leaves other flags out of the comparison.
        EXPECT_EQ(out.flags & GDF_STOPPED, c.endFlags) << c.name;
        ASSERT_GE(frames.size(), 1u) << c.name;
        EXPECT_EQ(frames.size(), complete ? 2u : 1u) << c.name << ": a broken image ends the run";
        // The flag is expected on broken images too, so it does not tell whether all pixels were
        // decoded.
        EXPECT_TRUE(frames[0]->flags & AFF_COMPLETE) << c.name;
        if (complete) {
            // The copy keeps the size and position; only the pixels are replaced, because img
            // still holds the zeros it was made with.
            Image want = img;
            want.pixels = c.pixels;
            expectPixels(h, pal, want, c.name);
        }
    }
}

TEST(Lzw, ExtraCodesAndSubBlocksAfterTheLastPixelAreSkipped)
{
    gifenc::Palette pal = gifenc::rampPalette(4);
    Image a = noiseImage(5, 5, 4, 3);
    a.lzw.extraCodes = {1, 2, 3, 7, 4};
    // One short block and one of 255 bytes, the most a sub-block length byte can express.
    a.lzw.extraSubBlocks = {Bytes{1, 2, 3}, Bytes(255, 9)};
    Image b = noiseImage(5, 5, 4, 4);
    GifBuilder gb(5, 5);
    gb.globalTable(pal).image(a).image(b);
    DecodeHarness h(ScreenKind::TrueColor);
    DecodeOutcome out = h.decode(gb.bytes());
    // The second frame proves that skipping stopped exactly at the terminator; leftover bytes
    // would otherwise be read as blocks.
    EXPECT_EQ(h.frames().size(), 2u);
    EXPECT_TRUE(out.lastResult && (out.flags & GDF_EOF) && !(out.flags & GDF_ABORT));
    expectPixels(h, pal, a, gb.describe());
}

TEST(Lzw, DataEndingEarlyKeepsTheRowsBeforeIt)
{
    gifenc::Palette pal = gifenc::rampPalette(16);
    Image img = noiseImage(10, 8, 16, 5);
    // Without End code, terminator and trailer the stream finishes with pixel data, so removing 20
    // bytes takes away nothing but pixel data.
    img.lzw.endCode = false;
    img.lzw.terminator = false;
    GifBuilder full(10, 8);
    full.globalTable(pal).image(img).noTrailer();
    Bytes gif = full.bytes();
    // Cut the data in the middle: the sub-block length byte says more than there is.
    DecodeHarness h(ScreenKind::TrueColor);
    DecodeOutcome out = h.decode(gifenc::truncated(gif, gif.size() - 20));
    // The result is false while the EOF flag is set, and the unfinished frame is still kept and
    // marked complete.
    EXPECT_FALSE(out.lastResult);
    EXPECT_TRUE(out.flags & GDF_EOF);
    auto frames = h.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0]->flags & AFF_COMPLETE);
    FramePixels fp = h.capture(frames[0]);
    // Counts the matching rows from the top and stops at the first that differs, which is taken as
    // the row where the data ran out.
    int fullRows = 0;
    for (int y = 0; y < 8; y++) {
        bool same = true;
        for (int x = 0; x < 10; x++)
            same = same && fp.at(x, y) == pal[img.pixels[std::size_t(y) * 10 + x]];
        if (!same)
            break;
        fullRows++;
    }
    // Both bounds are needed: at least one row must survive, and a count of 8 would mean the cut
    // had no effect.
    EXPECT_GT(fullRows, 0);
    EXPECT_LT(fullRows, 8);
    // The check starts with the row in which the data ended, so a partly decoded row must not show
    // its first pixels either.
    for (int y = fullRows; y < 8; y++)
        for (int x = 0; x < 10; x++)
            EXPECT_EQ(fp.at(x, y), 0u) << "row " << y << " was written after the data ended";
}

TEST(Lzw, RandomStreamsAgreeWithGiflib)
{
    // All choices come from this one generator in a fixed order, so adding or removing a draw
    // changes every later stream.
    std::mt19937 rng(20240611);
    for (int t = 0; t < 60; t++) {
        // Gives 2 to 256 colours, the range a uint8_t index can address; the sizes below start at
        // 1, so no image is empty.
        int colours = 2 + int(rng() % 255);
        int w = 1 + int(rng() % 120), h = 1 + int(rng() % 60);
        Image img = noiseImage(w, h, colours, unsigned(t));
        // In about half of the streams the noise is replaced. The divisor is drawn anew for each
        // pixel, so pixel 100 gets a value from 100 / 40 = 2 up to 100 before the remainder is
        // taken.
        if (rng() % 2)
            for (std::size_t i = 0; i < img.pixels.size(); i++)
                img.pixels[i] = uint8_t((i / (1 + rng() % 40)) % unsigned(colours));
        img.interlaced = rng() % 3 == 0;
        img.lzw.clearWhenFull = rng() % 2;
        img.lzw.leadingClear = rng() % 2;
        img.lzw.subBlockSize = 1 + int(rng() % 255);
        GifBuilder gb(w, h);
        gb.globalTable(gifenc::rampPalette(colours)).image(img);
        Bytes gif = gb.bytes();
        gifref::Animation want = gifref::composeWithGiflib(gif.data(), gif.size());
        // If giflib itself rejects the stream, the test stops here, before the decoder is compared
        // with a missing reference.
        ASSERT_EQ(want.error, "") << gb.describe();
        DecodeHarness harness(ScreenKind::TrueColor);
        harness.decode(gif);
        auto frames = harness.frames();
        ASSERT_EQ(frames.size(), 1u) << gb.describe();
        // compareFrame returns a description of the difference, and an empty string means the
        // frames agree. This is also where interlaced row order is checked against giflib.
        EXPECT_EQ(compareFrame(harness.capture(frames[0]), want.frames[0], w, h), "") << gb.describe();
    }
}

}  // namespace
