// intuition: screens, windows, gadgets, input messages and the simple requester.
//
// A screen is the desktop as this process sees it: a bitmap that always holds what the
// user sees (the desktop picture with our windows on top in stacking order). Each window
// draws into a backing bitmap of its own, in the screen's format and in window-relative
// coordinates; its Layer's DamageHook carries every drawing to the screen bitmap and to
// the display at once. Input arrives as IntuiMessages on the window's UserPort, for the
// IDCMP classes the window asked for; the receiver replies each one and intuition frees
// it. Start reading at OpenWindowTagList. Platform settings (display choice, scripted
// input, records) are in <marsh/ext/display.h>.
#pragma once

#include <marsh/classes.h>
#include <marsh/exec.h>
#include <marsh/graphics.h>

struct NewWindow;  // the old way of describing a window: always NULL here
struct Requester;  // a requester bound to a window: always NULL here

// ---- Screens -----------------------------------------------------------------------
struct Screen {
    struct Screen *NextScreen;
    CONST_STRPTR Title;
    WORD LeftEdge, TopEdge;
    WORD Width, Height;
    BYTE BarHeight;                                 // height of a window title bar drawn on this screen
    BYTE WBorLeft, WBorTop, WBorRight, WBorBottom;  // borders of a window that has them
    struct TextFont *Font;                          // the screen's text font
    struct ViewPort ViewPort;                       // ViewPort.ColorMap: 256 pens; vp_ModeID: the display mode
    struct RastPort RastPort;                       // RastPort.BitMap is the screen bitmap
    APTR sc_Private;
};

// The default public screen is the only one; name must be NULL (or "Workbench").
// The first lock opens it; it stays open while locked or while windows are on it.
struct Screen *LockPubScreen(CONST_STRPTR name);
void UnlockPubScreen(CONST_STRPTR name, struct Screen *screen);

// ---- IDCMP classes, codes and qualifiers -------------------------------------------
enum : ULONG {
    IDCMP_SIZEVERIFY = 0x1,
    IDCMP_NEWSIZE = 0x2,
    IDCMP_REFRESHWINDOW = 0x4,
    IDCMP_MOUSEBUTTONS = 0x8,
    IDCMP_MOUSEMOVE = 0x10,
    IDCMP_GADGETDOWN = 0x20,
    IDCMP_GADGETUP = 0x40,
    IDCMP_MENUPICK = 0x100,
    IDCMP_CLOSEWINDOW = 0x200,
    IDCMP_RAWKEY = 0x400,
    IDCMP_ACTIVEWINDOW = 0x40000,
    IDCMP_INACTIVEWINDOW = 0x80000,
    IDCMP_VANILLAKEY = 0x200000,
    IDCMP_INTUITICKS = 0x400000,
    IDCMP_CHANGEWINDOW = 0x2000000,
};

// Codes of IDCMP_MOUSEBUTTONS; a release is the press code with IECODE_UP_PREFIX.
enum : UWORD {
    IECODE_UP_PREFIX = 0x80,
    IECODE_LBUTTON = 0x68,
    IECODE_RBUTTON = 0x69,
    SELECTDOWN = IECODE_LBUTTON,
    SELECTUP = IECODE_LBUTTON | IECODE_UP_PREFIX,
    MENUDOWN = IECODE_RBUTTON,
    MENUUP = IECODE_RBUTTON | IECODE_UP_PREFIX,
};

// Codes of IDCMP_RAWKEY: a key that types a character is its unshifted ASCII character
// (letters in lower case, digits, punctuation, space); the other keys are these.
// Only presses are reported.
enum : UWORD {
    RAWKEY_BACKSPACE = 0x08,
    RAWKEY_TAB = 0x09,
    RAWKEY_RETURN = 0x0D,
    RAWKEY_ESCAPE = 0x1B,
    RAWKEY_DELETE = 0x7F,
    RAWKEY_UP = 0x100,
    RAWKEY_DOWN,
    RAWKEY_LEFT,
    RAWKEY_RIGHT,
    RAWKEY_HOME,
    RAWKEY_END,
    RAWKEY_PAGEUP,
    RAWKEY_PAGEDOWN,
    RAWKEY_INSERT,
    RAWKEY_HELP,
    RAWKEY_F1 = 0x110,  // F1 .. F12 follow one another
    RAWKEY_F12 = 0x11B,
};

