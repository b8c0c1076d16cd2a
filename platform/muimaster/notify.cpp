// Notify.mui: the root of every toolkit class. It owns an object's notifications, its
// user data and its place in a tree (parent and application). Start at notifySet: every
// attribute set that reaches it fires the notifications waiting for that attribute, so
// a subclass that turns a tag into TAG_IGNORE (because nothing changed) silences it.
//
// A notification never fires again while its own action is still running: an action
// that, through other objects, sets the attribute that triggered it ends there instead
// of recursing without end. Notifications killed while the list is being walked are
// only marked and freed once the outermost walk has ended.
#include "core.h"

#include <marsh/exec.h>

#include <vector>

namespace {

// One allocation holds the node and all its words, the array running on past its declared length.
// The MinNode must stay the first member, because firstNode and nextNode cast list nodes straight
// to NotifyNode.
struct NotifyNode {
    struct MinNode node;
    ULONG trigAttr;
    IPTR trigVal;
    Object *dest;
    ULONG flags;
    ULONG wordCount;
    IPTR words[1];  // wordCount of them: the action's method id and arguments
};

// A running node is passed over by firing; a dead one is passed over by firing and killing alike,
// but stays linked so that a walk standing on it can still move on.
enum : ULONG {
    NNF_RUNNING = 1u << 0,
    NNF_DEAD = 1u << 1,
};

// A limit well beyond any real action; it only keeps a wild count from allocating.
constexpr ULONG MAX_FOLLOW_PARAMS = 256;

struct MUI_NotifyData *dataOf(Object *obj) { return muiNotifyData(obj); }

NotifyNode *firstNode(struct MUI_NotifyData *data) { return (NotifyNode *)GetHead(&data->mnd_Notifications); }
NotifyNode *nextNode(NotifyNode *node) { return (NotifyNode *)GetSucc(&node->node); }

// Call this only when mnd_Firing is 0, as it frees nodes a walk might still stand on. The
// successor is read before the node is freed.
void freeDeadNodes(struct MUI_NotifyData *data)
{
    for (NotifyNode *node = firstNode(data), *next; node; node = next) {
        next = nextNode(node);
        if (node->flags & NNF_DEAD) {
            Remove(&node->node);
            FreeVec(node);
        }
    }
}

void killNode(struct MUI_NotifyData *data, NotifyNode *node)
{
    // While anything fires, a walk may stand on this node and runAction still clears a flag in it
    // after its action, so the memory has to outlive the kill.
    if (data->mnd_Firing) {
        node->flags |= NNF_DEAD;
        return;
    }
    Remove(&node->node);
    FreeVec(node);
}

// The special destinations are resolved at each firing and not when the notification is added, so
// they follow the object's current place in the tree. The result is null when there is no such
// parent, window or application, and runAction then drops the action.
Object *resolveTarget(Object *source, Object *dest)
{
    if (dest == MUIV_Notify_Self)
        return source;
    if (dest == MUIV_Notify_Application)
        return muiFindApplication(source);
    if (dest == MUIV_Notify_Window)
        return muiFindWindow(source);
    if (dest == MUIV_Notify_Parent)
        return dataOf(source)->mnd_Parent;
    return dest;
}

void runAction(Object *source, NotifyNode *node, IPTR value)
{
    Object *target = resolveTarget(source, node->dest);
    if (!target || node->wordCount == 0)
        return;
    // The placeholders are replaced in a copy, so the node keeps them for the next firing.
    std::vector<IPTR> words(node->words, node->words + node->wordCount);
    // Word 0 is the method id and is left alone. With a value of 1, MUIV_TriggerValue becomes 1
    // and MUIV_NotTriggerValue becomes 0; any nonzero value negates to 0.
    for (std::size_t i = 1; i < node->wordCount; i++) {
        if (words[i] == MUIV_TriggerValue)
            words[i] = value;
        else if (words[i] == MUIV_NotTriggerValue)
            words[i] = !value;
    }
    // Zeros behind the given words let a method that reads more arguments than the notification
    // supplied find 0 within the vector.
    words.resize(node->wordCount + MUI_MESSAGE_PADDING, 0);
    node->flags |= NNF_RUNNING;
    DoMethodA(target, (Msg)words.data());
    node->flags &= ~NNF_RUNNING;
}

void fireNotifications(Object *obj, ULONG attr, IPTR value)
{
    struct MUI_NotifyData *data = dataOf(obj);
    // This is a count and not a flag because an action may set another attribute of the same
    // object and start a nested walk. Dead nodes are freed only when the outermost walk brings it
    // back to 0.
    data->mnd_Firing++;
    // The successor is read after the action has run, so a matching notification that the action
    // adds at the tail is still reached in this walk.
    for (NotifyNode *node = firstNode(data); node; node = nextNode(node)) {
        if ((node->flags & (NNF_DEAD | NNF_RUNNING)) || node->trigAttr != attr)
            continue;
        // The whole word is compared, with no reduction to a boolean: a notification waiting for 1
        // does not fire for 5.
        if (node->trigVal == MUIV_EveryTime || node->trigVal == value)
            runAction(obj, node, value);
    }
    if (--data->mnd_Firing == 0)
        freeDeadNodes(data);
}

IPTR notifyNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    obj = (Object *)DoSuperMethodA(cl, obj, (Msg)msg);
    if (!obj)
        return 0;
    struct MUI_NotifyData *data = dataOf(obj);
    // A zeroed list header is not a valid empty list, so this must come before anything adds or
    // walks notifications.
    NewList(&data->mnd_Notifications);
    data->mnd_UserData = GetTagData(MUIA_UserData, 0, msg->ops_AttrList);
    data->mnd_ObjectID = (ULONG)GetTagData(MUIA_ObjectID, 0, msg->ops_AttrList);
    return (IPTR)obj;
}

