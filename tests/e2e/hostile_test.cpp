// The real program on input meant to stop it: phrase files that never end or never
// open, standard streams it was started without, frame periods that would spin, and a
// GIF that comes through a pipe. Every run must end by itself, through the headless
// time limit or a signal, with the return code of a normal end.
#include "harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr unsigned LIMIT = 40000;  // virtual ms: long enough for a few bubbles

// The run reached its input loop and was ended there by the time limit.
void expectEndedByTheLimit(const RunResult &run, const std::string &name, unsigned limit = LIMIT)
{
    EXPECT_EQ(run.rc, 0) << name << ": " << run.errors;
    EXPECT_EQ(mainWindowOpenings(run).size(), 1u) << name;
    const auto closed = recordsOf(run, "window-close");
    ASSERT_FALSE(closed.empty()) << name;
    EXPECT_GE(closed.back().time, limit) << name;
}

// A copy of the program in a folder of its own, whose icon holds the given tool types.
std::string desktopProgram(const std::string &folder, const std::string &toolTypes)
{
    std::string copy = folder + "/pondquill";
    if (std::system(("cp " + std::string(PQ_PROGRAM) + " " + copy).c_str()) != 0)
        ADD_FAILURE() << "cannot copy the program";
    writeTwoFrameGif(folder, 40, 30, 50);
    writeFile(folder + "/pondquill.info", "#icon 1\ntype tool\ntooltype GIFFILE=PROGDIR:figure.gif\n" + toolTypes);
    return copy;
}

TEST(PhraseFile, OneThatNeverEndsOrNeverOpensLeavesTheBuiltInPhrases)
{
    const std::string dir = makeTempDir("phrases");
    const std::string gif = writeTwoFrameGif(dir, 40, 30, 50);
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::set<std::string> builtin = builtinPhrases();
    for (const std::string &file : {std::string("/dev/zero"), fifo, dir}) {
        for (const bool fromDesktop : {false, true}) {
            const std::string name = file + (fromDesktop ? " as a tool type" : " as an argument");
            RunSpec request = scripted({gif, "STRINGS", file}, "", LIMIT);
            if (fromDesktop) {
                request.args.clear();
                request.program = desktopProgram(makeTempDir("desktop"), "tooltype STRINGS=" + file + "\n");
                request.env = {{"MARSH_WORKBENCH", "1"}};
            }
            const RunResult run = runProgram(request);
            expectEndedByTheLimit(run, name);
            const auto bubbles = recordsOf(run, "bubble");
            EXPECT_FALSE(bubbles.empty()) << name;
            for (const MarshRecordEntry &b : bubbles)
                EXPECT_EQ(builtin.count(textField(b, "text")), 1u) << name << ": " << textField(b, "text");
        }
    }
}

// While the phrase file is being prepared the main window is already open: a user's
// Ctrl-C or a kill must end the program there, with the return code of Ctrl-C.
TEST(PhraseFile, SignalsEndTheProgramWhileItPreparesThePhrases)
{
    const std::string dir = makeTempDir("signals");
    const std::string gif = writeTwoFrameGif(dir, 40, 30, 50);
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    constexpr unsigned REAL_LIMIT = 50000;
    for (const int sig : {SIGTERM, SIGINT}) {
        for (const std::string &file : {std::string("/dev/zero"), fifo}) {
            const std::string name = file + " and signal " + std::to_string(sig);
            // On the real clock, so that the time limit cannot end the run first.
            RunSpec request = scripted({gif, "STRINGS", file}, "", REAL_LIMIT);
            request.env = {{"MARSH_CLOCK", "real"}};
            request.signalWhenOpen = sig;
            const RunResult run = runProgram(request);
            EXPECT_EQ(run.rc, 0) << name << ": " << run.errors;
            const auto closed = recordsOf(run, "window-close");
            ASSERT_FALSE(closed.empty()) << name;
            EXPECT_LT(closed.back().time, REAL_LIMIT / 2) << name;
        }
    }
}

