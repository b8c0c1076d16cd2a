// The object system: instance layout, dispatch along the class chain, public classes
// by name, and disposal that frees every block an object took.
#include <marsh/classes.h>
#include <marsh/exec.h>
#include <marsh/ext/exec.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

enum : ULONG {
    M_Base = 0x80000200,  // handled by the base class
    M_Derived,            // handled by the derived class
    M_Chain,              // derived adds 10 to what base returns
    M_Unknown,            // nobody: rootclass answers 0
    A_Base = 0x80000210,
    A_Derived,
    A_FailNew,
};

struct BaseData {
    char bytes[20];  // not a multiple of 16, so the derived data must be padded after it
    IPTR value;
};
struct DerivedData {
    IPTR value;
    IPTR words[3];
};

// cl is the class whose turn it is, not necessarily the object's own class, so INST_DATA(cl, obj)
// finds this class's part of an object of any subclass. Read as IPTR words, msg holds the method
// ID at index 0 and the arguments from index 1.
IPTR baseDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: {
        // The superclass goes first because rootclass makes the object; until then there is no
        // instance data to fill. NULL comes back when that fails and is passed on.
        obj = (Object *)DoSuperMethodA(cl, obj, msg);
        if (obj)
            ((BaseData *)INST_DATA(cl, obj))->value = GetTagData(A_Base, 0, ((struct opSet *)msg)->ops_AttrList);
        return (IPTR)obj;
    }
    case OM_GET:
        if (((struct opGet *)msg)->opg_AttrID == A_Base) {
            *((struct opGet *)msg)->opg_Storage = ((BaseData *)INST_DATA(cl, obj))->value;
            // TRUE tells GetAttr that the storage was filled. Other attributes go up the chain to
            // rootclass, which knows none.
            return TRUE;
        }
        return DoSuperMethodA(cl, obj, msg);
    case M_Base: return 1000 + ((IPTR *)msg)[1];
    case M_Chain: return 5;
    default: return DoSuperMethodA(cl, obj, msg);
    }
}

IPTR derivedDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: {
        // Base's dispatcher has already read A_Base from the same tag list when this returns, so
        // each class picks its own tags out of one list.
        obj = (Object *)DoSuperMethodA(cl, obj, msg);
        if (!obj)
            return 0;
        const struct TagItem *tags = ((struct opSet *)msg)->ops_AttrList;
        ((DerivedData *)INST_DATA(cl, obj))->value = GetTagData(A_Derived, 0, tags);
        // A class whose own set-up fails undoes its superclasses through OM_DISPOSE.
        if (GetTagData(A_FailNew, FALSE, tags)) {
            // The disposal starts at cl, not at the object's own class, so a subclass whose OM_NEW
            // is still waiting for this result is not asked to undo a set-up it never did. This
            // dispatcher has no OM_DISPOSE case, so the message goes on up the chain to rootclass.
            CoerceMethod(cl, obj, OM_DISPOSE);
            return 0;
        }
        return (IPTR)obj;
    }
    case OM_GET:
        if (((struct opGet *)msg)->opg_AttrID == A_Derived) {
            *((struct opGet *)msg)->opg_Storage = ((DerivedData *)INST_DATA(cl, obj))->value;
            return TRUE;
        }
        return DoSuperMethodA(cl, obj, msg);
    case M_Derived: return 2000 + ((IPTR *)msg)[1] + ((IPTR *)msg)[2];
    // DoSuperMethod builds a new message for the superclass; base answers 5, so the caller gets
    // 15.
    case M_Chain: return DoSuperMethod(cl, obj, M_Chain) + 10;
    default: return DoSuperMethodA(cl, obj, msg);
    }
}

// Each test gets a fresh pair of classes, derived on top of base. A test has to dispose its
// objects and free further classes it makes, or FreeClass in TearDown is refused.
class ObjectSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The count is taken before the classes are made, so TearDown checks their own blocks
        // along with those of the objects.
        liveBefore = MarshLiveBlocks();
        // Base names its superclass by its public ID, while derived gets a pointer, since base has
        // no ID to be found by.
        base = MakeClass(nullptr, "rootclass", nullptr, sizeof(BaseData), 0);
        ASSERT_NE(base, nullptr);
        base->cl_Dispatcher = baseDispatcher;
        derived = MakeClass(nullptr, nullptr, base, sizeof(DerivedData), 0);
        ASSERT_NE(derived, nullptr);
        derived->cl_Dispatcher = derivedDispatcher;
    }
    void TearDown() override
    {
        // Derived goes first, because a class that still has a subclass cannot be freed.
        EXPECT_TRUE(FreeClass(derived));
        EXPECT_TRUE(FreeClass(base));
        EXPECT_EQ(MarshLiveBlocks(), liveBefore) << "blocks left behind";
    }
    ULONG liveBefore = 0;
    struct IClass *base = nullptr;
    struct IClass *derived = nullptr;
};

