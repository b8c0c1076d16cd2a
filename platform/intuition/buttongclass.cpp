// The public gadget classes: "gadgetclass", whose instance data is a struct Gadget at
// the very start of the object (so the object pointer is the gadget, as AddGList takes
// it), and "buttongclass" on top of it, a gadget without imagery that reports presses
// and releases, or drags its window when its type is GTYP_WDRAGGING. The behaviour of
// gadgets on a window lives in intuimessages.cpp; here the objects are made from GA_ tags.
// Both classes are made public the first time intuition is used (a screen locked or a
// window opened) and stay for the whole run.
#include "private.h"

#include <cstdio>
#include <cstdlib>

namespace marsh::intuition {

namespace {

struct Gadget *gadgetOf(struct IClass *cl, Object *obj) { return static_cast<struct Gadget *>(INST_DATA(cl, obj)); }

UWORD withBit(UWORD bits, UWORD bit, IPTR on) { return on ? UWORD(bits | bit) : UWORD(bits & ~bit); }

// Applies the GA_ tags; returns how many changed something.
ULONG applyTags(struct Gadget *g, struct TagItem *tags)
{
    ULONG changed = 0;
    auto set = [&changed](auto &field, auto value) {
        using Field = std::remove_reference_t<decltype(field)>;
        if (field != Field(value)) {
            field = Field(value);
            changed++;
        }
    };
    struct TagItem *cursor = tags;
    while (struct TagItem *tag = NextTagItem(&cursor)) {
        IPTR v = tag->ti_Data;
        switch (tag->ti_Tag) {
        case GA_Left: set(g->LeftEdge, WORD(v)); break;
        case GA_Top: set(g->TopEdge, WORD(v)); break;
        case GA_Width: set(g->Width, WORD(v)); break;
        case GA_Height: set(g->Height, WORD(v)); break;
        case GA_Immediate: set(g->Activation, withBit(g->Activation, GACT_IMMEDIATE, v)); break;
        case GA_RelVerify: set(g->Activation, withBit(g->Activation, GACT_RELVERIFY, v)); break;
        case GA_ToggleSelect: set(g->Activation, withBit(g->Activation, GACT_TOGGLESELECT, v)); break;
        case GA_SysGType: set(g->GadgetType, UWORD(v)); break;
        case GA_ID: set(g->GadgetID, UWORD(v)); break;
        case GA_UserData: set(g->UserData, (APTR)v); break;
        case GA_Disabled: set(g->Flags, withBit(g->Flags, GFLG_DISABLED, v)); break;
        case GA_Selected: set(g->Flags, withBit(g->Flags, GFLG_SELECTED, v)); break;
        case GA_Next: set(g->NextGadget, (struct Gadget *)v); break;
        case GA_Previous:
            if (auto *previous = (struct Gadget *)v) {
                g->NextGadget = previous->NextGadget;
                previous->NextGadget = g;
                changed++;
            }
            break;
        default: break;
        }
    }
    return changed;
}

bool getAttribute(const struct Gadget *g, ULONG attr, IPTR *storage)
{
    switch (attr) {
    case GA_Left: *storage = IPTR(SIPTR(g->LeftEdge)); return true;
    case GA_Top: *storage = IPTR(SIPTR(g->TopEdge)); return true;
    case GA_Width: *storage = IPTR(SIPTR(g->Width)); return true;
    case GA_Height: *storage = IPTR(SIPTR(g->Height)); return true;
    case GA_Immediate: *storage = (g->Activation & GACT_IMMEDIATE) != 0; return true;
    case GA_RelVerify: *storage = (g->Activation & GACT_RELVERIFY) != 0; return true;
    case GA_ToggleSelect: *storage = (g->Activation & GACT_TOGGLESELECT) != 0; return true;
    case GA_SysGType: *storage = g->GadgetType; return true;
    case GA_ID: *storage = g->GadgetID; return true;
    case GA_UserData: *storage = (IPTR)g->UserData; return true;
    case GA_Disabled: *storage = (g->Flags & GFLG_DISABLED) != 0; return true;
    case GA_Selected: *storage = (g->Flags & GFLG_SELECTED) != 0; return true;
    case GA_Next: *storage = (IPTR)g->NextGadget; return true;
    default: return false;
    }
}

IPTR gadgetNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    auto *created = (Object *)DoSuperMethodA(cl, obj, (Msg)msg);
    if (!created)
        return 0;
    struct Gadget *g = gadgetOf(cl, created);
    g->GadgetType = GTYP_CUSTOMGADGET;
    g->Flags = GFLG_GADGHNONE;
    applyTags(g, msg->ops_AttrList);
    return (IPTR)created;
}

IPTR gadgetSet(struct IClass *cl, Object *obj, struct opSet *msg)
{
    return DoSuperMethodA(cl, obj, (Msg)msg) + applyTags(gadgetOf(cl, obj), msg->ops_AttrList);
}

IPTR gadgetGet(struct IClass *cl, Object *obj, struct opGet *msg)
{
    if (getAttribute(gadgetOf(cl, obj), msg->opg_AttrID, msg->opg_Storage))
        return TRUE;
    return DoSuperMethodA(cl, obj, (Msg)msg);
}

IPTR gadgetDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: return gadgetNew(cl, obj, (struct opSet *)msg);
    case OM_SET:
    case OM_UPDATE: return gadgetSet(cl, obj, (struct opSet *)msg);
    case OM_GET: return gadgetGet(cl, obj, (struct opGet *)msg);
    default: return DoSuperMethodA(cl, obj, msg);
    }
}

struct IClass *makePublic(ClassID name, ClassID super, ULONG size, ClassDispatcher dispatcher)
{
    struct IClass *cl = MakeClass(name, super, nullptr, size, 0);
    if (!cl)
        return nullptr;
    if (dispatcher)
        cl->cl_Dispatcher = dispatcher;
    AddClass(cl);
    return cl;
}

// The classes stay for the whole run; at its end they are given back when nothing uses
// them, so that a finished program leaves no memory behind for a leak checker.
void freeGadgetClassesAtExit()
{
    State &st = state();
    for (struct IClass **cl : {&st.buttonClass, &st.gadgetClass}) {
        if (!*cl)
            continue;
        if ((*cl)->cl_ObjectCount || (*cl)->cl_SubclassCount)
            return;
        RemoveClass(*cl);
        FreeClass(*cl);
        *cl = nullptr;
    }
}

}  // namespace

// A class that could not be made (no memory) is tried again at the next screen.
void ensureGadgetClasses()
{
    State &st = state();
    if (st.buttonClass)
        return;
    if (!st.gadgetClass) {
        if (FindClass("gadgetclass"))
            return;
        struct IClass *gadget = makePublic("gadgetclass", "rootclass", sizeof(struct Gadget), gadgetDispatcher);
        if (!gadget)
            return;
        if (gadget->cl_InstOffset != 0) {
            // AddGList takes the object as its gadget; that holds only at offset 0.
            std::fprintf(stderr, "marsh: gadgetclass data does not start the object; gadgets are unavailable\n");
            RemoveClass(gadget);
            FreeClass(gadget);
            return;
        }
        st.gadgetClass = gadget;
        std::atexit(freeGadgetClassesAtExit);
    }
    st.buttonClass = makePublic("buttongclass", "gadgetclass", 0, nullptr);
}

}  // namespace marsh::intuition
