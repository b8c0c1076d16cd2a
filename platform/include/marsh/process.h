// The process record and the process calls. The program knows them from dos, and
// dos.h shows them; they are declared here because exec keeps them: every task record
// of exec is a process (its signals, its port, the secondary result that IoErr reads,
// its current directory), so exec, which stands below dos, must see the record without
// seeing dos.
#pragma once

#include <marsh/exec.h>

// ---- Errors ------------------------------------------------------------------------
// What pr_Result2 (IoErr) holds after a call fails.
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

// ---- The process record ------------------------------------------------------------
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
