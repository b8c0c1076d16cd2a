// The figure as a user sees it: where it stands, what shows through it, how it
// animates and scales, and the bubbles it speaks in. Each test runs the real program
// on the headless display with a small two-frame figure whose pixels are known.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// The tests write a GIF with makeFigure, pass it to runProgram and judge the RunResult. The first
// main window record gives the place and size; pixels and bubble points are then checked at
// offsets from that place, so the exit code and the window records are checked first. Script waits
// and run limits count virtual milliseconds, while GIF delays count hundredths of a second. At 40
// pixels wide, the figure turns from see-through to opaque at column 20.
constexpr int FIG_W = 40, FIG_H = 30;

struct Figure {
    std::string dir;
    std::string gif;
};

// The default delay of 50 holds each frame for 500 ms, so snapshots taken 100 or 200 ms into a run
// expect the first, red frame.
Figure makeFigure(int delay = 50)
{
    Figure f;
    f.dir = makeTempDir("figure");
    f.gif = writeTwoFrameGif(f.dir, FIG_W, FIG_H, delay);
    return f;
}

TEST(Figure, StandsOverTheDesktopAndShowsItThroughItsTransparentPart)
{
    const Figure fig = makeFigure();
    const RunResult run = runProgram(scripted({fig.gif}, "wait 200\nsnapshot @/shot.png\nquit\n"));
    ASSERT_EQ(run.rc, 0) << run.errors;
    const auto opened = mainWindowOpenings(run);
    ASSERT_EQ(opened.size(), 1u);
    const long x = numberField(opened[0], "x"), y = numberField(opened[0], "y");
    EXPECT_EQ(numberField(opened[0], "w"), FIG_W);
    EXPECT_EQ(numberField(opened[0], "h"), FIG_H);

    const Shot shot = loadShot(run, "shot.png");
    for (int row : {0, FIG_H / 2, FIG_H - 1}) {
        EXPECT_EQ(shot.pixel(x + FIG_W - 1, y + row), FIGURE_RED) << "opaque half, row " << row;
        // Columns 0, 10 and 19: the last one touches the boundary, as writeTwoFrameGif makes
        // column 20 the first opaque one.
        for (int col : {0, FIG_W / 4, FIG_W / 2 - 1})
            EXPECT_EQ(shot.pixel(x + col, y + row), desktopPixel(x + col, y + row))
                << "see-through half at column " << col << ", row " << row;
    }
}

struct TimingCase {
    const char *name;
    int delay;               // hundredths per frame
    const char *timeFactor;  // NULL: none given
    // (virtual ms, colour of the opaque half)
    std::vector<std::pair<int, unsigned>> expected;
};

TEST(Figure, AnimatesWithTheFrameDelaysAndTheTimeFactor)
{
    // Samples fall in the middle of a frame, as far as possible from a change. A delay of 50 gives
    // 500 ms frames, hence 250 and 750; factor 2 halves them, hence 125 and 375; factor -3
    // stretches 200 ms to 600 ms, hence 300 and 900.
    const TimingCase cases[] = {
        {"delay 0.5 s", 50, nullptr, {{250, FIGURE_RED}, {750, FIGURE_BLUE}, {1250, FIGURE_RED}, {1750, FIGURE_BLUE}}},
        {"twice as fast", 50, "2", {{125, FIGURE_RED}, {375, FIGURE_BLUE}, {625, FIGURE_RED}}},
        {"three times slower", 20, "-3", {{300, FIGURE_RED}, {900, FIGURE_BLUE}, {1500, FIGURE_RED}}},
    };
    for (const TimingCase &c : cases) {
        const Figure fig = makeFigure(c.delay);
        std::string script;
        int now = 0;
        for (const auto &[at, colour] : c.expected) {
            // Waits add up, so each is the distance from the last snapshot: 250, 750 and 1250
            // become waits of 250, 500 and 500. The expected times must therefore rise.
            script += "wait " + std::to_string(at - now) + "\nsnapshot @/t" + std::to_string(at) + ".png\n";
            now = at;
        }
        script += "quit\n";
        RunSpec request = scripted({fig.gif}, script);
        if (c.timeFactor)
            request.args.insert(request.args.end(), {"TIMEFACTOR", c.timeFactor});
        const RunResult run = runProgram(request);
        ASSERT_EQ(run.rc, 0) << c.name << ": " << run.errors;
        const auto opened = mainWindowOpenings(run);
        ASSERT_FALSE(opened.empty()) << c.name;
        const long x = numberField(opened[0], "x"), y = numberField(opened[0], "y");
        for (const auto &[at, colour] : c.expected) {
            const Shot shot = loadShot(run, "t" + std::to_string(at) + ".png");
            EXPECT_EQ(shot.pixel(x + FIG_W - 2, y + FIG_H / 2), colour) << c.name << " at " << at << " ms";
        }
    }
}

