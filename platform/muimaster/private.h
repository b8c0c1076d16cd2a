// The toolkit's inner interface between its classes: the class table, the private
// methods with which objects are hooked into a tree, the application services that
// windows use (shared message port, sleep, iconify), the settings store and the
// presenters through which the visual classes show requesters and the settings window.
//
// Only files of platform/muimaster/ include this. A class file implements one class:
// its dispatcher and data size are declared here and listed in the class table
// (classtable.cpp), which is the one place where class names are bound to classes.
// Nothing here may be called from any task but the application's, except where a
// comment says otherwise.
#pragma once

#include <marsh/ext/exec.h>
#include <marsh/muimaster.h>

#include <initializer_list>
#include <string>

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
extern const struct MuiClassSpec muiClassTable[];
extern const ULONG muiClassTableSize;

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
extern const ULONG muiNotifyDataSize;
extern const ULONG muiFamilyDataSize;
extern const ULONG muiApplicationDataSize;
extern const ULONG muiMenustripDataSize;
extern const ULONG muiMenuDataSize;
extern const ULONG muiMenuitemDataSize;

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
    LONG bubbleFontSize;     // pixels
    ULONG bubbleTextRGB;     // 0xRRGGBB
    ULONG bubbleBackRGB;
    ULONG bubbleBorderRGB;
};
extern const struct MuiSettings muiDefaultSettings;
// Fills settings from the store, or with the defaults where it has no value; a NULL
// base gives the defaults.
void muiLoadSettings(CONST_STRPTR base, struct MuiSettings *settings);
BOOL muiSaveSettings(CONST_STRPTR base, const struct MuiSettings *settings,
                     struct MuiStoreFailure *failure = nullptr);
// Tells the user in a requester (titled with the application's title, over obj's
// window) that what (a MUIT_ text: the position, the settings) was not saved, and why.
void muiTellStoreFailure(Object *obj, LONG what, const struct MuiStoreFailure *failure);
// The directory the store uses for base (without a trailing slash); empty when there
// is no home to put it in.
bool muiSettingsDirectory(CONST_STRPTR base, char *buffer, ULONG size);

// ---- Presenters --------------------------------------------------------------------
// What the visual classes register so that the core can show things it does not draw
// itself. Every pointer may be NULL; the core then does what is said below.
struct MuiRequest {
    Object *app;
    Object *window;
    CONST_STRPTR title;
    CONST_STRPTR body;             // formatted
    CONST_STRPTR const *buttons;   // labels without "*", "_" kept; buttonCount of them
    ULONG buttonCount;
    ULONG defaultButton;           // index into buttons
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
    MUIT_ABOUT_USER = 5,     // %s: the application's title
    MUIT_OK = 6,
    MUIT_CONFIG_TITLE = 10,
    MUIT_CONFIG_HEADING = 11,
    MUIT_CONFIG_FOR = 12,    // %s: the application's base name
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
    MUIT_STORE_OTHER = 39,  // %s: the host's words for the error
    MUIT_MENU_SHORTCUT = 40,  // %s: the key that goes with the control key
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