TEST_F(ObjectSystem, InstanceDataIsZeroedAlignedAndLaidOutClassAfterClass)
{
    // Offset 0 means that an Object pointer points straight at the first class's data; the
    // object's header lies in front of it.
    EXPECT_EQ(base->cl_InstOffset, 0u);
    EXPECT_EQ(derived->cl_InstOffset, 32u) << "base data of 28 bytes rounded up to 16";
    // Dirty the allocator first so that zero-filling is really tested.
    void *dirt = AllocVec(256, MEMF_ANY);
    std::memset(dirt, 0xA5, 256);
    FreeVec(dirt);

    Object *obj = NewObject(derived, nullptr, TAG_DONE);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(OCLASS(obj), derived);
    auto *baseData = (BaseData *)INST_DATA(base, obj);
    auto *derivedData = (DerivedData *)INST_DATA(derived, obj);
    EXPECT_EQ((IPTR)baseData % 16, 0u);
    EXPECT_EQ((IPTR)derivedData % 16, 0u);
    EXPECT_EQ((UBYTE *)derivedData, (UBYTE *)obj + 32);
    const UBYTE *bytes = (const UBYTE *)obj;
    // Derived's data starts at byte 32, so this one run covers the data of both classes.
    for (std::size_t i = 0; i < 32 + sizeof(DerivedData); i++)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    // Both classes' data can be written whole without touching each other.
    std::memset(baseData, 0x11, sizeof(BaseData));
    // Derived's data is written second, so a start too low would overwrite the last byte of base's
    // data, which is checked next.
    std::memset(derivedData, 0x22, sizeof(DerivedData));
    EXPECT_EQ(((UBYTE *)baseData)[sizeof(BaseData) - 1], 0x11);
    DisposeObject(obj);
}