TEST(Figure, ScaleSetsTheWindowSize)
{
    // 10 still scales, to 4 by 3, while 9 and 401 are expected to leave the figure at its own 40
    // by 30, as 100 does.
    struct Case {
        const char *scale;
        long w, h;
    } cases[] = {{"50", 20, 15}, {"200", 80, 60}, {"10", 4, 3}, {"100", 40, 30}, {"9", 40, 30}, {"401", 40, 30}};
    const Figure fig = makeFigure();
    for (const Case &c : cases) {
        const RunResult run = runProgram(scripted({fig.gif, "SCALE", c.scale}, "wait 100\nsnapshot @/s.png\nquit\n"));
        ASSERT_EQ(run.rc, 0) << "SCALE " << c.scale << ": " << run.errors;
        const auto opened = mainWindowOpenings(run);
        ASSERT_EQ(opened.size(), 1u) << "SCALE " << c.scale;
        EXPECT_EQ(numberField(opened[0], "w"), c.w) << "SCALE " << c.scale;
        EXPECT_EQ(numberField(opened[0], "h"), c.h) << "SCALE " << c.scale;
        // The scaled picture fills the window: its opaque half is still opaque.
        const Shot shot = loadShot(run, "s.png");
        const long x = numberField(opened[0], "x"), y = numberField(opened[0], "y");
        EXPECT_EQ(shot.pixel(x + c.w - 1, y + c.h / 2), FIGURE_RED) << "SCALE " << c.scale;
    }
}

TEST(Figure, AScaleLargerThanTheMonitorShowsTheLargestThatFitsAndSaysSoOnce)
{
    // 200 x 150 at 400 percent would be 800 x 600 on a 640 x 480 monitor: 320 percent
    // fits. The screen is larger than the monitor, so that the figure can be dragged.
    const std::string dir = makeTempDir("scale-fit");
    const std::string gif = writeTwoFrameGif(dir, 200, 150, 50);
    struct Case {
        const char *scale;
        long w, h;
        bool told;
    } cases[] = {
        {"400", 640, 480, true},
        {"200", 400, 300, false},
    };
    for (const Case &c : cases) {
        // A drag reopens the window: the figure keeps its size and is not told again.
        RunSpec request = scripted({gif, "SCALE", c.scale, "BP=NONE"},
                                   "wait 100\nchoose OK\nwait 100\nmove 390 290\ndrag 430 330\nwait 300\n"
                                   "snapshot @/s.png\nquit\n");
        request.env = {{"MARSH_MONITORS", "640x480+0+0"}};
        const RunResult run = runProgram(request);
        ASSERT_EQ(run.rc, 0) << c.scale << ": " << run.errors;
        const auto opened = mainWindowOpenings(run);
        ASSERT_EQ(opened.size(), 2u) << c.scale << ": opened, then again after the drag";
        for (const MarshRecordEntry &o : opened) {
            EXPECT_EQ(numberField(o, "w"), c.w) << "SCALE " << c.scale;
            EXPECT_EQ(numberField(o, "h"), c.h) << "SCALE " << c.scale;
        }
        const auto requesters = recordsOf(run, "requester");
        if (!c.told) {
            EXPECT_TRUE(requesters.empty()) << c.scale;
            continue;
        }
        ASSERT_EQ(requesters.size(), 1u) << "told once";
        EXPECT_EQ(textField(requesters[0], "body"),
                  "At SCALE 400 the figure would be larger than the screen:\n"
                  "it is shown at 320 percent, the largest size that fits.");
        const Shot shot = loadShot(run, "s.png");
        const long x = numberField(opened.back(), "x"), y = numberField(opened.back(), "y");
        EXPECT_EQ(shot.pixel(int(x + c.w - 1), int(y + c.h - 1)), FIGURE_RED) << "the bottom right is shown";
    }
}

