// muimaster: the toolkit. Classes of user-interface objects built on the object system
// (classes.h), found by name ("Application.mui", "Window.mui", ...), made from tag
// lists, tied together with notifications and driven by the application's input loop.
//
// Start reading at MUI_NewObjectA and the Notify section: every toolkit object is a
// Notify object, whose data lies at the very start of the object (muiNotifyData), and
// every displayed object is an Area object, whose data follows at a fixed offset
// (muiAreaData), so that the access macros at the end work on any object of any class
// derived from them. All attribute and method ids of the toolkit are its own numbers
// from 0x80500000 upwards (attributes and methods share one numbering), apart from six
// window attributes with fixed numbers, so that they never meet a program's own ids,
// which start at 0x80000000.
#pragma once

#include <marsh/classes.h>
#include <marsh/exec.h>
#include <marsh/graphics.h>
#include <marsh/types.h>
#include <marsh/utility.h>

struct Screen;
struct Window;
struct DrawInfo;
struct IntuiMessage;
struct DiskObject;

#define MUIMASTER_NAME "muimaster.library"
constexpr ULONG MUIMASTER_VMIN = 19;
constexpr ULONG MUIMASTER_VERSION = 20;

// ---- Class names -------------------------------------------------------------------
#define MUIC_Notify "Notify.mui"
#define MUIC_Family "Family.mui"
#define MUIC_Application "Application.mui"
#define MUIC_Window "Window.mui"
#define MUIC_Area "Area.mui"
#define MUIC_Group "Group.mui"
#define MUIC_Text "Text.mui"
#define MUIC_Rectangle "Rectangle.mui"
#define MUIC_Menustrip "Menustrip.mui"
#define MUIC_Menu "Menu.mui"
#define MUIC_Menuitem "Menuitem.mui"
#define MUIC_Aboutmui "Aboutmui.mui"

// ---- Custom classes ----------------------------------------------------------------
struct MUI_CustomClass {
    APTR mcc_UserData;         // free for the class's owner
    struct IClass *mcc_Super;  // the superclass
    struct IClass *mcc_Class;  // the class itself: give it to NewObjectA
    APTR mcc_Private;
};

// A private class on the toolkit class supername or on supmcc's class, with datasize
// bytes of instance data and the given dispatcher; NULL when the superclass is unknown.
// base is accepted for compatibility and not used.
struct MUI_CustomClass *MUI_CreateCustomClass(struct Library *base, CONST_STRPTR supername,
                                              struct MUI_CustomClass *supmcc, ULONG datasize,
                                              ClassDispatcher dispatcher);
// FALSE (and nothing freed) while objects or subclasses of the class live. NULL is allowed.
BOOL MUI_DeleteCustomClass(struct MUI_CustomClass *mcc);

// ---- Objects -----------------------------------------------------------------------
Object *MUI_NewObjectA(CONST_STRPTR classname, const struct TagItem *tags);
void MUI_DisposeObject(Object *obj);  // NULL is allowed

template <typename... Words>
inline Object *MUI_NewObject(CONST_STRPTR classname, Words... words)
{
    auto tags = makeTagList(words...);
    return MUI_NewObjectA(classname, tags.data());
}

// Ready-made objects. params: MUIO_Button {label}, where "_" marks the shortcut letter;
// MUIO_HSpace / MUIO_VSpace {pixels, 0 for a stretchable space}; MUIO_HBar {space};
// MUIO_MenustripNM {struct NewMenu *table, flags}.
enum : ULONG {
    MUIO_Button = 1,
    MUIO_HSpace = 2,
    MUIO_VSpace = 3,
    MUIO_HBar = 4,
    MUIO_MenustripNM = 5,
};
enum : ULONG {
    // Item labels of the form key, NUL, text give the shortcut key and the title.
    MUIO_MenustripNM_CommandKeyCheck = 1,
};

Object *MUI_MakeObjectA(LONG type, IPTR *params);

