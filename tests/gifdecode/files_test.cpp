// Whole files: the GIF test suite decoded through the gifframes tool and compared with
// its expected frames, real-world files compared frame by frame with giflib composed by
// the same rules, and every file cut short at many offsets (each offset for small files,
// 2,000 spread over the file for files over 50 KB): no crash, no leak, and every frame
// completed before the cut is exactly the frame the whole file gives.
#include "harness.h"

#include "pngread.h"
#include "tempdir.h"

#include <marsh/ext/exec.h>
#include <marsh/ext/graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <map>
#include <sstream>
#include <string>

namespace {

// The truncation tests decode the long animation thousands of times, and each run's
// frames are freed before the next run makes them again. With glibc's defaults those
// megabytes go back to the kernel every time and come back as fresh zero pages, which
// cost more than the decoding; kept in the heap they are reused. Changes no result.
[[maybe_unused]] const bool heapKeptForReuse = mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024) &&
                                               mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);

const std::string testData = PQ_TESTDATA;

// Without the shared test data every test here is skipped; the test "testdata" says,
// once, where the data was looked for and how to point at another folder.
bool testDataMissing()
{
    return !std::filesystem::is_directory(testData + "/gif-real") ||
           !std::filesystem::is_directory(testData + "/gif-suite");
}
// clang-format off
#define SKIP_WITHOUT_TEST_DATA() \
    if (testDataMissing())       \
        GTEST_SKIP() << "no test data in " << testData << " (see the test \"testdata\")"
// clang-format on

gifenc::Bytes readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return gifenc::Bytes(std::istreambuf_iterator<char>(in), {});
}

// ---- The GIF test suite --------------------------------------------------------------

const char *const SUITE_FILES[] = {
    "animated_loop",
    "animated_loop_interlaced",
    "animated_loop_variable_delay",
    "animated_noloop",
    "animated_transparent_firstframerestoreprev_loop",
    "animated_transparent_frame_norestore_loop",
    "animated_transparent_frame_restorebackground_loop",
    "animated_transparent_frame_restoreprev_loop",
    "animated_transparent_loop",
    "animated_transparent_loop_frames_out_of_bounds",
    "animated_transparent_restoreprev_loop",
    "static_nontransparent",
    "static_transparent",
};

// Our composition shows the suite's pictures: the canvas is see-through wherever the
// background colour is painted, as in web pages. Where the program's rules still part
// from the suite's, the test states ours:
//  - An image reaching outside the logical screen is refused, which ends the run.
struct Difference {
    int framesWritten;
    bool wholeFile;
};
const std::map<std::string, Difference> SUITE_DIFFERENCES = {
    {"animated_transparent_loop_frames_out_of_bounds", {0, false}},
};

