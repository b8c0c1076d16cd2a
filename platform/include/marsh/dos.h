// dos: files, the current directory, argument parsing, dates and processes.
// Names are POSIX paths, with two additions: "PROGDIR:" stands for the directory of the
// running executable, and a name that does not exist exactly is looked up again
// component by component without regard to case. Relative names are taken from the
// calling process's current directory (pr_CurrentDir), which new processes inherit.
#pragma once

#include <marsh/exec.h>

struct Process {
    struct Task pr_Task;
    struct MsgPort pr_MsgPort;  // the process's own port, ready before its entry runs
    LONG pr_StackSize;
    LONG pr_Result2;     // secondary result: IoErr() reads it
    BPTR pr_CurrentDir;  // a lock; 0 means the directory the program started in
    BPTR pr_CLI;         // non-zero when started from a shell
    APTR pr_WindowPtr;
    STRPTR pr_Arguments;
};

// ---- Files -------------------------------------------------------------------------
enum : LONG {
    MODE_OLDFILE = 1005,    // an existing file, for reading
    MODE_NEWFILE = 1006,    // a new (or emptied) file, for writing
    MODE_READWRITE = 1004,  // an existing file or a new one, for both
};

enum : LONG {
    OFFSET_BEGINNING = -1,
    OFFSET_CURRENT = 0,
    OFFSET_END = 1,
};

BPTR Open(CONST_STRPTR name, LONG accessMode);  // 0 on failure, reason in IoErr()
LONG Close(BPTR file);
LONG Read(BPTR file, APTR buffer, LONG length);  // bytes read; 0 at the end; -1 on error
LONG Write(BPTR file, CONST_APTR buffer, LONG length);
LONG Seek(BPTR file, LONG position, LONG mode);  // the old position, or -1 on failure
// Reads at most len - 1 characters, stops after a line feed and always ends the buffer
// with a NUL; NULL at the end of the file or on an error.
STRPTR FGets(BPTR file, STRPTR buffer, ULONG len);

// ---- Locks and the current directory -----------------------------------------------
enum : LONG {
    SHARED_LOCK = -2,
    ACCESS_READ = -2,
    EXCLUSIVE_LOCK = -1,
    ACCESS_WRITE = -1,
};

BPTR Lock(CONST_STRPTR name, LONG type);
BPTR DupLock(BPTR lock);
void UnLock(BPTR lock);
BPTR CurrentDir(BPTR lock);  // makes lock current; returns the previous current directory

// ---- Errors ------------------------------------------------------------------------
enum : LONG {
    ERROR_NO_FREE_STORE = 103,
    ERROR_TASK_TABLE_FULL = 105,
    ERROR_BAD_TEMPLATE = 114,
    ERROR_BAD_NUMBER = 115,
    ERROR_REQUIRED_ARG_MISSING = 116,
    ERROR_KEY_NEEDS_ARG = 117,
    ERROR_TOO_MANY_ARGS = 118,
    ERROR_UNMATCHED_QUOTES = 119,
    ERROR_LINE_TOO_LONG = 120,
    ERROR_FILE_NOT_OBJECT = 121,
    ERROR_INVALID_RESIDENT_LIBRARY = 122,
    ERROR_OBJECT_IN_USE = 202,
    ERROR_OBJECT_EXISTS = 203,
    ERROR_DIR_NOT_FOUND = 204,
    ERROR_OBJECT_NOT_FOUND = 205,
    ERROR_ACTION_NOT_KNOWN = 209,
    ERROR_INVALID_COMPONENT_NAME = 210,
    ERROR_INVALID_LOCK = 211,
    ERROR_OBJECT_WRONG_TYPE = 212,
    ERROR_DISK_WRITE_PROTECTED = 214,
    ERROR_SEEK_ERROR = 219,
    ERROR_DISK_FULL = 221,
    ERROR_WRITE_PROTECTED = 223,
    ERROR_READ_PROTECTED = 224,
    ERROR_NO_MORE_ENTRIES = 232,
    ERROR_BREAK = 304,
};

LONG IoErr(void);
LONG SetIoErr(LONG result);
// Writes "header: fault text" and a line feed to standard error; FALSE for code 0.
BOOL PrintFault(LONG code, CONST_STRPTR header);
// Puts "header: fault text" (or the text alone without a header) into buffer.
LONG Fault(LONG code, CONST_STRPTR header, STRPTR buffer, LONG len);

// ---- Arguments ---------------------------------------------------------------------
// The template language: comma-separated items "NAME", "ALIAS=NAME", with modifiers
// /A (required), /K (keyword required), /N (number: the slot points at a LONG), /S
// (switch), /M (several values: the slot points at a NULL-ended array of texts), /F
// (the rest of the line). Keywords are matched without regard to case. "?" alone
// shows the template and reads a new line from standard input.
struct RDArgs {
    APTR rda_Private;
};

// Parses the program's own arguments into array (one slot per template item).
struct RDArgs *ReadArgs(CONST_STRPTR argTemplate, IPTR *array, struct RDArgs *args);
void FreeArgs(struct RDArgs *args);
// Reads a decimal number (optionally signed) at the start of string; returns the
// characters used, or -1 when there is no number there.
LONG StrToLong(CONST_STRPTR string, LONG *value);

// ---- Dates -------------------------------------------------------------------------
constexpr LONG TICKS_PER_SECOND = 50;

struct DateStamp {
    LONG ds_Days;    // days since 1 January 1978
    LONG ds_Minute;  // minutes since midnight
    LONG ds_Tick;    // ticks (1/50 s) into the minute
};

struct DateStamp *DateStamp(struct DateStamp *date);

// ---- Signals and processes ---------------------------------------------------------
// Which of the given signals are set; the call clears them. An atomic test, no system call.
ULONG CheckSignal(ULONG mask);

enum : Tag {
    NP_Dummy = TAG_USER + 1000,
    NP_Seglist = NP_Dummy + 1,
    NP_FreeSeglist = NP_Dummy + 2,
    NP_Entry = NP_Dummy + 3,  // void (*)(void)
    NP_Input = NP_Dummy + 4,
    NP_Output = NP_Dummy + 5,
    NP_CloseInput = NP_Dummy + 6,
    NP_CloseOutput = NP_Dummy + 7,
    NP_Error = NP_Dummy + 8,
    NP_CloseError = NP_Dummy + 9,
    NP_CurrentDir = NP_Dummy + 10,
    NP_StackSize = NP_Dummy + 11,
    NP_Name = NP_Dummy + 12,
    NP_Priority = NP_Dummy + 13,
    NP_CopyVars = NP_Dummy + 104,
    NP_CodeType = NP_Dummy + 105,
    NP_PPCStackSize = NP_Dummy + 106,
};

enum : LONG { CODETYPE_M68K = 0, CODETYPE_PPC = 1 };

// Starts a new process at NP_Entry; it ends when the entry returns. Its pr_MsgPort is
// ready before the entry runs, and its stack holds at least the largest size asked for.
struct Process *CreateNewProc(const struct TagItem *tags);

// ---- Workbench start-up ------------------------------------------------------------
struct WBArg {
    BPTR wa_Lock;   // directory that holds the object
    char *wa_Name;  // its name in that directory
};

struct WBStartup {
    struct Message sm_Message;
    struct MsgPort *sm_Process;
    BPTR sm_Segment;
    LONG sm_NumArgs;
    char *sm_ToolWindow;
    struct WBArg *sm_ArgList;
};
