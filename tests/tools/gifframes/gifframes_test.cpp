// The gifframes tool as a user runs it, where a tool could hang or die: Ctrl-C or
// a kill while it waits for a decoder that is still reading, and a file whose frames
// take more memory than the process may have. Either way the tool ends by itself with
// status 1 and one line that says why.
#include "gifencoder.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts gifframes FILE OUTDIR with standard error into errorsPath; addressSpace > 0
// limits the address space of the process to that many bytes.
pid_t startGifframes(const std::string &file, const std::string &outDir, const std::string &errorsPath,
                     rlim_t addressSpace = 0)
{
    const std::string tool = GIFFRAMES;
    std::vector<char *> argv = {const_cast<char *>(tool.c_str()), const_cast<char *>(file.c_str()),
                                const_cast<char *>(outDir.c_str()), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        if (addressSpace > 0) {
            const struct rlimit limit = {addressSpace, addressSpace};
            setrlimit(RLIMIT_AS, &limit);
        }
        const int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(errors, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The exit status, or -1 (and the process killed) when it has not ended in time.
int waitForExit(pid_t pid, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void expectOneLineReason(const std::string &errors, const std::string &name)
{
    EXPECT_EQ(errors.rfind("gifframes: ", 0), 0u) << name << ": " << errors;
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << name << ": " << errors;
}

gifenc::Image tile(int side, int shade)
{
    gifenc::Image image;
    image.width = image.height = side;
    image.control = gifenc::Control{1, 1, -1};
    for (int i = 0; i < side * side; i++)
        image.pixels.push_back(uint8_t((i + shade) % 4));
    return image;
}

// A decoder that keeps reading: the GIF comes through a FIFO, a frame every few
// milliseconds, and never ends. The signal must stop the tool all the same.
TEST(Gifframes, CtrlCAndKillStopItWhileTheDecoderRuns)
{
    constexpr int SIDE = 64;
    gifenc::GifBuilder one(SIDE, SIDE), two(SIDE, SIDE);
    for (gifenc::GifBuilder *gif : {&one, &two})
        gif->globalTable({0x000000, 0xFF0000, 0x00FF00, 0x0000FF}).noTrailer().image(tile(SIDE, 0));
    two.image(tile(SIDE, 1));
    const gifenc::Bytes head = one.bytes(), both = two.bytes();
    const gifenc::Bytes frame(both.begin() + long(head.size()), both.end());
    signal(SIGPIPE, SIG_IGN);

    for (const int sig : {SIGINT, SIGTERM}) {
        const std::string name = "signal " + std::to_string(sig);
        const pqtest::TempDir folder("pq-gifframes");
        const std::string &dir = folder.path();
        const std::string fifo = dir + "/endless.gif";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // This test stays a writer (and a reader) of the FIFO, so the tool never sees
        // its end; non-blocking, so that a full FIFO never holds the test.
        const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(write(writer, head.data(), head.size()), ssize_t(head.size()));
        const pid_t pid = startGifframes(fifo, dir + "/out", dir + "/errors.txt");
        // The first frame has been read once the FIFO is empty: the decoder runs.
        int unread = 1;
        for (int i = 0; i < 2000 && unread > 0; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ioctl(writer, FIONREAD, &unread);
        }
        ASSERT_EQ(unread, 0) << name << ": the tool never read its file";
        std::atomic<bool> ended = false;
        std::thread feeder([&] {
            while (!ended) {
                if (write(writer, frame.data(), frame.size()) < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(pid, sig);
        const int status = waitForExit(pid, std::chrono::seconds(20));
        ended = true;
        feeder.join();
        close(writer);
        EXPECT_EQ(status, 1) << name << " (-1: it did not end)";
        expectOneLineReason(pqtest::readFile(dir + "/errors.txt"), name);
    }
}

// A file of 9 KB whose 400 frames on a 4095 x 4095 screen ask for 26.8 GB: under a
// 1 GB address-space limit the frames fill the memory there is.
TEST(Gifframes, AFullMemoryGivesAReasonInsteadOfAnAbort)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
    gifenc::GifBuilder gif(4095, 4095);
    gif.globalTable({0x000000, 0xFFFFFF});
    for (int i = 0; i < 400; i++) {
        gifenc::Image image;
        image.left = image.top = i % 100;
        image.width = image.height = 1;
        image.control = gifenc::Control{10, 0, -1};
        image.pixels = {uint8_t(i % 2)};
        gif.image(image);
    }
    const gifenc::Bytes bytes = gif.bytes();
    const pqtest::TempDir folder("pq-gifframes");
    const std::string &dir = folder.path();
    const std::string file = dir + "/huge.gif";
    std::ofstream(file, std::ios::binary).write((const char *)bytes.data(), std::streamsize(bytes.size()));
    const pid_t pid = startGifframes(file, dir + "/out", dir + "/errors.txt", rlim_t(1) << 30);
    EXPECT_EQ(waitForExit(pid, std::chrono::seconds(120)), 1);
    expectOneLineReason(pqtest::readFile(dir + "/errors.txt"), "1 GB");
}

}  // namespace