template <typename... Words>
inline Object *MUI_MakeObject(LONG type, Words... words)
{
    IPTR params[] = {marsh_detail::word(words)..., 0};
    return MUI_MakeObjectA(type, params);
}

// Redraws an Area object that is shown: MADF_DRAWOBJECT draws it whole, MADF_DRAWUPDATE
// lets it draw only what changed. Nothing happens to an object that is not shown.
enum : ULONG {
    MADF_DRAWOBJECT = 1u << 0,
    MADF_DRAWUPDATE = 1u << 1,
};
void MUI_Redraw(Object *obj, ULONG flags);

// A modal requester. gadgets is "first|second|...|last": "_" marks a button's shortcut
// letter and a leading "*" the default button. The body is format with params, by the
// rules of RawDoFmt (paramCount words). Returns the number of the chosen button:
// 1, 2, ... from the left, and 0 for the rightmost one (or when the requester could not
// be shown and there is nothing to answer with).
LONG MUI_RequestA(Object *app, Object *win, ULONG flags, CONST_STRPTR title, CONST_STRPTR gadgets, CONST_STRPTR format,
                  const IPTR *params, ULONG paramCount);

// ---- Menus built from tables -------------------------------------------------------
struct NewMenu {
    UBYTE nm_Type;
    CONST_STRPTR nm_Label;
    CONST_STRPTR nm_CommKey;
    UWORD nm_Flags;
    LONG nm_MutualExclude;
    APTR nm_UserData;
};

enum : UBYTE {
    NM_END = 0,
    NM_TITLE = 1,
    NM_ITEM = 2,
    NM_SUB = 3,
};
#define NM_BARLABEL ((STRPTR)-1)

enum : UWORD {
    CHECKIT = 0x0001,
    MENUTOGGLE = 0x0008,
    NM_ITEMDISABLED = 0x0010,
    NM_MENUDISABLED = 0x0010,
    CHECKED = 0x0100,
};

// ---- Special values ----------------------------------------------------------------
// Trigger values and targets of MUIM_Notify. The numbers are chosen so that no real
// object pointer and no plausible attribute value equals them.
constexpr IPTR MUIV_EveryTime = 0x9D5E0001;
constexpr IPTR MUIV_TriggerValue = 0x9D5E0002;
constexpr IPTR MUIV_NotTriggerValue = 0x9D5E0003;
#define MUIV_Notify_Self ((Object *)1)
#define MUIV_Notify_Window ((Object *)2)
#define MUIV_Notify_Application ((Object *)3)
#define MUIV_Notify_Parent ((Object *)4)

constexpr LONG MUIV_Application_ReturnID_Quit = -1;

enum : LONG {
    MUIV_Frame_None = 0,
    MUIV_Frame_Button = 1,
    MUIV_Frame_ImageButton = 2,
    MUIV_Frame_Text = 3,
    MUIV_Frame_String = 4,
    MUIV_Frame_ReadList = 5,
    MUIV_Frame_InputList = 6,
    MUIV_Frame_Prop = 7,
    MUIV_Frame_Gauge = 8,
    MUIV_Frame_Group = 9,
    MUIV_Frame_PopUp = 10,
    MUIV_Frame_Virtual = 11,
    MUIV_Frame_Slider = 12,
    MUIV_Frame_Count = 13,
};

enum : LONG {
    MUIV_InputMode_None = 0,
    MUIV_InputMode_RelVerify = 1,
    MUIV_InputMode_Immediate = 2,
    MUIV_InputMode_Toggle = 3,
};

// Backgrounds (MUIA_Background) by the role they play; the user's settings decide the look.
enum : LONG {
    MUII_WindowBack = 0,
    MUII_RequesterBack = 1,
    MUII_ButtonBack = 2,
    MUII_ListBack = 3,
    MUII_TextBack = 4,
    MUII_PropBack = 5,
    MUII_PopupBack = 6,
    MUII_SelectedBack = 7,
    MUII_BACKGROUND = 8,
    MUII_SHADOW = 9,
    MUII_SHINE = 10,
    MUII_FILL = 11,
    MUII_Count = 12,
};

