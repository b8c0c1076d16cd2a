// The toolkit's inner interface between its classes. The core: the class table, the
// private methods with which objects are hooked into a tree, the application services
// that windows use (shared message port, sleep, iconify), the settings store and the
// presenters through which the visual classes show requesters and the settings window.
// The visual half: the classes that are seen (Area, Group, Text, Rectangle, Window,
// Aboutmui), the look they share (fonts, colours, frames, text lines), the windows of
// the toolkit's own that pop up over the screen (menus, bubbles, requesters, the icon
// of a hidden application, the settings window) and the rules by which a window is
// placed when it first opens.
//
// Only files of platform/muimaster/ include this. A class file implements one class:
// its dispatcher and data size are declared here and listed in the class table
// (classtable.cpp), which is the one place where class names are bound to classes.
// The visual half never reaches past the public headers of intuition and graphics.
// Nothing here may be called from any task but the application's, except where a
// comment says otherwise.
#pragma once

#include <marsh/ext/display.h>
#include <marsh/ext/exec.h>
#include <marsh/ext/graphics.h>
#include <marsh/intuition.h>
#include <marsh/muimaster.h>

#include <initializer_list>
#include <string>
#include <vector>

// ---- Class table -------------------------------------------------------------------
// One row per toolkit class: its public name, the name of its superclass ("rootclass"
// for Notify) and its own data size and dispatcher. Superclasses are listed before
// their subclasses.
struct MuiClassSpec {
    CONST_STRPTR name;
    CONST_STRPTR superName;
    ULONG dataSize;
    ClassDispatcher dispatcher;
};
extern const struct MuiClassSpec MUI_CLASS_TABLE[];
extern const ULONG MUI_CLASS_TABLE_SIZE;

// The toolkit class of this name (made on first use, then kept for the run), or NULL.
// Safe from any task.
struct IClass *muiFindClass(CONST_STRPTR name);

// Dispatchers and data sizes of the non-visual classes.
IPTR muiNotifyDispatcher(struct IClass *cl, Object *obj, Msg msg);
IPTR muiFamilyDispatcher(struct IClass *cl, Object *obj, Msg msg);
IPTR muiApplicationDispatcher(struct IClass *cl, Object *obj, Msg msg);
IPTR muiMenustripDispatcher(struct IClass *cl, Object *obj, Msg msg);
IPTR muiMenuDispatcher(struct IClass *cl, Object *obj, Msg msg);
IPTR muiMenuitemDispatcher(struct IClass *cl, Object *obj, Msg msg);
extern const ULONG MUI_NOTIFY_DATA_SIZE;
extern const ULONG MUI_FAMILY_DATA_SIZE;
extern const ULONG MUI_APPLICATION_DATA_SIZE;
extern const ULONG MUI_MENUSTRIP_DATA_SIZE;
extern const ULONG MUI_MENU_DATA_SIZE;
extern const ULONG MUI_MENUITEM_DATA_SIZE;

// ---- Private methods ---------------------------------------------------------------
// Numbers of the toolkit's own methods, above every public id.
enum : ULONG {
    // A parent adopts the object: Notify records parent and global info; every class
    // with children (Family, Group, Window) passes it on to them, so a whole tree knows
    // its application as soon as its top is added.
    MUIM_Marsh_Attach = MUI_ID_BASE + 0xf00,
    // The parent lets go; the object and its children forget parent and global info.
    MUIM_Marsh_Detach = MUI_ID_BASE + 0xf01,
    // The application offers a message from its windows' shared port to each of its
    // windows in turn; the window it belongs to handles and replies to it and returns
    // TRUE. A message no window claims is replied by the application.
    MUIM_Marsh_WindowMessage = MUI_ID_BASE + 0xf02,
    // The user chose this menu item: checkable items change their check mark (toggle
    // items toggle, others become checked and uncheck the items they exclude), then
    // MUIA_Menuitem_Trigger is set, so MUIV_EveryTime notifications fire every time.
    // Disabled items ignore it. Returns TRUE when the item was enabled.
    MUIM_Marsh_MenuChoose = MUI_ID_BASE + 0xf03,
};

struct MUIP_Marsh_Attach {
    STACKED ULONG MethodID;
    STACKED Object *parent;
    STACKED struct MUI_GlobalInfo *globalInfo;
};
struct MUIP_Marsh_WindowMessage {
    STACKED ULONG MethodID;
    STACKED struct Message *message;  // in practice a struct IntuiMessage
};

