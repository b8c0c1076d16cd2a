// Platform extensions of exec that are not part of the classic library surface:
// allocation fault injection and accounting, process accounting, the library
// registry's override setting and the platform-wide clock with its alarms.
// Programs written for the classic system never call these; tests, the toolkit and the
// display backends do.
#pragma once

#include <marsh/exec.h>

#include <new>
#include <string>
#include <utility>

// ---- Memory ------------------------------------------------------------------------
// One counter for fault injection covers every allocation the platform makes for a
// program: each AllocVec, and each record or buffer a library makes on a caller's
// behalf (bitmaps and colour maps, screens and windows, toolkit objects, fonts and
// their glyph caches, catalogs and locales, icons, files, locks, argument stores,
// message ports, processes, the toolkit's settings files). A call whose allocation is
// refused fails as it does when memory runs out. So a test can walk a failure through
// every allocation of an operation: for n = 1, 2, ... fail the n-th and check that the
// operation fails cleanly and leaks nothing, until the operation makes fewer than n
// allocations (MarshAllocationCount tells).
//
// Not counted: what exists before a program asks for anything or serves the whole
// process (the main task's record, the display's connection and its own records, the
// library registry, the toolkit's class table and font cache, the table of the
// platform's own catalogs), and the standard containers the libraries keep inside
// (the queue of pushed methods, timers and input handlers, the pixels of a glyph in
// its cache entry): those fail, if ever, as the C++ library does.
//
// From outside the process: MARSH_FAIL_ALLOC=n in the environment fails the n-th
// allocation of the run, counted from the process's start. When the process ends it
// writes one line to standard error for the walk to read,
//   marsh: allocations 312, failed 17, blocks left 0
// with the number of allocations the run made, the number of the one refused (0 when
// the run made fewer than n) and the AllocVec blocks never given back.

// The n-th allocation from now on fails (once); 0 switches it off.
void MarshFailAllocation(ULONG n);
// Every allocation of exactly this many bytes fails until switched off with 0.
void MarshFailAllocationsOfSize(ULONG byteSize);
// Allocations counted since the process started, refused ones included.
ULONG MarshAllocationCount(void);
// Blocks and bytes handed out by AllocVec and not yet given back with FreeVec.
ULONG MarshLiveBlocks(void);
UQUAD MarshLiveBytes(void);

// Allocations refused to the calling thread so far (injected failures, and AllocVec
// finding no memory): a step that compares the count before and after can tell a
// lack of memory from a fault of its input.
ULONG MarshRefusedAllocations(void);

// For the platform's libraries: counts one allocation of byteSize bytes that is about
// to be made for a caller and says whether it may be made; FALSE means fail it as if
// memory had run out. Records made with new go through MarshNewRecord instead.
BOOL MarshAllocationAllowed(UQUAD byteSize);

// A record made with new (value-initialised) on a caller's behalf, counted as above:
// NULL when it is refused or no memory is left. Delete it with delete.
template <typename T, typename... Args>
T *MarshNewRecord(Args &&...args)
{
    if (!MarshAllocationAllowed(sizeof(T)))
        return nullptr;
    return new (std::nothrow) T{std::forward<Args>(args)...};
}

// ---- Tasks and processes -----------------------------------------------------------
// The program's main task (the process of the thread that runs main), made on first use.
struct Task *MarshMainTask(void);
// Processes made by CreateNewProc that have not yet ended. A process counts as ended
// once its record is freed; its thread has then nothing left to do but exit.
ULONG MarshLiveProcesses(void);
// Waits (in real time, at most timeoutMillis) until at most `count` processes are live;
// TRUE when that was reached. For tests that must prove no process is left behind.
BOOL MarshWaitForProcesses(ULONG count, ULONG timeoutMillis);

// For the platform's libraries: waits until descriptor fd has something to read (or
// its end, or an error) or one of signalSet arrives for the calling task. TRUE when
// the descriptor is ready; FALSE when a signal came first, which is left for the
// caller to take. A wait that has brought nothing for a short while counts as a
// Wait for the virtual clock, so a stream that stalls cannot hold it still.
BOOL MarshWaitForDescriptor(int fd, ULONG signalSet);

// TRUE when standard descriptor fd (0, 1 or 2) was closed when the program started:
// the platform opened /dev/null there, so what is written to it reaches nobody.
BOOL MarshStandardStreamWasClosed(LONG fd);

// ---- Libraries ---------------------------------------------------------------------
// The registry can be told that chosen libraries are missing or older than they are:
//
//   MARSH_LIBS="iffparse.library=missing,muimaster.library=18"
//
// A comma-separated list of name=setting items; the setting is "missing" (OpenLibrary
// gives NULL whatever version is asked for) or a version number (the library reports
// that version, so asking for a higher one gives NULL). Names are matched exactly;
// spaces around items are ignored; a malformed item is reported on standard error once
// and otherwise ignored. The environment is read when the first library is opened.
//
// MarshSetLibraryOverrides takes the same text and replaces the current settings
// ("" clears them all); NULL reads MARSH_LIBS from the environment again.
void MarshSetLibraryOverrides(CONST_STRPTR settings);

// For the platform's libraries: hook runs (on the opener's task, after the open) when
// the library named is opened while no opener holds it, so that a library can start
// what takes long (the display its connection) while the program goes on setting up.
void MarshWhenLibraryOpens(CONST_STRPTR name, void (*hook)(void));

// ---- Clock and alarms --------------------------------------------------------------
// One clock for the whole platform, in milliseconds. By default it is the real
// monotonic clock. A virtual clock stands still unless moved:
//   - MarshAdvanceClock moves it on by hand;
//   - with autoAdvance, whenever every platform task (the main task and every live
//     process made by CreateNewProc) is blocked in Wait or WaitPort with nothing to
//     wake it, the clock jumps to the earliest pending alarm and delivers it. While any
//     of those tasks runs, time stands still; so a headless run is deterministic.
// MARSH_CLOCK=virtual in the environment selects the virtual clock with autoAdvance
// at start, MARSH_CLOCK=manual the virtual clock without it. The virtual clock starts
// at 0 the first time it is selected and keeps its time when selected again.
UQUAD MarshNowMillis(void);
void MarshUseVirtualClock(BOOL autoAdvance);
void MarshUseRealClock(void);
BOOL MarshClockIsVirtual(void);
// Moves the virtual clock on (no effect on the real clock) and delivers, in order of
// their due times, every alarm that falls due.
void MarshAdvanceClock(UQUAD millis);

// When the clock reaches dueMillis, `task` receives `signals` once. Returns the alarm's
// id (never 0; 0 when task is NULL or signals is 0). An alarm already due is delivered
// at once. Alarms of a task that ends are dropped with it. With the real clock an alarm
// is delivered when its task waits (Wait and WaitPort sleep no longer than the task's
// earliest alarm) or looks at its signals with SetSignal; CheckSignal stays lock-free
// and sees only what has been delivered.
ULONG MarshAddAlarm(struct Task *task, UQUAD dueMillis, ULONG signals);
// Cancels a pending alarm; an id that has fired or never existed is ignored.
void MarshRemoveAlarm(ULONG id);

// What RawDoFmt makes of format and its arguments (argCount words; a NULL args counts
// as none), as a string: the platform's own messages are formatted so. "" for NULL.
std::string MarshFormatText(CONST_STRPTR format, const IPTR *args, ULONG argCount);