// Window positions and sizes (MUIA_Window_LeftEdge ... Height) that are not pixels.
constexpr LONG MUIV_Window_LeftEdge_Centered = -1;
constexpr LONG MUIV_Window_TopEdge_Centered = -1;
constexpr LONG MUIV_Window_Width_Default = -1;
constexpr LONG MUIV_Window_Height_Default = -1;

// ---- Attributes and methods --------------------------------------------------------
// One numbering for attributes and methods, grouped by class.
enum : ULONG {
    MUI_ID_BASE = 0x80500000,

    // Notify (0x80500000)
    MUIM_Notify = MUI_ID_BASE + 0x000,
    MUIM_Set = MUI_ID_BASE + 0x001,
    MUIM_NoNotifySet = MUI_ID_BASE + 0x002,
    MUIM_KillNotify = MUI_ID_BASE + 0x003,
    MUIM_KillNotifyObj = MUI_ID_BASE + 0x004,
    MUIM_FindUData = MUI_ID_BASE + 0x005,
    MUIM_CallHook = MUI_ID_BASE + 0x006,
    MUIA_UserData = MUI_ID_BASE + 0x010,
    MUIA_ObjectID = MUI_ID_BASE + 0x011,
    MUIA_NoNotify = MUI_ID_BASE + 0x012,
    MUIA_ApplicationObject = MUI_ID_BASE + 0x013,
    MUIA_WindowObject = MUI_ID_BASE + 0x014,
    MUIA_Parent = MUI_ID_BASE + 0x015,
    MUIA_Version = MUI_ID_BASE + 0x016,
    MUIA_Revision = MUI_ID_BASE + 0x017,

    // Family (0x80500040)
    MUIA_Family_Child = MUI_ID_BASE + 0x040,
    MUIA_Family_List = MUI_ID_BASE + 0x041,

    // Application (0x80500080)
    MUIA_Application_Title = MUI_ID_BASE + 0x080,
    MUIA_Application_Base = MUI_ID_BASE + 0x081,
    MUIA_Application_Version = MUI_ID_BASE + 0x082,
    MUIA_Application_Copyright = MUI_ID_BASE + 0x083,
    MUIA_Application_Author = MUI_ID_BASE + 0x084,
    MUIA_Application_Description = MUI_ID_BASE + 0x085,
    MUIA_Application_Menustrip = MUI_ID_BASE + 0x086,
    MUIA_Application_UsedClasses = MUI_ID_BASE + 0x087,
    MUIA_Application_HelpFile = MUI_ID_BASE + 0x088,
    MUIA_Application_Window = MUI_ID_BASE + 0x089,
    MUIA_Application_DiskObject = MUI_ID_BASE + 0x08a,
    MUIA_Application_Iconified = MUI_ID_BASE + 0x08b,
    MUIA_Application_Sleep = MUI_ID_BASE + 0x08c,
    MUIA_Application_UseCommodities = MUI_ID_BASE + 0x08d,
    MUIA_Application_UseRexx = MUI_ID_BASE + 0x08e,
    MUIA_Application_WindowList = MUI_ID_BASE + 0x08f,
    MUIA_Application_Active = MUI_ID_BASE + 0x090,
    MUIA_Application_ForceQuit = MUI_ID_BASE + 0x091,
    MUIM_Application_NewInput = MUI_ID_BASE + 0x0a0,
    MUIM_Application_ReturnID = MUI_ID_BASE + 0x0a1,
    MUIM_Application_PushMethod = MUI_ID_BASE + 0x0a2,
    MUIM_Application_AddInputHandler = MUI_ID_BASE + 0x0a3,
    MUIM_Application_RemInputHandler = MUI_ID_BASE + 0x0a4,
    MUIM_Application_AboutMUI = MUI_ID_BASE + 0x0a5,
    MUIM_Application_OpenConfigWindow = MUI_ID_BASE + 0x0a6,