std::string runGifframes(const std::string &gif, const std::string &outDir, int *status)
{
    std::string cmd = std::string(GIFFRAMES) + " '" + gif + "' '" + outDir + "' 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    int rc = p ? pclose(p) : -1;
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string compareWithPicture(const std::string &gotPath, const std::string &wantPath)
{
    pngread::Image got, want;
    std::string err;
    if (!pngread::readRGBA(gotPath, got, err))
        return gotPath + ": " + err;
    if (!pngread::readRGBA(wantPath, want, err))
        return wantPath + ": " + err;
    if (got.width != want.width || got.height != want.height)
        return "size differs";
    for (int i = 0; i < got.width * got.height; i++) {
        const uint8_t *g = &got.rgba[std::size_t(i) * 4], *w = &want.rgba[std::size_t(i) * 4];
        bool gotOpaque = g[3] >= 128, wantOpaque = w[3] >= 128;
        char msg[160];
        if (gotOpaque != wantOpaque) {
            std::snprintf(msg, sizeof msg, "pixel %d,%d is %s, want %s", i % got.width, i / got.width,
                          gotOpaque ? "opaque" : "transparent", wantOpaque ? "opaque" : "transparent");
            return msg;
        }
        if (wantOpaque && (g[0] != w[0] || g[1] != w[1] || g[2] != w[2])) {
            std::snprintf(msg, sizeof msg, "pixel %d,%d is %02X%02X%02X, want %02X%02X%02X", i % got.width,
                          i / got.width, g[0], g[1], g[2], w[0], w[1], w[2]);
            return msg;
        }
    }
    return "";
}

class GifSuite : public ::testing::TestWithParam<const char *> {};

TEST_P(GifSuite, FramesMatchTheSuitePictures)
{
    SKIP_WITHOUT_TEST_DATA();
    const std::string name = GetParam();
    const pqtest::TempDir folder("pq-gifsuite");
    const std::string &dir = folder.path();
    int status = 0;
    std::string output = runGifframes(testData + "/gif-suite/" + name + ".gif", dir, &status);

    int expectedFrames = 0;
    while (std::ifstream(testData + "/gif-suite/frames/" + name + "-" + std::to_string(expectedFrames) + ".png"))
        expectedFrames++;
    if (expectedFrames == 0 && std::ifstream(testData + "/gif-suite/frames/" + name + ".png"))
        expectedFrames = 1;

    auto diff = SUITE_DIFFERENCES.find(name);
    int wantFrames = diff != SUITE_DIFFERENCES.end() ? diff->second.framesWritten : expectedFrames;
    bool wantWhole = diff != SUITE_DIFFERENCES.end() ? diff->second.wholeFile : true;
    EXPECT_EQ(status, wantWhole ? 0 : 1) << output;
    std::ifstream list(std::string(dir) + "/frames.txt");
    int listed = 0;
    for (std::string line; std::getline(list, line);)
        listed++;
    EXPECT_EQ(listed, wantFrames);

    for (int i = 0; i < wantFrames && i < expectedFrames; i++) {
        char frame[32];
        std::snprintf(frame, sizeof frame, "/frame-%03d.png", i);
        std::string got = std::string(dir) + frame;
        bool single = bool(std::ifstream(testData + "/gif-suite/frames/" + name + ".png"));
        std::string want = testData + "/gif-suite/frames/" + name +
                           (single ? std::string(".png") : "-" + std::to_string(i) + ".png");
        EXPECT_EQ(compareWithPicture(got, want), "") << name << " frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, GifSuite, ::testing::ValuesIn(SUITE_FILES),
                         [](const auto &info) { return std::string(info.param); });

// ---- Real-world files against giflib -------------------------------------------------

const char *const REAL_FILES[] = {
    "animated-red-blue", "bricks-dither", "gifplayer-muybridge", "harvesters", "hat", "hibiscus.regular",
};

class GifReal : public ::testing::TestWithParam<const char *> {};

TEST_P(GifReal, DecodesCompletelyAndAgreesWithGiflib)
{
    SKIP_WITHOUT_TEST_DATA();
    gifenc::Bytes gif = readFile(testData + "/gif-real/" + GetParam() + ".gif");
    ASSERT_FALSE(gif.empty());
    gifref::Animation want = gifref::composeWithGiflib(gif.data(), gif.size());
    ASSERT_EQ(want.error, "");
    // Both ways of writing true colour: straight into 32-bit frames, and through the
    // pixel-array calls into 24-bit ones.
    for (ScreenKind kind : {ScreenKind::TrueColor, ScreenKind::TrueColor24}) {
        DecodeHarness h(kind);
        DecodeOutcome out = h.decode(gif);
        EXPECT_TRUE(out.lastResult && (out.flags & GDF_EOF) && !(out.flags & GDF_ABORT))
            << screenName(kind) << ": flags " << out.flags;
        auto frames = h.frames();
        ASSERT_EQ(frames.size(), want.frames.size()) << screenName(kind);
        for (std::size_t i = 0; i < frames.size(); i++) {
            EXPECT_EQ(frames[i]->delay, want.frames[i].delay) << screenName(kind) << ": frame " << i;
            std::string d = compareFrame(h.capture(frames[i]), want.frames[i], want.width, want.height);
            ASSERT_EQ(d, "") << screenName(kind) << ": frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, GifReal, ::testing::ValuesIn(REAL_FILES), [](const auto &info) {
    std::string n = info.param;
    for (char &c : n)
        if (c == '-' || c == '.')
            c = '_';
    return n;
});

// ---- Truncation ------------------------------------------------------------------------

// "" when two frames hold the same pixels and the same plane, else where they part.
// Compared row by row with memcmp: the long animation's cuts compare thousands of
// full frames, and a per-byte hash of them cost more than decoding them.
std::string frameDifference(const struct AnimFrame *got, const struct AnimFrame *want, LONG width, LONG height)
{
    ULONG gotRow = 0, wantRow = 0;
    const UBYTE *g = MarshBitMapPixels(got->bitMap, &gotRow);
    const UBYTE *w = MarshBitMapPixels(want->bitMap, &wantRow);
    if (g == nullptr || w == nullptr)
        return "a frame bitmap without chunky pixels";
    for (LONG y = 0; y < height; y++)
        if (std::memcmp(g + y * gotRow, w + y * wantRow, std::size_t(width) * 4) != 0)
            return "pixels differ in row " + std::to_string(y);
    if ((got->mask == nullptr) != (want->mask == nullptr))
        return got->mask ? "a plane where the whole file has none" : "no plane where the whole file has one";
    if (got->mask && std::memcmp(got->mask, want->mask, std::size_t((width + 7) / 8) * std::size_t(height)) != 0)
        return "the planes differ";
    return "";
}

// A whole decode of the long animation takes seconds under the sanitizers, so there the
// large files are cut at 200 spread offsets instead of 2,000; small files at every one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED_BUILD = true;
#else
constexpr bool SANITIZED_BUILD = false;
#endif

struct TruncationCase {
    std::string file;
    int part, parts;  // this test takes every parts-th offset, starting at part
};

class Truncation : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(Truncation, KeepsEveryFrameCompletedBeforeTheCut)
{
    SKIP_WITHOUT_TEST_DATA();
    const TruncationCase &tc = GetParam();
    gifenc::Bytes gif = readFile(testData + "/" + tc.file);
    ASSERT_FALSE(gif.empty());
    DecodeHarness wholeFile(ScreenKind::TrueColor);
    wholeFile.decode(gif);
    const std::vector<struct AnimFrame *> whole = wholeFile.frames();
    std::vector<std::size_t> offsets;
    const std::size_t spread = SANITIZED_BUILD ? 200 : 2000;
    if (gif.size() <= 50 * 1024)
        for (std::size_t k = 0; k < gif.size(); k++)
            offsets.push_back(k);
    else
        for (std::size_t i = 0; i < spread; i++)
            offsets.push_back(i * gif.size() / spread);
    const ULONG blocksBefore = MarshLiveBlocks();
    for (std::size_t n = std::size_t(tc.part); n < offsets.size(); n += std::size_t(tc.parts)) {
        std::size_t cut = offsets[n];
        DecodeHarness h(ScreenKind::TrueColor);
        // A buffer of exactly the cut's length, so that the sanitizers see any read past it.
        const gifenc::Bytes piece = gifenc::truncated(gif, cut);
        DecodeOutcome out = h.decode(piece.data(), piece.size());
        auto frames = h.frames();
        ASSERT_LE(frames.size(), whole.size()) << "cut at " << cut;
        EXPECT_FALSE(out.header && out.lastResult && (out.flags & GDF_EOF) && frames.size() == whole.size() &&
                     cut + 1 < gif.size())
            << "cut at " << cut << " decoded as a whole file";
        // Every frame but the last was completed before the cut; the last may be partial.
        for (std::size_t i = 0; i + 1 < frames.size(); i++)
            ASSERT_EQ(frameDifference(frames[i], whole[i], h.data.share.gifWidth, h.data.share.gifHeight), "")
                << "cut at " << cut << ": frame " << i << " differs from the whole file's";
        for (struct AnimFrame *f : frames)
            EXPECT_TRUE(f->flags & AFF_COMPLETE) << "cut at " << cut;
    }
    EXPECT_EQ(MarshLiveBlocks(), blocksBefore) << "memory blocks left behind";
}

std::vector<TruncationCase> truncationCases()
{
    std::vector<TruncationCase> cases;
    for (const char *name : SUITE_FILES)
        cases.push_back({std::string("gif-suite/") + name + ".gif", 0, 1});
    for (const char *name : REAL_FILES) {
        // The long animation is split so that its parts can run side by side.
        int parts = std::string(name) == "gifplayer-muybridge" ? 16 : std::string(name) == "harvesters" ? 4 : 1;
        for (int p = 0; p < parts; p++)
            cases.push_back({std::string("gif-real/") + name + ".gif", p, parts});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, Truncation, ::testing::ValuesIn(truncationCases()), [](const auto &info) {
    std::string n = info.param.file.substr(info.param.file.find('/') + 1);
    n = n.substr(0, n.rfind('.'));
    for (char &c : n)
        if (c == '-' || c == '.')
            c = '_';
    return n + "_part" + std::to_string(info.param.part);
});

// ---- File sources ----------------------------------------------------------------------

// A file read through asyncio (from its buffer, refilled every 8 KiB) or through dos
// gives the same frames and the same end as the same bytes in memory: whole, and cut
// inside image data, so that the end of the file falls in a sub-block.
TEST(FileSources, GiveTheFramesOfTheSameBytesInMemory)
{
    SKIP_WITHOUT_TEST_DATA();
    for (const char *name : REAL_FILES) {
        const gifenc::Bytes gif = readFile(testData + "/gif-real/" + name + ".gif");
        ASSERT_FALSE(gif.empty()) << name;
        for (std::size_t cut : {gif.size(), gif.size() / 2 + 1, gif.size() - gif.size() / 10}) {
            const gifenc::Bytes piece = gifenc::truncated(gif, cut);
            const pqtest::TempFile stored("pq-gifsource", piece);
            DecodeHarness memory(ScreenKind::TrueColor);
            const DecodeOutcome want = memory.decode(piece);
            const std::vector<struct AnimFrame *> wantFrames = memory.frames();
            for (bool async : {true, false}) {
                const std::string what = std::string(name) + " cut at " + std::to_string(cut) +
                                         (async ? " through asyncio" : " through dos");
                setAsyncIO(async);
                DecodeHarness file(ScreenKind::TrueColor);
                const DecodeOutcome got = file.decodeFile(stored.path());
                setAsyncIO(false);
                EXPECT_EQ(got.header, want.header) << what;
                EXPECT_EQ(got.lastResult, want.lastResult) << what;
                EXPECT_EQ(got.flags & GDF_STOPPED, want.flags & GDF_STOPPED) << what;
                const std::vector<struct AnimFrame *> gotFrames = file.frames();
                ASSERT_EQ(gotFrames.size(), wantFrames.size()) << what;
                for (std::size_t i = 0; i < gotFrames.size(); i++)
                    ASSERT_EQ(frameDifference(gotFrames[i], wantFrames[i], memory.data.share.gifWidth,
                                              memory.data.share.gifHeight),
                              "")
                        << what << ": frame " << i;
            }
        }
    }
}

}  // namespace
