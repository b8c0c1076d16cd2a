// Every file the program and its platform read, each replaced by what a user or the
// desktop can put in its way: a FIFO that nobody writes to, a FIFO that stalls after a
// few bytes, a link to /dev/zero, a folder, a name that cannot be opened (a link to
// itself: permission bits do not stop root, whom the tests run as) and a 64 GB sparse
// file. Every run must end by itself (a refusal, or the headless time limit) or at
// SIGTERM, with the return code of its cause, say why in words where the program has
// something to say, and stay far below the memory such a file would once have taken.
#include "harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned LIMIT = 30000;  // virtual ms: the first bubble comes before it
constexpr long MEMORY_BOUND_KB = 200 * 1024;
constexpr double REAL_BOUND_SECONDS = 20;

enum class Kind { LonelyFifo, StallingFifo, DevZero, Folder, Unopenable, Sparse };

struct KindCase {
    Kind kind;
    const char *name;
    const char *words;  // what a refusal of a plain file says
};

const KindCase KINDS[] = {
    {Kind::LonelyFifo, "a FIFO with no writer", "FIFO"},
    {Kind::StallingFifo, "a FIFO that stalls", "FIFO"},
    {Kind::DevZero, "a link to /dev/zero", "device"},
    {Kind::Folder, "a folder", "folder"},
    {Kind::Unopenable, "a name that cannot be opened", "symbolic links"},
    {Kind::Sparse, "a huge sparse file", "larger than"},
};

// Puts a thing of the kind at path; the FIFO that stalls keeps its writer in the
// returned descriptor (close it after the run), which has sent "GIF89a" and no more.
int makeHostile(Kind kind, const std::string &path)
{
    switch (kind) {
    case Kind::LonelyFifo: mkfifo(path.c_str(), 0600); return -1;
    case Kind::StallingFifo: {
        mkfifo(path.c_str(), 0600);
        const int writer = open(path.c_str(), O_RDWR | O_NONBLOCK);
        (void)!write(writer, "GIF89a", 6);
        return writer;
    }
    case Kind::DevZero: (void)!symlink("/dev/zero", path.c_str()); return -1;
    case Kind::Folder: mkdir(path.c_str(), 0700); return -1;
    case Kind::Unopenable: (void)!symlink(path.c_str(), path.c_str()); return -1;
    case Kind::Sparse: {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        (void)!ftruncate(fd, off_t(1) << 36);
        close(fd);
        return -1;
    }
    }
    return -1;
}

// A place where the program reads a file: where the hostile thing goes, and how the
// program is started to read it there.
struct Place {
    const char *name;
    std::function<std::string(const std::string &dir, RunSpec &request)> prepare;  // the path to make
    bool tells;  // says on standard error why it does not use the file
};

// A copy of the program in a folder of its own, so that its icon and its catalogs can
// be what the test makes them.
std::string programCopy(const std::string &folder)
{
    std::string copy = folder + "/pondquill";
    if (std::system(("cp " + std::string(PQ_PROGRAM) + " " + copy).c_str()) != 0)
        ADD_FAILURE() << "cannot copy the program";
    return copy;
}

const Place PLACES[] = {
    {"the windows file",
     [](const std::string &dir, RunSpec &request) {
         request.args = {writeTwoFrameGif(dir, 40, 30, 50)};
         request.configDir = dir + "/config";
         mkdir(request.configDir.c_str(), 0700);
         mkdir((request.configDir + "/PONDQUILL").c_str(), 0700);
         return request.configDir + "/PONDQUILL/windows";
     },
     true},
    {"the toolkit file",
     [](const std::string &dir, RunSpec &request) {
         request.args = {writeTwoFrameGif(dir, 40, 30, 50)};
         request.configDir = dir + "/config";
         mkdir(request.configDir.c_str(), 0700);
         mkdir((request.configDir + "/PONDQUILL").c_str(), 0700);
         return request.configDir + "/PONDQUILL/toolkit";
     },
     true},
    {"the program's catalog",
     [](const std::string &dir, RunSpec &request) {
         request.program = programCopy(dir);
         request.args = {writeTwoFrameGif(dir, 40, 30, 50)};
         request.env = {{"LANG", "de_DE.UTF-8"}};
         mkdir((dir + "/Catalogs").c_str(), 0700);
         mkdir((dir + "/Catalogs/deutsch").c_str(), 0700);
         return dir + "/Catalogs/deutsch/Pondquill.catalog";
     },
     true},
    {"the headless script",
     [](const std::string &dir, RunSpec &request) {
         request.args = {writeTwoFrameGif(dir, 40, 30, 50)};
         request.env = {{"MARSH_SCRIPT", dir + "/script"}};
         return dir + "/script";
     },
     true},
    {"the program's icon",
     [](const std::string &dir, RunSpec &request) {
         request.program = programCopy(dir);
         writeTwoFrameGif(dir, 40, 30, 50);
         std::rename((dir + "/figure.gif").c_str(), (dir + "/Fernook.gif").c_str());
         request.env = {{"MARSH_WORKBENCH", "1"}};
         return dir + "/pondquill.info";
     },
     false},
    {"the phrase file",
     [](const std::string &dir, RunSpec &request) {
         request.args = {writeTwoFrameGif(dir, 40, 30, 50), "STRINGS", dir + "/phrases"};
         return dir + "/phrases";
     },
     false},
};

