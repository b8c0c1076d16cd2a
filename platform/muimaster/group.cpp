// Group.mui: an Area that holds other areas in a row (MUIA_Group_Horiz) or a column
// (the default) and owns them: disposing of a group disposes of its children. It
// passes the life cycle on to every child and lays them out: each child gets at least
// its minimum size along the group's direction, and the space left over is shared in
// proportion to the children's weights, never beyond a child's maximum. Across the
// direction a child fills the group up to its maximum and is centred beyond that.
//
// Start at groupNew: a child given as NULL (a constructor that failed further down)
// makes the group fail, and the children it was given are disposed of, so a tree
// built in one expression either exists whole or not at all.
#include "core.h"
#include "visual.h"

#include <algorithm>
#include <vector>

namespace {

constexpr LONG DEFAULT_SPACING = 4;

struct GroupData {
    struct MinList children;
    BOOL horizontal;
    BOOL sameSize;
    LONG horizSpacing;
    LONG vertSpacing;
};

// INST_DATA finds this class's own slice of the object, so cl must be the class the dispatcher was
// called with, not the object's true class, which may be a subclass.
GroupData *dataOf(struct IClass *cl, Object *obj) { return (GroupData *)INST_DATA(cl, obj); }

template <typename F>
void forEachChild(GroupData *data, F f)
{
    // The successor is fetched before f runs, so f may unlink or dispose of the child it is given.
    // It must not remove the one after it.
    for (Object *child = muiNextChild(&data->children, nullptr), *next; child; child = next) {
        next = muiNextChild(&data->children, child);
        f(child);
    }
}

ULONG childCount(GroupData *data)
{
    ULONG count = 0;
    forEachChild(data, [&count](Object *) { count++; });
    return count;
}

bool anyChildMissing(const struct TagItem *tags)
{
    // NextTagItem moves state and steps over the control tags, so chained lists are searched too.
    // The cast only satisfies its signature; the tags are not changed.
    struct TagItem *state = (struct TagItem *)tags;
    while (struct TagItem *tag = NextTagItem(&state))
        if (tag->ti_Tag == MUIA_Group_Child && !tag->ti_Data)
            return true;
    return false;
}

// Used on both failure paths of groupNew. When a child is missing, its NULL is passed on as well,
// so this relies on MUI_DisposeObject accepting NULL.
void disposeGivenChildren(const struct TagItem *tags)
{
    struct TagItem *state = (struct TagItem *)tags;
    while (struct TagItem *tag = NextTagItem(&state))
        if (tag->ti_Tag == MUIA_Group_Child)
            MUI_DisposeObject((Object *)tag->ti_Data);
}

// Links the child at the tail, so children keep the order in which they were given, which is also
// their order on screen. The caller must have made sure that the child has no parent yet.
void adopt(Object *obj, GroupData *data, Object *child)
{
    DoMethod(child, OM_ADDTAIL, &data->children);
    muiAttach(child, obj, muiGlobalInfo(obj));
}

void takeSpacing(GroupData *data, const struct TagItem *tags)
{
    struct TagItem *state = (struct TagItem *)tags;
    while (struct TagItem *tag = NextTagItem(&state)) {
        switch (tag->ti_Tag) {
        // Tags apply in list order, so a later one wins: Spacing 8 followed by HorizSpacing 2
        // gives 2 across and 8 down, while the reverse order gives 8 for both.
        case MUIA_Group_Spacing: data->horizSpacing = data->vertSpacing = (LONG)tag->ti_Data; break;
        case MUIA_Group_HorizSpacing: data->horizSpacing = (LONG)tag->ti_Data; break;
        case MUIA_Group_VertSpacing: data->vertSpacing = (LONG)tag->ti_Data; break;
        case MUIA_Group_SameSize: data->sameSize = tag->ti_Data != 0; break;
        default: break;
        }
    }
}

// Takes ownership of the given children as soon as it is called: on either failure they are
// disposed of here, so the caller must not dispose of them again.
IPTR groupNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    const struct TagItem *tags = msg->ops_AttrList;
    if (anyChildMissing(tags)) {
        disposeGivenChildren(tags);
        return 0;
    }
    // Until the superclass returns, obj is not an instance of this class, so dataOf may only be
    // used after this call has succeeded.
    obj = (Object *)DoSuperMethodA(cl, obj, (Msg)msg);
    if (!obj) {
        disposeGivenChildren(tags);
        return 0;
    }
    GroupData *data = dataOf(cl, obj);
    // The list header must be initialised before the first adopt, which links into it.
    NewList(&data->children);
    data->horizontal = GetTagData(MUIA_Group_Horiz, FALSE, tags) != 0;
    // The defaults come before takeSpacing, so that they hold only where no tag replaces them.
    data->horizSpacing = data->vertSpacing = DEFAULT_SPACING;
    takeSpacing(data, tags);
    struct TagItem *state = (struct TagItem *)tags;
    while (struct TagItem *tag = NextTagItem(&state))
        if (tag->ti_Tag == MUIA_Group_Child)
            adopt(obj, data, (Object *)tag->ti_Data);
    return (IPTR)obj;
}

