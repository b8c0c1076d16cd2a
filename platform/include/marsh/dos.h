// dos: files, the current directory, argument parsing, dates and processes.
// Names are POSIX paths, with two additions: "PROGDIR:" stands for the directory of the
// running executable, and a name that does not exist exactly is looked up again
// component by component without regard to case. Relative names are taken from the
// calling process's current directory (pr_CurrentDir), which new processes inherit.
#pragma once

#include <marsh/exec.h>
#include <marsh/process.h>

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
// The error numbers (ERROR_...) are declared with the process record (marsh/process.h),
// whose secondary result holds them.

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