void expectBounded(const RunResult &run, const std::string &name)
{
    EXPECT_LT(run.maxResidentKb, MEMORY_BOUND_KB) << name;
    EXPECT_LT(run.realSeconds, REAL_BOUND_SECONDS) << name;
}

// Where a plain file belongs, the start goes on without it and the run ends at the
// time limit, having said why the file was not used.
TEST(FilesInTheWay, EveryPlaceGoesOnWithoutTheFileAndSaysWhy)
{
    for (const Place &place : PLACES) {
        for (const KindCase &kind : KINDS) {
            const std::string name = std::string(place.name) + " as " + kind.name;
            const std::string dir = makeTempDir("hostile");
            RunSpec request = scripted({}, "", LIMIT);
            const std::string path = place.prepare(dir, request);
            const int writer = makeHostile(kind.kind, path);
            const RunResult run = runProgram(request);
            if (writer >= 0)
                close(writer);
            EXPECT_EQ(run.rc, 0) << name << ": " << run.errors;
            EXPECT_EQ(mainWindowOpenings(run).size(), std::string(place.name) == "the headless script" ? 0u : 1u)
                << name;
            expectBounded(run, name);
            // A link that leads nowhere is no catalog, as a missing one is: nothing to say.
            const bool leadsNowhere = kind.kind == Kind::Unopenable &&
                                      std::string(place.name) == "the program's catalog";
            if (place.tells && !leadsNowhere) {
                EXPECT_NE(run.errors.find(path + ": "), std::string::npos) << name << ": " << run.errors;
                EXPECT_NE(run.errors.find(kind.words), std::string::npos) << name << ": " << run.errors;
            }
        }
    }
}

// The GIF may come as a stream. What is no GIF is refused with its reason; a stream
// that stalls before its first frame ends at the time limit, or at SIGTERM on the real
// clock, with the return code of Ctrl-C and no word about the file, through asyncio
// and through dos alike.
TEST(FilesInTheWay, TheGifIsRefusedWithItsReasonOrEndedByTheUser)
{
    struct Expected {
        Kind kind;
        const char *reason;  // "" for a stream that stalls
    } const expected[] = {
        {Kind::LonelyFifo, "not a GIF picture"}, {Kind::StallingFifo, ""},
        {Kind::DevZero, "not a GIF picture"},    {Kind::Folder, "is a folder, not a file"},
        {Kind::Unopenable, "cannot be read"},    {Kind::Sparse, "not a GIF picture"},
    };
    for (const char *asyncio : {"41", "missing"}) {
        for (const Expected &e : expected) {
            for (const bool byTerm : {false, true}) {
                if (byTerm && e.reason[0] != '\0')
                    continue;
                const std::string name = std::string(KINDS[int(e.kind)].name) + (byTerm ? ", SIGTERM" : "") +
                                         ", asyncio " + asyncio;
                const std::string dir = makeTempDir("hostile-gif");
                const std::string gif = dir + "/figure.gif";
                const int writer = makeHostile(e.kind, gif);
                RunSpec request = scripted({gif}, "answer 1\n", LIMIT);
                request.env = {{"MARSH_LIBS", std::string("asyncio.library=") + asyncio}};
                if (byTerm) {
                    request.env.emplace_back("MARSH_CLOCK", "real");
                    request.signal = SIGTERM;
                    request.signalAfterMillis = 500;
                }
                const RunResult run = runProgram(request);
                if (writer >= 0)
                    close(writer);
                expectBounded(run, name);
                EXPECT_TRUE(mainWindowOpenings(run).empty()) << name;
                const auto requesters = recordsOf(run, "requester");
                if (e.reason[0] == '\0') {
                    EXPECT_EQ(run.rc, 0) << name << ": " << run.errors;
                    EXPECT_TRUE(requesters.empty()) << name << ": " << textField(requesters[0], "body");
                    if (byTerm) {
                        EXPECT_LT(run.realSeconds, 5) << name;
                    }
                } else {
                    EXPECT_EQ(run.rc, 20) << name << ": " << run.errors;
                    ASSERT_EQ(requesters.size(), 1u) << name;
                    EXPECT_NE(textField(requesters[0], "body").find(gif + ": " + e.reason), std::string::npos)
                        << name << ": " << textField(requesters[0], "body");
                }
            }
        }
    }
}

// An empty name is named as the user gave it, and is no file at all.
TEST(FilesInTheWay, AnEmptyGifNameIsNamedAsGiven)
{
    const std::string dir = makeTempDir("empty");
    const std::string copy = programCopy(dir);
    writeFile(dir + "/pondquill.info", "#icon 1\ntype tool\ntooltype GIFFILE=\n");
    RunSpec request = scripted({}, "answer 1\n", LIMIT);
    request.program = copy;
    request.env = {{"MARSH_WORKBENCH", "1"}};
    const RunResult run = runProgram(request);
    EXPECT_EQ(run.rc, 20) << run.errors;
    const auto requesters = recordsOf(run, "requester");
    ASSERT_EQ(requesters.size(), 1u);
    EXPECT_EQ(textField(requesters[0], "body"), "Can't open Pondquill window.\n\"\": not found.");
}

}  // namespace