// mnd_Flags bits
enum : ULONG {
    MNDF_WINDOW = 1u << 0,       // the object is a window (set by the window class's OM_NEW)
    MNDF_APPLICATION = 1u << 1,  // the object is an application
    MNDF_AREA = 1u << 2,         // the object has Area data (set by Area's OM_NEW)
};

// mad_Flags bits of the toolkit's own, above the public MADF_ draw flags
enum : ULONG {
    MADF_MARSH_SHOWN = 1u << 8,  // between MUIM_Show and MUIM_Hide; MUI_Redraw draws only then
};

// ---- Trees -------------------------------------------------------------------------
// Children of Family objects (and of groups) are kept in a MinList through OM_ADDTAIL;
// these walk such a list. muiNextChild(list, NULL) is the first child.
Object *muiNextChild(struct MinList *list, Object *child);
// The children list of a Family object (Family.mui and every class built on it).
struct MinList *muiFamilyList(Object *family);
void muiAttach(Object *child, Object *parent, struct MUI_GlobalInfo *globalInfo);
void muiDetach(Object *child);
// The application an object belongs to (the object itself for an application), or NULL.
Object *muiFindApplication(Object *obj);
// The window an object lies in (the object itself for a window), or NULL.
Object *muiFindWindow(Object *obj);

// ---- Application services ----------------------------------------------------------
// The message port that every window of the application uses for its display messages.
struct MsgPort *muiApplicationPort(Object *app);
// The signal of the application's timers (0 for no application), and the running of
// those that are due; for modal loops, which take over from the input loop for a while.
ULONG muiApplicationTimerSignal(Object *app);
void muiRunApplicationTimers(Object *app);
// The application's settings key (MUIA_Application_Base made safe as a file name), or
// NULL when it has none; its windows' snapshots are kept under it.
CONST_STRPTR muiApplicationBase(Object *app);
// The application's name for the desktop (MUIA_Application_Title), or NULL.
CONST_STRPTR muiApplicationName(Object *app);
// The picture that stands for the application (in the desktop's window lists, as the
// icon of the hidden application): that of MUIA_Application_DiskObject, or, for an
// application that was given no icon, that of the program's own icon next to its
// executable (PROGDIR:<executable name>). Read when first asked for and kept while
// the icon stays; NULL when there is no picture.
const struct MarshIconImage *muiApplicationIcon(Object *app);
// Drops methods pushed to obj, by any application, that have not run yet; Notify calls
// it when an object is disposed of, so a late push never reaches freed memory (the
// object need not belong to the application it was pushed through). Safe from any task.
void muiForgetPushedMethods(Object *obj);

// ---- Settings store ----------------------------------------------------------------
// Files under $XDG_CONFIG_HOME/<base>/ (or ~/.config/<base>/), each replaced as a whole
// through a temporary file and a rename, so a crash never leaves half a file.
struct MuiWindowBox {
    LONG left;
    LONG top;
    LONG width;
    LONG height;
};
// Why a write of the store failed: the host's error number of the step that failed
// (0: there is no folder for settings at all, neither XDG_CONFIG_HOME nor HOME) and
// the file or folder it concerns. The old file is left as it was in every case.
struct MuiStoreFailure {
    int hostError = 0;
    std::string path;
};
BOOL muiLoadWindowBox(CONST_STRPTR base, ULONG windowID, struct MuiWindowBox *box);
// FALSE without touching failure (which may be NULL) for a base, id or box that
// cannot be stored; FALSE with failure filled when the write failed.
BOOL muiSaveWindowBox(CONST_STRPTR base, ULONG windowID, const struct MuiWindowBox *box,
                      struct MuiStoreFailure *failure = nullptr);
BOOL muiForgetWindowBox(CONST_STRPTR base, ULONG windowID, struct MuiStoreFailure *failure = nullptr);

