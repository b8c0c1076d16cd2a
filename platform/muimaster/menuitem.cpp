// Menuitem.mui: one item of a menu (or of an item's submenu: its children). It owns
// copies of its title and shortcut and its check state. Start at itemChoose, which the
// visual half calls when the user picks the item: the check mark changes first, then
// MUIA_Menuitem_Trigger is set, which is never turned into TAG_IGNORE, so that
// MUIV_EveryTime notifications on it fire at every choice.
#include "core.h"

namespace {

// The four BOOL fields hold just 0 or 1: itemNew and itemSet both reduce tag data with "!= 0", and
// itemSet's test for an unchanged value relies on that.
struct MenuitemData {
    STRPTR title;  // or NM_BARLABEL for a separator
    STRPTR shortcut;
    LONG exclude;  // bit n: choosing this unchecks the n-th item of the same menu
    IPTR trigger;
    BOOL checkit;
    BOOL checked;
    BOOL toggle;
    BOOL enabled;
};

MenuitemData *dataOf(struct IClass *cl, Object *obj) { return (MenuitemData *)INST_DATA(cl, obj); }

// Booleans that may change: a set that leaves one as it is fires nothing.
BOOL *booleanSlot(MenuitemData &data, Tag tag)
{
    switch (tag) {
    case MUIA_Menuitem_Checkit: return &data.checkit;
    case MUIA_Menuitem_Checked: return &data.checked;
    case MUIA_Menuitem_Toggle: return &data.toggle;
    case MUIA_Menuitem_Enabled: return &data.enabled;
    default: return nullptr;
    }
}

// Takes the texts in list order, so a repeated tag ends with its last value. It stops at the first
// copy that fails: that slot keeps its old text, while texts taken earlier in the list stay
// replaced.
bool takeTexts(MenuitemData *data, const struct TagItem *tags)
{
    struct TagItem *state = (struct TagItem *)tags;
    while (struct TagItem *tag = NextTagItem(&state)) {
        if (tag->ti_Tag == MUIA_Menuitem_Title && !muiReplaceText(&data->title, (CONST_STRPTR)tag->ti_Data))
            return false;
        if (tag->ti_Tag == MUIA_Menuitem_Shortcut && !muiReplaceText(&data->shortcut, (CONST_STRPTR)tag->ti_Data))
            return false;
    }
    return true;
}

IPTR itemNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    obj = (Object *)DoSuperMethodA(cl, obj, (Msg)msg);
    if (!obj)
        return 0;
    MenuitemData *data = dataOf(cl, obj);
    const struct TagItem *tags = msg->ops_AttrList;
    data->checkit = GetTagData(MUIA_Menuitem_Checkit, FALSE, tags) != 0;
    data->checked = GetTagData(MUIA_Menuitem_Checked, FALSE, tags) != 0;
    data->toggle = GetTagData(MUIA_Menuitem_Toggle, FALSE, tags) != 0;
    data->enabled = GetTagData(MUIA_Menuitem_Enabled, TRUE, tags) != 0;
    data->exclude = (LONG)GetTagData(MUIA_Menuitem_Exclude, 0, tags);
    if (!takeTexts(data, tags)) {
        // Disposal also releases a title that was copied before the shortcut failed. Coercing to
        // this class keeps a subclass's dispatcher out of an object it has not set up.
        CoerceMethod(cl, obj, OM_DISPOSE);
        return 0;
    }
    return (IPTR)obj;
}

IPTR itemDispose(struct IClass *cl, Object *obj, Msg msg)
{
    MenuitemData *data = dataOf(cl, obj);
    // A separator's title is the NM_BARLABEL marker and not allocated memory; muiFreeText
    // recognises it, so a bare FreeVec must not replace this call.
    muiFreeText(data->title);
    muiFreeText(data->shortcut);
    return DoSuperMethodA(cl, obj, msg);
}

