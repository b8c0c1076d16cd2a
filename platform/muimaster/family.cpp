// Family.mui: a Notify object with an ordered list of children, the base of the menu
// classes. It owns its children: disposing of a family disposes of them all. Start at
// familyNew: a child given as NULL at creation (a constructor that failed further down
// the tree) makes the whole family fail, and the children that were given are disposed
// of, so a tree built in one expression either exists whole or not at all.
#include "core.h"

#include <marsh/exec.h>

namespace {

struct FamilyData {
    struct MinList children;
};

FamilyData *dataOf(struct IClass *cl, Object *obj) { return (FamilyData *)INST_DATA(cl, obj); }

bool anyChildMissing(const struct TagItem *tags)
{
    struct TagItem *state = (struct TagItem *)tags;
    while (struct TagItem *tag = NextTagItem(&state))
        if (tag->ti_Tag == MUIA_Family_Child && !tag->ti_Data)
            return true;
    return false;
}

void disposeGivenChildren(const struct TagItem *tags)
{
    struct TagItem *state = (struct TagItem *)tags;
    while (struct TagItem *tag = NextTagItem(&state))
        if (tag->ti_Tag == MUIA_Family_Child)
            MUI_DisposeObject((Object *)tag->ti_Data);
}

void adopt(struct IClass *cl, Object *obj, Object *child)
{
    DoMethod(child, OM_ADDTAIL, &dataOf(cl, obj)->children);
    muiAttach(child, obj, muiGlobalInfo(obj));
}

IPTR familyNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    if (anyChildMissing(msg->ops_AttrList)) {
        disposeGivenChildren(msg->ops_AttrList);
        return 0;
    }
    obj = (Object *)DoSuperMethodA(cl, obj, (Msg)msg);
    if (!obj) {
        disposeGivenChildren(msg->ops_AttrList);
        return 0;
    }
    NewList(&dataOf(cl, obj)->children);
    struct TagItem *state = msg->ops_AttrList;
    while (struct TagItem *tag = NextTagItem(&state))
        if (tag->ti_Tag == MUIA_Family_Child)
            adopt(cl, obj, (Object *)tag->ti_Data);
    return (IPTR)obj;
}

IPTR familyDispose(struct IClass *cl, Object *obj, Msg msg)
{
    FamilyData *data = dataOf(cl, obj);
    while (Object *child = muiNextChild(&data->children, nullptr)) {
        DoMethod(child, OM_REMOVE);
        MUI_DisposeObject(child);
    }
    return DoSuperMethodA(cl, obj, msg);
}

IPTR familyAddMember(struct IClass *cl, Object *obj, struct opMember *msg)
{
    // A child lies in one list only; adding it twice would tear the other list apart.
    if (!msg->opam_Object || muiNotifyData(msg->opam_Object)->mnd_Parent)
        return FALSE;
    adopt(cl, obj, msg->opam_Object);
    return TRUE;
}

IPTR familyRemMember(Object *obj, struct opMember *msg)
{
    if (!msg->opam_Object || muiNotifyData(msg->opam_Object)->mnd_Parent != obj)
        return FALSE;
    DoMethod(msg->opam_Object, OM_REMOVE);
    muiDetach(msg->opam_Object);
    return TRUE;
}

IPTR familyGet(struct IClass *cl, Object *obj, struct opGet *msg)
{
    if (msg->opg_AttrID == MUIA_Family_List) {
        *msg->opg_Storage = (IPTR)&dataOf(cl, obj)->children;
        return TRUE;
    }
    return DoSuperMethodA(cl, obj, (Msg)msg);
}

// Children are searched in order, depth first, after the family itself.
IPTR familyFindUData(struct IClass *cl, Object *obj, Msg msg)
{
    if (IPTR found = DoSuperMethodA(cl, obj, msg))
        return found;
    FamilyData *data = dataOf(cl, obj);
    for (Object *child = muiNextChild(&data->children, nullptr); child; child = muiNextChild(&data->children, child))
        if (IPTR found = DoMethodA(child, msg))
            return found;
    return 0;
}

// The children follow their family into (and out of) an application.
IPTR familyPassToChildren(struct IClass *cl, Object *obj, Msg msg, bool attach)
{
    IPTR result = DoSuperMethodA(cl, obj, msg);
    FamilyData *data = dataOf(cl, obj);
    for (Object *child = muiNextChild(&data->children, nullptr); child; child = muiNextChild(&data->children, child)) {
        if (attach)
            muiAttach(child, obj, muiGlobalInfo(obj));
        else
            muiDetach(child);
    }
    return result;
}

}  // namespace

const ULONG MUI_FAMILY_DATA_SIZE = sizeof(FamilyData);

IPTR muiFamilyDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: return familyNew(cl, obj, (struct opSet *)msg);
    case OM_DISPOSE: return familyDispose(cl, obj, msg);
    case OM_GET: return familyGet(cl, obj, (struct opGet *)msg);
    case OM_ADDMEMBER: return familyAddMember(cl, obj, (struct opMember *)msg);
    case OM_REMMEMBER: return familyRemMember(obj, (struct opMember *)msg);
    case MUIM_FindUData: return familyFindUData(cl, obj, msg);
    case MUIM_Marsh_Attach: return familyPassToChildren(cl, obj, msg, true);
    case MUIM_Marsh_Detach: return familyPassToChildren(cl, obj, msg, false);
    default: return DoSuperMethodA(cl, obj, msg);
    }
}

Object *muiNextChild(struct MinList *list, Object *child)
{
    struct MinNode *node = child ? GetSucc(&OBJECT_HEADER(child)->o_Node) : GetHead(list);
    return node ? OBJECT_FROM_NODE(node) : nullptr;
}

struct MinList *muiFamilyList(Object *family)
{
    IPTR list = 0;
    GetAttr(MUIA_Family_List, family, &list);
    return (struct MinList *)list;
}