IPTR notifyDispose(struct IClass *cl, Object *obj, Msg msg)
{
    struct MUI_NotifyData *data = dataOf(obj);
    muiForgetPushedMethods(obj);
    while (struct MinNode *node = RemHead(&data->mnd_Notifications))
        FreeVec(node);
    return DoSuperMethodA(cl, obj, msg);
}

IPTR notifySet(struct IClass *cl, Object *obj, struct opSet *msg)
{
    struct MUI_NotifyData *data = dataOf(obj);
    // Looked up before the walk, so MUIA_NoNotify silences the whole list wherever it stands in
    // it.
    const bool silent = GetTagData(MUIA_NoNotify, FALSE, msg->ops_AttrList) != 0;
    struct TagItem *state = msg->ops_AttrList;
    // NextTagItem skips TAG_IGNORE entries, which is how a subclass's silenced tag escapes firing.
    while (struct TagItem *tag = NextTagItem(&state)) {
        switch (tag->ti_Tag) {
        // The value is stored before the tag fires, so an action that reads it back gets the new
        // one.
        case MUIA_UserData: data->mnd_UserData = tag->ti_Data; break;
        case MUIA_ObjectID: data->mnd_ObjectID = (ULONG)tag->ti_Data; break;
        case MUIA_NoNotify: continue;
        default: break;
        }
        // Attributes this class does not know fire as well, so a subclass needs no registration
        // for its own.
        if (!silent)
            fireNotifications(obj, (ULONG)tag->ti_Tag, tag->ti_Data);
    }
    return DoSuperMethodA(cl, obj, (Msg)msg);
}

IPTR notifyGet(struct IClass *cl, Object *obj, struct opGet *msg)
{
    struct MUI_NotifyData *data = dataOf(obj);
    IPTR *store = msg->opg_Storage;
    switch (msg->opg_AttrID) {
    case MUIA_UserData: *store = data->mnd_UserData; return TRUE;
    case MUIA_ObjectID: *store = data->mnd_ObjectID; return TRUE;
    case MUIA_Parent: *store = (IPTR)data->mnd_Parent; return TRUE;
    case MUIA_ApplicationObject: *store = (IPTR)muiFindApplication(obj); return TRUE;
    case MUIA_WindowObject: *store = (IPTR)muiFindWindow(obj); return TRUE;
    case MUIA_Version: *store = MUIMASTER_VERSION; return TRUE;
    case MUIA_Revision: *store = 0; return TRUE;
    default: return DoSuperMethodA(cl, obj, (Msg)msg);
    }
}

IPTR notifyAddNotify(Object *obj, struct MUIP_Notify *msg)
{
    // At least the method id is required; a count of 0 would also wrap around in the size
    // calculation below.
    if (msg->FollowParams == 0 || msg->FollowParams > MAX_FOLLOW_PARAMS)
        return FALSE;
    // The struct already contains one word, so 3 parameters need room for 2 more.
    const ULONG size = ULONG(sizeof(NotifyNode) + (msg->FollowParams - 1) * sizeof(IPTR));
    auto *node = (NotifyNode *)AllocVec(size, MEMF_ANY | MEMF_CLEAR);
    if (!node)
        return FALSE;
    node->trigAttr = msg->TrigAttr;
    node->trigVal = msg->TrigVal;
    node->dest = msg->DestObj;
    node->wordCount = msg->FollowParams;
    // The action's words follow directly behind the fixed part of the message. Placeholders are
    // stored as they are and replaced at firing time.
    const IPTR *follow = (const IPTR *)(msg + 1);
    for (ULONG i = 0; i < msg->FollowParams; i++)
        node->words[i] = follow[i];
    // Adding at the tail makes notifications for the same attribute fire in the order they were
    // added.
    AddTail(&dataOf(obj)->mnd_Notifications, &node->node);
    return TRUE;
}