TEST(Bubbles, AppearAtTheChosenSpotWithBuiltInPhrases)
{
    // Giving no position must match middle, at offset 20, 15, and right means the top right corner
    // pixel at 39, 0. Bottom is capitalised and the others are not, so keywords must work in
    // either spelling.
    struct Case {
        const char *position;  // NULL: none given
        long dx, dy;           // the bubble's point from the window's top left corner
    } cases[] = {
        {nullptr, FIG_W / 2, FIG_H / 2},
        {"right", FIG_W - 1, 0},
        {"Bottom", FIG_W / 2, FIG_H - 1},
        {"middle", FIG_W / 2, FIG_H / 2},
    };
    const std::set<std::string> phrases = builtinPhrases();
    // The set merges equal lines, so this counts distinct phrases; a change to the phrase list
    // also changes the 406 named in the file test below.
    ASSERT_EQ(phrases.size(), 106u);
    const Figure fig = makeFigure();
    for (const Case &c : cases) {
        RunSpec request = scripted({fig.gif}, "", 90000);
        if (c.position)
            request.args.insert(request.args.end(), {"BUBBLEPOS", c.position});
        const RunResult run = runProgram(request);
        const char *name = c.position ? c.position : "default";
        ASSERT_EQ(run.rc, 0) << name << ": " << run.errors;
        const auto opened = mainWindowOpenings(run);
        ASSERT_EQ(opened.size(), 1u) << name;
        // The slowest cycle is 19 s of pause plus 3 s of bubble; four of them take 88 s and fit in
        // the limit.
        const auto bubbles = recordsOf(run, "bubble");
        // Pauses of 1 to 19 s and bubbles of 1 to 3 s: at least four in 90 s.
        ASSERT_GE(bubbles.size(), 4u) << name;
        for (const MarshRecordEntry &b : bubbles) {
            EXPECT_EQ(numberField(b, "x"), numberField(opened[0], "x") + c.dx) << name;
            EXPECT_EQ(numberField(b, "y"), numberField(opened[0], "y") + c.dy) << name;
            EXPECT_TRUE(phrases.count(textField(b, "text"))) << name << ": " << textField(b, "text");
        }
    }
}

TEST(Bubbles, NoneShowsNoBubbleAtAll)
{
    const Figure fig = makeFigure();
    const RunResult run = runProgram(scripted({fig.gif, "BP=NONE"}, "", 120000));
    ASSERT_EQ(run.rc, 0) << run.errors;
    // Shows that the figure did open, so that an empty bubble list means silence and not a failed
    // start.
    EXPECT_EQ(mainWindowOpenings(run).size(), 1u);
    EXPECT_TRUE(recordsOf(run, "bubble").empty());
}

// How long each bubble stayed up, from its window's opening to its closing, with the
// text it said; the last is left out, as the end of the run may have cut it short.
std::vector<std::pair<std::string, UQUAD>> bubbleShowings(const RunResult &run)
{
    std::vector<std::pair<std::string, UQUAD>> showings;
    for (std::size_t i = 0; i < run.records.size(); i++) {
        const MarshRecordEntry &open = run.records[i];
        if (open.kind != "window-open" || textField(open, "role") != "bubble")
            continue;
        const std::string id = textField(open, "id");
        std::string said;
        for (std::size_t j = i + 1; j < run.records.size(); j++) {
            const MarshRecordEntry &later = run.records[j];
            if (later.kind == "bubble" && said.empty())
                said = textField(later, "text");
            if (later.kind == "window-close" && textField(later, "id") == id) {
                showings.emplace_back(said, later.time - open.time);
                break;
            }
        }
    }
    if (!showings.empty())
        showings.pop_back();
    return showings;
}

