// Menu.mui: one menu of a strip, a Family whose children are Menuitem objects. It owns
// a copy of its title; everything about the tree is Family's.
#include "core.h"

namespace {

// The title slot holds null, NM_BARLABEL or a copy from muiReplaceText, because replacing and
// disposing both hand the old value to muiFreeText. A plain caller's string must not be stored
// here directly.
struct MenuData {
    STRPTR title;
    BOOL enabled;
};

MenuData *dataOf(struct IClass *cl, Object *obj) { return (MenuData *)INST_DATA(cl, obj); }

IPTR menuNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    // The superclass creates the object, so the instance data can be reached only through the
    // pointer it returns.
    obj = (Object *)DoSuperMethodA(cl, obj, (Msg)msg);
    if (!obj)
        return 0;
    MenuData *data = dataOf(cl, obj);
    data->enabled = GetTagData(MUIA_Menu_Enabled, TRUE, msg->ops_AttrList) != 0;
    CONST_STRPTR title = (CONST_STRPTR)GetTagData(MUIA_Menu_Title, 0, msg->ops_AttrList);
    if (title && !muiReplaceText(&data->title, title)) {
        // CoerceMethod starts at this class's dispatcher even if the object belongs to a subclass,
        // whose own OM_NEW has not got past its superclass call yet.
        CoerceMethod(cl, obj, OM_DISPOSE);
        return 0;
    }
    return (IPTR)obj;
}

IPTR menuDispose(struct IClass *cl, Object *obj, Msg msg)
{
    // The text goes first, since the superclass call ends the life of the instance data.
    muiFreeText(dataOf(cl, obj)->title);
    return DoSuperMethodA(cl, obj, msg);
}

IPTR menuSet(struct IClass *cl, Object *obj, struct opSet *msg)
{
    MenuData *data = dataOf(cl, obj);
    struct TagItem *state = msg->ops_AttrList;
    while (struct TagItem *tag = NextTagItem(&state)) {
        switch (tag->ti_Tag) {
        case MUIA_Menu_Title: muiReplaceText(&data->title, (CONST_STRPTR)tag->ti_Data); break;
        case MUIA_Menu_Enabled:
            // Both sides are reduced to 0 or 1, so setting 5 on an enabled menu counts as
            // unchanged. The tag is overwritten in the caller's own list.
            if ((tag->ti_Data != 0) == (data->enabled != 0))
                tag->ti_Tag = TAG_IGNORE;
            data->enabled = tag->ti_Data != 0;
            break;
        default: break;
        }
    }
    return DoSuperMethodA(cl, obj, (Msg)msg);
}

IPTR menuGet(struct IClass *cl, Object *obj, struct opGet *msg)
{
    MenuData *data = dataOf(cl, obj);
    switch (msg->opg_AttrID) {
    // This is the object's own copy, valid until the title is replaced or the menu disposed of.
    case MUIA_Menu_Title: *msg->opg_Storage = (IPTR)data->title; return TRUE;
    case MUIA_Menu_Enabled: *msg->opg_Storage = data->enabled; return TRUE;
    default: return DoSuperMethodA(cl, obj, (Msg)msg);
    }
}

}  // namespace

const ULONG MUI_MENU_DATA_SIZE = sizeof(MenuData);

IPTR muiMenuDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: return menuNew(cl, obj, (struct opSet *)msg);
    case OM_DISPOSE: return menuDispose(cl, obj, msg);
    case OM_SET: return menuSet(cl, obj, (struct opSet *)msg);
    case OM_GET: return menuGet(cl, obj, (struct opGet *)msg);
    default: return DoSuperMethodA(cl, obj, msg);
    }
}