// Qualifier bits: the modifier keys and buttons held when the event happened.
enum : UWORD {
    IEQUALIFIER_LSHIFT = 0x0001,
    IEQUALIFIER_RSHIFT = 0x0002,
    IEQUALIFIER_CAPSLOCK = 0x0004,
    IEQUALIFIER_CONTROL = 0x0008,
    IEQUALIFIER_LALT = 0x0010,
    IEQUALIFIER_RALT = 0x0020,
    IEQUALIFIER_LCOMMAND = 0x0040,
    IEQUALIFIER_RCOMMAND = 0x0080,
    IEQUALIFIER_RBUTTON = 0x2000,
    IEQUALIFIER_LEFTBUTTON = 0x4000,
    IEQUALIFIER_SHIFT = IEQUALIFIER_LSHIFT | IEQUALIFIER_RSHIFT,
    IEQUALIFIER_ALT = IEQUALIFIER_LALT | IEQUALIFIER_RALT,
};

struct Window;

struct IntuiMessage {
    struct Message ExecMessage;
    ULONG Class;            // one IDCMP_ class
    UWORD Code;             // button code, key code or character
    UWORD Qualifier;        // IEQUALIFIER_ bits
    APTR IAddress;          // the gadget of GADGETDOWN/GADGETUP
    WORD MouseX, MouseY;    // pointer position relative to the window's top left corner
    ULONG Seconds, Micros;  // the platform clock when the event happened
    struct Window *IDCMPWindow;
    struct IntuiMessage *SpecialLink;
};

// ---- Gadgets -----------------------------------------------------------------------
struct Gadget {
    struct Gadget *NextGadget;
    WORD LeftEdge, TopEdge;  // window-relative
    WORD Width, Height;
    UWORD Flags;       // GFLG_
    UWORD Activation;  // GACT_
    UWORD GadgetType;  // GTYP_
    APTR GadgetRender;
    APTR SelectRender;
    APTR GadgetText;
    LONG MutualExclude;
    APTR SpecialInfo;
    UWORD GadgetID;
    APTR UserData;
};

enum : UWORD {
    GFLG_GADGHCOMP = 0x0000,
    GFLG_GADGHNONE = 0x0003,
    GFLG_SELECTED = 0x0080,
    GFLG_DISABLED = 0x0100,
};

enum : UWORD {
    GACT_RELVERIFY = 0x0001,  // report the release (GADGETUP) when it happens inside
    GACT_IMMEDIATE = 0x0002,  // report the press (GADGETDOWN)
    GACT_TOGGLESELECT = 0x0100,
};

enum : UWORD {
    GTYP_BOOLGADGET = 0x0001,
    GTYP_CUSTOMGADGET = 0x0005,
    GTYP_WDRAGGING = 0x0090,  // pressing it and moving drags its window
    GTYP_CLOSE = 0x00A0,      // releasing the button inside asks the window to close
};

// Gadget attributes of "gadgetclass" and its subclasses ("buttongclass").
enum : Tag {
    GA_Dummy = 0x80030000,
    GA_Left = GA_Dummy + 1,
    GA_Top,
    GA_Width,
    GA_Height,
    GA_Immediate,     // BOOL: GACT_IMMEDIATE
    GA_RelVerify,     // BOOL: GACT_RELVERIFY
    GA_SysGType,      // UWORD: the gadget's GadgetType (GTYP_WDRAGGING for a drag handle)
    GA_ID,            // UWORD: GadgetID
    GA_UserData,      // APTR: UserData
    GA_Disabled,      // BOOL: GFLG_DISABLED
    GA_Selected,      // BOOL: GFLG_SELECTED
    GA_ToggleSelect,  // BOOL: GACT_TOGGLESELECT
    GA_Previous,      // struct Gadget *: link the new gadget behind this one
    GA_Next,          // struct Gadget *: NextGadget
};

