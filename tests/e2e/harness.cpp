// The run harness of harness.h. The program is started with posix_spawn and an
// argument vector, in a clean environment (no X display, no MARSH_ settings of the
// caller), on the headless display with a virtual clock, so every run is the same.
// A run that does not end within a minute of real time is killed and reported.
#include "harness.h"

#include "tempdir.h"

#include <marsh/intuition.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Turns a RunSpec into a child process and what that process leaves behind into a RunResult.
// runProgram builds environment and arguments, sends the streams to files in a fresh folder, polls
// the child until it ends and then parses its record file. The lookups after it work on that
// result: recordsOf filters the parsed records, while loadShot goes back to the run's folder for
// its PNG. Folders therefore have to outlive the checks, so one shared listener removes them when
// the test ends.
extern char **environ;

namespace {

// The folders the running test has made. Kept for a look when it fails; otherwise
// every run of the tests would leave thousands of them in the temporary directory.
class FoldersOfPassedTestsGo : public ::testing::EmptyTestEventListener {
public:
    static void note(const std::string &folder)
    {
        // The static initialiser runs once, so a single listener is registered, by the first test
        // that makes a folder and before that test ends.
        static FoldersOfPassedTestsGo *const LISTENER = [] {
            auto *listener = new FoldersOfPassedTestsGo;
            ::testing::UnitTest::GetInstance()->listeners().Append(listener);  // gtest owns it
            return listener;
        }();
        LISTENER->made_.push_back(folder);
    }

private:
    void OnTestEnd(const ::testing::TestInfo &test) override
    {
        if (!test.result()->Failed())
            for (const std::string &folder : made_) {
                // The error_code overload keeps a file system error during removal from throwing
                // out of the listener.
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        // Cleared after a failure too; otherwise the next test that passes would delete the
        // folders kept for a look.
        made_.clear();
    }

    std::vector<std::string> made_;
};

bool dropped(const std::string &entry)
{
    // Entries with "=" match one exact name, those without it a whole family: "LC_ALL=C" is
    // dropped, "HOMEPAGE=x" stays.
    static const char *const PREFIXES[] = {"DISPLAY=",  "MARSH_",           "LANG=", "LC_",
                                           "LANGUAGE=", "XDG_CONFIG_HOME=", "HOME="};
    for (const char *prefix : PREFIXES)
        if (entry.rfind(prefix, 0) == 0)
            return true;
    return false;
}

std::string replaceAll(std::string text, const std::string &from, const std::string &to)
{
    // The search resumes behind the inserted text, so a replacement that itself contains the
    // searched text is not replaced again. The searched text must not be empty, as it would match
    // at every place and the loop would not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// The folder is noted for the running test, so a later test must not rely on it.
std::string makeTempDir(const std::string &stem)
{
    std::string folder = pqtest::makeTempFolder("pq-e2e-" + stem);
    FoldersOfPassedTestsGo::note(folder);
    return folder;
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The request is a copy because configDir is filled in here. The feeder thread refers to that
// copy, so it has to be joined on each way out.
RunResult runProgram(RunSpec request)
{
    RunResult run;
    run.dir = makeTempDir("run");
    const std::string records = run.dir + "/records.txt";
    const std::string errors = run.dir + "/stderr.txt";
    const std::string output = run.dir + "/stdout.txt";
    if (request.configDir.empty())
        request.configDir = run.dir + "/config";

    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        if (!dropped(*e))
            env.push_back(*e);
    env.push_back("MARSH_DISPLAY=headless");
    env.push_back("MARSH_RECORD=" + records);
    env.push_back("MARSH_TIME_LIMIT=" + std::to_string(request.timeLimitMillis));
    env.push_back("XDG_CONFIG_HOME=" + request.configDir);
    env.push_back("HOME=" + run.dir);
    if (!request.script.empty()) {
        // "snapshot @/red.png" becomes a path in run.dir, which is where loadShot looks for it.
        writeFile(run.dir + "/script.txt", replaceAll(request.script, "@/", run.dir + "/"));
        env.push_back("MARSH_SCRIPT=" + run.dir + "/script.txt");
    }
    // The request's own settings replace the harness's (getenv takes the first of a name).
    for (const auto &[key, value] : request.env) {
        const std::string prefix = key + "=";
        // The "=" belongs to the comparison, so setting LANG leaves LANGUAGE alone. If the request
        // names a key twice, the last value wins.
        std::erase_if(env, [&prefix](const std::string &entry) { return entry.rfind(prefix, 0) == 0; });
        env.push_back(prefix + value);
    }

    const std::string program = request.program.empty() ? std::string(PQ_PROGRAM) : request.program;
    std::vector<std::string> args = {program};
    args.insert(args.end(), request.args.begin(), request.args.end());
    // These arrays point into the strings of args and env, which must not change or move until
    // posix_spawn has returned.
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int inputPipe[2] = {-1, -1};
    // Close-on-exec keeps the write end out of the child; holding it, the child would never see
    // the end of its own input. The dup2 onto descriptor 0 yields a copy without that flag.
    if (!request.input.empty() && pipe2(inputPipe, O_CLOEXEC) != 0)
        ADD_FAILURE() << "no pipe for standard input";
    const std::string streams[] = {"/dev/null", output, errors};
    for (int fd = 0; fd <= 2; fd++) {
        const bool closed = std::find(request.closedStreams.begin(), request.closedStreams.end(), fd) !=
                            request.closedStreams.end();
        // Closing comes first, so a stream listed in closedStreams stays closed even when input is
        // given.
        if (closed)
            posix_spawn_file_actions_addclose(&actions, fd);
        else if (fd == 0 && inputPipe[0] >= 0)
            posix_spawn_file_actions_adddup2(&actions, inputPipe[0], 0);
        else
            posix_spawn_file_actions_addopen(&actions, fd, streams[fd].c_str(),
                                             fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    std::thread feeder;
    if (inputPipe[0] >= 0) {
        // With the parent's read end gone, the feeder's write fails once the child has ended,
        // instead of blocking on a full pipe.
        close(inputPipe[0]);
        signal(SIGPIPE, SIG_IGN);  // a program that ends before it read everything ends no test
        // Written while the program reads: the pipe holds only 64 KB at a time.
        feeder = std::thread([&request, writeEnd = inputPipe[1]] {
            // A write may take only part of the data, so the loop goes on from what was accepted.
            for (size_t done = 0; done < request.input.size();) {
                const ssize_t put = write(writeEnd, request.input.data() + done, request.input.size() - done);
                if (put <= 0)
                    break;
                done += size_t(put);
            }
            // Closing the write end is what gives the program its end of file.
            close(writeEnd);
        });
    }
    if (spawned != 0) {
        // No child reads the pipe, so the write fails and the join returns. Destroying a thread
        // that is still joinable would terminate the tests.
        if (feeder.joinable())
            feeder.join();
        ADD_FAILURE() << "cannot start " << program;
        return run;
    }

    int status = 0;
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::seconds(60);
    const auto signalAt = started + std::chrono::milliseconds(request.signalAfterMillis);
    bool signalDue = request.signalWhenOpen != 0;
    bool timedSignalDue = request.signal != 0;
    struct rusage usage = {};
    // wait4 returns 0 while the child runs; when it has ended, the same call reaps it and fills
    // status and usage.
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        // The record of the main window shows that it is open. Each signal is sent once, as its
        // flag is cleared right after.
        if (signalDue && pqtest::readFile(records).find("role=\"Main\"") != std::string::npos) {
            kill(pid, request.signalWhenOpen);
            signalDue = false;
        }
        if (timedSignalDue && std::chrono::steady_clock::now() >= signalAt) {
            kill(pid, request.signal);
            timedSignalDue = false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // This wait blocks, to reap the killed child and fill status; rc then becomes 128 + 9
            // = 137.
            wait4(pid, &status, 0, &usage);
            ADD_FAILURE() << "the program did not end within a minute";
            break;
        }
        // The pause also limits how finely realSeconds and the signal times are measured: about 5
        // ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.maxResidentKb = usage.ru_maxrss;
    run.realSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (feeder.joinable())
        feeder.join();
    // An exit status is passed on as it is; an end by SIGTERM (15) gives 143.
    run.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.errors = pqtest::readFile(errors);
    run.output = pqtest::readFile(output);

    std::istringstream lines(pqtest::readFile(records));
    for (std::string line; std::getline(lines, line);) {
        MarshRecordEntry entry;
        if (MarshParseRecord(line, &entry))
            run.records.push_back(entry);
        else
            ADD_FAILURE() << "record line does not parse: " << line;
    }
    return run;
}

std::vector<MarshRecordEntry> recordsOf(const RunResult &run, const std::string &kind)
{
    std::vector<MarshRecordEntry> found;
    for (const MarshRecordEntry &entry : run.records)
        if (entry.kind == kind)
            found.push_back(entry);
    return found;
}

long numberField(const MarshRecordEntry &entry, const std::string &key)
{
    const std::string *value = entry.find(key);
    // A missing field gives -99999, so that it isn't taken for a real 0; text that does not start
    // with a number does give 0.
    return value ? std::strtol(value->c_str(), nullptr, 10) : -99999;
}

std::string textField(const MarshRecordEntry &entry, const std::string &key)
{
    const std::string *value = entry.find(key);
    return value ? *value : "<none>";
}

std::vector<MarshRecordEntry> mainWindowOpenings(const RunResult &run)
{
    std::vector<MarshRecordEntry> found;
    for (const MarshRecordEntry &entry : recordsOf(run, "window-open"))
        if (textField(entry, "role") == "Main")
            found.push_back(entry);
    return found;
}

std::set<std::string> builtinPhrases()
{
    std::set<std::string> phrases;
    std::istringstream lines(pqtest::readFile(PQ_PHRASE_TEXTS));
    // Empty lines are no phrases, and equal lines merge in the set.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            phrases.insert(line);
    return phrases;
}

unsigned Shot::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return 0xFFFFFFFF;
    // Rows follow each other at four bytes a pixel: in a picture 640 wide, (2, 1) starts at byte
    // (640 + 2) * 4 = 2568.
    const uint8_t *p = &image.rgba[(size_t(y) * image.width + x) * 4];
    // Alpha is left out, so the top byte is 0 and no colour can equal the 0xFFFFFFFF for outside.
    return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
}

Shot loadShot(const RunResult &run, const std::string &name)
{
    Shot shot;
    std::string error;
    if (!pngread::readRGBA(run.dir + "/" + name, shot.image, error))
        ADD_FAILURE() << "snapshot " << name << ": " << error;
    return shot;
}

unsigned desktopPixel(int x, int y)
{
    // The test's own headless screen has the same desktop picture as the program's.
    static struct Screen *screen = [] {
        // The display is chosen before the screen is first locked, and both happen once per test
        // process.
        MarshSelectDisplay("headless");
        return LockPubScreen(nullptr);
    }();
    return screen ? MarshDesktopPixel(x, y) : 0xFFFFFFFF;
}

std::string writeTwoFrameGif(const std::string &dir, int w, int h, int delay)
{
    gifenc::Bytes first(size_t(w) * h), second(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // With w = 40, columns 0 to 19 keep index 0 and columns 20 to 39 get 1 (red) or 2
            // (blue), so a test samples the right half to tell the frames apart.
            const bool right = x >= w / 2;
            first[size_t(y) * w + x] = right ? 1 : 0;
            second[size_t(y) * w + x] = right ? 2 : 0;
        }
    gifenc::GifBuilder gif(w, h);
    gif.globalTable({0x000000, FIGURE_RED, FIGURE_BLUE, 0xFFFFFF});
    // The loop extension: sub-block 1 with a count of 0 repeats the animation without end.
    gif.application("NETSCAPE2.0", {1, 0, 0});
    for (const gifenc::Bytes *pixels : {&first, &second}) {
        gifenc::Image image;
        image.width = w;
        image.height = h;
        image.control = gifenc::Control{delay, 2, 0};
        image.pixels = *pixels;
        gif.image(image);
    }
    const gifenc::Bytes bytes = gif.bytes();
    // The name is fixed and tests rely on it; a second call for the same folder overwrites the
    // first figure.
    std::string path = dir + "/figure.gif";
    writeFile(path, std::string(bytes.begin(), bytes.end()));
    return path;
}