long utf8Characters(const std::string &text)
{
    long count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

TEST(Bubbles, ALongPhraseStaysAsLongAsItTakesToRead)
{
    // Up to 80 characters (the built-in phrases, 74 at most) keep the 3 s every phrase
    // of 17 or more gets; beyond them a second for every 15 characters begun, up to 20 s.
    struct Case {
        const char *name;
        std::string filler;  // repeated after a numbered start
        long characters;
        UQUAD millis;
    } cases[] = {
        {"as long as a built-in phrase may be", "newt ", 80, 3000},
        {"six lines", "pond ", 216, 13000},
        {"far past the ceiling", "reed ", 500, 20000},
        {"UTF-8 counted in characters", "\xC3\xA4", 90, 4000},
    };
    const Figure fig = makeFigure();
    std::string text;
    for (const Case &c : cases)
        for (int i = 0; i < 300; i++) {
            std::string phrase = std::to_string(1000 + i) + " ";
            while (utf8Characters(phrase) < c.characters)
                phrase += c.filler;
            while (utf8Characters(phrase) > c.characters)
                phrase.erase(phrase.size() - 1);
            text += phrase + "\n";
        }
    const std::string file = fig.dir + "/long.txt";
    writeFile(file, text);
    const RunResult run = runProgram(scripted({fig.gif, "STRINGS", file}, "", 900000));
    ASSERT_EQ(run.rc, 0) << run.errors;
    std::set<std::string> seen;
    for (const auto &[said, millis] : bubbleShowings(run)) {
        const long characters = utf8Characters(said);
        bool fromFile = false;
        for (const Case &c : cases)
            if (characters == c.characters && said.find(c.filler) != std::string::npos) {
                fromFile = true;
                seen.insert(c.name);
                EXPECT_EQ(millis, c.millis) << c.name << ": " << said;
            }
        if (fromFile)
            continue;
        // The built-in phrases keep the showings they were made for.
        if (said.size() <= 16)
            EXPECT_TRUE(millis == 1000 || millis == 2000 || millis == 3000) << millis << " ms for " << said;
        else
            EXPECT_EQ(millis, 3000u) << said;
    }
    EXPECT_EQ(seen.size(), std::size(cases)) << "each long phrase came up";
}

TEST(Bubbles, PhrasesFromAFileAreMixedWithTheBuiltInOnes)
{
    const Figure fig = makeFigure();
    const std::string file = fig.dir + "/phrases.txt";
    // Neither the heading nor the blank line may be spoken; an empty text would count as a phrase
    // from nowhere, since builtinPhrases skips empty lines.
    std::string text = "# my own phrases\n\n";
    for (int i = 0; i < 300; i++)
        text += "From the file " + std::to_string(i) + "\n";
    writeFile(file, text);
    const std::set<std::string> phrases = builtinPhrases();
    const RunResult run = runProgram(scripted({fig.gif, "STRINGS", file}, "", 200000));
    ASSERT_EQ(run.rc, 0) << run.errors;
    size_t fromFile = 0, builtin = 0;
    for (const MarshRecordEntry &b : recordsOf(run, "bubble")) {
        const std::string said = textField(b, "text");
        if (said.rfind("From the file ", 0) == 0)
            fromFile++;
        else if (phrases.count(said))
            builtin++;
        else
            ADD_FAILURE() << "a phrase from nowhere: " << said;
        EXPECT_NE(said, "# my own phrases");
    }
    // 300 of 406 phrases come from the file; among a dozen bubbles some come from each.
    EXPECT_GE(fromFile, 1u);
    // Even at 22 s a cycle, 200 s hold nine bubbles, one more than asked for.
    EXPECT_GE(fromFile + builtin, 8u);
}

}  // namespace
