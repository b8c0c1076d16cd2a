// The platform's file reader against what a user or the desktop can put where a file
// belongs: a FIFO nobody writes to, a FIFO that stalls after a few bytes, a link to
// /dev/zero, a folder, a file that cannot be opened and a huge sparse file. Every case
// must end soon, say why in words and never read more than its bound; a stream's wait
// must end at Ctrl-C of the waiting task, and count as a wait for the virtual clock.
#include <files/reader.h>

#include <marsh/exec.h>
#include <marsh/ext/exec.h>

#include "endssoon.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using marsh::files::Accept;

constexpr std::size_t LIMIT = 64 * 1024;

// A FIFO with a writer that sent a few bytes and then sends nothing more, for as long
// as the object lives.
class StallingFifo {
public:
    explicit StallingFifo(const std::string &path) : path_(path)
    {
        mkfifo(path.c_str(), 0600);
        writer_ = open(path.c_str(), O_RDWR | O_NONBLOCK);  // a writer that never blocks
        (void)!write(writer_, "GIF89a", 6);
    }
    ~StallingFifo() { close(writer_); }

private:
    std::string path_;
    int writer_ = -1;
};

struct Hostile {
    const char *name;
    std::string path;
    const char *words;  // what the refusal of a plain file must say
};

class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        mkfifo((dir / "lonely").c_str(), 0600);
        symlink("/dev/zero", (dir / "zero").c_str());
        mkdir((dir / "folder").c_str(), 0700);
        symlink((dir / "loop").c_str(), (dir / "loop").c_str());  // opens as no user's file can
        const int sparse = open((dir / "sparse").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_EQ(ftruncate(sparse, off_t(1) << 36), 0);  // 64 GB of nothing
        close(sparse);
    }

    std::vector<Hostile> cases() const
    {
        return {
            {"a FIFO with no writer", dir / "lonely", "FIFO"},
            {"a FIFO that stalls", dir / "stalling", "FIFO"},
            {"a link to /dev/zero", dir / "zero", "device"},
            {"a folder", dir / "folder", "folder"},
            {"a name that cannot be opened", dir / "loop", "symbolic links"},
            {"a huge sparse file", dir / "sparse", "larger than 65536 bytes"},
        };
    }

    pqtest::TempDir dir{"pq-files"};
    StallingFifo stalling{dir / "stalling"};
};

TEST_F(HostileFiles, APlainFileReadWholeIsRefusedWithItsReason)
{
    for (const Hostile &c : cases()) {
        std::string contents = "untouched";
        int why = 0;
        bool read = true;
        ASSERT_TRUE(endsWithin(2s, [&] { read = marsh::files::readWholeFile(c.path.c_str(), LIMIT, contents, &why); }))
            << c.name;
        EXPECT_FALSE(read) << c.name;
        EXPECT_EQ(contents, "untouched") << c.name;
        const std::string said = marsh::files::describe(why, LIMIT);
        EXPECT_NE(said.find(c.words), std::string::npos) << c.name << ": " << said;
    }
}

TEST_F(HostileFiles, AStreamOpensButNeverAFolder)
{
    for (const Hostile &c : cases()) {
        marsh::files::Opened opened;
        ASSERT_TRUE(endsWithin(2s, [&] { opened = marsh::files::openForReading(c.path.c_str(), Accept::Stream); }))
            << c.name;
        const bool refused = std::string(c.words) == "folder" || std::string(c.words) == "symbolic links";
        EXPECT_EQ(opened.fd < 0, refused) << c.name;
        if (opened.fd >= 0)
            close(opened.fd);
    }
}

