// Area.mui: everything that is seen in a window. It owns an object's box and inner box,
// its frame and background, its size limits (MUIM_AskMinMax plus the fixed sizes it
// was given), its press state (buttons), its context menu and its bubbles, and the
// life cycle Setup -> Show -> Draw ... -> Hide -> Cleanup that the window runs it
// through. Start at areaSetup and muiAskMinMax.
//
// The public part of the data (MUI_AreaData) lies at the very start of this class's
// data, at a fixed offset in every object, so the access macros of muimaster.h work
// on objects of any subclass. Subclasses call the superclass first in AskMinMax and
// add their own content to the sizes it gave; in Draw the superclass paints frame and
// background, and the subclass draws on top.
#include "core.h"
#include "look.h"
#include "popups.h"
#include "visual.h"

#include <marsh/ext/graphics.h>

#include <algorithm>

namespace {

constexpr LONG DEFAULT_WEIGHT = 100;
// Stored in background, this makes effectiveBackground climb to the parent instead of looking up a
// colour.
constexpr LONG INHERIT_BACKGROUND = -1;
// Zero is a valid spacing, so "not given" needs a negative number. It is resolved on use, not when
// stored, so an object that later gets another frame also gets that frame's spacing.
constexpr LONG DEFAULT_SPACING = -1;
// computeBorders reserves this much on each side of a framed object and areaDraw keeps the fill
// off it; both go through frameBorder so that they agree.
constexpr LONG FRAME_BORDER = 2;

struct AreaData {
    struct MUI_AreaData pub;  // must stay first: the access macros find it there
    LONG frame;
    LONG background;
    BOOL fillArea;
    // Holds 0, TRUE or a menu. The value is kept as given and areaDispose does not free it.
    IPTR contextMenu;
    // This and the two texts below belong to the object: takeText replaces them and areaDispose
    // frees them.
    STRPTR shortHelp;
    STRPTR fixHeightTxt;
    STRPTR fixWidthTxt;
    // Zero or less means not fixed. These are outer sizes with the borders included, whereas the
    // two texts above give a content size to which muiAskMinMax adds the borders.
    LONG fixWidth, fixHeight;
    LONG inner[4];  // left, right, top, bottom; DEFAULT_SPACING: from the frame
    LONG horizWeight, vertWeight;
    LONG inputMode;
    char controlChar;
    BOOL cycleChain;
    BOOL selected;
    BOOL pressed;
    BOOL disabled;
    BOOL showMe;
};

// Needs no class pointer, so it works on an object of any subclass; the cast holds because pub is
// the first member. The object must be an Area, which muiIsArea can tell.
AreaData *dataOf(Object *obj) { return (AreaData *)muiAreaData(obj); }

// The space a frame leaves between its border and the contents, when not given.
LONG defaultInner(LONG frame, bool horizontal)
{
    switch (frame) {
    case MUIV_Frame_None: return 0;
    case MUIV_Frame_Button:
    case MUIV_Frame_ImageButton: return horizontal ? 6 : 2;
    case MUIV_Frame_Group: return 4;
    default: return 2;
    }
}

LONG frameBorder(LONG frame) { return frame == MUIV_Frame_None ? 0 : FRAME_BORDER; }

LONG innerSpace(const AreaData *data, int side)
{
    const bool horizontal = side < 2;
    return data->inner[side] == DEFAULT_SPACING ? defaultInner(data->frame, horizontal) : data->inner[side];
}

// Must run after every change of frame or inner, since sizes and the inner box are derived from
// these four fields. A button with default spacing gets left 2 + 6 = 8 and top 2 + 2 = 4, so
// subwidth is 16 and subheight 8.
void computeBorders(AreaData *data)
{
    const LONG border = frameBorder(data->frame);
    const LONG left = border + innerSpace(data, 0), right = border + innerSpace(data, 1);
    const LONG top = border + innerSpace(data, 2), bottom = border + innerSpace(data, 3);
    // The fields are signed bytes, hence the limit of 127. The sums are limited separately: 70 on
    // the left and 70 on the right are kept as addleft 70 and subwidth 127.
    data->pub.mad_addleft = BYTE(std::clamp<LONG>(left, 0, 127));
    data->pub.mad_addtop = BYTE(std::clamp<LONG>(top, 0, 127));
    data->pub.mad_subwidth = BYTE(std::clamp<LONG>(left + right, 0, 127));
    data->pub.mad_subheight = BYTE(std::clamp<LONG>(top + bottom, 0, 127));
}

bool takeText(STRPTR *slot, IPTR value) { return muiReplaceText(slot, (CONST_STRPTR)value) != FALSE; }

// Attributes that may be given at creation and set later alike.
void applyAttribute(AreaData *data, struct TagItem *tag)
{
    const IPTR v = tag->ti_Data;
    switch (tag->ti_Tag) {
    case MUIA_Frame:
        data->frame = (LONG)v;
        computeBorders(data);
        break;
    case MUIA_Background: data->background = (LONG)v; break;
    case MUIA_FillArea: data->fillArea = v != 0; break;
    case MUIA_ContextMenu: data->contextMenu = v; break;
    case MUIA_ShortHelp: takeText(&data->shortHelp, v); break;
    case MUIA_FixHeightTxt: takeText(&data->fixHeightTxt, v); break;
    case MUIA_FixWidthTxt: takeText(&data->fixWidthTxt, v); break;
    case MUIA_FixWidth: data->fixWidth = (LONG)v; break;
    case MUIA_FixHeight: data->fixHeight = (LONG)v; break;
    case MUIA_InnerLeft:
        data->inner[0] = (LONG)v;
        computeBorders(data);
        break;
    case MUIA_InnerRight:
        data->inner[1] = (LONG)v;
        computeBorders(data);
        break;
    case MUIA_InnerTop:
        data->inner[2] = (LONG)v;
        computeBorders(data);
        break;
    case MUIA_InnerBottom:
        data->inner[3] = (LONG)v;
        computeBorders(data);
        break;
    // Tags are applied in list order, so a MUIA_HorizWeight or MUIA_VertWeight after this one
    // overrides its half, and one before it is lost.
    case MUIA_Weight: data->horizWeight = data->vertWeight = (LONG)v; break;
    case MUIA_HorizWeight: data->horizWeight = (LONG)v; break;
    case MUIA_VertWeight: data->vertWeight = (LONG)v; break;
    case MUIA_InputMode: data->inputMode = (LONG)v; break;
    case MUIA_ControlChar: data->controlChar = char(v); break;
    case MUIA_CycleChain: data->cycleChain = v != 0; break;
    // The list also carries attributes of other classes, so an unknown tag is no error.
    default: break;
    }
}

IPTR areaNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    // In OM_NEW, obj is not yet an instance; its data may be touched only once the superclass has
    // returned the new object.
    obj = (Object *)DoSuperMethodA(cl, obj, (Msg)msg);
    if (!obj)
        return 0;
    // muiIsArea tests this flag. Without it the object would be missed by muiObjectAt and would
    // end the climb in effectiveBackground.
    muiNotifyData(obj)->mnd_Flags |= MNDF_AREA;
    AreaData *data = dataOf(obj);
    // Defaults go in before the tags are applied, or they would overwrite what the creator asked
    // for. Texts, fixed sizes and the input mode get no value here: they count on instance data
    // that starts zeroed.
    data->frame = MUIV_Frame_None;
    data->background = INHERIT_BACKGROUND;
    data->fillArea = TRUE;
    std::fill(std::begin(data->inner), std::end(data->inner), DEFAULT_SPACING);
    data->horizWeight = data->vertWeight = DEFAULT_WEIGHT;
    data->showMe = TRUE;
    computeBorders(data);
    struct TagItem *state = msg->ops_AttrList;
    while (struct TagItem *tag = NextTagItem(&state))
        applyAttribute(data, tag);
    // applyAttribute does not handle these two. The comparison with 0 stores exactly 0 or 1, which
    // changeBoolean relies on when it compares a new value with the old one.
    data->selected = GetTagData(MUIA_Selected, FALSE, msg->ops_AttrList) != 0;
    data->disabled = GetTagData(MUIA_Disabled, FALSE, msg->ops_AttrList) != 0;
    return (IPTR)obj;
}

