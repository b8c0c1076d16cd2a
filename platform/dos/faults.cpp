// dos errors: the secondary result of a process (IoErr, SetIoErr), the short texts
// for the error numbers (Fault, PrintFault) and the mapping from host errno values.
// Start at the fault table. Texts are written once, here; nothing else in dos words
// an error. They are translated through the platform catalog "dos.catalog", whose
// ids are the error numbers (0: the text for a number without one of its own), by the
// lookup that the locale library hands over (MarshTranslateFaults): dos stands below
// locale and does not call it.
#include "private.h"

#include <marsh/ext/dos.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Pairs an error number with its untranslated wording. faultText() searches these pairs in order
// and passes the text along with the number, which is also the catalog id, so a changed code
// changes which translation is looked up.
struct FaultText {
    LONG code;
    const char *text;
};

constexpr std::array FAULT_TEXTS = {
    FaultText{ERROR_NO_FREE_STORE, "not enough memory"},
    FaultText{ERROR_TASK_TABLE_FULL, "too many processes"},
    FaultText{ERROR_BAD_TEMPLATE, "bad argument template"},
    FaultText{ERROR_BAD_NUMBER, "bad number"},
    FaultText{ERROR_REQUIRED_ARG_MISSING, "required argument missing"},
    FaultText{ERROR_KEY_NEEDS_ARG, "keyword needs argument"},
    FaultText{ERROR_TOO_MANY_ARGS, "wrong number of arguments"},
    FaultText{ERROR_UNMATCHED_QUOTES, "unmatched quotes"},
    FaultText{ERROR_LINE_TOO_LONG, "argument line too long"},
    FaultText{ERROR_FILE_NOT_OBJECT, "file is not executable"},
    FaultText{ERROR_INVALID_RESIDENT_LIBRARY, "invalid resident library"},
    FaultText{ERROR_OBJECT_IN_USE, "object in use"},
    FaultText{ERROR_OBJECT_EXISTS, "object already exists"},
    FaultText{ERROR_DIR_NOT_FOUND, "directory not found"},
    FaultText{ERROR_OBJECT_NOT_FOUND, "object not found"},
    FaultText{ERROR_ACTION_NOT_KNOWN, "action not known"},
    FaultText{ERROR_INVALID_COMPONENT_NAME, "invalid name"},
    FaultText{ERROR_INVALID_LOCK, "invalid lock or handle"},
    FaultText{ERROR_OBJECT_WRONG_TYPE, "object is of the wrong type"},
    FaultText{ERROR_DISK_WRITE_PROTECTED, "volume is write protected"},
    FaultText{ERROR_SEEK_ERROR, "seek error"},
    FaultText{ERROR_DISK_FULL, "disk full"},
    FaultText{ERROR_WRITE_PROTECTED, "object is protected from writing"},
    FaultText{ERROR_READ_PROTECTED, "object is protected from reading"},
    FaultText{ERROR_NO_MORE_ENTRIES, "no more entries"},
    FaultText{ERROR_BREAK, "interrupted"},
};

// Tasks that are not processes have no pr_Result2; they keep theirs here.
thread_local LONG taskResult2 = 0;

constexpr LONG OTHER_FAULT = 0;

// Any task may tell a fault while the program sets the lookup up.
std::atomic<MarshFaultTranslator> faultTranslator{nullptr};

CONST_STRPTR translated(LONG id, CONST_STRPTR builtIn)
{
    const MarshFaultTranslator translate = faultTranslator.load(std::memory_order_acquire);
    return translate ? translate(id, builtIn) : builtIn;
}

std::string faultText(LONG code)
{
    for (const auto &entry : FAULT_TEXTS)
        if (entry.code == code)
            return translated(code, entry.text);
    const IPTR number = static_cast<IPTR>(code);
    return MarshFormatText(translated(OTHER_FAULT, "error %ld"), &number, 1);
}

}  // namespace