// Long lines of two-byte characters become phrases of whole characters.
TEST(PhraseFile, LongLinesBecomePhrasesOfWholeCharacters)
{
    const std::string dir = makeTempDir("utf8");
    const std::string gif = writeTwoFrameGif(dir, 40, 30, 50);
    std::string text;
    std::set<std::string> pieces;
    for (char first = 'A'; first < 'A' + 60; first++) {
        std::string line(1, first);
        for (int i = 0; i < 300; i++)
            line += "\xC3\xA9";
        text += line + "\n";
        pieces.insert({line.substr(0, 509), line.substr(509)});
    }
    const std::string file = dir + "/phrases.txt";
    writeFile(file, text);
    const RunResult run = runProgram(scripted({gif, "STRINGS", file}, "", 200000));
    expectEndedByTheLimit(run, "long lines", 200000);
    const std::set<std::string> builtin = builtinPhrases();
    size_t fromFile = 0;
    for (const MarshRecordEntry &b : recordsOf(run, "bubble")) {
        const std::string said = textField(b, "text");
        if (builtin.count(said) == 0) {
            EXPECT_EQ(pieces.count(said), 1u) << said;
            fromFile++;
        }
    }
    EXPECT_GE(fromFile, 1u) << "120 of the 226 phrases come from the file";
}

TEST(StandardStreams, TheQuestionMarkWithoutInputStartsWithTheDefaults)
{
    struct Case {
        const char *name;
        std::vector<int> closed;
    } const cases[] = {
        {"empty standard input", {}},
        {"standard input closed", {0}},
        {"all three standard streams closed", {0, 1, 2}},
    };
    for (const Case &c : cases) {
        RunSpec request = scripted({"?"}, "", 3000);
        request.closedStreams = c.closed;
        const RunResult run = runProgram(request);
        expectEndedByTheLimit(run, c.name, 3000);
        if (c.closed.size() < 2) {
            EXPECT_EQ(run.output.rfind("GF=GIFFILE,STRINGS/K,", 0), 0u) << c.name << ": " << run.output;
        }
    }
}

// The '?' prompt on an input that stays open (a terminal, a pipe whose writer waits):
// SIGINT and SIGTERM end the start there with the return code of Ctrl-C, where the
// read used to restart after the signal and wait for a line for good.
TEST(StandardStreams, CtrlCAtTheQuestionMarkEndsTheStart)
{
    for (const int sig : {SIGINT, SIGTERM}) {
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        const std::string dir = makeTempDir("prompt");
        const std::string errors = dir + "/errors.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(input[0], STDIN_FILENO);
            close(input[1]);
            const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, STDERR_FILENO);
            setenv("MARSH_DISPLAY", "headless", 1);
            setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
            execl(PQ_PROGRAM, PQ_PROGRAM, "?", (char *)nullptr);
            _exit(127);
        }
        close(input[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, sig);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 500 && !ended; i++) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        close(input[1]);
        EXPECT_TRUE(ended) << "signal " << sig << ": still waiting for a line";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << sig;
        std::ifstream in(errors);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(said.find("interrupted"), std::string::npos) << said;
    }
}

