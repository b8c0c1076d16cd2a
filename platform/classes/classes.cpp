// marsh_classes: the object system behind classes.h. It owns the public class list,
// the built-in "rootclass" and the memory of every object; start reading at NewObjectA.
//
// An object is one zero-filled block: an ObjectHeader, then each class's data in class
// order. The header sits in front of the object pointer, padded so that the data is
// 16-byte aligned whatever the allocator returns. Only rootclass ever allocates or frees
// object memory, so a class that fails in OM_NEW disposes of itself through the normal
// OM_DISPOSE chain and nothing is freed twice. This file never knows any class above
// rootclass.
#include <marsh/classes.h>
#include <marsh/exec.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr ULONG INSTANCE_ALIGN = 16;

ULONG roundUp(ULONG size) { return (size + INSTANCE_ALIGN - 1) & ~(INSTANCE_ALIGN - 1); }

void countUp(ULONG &counter) { std::atomic_ref<ULONG>(counter).fetch_add(1); }
void countDown(ULONG &counter) { std::atomic_ref<ULONG>(counter).fetch_sub(1); }

IPTR rootDispatcher(struct IClass *cl, Object *obj, Msg msg);

struct IClass rootClass = {
    rootDispatcher, nullptr, "rootclass", 0, 0, 0, 0, 0, CLF_INLIST, nullptr,
};

// Public classes by name. Lookups happen from any task (a process may make objects
// too), so the list has its own lock, never held while a dispatcher runs.
struct PublicClasses {
    std::mutex lock;
    std::vector<struct IClass *> classes{&rootClass};
};

PublicClasses &publicClasses()
{
    static PublicClasses list;
    return list;
}

struct IClass *findLocked(PublicClasses &list, ClassID classID)
{
    for (struct IClass *cl : list.classes)
        if (std::strcmp(cl->cl_ID, classID) == 0)
            return cl;
    return nullptr;
}

// OM_NEW reaches rootclass with the true class in place of the object.
Object *rootNew(struct IClass *trueClass)
{
    const ULONG dataSize = trueClass->cl_InstOffset + roundUp(trueClass->cl_InstSize);
    const ULONG blockSize = ULONG(OBJECT_HEADER_SIZE) + dataSize + INSTANCE_ALIGN;
    auto *block = (UBYTE *)AllocVec(blockSize, MEMF_ANY | MEMF_CLEAR);
    if (!block)
        return nullptr;
    IPTR dataAddress = (IPTR)block + OBJECT_HEADER_SIZE;
    dataAddress = (dataAddress + INSTANCE_ALIGN - 1) & ~IPTR(INSTANCE_ALIGN - 1);
    auto *obj = (Object *)dataAddress;
    struct ObjectHeader *header = OBJECT_HEADER(obj);
    header->o_Class = trueClass;
    header->o_Block = block;
    countUp(trueClass->cl_ObjectCount);
    return obj;
}

IPTR rootDispose(Object *obj)
{
    struct ObjectHeader *header = OBJECT_HEADER(obj);
    countDown(header->o_Class->cl_ObjectCount);
    FreeVec(header->o_Block);
    return 0;
}

IPTR rootAddTail(Object *obj, struct opAddTail *msg)
{
    AddTail(msg->opat_List, (struct Node *)&OBJECT_HEADER(obj)->o_Node);
    return 0;
}

IPTR rootRemove(Object *obj)
{
    Remove(&OBJECT_HEADER(obj)->o_Node);
    return 0;
}

IPTR rootDispatcher(struct IClass *, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: return (IPTR)rootNew((struct IClass *)obj);
    case OM_DISPOSE: return rootDispose(obj);
    case OM_ADDTAIL: return rootAddTail(obj, (struct opAddTail *)msg);
    case OM_REMOVE: return rootRemove(obj);
    default: return 0;  // OM_SET, OM_GET and everything else: rootclass knows no attributes
    }
}

// A class made without a dispatcher of its own behaves exactly like its superclass.
IPTR passToSuper(struct IClass *cl, Object *obj, Msg msg) { return DoSuperMethodA(cl, obj, msg); }

}  // namespace