IPTR areaDispose(struct IClass *cl, Object *obj, Msg msg)
{
    // The texts must be freed first, because the superclass call releases the memory that data
    // points to.
    AreaData *data = dataOf(obj);
    muiFreeText(data->shortHelp);
    muiFreeText(data->fixHeightTxt);
    muiFreeText(data->fixWidthTxt);
    return DoSuperMethodA(cl, obj, msg);
}

bool isShown(Object *obj) { return muiAreaData(obj)->mad_Flags & MADF_MARSH_SHOWN; }

// A boolean that does not change is no change: its tag is dropped, so nothing fires.
bool changeBoolean(BOOL *slot, struct TagItem *tag)
{
    const BOOL value = tag->ti_Data != 0;
    if (value == *slot) {
        // This writes into the caller's own tag list, so a caller cannot expect to find the list
        // unchanged after setting attributes.
        tag->ti_Tag = TAG_IGNORE;
        return false;
    }
    *slot = value;
    return true;
}

IPTR areaSet(struct IClass *cl, Object *obj, struct opSet *msg)
{
    AreaData *data = dataOf(obj);
    bool redraw = false;
    struct TagItem *state = msg->ops_AttrList;
    while (struct TagItem *tag = NextTagItem(&state)) {
        switch (tag->ti_Tag) {
        case MUIA_Selected: redraw |= changeBoolean(&data->selected, tag); break;
        // Pressed alone changes nothing that is drawn; the pushed-in look follows MUIA_Selected.
        case MUIA_Pressed: changeBoolean(&data->pressed, tag); break;
        case MUIA_Disabled: redraw |= changeBoolean(&data->disabled, tag); break;
        case MUIA_ShowMe: changeBoolean(&data->showMe, tag); break;
        case MUIA_Background:
            applyAttribute(data, tag);
            redraw = true;
            break;
        default: applyAttribute(data, tag); break;
        }
    }
    // The superclass comes after the loop: it must get the list with the unchanged booleans
    // already dropped, and whoever reads the object during this call finds the new values.
    IPTR result = DoSuperMethodA(cl, obj, (Msg)msg);
    // One redraw serves the whole list, however many tags asked for it. An object that is not
    // shown has no place to draw and gets its look from the next MUIM_Draw.
    if (redraw && isShown(obj))
        MUI_Redraw(obj, MADF_DRAWOBJECT);
    return result;
}

