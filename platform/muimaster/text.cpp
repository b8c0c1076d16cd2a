// Text.mui: an Area that shows a text of its own (a copy of MUIA_Text_Contents, with
// MUIA_Text_PreParse in front) in the toolkit's escapes: "\33b" bold, "\33n" normal,
// "\33c" "\33l" "\33r" alignment, "\n" new lines. MUIA_Text_HiChar underlines the
// shortcut letter of a button. Its size is the text's: as wide as the widest line
// (wider only when MUIA_Text_SetMax is FALSE, the default) and exactly as high as its
// lines. Start at textAskMinMax.
#include "core.h"
#include "look.h"
#include "visual.h"

#include <marsh/ext/graphics.h>
#include <string>
#include <vector>

namespace {

struct TextData {
    STRPTR contents;
    STRPTR preParse;
    char hiChar;
    BOOL setMax;
    BOOL setVMax;
};

TextData *dataOf(struct IClass *cl, Object *obj) { return (TextData *)INST_DATA(cl, obj); }

std::string shownText(const TextData *data)
{
    std::string text = data->preParse ? data->preParse : "";
    if (data->contents)
        text += data->contents;
    return text;
}

// FALSE when memory ran out for a text; the slot keeps what it had.
bool takeTexts(TextData *data, const struct TagItem *tags)
{
    bool ok = true;
    struct TagItem *state = (struct TagItem *)tags;
    while (struct TagItem *tag = NextTagItem(&state)) {
        switch (tag->ti_Tag) {
        case MUIA_Text_Contents: ok &= muiReplaceText(&data->contents, (CONST_STRPTR)tag->ti_Data) != FALSE; break;
        case MUIA_Text_PreParse: ok &= muiReplaceText(&data->preParse, (CONST_STRPTR)tag->ti_Data) != FALSE; break;
        case MUIA_Text_HiChar: data->hiChar = char(tag->ti_Data); break;
        default: break;
        }
    }
    return ok;
}

IPTR textNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    obj = (Object *)DoSuperMethodA(cl, obj, (Msg)msg);
    if (!obj)
        return 0;
    TextData *data = dataOf(cl, obj);
    data->setMax = GetTagData(MUIA_Text_SetMax, FALSE, msg->ops_AttrList) != 0;
    data->setVMax = GetTagData(MUIA_Text_SetVMax, TRUE, msg->ops_AttrList) != 0;
    if (!takeTexts(data, msg->ops_AttrList)) {
        CoerceMethod(cl, obj, OM_DISPOSE);
        return 0;
    }
    return (IPTR)obj;
}

IPTR textDispose(struct IClass *cl, Object *obj, Msg msg)
{
    TextData *data = dataOf(cl, obj);
    muiFreeText(data->contents);
    muiFreeText(data->preParse);
    return DoSuperMethodA(cl, obj, msg);
}

IPTR textSet(struct IClass *cl, Object *obj, struct opSet *msg)
{
    TextData *data = dataOf(cl, obj);
    const bool changed = FindTagItem(MUIA_Text_Contents, msg->ops_AttrList) ||
                         FindTagItem(MUIA_Text_PreParse, msg->ops_AttrList);
    takeTexts(data, msg->ops_AttrList);
    IPTR result = DoSuperMethodA(cl, obj, (Msg)msg);
    if (changed)
        MUI_Redraw(obj, MADF_DRAWOBJECT);
    return result;
}

IPTR textGet(struct IClass *cl, Object *obj, struct opGet *msg)
{
    TextData *data = dataOf(cl, obj);
    switch (msg->opg_AttrID) {
    case MUIA_Text_Contents: *msg->opg_Storage = (IPTR)data->contents; return TRUE;
    case MUIA_Text_PreParse: *msg->opg_Storage = (IPTR)data->preParse; return TRUE;
    case MUIA_Text_HiChar: *msg->opg_Storage = (IPTR)(UBYTE)data->hiChar; return TRUE;
    default: return DoSuperMethodA(cl, obj, (Msg)msg);
    }
}

IPTR textAskMinMax(struct IClass *cl, Object *obj, struct MUIP_AskMinMax *msg)
{
    DoSuperMethodA(cl, obj, (Msg)msg);
    TextData *data = dataOf(cl, obj);
    const MuiTextSize size = muiMeasureText(muiParseText(shownText(data)), MARSH_DEFAULT_FONT_SIZE);
    struct MUI_MinMax *mm = msg->MinMaxInfo;
    mm->MinWidth += WORD(size.width);
    mm->DefWidth += WORD(size.width);
    mm->MaxWidth = data->setMax ? WORD(mm->MaxWidth + size.width) : MUI_MAXMAX;
    mm->MinHeight += WORD(size.height);
    mm->DefHeight += WORD(size.height);
    mm->MaxHeight = data->setVMax ? WORD(mm->MaxHeight + size.height) : MUI_MAXMAX;
    return 0;
}

IPTR textDraw(struct IClass *cl, Object *obj, struct MUIP_Draw *msg)
{
    IPTR result = DoSuperMethodA(cl, obj, (Msg)msg);
    if (!(msg->flags & (MADF_DRAWOBJECT | MADF_DRAWUPDATE)) || !(muiAreaData(obj)->mad_Flags & MADF_MARSH_SHOWN))
        return result;
    TextData *data = dataOf(cl, obj);
    const std::vector<MuiTextLine> lines = muiParseText(shownText(data));
    const MuiTextSize size = muiMeasureText(lines, MARSH_DEFAULT_FONT_SIZE);
    // Centred across: a text given more height than it needs sits in the middle.
    const LONG top = _mtop(obj) + (_mheight(obj) - size.height) / 2;
    IPTR disabled = FALSE;
    GetAttr(MUIA_Disabled, obj, &disabled);
    muiDrawText(_rp(obj), lines, MARSH_DEFAULT_FONT_SIZE, _mleft(obj), top, _mwidth(obj),
                disabled ? muiLook().shadow : muiLook().text, data->hiChar);
    return result;
}

}  // namespace

const ULONG MUI_TEXT_DATA_SIZE = sizeof(TextData);

IPTR muiTextDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: return textNew(cl, obj, (struct opSet *)msg);
    case OM_DISPOSE: return textDispose(cl, obj, msg);
    case OM_SET: return textSet(cl, obj, (struct opSet *)msg);
    case OM_GET: return textGet(cl, obj, (struct opGet *)msg);
    case MUIM_AskMinMax: return textAskMinMax(cl, obj, (struct MUIP_AskMinMax *)msg);
    case MUIM_Draw: return textDraw(cl, obj, (struct MUIP_Draw *)msg);
    default: return DoSuperMethodA(cl, obj, msg);
    }
}