    // Window (0x80500100)
    MUIA_Window_Open = MUI_ID_BASE + 0x100,
    MUIA_Window_CloseRequest = MUI_ID_BASE + 0x101,
    MUIA_Window_ID = MUI_ID_BASE + 0x102,
    MUIA_Window_Title = MUI_ID_BASE + 0x103,
    MUIA_Window_ScreenTitle = MUI_ID_BASE + 0x104,
    MUIA_Window_Borderless = MUI_ID_BASE + 0x105,
    MUIA_Window_Backdrop = MUI_ID_BASE + 0x106,
    MUIA_Window_DragBar = MUI_ID_BASE + 0x107,
    MUIA_Window_CloseGadget = MUI_ID_BASE + 0x108,
    MUIA_Window_DepthGadget = MUI_ID_BASE + 0x109,
    MUIA_Window_SizeGadget = MUI_ID_BASE + 0x10a,
    MUIA_Window_RootObject = MUI_ID_BASE + 0x10b,
    MUIA_Window_ActiveObject = MUI_ID_BASE + 0x10c,
    MUIA_Window_Window = MUI_ID_BASE + 0x10d,
    MUIA_Window_Activate = MUI_ID_BASE + 0x10e,
    MUIA_Window_LeftEdge = MUI_ID_BASE + 0x10f,
    MUIA_Window_TopEdge = MUI_ID_BASE + 0x110,
    MUIA_Window_Width = MUI_ID_BASE + 0x111,
    MUIA_Window_Height = MUI_ID_BASE + 0x112,
    MUIA_Window_Sleep = MUI_ID_BASE + 0x113,
    MUIA_Window_Screen = MUI_ID_BASE + 0x114,
    MUIA_Window_Menustrip = MUI_ID_BASE + 0x115,
    MUIM_Window_Snapshot = MUI_ID_BASE + 0x120,
    MUIM_Window_AddEventHandler = MUI_ID_BASE + 0x121,
    MUIM_Window_RemEventHandler = MUI_ID_BASE + 0x122,

    // Area (0x80500180)
    MUIA_Frame = MUI_ID_BASE + 0x180,
    MUIA_FillArea = MUI_ID_BASE + 0x181,
    MUIA_ContextMenu = MUI_ID_BASE + 0x182,
    MUIA_ShortHelp = MUI_ID_BASE + 0x183,
    MUIA_CycleChain = MUI_ID_BASE + 0x184,
    MUIA_Pressed = MUI_ID_BASE + 0x185,
    MUIA_Selected = MUI_ID_BASE + 0x186,
    MUIA_Weight = MUI_ID_BASE + 0x187,
    MUIA_HorizWeight = MUI_ID_BASE + 0x188,
    MUIA_VertWeight = MUI_ID_BASE + 0x189,
    MUIA_Background = MUI_ID_BASE + 0x18a,
    MUIA_FixHeightTxt = MUI_ID_BASE + 0x18b,
    MUIA_FixWidthTxt = MUI_ID_BASE + 0x18c,
    MUIA_FixHeight = MUI_ID_BASE + 0x18d,
    MUIA_FixWidth = MUI_ID_BASE + 0x18e,
    MUIA_InnerLeft = MUI_ID_BASE + 0x18f,
    MUIA_InnerRight = MUI_ID_BASE + 0x190,
    MUIA_InnerTop = MUI_ID_BASE + 0x191,
    MUIA_InnerBottom = MUI_ID_BASE + 0x192,
    MUIA_InputMode = MUI_ID_BASE + 0x193,
    MUIA_ControlChar = MUI_ID_BASE + 0x194,
    MUIA_Disabled = MUI_ID_BASE + 0x195,
    MUIA_Font = MUI_ID_BASE + 0x196,
    MUIA_ShowMe = MUI_ID_BASE + 0x197,
    MUIA_Timer = MUI_ID_BASE + 0x198,
    MUIM_Setup = MUI_ID_BASE + 0x1a0,
    MUIM_Cleanup = MUI_ID_BASE + 0x1a1,
    MUIM_Show = MUI_ID_BASE + 0x1a2,
    MUIM_Hide = MUI_ID_BASE + 0x1a3,
    MUIM_AskMinMax = MUI_ID_BASE + 0x1a4,
    MUIM_Draw = MUI_ID_BASE + 0x1a5,
    MUIM_HandleEvent = MUI_ID_BASE + 0x1a6,
    MUIM_ContextMenuBuild = MUI_ID_BASE + 0x1a7,
    MUIM_ContextMenuChoice = MUI_ID_BASE + 0x1a8,
    MUIM_CreateBubble = MUI_ID_BASE + 0x1a9,
    MUIM_DeleteBubble = MUI_ID_BASE + 0x1aa,
    MUIM_Layout = MUI_ID_BASE + 0x1ab,

