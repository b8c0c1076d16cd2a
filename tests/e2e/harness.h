// Runs the real pondquill program on the headless display, as a user would start it,
// and hands back what a user would have seen: the records (windows, bubbles,
// requesters, flashes, addresses), the PNG snapshots its script took, the return code
// and what it wrote to standard error. Start at runProgram. Every run gets its own
// folder; a test that wants two runs to share remembered settings gives both the same
// configDir.
#pragma once

#include "gifencoder.h"
#include "pngread.h"

#include <marsh/ext/display.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

struct RunSpec {
    std::vector<std::string> args;
    // Added to the clean environment, replacing the harness's settings of those names.
    std::vector<std::pair<std::string, std::string>> env;
    std::string script;                 // MARSH_SCRIPT text; "" runs without one
    std::string configDir;              // XDG_CONFIG_HOME; "" gives a fresh one
    unsigned timeLimitMillis = 120000;  // virtual time after which Ctrl-C ends the run
    std::string program;                // "" runs the built program in its program folder
    std::string input;                  // standard input, through a pipe; "" gives /dev/null
    std::vector<int> closedStreams;     // standard descriptors (0, 1, 2) the program starts without
    int signalWhenOpen = 0;             // a signal sent to the program once its main window is open
    int signalAfterMillis = 0;          // with signal: a signal sent after this much real time instead
    int signal = 0;
};

// The common case: arguments and a script, a fresh configuration.
inline RunSpec scripted(std::vector<std::string> args, std::string script, unsigned timeLimitMillis = 120000)
{
    RunSpec request;
    request.args = std::move(args);
    request.script = std::move(script);
    request.timeLimitMillis = timeLimitMillis;
    return request;
}

struct RunResult {
    int rc = -1;  // the exit status, or 128 + signal
    std::vector<MarshRecordEntry> records;
    std::string output;      // standard output
    std::string errors;      // standard error
    std::string dir;         // the run's folder: snapshots named in the script land here
    long maxResidentKb = 0;  // the most memory the program held at once
    double realSeconds = 0;  // from the start to the end
};

// A fresh folder pq-e2e-<stem>-XXXXXX from tests/support/tempdir.h. It is left for a
// look at what the run wrote when the test that made it fails, and goes when it passes.
std::string makeTempDir(const std::string &stem);
void writeFile(const std::string &path, const std::string &bytes);

// The script may name snapshots as "@/name.png": @ stands for the run's folder.
RunResult runProgram(RunSpec request);

// Records of one kind, in order.
std::vector<MarshRecordEntry> recordsOf(const RunResult &run, const std::string &kind);
long numberField(const MarshRecordEntry &entry, const std::string &key);
std::string textField(const MarshRecordEntry &entry, const std::string &key);

// The main window's openings (role "Main").
std::vector<MarshRecordEntry> mainWindowOpenings(const RunResult &run);

// The texts of the built-in phrases, as the program's bubbles show them.
std::set<std::string> builtinPhrases();

// A snapshot of the run, 0x00RRGGBB at a screen place (0xFFFFFFFF outside it).
struct Shot {
    pngread::Image image;
    unsigned pixel(int x, int y) const;
};
Shot loadShot(const RunResult &run, const std::string &name);

// The headless desktop's picture at a place, as every run of the same screen size sees it.
unsigned desktopPixel(int x, int y);

// A small two-frame figure: w x h, the left half see-through, the right half red in
// the first frame and blue in the second; each frame shows for delay hundredths.
std::string writeTwoFrameGif(const std::string &dir, int w, int h, int delay);
constexpr unsigned FIGURE_RED = 0xE02020;
constexpr unsigned FIGURE_BLUE = 0x2040E0;