IPTR areaGet(struct IClass *cl, Object *obj, struct opGet *msg)
{
    AreaData *data = dataOf(obj);
    IPTR *store = msg->opg_Storage;
    switch (msg->opg_AttrID) {
    case MUIA_Frame: *store = (IPTR)data->frame; return TRUE;
    case MUIA_Background: *store = (IPTR)(SIPTR)data->background; return TRUE;
    case MUIA_FillArea: *store = data->fillArea; return TRUE;
    case MUIA_ContextMenu: *store = data->contextMenu; return TRUE;
    // Hands out the object's own string, not a copy: the caller must not free it, and it can go
    // stale when the attribute is set again.
    case MUIA_ShortHelp: *store = (IPTR)data->shortHelp; return TRUE;
    case MUIA_CycleChain: *store = data->cycleChain; return TRUE;
    case MUIA_Pressed: *store = data->pressed; return TRUE;
    case MUIA_Selected: *store = data->selected; return TRUE;
    case MUIA_Disabled: *store = data->disabled; return TRUE;
    case MUIA_ShowMe: *store = data->showMe; return TRUE;
    // One answer cannot give two weights, so MUIA_Weight reports the horizontal one even where the
    // vertical one differs.
    case MUIA_Weight:
    case MUIA_HorizWeight: *store = (IPTR)data->horizWeight; return TRUE;
    case MUIA_VertWeight: *store = (IPTR)data->vertWeight; return TRUE;
    case MUIA_InputMode: *store = (IPTR)data->inputMode; return TRUE;
    // Going through UBYTE keeps a character above 127 from being sign-extended: 0xE4 is reported
    // as 228.
    case MUIA_ControlChar: *store = (IPTR)(UBYTE)data->controlChar; return TRUE;
    case MUIA_FixHeightTxt: *store = (IPTR)data->fixHeightTxt; return TRUE;
    case MUIA_FixWidthTxt: *store = (IPTR)data->fixWidthTxt; return TRUE;
    case MUIA_Font: *store = (IPTR)data->pub.mad_Font; return TRUE;
    default: return DoSuperMethodA(cl, obj, (Msg)msg);
    }
}

