// The toolkit's core, as its files see one another: the class table (classtable.cpp
// binds names to classes), the private methods with which objects are hooked into a
// tree, the walking of trees, the application services that windows use (shared
// message port, timers, identity) and small helpers every file uses. Only files of
// platform/muimaster/ include this, or any of its private headers; each says what it
// holds, and a file includes those whose names it uses. Nothing here may be called
// from any task but the application's, except where a comment says otherwise.
#pragma once

#include <marsh/ext/icon.h>
#include <marsh/intuition.h>
#include <marsh/muimaster.h>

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

// ---- Small helpers -----------------------------------------------------------------
// Messages the toolkit copies and sends later (notification actions, pushed methods)
// carry this many zero words after the given ones, so a method that reads an optional
// trailing argument the sender left out sees 0 instead of memory beyond the copy.
constexpr ULONG MUI_MESSAGE_PADDING = 4;

// A button's label as shown: without the "_" that marks its shortcut letter, which is
// stored in *key (0 for none; key may be NULL).
std::string muiShownLabel(CONST_STRPTR label, char *key);

// A copy of text in memory of its own (AllocVec), or NULL for NULL; NM_BARLABEL is kept
// as it is, since it is a mark and no text. muiFreeText takes either.
STRPTR muiCopyText(CONST_STRPTR text);
void muiFreeText(STRPTR text);
// Replaces *slot by a copy of text; FALSE (slot unchanged) when memory runs out.
BOOL muiReplaceText(STRPTR *slot, CONST_STRPTR text);