// The toolkit's own settings, which its settings window edits.
struct MuiSettings {
    LONG bubbleFontSize;  // pixels
    ULONG bubbleTextRGB;  // 0xRRGGBB
    ULONG bubbleBackRGB;
    ULONG bubbleBorderRGB;
};
extern const struct MuiSettings MUI_DEFAULT_SETTINGS;
// Fills settings from the store, or with the defaults where it has no value; a NULL
// base gives the defaults.
void muiLoadSettings(CONST_STRPTR base, struct MuiSettings *settings);
BOOL muiSaveSettings(CONST_STRPTR base, const struct MuiSettings *settings, struct MuiStoreFailure *failure = nullptr);
// Tells the user in a requester (titled with the application's title, over obj's
// window) that what (a MUIT_ text: the position, the settings) was not saved, and why.
void muiTellStoreFailure(Object *obj, LONG what, const struct MuiStoreFailure *failure);
// The directory the store uses for base (without a trailing slash); empty when there
// is no home to put it in.
bool muiSettingsDirectory(CONST_STRPTR base, char *buffer, ULONG size);
// The user's folder for settings: $XDG_CONFIG_HOME, else ~/.config; empty when neither
// names an absolute folder.
std::string muiConfigRoot();
// Replaces directory/name as a whole (through a temporary file and a rename), making
// the directory first; FALSE with failure filled when that failed.
bool muiWriteWhole(const std::string &directory, const char *name, const std::string &contents,
                   struct MuiStoreFailure *failure);
// FALSE when the file cannot be read; errno is ENOMEM when there was no memory for it.
bool muiReadWhole(const std::string &path, std::string &contents);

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

// ---- Texts -------------------------------------------------------------------------
// What the toolkit itself says, by number (the ids of "muimaster.catalog").
enum : LONG {
    MUIT_ABOUT_TITLE = 1,
    MUIT_ABOUT_NAME = 2,
    MUIT_ABOUT_VERSION = 3,  // %lu: the version
    MUIT_ABOUT_PURPOSE = 4,
    MUIT_ABOUT_USER = 5,  // %s: the application's title
    MUIT_OK = 6,
    MUIT_CONFIG_TITLE = 10,
    MUIT_CONFIG_HEADING = 11,
    MUIT_CONFIG_FOR = 12,  // %s: the application's base name
    MUIT_CONFIG_ANY_APPLICATION = 13,
    MUIT_CONFIG_SIZE = 14,
    MUIT_CONFIG_COLOURS = 15,
    MUIT_CONFIG_SMALLER = 16,
    MUIT_CONFIG_LARGER = 17,
    MUIT_CONFIG_NEXT = 18,
    MUIT_CONFIG_SAVE = 19,
    MUIT_CONFIG_CANCEL = 20,
    MUIT_CONFIG_PIXELS = 21,  // %ld: the size
    MUIT_SCHEME_PALE_YELLOW = 22,
    MUIT_SCHEME_PAPER = 23,
    MUIT_SCHEME_NIGHT = 24,
    MUIT_SCHEME_MINT = 25,
    MUIT_SNAPSHOT_NOT_SAVED = 30,
    MUIT_SNAPSHOT_NOT_FORGOTTEN = 31,
    MUIT_SETTINGS_NOT_SAVED = 32,
    MUIT_STORE_NO_FOLDER = 33,
    MUIT_STORE_READ_ONLY_DISK = 34,
    MUIT_STORE_NOT_WRITABLE = 35,
    MUIT_STORE_DISK_FULL = 36,
    MUIT_STORE_FOLDER_NOT_FILE = 37,
    MUIT_STORE_FILE_NOT_FOLDER = 38,
    MUIT_STORE_OTHER = 39,    // %s: the host's words for the error
    MUIT_MENU_SHORTCUT = 40,  // %s: the key that goes with the control key
    MUIT_AUTOSTART_NOT_CHANGED = 41,
};
// The text in the user's language (English built in); "" for an unknown id. Valid for
// the whole run; safe from any task.
CONST_STRPTR muiText(LONG id);
// The text of id formatted with the arguments its English text takes, one word each.
std::string muiFormat(LONG id, std::initializer_list<IPTR> arguments);

// ---- Small helpers -----------------------------------------------------------------
// Messages the toolkit copies and sends later (notification actions, pushed methods)
// carry this many zero words after the given ones, so a method that reads an optional
// trailing argument the sender left out sees 0 instead of memory beyond the copy.
constexpr ULONG MUI_MESSAGE_PADDING = 4;

// The format's text with its arguments (one word each; never more than paramCount are
// read), as the system's formatter makes it.
std::string muiFormatText(CONST_STRPTR format, const IPTR *params, ULONG paramCount);

// A button's label as shown: without the "_" that marks its shortcut letter, which is
// stored in *key (0 for none; key may be NULL).
std::string muiShownLabel(CONST_STRPTR label, char *key);