// ---- Life cycle --------------------------------------------------------------------

IPTR areaSetup(Object *obj, struct MUIP_Setup *msg)
{
    // FALSE reports that setup failed; nothing in the object has been changed by then.
    if (!msg->RenderInfo)
        return FALSE;
    AreaData *data = dataOf(obj);
    // Borrowed from the caller until areaCleanup clears it. A non-null value also serves as the
    // sign that the object is set up, as in areaCreateBubble.
    data->pub.mad_RenderInfo = msg->RenderInfo;
    // The screen's font is the default face; taking it opens nothing new.
    const struct Screen *screen = msg->RenderInfo->mri_Screen;
    data->pub.mad_Font = screen && screen->Font ? screen->Font : muiFont(MARSH_DEFAULT_FONT_SIZE, false);
    computeBorders(data);
    return TRUE;
}

IPTR areaCleanup(Object *obj)
{
    AreaData *data = dataOf(obj);
    // Cleared here as well as in areaHide, so that an object cleaned up without a Hide does not
    // pass for shown while it has no render info.
    data->pub.mad_Flags &= ~MADF_MARSH_SHOWN;
    data->pub.mad_RenderInfo = nullptr;
    return TRUE;
}

IPTR areaShow(Object *obj)
{
    // Showing only sets the flag that permits drawing; the picture itself comes with a separate
    // MUIM_Draw.
    muiAreaData(obj)->mad_Flags |= MADF_MARSH_SHOWN;
    return TRUE;
}

IPTR areaHide(Object *obj)
{
    muiAreaData(obj)->mad_Flags &= ~MADF_MARSH_SHOWN;
    return TRUE;
}

IPTR areaAskMinMax(Object *obj, struct MUIP_AskMinMax *msg)
{
    struct MUI_MinMax *mm = msg->MinMaxInfo;
    const struct MUI_AreaData *pub = muiAreaData(obj);
    // Added, not assigned: muiAskMinMax starts from zeros and each class adds its share. A default
    // button (16 and 8) whose subclass needs 40 by 10 ends at a minimum of 56 by 18.
    mm->MinWidth += pub->mad_subwidth;
    mm->DefWidth += pub->mad_subwidth;
    mm->MaxWidth += pub->mad_subwidth;
    mm->MinHeight += pub->mad_subheight;
    mm->DefHeight += pub->mad_subheight;
    mm->MaxHeight += pub->mad_subheight;
    return 0;
}

// The background an object shows: its own, else that of the nearest enclosing area
// that has one, else the window's.
ULONG effectiveBackground(Object *obj)
{
    // The climb stops at the first parent that is not an Area, since dataOf would read memory
    // there that is not AreaData.
    for (Object *at = obj; at && muiIsArea(at); at = muiNotifyData(at)->mnd_Parent)
        if (dataOf(at)->background != INHERIT_BACKGROUND)
            return muiBackgroundColor(dataOf(at)->background);
    return muiBackgroundColor(MUII_WindowBack);
}