    // Group (0x80500200)
    MUIA_Group_Horiz = MUI_ID_BASE + 0x200,
    MUIA_Group_Child = MUI_ID_BASE + 0x201,
    MUIA_Group_Spacing = MUI_ID_BASE + 0x202,
    MUIA_Group_HorizSpacing = MUI_ID_BASE + 0x203,
    MUIA_Group_VertSpacing = MUI_ID_BASE + 0x204,
    MUIA_Group_ChildList = MUI_ID_BASE + 0x205,
    MUIA_Group_SameSize = MUI_ID_BASE + 0x206,
    MUIM_Group_InitChange = MUI_ID_BASE + 0x210,
    MUIM_Group_ExitChange = MUI_ID_BASE + 0x211,

    // Text (0x80500220)
    MUIA_Text_Contents = MUI_ID_BASE + 0x220,
    MUIA_Text_PreParse = MUI_ID_BASE + 0x221,
    MUIA_Text_HiChar = MUI_ID_BASE + 0x222,
    MUIA_Text_SetMin = MUI_ID_BASE + 0x223,
    MUIA_Text_SetMax = MUI_ID_BASE + 0x224,
    MUIA_Text_SetVMax = MUI_ID_BASE + 0x225,

    // Rectangle (0x80500240)
    MUIA_Rectangle_HBar = MUI_ID_BASE + 0x240,
    MUIA_Rectangle_VBar = MUI_ID_BASE + 0x241,
    MUIA_Rectangle_BarTitle = MUI_ID_BASE + 0x242,

    // Menustrip, Menu, Menuitem (0x80500260)
    MUIA_Menustrip_Enabled = MUI_ID_BASE + 0x260,
    MUIA_Menu_Title = MUI_ID_BASE + 0x268,
    MUIA_Menu_Enabled = MUI_ID_BASE + 0x269,
    MUIA_Menuitem_Title = MUI_ID_BASE + 0x270,
    MUIA_Menuitem_Shortcut = MUI_ID_BASE + 0x271,
    MUIA_Menuitem_Checkit = MUI_ID_BASE + 0x272,
    MUIA_Menuitem_Checked = MUI_ID_BASE + 0x273,
    MUIA_Menuitem_Toggle = MUI_ID_BASE + 0x274,
    MUIA_Menuitem_Trigger = MUI_ID_BASE + 0x275,
    MUIA_Menuitem_Enabled = MUI_ID_BASE + 0x276,
    MUIA_Menuitem_Exclude = MUI_ID_BASE + 0x277,

    // Aboutmui (0x80500290)
    MUIA_Aboutmui_Application = MUI_ID_BASE + 0x290,
};

// Window attributes with fixed numbers.
enum : ULONG {
    MUIA_Window_Role = 0x80420b85,           // text: the window's role for the desktop ("Main")
    MUIA_Window_TaskbarEntry = 0x8042bc26,   // FALSE: the window has no taskbar entry
    MUIA_Window_AcceptDrops = 0x8042324e,    // FALSE: no files may be dropped on it
    MUIA_Window_AllWorkspaces = 0x80423c55,  // FALSE: only on the current workspace
    MUIA_Window_KeepAbove = 0x8042e262,      // FALSE: not always on top
    MUIA_Window_NoFocusOnOpen = 0x80428863,  // TRUE: opening it leaves the keyboard focus alone
};