IPTR groupDispose(struct IClass *cl, Object *obj, Msg msg)
{
    GroupData *data = dataOf(cl, obj);
    // Takes the first child until none is left. Unlinking before disposal keeps the list from
    // pointing at a freed object, and the superclass call comes last because it ends the life of
    // data.
    while (Object *child = muiNextChild(&data->children, nullptr)) {
        DoMethod(child, OM_REMOVE);
        MUI_DisposeObject(child);
    }
    return DoSuperMethodA(cl, obj, msg);
}

// Only the stored values change here; groupAskMinMax and groupLayout read them afresh the next
// time they run. The superclass gets the whole list too, for the attributes it handles.
IPTR groupSet(struct IClass *cl, Object *obj, struct opSet *msg)
{
    GroupData *data = dataOf(cl, obj);
    takeSpacing(data, msg->ops_AttrList);
    if (struct TagItem *horiz = FindTagItem(MUIA_Group_Horiz, msg->ops_AttrList))
        data->horizontal = horiz->ti_Data != 0;
    return DoSuperMethodA(cl, obj, (Msg)msg);
}

IPTR groupGet(struct IClass *cl, Object *obj, struct opGet *msg)
{
    GroupData *data = dataOf(cl, obj);
    switch (msg->opg_AttrID) {
    case MUIA_Group_ChildList:
    // Hands out the live list, not a copy: it changes as members come and go, and it is valid only
    // as long as the group.
    case MUIA_Family_List: *msg->opg_Storage = (IPTR)&data->children; return TRUE;
    case MUIA_Group_Horiz: *msg->opg_Storage = data->horizontal; return TRUE;
    default: return DoSuperMethodA(cl, obj, (Msg)msg);
    }
}

IPTR groupAddMember(Object *obj, GroupData *data, struct opMember *msg)
{
    // A child lies in one list only; adding it twice would tear the other list apart.
    if (!msg->opam_Object || muiNotifyData(msg->opam_Object)->mnd_Parent)
        return FALSE;
    adopt(obj, data, msg->opam_Object);
    return TRUE;
}

// Refuses an object whose parent is not this group. After a successful removal the group no longer
// disposes of the child; that falls to the caller.
IPTR groupRemMember(Object *obj, struct opMember *msg)
{
    if (!msg->opam_Object || muiNotifyData(msg->opam_Object)->mnd_Parent != obj)
        return FALSE;
    DoMethod(msg->opam_Object, OM_REMOVE);
    muiDetach(msg->opam_Object);
    return TRUE;
}

// Searches depth first: the group itself, then its children in order, where a child group repeats
// the same search. The loop is written out because forEachChild cannot stop at the first match.
IPTR groupFindUData(struct IClass *cl, Object *obj, Msg msg)
{
    if (IPTR found = DoSuperMethodA(cl, obj, msg))
        return found;
    GroupData *data = dataOf(cl, obj);
    for (Object *child = muiNextChild(&data->children, nullptr); child; child = muiNextChild(&data->children, child))
        if (IPTR found = DoMethodA(child, msg))
            return found;
    return 0;
}

IPTR groupPassAttach(struct IClass *cl, Object *obj, Msg msg, bool attach)
{
    // The superclass goes first, so the children are attached with the global info the group has
    // after handling the message itself.
    IPTR result = DoSuperMethodA(cl, obj, msg);
    forEachChild(dataOf(cl, obj), [obj, attach](Object *child) {
        if (attach)
            muiAttach(child, obj, muiGlobalInfo(obj));
        else
            muiDetach(child);
    });
    return result;
}

// ---- Life cycle --------------------------------------------------------------------

IPTR groupSetup(struct IClass *cl, Object *obj, Msg msg)
{
    if (!DoSuperMethodA(cl, obj, msg))
        return FALSE;
    GroupData *data = dataOf(cl, obj);
    for (Object *child = muiNextChild(&data->children, nullptr); child; child = muiNextChild(&data->children, child)) {
        if (DoMethodA(child, msg))
            continue;
        // Undo exactly what was done: the children before this one, then ourselves.
        for (Object *done = muiNextChild(&data->children, nullptr); done != child;
             done = muiNextChild(&data->children, done))
            DoMethod(done, MUIM_Cleanup);
        // This goes to the superclass only. Sending MUIM_Cleanup to obj would run
        // groupChildrenFirst and clean up children that were never set up: with A, B and C where B
        // fails, only A may get it.
        DoSuperMethod(cl, obj, MUIM_Cleanup);
        return FALSE;
    }
    return TRUE;
}