// The destination is compared as it was stored, unresolved: a notification added with
// MUIV_Notify_Self is found by that constant, not by the object's address. Nodes already marked
// dead are not counted again.
IPTR notifyKill(Object *obj, ULONG trigAttr, bool anyDest, Object *dest)
{
    struct MUI_NotifyData *data = dataOf(obj);
    IPTR killed = 0;
    for (NotifyNode *node = firstNode(data), *next; node; node = next) {
        next = nextNode(node);
        if ((node->flags & NNF_DEAD) || node->trigAttr != trigAttr || (!anyDest && node->dest != dest))
            continue;
        killNode(data, node);
        killed++;
    }
    return killed;
}

IPTR notifySetMethod(Object *obj, struct MUIP_Set *msg, bool silent)
{
    // Going through SetAttrsA sends OM_SET to the object's real class, so subclasses see the
    // change first. A normal set carries TAG_IGNORE in the first entry, a silent one
    // MUIA_NoNotify.
    struct TagItem tags[] = {
        {silent ? Tag(MUIA_NoNotify) : TAG_IGNORE, TRUE},
        {msg->Attr, msg->Val},
        {TAG_DONE, 0},
    };
    return SetAttrsA(obj, tags);
}

IPTR notifyFindUData(Object *obj, struct MUIP_FindUData *msg)
{
    // User data defaults to 0, so a search for 0 matches an object that was given none.
    return dataOf(obj)->mnd_UserData == msg->udata ? (IPTR)obj : 0;
}

IPTR notifyCallHook(Object *obj, struct MUIP_CallHook *msg)
{
    return msg->Hook ? msg->Hook(obj, (IPTR *)(msg + 1)) : 0;
}

IPTR notifyAttach(Object *obj, struct MUIP_Marsh_Attach *msg)
{
    struct MUI_NotifyData *data = dataOf(obj);
    data->mnd_Parent = msg->parent;
    // An application object keeps its own global info, which muiFindApplication relies on;
    // attaching and detaching replace just its parent.
    if (!(data->mnd_Flags & MNDF_APPLICATION))
        data->mnd_GlobalInfo = msg->globalInfo;
    return TRUE;
}

IPTR notifyDetach(Object *obj)
{
    struct MUI_NotifyData *data = dataOf(obj);
    data->mnd_Parent = nullptr;
    if (!(data->mnd_Flags & MNDF_APPLICATION))
        data->mnd_GlobalInfo = nullptr;
    return TRUE;
}

}  // namespace

const ULONG MUI_NOTIFY_DATA_SIZE = sizeof(struct MUI_NotifyData);

IPTR muiNotifyDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: return notifyNew(cl, obj, (struct opSet *)msg);
    case OM_DISPOSE: return notifyDispose(cl, obj, msg);
    case OM_SET: return notifySet(cl, obj, (struct opSet *)msg);
    case OM_GET: return notifyGet(cl, obj, (struct opGet *)msg);
    case MUIM_Notify: return notifyAddNotify(obj, (struct MUIP_Notify *)msg);
    case MUIM_Set: return notifySetMethod(obj, (struct MUIP_Set *)msg, false);
    case MUIM_NoNotifySet: return notifySetMethod(obj, (struct MUIP_Set *)msg, true);
    case MUIM_KillNotify: return notifyKill(obj, ((struct MUIP_KillNotify *)msg)->TrigAttr, true, nullptr);
    case MUIM_KillNotifyObj: {
        auto *kill = (struct MUIP_KillNotifyObj *)msg;
        return notifyKill(obj, kill->TrigAttr, false, kill->dest);
    }
    case MUIM_FindUData: return notifyFindUData(obj, (struct MUIP_FindUData *)msg);
    case MUIM_CallHook: return notifyCallHook(obj, (struct MUIP_CallHook *)msg);
    case MUIM_Marsh_Attach: return notifyAttach(obj, (struct MUIP_Marsh_Attach *)msg);
    case MUIM_Marsh_Detach: return notifyDetach(obj);
    default: return DoSuperMethodA(cl, obj, msg);
    }
}

void muiAttach(Object *child, Object *parent, struct MUI_GlobalInfo *globalInfo)
{
    DoMethod(child, MUIM_Marsh_Attach, parent, globalInfo);
}

void muiDetach(Object *child) { DoMethod(child, MUIM_Marsh_Detach); }

Object *muiFindApplication(Object *obj)
{
    // The walk starts at the object itself and takes the nearest global info, so an object without
    // its own still finds the application through its parents.
    for (Object *at = obj; at; at = muiNotifyData(at)->mnd_Parent) {
        struct MUI_NotifyData *data = muiNotifyData(at);
        if (data->mnd_GlobalInfo)
            return data->mnd_GlobalInfo->mgi_ApplicationObject;
    }
    return nullptr;
}

Object *muiFindWindow(Object *obj)
{
    // A window passed in is its own answer, since the walk begins with the object.
    for (Object *at = obj; at; at = muiNotifyData(at)->mnd_Parent)
        if (muiNotifyData(at)->mnd_Flags & MNDF_WINDOW)
            return at;
    return nullptr;
}
