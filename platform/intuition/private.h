// Intuition's own records behind the public Screen and Window, shared by its stages:
// screens.cpp (the screen, its desktop picture, composition and presentation),
// windows.cpp (opening, closing, moving, stacking, gadget lists), input.cpp (display
// events into IntuiMessages, drags), requester.cpp (EasyRequestArgs, DisplayBeep) and
// buttongclass.cpp. Nothing here is seen outside marsh_intuition.
//
// One recursive lock (state().mutex) guards all of it: drawing may reach the damage
// hook from any task, and the program's calls come from the main task.
#pragma once

#include <marsh/ext/display.h>
#include <marsh/intuition.h>

#include "backend.h"

#include <mutex>
#include <string>
#include <vector>

namespace marsh::intuition {

using display::Box;
using display::WindowHandle;
using display::WindowKind;

struct RequesterState;

struct WindowState {
    struct Window window = {};
    struct RastPort rastPort = {};
    struct Layer layer = {};
    struct BitMap *bitmap = nullptr;  // the backing bitmap, in the screen's format
    WindowHandle handle = 0;
    WindowKind kind = WindowKind::Normal;
    bool ownPort = false;  // UserPort was made here and is deleted here
    std::string title;
    std::string role;
    std::vector<uint32_t> presented;      // pen screens: the picture as last given to the backend
    RequesterState *requester = nullptr;  // set for intuition's own requester windows
    // The frame's own gadgets: the title bar drags the window and the box at its left
    // asks it to close (only with WFLG_DRAGBAR / WFLG_CLOSEGADGET and a frame).
    struct Gadget dragBar = {};
    struct Gadget closeBox = {};
};

struct ScreenState {
    struct Screen screen = {};
    struct BitMap *desktop = nullptr;  // the desktop picture alone, screen format
    struct ColorMap *colorMap = nullptr;
    display::ScreenKind kind = display::ScreenKind::TrueColor;
    // The display shows the desktop itself where windows have pixels of coverage 0, so
    // the desktop picture is never taken and stays blank (true colour screens only).
    bool live = false;
    int locks = 0;
    std::vector<WindowState *> windows;  // bottom to top
    // Where the screen bitmap no longer shows the desktop and the windows: composing
    // waits until someone looks at the screen's pixels, which is rare next to drawing.
    Box stale;
};

struct State {
    std::recursive_mutex mutex;
    ScreenState *screen = nullptr;
    WindowHandle nextHandle = 1;
    WindowState *active = nullptr;
    struct MsgPort replyPort = {};  // where receivers' replies come back; never signals
    bool replyPortReady = false;
    ULONG outstanding = 0;                 // messages sent and not yet freed
    struct IClass *gadgetClass = nullptr;  // the public gadget classes, made once
    struct IClass *buttonClass = nullptr;

    // The pointer and what its buttons are doing.
    int pointerX = 0, pointerY = 0;
    UWORD buttons = 0;                 // IEQUALIFIER_LEFTBUTTON / _RBUTTON
    WindowState *grab = nullptr;       // the window a held button was pressed in
    struct Gadget *pressed = nullptr;  // the gadget the left button went down on
    bool dragging = false;
    bool dragMoved = false;
    int dragDX = 0, dragDY = 0;  // pointer minus window corner at the press
    // The window that holds pointer and keyboard (MarshHoldInput: an open menu), or NULL.
    WindowState *hold = nullptr;
};

State &state();

// ---- screens.cpp ---------------------------------------------------------------------
ScreenState *openDefaultScreen();  // the open screen, or a new one; NULL without display
WindowState *windowState(const struct Window *window);
Box windowBox(const WindowState *w);
// Marks box (screen coordinates) of the screen bitmap as out of date; the next look at
// the screen's pixels composes it from the desktop and the windows in stacking order.
void recompose(ScreenState *s, const Box &box);
// Takes the desktop under box from the display again (what the user's other windows
// show there now) and brings the screen bitmap there up to date; nothing on a screen
// whose desktop is live.
void refreshDesktop(ScreenState *s, display::Backend *backend, const Box &box);
// Converts box (window-relative) of the window's bitmap and hands it to the backend.
void present(WindowState *w, const Box &box);
// The layer hook: a drawing touched rect of the window.
void damageHook(struct Layer *layer, const struct Rectangle *rect);
// The colours (0x00RRGGBB) of the screen's 256 pens.
std::vector<uint32_t> palette(const ScreenState *s);
uint32_t bitmapPixel(const ScreenState *s, struct BitMap *bm, int x, int y);

// ---- windows.cpp ---------------------------------------------------------------------
// Opens a window of intuition's own (requesters) with the box given.
// flags: the window's WFLG_ bits (WFLG_ACTIVATE: take the focus).
WindowState *openWindowState(ScreenState *s, const Box &box, WindowKind kind, const std::string &title,
                             const std::string &role, ULONG idcmp, struct MsgPort *userPort, ULONG flags,
                             const display::DesktopIdentity &identity = {});
// The frame gadget at a window-relative place, or NULL.
struct Gadget *systemGadgetAt(WindowState *w, int x, int y);
void closeWindowState(WindowState *w);
void moveWindowTo(WindowState *w, int left, int top, int width, int height);
void setActive(WindowState *w);
// The window at a screen position (the top one), or NULL for the desktop.
WindowState *windowAt(int x, int y);

// ---- input.cpp -----------------------------------------------------------------------
// Sends the window an IntuiMessage of cls when it asked for cls; false when not sent.
bool sendMessage(WindowState *w, ULONG cls, UWORD code, UWORD qualifier, APTR address);
void freeRepliedMessages();
// Forgets a window in the pointer state (it is closing).
void forgetWindow(WindowState *w);
// Forgets a gadget in the pointer state (it is being removed).
void forgetGadget(struct Gadget *g);
void ensureReplyPort();
// Ends the hold of pointer and keyboard, if any.
void releaseHold();

// ---- requester.cpp -------------------------------------------------------------------
void requesterButton(RequesterState *r, int x, int y, bool down);
void requesterKey(RequesterState *r, UWORD code, ULONG character);
void requesterClose(RequesterState *r);

// ---- buttongclass.cpp ----------------------------------------------------------------
void ensureGadgetClasses();

}  // namespace marsh::intuition

// The public entry points of intuition's files are written outside the namespace.
namespace display = marsh::display;