// Serves Cleanup and Hide, the reverse of Setup and Show: children finish while their group is
// still set up or shown.
IPTR groupChildrenFirst(struct IClass *cl, Object *obj, Msg msg)
{
    forEachChild(dataOf(cl, obj), [msg](Object *child) { DoMethodA(child, msg); });
    return DoSuperMethodA(cl, obj, msg);
}

IPTR groupSelfFirst(struct IClass *cl, Object *obj, Msg msg)
{
    IPTR result = DoSuperMethodA(cl, obj, msg);
    forEachChild(dataOf(cl, obj), [msg](Object *child) { DoMethodA(child, msg); });
    return result;
}

IPTR groupDraw(struct IClass *cl, Object *obj, struct MUIP_Draw *msg)
{
    // The group draws itself before its children, since its background would otherwise paint over
    // them.
    IPTR result = DoSuperMethodA(cl, obj, (Msg)msg);
    // Children get a fresh message with MADF_DRAWOBJECT alone, so other flags sent to the group do
    // not reach them.
    if (msg->flags & MADF_DRAWOBJECT)
        forEachChild(dataOf(cl, obj), [](Object *child) { DoMethod(child, MUIM_Draw, MADF_DRAWOBJECT); });
    return result;
}

LONG spacingOf(GroupData *data) { return data->horizontal ? data->horizSpacing : data->vertSpacing; }

// Sums the children's sizes along the group and takes the largest across it, then adds both to
// what the superclass reported. In a row, minimum sizes of 30x20 and 50x12 with spacing 4 add 84
// to the width and 20 to the height.
IPTR groupAskMinMax(struct IClass *cl, Object *obj, struct MUIP_AskMinMax *msg)
{
    DoSuperMethodA(cl, obj, (Msg)msg);
    GroupData *data = dataOf(cl, obj);
    const bool horiz = data->horizontal;
    LONG minAlong = 0, defAlong = 0, maxAlong = 0, minAcross = 0, defAcross = 0, maxAcross = 0;
    forEachChild(data, [&](Object *child) {
        muiAskMinMax(child);
        const struct MUI_MinMax &mm = muiAreaData(child)->mad_MinMax;
        minAlong += horiz ? mm.MinWidth : mm.MinHeight;
        defAlong += horiz ? mm.DefWidth : mm.DefHeight;
        maxAlong += horiz ? mm.MaxWidth : mm.MaxHeight;
        minAcross = std::max<LONG>(minAcross, horiz ? mm.MinHeight : mm.MinWidth);
        defAcross = std::max<LONG>(defAcross, horiz ? mm.DefHeight : mm.DefWidth);
        maxAcross = std::max<LONG>(maxAcross, horiz ? mm.MaxHeight : mm.MaxWidth);
    });
    const ULONG count = childCount(data);
    // The test matters for an empty group, where count - 1 would wrap round and yield a gap of
    // minus one spacing.
    const LONG gaps = count > 1 ? LONG(count - 1) * spacingOf(data) : 0;
    minAlong += gaps;
    defAlong += gaps;
    maxAlong += gaps;
    struct MUI_MinMax *mm = msg->MinMaxInfo;
    // The sum is capped while still a LONG. Four children with a maximum of 10000 reach 40000,
    // which a WORD cannot hold.
    auto add = [](WORD &slot, LONG value) { slot = WORD(std::min<LONG>(slot + value, MUI_MAXMAX)); };
    add(horiz ? mm->MinWidth : mm->MinHeight, minAlong);
    add(horiz ? mm->DefWidth : mm->DefHeight, defAlong);
    add(horiz ? mm->MaxWidth : mm->MaxHeight, maxAlong);
    add(horiz ? mm->MinHeight : mm->MinWidth, minAcross);
    add(horiz ? mm->DefHeight : mm->DefWidth, defAcross);
    add(horiz ? mm->MaxHeight : mm->MaxWidth, maxAcross);
    return 0;
}

struct Share {
    Object *child;
    LONG size, max, weight;
};