// Periods that were 0 (or undefined) once: delays of 0 play at ten frames a second,
// time factors too large to multiply hold the first frame; in every case the virtual
// clock runs on to the time limit. The figure is sampled once it surely shows, at
// moments that do not depend on when exactly its first frame came.
TEST(Timing, NoPeriodSpinsAndTheClockRunsOn)
{
    struct Case {
        const char *name;
        int delay;
        const char *timeFactor;
        bool held;  // the first frame stays; otherwise frames change every 100 ms
    } const cases[] = {
        {"delays of 0", 0, nullptr, false},
        {"65536 times slower", 50, "-65536", true},
        {"the slowest factor", 50, "-2147483648", true},
    };
    for (const Case &c : cases) {
        const std::string dir = makeTempDir("timing");
        const std::string gif = writeTwoFrameGif(dir, 40, 30, c.delay);
        // Every 50 ms: two samples a frame at ten frames a second.
        std::string script = "wait 1000\n";
        constexpr int SAMPLES = 8;
        for (int i = 0; i < SAMPLES; i++)
            script += "snapshot @/s" + std::to_string(i) + ".png\nwait 50\n";
        script += "wait 10000\n";  // the time limit, not the script's end, ends the run
        RunSpec request = scripted({gif}, script, 3000);
        if (c.timeFactor)
            request.args.insert(request.args.end(), {"TIMEFACTOR", c.timeFactor});
        const RunResult run = runProgram(request);
        expectEndedByTheLimit(run, c.name, 3000);
        const auto opened = mainWindowOpenings(run);
        ASSERT_FALSE(opened.empty()) << c.name;
        const long x = numberField(opened[0], "x") + 38, y = numberField(opened[0], "y") + 15;
        std::vector<unsigned> seen;
        for (int i = 0; i < SAMPLES; i++)
            seen.push_back(loadShot(run, "s" + std::to_string(i) + ".png").pixel(x, y));
        int changes = 0;
        for (int i = 0; i < SAMPLES; i++) {
            EXPECT_TRUE(seen[i] == FIGURE_RED || seen[i] == FIGURE_BLUE) << c.name << ", sample " << i;
            if (i > 0 && seen[i] != seen[i - 1]) {
                changes++;
                EXPECT_FALSE(i > 1 && seen[i - 1] != seen[i - 2]) << c.name << ": a frame shorter than 100 ms";
            }
        }
        if (c.held) {
            EXPECT_EQ(seen, std::vector<unsigned>(SAMPLES, FIGURE_RED)) << c.name;
        } else {
            EXPECT_GE(changes, 3) << c.name << ": a frame longer than 100 ms";
        }
    }
}

// A GIF read through a pipe, which cannot seek: its application extension is skipped
// by reading it, and the figure plays as it does from a file.
TEST(PipedGif, PlaysAsFromAFile)
{
    const std::string dir = makeTempDir("piped");
    const std::string gif = writeTwoFrameGif(dir, 40, 30, 50);
    std::ifstream in(gif, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> env;
    } const cases[] = {
        {"through asyncio", {}},
        {"through dos", {{"MARSH_LIBS", "asyncio.library=missing"}}},
    };
    for (const Case &c : cases) {
        RunSpec request = scripted({"/dev/stdin"},
                                   "wait 250\nsnapshot @/red.png\nwait 500\nsnapshot @/blue.png\nquit\n");
        request.env = c.env;
        request.input = bytes;
        const RunResult run = runProgram(request);
        ASSERT_EQ(run.rc, 0) << c.name << ": " << run.errors;
        const auto opened = mainWindowOpenings(run);
        ASSERT_EQ(opened.size(), 1u) << c.name;
        const long x = numberField(opened[0], "x") + 38, y = numberField(opened[0], "y") + 15;
        EXPECT_EQ(loadShot(run, "red.png").pixel(x, y), FIGURE_RED) << c.name;
        EXPECT_EQ(loadShot(run, "blue.png").pixel(x, y), FIGURE_BLUE) << c.name;
    }
}

// A FIFO that nobody writes to is an empty file: the start fails as for a file that is
// no GIF, instead of waiting in open for good.
TEST(PipedGif, AFifoWithoutAWriterIsAFileThatIsNoGif)
{
    const std::string dir = makeTempDir("lonely");
    const std::string fifo = dir + "/figure.gif";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char *asyncio : {"41", "missing"}) {
        RunSpec request = scripted({fifo}, "wait 100\nanswer 1\nwait 100\nquit\n");
        request.env = {{"MARSH_LIBS", std::string("asyncio.library=") + asyncio}};
        const RunResult run = runProgram(request);
        EXPECT_EQ(run.rc, 20) << asyncio << ": " << run.errors;
        EXPECT_TRUE(mainWindowOpenings(run).empty()) << asyncio;
        EXPECT_EQ(recordsOf(run, "requester").size(), 1u) << asyncio;
    }
}

}  // namespace
