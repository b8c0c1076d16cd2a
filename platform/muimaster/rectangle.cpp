// Rectangle.mui: empty space that stretches as far as its weights allow, or, with
// MUIA_Rectangle_HBar / _VBar, a separator line through its middle. It draws nothing
// else; its size comes from the fixed sizes it was given (MUIA_FixHeightTxt: exactly
// as high as that text), which Area applies.
#include "core.h"
#include "look.h"
#include "visual.h"

namespace {

// Both the size calculation and the centring use this, but the draw code paints exactly two
// one-pixel lines. Changing the value alone moves the groove and alters its reserved space without
// making it thicker.
constexpr WORD BAR_THICKNESS = 2;  // a groove: one dark and one light line

struct RectangleData {
    BOOL hbar;
    BOOL vbar;
};

RectangleData *dataOf(struct IClass *cl, Object *obj) { return (RectangleData *)INST_DATA(cl, obj); }

IPTR rectangleNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    // For OM_NEW the incoming obj is not yet an instance, so the instance data can be reached only
    // after the superclass has returned the new object.
    obj = (Object *)DoSuperMethodA(cl, obj, (Msg)msg);
    if (!obj)
        return 0;
    RectangleData *data = dataOf(cl, obj);
    data->hbar = GetTagData(MUIA_Rectangle_HBar, FALSE, msg->ops_AttrList) != 0;
    data->vbar = GetTagData(MUIA_Rectangle_VBar, FALSE, msg->ops_AttrList) != 0;
    return (IPTR)obj;
}

IPTR rectangleGet(struct IClass *cl, Object *obj, struct opGet *msg)
{
    RectangleData *data = dataOf(cl, obj);
    switch (msg->opg_AttrID) {
    case MUIA_Rectangle_HBar: *msg->opg_Storage = data->hbar; return TRUE;
    case MUIA_Rectangle_VBar: *msg->opg_Storage = data->vbar; return TRUE;
    default: return DoSuperMethodA(cl, obj, (Msg)msg);
    }
}

IPTR rectangleAskMinMax(struct IClass *cl, Object *obj, struct MUIP_AskMinMax *msg)
{
    // The superclass fills in MinMaxInfo first; the bar thickness is then added to its figures.
    DoSuperMethodA(cl, obj, (Msg)msg);
    RectangleData *data = dataOf(cl, obj);
    struct MUI_MinMax *mm = msg->MinMaxInfo;
    if (data->hbar) {
        mm->MinHeight += BAR_THICKNESS;
        mm->DefHeight += BAR_THICKNESS;
    }
    if (data->vbar) {
        mm->MinWidth += BAR_THICKNESS;
        mm->DefWidth += BAR_THICKNESS;
    }
    // Assigned, not added: the superclass's maximum is replaced whether or not there is a bar.
    mm->MaxWidth = MUI_MAXMAX;
    mm->MaxHeight = MUI_MAXMAX;
    return 0;
}

IPTR rectangleDraw(struct IClass *cl, Object *obj, struct MUIP_Draw *msg)
{
    IPTR result = DoSuperMethodA(cl, obj, (Msg)msg);
    if (!(msg->flags & MADF_DRAWOBJECT) || !(muiAreaData(obj)->mad_Flags & MADF_MARSH_SHOWN))
        return result;
    RectangleData *data = dataOf(cl, obj);
    const MuiLook &look = muiLook();
    if (data->hbar) {
        // With top 10 and height 21 the offset is (21 - 2) / 2 = 9, so the lines take rows 19 and
        // 20, with nine rows above and ten below.
        const LONG y = _mtop(obj) + (_mheight(obj) - BAR_THICKNESS) / 2;
        muiFillBox(_rp(obj), _mleft(obj), y, _mwidth(obj), 1, look.shadow);
        muiFillBox(_rp(obj), _mleft(obj), y + 1, _mwidth(obj), 1, look.shine);
    }
    if (data->vbar) {
        // With both bars set, this one is painted second and covers the horizontal one where they
        // cross.
        const LONG x = _mleft(obj) + (_mwidth(obj) - BAR_THICKNESS) / 2;
        muiFillBox(_rp(obj), x, _mtop(obj), 1, _mheight(obj), look.shadow);
        muiFillBox(_rp(obj), x + 1, _mtop(obj), 1, _mheight(obj), look.shine);
    }
    return result;
}

}  // namespace

// RectangleData is private to this unit, so its size is exported for whoever creates the class.
const ULONG MUI_RECTANGLE_DATA_SIZE = sizeof(RectangleData);

IPTR muiRectangleDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: return rectangleNew(cl, obj, (struct opSet *)msg);
    case OM_GET: return rectangleGet(cl, obj, (struct opGet *)msg);
    case MUIM_AskMinMax: return rectangleAskMinMax(cl, obj, (struct MUIP_AskMinMax *)msg);
    case MUIM_Draw: return rectangleDraw(cl, obj, (struct MUIP_Draw *)msg);
    // OM_SET also ends up here, so the bar flags keep the values read in rectangleNew.
    default: return DoSuperMethodA(cl, obj, msg);
    }
}