// A copy of text in memory of its own (AllocVec), or NULL for NULL; NM_BARLABEL is kept
// as it is, since it is a mark and no text. muiFreeText takes either.
STRPTR muiCopyText(CONST_STRPTR text);
void muiFreeText(STRPTR text);
// Replaces *slot by a copy of text; FALSE (slot unchanged) when memory runs out.
BOOL muiReplaceText(STRPTR *slot, CONST_STRPTR text);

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

// ---- Look --------------------------------------------------------------------------
// Colours are 0x00RRGGBB; drawing picks the nearest pen on pen screens.
struct MuiLook {
    ULONG back;  // window and requester background
    ULONG text;
    ULONG shine;
    ULONG shadow;
    ULONG fill;  // selected and highlighted fill
    ULONG fillText;
    ULONG textBack;  // the background of text fields (MUII_TextBack)
    ULONG outline;   // the outermost line of buttons and popups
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

// ---- The shape of a bubble (bubbleshape.cpp) ---------------------------------------
// The steps from a text, the point it shows and the object that speaks to a bubble's
// lines, its place and its pixels; they keep no state. Only bubble.cpp uses them.
namespace marsh::bubbleshape {

// Sizes that follow the font.
struct Metrics {
    ULONG fontSize;
    LONG lineHeight;
    LONG padX, padY;    // between the box's edge and the text
    LONG radius;        // of the box's corners
    LONG tailWidth;     // where the tail leaves the box
    LONG shortestTail;  // from the box to the point
    LONG minSide;       // the least width and height of the box: room for a tail beside the corners
    LONG maxTextWidth;
};
Metrics metricsFor(ULONG fontSize);

struct Words {
    std::vector<std::string> lines;
    LONG width = 0;  // of the widest line
};
Words wrapText(const std::string &text, const Metrics &m, const MuiBox &area);

// Where the box lies as seen from the point; None: no tail (no side had room).
enum class Side { None, Above, Below, Left, Right };
CONST_STRPTR sideName(Side side);

struct Layout {
    MuiBox box{};  // the rounded box
    Side side = Side::None;
    LONG tipX = 0, tipY = 0;
    LONG base = 0;   // where the middle of the tail crosses the box's edge, along it
    LONG tail = 0;   // from the box's edge to the tip
    MuiBox frame{};  // box and tail: the window
};
// Where the lines go when they point at (pointX, pointY) beside object, within area
// (all four in the same coordinates: the screen's, or the preview's window's).
Layout place(const Words &words, LONG pointX, LONG pointY, const MuiBox &object, const MuiBox &area, const Metrics &m);
// Whether the two differ in nothing but where they are on the screen.
bool sameShape(const Layout &a, const Layout &b);
// What drawBubble does with the frame's pixels outside the shape: leaves them (a bubble
// drawn onto a window of its own, as the preview is), marks them as desktop, or marks
// them so and lets the outline fade into them through coverage (a window with alpha).
enum class Outside { Kept, Desktop, Smooth };
void drawBubble(struct RastPort *rp, const Words &words, const Layout &l, const Metrics &m,
                const struct MuiSettings &colours, LONG x0, LONG y0, Outside outside);

}  // namespace marsh::bubbleshape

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

// ---- Placement of a window that first opens (placement.cpp) ------------------------
// Where the toolkit puts a window that it places itself (centred, or at its snapshot)
// when it opens for the first time: on a monitor rather than on the screen as a whole,
// never off every monitor, and beside the windows that other running copies of the
// program show in the same role rather than on top of them. Pure rules over boxes,
// used by Window.mui (window.cpp), which asks the display for the monitors and peers.

// A box of width x height in the middle of area.
MarshArea muiCentredOn(const MarshArea &area, LONG width, LONG height);

// The box as it is when it overlaps any of the monitors; otherwise moved (not resized,
// unless it is larger) to lie wholly within nearest, the monitor closest to it.
MarshArea muiKeptOnMonitors(const MarshArea &box, const std::vector<MarshArea> &monitors, const MarshArea &nearest);

// The box as it is when it overlaps none of others. Otherwise the first place right of,
// left of, below or above one of them (in that order, the others in the order given)
// that lies wholly on one of the monitors and overlaps none of them; failing that, the
// box moved down and right from the first one it overlaps, kept on nearest and never
// at exactly the place of another.
MarshArea muiBesideOthers(const MarshArea &box, const std::vector<MarshArea> &others,
                          const std::vector<MarshArea> &monitors, const MarshArea &nearest);
