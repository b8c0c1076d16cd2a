// dos start-up and process state: fault texts, the secondary result per task, the
// date, and the desktop start (both the test hook and the real MARSH_WORKBENCH=1
// start, which runs this program again as a child: see main() at the end).
#include "tempdir.h"

#include <marsh/dos.h>
#include <marsh/ext/dos.h>
#include <marsh/ext/exec.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

extern char **environ;

namespace {

std::string executable()
{
    char path[PATH_MAX];
    return realpath("/proc/self/exe", path) ? path : "";
}

// Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole name is returned.
std::string baseName(const std::string &path) { return path.substr(path.rfind('/') + 1); }

std::string directoryName(const std::string &path) { return path.substr(0, path.rfind('/')); }

// The empty name stands for the current directory as dos sees it, which is the one that CurrentDir
// changes.
std::string currentDirectoryPath()
{
    char buffer[PATH_MAX];
    return MarshHostPath("", buffer, sizeof buffer, MARSH_PATH_EXISTING) ? buffer : "";
}

TEST(Faults, TextsWithAndWithoutHeader)
{
    // The size includes the NUL, so 5 leaves room for "obje". A code without a text of its own is
    // shown as its number, and code 0 gives an empty text even with a header.
    struct {
        LONG code;
        const char *header;
        LONG size;
        std::string want;
    } const cases[] = {
        {ERROR_OBJECT_NOT_FOUND, "Pondquill", 100, "Pondquill: object not found"},
        {ERROR_OBJECT_NOT_FOUND, nullptr, 100, "object not found"},
        {ERROR_TOO_MANY_ARGS, "Pondquill", 100, "Pondquill: wrong number of arguments"},
        {ERROR_BAD_NUMBER, "x", 100, "x: bad number"},
        {ERROR_REQUIRED_ARG_MISSING, nullptr, 100, "required argument missing"},
        {ERROR_KEY_NEEDS_ARG, nullptr, 100, "keyword needs argument"},
        {9999, nullptr, 100, "error 9999"},
        {ERROR_OBJECT_NOT_FOUND, nullptr, 5, "obje"},
        {0, "Pondquill", 100, ""},
    };
    for (const auto &c : cases) {
        char buffer[100];
        // Filled with a visible character so that leftovers show up in the comparison if the text
        // is not ended where it should be.
        memset(buffer, '#', sizeof buffer);
        const LONG length = Fault(c.code, c.header, buffer, c.size);
        EXPECT_EQ(std::string(buffer), c.want) << "code " << c.code;
        EXPECT_EQ(length, static_cast<LONG>(c.want.size())) << "code " << c.code;
    }
}

TEST(Faults, PrintFaultWritesOneLineToStandardError)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int saved = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    const BOOL printed = PrintFault(ERROR_TOO_MANY_ARGS, "Pondquill");
    const BOOL printedNothing = PrintFault(0, "Pondquill");
    // Standard error is put back before the pipe is read. Together with closing fds[1] this
    // removes the last write end, so read returns 0 rather than waiting if nothing was printed.
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fds[1]);
    char buffer[200];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    close(fds[0]);
    EXPECT_TRUE(printed);
    EXPECT_FALSE(printedNothing);
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0), "Pondquill: wrong number of arguments\n");
}

TEST(SecondaryResult, BelongsToEachTask)
{
    SetIoErr(ERROR_BAD_NUMBER);
    EXPECT_EQ(SetIoErr(ERROR_OBJECT_IN_USE), ERROR_BAD_NUMBER);
    LONG seenByOther = -1;
    // The thread counts as a task of its own: it must start at 0 despite the code set here, and
    // the code it sets must not reach this task. The join comes before seenByOther is read.
    std::thread other([&] {
        seenByOther = IoErr();
        SetIoErr(ERROR_DISK_FULL);
    });
    other.join();
    EXPECT_EQ(seenByOther, 0) << "a new task starts with no error";
    EXPECT_EQ(IoErr(), ERROR_OBJECT_IN_USE);
    // The cast relies on Process beginning with its Task. The node type is checked first, since a
    // plain task would have no pr_Result2 to read.
    auto *process = reinterpret_cast<struct Process *>(FindTask(nullptr));
    ASSERT_EQ(process->pr_Task.tc_Node.ln_Type, NT_PROCESS);
    EXPECT_EQ(process->pr_Result2, ERROR_OBJECT_IN_USE);
}

// ds_Tick counts within the minute, so days and minutes are brought to seconds before it is added.
// The sum is in long long because the ticks of a few hundred days already exceed 32 bits.
long long ticksOf(const struct DateStamp &date)
{
    return (static_cast<long long>(date.ds_Days) * 24 * 60 + date.ds_Minute) * 60 * TICKS_PER_SECOND + date.ds_Tick;
}

