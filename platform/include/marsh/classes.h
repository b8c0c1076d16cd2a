// The object system: classes with one dispatcher each, objects whose instance data is
// laid out class after class, and messages that are arrays of pointer-sized words
// whose first word is the method id. Everything the toolkit and the gadgets build on.
//
// Start reading at NewObjectA and DoMethodA. An object pointer points at the first
// byte of the instance data; the object system keeps its own header just in front of
// it, so OCLASS() and the list node never collide with any class's data. A class's data
// begins at obj + cl_InstOffset, which is the sum of its superclasses' sizes, each
// rounded up to 16 bytes; every class's data starts zero-filled.
//
// OM_NEW is sent with the true class in place of the object (as the class is all there
// is before the memory exists); "rootclass" allocates and returns the new object, and
// every class above it fills its own data after its superclass returned.
#pragma once

#include <marsh/exec.h>
#include <marsh/types.h>
#include <marsh/utility.h>

#include <type_traits>

typedef IPTR Object;
typedef CONST_STRPTR ClassID;

// Every message starts with its method id; all fields are whole words.
struct MsgHeader {
    STACKED ULONG MethodID;
};
typedef struct MsgHeader *Msg;

struct IClass;
typedef IPTR (*ClassDispatcher)(struct IClass *cl, Object *obj, Msg msg);

struct IClass {
    ClassDispatcher cl_Dispatcher;
    struct IClass *cl_Super;
    ClassID cl_ID;           // public name, or NULL for a private class
    ULONG cl_InstOffset;     // where this class's data starts in an object
    ULONG cl_InstSize;       // this class's own data, without its superclasses'
    IPTR cl_UserData;        // free for the class's owner
    ULONG cl_SubclassCount;  // live classes made on this one
    ULONG cl_ObjectCount;    // live objects of exactly this class
    ULONG cl_Flags;          // CLF_ bits
    APTR cl_Private;         // the object system's own record
};
typedef struct IClass Class;

enum : ULONG {
    CLF_INLIST = 1u << 0,  // the class is public (AddClass) and found by name
};

// The header the object system keeps in front of every object; exposed only for
// OCLASS and for lists of objects (OM_ADDTAIL). Its size keeps instance data 16-aligned.
struct ObjectHeader {
    struct MinNode o_Node;
    struct IClass *o_Class;
    APTR o_Block;  // the allocation the object lives in
};
constexpr std::size_t OBJECT_HEADER_SIZE = (sizeof(ObjectHeader) + 15) & ~std::size_t(15);

inline struct ObjectHeader *OBJECT_HEADER(Object *obj)
{
    return (struct ObjectHeader *)((UBYTE *)obj - OBJECT_HEADER_SIZE);
}
inline struct IClass *OCLASS(Object *obj) { return OBJECT_HEADER(obj)->o_Class; }
inline APTR INST_DATA(struct IClass *cl, Object *obj) { return (APTR)((UBYTE *)obj + cl->cl_InstOffset); }
// The object behind a node of a list filled with OM_ADDTAIL.
inline Object *OBJECT_FROM_NODE(struct MinNode *node) { return (Object *)((UBYTE *)node + OBJECT_HEADER_SIZE); }

// ---- Methods of rootclass ----------------------------------------------------------
enum : ULONG {
    OM_Dummy = 0x100,
    OM_NEW = 0x101,
    OM_DISPOSE = 0x102,
    OM_SET = 0x103,
    OM_GET = 0x104,
    OM_ADDTAIL = 0x105,
    OM_REMOVE = 0x106,
    OM_NOTIFY = 0x107,
    OM_UPDATE = 0x108,
    OM_ADDMEMBER = 0x109,
    OM_REMMEMBER = 0x10A,
};

struct GadgetInfo;  // the display's; passed through untouched

// OM_NEW, OM_SET
struct opSet {
    STACKED ULONG MethodID;
    STACKED struct TagItem *ops_AttrList;
    STACKED struct GadgetInfo *ops_GInfo;
};

// OM_NOTIFY, OM_UPDATE
struct opUpdate {
    STACKED ULONG MethodID;
    STACKED struct TagItem *opu_AttrList;
    STACKED struct GadgetInfo *opu_GInfo;
    STACKED ULONG opu_Flags;
};
enum : ULONG { OPUF_INTERIM = 1u << 0 };