void drawFrame(Object *obj, AreaData *data)
{
    struct RastPort *rp = _rp(obj);
    const LONG l = _left(obj), t = _top(obj), w = _width(obj), h = _height(obj);
    const MuiLook &look = muiLook();
    switch (data->frame) {
    case MUIV_Frame_None: return;
    case MUIV_Frame_Button:
    case MUIV_Frame_ImageButton:
        // The outline takes the outermost pixels, so the bevel starts one pixel further in and is
        // two smaller each way. Its last argument flips with selected, which is why areaSet
        // redraws on that attribute.
        muiOutlineBox(rp, l, t, w, h, look.outline);
        muiBevel(rp, l + 1, t + 1, w - 2, h - 2, !data->selected);
        return;
    case MUIV_Frame_Group:
        // An etched line: a groove that reads as a border without weight.
        muiOutlineBox(rp, l, t, w - 1, h - 1, look.shadow);
        // Shifted by one and equally large, so both lines stay in the box: at width 10 the dark
        // one spans columns 0 to 8 and this one 1 to 9. It is drawn second and wins where they
        // cross.
        muiOutlineBox(rp, l + 1, t + 1, w - 1, h - 1, look.shine);
        return;
    default:
        muiBevel(rp, l, t, w, h, false);
        muiOutlineBox(rp, l + 1, t + 1, w - 2, h - 2, look.outline);
        return;
    }
}

IPTR areaDraw(Object *obj, struct MUIP_Draw *msg)
{
    AreaData *data = dataOf(obj);
    // A request without MADF_DRAWOBJECT, such as one for a partial update, must not wipe what the
    // subclass has already drawn.
    if (!(msg->flags & MADF_DRAWOBJECT) || !isShown(obj) || !_rp(obj))
        return 0;
    if (data->fillArea) {
        // The fill stays inside the border: a framed object of 100 by 20 at (10, 5) is filled from
        // (12, 7) over 96 by 16.
        const LONG border = frameBorder(data->frame);
        // The highlight is only for objects that take input; a selected object without an input
        // mode keeps its normal background.
        const ULONG back = data->selected && data->inputMode != MUIV_InputMode_None ? 0xC8D4E8
                                                                                    : effectiveBackground(obj);
        muiFillBox(_rp(obj), _left(obj) + border, _top(obj) + border, _width(obj) - 2 * border,
                   _height(obj) - 2 * border, back);
    }
    drawFrame(obj, data);
    return 0;
}

IPTR areaContextMenuBuild(Object *obj)
{
    const IPTR menu = dataOf(obj)->contextMenu;
    return menu > TRUE ? menu : 0;  // TRUE only says "ask me": there is no strip behind it
}

IPTR areaCreateBubble(Object *obj, struct MUIP_CreateBubble *msg)
{
    // Without render info the object is in no window that a bubble could point into.
    if (!muiRenderInfo(obj) || !msg->txt)
        return 0;
    // The position is relative to the window, and muiCreateBubble adds the window's screen
    // position. The result may be null; otherwise it is a handle to give back through
    // MUIM_DeleteBubble.
    return (IPTR)muiCreateBubble(obj, msg->x, msg->y, msg->txt);
}

IPTR areaDeleteBubble(struct MUIP_DeleteBubble *msg)
{
    // The handle is looked up among the existing bubbles, so null or one already deleted does
    // nothing.
    muiDeleteBubble(msg->bubble);
    return 0;
}

}  // namespace

// AreaData is private to these functions, so whoever creates the class learns the instance size
// from here.
const ULONG MUI_AREA_DATA_SIZE = sizeof(AreaData);