struct IClass *MakeClass(ClassID classID, ClassID superClassID, struct IClass *superClassPtr, ULONG instanceSize, ULONG)
{
    struct IClass *super = superClassPtr ? superClassPtr : superClassID ? FindClass(superClassID) : nullptr;
    if (!super)
        return nullptr;
    auto *cl = (struct IClass *)AllocVec(sizeof(struct IClass), MEMF_ANY | MEMF_CLEAR);
    if (!cl)
        return nullptr;
    cl->cl_Dispatcher = passToSuper;
    cl->cl_Super = super;
    cl->cl_ID = classID;
    cl->cl_InstOffset = super->cl_InstOffset + roundUp(super->cl_InstSize);
    cl->cl_InstSize = instanceSize;
    countUp(super->cl_SubclassCount);
    return cl;
}

void AddClass(struct IClass *classPtr)
{
    if (!classPtr || !classPtr->cl_ID)
        return;
    PublicClasses &list = publicClasses();
    std::lock_guard guard(list.lock);
    if ((classPtr->cl_Flags & CLF_INLIST) || findLocked(list, classPtr->cl_ID))
        return;
    list.classes.push_back(classPtr);
    classPtr->cl_Flags |= CLF_INLIST;
}

void RemoveClass(struct IClass *classPtr)
{
    if (!classPtr || classPtr == &rootClass)
        return;
    PublicClasses &list = publicClasses();
    std::lock_guard guard(list.lock);
    std::erase(list.classes, classPtr);
    classPtr->cl_Flags &= ~CLF_INLIST;
}

BOOL FreeClass(struct IClass *classPtr)
{
    if (!classPtr || classPtr == &rootClass)
        return FALSE;
    if (std::atomic_ref<ULONG>(classPtr->cl_ObjectCount).load() != 0 ||
        std::atomic_ref<ULONG>(classPtr->cl_SubclassCount).load() != 0)
        return FALSE;
    RemoveClass(classPtr);
    countDown(classPtr->cl_Super->cl_SubclassCount);
    FreeVec(classPtr);
    return TRUE;
}

struct IClass *FindClass(ClassID classID)
{
    if (!classID)
        return nullptr;
    PublicClasses &list = publicClasses();
    std::lock_guard guard(list.lock);
    return findLocked(list, classID);
}

Object *NewObjectA(struct IClass *classPtr, ClassID classID, const struct TagItem *tagList)
{
    struct IClass *cl = classPtr ? classPtr : FindClass(classID);
    if (!cl)
        return nullptr;
    struct opSet msg = {OM_NEW, (struct TagItem *)tagList, nullptr};
    return (Object *)CoerceMethodA(cl, (Object *)cl, (Msg)&msg);
}

void DisposeObject(Object *obj)
{
    if (!obj)
        return;
    IPTR msg[] = {OM_DISPOSE};
    DoMethodA(obj, (Msg)msg);
}

ULONG SetAttrsA(Object *obj, const struct TagItem *tagList)
{
    struct opSet msg = {OM_SET, (struct TagItem *)tagList, nullptr};
    return (ULONG)DoMethodA(obj, (Msg)&msg);
}

ULONG GetAttr(ULONG attrID, Object *obj, IPTR *storage)
{
    struct opGet msg = {OM_GET, attrID, storage};
    return (ULONG)DoMethodA(obj, (Msg)&msg);
}

IPTR DoMethodA(Object *obj, Msg msg)
{
    if (!obj || !msg)
        return 0;
    return CoerceMethodA(OCLASS(obj), obj, msg);
}

IPTR DoSuperMethodA(struct IClass *cl, Object *obj, Msg msg)
{
    if (!cl || !cl->cl_Super)
        return 0;
    return CoerceMethodA(cl->cl_Super, obj, msg);
}

IPTR CoerceMethodA(struct IClass *cl, Object *obj, Msg msg)
{
    if (!cl || !obj || !msg)
        return 0;
    return cl->cl_Dispatcher(cl, obj, msg);
}
