// What the view asks of the program's application: after the user has dragged the
// figure, to reopen the main window at its new place. The view pushes the method to
// its application rather than doing it itself, because reopening disposes of the event
// handler that saw the drag. This is the only id of the application that the view
// knows; mascotapp.h, which everybody else reads, includes it with the rest.
#pragma once

#include <marsh/types.h>

enum : ULONG {
    MUIM_MascotApp_ReopenMainWindow = 0x80000002,
};