IPTR muiAreaDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: return areaNew(cl, obj, (struct opSet *)msg);
    case OM_DISPOSE: return areaDispose(cl, obj, msg);
    case OM_SET: return areaSet(cl, obj, (struct opSet *)msg);
    case OM_GET: return areaGet(cl, obj, (struct opGet *)msg);
    case MUIM_Setup: return areaSetup(obj, (struct MUIP_Setup *)msg);
    case MUIM_Cleanup: return areaCleanup(obj);
    case MUIM_Show: return areaShow(obj);
    case MUIM_Hide: return areaHide(obj);
    case MUIM_AskMinMax: return areaAskMinMax(obj, (struct MUIP_AskMinMax *)msg);
    case MUIM_Draw: return areaDraw(obj, (struct MUIP_Draw *)msg);
    // Nothing is left to do for a plain area, because muiLayout has stored the box before it sends
    // this; subclasses with contents place them here.
    case MUIM_Layout: return TRUE;
    case MUIM_HandleEvent: return 0;
    case MUIM_ContextMenuBuild: return areaContextMenuBuild(obj);
    case MUIM_ContextMenuChoice: return 0;
    case MUIM_CreateBubble: return areaCreateBubble(obj, (struct MUIP_CreateBubble *)msg);
    case MUIM_DeleteBubble: return areaDeleteBubble((struct MUIP_DeleteBubble *)msg);
    default: return DoSuperMethodA(cl, obj, msg);
    }
}

// ---- Services for the other visual classes -----------------------------------------

bool muiIsArea(Object *obj) { return obj && (muiNotifyData(obj)->mnd_Flags & MNDF_AREA); }

struct MinList *muiGroupChildren(Object *obj)
{
    // GetAttr gives 0 for an attribute the object's class does not know, so an area without
    // children yields null. The list still belongs to the group.
    IPTR list = 0;
    if (!muiIsArea(obj) || !GetAttr(MUIA_Group_ChildList, obj, &list))
        return nullptr;
    return (struct MinList *)list;
}

LONG muiAreaWeight(Object *obj, bool horizontal)
{
    const AreaData *data = dataOf(obj);
    // A negative weight counts as 0, so layouts can add up weights without a check.
    return std::max<LONG>(0, horizontal ? data->horizWeight : data->vertWeight);
}

namespace {

// Reads the font that areaSetup chose, so sizes may be asked for only after Setup.
LONG textLineHeight(Object *obj) { return muiFontHeight(_font(obj)); }

LONG textWidth(CONST_STRPTR text) { return muiMeasureText(muiParseText(text), MARSH_DEFAULT_FONT_SIZE).width; }

// Equal minimum, default and maximum make the dimension rigid. The size is limited before it is
// narrowed to WORD, so a huge request cannot wrap to a negative one.
void fixDimension(WORD *min, WORD *def, WORD *max, LONG size)
{
    *min = *def = *max = WORD(std::clamp<LONG>(size, 0, MUI_MAXMAX));
}

}  // namespace

void muiAskMinMax(Object *obj)
{
    // Must start zeroed, because the classes add to these fields.
    struct MUI_MinMax mm = {};
    DoMethod(obj, MUIM_AskMinMax, &mm);
    AreaData *data = dataOf(obj);
    const struct MUI_AreaData *pub = &data->pub;
    // Fixed sizes are applied after the whole class chain has answered, so they replace what
    // subclasses added, and a pixel size beats a text. For a default button, two lines of height
    // 11 give 8 + 22 = 30, but fixHeight 40 makes it 40.
    if (data->fixHeightTxt)
        fixDimension(&mm.MinHeight, &mm.DefHeight, &mm.MaxHeight,
                     pub->mad_subheight + LONG(muiParseText(data->fixHeightTxt).size()) * textLineHeight(obj));
    if (data->fixWidthTxt)
        fixDimension(&mm.MinWidth, &mm.DefWidth, &mm.MaxWidth, pub->mad_subwidth + textWidth(data->fixWidthTxt));
    if (data->fixHeight > 0)
        fixDimension(&mm.MinHeight, &mm.DefHeight, &mm.MaxHeight, data->fixHeight);
    if (data->fixWidth > 0)
        fixDimension(&mm.MinWidth, &mm.DefWidth, &mm.MaxWidth, data->fixWidth);
    // Keep min <= def <= max whatever a subclass wrote, so layouts never invert.
    mm.MinWidth = WORD(std::clamp<LONG>(mm.MinWidth, 0, MUI_MAXMAX));
    mm.MinHeight = WORD(std::clamp<LONG>(mm.MinHeight, 0, MUI_MAXMAX));
    // The order matters: each clamp uses a bound settled before it, and std::clamp needs its lower
    // bound not above its upper. Minimum 50, default 20 and maximum 30 become 50, 50 and 50.
    mm.MaxWidth = WORD(std::clamp<LONG>(mm.MaxWidth, mm.MinWidth, MUI_MAXMAX));
    mm.MaxHeight = WORD(std::clamp<LONG>(mm.MaxHeight, mm.MinHeight, MUI_MAXMAX));
    mm.DefWidth = WORD(std::clamp<LONG>(mm.DefWidth, mm.MinWidth, mm.MaxWidth));
    mm.DefHeight = WORD(std::clamp<LONG>(mm.DefHeight, mm.MinHeight, mm.MaxHeight));
    data->pub.mad_MinMax = mm;
}

