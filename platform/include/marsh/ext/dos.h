// dos, platform extensions: settings and test hooks that the classic library surface
// does not have. Programs written for the system never need these; tests, tools and
// the other platform libraries do.
//
// Desktop start. A program counts as started from the desktop when the environment
// variable MARSH_WORKBENCH=1 is set at start: before main() runs, dos clears pr_CLI of
// the main process and queues a WBStartup on its pr_MsgPort with one argument, the
// program itself (wa_Lock a lock on PROGDIR:, wa_Name the executable's file name),
// and removes MARSH_WORKBENCH from the environment so that programs started from it do
// not inherit it. A desktop entry therefore runs
//     env MARSH_WORKBENCH=1 /path/to/pondquill
// Replying to that message is harmless: it has no reply port.
#pragma once

#include <marsh/dos.h>

// ---- Names -------------------------------------------------------------------------
// Makes "PROGDIR:" stand for path (an absolute or relative host directory) instead of
// the executable's directory; NULL goes back to the executable's directory.
void MarshSetProgDir(CONST_STRPTR path);

enum : ULONG {
    MARSH_PATH_EXISTING = 0,    // the object must exist
    MARSH_PATH_MAY_BE_NEW = 1,  // the last component may be missing (a file to create)
};

// The host path that a name stands for, after PROGDIR:, the caller's current
// directory and the case-insensitive lookup; TRUE when it fits into buffer. FALSE with
// IoErr set when the object (or, for MARSH_PATH_MAY_BE_NEW, its directory) is missing.
BOOL MarshHostPath(CONST_STRPTR name, STRPTR buffer, ULONG size, ULONG flags);

// The dos error code (ERROR_...) for a host errno value, for libraries that work on
// host descriptors themselves; writing picks the write-protection code for EACCES.
LONG MarshErrorFromErrno(int hostErrno, BOOL writing);

// Where Fault and PrintFault find their texts in the user's language. The locale
// library, which stands above dos and reads its catalogs through it, hands dos its
// lookup when it is part of the program: translate(id, builtIn) gives the text of the
// catalog "dos.catalog" whose id is the error number (0 for the text of a number that
// has none of its own), or builtIn. Without it the built-in English texts are used.
typedef CONST_STRPTR (*MarshFaultTranslator)(LONG id, CONST_STRPTR builtIn);
void MarshTranslateFaults(MarshFaultTranslator translate);

// How Open and OpenAsync open a host path for writing (flags for open(2), O_CLOEXEC
// added): without ever waiting for another program (a FIFO without a reader fails at
// once), and never a folder. The descriptor blocks as usual afterwards; *plain tells
// whether it is a plain file. -1 with IoErr set on failure.
int MarshOpenForWriting(const char *path, int flags, bool *plain);

// Where a seek by position from mode (OFFSET_BEGINNING/CURRENT/END, which asyncio's
// MODE_START/CURRENT/END equal) lands in an open host file whose position is current.
// FALSE with IoErr ERROR_SEEK_ERROR when the file cannot seek (not regular), the place
// lies outside the file, or the old position does not fit the LONG a seek returns.
BOOL MarshSeekTarget(int fd, BOOL regular, QUAD current, LONG position, LONG mode, QUAD *target);

// ---- Arguments ---------------------------------------------------------------------
// ReadArgs normally parses the process's own argv (after argv[0]), one item per argv
// element. A line set here is split by the quoting rules instead ("a b" is one item,
// *" a quote, *N a line feed, *E an escape, ** a star). NULL goes back to argv.
void MarshSetArgumentLine(CONST_STRPTR line);
// Items given one by one, as a shell would pass them: no quoting rules apply.
void MarshSetArgumentVector(LONG count, CONST_STRPTR const *items);

// ---- Desktop start for tests -------------------------------------------------------
// Does for the calling process what MARSH_WORKBENCH=1 does for the main process at
// start: clears pr_CLI and queues a new WBStartup on pr_MsgPort. NULL when the caller
// is not a process. Undo with MarshEndWorkbenchStart after the message was taken.
struct WBStartup *MarshStartFromWorkbench(void);
// Gives the caller back its shell start (pr_CLI as it was) and frees the message.
void MarshEndWorkbenchStart(struct WBStartup *startup);
