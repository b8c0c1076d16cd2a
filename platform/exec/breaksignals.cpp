// Terminal interrupts: SIGINT and SIGTERM become SIGBREAKF_CTRL_C of the main task, so
// that Ctrl-C in the shell and a polite kill end the program the way the program ends
// itself. A signal handler may not take locks, so the handler only writes a byte into
// a pipe; a helper thread reads the pipe and does the signalling. Installed once, when
// the main task is made; taken down again when the program exits.
//
// The pipe must never take the place of a standard stream that the program was started
// without: the '?' prompt would read the break pipe (and swallow every Ctrl-C), and a
// closed standard output would write into it. So before any other initialiser of the
// program runs, each of descriptors 0, 1 and 2 that is closed is opened on /dev/null,
// and remembered as closed (MarshStandardStreamWasClosed).
#include "private.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace marsh::exec {

namespace {

// Priority 101 is the first that programs may use: it runs before every initialiser
// without a priority, in this library or any other, so no descriptor is made earlier.
// Which of them were closed, for a program that must say its output went nowhere.
ULONG closedAtStart = 0;

__attribute__((constructor(101))) void openMissingStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        closedAtStart |= 1u << fd;
        // Every lower descriptor is open by now, so the lowest free one is fd itself.
        (void)open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
}

int breakPipe[2] = {-1, -1};

void onBreak(int)
{
    int saved = errno;
    char byte = 1;
    // With the pipe full a break is pending already; losing this byte loses nothing.
    ssize_t written = write(breakPipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

void forwardBreaks(struct Task *mainTask)
{
    for (;;) {
        char bytes[64];
        ssize_t got = read(breakPipe[0], bytes, sizeof bytes);
        if (got > 0)
            Signal(mainTask, SIGBREAKF_CTRL_C);
        else if (got == 0 || errno != EINTR)
            return;
    }
}

std::thread *forwarder = nullptr;

// At the end of the program the helper thread is taken down and joined, so that no
// thread of the platform outlives the program (and a leak checker finds none).
void stopForwardingBreaks()
{
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    close(breakPipe[1]);
    forwarder->join();
    delete forwarder;
    forwarder = nullptr;
    close(breakPipe[0]);
}

}  // namespace

void installBreakSignals(TaskRecord *mainTask)
{
    if (pipe2(breakPipe, O_CLOEXEC) != 0)
        return;
    fcntl(breakPipe[1], F_SETFL, fcntl(breakPipe[1], F_GETFL) | O_NONBLOCK);
    forwarder = new std::thread(forwardBreaks, &mainTask->proc.pr_Task);
    std::atexit(stopForwardingBreaks);
    struct sigaction action = {};
    action.sa_handler = onBreak;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace marsh::exec

BOOL MarshStandardStreamWasClosed(LONG fd)
{
    return fd >= STDIN_FILENO && fd <= STDERR_FILENO && (marsh::exec::closedAtStart & (1u << fd)) != 0;
}
