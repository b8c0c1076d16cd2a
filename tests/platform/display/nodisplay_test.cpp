// Without any display: screens and windows cannot open, standard error says why in
// one line, and the simple requester still reaches the user on standard error; a
// display that cannot be reached is tried once.
#include <marsh/exec.h>
#include <marsh/ext/display.h>
#include <marsh/intuition.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both environment variables that could name a display are removed before the first test, and the
// null selection drops an earlier choice. This happens once for the suite, not before each test.
class NoDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        unsetenv("MARSH_DISPLAY");
        unsetenv("DISPLAY");
        MarshSelectDisplay(nullptr);
    }
};

TEST_F(NoDisplay, NothingOpensAndStandardErrorSaysWhyOnce)
{
    EXPECT_EQ(MarshDisplayName(), nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LockPubScreen(nullptr), nullptr);
    EXPECT_EQ(OpenWindowTags(nullptr, WA_Width, 10, WA_Height, 10, TAG_DONE), nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no display"), std::string::npos) << err;
    // Two opens have failed by now, so a single line end shows that the second failure added no
    // line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.find("MARSH_"), std::string::npos) << "no advice to use a setting meant for tests: " << err;
    // A search limited to position 0 finds the word only at the very start of the text.
    EXPECT_EQ(err.rfind("marsh", 0), std::string::npos) << "said in the program's name: " << err;
    EXPECT_EQ(MarshInputSignal(), 0u);
    EXPECT_FALSE(MarshOpenURL("https://example.org/"));
}

TEST_F(NoDisplay, TheRequesterGoesToStandardErrorAndAnswersZero)
{
    struct EasyStruct es = {20, 0, "Pondquill error", "%s", "_OK|_Cancel"};
    const IPTR args[] = {(IPTR) "Some system library can't be opened."};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(EasyRequestArgs(nullptr, &es, nullptr, args, 1), 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Pondquill error\nSome system library can't be opened.\n[OK] [Cancel]\n"), std::string::npos)
        << err;
}

TEST_F(NoDisplay, AnUnknownDisplayNameIsReported)
{
    // The selection outlives a test, so the null selection at the end restores what the suite's
    // set-up left.
    MarshSelectDisplay("vga");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LockPubScreen(nullptr), nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vga"), std::string::npos) << err;
    MarshSelectDisplay(nullptr);
}

// A display on the loopback network that takes every connection and hangs up at once,
// as a display that refuses us does; it counts the tries.
class RefusingDisplay {
public:
    RefusingDisplay()
    {
        for (int n = 90; n < 190 && number_ < 0; n++) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(uint16_t(6000 + n));
            at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0 && listen(fd, 8) == 0) {
                fd_ = fd;
                number_ = n;
            } else {
                close(fd);
            }
        }
        if (fd_ >= 0)
            thread_ = std::thread([this] { serve(); });
    }
    ~RefusingDisplay()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    bool listening() const { return fd_ >= 0; }
    std::string name() const { return "127.0.0.1:" + std::to_string(number_); }
    int tries() const { return tries_; }

private:
    // A try is counted before the hang-up, so it is counted by the time Xlib gives up.
    void serve()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const int connection = accept(fd_, nullptr, nullptr);
            if (connection >= 0) {
                tries_++;
                close(connection);
            }
        }
    }

    int fd_ = -1;
    int number_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> tries_{0};
    std::thread thread_;
};

// The connection made ahead when intuition opens is the one whose failure is told: a
// display across the network that does not answer would otherwise keep the user
// waiting twice before the word that there is none.
TEST_F(NoDisplay, ADisplayThatCannotBeReachedIsTriedOnce)
{
    RefusingDisplay display;
    ASSERT_TRUE(display.listening()) << "no free port for a display on the loopback network";
    setenv("DISPLAY", display.name().c_str(), 1);
    struct Library *intuition = OpenLibrary("intuition.library", 0);
    ASSERT_NE(intuition, nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LockPubScreen(nullptr), nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no display"), std::string::npos) << err;
    EXPECT_EQ(display.tries(), 1) << err;
    CloseLibrary(intuition);
    unsetenv("DISPLAY");
}

TEST_F(NoDisplay, DisplayBeepIsStillCounted)
{
    // The count runs on through the whole process, so only the difference is checked.
    ULONG before = MarshBeepCount();
    DisplayBeep(nullptr);
    EXPECT_EQ(MarshBeepCount(), before + 1);
}

}  // namespace
