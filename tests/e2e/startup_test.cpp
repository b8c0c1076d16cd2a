// Start-up as a user meets it: every failure on a real run, with the requester text it
// shows (or none) and its second line that names the file or library and why, the
// return code it ends with, and the German texts a German user gets. The requester is
// answered by the script as a user would click its button.
#include "harness.h"
#include "shell/version.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace {

// The two fixed first lines of a requester's body. In the table below the library text goes with
// return code 10 and the window text with 20.
constexpr char LIBRARY_TEXT[] = "Some system library can't be opened.";
constexpr char WINDOW_TEXT[] = "Can't open Pondquill window.";
constexpr char ANSWER[] = "wait 100\nanswer 1\nwait 100\nquit\n";

// One row of the table: how the program is started and what must come of it. The loop below reads
// the expectations in turn, and an empty body ends the row early, so flash counts only in rows
// that expect a requester.
struct FailureCase {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    int rc;
    std::string body;  // the requester's text; "": no requester at all
    bool flash;        // the screen flashes first (the window would not open)
    std::string said;  // what standard error holds besides, or ""
};

// The name ends in .gif while the content lacks a GIF signature, so a refusal has to come from
// reading the file, not from its name.
std::string notAGif(const std::string &dir)
{
    std::string path = dir + "/picture.gif";
    writeFile(path, "This is a text file, not a picture.\n");
    return path;
}