IPTR itemSet(struct IClass *cl, Object *obj, struct opSet *msg)
{
    MenuitemData *data = dataOf(cl, obj);
    // The text tags stay in the list, so the superclass receives the caller's pointers and not the
    // copies made here.
    takeTexts(data, msg->ops_AttrList);
    struct TagItem *state = msg->ops_AttrList;
    while (struct TagItem *tag = NextTagItem(&state)) {
        // The slot is updated before the superclass call, so an action fired by the change already
        // reads the new state from itemGet.
        if (BOOL *slot = booleanSlot(*data, tag->ti_Tag)) {
            const BOOL value = tag->ti_Data != 0;
            if (value == *slot)
                tag->ti_Tag = TAG_IGNORE;
            *slot = value;
        } else if (tag->ti_Tag == MUIA_Menuitem_Exclude) {
            data->exclude = (LONG)tag->ti_Data;
        } else if (tag->ti_Tag == MUIA_Menuitem_Trigger) {
            data->trigger = tag->ti_Data;
        }
    }
    return DoSuperMethodA(cl, obj, (Msg)msg);
}

IPTR itemGet(struct IClass *cl, Object *obj, struct opGet *msg)
{
    MenuitemData *data = dataOf(cl, obj);
    IPTR *store = msg->opg_Storage;
    switch (msg->opg_AttrID) {
    case MUIA_Menuitem_Title: *store = (IPTR)data->title; return TRUE;
    case MUIA_Menuitem_Shortcut: *store = (IPTR)data->shortcut; return TRUE;
    // The step through ULONG stops sign extension where IPTR is wider: a mask with bit 31 set
    // reads back as 0x80000000, not as 0xFFFFFFFF80000000.
    case MUIA_Menuitem_Exclude: *store = (IPTR)(ULONG)data->exclude; return TRUE;
    case MUIA_Menuitem_Trigger: *store = data->trigger; return TRUE;
    default:
        if (BOOL *slot = booleanSlot(*data, msg->opg_AttrID)) {
            *store = *slot;
            return TRUE;
        }
        return DoSuperMethodA(cl, obj, (Msg)msg);
    }
}

void uncheckExcluded(Object *obj, LONG exclude)
{
    // An item that has no parent has no siblings to uncheck.
    Object *menu = muiNotifyData(obj)->mnd_Parent;
    struct MinList *siblings = menu ? muiFamilyList(menu) : nullptr;
    if (!siblings || !exclude)
        return;
    ULONG position = 0;
    // Positions count from 0 and include the item itself, so an exclude of 5 (bits 0 and 2)
    // unchecks the first and third entries. The limit of 32 keeps the shift within the mask's
    // width; later entries cannot be excluded.
    for (Object *item = muiNextChild(siblings, nullptr); item && position < 32;
         item = muiNextChild(siblings, item), position++)
        if (item != obj && (ULONG(exclude) & (1u << position)))
            SetAttrs(item, MUIA_Menuitem_Checked, FALSE, TAG_DONE);
}

IPTR itemChoose(struct IClass *cl, Object *obj)
{
    MenuitemData *data = dataOf(cl, obj);
    // Disabled items and separators answer FALSE with no check mark or trigger touched.
    if (!data->enabled || data->title == NM_BARLABEL)
        return FALSE;
    if (data->checkit) {
        // Without toggle a choice can only check: choosing a checked item again leaves it checked,
        // and itemSet then silences the unchanged tag. With toggle, 1 becomes 0 and 0 becomes 1.
        const BOOL checked = data->toggle ? !data->checked : TRUE;
        // Siblings are cleared before this item is checked, so an action waiting for its check
        // mark finds the excluded ones already off. Unchecking an item leaves its siblings alone.
        if (checked)
            uncheckExcluded(obj, data->exclude);
        SetAttrs(obj, MUIA_Menuitem_Checked, checked, TAG_DONE);
    }
    // The trigger's value is the item itself, which an action can receive through
    // MUIV_TriggerValue.
    SetAttrs(obj, MUIA_Menuitem_Trigger, obj, TAG_DONE);
    return TRUE;
}

}  // namespace

const ULONG MUI_MENUITEM_DATA_SIZE = sizeof(MenuitemData);

IPTR muiMenuitemDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: return itemNew(cl, obj, (struct opSet *)msg);
    case OM_DISPOSE: return itemDispose(cl, obj, msg);
    case OM_SET: return itemSet(cl, obj, (struct opSet *)msg);
    case OM_GET: return itemGet(cl, obj, (struct opGet *)msg);
    case MUIM_Marsh_MenuChoose: return itemChoose(cl, obj);
    default: return DoSuperMethodA(cl, obj, msg);
    }
}
