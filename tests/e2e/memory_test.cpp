// Memory that runs out at any one allocation of a real run. The program is started
// with MARSH_FAIL_ALLOC=n for every n that a run makes, and each run must end by
// itself with one of the program's return codes, give back every block (the asan
// build's leak checker sees to the rest), say why when it could not start, and, when
// it ends with 0, have shown its window until the script's end. Start at
// EveryAllocationFailsCleanly.
//
// A walk is sliced by n modulo SLICES so that CTest runs the slices side by side.
// Bubbles are kept out (switched off, or the run ends before the shortest pause): their
// pause is random, and a run must make the same allocations each time for the walk to
// reach every one of them; the view's own tests walk a bubble. The decoder and the
// main task allocate at the same time, so which allocation is the n-th can differ from
// one run to the next; every number is still failed once.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>

namespace {

constexpr int SLICES = 4;
constexpr char NO_FAILURE[] = "4294967295";

// Answers a start-up requester, drags the figure (which reopens its window and decodes
// the figure anew) and quits.
constexpr char DRAG_SCRIPT[] = "answer 1\nwait 1500\nmove 500 380\ndrag 560 420\nwait 1500\nquit\n";
constexpr char QUIT_SCRIPT[] = "answer 1\nwait 500\nquit\n";

struct Report {
    bool found = false;
    unsigned allocations = 0, failed = 0, blocksLeft = 0;
};

Report reportOf(const RunResult &run)
{
    Report report;
    const size_t at = run.errors.rfind("marsh: allocations ");
    report.found = at != std::string::npos &&
                   std::sscanf(run.errors.c_str() + at, "marsh: allocations %u, failed %u, blocks left %u",
                               &report.allocations, &report.failed, &report.blocksLeft) == 3;
    return report;
}

// When the main window was last closed without being opened again (a window closed to
// be reopened counts as open); 0 when it never opened.
UQUAD mainWindowGoneAt(const RunResult &run)
{
    std::set<long> mainIds;
    for (const MarshRecordEntry &entry : mainWindowOpenings(run))
        mainIds.insert(numberField(entry, "id"));
    int open = 0;
    UQUAD goneAt = 0;
    for (const MarshRecordEntry &entry : run.records) {
        if (!mainIds.count(numberField(entry, "id")))
            continue;
        if (entry.kind == "window-open" && open++ == 0)
            goneAt = ~UQUAD(0);
        else if (entry.kind == "window-close" && --open == 0)
            goneAt = entry.time;
    }
    return goneAt;
}

struct WalkCase {
    const char *name;
    std::vector<std::string> args;  // after the figure, if the case writes one
    std::vector<std::pair<std::string, std::string>> env;
    const char *script;
    bool ownFigure;  // a small GIF with sub-images that restore what lay under them
};

// Three frames on a see-through background: a full one, a smaller one whose area is
// restored afterwards (the decoder's backup) and one cleared to the background.
std::string writeRestoringGif(const std::string &dir)
{
    constexpr int WIDTH = 48, HEIGHT = 40;
    gifenc::GifBuilder gif(WIDTH, HEIGHT);
    gif.globalTable({0x000000, FIGURE_RED, FIGURE_BLUE, 0xFFFFFF});
    gif.application("NETSCAPE2.0", {1, 0, 0});
    gifenc::Image full;
    full.width = WIDTH, full.height = HEIGHT;
    full.control = gifenc::Control{20, 1, 0};
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++)
            full.pixels.push_back(uint8_t(x < WIDTH / 2 ? 0 : 1));
    gif.image(full);
    for (int disposal : {3, 2}) {
        gifenc::Image part;
        part.left = 8, part.top = 6, part.width = 20, part.height = 16;
        part.control = gifenc::Control{20, disposal, 0};
        part.local = {0x000000, 0x20E020, 0xE0E020, 0xFFFFFF};
        part.pixels.assign(size_t(part.width) * part.height, uint8_t(disposal == 3 ? 1 : 2));
        gif.image(part);
    }
    const gifenc::Bytes bytes = gif.bytes();
    std::string path = dir + "/restoring.gif";
    writeFile(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

const WalkCase WALK_CASES[] = {
    {"figure", {"BUBBLEPOS", "NONE"}, {}, DRAG_SCRIPT, false},
    {"scaledOnPlanar", {"SCALE", "150", "BUBBLEPOS", "NONE"}, {{"MARSH_SCREEN", "planar8"}}, DRAG_SCRIPT, true},
    {"desktop", {}, {{"MARSH_WORKBENCH", "1"}}, QUIT_SCRIPT, false},
};

// The reasons that speak of the file itself.
constexpr const char *FILE_REASONS[] = {"cannot be read", "not a GIF picture", "is a folder", "damaged or missing",
                                        "not found"};

void expectNoFileBlamed(const std::string &body, const std::string &failing)
{
    const std::string reason = body.substr(std::min(body.find('\n'), body.size()));
    for (const char *words : FILE_REASONS)
        EXPECT_EQ(reason.find(words), std::string::npos) << failing << body;
}

RunResult runFailing(const WalkCase &walk, const std::string &figure, const std::string &n)
{
    RunSpec request;
    if (!figure.empty())
        request.args.push_back(figure);
    request.args.insert(request.args.end(), walk.args.begin(), walk.args.end());
    request.env = walk.env;
    request.env.emplace_back("MARSH_FAIL_ALLOC", n);
    request.script = walk.script;
    request.timeLimitMillis = 5000;
    return runProgram(request);
}

class Walk : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(Walk, EveryAllocationFailsCleanly)
{
    const WalkCase &walk = WALK_CASES[std::get<0>(GetParam())];
    const unsigned slice = unsigned(std::get<1>(GetParam()));
    const std::string figure = walk.ownFigure ? writeRestoringGif(makeTempDir("walk")) : "";

    const RunResult whole = runFailing(walk, figure, NO_FAILURE);
    const Report reference = reportOf(whole);
    ASSERT_EQ(whole.rc, 0) << whole.errors;
    ASSERT_TRUE(reference.found) << "no report from the platform: " << whole.errors;
    ASSERT_EQ(reference.blocksLeft, 0u);
    // The script's end closes it: a run that ends with 0 must have shown it until then.
    const UQUAD end = mainWindowGoneAt(whole);
    ASSERT_GT(end, 0u);

    for (unsigned n = 1 + slice; n <= reference.allocations; n += SLICES) {
        const RunResult run = runFailing(walk, figure, std::to_string(n));
        const Report report = reportOf(run);
        const std::string failing = "failing allocation " + std::to_string(n) + " of " +
                                    std::to_string(reference.allocations) + ": ";
        ASSERT_TRUE(run.rc == 0 || run.rc == 10 || run.rc == 20) << failing << "ended with " << run.rc << "\n"
                                                                 << run.errors;
        ASSERT_TRUE(report.found) << failing << run.errors;
        EXPECT_TRUE(report.failed == n || report.allocations < n)
            << failing << "made " << report.allocations << " and failed " << report.failed;
        EXPECT_EQ(report.blocksLeft, 0u) << failing << "blocks left behind";
        EXPECT_EQ(run.errors.find("runtime error"), std::string::npos) << failing << run.errors;
        if (run.rc == 0) {
            EXPECT_GE(mainWindowGoneAt(run), end) << failing << "ended with 0 but its window was gone before the end";
            continue;
        }
        // Told in the requester, or on standard error where not even that could be had
        // (the toolkit writes the requester's text there; dos writes its fault text).
        const auto requesters = recordsOf(run, "requester");
        const bool toldInRequester = !requesters.empty() && textField(requesters[0], "title") == "Pondquill error";
        EXPECT_TRUE(toldInRequester || run.errors.find("Pondquill") != std::string::npos)
            << failing << "ended with " << run.rc << " without a word\n"
            << run.errors;
        // Memory ran out: the reason line may say so, but never blame the file for it.
        if (toldInRequester && report.failed == n)
            expectNoFileBlamed(textField(requesters[0], "body"), failing);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Memory, Walk, ::testing::Combine(::testing::Range(0, int(std::size(WALK_CASES))), ::testing::Range(0, SLICES)),
    [](const auto &info) {
        return std::string(WALK_CASES[std::get<0>(info.param)].name) + "_" + std::to_string(std::get<1>(info.param));
    });

TEST(FailAllocSetting, AValueThatIsNoAllocationNumberIsIgnoredWithAWord)
{
    for (const char *value : {"x", "0", "12a", "-3"}) {
        RunSpec request = scripted({"BUBBLEPOS", "NONE"}, "wait 300\nquit\n");
        request.env = {{"MARSH_FAIL_ALLOC", value}};
        const RunResult run = runProgram(request);
        EXPECT_EQ(run.rc, 0) << value << ": " << run.errors;
        EXPECT_EQ(mainWindowOpenings(run).size(), 1u) << value;
        EXPECT_NE(run.errors.find(std::string("MARSH_FAIL_ALLOC=") + value + " is not an allocation number"),
                  std::string::npos)
            << value << ": " << run.errors;
        EXPECT_FALSE(reportOf(run).found) << value;
    }
}

}  // namespace
