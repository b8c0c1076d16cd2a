// Where the program begins and ends: the entry routine that takes the desktop's
// start-up message and makes sure of the stack, the main routine with its input loop,
// and the opening and closing of every library, the catalog, the locale and the
// custom classes. The process-wide globals they fill are declared in globals.h.
#pragma once

#include <marsh/types.h>

// The smallest stack the main routine and everything it calls may run on.
constexpr ULONG MINIMUM_STACK = 64000;

// Process return codes.
enum : LONG {
    RETURN_OK = 0,
    RETURN_ERROR = 10,  // services could not be opened, or no memory for the stack
    RETURN_FAIL = 20,   // bad arguments, no application, the main window stays shut, or
                        // the display went away while the program ran
};

LONG programEntry(void);
LONG programMain(void);

// Runs routine on the calling task's stack when that holds at least `minimum` bytes
// (or cannot be asked), otherwise on a new stack of `minimum` bytes that is freed
// afterwards. RETURN_ERROR without running it when that stack cannot be had.
LONG runWithStack(LONG (*routine)(void), ULONG minimum);

// 0, or the error code (102, 103, 104) of the first step that failed; what was opened
// before stays open for closeServices.
LONG openServices(void);
// Closes whatever is open, after a complete or a partial openServices.
void closeServices(void);
