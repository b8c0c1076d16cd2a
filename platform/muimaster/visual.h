// The inner interface of the toolkit's visual half: the classes that are seen (Area,
// Group, Text, Rectangle, Window, Aboutmui), the look they share (fonts, colours,
// frames, text lines) and the windows of the toolkit's own that pop up over the screen
// (menus, bubbles, requesters, the icon of a hidden application, the settings window).
//
// Only files of platform/muimaster/ include this. It builds on private.h and never
// reaches past the public headers of intuition and graphics. Everything here runs on
// the application's task.
#pragma once

#include "private.h"

#include <marsh/ext/display.h>
#include <marsh/ext/graphics.h>
#include <marsh/intuition.h>

#include <string>
#include <vector>

// ---- Dispatchers of the visual classes ---------------------------------------------
IPTR muiAreaDispatcher(struct IClass *cl, Object *obj, Msg msg);
IPTR muiGroupDispatcher(struct IClass *cl, Object *obj, Msg msg);
IPTR muiTextDispatcher(struct IClass *cl, Object *obj, Msg msg);
IPTR muiRectangleDispatcher(struct IClass *cl, Object *obj, Msg msg);
IPTR muiWindowDispatcher(struct IClass *cl, Object *obj, Msg msg);
IPTR muiAboutmuiDispatcher(struct IClass *cl, Object *obj, Msg msg);
extern const ULONG muiAreaDataSize;
extern const ULONG muiGroupDataSize;
extern const ULONG muiTextDataSize;
extern const ULONG muiRectangleDataSize;
extern const ULONG muiWindowDataSize;
extern const ULONG muiAboutmuiDataSize;

// ---- Private methods of the visual classes -----------------------------------------
enum : ULONG {
    // Window: display input may be pending; runs MarshProcessInput (an input handler
    // on the display's signal, installed while the window is open).
    MUIM_Marsh_ProcessInput = MUI_ID_BASE + 0xf10,
    // Window, at creation: the kind of display window (MARSH_WINDOW_...); default
    // normal, or backdrop with MUIA_Window_Backdrop.
    MUIA_Marsh_Window_Kind = MUI_ID_BASE + 0xf11,
    // Window, at creation: a double click in it or any key brings its hidden
    // application back (the icon of an iconified application).
    MUIA_Marsh_Window_Restores = MUI_ID_BASE + 0xf12,
};

// ---- Look --------------------------------------------------------------------------
// Colours are 0x00RRGGBB; drawing picks the nearest pen on pen screens.
struct MuiLook {
    ULONG back;       // window and requester background
    ULONG text;
    ULONG shine;
    ULONG shadow;
    ULONG fill;       // selected and highlighted fill
    ULONG fillText;
    ULONG textBack;   // the background of text fields (MUII_TextBack)
    ULONG outline;    // the outermost line of buttons and popups
};
const struct MuiLook &muiLook(void);
ULONG muiBackgroundColor(LONG background);

void muiSetColor(struct RastPort *rp, ULONG rgb);
void muiFillBox(struct RastPort *rp, LONG left, LONG top, LONG width, LONG height, ULONG rgb);
void muiOutlineBox(struct RastPort *rp, LONG left, LONG top, LONG width, LONG height, ULONG rgb);
// A bevel of one pixel: raised (light from the top left) or recessed.
void muiBevel(struct RastPort *rp, LONG left, LONG top, LONG width, LONG height, bool raised);

// Line height and baseline of a font; a missing font (no text library, no font file)
// still gives a usable size so that layouts stay sane.
UWORD muiFontHeight(const struct TextFont *font);
UWORD muiFontBaseline(const struct TextFont *font);

// The toolkit's fonts, opened once per run and shared: the normal and the bold face of
// the default size, and any other size on request.
struct TextFont *muiFont(ULONG pixelSize, bool bold);

// Text with the toolkit's escapes: "\33b" bold, "\33n" normal, "\33c" "\33l" "\33r"
// alignment of the line (and the lines after it), "\n" a new line. Parsed into lines
// of runs; the alignment given before any text is the default of every line.
enum class MuiAlign { Left, Centre, Right };
struct MuiTextRun {
    std::string text;
    bool bold = false;
};
struct MuiTextLine {
    std::vector<MuiTextRun> runs;
    MuiAlign align = MuiAlign::Left;
};
std::vector<MuiTextLine> muiParseText(const std::string &text);
struct MuiTextSize {
    LONG width;
    LONG height;
};
MuiTextSize muiMeasureText(const std::vector<MuiTextLine> &lines, ULONG pixelSize);
// Draws the lines into the box; hiChar (0: none) is underlined at its first place,
// case ignored.
void muiDrawText(struct RastPort *rp, const std::vector<MuiTextLine> &lines, ULONG pixelSize, LONG left, LONG top,
                 LONG width, ULONG rgb, char hiChar);

