// Window.mui's record, shared by its two files (window.cpp, windowinput.cpp) and by
// nobody else.
#pragma once

#include "core.h"
#include "store.h"
#include "visual.h"

#include <string>
#include <vector>

// ---- Window.mui's record (window.cpp, windowinput.cpp) -----------------------------
// The class's record, shared by its two files: window.cpp makes, opens, closes and
// snapshots windows, windowinput.cpp handles what an open one is sent. No other file
// uses this.
namespace marsh::windowclass {

struct WindowPrivate {
    std::string title, role;
    std::vector<struct MUI_EventHandlerNode *> handlers;
    struct MUI_InputHandlerNode inputNode = {};
    bool inputInstalled = false;
    struct MuiWindowBox lastBox = {};
    bool haveLastBox = false;
    // The window had the keyboard when it was last closed: opened again (moved by its
    // program, brought back from the icon) it takes the keyboard back, where the
    // display lets it.
    bool hadKeyboard = false;
};

struct WindowData {
    Object *root;
    struct Window *window;
    struct Screen *screen;
    struct MUI_RenderInfo renderInfo;
    Object *activeObject;
    Object *pressedObject;
    Object *menustrip;
    ULONG id;
    LONG left, top, width, height;
    BOOL closeRequest;
    BOOL borderless, backdrop, dragBar, closeGadget, depthGadget, sizeGadget;
    BOOL noFocusOnOpen, sleep, activate;
    BOOL taskbarEntry, acceptDrops, allWorkspaces, keepAbove;
    BOOL restores;
    ULONG kind;
    ULONG lastClickMillis;
    BOOL clickedOnce;  // lastClickMillis holds the press a second one would pair with
    WindowPrivate *priv;
};

// Calls f for each area of the tree from root down, parents before their children; it
// does not look below an object that is no area.
template <typename F>
void walkAreas(Object *root, F f)
{
    if (!muiIsArea(root))
        return;
    f(root);
    if (struct MinList *children = muiGroupChildren(root))
        for (Object *child = muiNextChild(children, nullptr); child; child = muiNextChild(children, child))
            walkAreas(child, f);
}

// Draws the whole window anew: the margin around the root, then the tree (window.cpp).
void drawWindow(WindowData *data);
// Notes where the open window is, for its next opening and its snapshot (window.cpp).
void rememberBox(WindowData *data);
// Handles and replies the message when it is one of this window's; FALSE otherwise
// (windowinput.cpp).
IPTR windowMessage(Object *obj, WindowData *data, struct MUIP_Marsh_WindowMessage *msg);

}  // namespace marsh::windowclass