// OM_GET
struct opGet {
    STACKED ULONG MethodID;
    STACKED ULONG opg_AttrID;
    STACKED IPTR *opg_Storage;
};

// OM_ADDTAIL
struct opAddTail {
    STACKED ULONG MethodID;
    STACKED struct List *opat_List;
};

// OM_ADDMEMBER, OM_REMMEMBER
struct opMember {
    STACKED ULONG MethodID;
    STACKED Object *opam_Object;
};

// ---- Classes -----------------------------------------------------------------------
// A new class on a superclass given by pointer or, when that is NULL, by public name.
// NULL when the superclass does not exist or memory runs out. flags are reserved (0).
struct IClass *MakeClass(ClassID classID, ClassID superClassID, struct IClass *superClassPtr, ULONG instanceSize,
                         ULONG flags);
// Makes a class public under its cl_ID; a second class of the same name is refused
// (nothing happens) so that lookups stay unambiguous.
void AddClass(struct IClass *classPtr);
void RemoveClass(struct IClass *classPtr);
// Frees a class that has no live objects and no live subclasses; FALSE (and nothing
// freed) otherwise. A public class is removed from the public list first.
BOOL FreeClass(struct IClass *classPtr);
// The public class of this name, or NULL.
struct IClass *FindClass(ClassID classID);

// ---- Objects -----------------------------------------------------------------------
// An object of the class given by pointer or, when that is NULL, by public name; NULL
// when there is no such class or its OM_NEW fails.
Object *NewObjectA(struct IClass *classPtr, ClassID classID, const struct TagItem *tagList);
void DisposeObject(Object *obj);  // NULL is allowed
ULONG SetAttrsA(Object *obj, const struct TagItem *tagList);
// Non-zero when the object knows the attribute; storage is written only then.
ULONG GetAttr(ULONG attrID, Object *obj, IPTR *storage);

// Sends a message to the object's own class; 0 for a NULL object.
IPTR DoMethodA(Object *obj, Msg msg);
// Sends a message to the superclass of cl (the class whose dispatcher is running).
IPTR DoSuperMethodA(struct IClass *cl, Object *obj, Msg msg);
// Sends a message to cl as if obj were of that class.
IPTR CoerceMethodA(struct IClass *cl, Object *obj, Msg msg);

// The variadic forms pack their words into an array of IPTR and send that. Any word
// converts: numbers, pointers, enum constants; negative numbers keep their bits.
namespace marsh_detail {
template <typename T>
inline IPTR word(T value)
{
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
        return (IPTR)value;
    else
        return (IPTR)(SIPTR)value;
}
}  // namespace marsh_detail

template <typename... Words>
inline IPTR DoMethod(Object *obj, ULONG methodID, Words... words)
{
    IPTR msg[] = {IPTR(methodID), marsh_detail::word(words)...};
    return DoMethodA(obj, (Msg)msg);
}

template <typename... Words>
inline IPTR DoSuperMethod(struct IClass *cl, Object *obj, ULONG methodID, Words... words)
{
    IPTR msg[] = {IPTR(methodID), marsh_detail::word(words)...};
    return DoSuperMethodA(cl, obj, (Msg)msg);
}

template <typename... Words>
inline IPTR CoerceMethod(struct IClass *cl, Object *obj, ULONG methodID, Words... words)
{
    IPTR msg[] = {IPTR(methodID), marsh_detail::word(words)...};
    return CoerceMethodA(cl, obj, (Msg)msg);
}

// NewObject(cl, name, tag, value, ..., TAG_DONE)
template <typename... Words>
inline Object *NewObject(struct IClass *classPtr, ClassID classID, Words... words)
{
    auto tags = makeTagList(words...);
    return NewObjectA(classPtr, classID, tags.data());
}

// SetAttrs(obj, tag, value, ..., TAG_DONE)
template <typename... Words>
inline ULONG SetAttrs(Object *obj, Words... words)
{
    auto tags = makeTagList(words...);
    return SetAttrsA(obj, tags.data());
}