// Input handler flags
enum : ULONG {
    MUIIHNF_TIMER = 1u << 0,
};

// MUIM_HandleEvent results and event handler flags
enum : ULONG {
    MUI_EventHandlerRC_Eat = 1u << 0,
};
enum : UWORD {
    MUI_EHF_ALWAYSKEYS = 1u << 0,
};

// Keys of the toolkit's own keyboard control, as MUIM_HandleEvent sees them.
enum : LONG {
    MUIKEY_RELEASE = -2,
    MUIKEY_NONE = -1,
    MUIKEY_PRESS = 0,
    MUIKEY_TOGGLE = 1,
    MUIKEY_UP = 2,
    MUIKEY_DOWN = 3,
    MUIKEY_LEFT = 4,
    MUIKEY_RIGHT = 5,
    MUIKEY_GADGET_NEXT = 6,
    MUIKEY_GADGET_PREV = 7,
    MUIKEY_GADGET_OFF = 8,
    MUIKEY_WINDOW_CLOSE = 9,
};

// ---- Records -----------------------------------------------------------------------
constexpr WORD MUI_MAXMAX = 10000;

struct MUI_MinMax {
    WORD MinWidth;
    WORD MinHeight;
    WORD MaxWidth;
    WORD MaxHeight;
    WORD DefWidth;
    WORD DefHeight;
};

// A timer (MUIIHNF_TIMER: ihn_Millis milliseconds, repeating until removed) or a signal
// handler (ihn_Signals). The toolkit keeps its schedule elsewhere: the node may be
// cleared and filled again whenever it is not installed.
struct MUI_InputHandlerNode {
    struct MinNode ihn_Node;
    Object *ihn_Object;
    union {
        ULONG ihn_Signals;
        struct {
            UWORD ihn_Millis;
            UWORD ihn_Current;
        };
    };
    ULONG ihn_Flags;
    ULONG ihn_Method;
};

struct MUI_EventHandlerNode {
    struct MinNode ehn_Node;
    BYTE ehn_Reserved;
    BYTE ehn_Priority;
    UWORD ehn_Flags;
    Object *ehn_Object;
    struct IClass *ehn_Class;  // the class whose dispatcher gets MUIM_HandleEvent, or NULL
    ULONG ehn_Events;          // IDCMP_ classes wanted
};

struct MUI_GlobalInfo {
    Object *mgi_ApplicationObject;
    APTR mgi_Private;
};

struct MUI_RenderInfo {
    Object *mri_WindowObject;
    struct Screen *mri_Screen;
    struct DrawInfo *mri_DrawInfo;
    UWORD *mri_Pens;
    struct Window *mri_Window;
    struct RastPort *mri_RastPort;
    ULONG mri_Flags;
    APTR mri_Private;
};

// The data of every Notify object, at the very start of the object.
struct MUI_NotifyData {
    struct MUI_GlobalInfo *mnd_GlobalInfo;  // set while the object belongs to an application
    IPTR mnd_UserData;
    ULONG mnd_ObjectID;
    ULONG mnd_Flags;                   // the toolkit's own
    Object *mnd_Parent;                // the object whose child this one is, or NULL
    struct MinList mnd_Notifications;  // the toolkit's own
    ULONG mnd_Firing;                  // the toolkit's own
    ULONG mnd_Reserved;
};

// The data of every Area object, at a fixed offset behind the Notify data.
struct MUI_AreaData {
    struct MUI_RenderInfo *mad_RenderInfo;  // set from MUIM_Setup to MUIM_Cleanup
    struct TextFont *mad_Font;
    struct MUI_MinMax mad_MinMax;
    struct IBox mad_Box;  // the object's box in the window, borders included
    BYTE mad_addleft;     // from the box to the inner box
    BYTE mad_addtop;
    BYTE mad_subwidth;
    BYTE mad_subheight;
    ULONG mad_Flags;  // MADF_ state bits (the toolkit's own above bit 1)
    APTR mad_Private;
};

