// The figure as a user sees it: where it stands, what shows through it, how it
// animates and scales, and the bubbles it speaks in. Each test runs the real program
// on the headless display with a small two-frame figure whose pixels are known.
#include "harness.h"

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr int FIG_W = 40, FIG_H = 30;

struct Figure {
    std::string dir;
    std::string gif;
};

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

TEST(Bubbles, AppearAtTheChosenSpotWithBuiltInPhrases)
{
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
    EXPECT_EQ(mainWindowOpenings(run).size(), 1u);
    EXPECT_TRUE(recordsOf(run, "bubble").empty());
}

TEST(Bubbles, PhrasesFromAFileAreMixedWithTheBuiltInOnes)
{
    const Figure fig = makeFigure();
    const std::string file = fig.dir + "/phrases.txt";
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
    EXPECT_GE(fromFile + builtin, 8u);
}

}  // namespace
