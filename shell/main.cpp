// The Linux entry point. It answers --help (in the user's language, printUsage) and
// --version on its own, before any library is opened, and otherwise hands over to
// programEntry, which does everything the program does; nothing else may happen here,
// so that the program behaves the same whether a shell, a desktop entry or a test
// starts it. An answer that reached nobody (standard output closed, or a write that
// failed, as on /dev/full) is no answer: it is said on standard error, and the exit
// code is 20, as for other command-line tools.
#include "shell/startup.h"
#include "shell/strings.h"
#include "shell/version.h"

#include <marsh/ext/exec.h>

#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char VERSION_TEXT[] = "Pondquill " PQ_VERSION "\n";

// "-h" asks most programs for help; here it could also be a picture's name, which wins
// where such a file exists.
BOOL asksForHelp(const char *argument)
{
    struct stat file;
    return std::strcmp(argument, "--help") == 0 || (std::strcmp(argument, "-h") == 0 && stat(argument, &file) != 0);
}

int answered(void)
{
    const BOOL reached = !MarshStandardStreamWasClosed(STDOUT_FILENO) && std::fflush(stdout) == 0 &&
                         !std::ferror(stdout);
    if (reached)
        return RETURN_OK;
    printTextLine(MSG_ANSWER_UNWRITTEN, stderr);
    return RETURN_FAIL;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && asksForHelp(argv[1])) {
        printUsage();
        return answered();
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(VERSION_TEXT, stdout);
        return answered();
    }
    return programEntry();
}