constexpr std::size_t MUI_NOTIFYDATA_SIZE = (sizeof(MUI_NotifyData) + 15) & ~std::size_t(15);

inline struct MUI_NotifyData *muiNotifyData(Object *obj) { return (struct MUI_NotifyData *)obj; }
inline struct MUI_AreaData *muiAreaData(Object *obj)
{
    return (struct MUI_AreaData *)((UBYTE *)obj + MUI_NOTIFYDATA_SIZE);
}
inline struct MUI_GlobalInfo *muiGlobalInfo(Object *obj) { return muiNotifyData(obj)->mnd_GlobalInfo; }
inline struct MUI_RenderInfo *muiRenderInfo(Object *obj) { return muiAreaData(obj)->mad_RenderInfo; }
inline IPTR muiUserData(Object *obj) { return muiNotifyData(obj)->mnd_UserData; }

#define _app(obj) (muiGlobalInfo(obj)->mgi_ApplicationObject)
#define _win(obj) (muiRenderInfo(obj)->mri_WindowObject)
#define _window(obj) (muiRenderInfo(obj)->mri_Window)
#define _screen(obj) (muiRenderInfo(obj)->mri_Screen)
#define _rp(obj) (muiRenderInfo(obj)->mri_RastPort)
#define _dri(obj) (muiRenderInfo(obj)->mri_DrawInfo)
#define _pens(obj) (muiRenderInfo(obj)->mri_Pens)
#define _font(obj) (muiAreaData(obj)->mad_Font)
#define _minwidth(obj) (muiAreaData(obj)->mad_MinMax.MinWidth)
#define _minheight(obj) (muiAreaData(obj)->mad_MinMax.MinHeight)
#define _maxwidth(obj) (muiAreaData(obj)->mad_MinMax.MaxWidth)
#define _maxheight(obj) (muiAreaData(obj)->mad_MinMax.MaxHeight)
#define _defwidth(obj) (muiAreaData(obj)->mad_MinMax.DefWidth)
#define _defheight(obj) (muiAreaData(obj)->mad_MinMax.DefHeight)
#define _left(obj) (muiAreaData(obj)->mad_Box.Left)
#define _top(obj) (muiAreaData(obj)->mad_Box.Top)
#define _width(obj) (muiAreaData(obj)->mad_Box.Width)
#define _height(obj) (muiAreaData(obj)->mad_Box.Height)
#define _right(obj) (_left(obj) + _width(obj) - 1)
#define _bottom(obj) (_top(obj) + _height(obj) - 1)
#define _addleft(obj) (muiAreaData(obj)->mad_addleft)
#define _addtop(obj) (muiAreaData(obj)->mad_addtop)
#define _subwidth(obj) (muiAreaData(obj)->mad_subwidth)
#define _subheight(obj) (muiAreaData(obj)->mad_subheight)
#define _mleft(obj) (_left(obj) + _addleft(obj))
#define _mtop(obj) (_top(obj) + _addtop(obj))
#define _mwidth(obj) (_width(obj) - _subwidth(obj))
#define _mheight(obj) (_height(obj) - _subheight(obj))
#define _mright(obj) (_mleft(obj) + _mwidth(obj) - 1)
#define _mbottom(obj) (_mtop(obj) + _mheight(obj) - 1)

