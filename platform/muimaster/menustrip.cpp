// Menustrip.mui: the top of a menu tree, a Family whose children are Menu objects.
// It adds only its enabled state; the tree, its disposal and MUIM_FindUData are
// Family's. The visual half shows it as a window's or an object's menu.
#include "core.h"

namespace {

struct MenustripData {
    BOOL enabled;
};

MenustripData *dataOf(struct IClass *cl, Object *obj) { return (MenustripData *)INST_DATA(cl, obj); }

IPTR menustripNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    obj = (Object *)DoSuperMethodA(cl, obj, (Msg)msg);
    if (obj)
        dataOf(cl, obj)->enabled = GetTagData(MUIA_Menustrip_Enabled, TRUE, msg->ops_AttrList) != 0;
    return (IPTR)obj;
}

IPTR menustripSet(struct IClass *cl, Object *obj, struct opSet *msg)
{
    MenustripData *data = dataOf(cl, obj);
    struct TagItem *state = msg->ops_AttrList;
    while (struct TagItem *tag = NextTagItem(&state)) {
        if (tag->ti_Tag != MUIA_Menustrip_Enabled)
            continue;
        const BOOL enabled = tag->ti_Data != 0;
        if (enabled == data->enabled)
            tag->ti_Tag = TAG_IGNORE;
        data->enabled = enabled;
    }
    return DoSuperMethodA(cl, obj, (Msg)msg);
}

IPTR menustripGet(struct IClass *cl, Object *obj, struct opGet *msg)
{
    if (msg->opg_AttrID == MUIA_Menustrip_Enabled) {
        *msg->opg_Storage = dataOf(cl, obj)->enabled;
        return TRUE;
    }
    return DoSuperMethodA(cl, obj, (Msg)msg);
}

}  // namespace

const ULONG MUI_MENUSTRIP_DATA_SIZE = sizeof(MenustripData);

IPTR muiMenustripDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: return menustripNew(cl, obj, (struct opSet *)msg);
    case OM_SET: return menustripSet(cl, obj, (struct opSet *)msg);
    case OM_GET: return menustripGet(cl, obj, (struct opGet *)msg);
    default: return DoSuperMethodA(cl, obj, msg);
    }
}
