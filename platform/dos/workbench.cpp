// dos desktop start: when the environment says MARSH_WORKBENCH=1, the main process
// is made to look as if the desktop had started it (pr_CLI cleared, a WBStartup on its
// port naming the program) before main() runs. Start at WorkbenchStart below. The
// static object here is linked into every program that uses dos: the library's CMake
// file asks the linker for marshWorkbenchAnchor.
#include "private.h"

#include <marsh/ext/dos.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

extern "C" {
// Referenced by the link options of marsh_dos, so that this file is always linked.
extern const int marshWorkbenchAnchor;
const int marshWorkbenchAnchor = 1;
}

namespace {

using namespace marsh::dos;

// One start-up message and what it points at, in one block.
struct StartupRecord {
    struct WBStartup startup = {};
    struct WBArg argument = {};
    char name[256] = {};  // a host file name has at most 255 bytes
    BPTR savedCli = 0;
};
static_assert(std::is_standard_layout_v<StartupRecord>, "the message must be the record's first member");

StartupRecord *queueStartup(struct Process *process)
{
    auto *record = new StartupRecord;
    const std::string exe = executablePath();
    const auto slash = exe.rfind('/');
    const std::string name = slash == std::string::npos ? exe : exe.substr(slash + 1);
    strncpy(record->name, name.c_str(), sizeof record->name - 1);
    record->argument.wa_Lock = Lock("PROGDIR:", SHARED_LOCK);
    record->argument.wa_Name = record->name;
    record->startup.sm_Message.mn_Node.ln_Type = NT_MESSAGE;
    record->startup.sm_Message.mn_ReplyPort = nullptr;  // replying to it is then harmless
    record->startup.sm_Message.mn_Length = sizeof(struct WBStartup);
    record->startup.sm_Process = &process->pr_MsgPort;
    record->startup.sm_NumArgs = 1;
    record->startup.sm_ArgList = &record->argument;
    record->savedCli = process->pr_CLI;
    process->pr_CLI = 0;
    PutMsg(&process->pr_MsgPort, &record->startup.sm_Message);
    return record;
}

// The main process's message stays for the whole run: the program may look at it up
// to its very end, after its reply.
[[maybe_unused]] StartupRecord *const mainStartup = []() -> StartupRecord * {
    const char *flag = getenv("MARSH_WORKBENCH");
    if (!flag || strcmp(flag, "1") != 0)
        return nullptr;
    unsetenv("MARSH_WORKBENCH");
    struct Process *process = callerProcess();
    return process ? queueStartup(process) : nullptr;
}();

}  // namespace

struct WBStartup *MarshStartFromWorkbench(void)
{
    struct Process *process = callerProcess();
    if (!process)
        return nullptr;
    return &queueStartup(process)->startup;
}

void MarshEndWorkbenchStart(struct WBStartup *startup)
{
    if (!startup)
        return;
    auto *record = reinterpret_cast<StartupRecord *>(startup);
    if (struct Process *process = callerProcess())
        process->pr_CLI = record->savedCli;
    UnLock(record->argument.wa_Lock);
    delete record;
}