TEST(Dates, TheDateIsTheLocalTimeSince1978)
{
    struct DateStamp date;
    const time_t now = time(nullptr);
    ASSERT_EQ(DateStamp(&date), &date);
    // The local calendar time read as if it were UTC counts local days and minutes;
    // 1 January 1978 is day 2922 after 1 January 1970 (eight years, two of them leap).
    struct tm local;
    localtime_r(&now, &local);
    const long long wantMinutes = static_cast<long long>(timegm(&local)) / 60 - 2922LL * 24 * 60;
    const long long gotMinutes = static_cast<long long>(date.ds_Days) * 24 * 60 + date.ds_Minute;
    // One minute of tolerance, as the minute may change between the call to time and the call to
    // DateStamp.
    EXPECT_NEAR(static_cast<double>(gotMinutes), static_cast<double>(wantMinutes), 1.0);
    EXPECT_GE(date.ds_Minute, 0);
    EXPECT_LT(date.ds_Minute, 24 * 60);
    EXPECT_GE(date.ds_Tick, 0);
    EXPECT_LT(date.ds_Tick, 60 * TICKS_PER_SECOND);
}

TEST(Dates, FollowTheVirtualClock)
{
    MarshUseVirtualClock(FALSE);
    struct DateStamp first, same, later;
    DateStamp(&first);
    DateStamp(&same);
    // 61 seconds and 40 milliseconds. A tick lasts 20 milliseconds, so the rest makes the 2 ticks
    // expected below, 3052 in all.
    MarshAdvanceClock(61 * 1000 + 40);
    DateStamp(&later);
    MarshUseRealClock();
    EXPECT_EQ(ticksOf(same), ticksOf(first)) << "the virtual clock stood still";
    EXPECT_EQ(ticksOf(later) - ticksOf(first), 61 * TICKS_PER_SECOND + 2);
}

TEST(DesktopStart, TheHookQueuesTheProgramAsItsOwnArgument)
{
    auto *process = reinterpret_cast<struct Process *>(FindTask(nullptr));
    // pr_CLI tells the two kinds of start apart: set for a shell, 0 for the desktop. It is
    // remembered to check that ending the desktop start brings it back.
    const BPTR shellCli = process->pr_CLI;
    ASSERT_NE(shellCli, 0u) << "a test program starts from a shell";
    struct WBStartup *startup = MarshStartFromWorkbench();
    ASSERT_NE(startup, nullptr);
    EXPECT_EQ(process->pr_CLI, 0u);

    // WaitPort only looks at the first message and leaves it queued; GetMsg then removes it, so
    // both must give the same one.
    struct Message *message = WaitPort(&process->pr_MsgPort);
    EXPECT_EQ(message, &startup->sm_Message);
    EXPECT_EQ(GetMsg(&process->pr_MsgPort), &startup->sm_Message);
    ASSERT_EQ(startup->sm_NumArgs, 1);
    EXPECT_EQ(std::string(startup->sm_ArgList[0].wa_Name), baseName(executable()));

    // The program's start-up: the program's folder becomes current, then is given back.
    const BPTR programDir = DupLock(startup->sm_ArgList[0].wa_Lock);
    const BPTR previous = CurrentDir(programDir);
    EXPECT_EQ(currentDirectoryPath(), directoryName(executable()));
    CurrentDir(previous);
    UnLock(programDir);

    ReplyMsg(&startup->sm_Message);
    MarshEndWorkbenchStart(startup);
    EXPECT_EQ(process->pr_CLI, shellCli);
}

// When this variable is set, main runs the child's check instead of the tests. Without it the
// child would run the whole suite, this test included, and start further children.
constexpr char CHILD_FLAG[] = "MARSH_DOS_TEST_DESKTOP_CHILD";

// Runs in the child that was started with MARSH_WORKBENCH=1; 0 when all was as wanted.
int checkDesktopStartAsChild()
{
    auto *process = reinterpret_cast<struct Process *>(FindTask(nullptr));
    if (process->pr_CLI != 0)
        return 2;
    if (getenv("MARSH_WORKBENCH"))
        return 3;  // programs started from here would inherit it
    auto *startup = reinterpret_cast<struct WBStartup *>(GetMsg(&process->pr_MsgPort));
    if (!startup || startup->sm_NumArgs != 1 || baseName(executable()) != startup->sm_ArgList[0].wa_Name)
        return 4;
    const BPTR previous = CurrentDir(startup->sm_ArgList[0].wa_Lock);
    const bool inProgramDir = currentDirectoryPath() == directoryName(executable());
    CurrentDir(previous);
    if (!inProgramDir)
        return 5;
    ReplyMsg(&startup->sm_Message);  // no reply port: nothing happens
    return 0;
}

TEST(DesktopStart, TheEnvironmentStartsAProgramFromTheDesktop)
{
    const std::string exe = executable();
    std::vector<std::string> environment = {"MARSH_WORKBENCH=1", std::string(CHILD_FLAG) + "=1"};
    // An inherited MARSH_WORKBENCH is left out, so the child has just the one entry set above. 16
    // is the length of the name with its equals sign.
    for (char **entry = environ; *entry; entry++)
        if (strncmp(*entry, "MARSH_WORKBENCH=", 16) != 0)
            environment.emplace_back(*entry);
    // The pointers are taken only once the list of strings is complete, since adding to it could
    // move them. posix_spawn needs the closing null pointer.
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(exe.c_str()), nullptr};
    pid_t child;
    ASSERT_EQ(posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: pr_CLI set, 3: variable inherited, 4: no message, 5: wrong lock";
}

}  // namespace

int main(int argc, char **argv)
{
    // Comes before gtest is set up, so the child does nothing but its check, and its exit code is
    // that check's result.
    if (getenv(CHILD_FLAG))
        return checkDesktopStartAsChild();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