// ---- Method messages ---------------------------------------------------------------
// Notify: when trigAttr takes trigVal (or any value, MUIV_EveryTime), send destObj the
// followParams words that follow, with MUIV_TriggerValue replaced by the new value.
struct MUIP_Notify {
    STACKED ULONG MethodID;
    STACKED ULONG TrigAttr;
    STACKED IPTR TrigVal;
    STACKED Object *DestObj;
    STACKED ULONG FollowParams;
    // followed by FollowParams words: the method id and its arguments
};
struct MUIP_Set {
    STACKED ULONG MethodID;
    STACKED ULONG Attr;
    STACKED IPTR Val;
};
struct MUIP_NoNotifySet {
    STACKED ULONG MethodID;
    STACKED ULONG Attr;
    STACKED IPTR Val;
};
struct MUIP_KillNotify {
    STACKED ULONG MethodID;
    STACKED ULONG TrigAttr;
};
struct MUIP_KillNotifyObj {
    STACKED ULONG MethodID;
    STACKED ULONG TrigAttr;
    STACKED Object *dest;
};
struct MUIP_FindUData {
    STACKED ULONG MethodID;
    STACKED IPTR udata;
};
typedef IPTR (*MUI_HookFunction)(Object *obj, IPTR *words);
struct MUIP_CallHook {
    STACKED ULONG MethodID;
    STACKED MUI_HookFunction Hook;
    // followed by the words handed to the function
};

// Application
struct MUIP_Application_NewInput {
    STACKED ULONG MethodID;
    STACKED ULONG *signal;  // in: the signals that arrived; out: the signals to wait for
};
struct MUIP_Application_ReturnID {
    STACKED ULONG MethodID;
    STACKED LONG retid;
};
struct MUIP_Application_PushMethod {
    STACKED ULONG MethodID;
    STACKED Object *dest;
    STACKED LONG count;
    // followed by count words: the method id and its arguments
};
struct MUIP_Application_AddInputHandler {
    STACKED ULONG MethodID;
    STACKED struct MUI_InputHandlerNode *ihnode;
};
struct MUIP_Application_RemInputHandler {
    STACKED ULONG MethodID;
    STACKED struct MUI_InputHandlerNode *ihnode;
};
struct MUIP_Application_AboutMUI {
    STACKED ULONG MethodID;
    STACKED Object *refwindow;
};
struct MUIP_Application_OpenConfigWindow {
    STACKED ULONG MethodID;
    STACKED ULONG flags;
};

// Window
struct MUIP_Window_Snapshot {
    STACKED ULONG MethodID;
    STACKED LONG flags;  // 1: remember the window's box under its id; 0: forget it
};
struct MUIP_Window_AddEventHandler {
    STACKED ULONG MethodID;
    STACKED struct MUI_EventHandlerNode *ehnode;
};
struct MUIP_Window_RemEventHandler {
    STACKED ULONG MethodID;
    STACKED struct MUI_EventHandlerNode *ehnode;
};

// Area
struct MUIP_Setup {
    STACKED ULONG MethodID;
    STACKED struct MUI_RenderInfo *RenderInfo;
};
struct MUIP_Cleanup {
    STACKED ULONG MethodID;
};
struct MUIP_Show {
    STACKED ULONG MethodID;
};
struct MUIP_Hide {
    STACKED ULONG MethodID;
};
struct MUIP_AskMinMax {
    STACKED ULONG MethodID;
    STACKED struct MUI_MinMax *MinMaxInfo;
};
struct MUIP_Draw {
    STACKED ULONG MethodID;
    STACKED ULONG flags;
};
struct MUIP_Layout {
    STACKED ULONG MethodID;
};
struct MUIP_HandleEvent {
    STACKED ULONG MethodID;
    STACKED struct IntuiMessage *imsg;
    STACKED LONG muikey;
};
struct MUIP_ContextMenuBuild {
    STACKED ULONG MethodID;
    STACKED LONG mx;
    STACKED LONG my;
};
struct MUIP_ContextMenuChoice {
    STACKED ULONG MethodID;
    STACKED Object *item;
};
struct MUIP_CreateBubble {
    STACKED ULONG MethodID;
    STACKED LONG x;
    STACKED LONG y;
    STACKED CONST_STRPTR txt;
    STACKED ULONG flags;
};
struct MUIP_DeleteBubble {
    STACKED ULONG MethodID;
    STACKED APTR bubble;
};

// Group
struct MUIP_Group_InitChange {
    STACKED ULONG MethodID;
};
struct MUIP_Group_ExitChange {
    STACKED ULONG MethodID;
};
