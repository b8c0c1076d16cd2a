// The frame budget as a user meets it: a figure whose frames would pass it plays the
// frames decoded within it and says once, in a requester, why the animation is shorter
// (not again when the window reopens after a drag); a figure whose first frame alone
// passes it is refused with that reason; a setting that is no amount leaves the default;
// and under a 2 GB address-space limit a file that asks for 20 GB plays within the
// default budget with every text still drawn (bench/memory/run.sh measures the same
// files' peak resident memory).
#include "harness.h"

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr unsigned COLOURS[] = {0xE02020, 0x20C020, 0x2040E0, 0xE0E020, 0x20E0E0, 0xE020E0};

// size x size frames, one opaque colour each, shown delay hundredths each.
std::string writeColourFrames(const std::string &dir, int size, int frames, int delay)
{
    gifenc::GifBuilder gif(size, size);
    gif.globalTable(gifenc::Palette(std::begin(COLOURS), std::end(COLOURS)));
    for (int i = 0; i < frames; i++) {
        gifenc::Image image;
        image.width = image.height = size;
        image.pixels.assign(std::size_t(size) * size, uint8_t(i));
        image.control = gifenc::Control{delay, 1, -1};
        gif.image(image);
    }
    const gifenc::Bytes bytes = gif.bytes();
    std::string path = dir + "/colours.gif";
    writeFile(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

std::string shortenedText(long frames, const std::string &file, long megabytes)
{
    return "Only the first " + std::to_string(frames) + " frames of " + file + " are shown:\n" +
           "the rest would need more than the " + std::to_string(megabytes) + " MB of memory\n" +
           "set aside for frames (the setting PONDQUILL_FRAME_MEMORY).";
}

TEST(Budget, AFigureAboveTheBudgetPlaysTheFramesWithinItAndSaysSoOnce)
{
    // 400 x 400 true-colour frames take 640,000 bytes each; 2 MB holds two of them and
    // the canvas the next is drawn on.
    const std::string dir = makeTempDir("budget");
    const std::string gif = writeColourFrames(dir, 400, 6, 10);
    std::string script = "wait 100\nchoose OK\nwait 500\n";
    for (int i = 0; i < 8; i++)
        script += "wait 50\nsnapshot @/f" + std::to_string(i) + ".png\n";
    // A drag to a new place reopens the window, which decodes the file again.
    script += "move 500 380\ndrag 520 400\nwait 1000\nquit\n";
    RunSpec request = scripted({gif}, script);
    request.env = {{"PONDQUILL_FRAME_MEMORY", "2"}};
    const RunResult run = runProgram(request);
    ASSERT_EQ(run.rc, 0) << run.errors;
    const auto opened = mainWindowOpenings(run);
    ASSERT_EQ(opened.size(), 2u) << "the drag reopened the window";
    const auto requesters = recordsOf(run, "requester");
    ASSERT_EQ(requesters.size(), 1u) << "told once, not at the reopening";
    EXPECT_EQ(textField(requesters[0], "title"), "Pondquill");
    EXPECT_EQ(textField(requesters[0], "body"), shortenedText(2, gif, 2));

    const long cx = numberField(opened[0], "x") + 200, cy = numberField(opened[0], "y") + 200;
    std::set<unsigned> seen;
    for (int i = 0; i < 8; i++)
        seen.insert(loadShot(run, "f" + std::to_string(i) + ".png").pixel(int(cx), int(cy)));
    EXPECT_EQ(seen, (std::set<unsigned>{COLOURS[0], COLOURS[1]})) << "the two frames decoded take turns";
}

TEST(Budget, TheShortenedAnimationPlaysWhileItsRequesterIsOpen)
{
    const std::string dir = makeTempDir("budget-playing");
    const std::string gif = writeColourFrames(dir, 400, 6, 10);
    std::string script = "wait 300\n";
    for (int i = 0; i < 8; i++)
        script += "wait 50\nsnapshot @/f" + std::to_string(i) + ".png\n";
    script += "choose OK\nwait 100\nquit\n";
    RunSpec request = scripted({gif, "BP=NONE"}, script);
    request.env = {{"PONDQUILL_FRAME_MEMORY", "2"}};
    const RunResult run = runProgram(request);
    ASSERT_EQ(run.rc, 0) << run.errors;
    const auto requesters = recordsOf(run, "requester");
    ASSERT_EQ(requesters.size(), 1u);
    const auto opened = mainWindowOpenings(run);
    ASSERT_EQ(opened.size(), 1u);
    // The top left corner of the figure, which the requester in its middle leaves free.
    const long x = numberField(opened[0], "x") + 5, y = numberField(opened[0], "y") + 5;
    std::set<unsigned> seen;
    for (int i = 0; i < 8; i++)
        seen.insert(loadShot(run, "f" + std::to_string(i) + ".png").pixel(int(x), int(y)));
    EXPECT_EQ(seen, (std::set<unsigned>{COLOURS[0], COLOURS[1]})) << "both frames show before OK is chosen";
}

TEST(Budget, AFirstFrameAboveTheBudgetIsRefusedWithThatReason)
{
    const std::string dir = makeTempDir("budget-first");
    const std::string gif = writeColourFrames(dir, 1000, 2, 10);
    RunSpec request = scripted({gif}, "wait 100\nchoose OK\nwait 100\nquit\n");
    request.env = {{"PONDQUILL_FRAME_MEMORY", "1"}};
    const RunResult run = runProgram(request);
    EXPECT_EQ(run.rc, 20) << run.errors;
    EXPECT_TRUE(mainWindowOpenings(run).empty());
    const auto requesters = recordsOf(run, "requester");
    ASSERT_EQ(requesters.size(), 1u);
    EXPECT_EQ(textField(requesters[0], "body"),
              "Can't open Pondquill window.\n" + gif +
                  ": too large: one frame needs more than the 1 MB of memory set aside for frames.");
}

TEST(Budget, ASettingThatIsNoAmountLeavesTheDefault)
{
    const std::string dir = makeTempDir("budget-setting");
    const std::string gif = writeColourFrames(dir, 400, 6, 10);
    for (const char *setting : {"0", "-5", "12abc", "2 MB", "99999999999999999999"}) {
        RunSpec request = scripted({gif}, "wait 1000\nquit\n");
        request.env = {{"PONDQUILL_FRAME_MEMORY", setting}};
        const RunResult run = runProgram(request);
        EXPECT_EQ(run.rc, 0) << setting << ": " << run.errors;
        EXPECT_EQ(mainWindowOpenings(run).size(), 1u) << setting;
        EXPECT_TRUE(recordsOf(run, "requester").empty()) << setting << ": all six frames fit the default";
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// Pixels of a box of the shot that are nearly black: text on the toolkit's light grey.
int darkPixels(const Shot &shot, long x, long y, long w, long h)
{
    int dark = 0;
    for (long py = y; py < y + h; py++)
        for (long px = x; px < x + w; px++) {
            const unsigned c = shot.pixel(int(px), int(py));
            dark += c != 0xFFFFFFFF && (c >> 16) < 0x40 && ((c >> 8) & 0xFF) < 0x40 && (c & 0xFF) < 0x40;
        }
    return dark;
}

TEST(Budget, UnderA2GBLimitA20GBFilePlaysWithinTheDefaultAndTextsStillDraw)
{
    // 32,000 one-pixel images on a 400 x 400 screen: 20 GB of full frames from 736 KB.
    // Frames this small fill the address space to its last few hundred kilobytes when
    // nothing stops them, too little to open a font then (the menus and the About
    // window came up without text, and then an allocation ended the program).
    const std::string dir = makeTempDir("budget-limit");
    gifenc::GifBuilder builder(400, 400);
    builder.globalTable(gifenc::rampPalette(4));
    for (int i = 0; i < 32000; i++) {
        gifenc::Image image;
        image.left = i % 400;
        image.width = image.height = 1;
        image.pixels = {uint8_t(1 + i % 3)};
        image.control = gifenc::Control{10, 1, -1};
        builder.image(image);
    }
    const gifenc::Bytes bytes = builder.bytes();
    const std::string gif = dir + "/huge.gif";
    writeFile(gif, std::string(bytes.begin(), bytes.end()));

    RunSpec request =
        scripted({"-c", "ulimit -v 2097152 && exec \"$0\" \"$@\"", PQ_PROGRAM, gif},
                 "wait 100\nchoose OK\nwait 2000\nclick right 500 380\nwait 300\nchoose Project\nwait 300\n"
                 "choose About...\nwait 500\nsnapshot @/about.png\nquit\n");
    request.program = "/bin/sh";
    const RunResult run = runProgram(request);
    ASSERT_EQ(run.rc, 0) << run.errors;
    EXPECT_EQ(run.errors.find("font"), std::string::npos) << run.errors;
    const auto requesters = recordsOf(run, "requester");
    ASSERT_EQ(requesters.size(), 1u) << "the shortened animation is told";
    EXPECT_EQ(textField(requesters[0], "body").rfind("Only the first ", 0), 0u) << textField(requesters[0], "body");

    MarshRecordEntry about;
    for (const MarshRecordEntry &w : recordsOf(run, "window-open"))
        if (textField(w, "title") == "About Pondquill")
            about = w;
    ASSERT_FALSE(about.kind.empty()) << "the About window opened";
    const Shot shot = loadShot(run, "about.png");
    const long x = numberField(about, "x"), y = numberField(about, "y");
    const long w = numberField(about, "w"), h = numberField(about, "h");
    EXPECT_GT(darkPixels(shot, x + 8, y + 24, w - 16, h - 32), 300) << "the About text is drawn";
}
#endif

}  // namespace