// The stalled FIFO hands over its six bytes, then waits until Ctrl-C comes for the task.
TEST_F(HostileFiles, AStallingStreamWaitsUntilCtrlC)
{
    const auto opened = marsh::files::openForReading((dir / "stalling").c_str(), Accept::Stream);
    ASSERT_GE(opened.fd, 0);
    EXPECT_FALSE(opened.plain);
    char bytes[64];
    int why = 0;
    EXPECT_EQ(marsh::files::readSome(opened.fd, false, bytes, sizeof bytes, &why), 6);
    std::atomic<struct Task *> reader = nullptr;
    ssize_t got = 0;
    std::thread waiting([&] {
        reader = FindTask(nullptr);
        got = marsh::files::readSome(opened.fd, false, bytes, sizeof bytes, &why);
    });
    while (reader == nullptr)
        std::this_thread::yield();
    std::this_thread::sleep_for(50ms);
    const auto sent = std::chrono::steady_clock::now();
    Signal(reader, SIGBREAKF_CTRL_C);
    waiting.join();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(why, marsh::files::WHY_INTERRUPTED);
    close(opened.fd);
}

// A stream that brings nothing must not hold the virtual clock: an alarm of the
// waiting task itself is delivered, and its Ctrl-C ends the wait.
TEST_F(HostileFiles, AStalledStreamLetsTheVirtualClockReachItsAlarm)
{
    const auto opened = marsh::files::openForReading((dir / "stalling").c_str(), Accept::Stream);
    ASSERT_GE(opened.fd, 0);
    char bytes[64];
    int why = 0;
    ASSERT_EQ(marsh::files::readSome(opened.fd, false, bytes, sizeof bytes, &why), 6);
    // In a process of its own: the virtual clock is process-wide, and exec's main task
    // is the one that takes part in it.
    const pid_t child = fork();
    if (child == 0) {
        MarshUseVirtualClock(TRUE);
        MarshAddAlarm(FindTask(nullptr), MarshNowMillis() + 60000, SIGBREAKF_CTRL_C);
        const ssize_t got = marsh::files::readSome(opened.fd, false, bytes, sizeof bytes, &why);
        _exit(got == -1 && why == marsh::files::WHY_INTERRUPTED && MarshNowMillis() >= 60000 ? 0 : 1);
    }
    int status = -1;
    bool ended = false;
    for (int i = 0; i < 300 && !ended; i++) {
        ended = waitpid(child, &status, WNOHANG) == child;
        std::this_thread::sleep_for(10ms);
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_TRUE(ended) << "the virtual clock stood still while the stream stalled";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(opened.fd);
}

TEST(ReadWholeFile, ReadsUpToItsBoundAndNoFurther)
{
    pqtest::TempDir dir("pq-files");
    struct Case {
        std::size_t size;
        bool read;
    } const cases[] = {{0, true}, {LIMIT, true}, {LIMIT + 1, false}};
    for (const Case &c : cases) {
        const std::string path = dir / ("f" + std::to_string(c.size));
        {
            std::ofstream(path, std::ios::binary) << std::string(c.size, 'x');
        }
        std::string contents;
        int why = 0;
        EXPECT_EQ(marsh::files::readWholeFile(path.c_str(), LIMIT, contents, &why), c.read) << c.size;
        EXPECT_EQ(contents.size(), c.read ? c.size : 0) << c.size;
        if (!c.read) {
            EXPECT_EQ(why, marsh::files::WHY_TOO_LARGE) << c.size;
        }
    }
}

// Permission bits do not stop root, so the unreadable file is tried by a child that
// has given up root.
TEST(ReadWholeFile, AnUnreadableFileSaysSo)
{
    pqtest::TempDir dir("pq-files");
    const std::string path = dir / "secret";
    {
        std::ofstream(path) << "secret";
    }
    chmod(path.c_str(), 0);
    chmod(dir.path().c_str(), 0755);
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && setuid(65534) != 0)
            _exit(2);
        std::string contents;
        int why = 0;
        const bool read = marsh::files::readWholeFile(path.c_str(), LIMIT, contents, &why);
        _exit(!read && marsh::files::describe(why) == "Permission denied" ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "cannot give up root here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