void muiLayout(Object *obj, LONG left, LONG top, LONG width, LONG height)
{
    struct IBox &box = muiAreaData(obj)->mad_Box;
    box.Left = WORD(left);
    box.Top = WORD(top);
    // Too little room can leave a negative size, which is stored as 0.
    box.Width = WORD(std::max<LONG>(0, width));
    box.Height = WORD(std::max<LONG>(0, height));
    // Sent last, because a subclass places its contents from the box just stored.
    DoMethod(obj, MUIM_Layout);
}

bool muiAreaPressable(Object *obj)
{
    const AreaData *data = dataOf(obj);
    return data->inputMode == MUIV_InputMode_RelVerify && !data->disabled;
}

// A press selects the button and raises MUIA_Pressed; letting go inside ("released")
// drops it again, which is the click that notifications listen for. Letting go
// outside only unselects: no click happened.
void muiAreaSetPressed(Object *obj, bool down, bool released)
{
    if (down) {
        // If the object is already selected and pressed, areaSet drops both tags and nothing is
        // announced twice.
        SetAttrs(obj, MUIA_Selected, TRUE, MUIA_Pressed, TRUE, TAG_DONE);
        return;
    }
    // Unselecting comes first, so a shown button is already redrawn as released when the click's
    // notifications run.
    SetAttrs(obj, MUIA_Selected, FALSE, TAG_DONE);
    // Pressed has to fall in both cases: if it stayed TRUE, the next press would be no change and
    // would go unnoticed. MUIA_NoNotify keeps the drop silent when there was no click.
    if (released)
        SetAttrs(obj, MUIA_Pressed, FALSE, TAG_DONE);
    else
        SetAttrs(obj, MUIA_NoNotify, TRUE, MUIA_Pressed, FALSE, TAG_DONE);
}

char muiAreaControlChar(Object *obj) { return dataOf(obj)->controlChar; }

// Gives the raw value, which may be TRUE; areaContextMenuBuild returns only a real menu.
IPTR muiAreaContextMenu(Object *obj) { return dataOf(obj)->contextMenu; }

Object *muiObjectAt(Object *root, LONG x, LONG y)
{
    // A hidden object also hides its children from the search.
    if (!muiIsArea(root) || !isShown(root))
        return nullptr;
    // The right and bottom edges belong to the object: with left 5 and width 10, x from 5 to 14
    // hits.
    if (x < _left(root) || y < _top(root) || x > _right(root) || y > _bottom(root))
        return nullptr;
    // Children are asked before the object itself, so the deepest hit wins, and among overlapping
    // children the first in the list. A child is found only where it lies within its parent's box.
    if (struct MinList *children = muiGroupChildren(root))
        for (Object *child = muiNextChild(children, nullptr); child; child = muiNextChild(children, child))
            if (Object *hit = muiObjectAt(child, x, y))
                return hit;
    return root;
}
