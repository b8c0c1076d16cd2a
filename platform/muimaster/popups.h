// The toolkit's own windows that pop up over the screen: where they may go
// (usablearea.cpp), menus (popupmenu.cpp) and speech bubbles (bubble.cpp), with the
// settings window's preview of a bubble.
#pragma once

#include <marsh/intuition.h>
#include <marsh/muimaster.h>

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
extern const ULONG MUI_BUBBLEPREVIEW_DATA_SIZE;