// A gadget object of "gadgetclass" is a struct Gadget: the object pointer may be used
// as a struct Gadget * (and is, by AddGList). "gadgetclass" and "buttongclass" are
// public classes from the first LockPubScreen or OpenWindowTagList on; a button gadget
// has no imagery of its own.
inline struct Gadget *G(Object *obj) { return (struct Gadget *)obj; }

// Adds gadget and up to numGad - 1 gadgets linked behind it (numGad -1: all of them)
// to the window's list at position (-1 or beyond the end: at the end). Returns the
// position at which the first one was inserted. requester must be NULL.
UWORD AddGList(struct Window *window, struct Gadget *gadget, UWORD position, WORD numGad, struct Requester *requester);
UWORD AddGadget(struct Window *window, struct Gadget *gadget, ULONG position);
// Returns the position the gadget had, or -1 when it was not in the window's list.
UWORD RemoveGadget(struct Window *window, struct Gadget *gadget);
UWORD RemoveGList(struct Window *window, struct Gadget *gadget, WORD numGad);

// ---- Windows -----------------------------------------------------------------------
enum : ULONG {
    WFLG_SIZEGADGET = 0x00000001,
    WFLG_DRAGBAR = 0x00000002,
    WFLG_DEPTHGADGET = 0x00000004,
    WFLG_CLOSEGADGET = 0x00000008,
    WFLG_SMART_REFRESH = 0x00000000,
    WFLG_SIMPLE_REFRESH = 0x00000040,
    WFLG_BACKDROP = 0x00000100,
    WFLG_REPORTMOUSE = 0x00000200,
    WFLG_BORDERLESS = 0x00000800,
    WFLG_ACTIVATE = 0x00001000,
    WFLG_WINDOWACTIVE = 0x00002000,  // set while the window has the keyboard focus
    WFLG_RMBTRAP = 0x00010000,
    WFLG_NOCAREREFRESH = 0x00020000,
    WFLG_BUSYPOINTER = 0x01000000,  // the pointer over it shows "busy"
};

struct Window {
    struct Window *NextWindow;
    WORD LeftEdge, TopEdge;  // on the screen, borders included
    WORD Width, Height;
    WORD MouseY, MouseX;  // the last pointer position, window-relative
    WORD MinWidth, MinHeight;
    UWORD MaxWidth, MaxHeight;
    ULONG Flags;  // WFLG_
    struct Gadget *FirstGadget;
    struct Screen *WScreen;
    struct RastPort *RPort;                                 // draws into the window's backing bitmap, window-relative
    BYTE BorderLeft, BorderTop, BorderRight, BorderBottom;  // 0 when borderless
    CONST_STRPTR Title;
    struct MsgPort *UserPort;  // where its IntuiMessages go; NULL while IDCMPFlags is 0
    ULONG IDCMPFlags;
    APTR UserData;
    APTR w_Private;
};

