// How the core shows what it does not draw itself: the presenters that the visual
// half registers (requesters, the icon of a hidden application, the settings window),
// their implementations, and the modal loop a requester or menu runs on.
#pragma once

#include <marsh/exec.h>
#include <marsh/intuition.h>

// ---- Presenters --------------------------------------------------------------------
// What the visual classes register so that the core can show things it does not draw
// itself. Every pointer may be NULL; the core then does what is said below.
struct MuiRequest {
    Object *app;
    Object *window;
    CONST_STRPTR title;
    CONST_STRPTR body;            // formatted
    CONST_STRPTR const *buttons;  // labels without "*", "_" kept; buttonCount of them
    ULONG buttonCount;
    ULONG defaultButton;  // index into buttons
};
struct MuiPresenters {
    // Shows the requester modally and returns the index of the chosen button, or -1
    // when it could not be shown. Without it the requester goes to standard error and
    // the default button is taken as the answer.
    LONG (*request)(const struct MuiRequest *request);
    // Shows or removes the application's icon while it is iconified. Without it the
    // application is iconified without an icon.
    void (*iconify)(Object *app, BOOL iconified);
    // Opens the toolkit's settings window; FALSE when that is not possible (the default).
    BOOL (*openConfigWindow)(Object *app);
};
void muiSetPresenters(const struct MuiPresenters *presenters);
const struct MuiPresenters *muiPresenters(void);

// The result of MUI_RequestA for a chosen button index: 1, 2, ... for the buttons from
// the left and 0 for the last one.
LONG muiRequestResult(ULONG buttonIndex, ULONG buttonCount);

// ---- Presenters (request.cpp, iconify.cpp, configwindow.cpp) -------------------------
LONG muiShowRequest(const struct MuiRequest *request);
void muiShowIconify(Object *app, BOOL iconified);
BOOL muiOpenConfigWindow(Object *app);

// ---- Modal loops -------------------------------------------------------------------
// One turn of a modal loop: processes display input, then waits for a message on
// either port (both may be NULL) or more display input; the timers of app (NULL:
// none) that fall due meanwhile run, so that what they drive does not stand still
// behind the modal window. Ctrl-C ends the loop: FALSE, with the signal left set for
// the program's own loop.
bool muiModalWait(struct MsgPort *port, struct MsgPort *otherPort, Object *app = nullptr);