TEST_F(ObjectSystem, MethodsTravelUpTheClassChain)
{
    Object *obj = NewObject(derived, nullptr, A_Base, 7, A_Derived, 9, TAG_DONE);
    ASSERT_NE(obj, nullptr);
    // The calls run while the array is being filled, in the order listed; the loop below just
    // compares. For the first case derived computes 2000 + 3 + 4 = 2007, and for the negative word
    // base computes 1000 + -1000 = 0, which works out only if the argument keeps its full width.
    struct Case {
        const char *name;
        IPTR got;
        IPTR want;
    } cases[] = {
        {"derived's own method with two words", DoMethod(obj, M_Derived, 3, 4), 2007},
        {"base's method through derived", DoMethod(obj, M_Base, 5), 1005},
        {"DoSuperMethod adds to base's result", DoMethod(obj, M_Chain), 15},
        {"CoerceMethod to base skips derived", CoerceMethod(base, obj, M_Chain), 5},
        {"unknown method ends at rootclass", DoMethod(obj, M_Unknown), 0},
        {"negative word keeps its bits", DoMethod(obj, M_Base, -1000), 0},
        {"DoMethod on NULL", DoMethod(nullptr, M_Base, 1), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;

    IPTR value = 0;
    EXPECT_TRUE(GetAttr(A_Base, obj, &value));
    EXPECT_EQ(value, 7u);
    EXPECT_TRUE(GetAttr(A_Derived, obj, &value));
    EXPECT_EQ(value, 9u);
    // 42 differs from both attribute values, so a write to the storage by mistake would show.
    value = 42;
    EXPECT_FALSE(GetAttr(0x80000299, obj, &value)) << "rootclass knows no attributes";
    EXPECT_EQ(value, 42u) << "storage untouched for an unknown attribute";
    DisposeObject(obj);
}

TEST_F(ObjectSystem, PublicClassesAreFoundByNameAndCannotBeFreedWhileUsed)
{
    // This class has no data of its own and is given no dispatcher, so its objects work through
    // derived's.
    struct IClass *named = MakeClass("objtest.class", nullptr, derived, 0, 0);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(FindClass("objtest.class"), nullptr) << "not public before AddClass";
    AddClass(named);
    EXPECT_EQ(FindClass("objtest.class"), named);

    struct IClass *twin = MakeClass("objtest.class", nullptr, base, 0, 0);
    AddClass(twin);
    EXPECT_EQ(FindClass("objtest.class"), named) << "a second class of the same name is refused";
    // A refused class still belongs to its maker and has to be freed. The NewObject by name that
    // follows shows that freeing it did not take its namesake off the public list.
    EXPECT_TRUE(FreeClass(twin));

    Object *obj = NewObject(nullptr, "objtest.class", A_Derived, 3, TAG_DONE);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(OCLASS(obj), named);
    EXPECT_EQ(named->cl_ObjectCount, 1u);
    IPTR value = 0;
    EXPECT_TRUE(GetAttr(A_Derived, obj, &value)) << "a class without a dispatcher acts as its superclass";
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(NewObject(nullptr, "no such class", TAG_DONE), nullptr);

    // A refused FreeClass has to leave the class intact, as the object is disposed through it just
    // below.
    EXPECT_FALSE(FreeClass(named)) << "an object of it lives";
    EXPECT_FALSE(FreeClass(derived)) << "a subclass of it lives";
    DisposeObject(obj);
    EXPECT_EQ(named->cl_ObjectCount, 0u);
    // This has to be freed before the test ends, or TearDown could not free derived.
    EXPECT_TRUE(FreeClass(named));
    EXPECT_EQ(FindClass("objtest.class"), nullptr) << "freeing removes it from the public list";
    EXPECT_NE(FindClass("rootclass"), nullptr);
}

TEST_F(ObjectSystem, FailedCreationAndDisposalLeaveNothingBehind)
{
    // The classes exist by now, so this count covers what the objects below add and nothing else.
    const ULONG live = MarshLiveBlocks();
    // The superclasses have already made the object when derived gives up, so both the block and
    // the object count have to be taken back.
    EXPECT_EQ(NewObject(derived, nullptr, A_FailNew, TRUE, TAG_DONE), nullptr);
    EXPECT_EQ(MarshLiveBlocks(), live);
    EXPECT_EQ(derived->cl_ObjectCount, 0u);

    MarshFailAllocation(1);
    EXPECT_EQ(NewObject(derived, nullptr, TAG_DONE), nullptr) << "no memory for the object";
    // Refusal is switched off before the objects below are made, which need their memory.
    MarshFailAllocation(0);
    EXPECT_EQ(MarshLiveBlocks(), live);

    Object *objects[3];
    for (Object *&obj : objects)
        obj = NewObject(derived, nullptr, TAG_DONE);
    EXPECT_EQ(derived->cl_ObjectCount, 3u);
    for (Object *obj : objects)
        DisposeObject(obj);
    DisposeObject(nullptr);
    EXPECT_EQ(MarshLiveBlocks(), live);
}

// The list links nodes in the objects' headers, so listing an object takes no block of its own and
// OBJECT_FROM_NODE leads from a node back to its object.
TEST_F(ObjectSystem, ObjectsCanBeListedThroughTheirHeaderNode)
{
    struct List list;
    NewList(&list);
    Object *first = NewObject(derived, nullptr, A_Derived, 1, TAG_DONE);
    Object *second = NewObject(derived, nullptr, A_Derived, 2, TAG_DONE);
    DoMethod(first, OM_ADDTAIL, &list);
    DoMethod(second, OM_ADDTAIL, &list);
    struct MinNode *node = (struct MinNode *)GetHead(&list);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(OBJECT_FROM_NODE(node), first);
    EXPECT_EQ(OBJECT_FROM_NODE(GetSucc(node)), second);
    DoMethod(first, OM_REMOVE);
    EXPECT_EQ(OBJECT_FROM_NODE((struct MinNode *)GetHead(&list)), second);
    // Both objects leave the list before they are disposed, because their nodes are part of their
    // own blocks and the list would otherwise point into freed memory.
    DoMethod(second, OM_REMOVE);
    EXPECT_TRUE(IsListEmpty(&list));
    DisposeObject(first);
    DisposeObject(second);
}

}  // namespace