// ---- Area services for the other visual classes ------------------------------------
// Whether the object is an Area (has MUI_AreaData).
bool muiIsArea(Object *obj);
// The children of a group, or NULL for any other object.
struct MinList *muiGroupChildren(Object *obj);
LONG muiAreaWeight(Object *obj, bool horizontal);
// Asks the object for its size limits and stores them (with the fixed sizes it was
// given applied) in its MUI_MinMax.
void muiAskMinMax(Object *obj);
// Gives the object its box in the window and lets it lay out what it holds.
void muiLayout(Object *obj, LONG left, LONG top, LONG width, LONG height);
// Press handling of buttons: whether a press acts on it, and the press itself.
bool muiAreaPressable(Object *obj);
void muiAreaSetPressed(Object *obj, bool down, bool released);
char muiAreaControlChar(Object *obj);
// MUIA_ContextMenu as given (0, TRUE or a strip).
IPTR muiAreaContextMenu(Object *obj);
// The deepest shown object under the point (window coordinates), or NULL.
Object *muiObjectAt(Object *root, LONG x, LONG y);

// ---- Window services ---------------------------------------------------------------
// The intuition window of an open window object, or NULL.
struct Window *muiWindowIntuition(Object *win);

// ---- Where popups may go (usablearea.cpp) ------------------------------------------
// A box in screen (or window) coordinates.
struct MuiBox {
    LONG left, top, width, height;
    LONG right() const { return left + width - 1; }
    LONG bottom() const { return top + height - 1; }
};
// The part of the screen where the menus and bubbles that belong to window may go,
// in screen coordinates. Every such decision asks here, so that they all agree.
MuiBox muiUsableArea(const struct Window *window);

// ---- Popup menus (popupmenu.cpp) ---------------------------------------------------
// Shows a menu for the window at the screen point: the entries of strip first (when
// it is given), then the menus of extra as submenus; both may be NULL. Runs until the
// user chooses an item or dismisses the menu; returns the chosen Menuitem object or
// NULL. The messages that arrive meanwhile on otherPort (the application's windows'
// port) and that the menu does not use are left there, in order.
Object *muiPopupMenu(struct Window *window, Object *strip, Object *extra, LONG x, LONG y, struct MsgPort *otherPort);
// Whether item lies in the tree of strip.
bool muiStripHolds(Object *strip, Object *item);
// The enabled item of the strip whose shortcut is key (case ignored), or NULL.
Object *muiFindShortcut(Object *strip, char key);

// ---- Bubbles (bubble.cpp) ----------------------------------------------------------
// A speech bubble of area (a shown Area) with the text, pointing at (x, y) of its
// window; NULL when it cannot be shown. Deleting a handle that is not (or no longer) a
// bubble does nothing.
APTR muiCreateBubble(Object *area, LONG x, LONG y, CONST_STRPTR text);
void muiDeleteBubble(APTR bubble);
// Removes every bubble that belongs to the window object (it is closing).
void muiDeleteWindowBubbles(Object *win);
// The window that shows the bubble, or NULL for a handle that is no bubble.
struct Window *muiBubbleWindow(APTR bubble);

// The settings window's preview of a bubble: an Area that draws a sample bubble with
// the settings it is given (MUIA_Marsh_BubblePreview_Settings, a struct MuiSettings
// pointer whose contents are copied at every set).
constexpr CONST_STRPTR MUIC_Marsh_BubblePreview = "BubblePreview.marsh";
enum : ULONG {
    MUIA_Marsh_BubblePreview_Settings = MUI_ID_BASE + 0xf20,
};
IPTR muiBubblePreviewDispatcher(struct IClass *cl, Object *obj, Msg msg);
extern const ULONG muiBubblePreviewDataSize;

// ---- Presenters (request.cpp, iconify.cpp, configwindow.cpp) -------------------------
LONG muiShowRequest(const struct MuiRequest *request);
void muiShowIconify(Object *app, BOOL iconified);
BOOL muiOpenConfigWindow(Object *app);

// ---- Modal loops -------------------------------------------------------------------
// One turn of a modal loop: processes display input, then waits for a message on
// either port (both may be NULL) or more display input. Ctrl-C ends the loop: FALSE,
// with the signal left set for the program's own loop.
bool muiModalWait(struct MsgPort *port, struct MsgPort *otherPort);
