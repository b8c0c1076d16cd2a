// The desktop's opener of addresses (xdg-open, or the program MARSH_URL_OPENER names),
// shared by the displays that hand addresses on: start at runOpener. The address is one
// argument of the program, never a shell's input. Whether it opened is known only from
// the opener: one that cannot be started, or that ends with a failure soon, has not
// opened it; one that is still busy after a short while is taken to be showing it (an
// opener may run as long as the browser it started), and its end is collected later.
#include "backend.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace marsh::display {

namespace {

constexpr auto VERDICT_WAIT = std::chrono::milliseconds(1500);
constexpr auto VERDICT_POLL = std::chrono::milliseconds(10);

// An address that starts with "-" would be read as an option, and control characters
// have no place in an address.
bool fitForOpener(const char *address)
{
    if (!address || !*address || address[0] == '-')
        return false;
    for (const char *p = address; *p; p++)
        if ((unsigned char)*p < 0x20 || *p == 0x7F)
            return false;
    return true;
}

void collectLater(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

const char *openerProgram()
{
    const char *named = std::getenv("MARSH_URL_OPENER");
    return named && *named ? named : "xdg-open";
}

bool runOpener(const char *address)
{
    if (!fitForOpener(address))
        return false;
    const char *program = openerProgram();
    char *argv[] = {const_cast<char *>(program), const_cast<char *>(address), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return false;
    const auto giveUp = std::chrono::steady_clock::now() + VERDICT_WAIT;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0 && errno != EINTR)
            return true;  // collected elsewhere: nothing says it failed
        if (std::chrono::steady_clock::now() >= giveUp)
            break;
        std::this_thread::sleep_for(VERDICT_POLL);
    }
    collectLater(pid);
    return true;
}

}  // namespace marsh::display