namespace marsh::dos {

// Returns null for a plain task, which tells IoErr() and SetIoErr() to use the thread's own
// variable instead.
struct Process *callerProcess()
{
    struct Task *task = FindTask(nullptr);
    // The type has to be checked before the cast: a plain Task is not followed by the Process
    // fields, so reading pr_Result2 through it would go past its end.
    if (!task || task->tc_Node.ln_Type != NT_PROCESS)
        return nullptr;
    return reinterpret_cast<struct Process *>(task);
}

void setError(LONG code) { SetIoErr(code); }

LONG errorFromErrno(int err, bool writing)
{
    switch (err) {
    case ENOENT: return ERROR_OBJECT_NOT_FOUND;
    case ENOTDIR: return ERROR_DIR_NOT_FOUND;
    case EACCES:
    case EPERM: return writing ? ERROR_WRITE_PROTECTED : ERROR_READ_PROTECTED;
    case EROFS: return ERROR_DISK_WRITE_PROTECTED;
    case EISDIR: return ERROR_OBJECT_WRONG_TYPE;
    case EEXIST: return ERROR_OBJECT_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NO_FREE_STORE;
    case ENAMETOOLONG: return ERROR_INVALID_COMPONENT_NAME;
    case EBUSY:
    case ETXTBSY: return ERROR_OBJECT_IN_USE;
    case ESPIPE:
    case EINVAL: return ERROR_SEEK_ERROR;
    case EMFILE:
    case ENFILE: return ERROR_NO_FREE_STORE;
    case EBADF: return ERROR_INVALID_LOCK;
    case EINTR: return ERROR_BREAK;              // a wait for a stream that Ctrl-C ended
    case EFBIG: return ERROR_OBJECT_WRONG_TYPE;  // larger than its format allows
    default: return ERROR_ACTION_NOT_KNOWN;
    }
}

}  // namespace marsh::dos

using namespace marsh::dos;

LONG MarshErrorFromErrno(int hostErrno, BOOL writing) { return errorFromErrno(hostErrno, writing != FALSE); }

void MarshTranslateFaults(MarshFaultTranslator translate)
{
    faultTranslator.store(translate, std::memory_order_release);
}

LONG IoErr(void)
{
    if (struct Process *process = callerProcess())
        return process->pr_Result2;
    return taskResult2;
}

// Returns the previous value, so a caller can save the error, do other work and put it back. It
// chooses the storage by the same test as IoErr(), so both see the same value.
LONG SetIoErr(LONG result)
{
    if (struct Process *process = callerProcess()) {
        const LONG old = process->pr_Result2;
        process->pr_Result2 = result;
        return old;
    }
    const LONG old = taskResult2;
    taskResult2 = result;
    return old;
}

// len counts the NUL, and the result is the number of bytes stored without it. With header "Copy",
// the untranslated "disk full" and len 8, the buffer holds "Copy: d" and 7 is returned.
LONG Fault(LONG code, CONST_STRPTR header, STRPTR buffer, LONG len)
{
    if (!buffer || len <= 0)
        return 0;
    // Done before the code is tested, so that code 0 leaves an empty string rather than the
    // buffer's old contents.
    buffer[0] = '\0';
    if (code == 0)
        return 0;
    std::string text = faultText(code);
    if (header)
        text = std::string(header) + ": " + text;
    const size_t stored = std::min(text.size(), static_cast<size_t>(len - 1));
    memcpy(buffer, text.data(), stored);
    buffer[stored] = '\0';
    return static_cast<LONG>(stored);
}

BOOL PrintFault(LONG code, CONST_STRPTR header)
{
    if (code == 0)
        return FALSE;
    std::string line = faultText(code);
    if (header)
        line = std::string(header) + ": " + line;
    line += '\n';
    // One write, so that the line is not torn apart by another thread's output.
    const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    // A short write counts as failure too, and the rest of the line is not sent again.
    return written == static_cast<ssize_t>(line.size()) ? TRUE : FALSE;
}
