// The visual half as its files see one another: the dispatchers of the classes that are
// seen (Area, Group, Text, Rectangle, Window, Aboutmui), their private methods, and the
// services Area and Window give the other visual classes. The visual half never
// reaches past the public headers of intuition and graphics.
#pragma once

#include <marsh/intuition.h>
#include <marsh/muimaster.h>

// ---- Dispatchers of the visual classes ---------------------------------------------
IPTR muiAreaDispatcher(struct IClass *cl, Object *obj, Msg msg);
IPTR muiGroupDispatcher(struct IClass *cl, Object *obj, Msg msg);
IPTR muiTextDispatcher(struct IClass *cl, Object *obj, Msg msg);
IPTR muiRectangleDispatcher(struct IClass *cl, Object *obj, Msg msg);
IPTR muiWindowDispatcher(struct IClass *cl, Object *obj, Msg msg);
IPTR muiAboutmuiDispatcher(struct IClass *cl, Object *obj, Msg msg);
extern const ULONG MUI_AREA_DATA_SIZE;
extern const ULONG MUI_GROUP_DATA_SIZE;
extern const ULONG MUI_TEXT_DATA_SIZE;
extern const ULONG MUI_RECTANGLE_DATA_SIZE;
extern const ULONG MUI_WINDOW_DATA_SIZE;
extern const ULONG MUI_ABOUTMUI_DATA_SIZE;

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