std::string writeGif(const std::string &path, const gifenc::Bytes &bytes)
{
    // Built from an iterator pair, so zero bytes inside the picture stay in the string instead of
    // ending it.
    writeFile(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

// A picture of one image that fills its screen, with every pixel set to colour index 1. The lzw
// options let a caller put codes of its own into the image data.
gifenc::Bytes oneImage(int width, int height, gifenc::LzwOptions lzw = {})
{
    gifenc::Image image;
    image.width = width;
    image.height = height;
    // The cast comes before the multiplication, so the product is computed as size_t: 4096 by 2
    // gives 8192 pixels.
    image.pixels.assign(std::size_t(width) * height, 1);
    image.lzw = std::move(lzw);
    return gifenc::GifBuilder(width, height).globalTable(gifenc::rampPalette(4)).image(image).bytes();
}

// Joins the fixed text and the reason as the body shows them, for example "Can't open Pondquill
// window.", a line break, then "/dev/zero: not a GIF picture."
std::string second(const char *first, const std::string &line) { return std::string(first) + "\n" + line; }

TEST(Startup, FailuresShowTheirRequesterWithTheReasonAndEndWithTheirReturnCode)
{
    const std::string dir = makeTempDir("startup");
    // A sound picture, so that the rows which pass it can fail only through the library they take
    // away or make too old.
    const std::string gif = writeTwoFrameGif(dir, 40, 30, 50);
    const gifenc::Bytes whole = oneImage(8, 8);
    gifenc::LzwOptions badFirstCode;
    // By the GIF format a clear code of 4 makes 5 the end code and 6 the first free table entry.
    // Straight after a clear only plain colours are valid, so 7 cannot be decoded.
    badFirstCode.rawCodes = {4, 7, 5};  // Clear, then a code that no table holds yet
    // One pixel above the limit of 4095. The height of 2 keeps the file small, so only the width
    // can be at fault.
    const std::string wide = writeGif(dir + "/wide.gif", oneImage(4096, 2));
    // The builder gets a screen size and a palette but no image call, so the file has a valid
    // start and nothing to show.
    const std::string empty = writeGif(dir + "/empty.gif",
                                       gifenc::GifBuilder(8, 8).globalTable(gifenc::rampPalette(4)).bytes());
    // A GIF closes with a one-byte block terminator and a one-byte trailer, so losing 4 bytes
    // reaches back into the image data itself.
    const std::string cut = writeGif(dir + "/cut.gif", gifenc::truncated(whole, whole.size() - 4));
    const std::string badCode = writeGif(dir + "/badcode.gif", oneImage(8, 8, badFirstCode));
    const std::string text = notAGif(dir);
    gifenc::Image beside;
    // Starting at column 6 and 4 wide, the image ends at column 10 while the screen is 8 wide, so
    // it overhangs on the right. Its 16 pixels are 4 by 4.
    beside.left = 6;
    beside.width = beside.height = 4;
    beside.pixels.assign(16, 1);
    const std::string outside = writeGif(
        dir + "/outside.gif", gifenc::GifBuilder(8, 8).globalTable(gifenc::rampPalette(4)).image(beside).bytes());
    // clang-format off
    const FailureCase cases[] = {
        {"iffparse missing", {gif}, {{"MARSH_LIBS", "iffparse.library=missing"}}, 10,
         second(LIBRARY_TEXT, "iffparse.library: not found."), false, ""},
        {"toolkit too old", {gif}, {{"MARSH_LIBS", "muimaster.library=18"}}, 10,
         second(LIBRARY_TEXT, "muimaster.library: too old: version 19 or later is needed."), false, ""},
        {"locale missing", {gif}, {{"MARSH_LIBS", "locale.library=missing"}}, 10,
         second(LIBRARY_TEXT, "locale.library: not found."), false, ""},
        {"intuition missing", {gif}, {{"MARSH_LIBS", "intuition.library=missing"}}, 10, "", false,
         "Pondquill error\nSome system library can't be opened.\nintuition.library: not found.\n"},
        {"no such GIF file", {dir + "/missing.gif"}, {}, 20, second(WINDOW_TEXT, dir + "/missing.gif: not found."), true, ""},
        {"a file that is no GIF", {text}, {}, 20, second(WINDOW_TEXT, text + ": not a GIF picture."), true, ""},
        {"a folder", {dir}, {}, 20, second(WINDOW_TEXT, dir + ": is a folder, not a file."), true, ""},
        {"/dev/zero", {"/dev/zero"}, {}, 20, second(WINDOW_TEXT, "/dev/zero: not a GIF picture."), true, ""},
        {"a screen wider than 4095", {wide}, {}, 20,
         second(WINDOW_TEXT, wide + ": too large: the picture is wider than 4095 pixels."), true, ""},
        {"a GIF without an image", {empty}, {}, 20,
         second(WINDOW_TEXT, empty + ": not a GIF picture that can be shown: its first image is damaged or missing."),
         true, ""},
        {"a cut first image", {cut}, {}, 20,
         second(WINDOW_TEXT, cut + ": not a GIF picture that can be shown: its first image is damaged or missing."),
         true, ""},
        {"a bad first LZW code", {badCode}, {}, 20,
         second(WINDOW_TEXT, badCode + ": not a GIF picture that can be shown: its first image is damaged or missing."),
         true, ""},
        {"a first image outside the picture", {outside}, {}, 20,
         second(WINDOW_TEXT, outside + ": not a GIF picture that can be shown: its first image lies outside the picture's area."),
         true, ""},
    };
    // clang-format on
    for (const FailureCase &c : cases) {
        RunSpec request = scripted(c.args, ANSWER);
        request.env = c.env;
        const RunResult run = runProgram(request);
        EXPECT_EQ(run.rc, c.rc) << c.name << ": " << run.errors;
        // Searched for as a part of standard error, so other lines may stand around it.
        if (!c.said.empty()) {
            EXPECT_NE(run.errors.find(c.said), std::string::npos) << c.name << ": " << run.errors;
        }
        const auto requesters = recordsOf(run, "requester");
        // Checked before the early continue below, so that rows without a requester are covered as
        // well.
        EXPECT_TRUE(mainWindowOpenings(run).empty()) << c.name;
        // With no requester expected there is no first entry to read, so the row has to end here.
        if (c.body.empty()) {
            EXPECT_TRUE(requesters.empty()) << c.name;
            continue;
        }
        // A failed ASSERT leaves the whole test, which protects the index below but also means
        // that the remaining rows do not run.
        ASSERT_EQ(requesters.size(), 1u) << c.name;
        EXPECT_EQ(textField(requesters[0], "title"), "Pondquill error") << c.name;
        EXPECT_EQ(textField(requesters[0], "body"), c.body) << c.name;
        // Compares both ways: a missing flash fails a window row, and an unexpected flash fails a
        // library row.
        EXPECT_EQ(recordsOf(run, "flash").empty(), !c.flash) << c.name;
    }
}

TEST(Startup, AMissingOptionalLibraryDoesNotStopTheStart)
{
    const std::string dir = makeTempDir("optional");
    const std::string gif = writeTwoFrameGif(dir, 40, 30, 50);
    // One library is taken away per run, so a failure names the library that caused it.
    for (const char *library : {"openurl.library", "asyncio.library", "cybergraphics.library", "rexxsyslib.library"}) {
        RunSpec request = scripted({gif}, "wait 300\nquit\n");
        request.env = {{"MARSH_LIBS", std::string(library) + "=missing"}};
        const RunResult run = runProgram(request);
        EXPECT_EQ(run.rc, 0) << library << ": " << run.errors;
        EXPECT_EQ(mainWindowOpenings(run).size(), 1u) << library;
        EXPECT_TRUE(recordsOf(run, "requester").empty()) << library;
    }
}

TEST(Startup, BadArgumentsPrintTheFaultAndEndWith20WithoutARequester)
{
    const std::string dir = makeTempDir("arguments");
    const std::string gif = writeTwoFrameGif(dir, 40, 30, 50);
    // Each row starts with a good picture, so the fault lies in what follows: a word where SCALE
    // takes a number, a keyword the program's template lacks, STRINGS without its value, and a
    // second file name.
    const std::vector<std::vector<std::string>> cases = {
        {gif, "SCALE", "big"},
        {gif, "COLOUR=red"},
        {gif, "STRINGS"},
        {gif, "extra.gif"},
    };
    for (const auto &args : cases) {
        const RunResult run = runProgram(scripted(args, ANSWER));
        const std::string &line = args.back();
        EXPECT_EQ(run.rc, 20) << line;
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the output begins with the prefix.
        EXPECT_EQ(run.errors.rfind("Pondquill: ", 0), 0u) << line << ": " << run.errors;
        EXPECT_TRUE(recordsOf(run, "requester").empty()) << line;
        EXPECT_TRUE(mainWindowOpenings(run).empty()) << line;
    }
}

TEST(Startup, AGermanUserGetsGermanTexts)
{
    const std::string dir = makeTempDir("german");
    RunSpec request = scripted({dir + "/missing.gif"}, ANSWER);
    request.env = {{"LANG", "de_DE.UTF-8"}};
    const RunResult run = runProgram(request);
    EXPECT_EQ(run.rc, 20) << run.errors;
    const auto requesters = recordsOf(run, "requester");
    ASSERT_EQ(requesters.size(), 1u);
    EXPECT_EQ(textField(requesters[0], "title"), "Pondquill-Fehler");
    // The sentence and the reason are translated, while the path between them must come through
    // unchanged.
    EXPECT_EQ(textField(requesters[0], "body"),
              "Das Pondquill-Fenster kann nicht geöffnet werden.\n" + dir + "/missing.gif: nicht gefunden.");
}

TEST(Startup, ARequesterWithALongFileNameFitsItsMonitor)
{
    std::string path = makeTempDir("long-name");
    // Each added folder is named after the length so far: at 100 characters "/folder-100" is
    // appended, giving 111. The loop stops between 590 and 600 characters, and the file name adds
    // 11 more. None of these folders is created, so the program reports a file that is not found.
    while (path.size() < 590)
        path += "/folder-" + std::to_string(path.size());
    path += "/figure.gif";
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> env;
        // In the row with two monitors these fields hold the whole 1024x768 area, and the loop
        // narrows it to one half.
        long left, top, width, height;  // the monitor
    } cases[] = {
        {"a small screen", {{"MARSH_SCREEN_SIZE", "640x480"}}, 0, 0, 640, 480},
        {"the right of two monitors", {{"MARSH_MONITORS", "512x768+0+0,512x768+512+0"}}, 0, 0, 1024, 768},
    };
    for (const Case &c : cases) {
        // The snapshot comes before the choice because OK closes the requester. There is no quit,
        // as the run ends through that button.
        RunSpec request = scripted({path}, "wait 100\nsnapshot @/error.png\nchoose OK\n");
        request.env = c.env;
        const RunResult run = runProgram(request);
        EXPECT_EQ(run.rc, 20) << c.name << ": " << run.errors;
        ASSERT_EQ(recordsOf(run, "requester").size(), 1u) << c.name;
        MarshRecordEntry shown;
        for (const MarshRecordEntry &w : recordsOf(run, "window-open"))
            if (textField(w, "role") == "requester")
                shown = w;
        // The entry keeps its empty kind when no window with the requester role was opened, and
        // its numbers would then mean nothing.
        ASSERT_FALSE(shown.kind.empty()) << c.name;
        const long x = numberField(shown, "x"), y = numberField(shown, "y");
        const long w = numberField(shown, "w"), h = numberField(shown, "h");
        // On two monitors the requester stands wholly on one of them.
        const long monitorLeft = c.left + (x >= 512 && c.width == 1024 ? 512 : 0);
        // Each half is 512 wide. A requester at x 600 is held to 512 up to 1024; one at x 400 and
        // 200 wide counts for the left half, ends at 600 and fails for crossing the border.
        const long monitorWidth = c.width == 1024 ? 512 : c.width;
        EXPECT_GE(x, monitorLeft) << c.name;
        EXPECT_LE(x + w, monitorLeft + monitorWidth) << c.name;
        EXPECT_GE(y, c.top) << c.name;
        EXPECT_LE(y + h, c.top + c.height) << c.name;
        // Without this, a requester that cut the name down to one line would pass all the checks
        // above.
        EXPECT_GT(h, 100) << c.name << ": the name takes several lines";
    }
}

TEST(Startup, HelpAndVersionAnswerBeforeAnythingElse)
{
    // Even with every library missing, both answer on standard output and end with 0.
    const std::pair<const char *, const char *> cases[] = {
        {"--help", "GF=GIFFILE,STRINGS/K,SCALE/K/N,TF=TIMEFACTOR/K/N,BP=BUBBLEPOS/K,BD=BACKDROP/S"},
        {"-h", "GF=GIFFILE,STRINGS/K,SCALE/K/N,TF=TIMEFACTOR/K/N,BP=BUBBLEPOS/K,BD=BACKDROP/S"},
        {"--version", "Pondquill " PQ_VERSION "\n"},
    };
    for (const auto &[option, says] : cases) {
        RunSpec request = scripted({option}, "");
        request.env = {{"MARSH_LIBS", "intuition.library=missing,dos.library=missing"}};
        const RunResult run = runProgram(request);
        EXPECT_EQ(run.rc, 0) << option << ": " << run.errors;
        // An empty record list shows that the answer came without a window or a requester.
        EXPECT_TRUE(run.records.empty()) << option;
        // A partial match, so the help may say more than the template. The version text includes
        // its line break, so nothing may follow the number on that line.
        EXPECT_NE(run.output.find(says), std::string::npos) << option << ": " << run.output;
    }
}

TEST(Startup, AFileNamedDashHIsShownRatherThanTheHelp)
{
    const std::string dir = makeTempDir("dash-h");
    const std::string gif = writeTwoFrameGif(dir, 40, 30, 50);
    // Renamed rather than copied, so the picture exists only under the name -h.
    ASSERT_EQ(std::rename(gif.c_str(), (dir + "/-h").c_str()), 0);
    // For sh -c the word after the command becomes $0 and the next one $1, here the program and
    // the folder. The cd lets the bare name -h find the file, and exec puts the program in the
    // shell's place, so the return code is its own.
    RunSpec request = scripted({"-c", "cd \"$1\" && exec \"$0\" -h", PQ_PROGRAM, dir}, "wait 300\nquit\n");
    request.program = "/bin/sh";
    const RunResult run = runProgram(request);
    ASSERT_EQ(run.rc, 0) << run.errors;
    // The help would have been written here.
    EXPECT_EQ(run.output, "");
    const auto opened = mainWindowOpenings(run);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(numberField(opened[0], "w"), 40) << "the figure in the file -h";
}

// An answer that reaches nobody is no answer: said on standard error, ended with 20.
TEST(Startup, HelpAndVersionThatCannotBeWrittenEndWith20)
{
    const std::string dir = makeTempDir("answers");
    for (const char *option : {"--help", "--version"}) {
        RunSpec closed = scripted({option}, "");
        // Stream 1 is standard output. With it closed a write has nowhere to go, whereas /dev/full
        // below opens normally and then refuses each write as a full disk would.
        closed.closedStreams = {1};
        const RunResult run = runProgram(closed);
        EXPECT_EQ(run.rc, 20) << option << " with standard output closed";
        EXPECT_NE(run.errors.find("cannot be written to standard output"), std::string::npos) << run.errors;

        const std::string errors = dir + "/errors.txt";
        // The result of system is a wait status, so it is tested for a normal exit before the code
        // is taken out. The redirection empties errors.txt for each option.
        const int status = std::system((std::string(PQ_PROGRAM) + " " + option + " >/dev/full 2>" + errors).c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 20) << option << " into /dev/full";
        std::ifstream in(errors);
        // The extra brackets round the first iterator keep this from being read as the declaration
        // of a function.
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(said, "pondquill: the answer cannot be written to standard output.\n") << option;
    }
}

TEST(Startup, FromTheDesktopTheIconsToolTypesAreTheSettings)
{
    // A program folder of its own, so that its icon can say what this test needs.
    const std::string folder = makeTempDir("desktop");
    const std::string copy = folder + "/pondquill";
    ASSERT_EQ(std::system(("cp " + std::string(PQ_PROGRAM) + " " + copy).c_str()), 0);
    writeTwoFrameGif(folder, 40, 30, 50);
    // GF is the short form of GIFFILE, so the icon names two pictures. The size checks below hold
    // only if the first one, next to the program, is used and nothing.gif is not.
    writeFile(folder + "/pondquill.info",
              "#icon 1\ntype tool\ntooltype GIFFILE=PROGDIR:figure.gif\ntooltype SCALE=50\n"
              "tooltype (BACKDROP)\ntooltype GF=nothing.gif\n");
    // No arguments are passed, so the picture and the scale can come only from the icon.
    RunSpec request = scripted({}, "wait 300\nquit\n");
    request.program = copy;
    request.env = {{"MARSH_WORKBENCH", "1"}};
    const RunResult run = runProgram(request);
    ASSERT_EQ(run.rc, 0) << run.errors;
    const auto opened = mainWindowOpenings(run);
    ASSERT_EQ(opened.size(), 1u);
    // The picture is 40 by 30, and SCALE=50 halves it to 20 by 15.
    EXPECT_EQ(numberField(opened[0], "w"), 20);
    EXPECT_EQ(numberField(opened[0], "h"), 15);
    EXPECT_EQ(textField(opened[0], "kind"), "normal") << "a switched-off BACKDROP stays off";
}

}  // namespace