// Window tags. Positions and sizes are of the whole window, borders included.
enum : Tag {
    WA_Dummy = 0x80100000,
    WA_Left = WA_Dummy + 1,
    WA_Top,
    WA_Width,
    WA_Height,
    WA_DetailPen,
    WA_BlockPen,
    WA_IDCMP,         // ULONG: the IDCMP classes to report
    WA_Flags,         // ULONG: WFLG_ bits (the BOOL tags below set single bits)
    WA_Gadgets,       // struct Gadget *: a list to add at once
    WA_Title,         // CONST_STRPTR
    WA_CustomScreen,  // struct Screen *
    WA_PubScreen,     // struct Screen *
    WA_MinWidth,
    WA_MinHeight,
    WA_MaxWidth,
    WA_MaxHeight,
    WA_InnerWidth,  // size of the inside; the borders are added
    WA_InnerHeight,
    WA_SizeGadget,
    WA_DragBar,
    WA_DepthGadget,
    WA_CloseGadget,
    WA_Backdrop,  // BOOL: always behind every other window
    WA_ReportMouse,
    WA_Borderless,  // BOOL: no borders, no title bar
    WA_Activate,    // BOOL: take the keyboard focus when opened
    WA_RMBTrap,
    WA_SimpleRefresh,
    WA_SmartRefresh,
    WA_UserPort,       // struct MsgPort *: a port shared with other windows
    WA_BusyPointer,    // BOOL
    WA_RPort_Private,  // reserved
};

// Opens a window on the default public screen (or WA_PubScreen/WA_CustomScreen). Its
// box is clipped to the screen; a window that would have no pixel left (zero or
// negative size, or wholly off the screen) is refused. NULL when it cannot open; a
// window cannot open at all without a display, and standard error says why.
struct Window *OpenWindowTagList(const struct NewWindow *newWindow, const struct TagItem *tagList);
template <typename... Words>
inline struct Window *OpenWindowTags(const struct NewWindow *newWindow, Words... words)
{
    auto tags = makeTagList(words...);
    return OpenWindowTagList(newWindow, tags.data());
}
// Closes the window; what it covered shows again. Messages for it that are still queued
// on its port are taken away and freed (also on a shared port).
void CloseWindow(struct Window *window);
void MoveWindow(struct Window *window, LONG dx, LONG dy);
void SizeWindow(struct Window *window, LONG dx, LONG dy);
void ChangeWindowBox(struct Window *window, LONG left, LONG top, LONG width, LONG height);
void WindowToFront(struct Window *window);
void WindowToBack(struct Window *window);
void ActivateWindow(struct Window *window);
// Changes the classes reported. A window without a port of its own gets one (signalling
// the calling task) when flags become non-zero, and loses it when they become 0;
// a shared WA_UserPort is never made or deleted here.
BOOL ModifyIDCMP(struct Window *window, ULONG flags);
void SetWindowTitles(struct Window *window, CONST_STRPTR windowTitle, CONST_STRPTR screenTitle);
// WA_BusyPointer TRUE/FALSE
void SetWindowPointerA(struct Window *window, const struct TagItem *tags);
template <typename... Words>
inline void SetWindowPointer(struct Window *window, Words... words)
{
    auto tags = makeTagList(words...);
    SetWindowPointerA(window, tags.data());
}

// ---- Requesters and the beep -------------------------------------------------------
struct EasyStruct {
    ULONG es_StructSize;  // 20 (as callers built for 32-bit words pass) or sizeof(EasyStruct)
    ULONG es_Flags;
    CONST_STRPTR es_Title;
    CONST_STRPTR es_TextFormat;    // formatted with RawDoFmt and the arguments
    CONST_STRPTR es_GadgetFormat;  // button labels separated by "|"; "_" marks a key;
                                   // formatted with the arguments the body left over
};

// A modal requester: returns 1 for the leftmost button, 2 for the next ... and 0 for the
// rightmost (one button: 0). Return chooses the first button, Esc the last; a button's
// "_" letter chooses it. idcmpPtr is not looked at (may be NULL): no window event
// ends the requester. Main task only. Without a display, title, body and
// buttons go to standard error and the result is 0. A NULL or too small a record shows
// nothing and gives 0.
LONG EasyRequestArgs(struct Window *window, const struct EasyStruct *easyStruct, ULONG *idcmpPtr, const IPTR *args,
                     ULONG argCount);

// Flashes the screen (NULL: every screen) and sounds the display's bell.
void DisplayBeep(struct Screen *screen);