// Each child starts at its minimum; the rest goes out by weight in rounds, since a
// child that reaches its maximum hands its part back to the others.
void shareSpace(std::vector<Share> &shares, LONG space)
{
    for (const Share &s : shares)
        space -= s.size;
    // If the minimum sizes already use up the space, nothing is shared out and the children keep
    // their minimum, even if they then reach past the group's end.
    while (space > 0) {
        LONG totalWeight = 0;
        for (const Share &s : shares)
            if (s.size < s.max)
                totalWeight += s.weight;
        // No child can grow any more, because they are at their maximum or have weight 0; the rest
        // stays empty after the last child.
        if (totalWeight == 0)
            return;
        LONG given = 0, left = space;
        for (Share &s : shares) {
            if (s.size >= s.max || s.weight == 0)
                continue;
            // Parts of one round are worked out from the same space and totalWeight, so order does
            // not matter. With 100 to share, equal weights and a first child that can grow by 10
            // only, the round gives 10 and 50; the remaining 40 go to the second child in the next
            // round.
            LONG part = std::min(s.max - s.size, space * s.weight / totalWeight);
            s.size += part;
            given += part;
            left -= part;
        }
        if (given == 0) {
            // Rounding left a few pixels: one each, in order, to whoever may grow.
            for (Share &s : shares)
                if (left > 0 && s.size < s.max && s.weight > 0) {
                    // One pass is enough: when no part reached a whole pixel, fewer pixels are
                    // left than there are children to grow. Sharing 100 by weights 100 and 200
                    // gives 33 and 66, and the last pixel makes it 34 and 66.
                    s.size++;
                    left--;
                }
            return;
        }
        space = left;
    }
}

// Works from the mad_MinMax of the children, so MUIM_AskMinMax must have run since they last
// changed.
IPTR groupLayout(struct IClass *cl, Object *obj)
{
    GroupData *data = dataOf(cl, obj);
    const bool horiz = data->horizontal;
    const LONG along = horiz ? _mwidth(obj) : _mheight(obj);
    const LONG across = horiz ? _mheight(obj) : _mwidth(obj);
    const ULONG count = childCount(data);
    const LONG spacing = spacingOf(data);
    std::vector<Share> shares;
    forEachChild(data, [&](Object *child) {
        const struct MUI_MinMax &mm = muiAreaData(child)->mad_MinMax;
        shares.push_back({child, horiz ? mm.MinWidth : mm.MinHeight, horiz ? mm.MaxWidth : mm.MaxHeight,
                          muiAreaWeight(child, horiz)});
    });
    // The gaps are taken off first, just as groupAskMinMax added them: 200 pixels, three children
    // and spacing 4 leave 192 to share.
    shareSpace(shares, along - (count > 1 ? LONG(count - 1) * spacing : 0));
    LONG at = horiz ? _mleft(obj) : _mtop(obj);
    for (const Share &s : shares) {
        const struct MUI_MinMax &mm = muiAreaData(s.child)->mad_MinMax;
        const LONG maxAcross = horiz ? mm.MaxHeight : mm.MaxWidth, minAcross = horiz ? mm.MinHeight : mm.MinWidth;
        // The minimum wins over the available room. With 100 across, a maximum of 40 gives size 40
        // and an offset of 30; with 20 across, a minimum of 30 gives an offset of -5, so the child
        // sticks out on both sides.
        const LONG size = std::max(minAcross, std::min(across, maxAcross));
        const LONG offset = (horiz ? _mtop(obj) : _mleft(obj)) + (across - size) / 2;
        if (horiz)
            muiLayout(s.child, at, offset, s.size, size);
        else
            muiLayout(s.child, offset, at, size, s.size);
        at += s.size + spacing;
    }
    return TRUE;
}

}  // namespace

// GroupData is private to this code, so whoever creates the class takes the instance size from
// here.
const ULONG MUI_GROUP_DATA_SIZE = sizeof(GroupData);

IPTR muiGroupDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: return groupNew(cl, obj, (struct opSet *)msg);
    case OM_DISPOSE: return groupDispose(cl, obj, msg);
    case OM_SET: return groupSet(cl, obj, (struct opSet *)msg);
    case OM_GET: return groupGet(cl, obj, (struct opGet *)msg);
    case OM_ADDMEMBER: return groupAddMember(obj, dataOf(cl, obj), (struct opMember *)msg);
    case OM_REMMEMBER: return groupRemMember(obj, (struct opMember *)msg);
    case MUIM_FindUData: return groupFindUData(cl, obj, msg);
    case MUIM_Marsh_Attach: return groupPassAttach(cl, obj, msg, true);
    case MUIM_Marsh_Detach: return groupPassAttach(cl, obj, msg, false);
    case MUIM_Setup: return groupSetup(cl, obj, msg);
    case MUIM_Cleanup: return groupChildrenFirst(cl, obj, msg);
    case MUIM_Show: return groupSelfFirst(cl, obj, msg);
    case MUIM_Hide: return groupChildrenFirst(cl, obj, msg);
    case MUIM_AskMinMax: return groupAskMinMax(cl, obj, (struct MUIP_AskMinMax *)msg);
    case MUIM_Layout: return groupLayout(cl, obj);
    case MUIM_Draw: return groupDraw(cl, obj, (struct MUIP_Draw *)msg);
    // Answered with TRUE without any work and without asking the superclass.
    case MUIM_Group_InitChange:
    case MUIM_Group_ExitChange: return TRUE;
    default: return DoSuperMethodA(cl, obj, msg);
    }
}
