// Small classes the toolkit tests build on: a recorder that notes every method it is
// sent (with its words and the task it ran on) and a stand-in window that answers
// MUIA_Window_Open and MUIA_Window_Sleep the way a real window would, without a display.
#pragma once

// The toolkit's tests look at its insides: every private header of it.
#include "bubbleshape.h"
#include "core.h"
#include "look.h"
#include "placement.h"
#include "popups.h"
#include "presenters.h"
#include "store.h"
#include "texts.h"
#include "visual.h"

#include <marsh/exec.h>
#include <marsh/ext/exec.h>

#include <functional>
#include <string>
#include <vector>

// Method ids of the test classes, in the program's range as a program's would be.
enum : ULONG {
    TEST_Method_Note = 0x80000100,
    TEST_Method_Other = 0x80000101,
    TEST_Attr_Value = 0x80000110,
};

struct RecordedCall {
    ULONG method;
    std::vector<IPTR> args;
    struct Task *task;
    UQUAD at;  // MarshNowMillis when it ran
};

struct Recorder {
    std::vector<RecordedCall> calls;
    std::function<void(const RecordedCall &)> onCall;  // runs after each call is noted
    std::vector<ULONG> methods() const
    {
        std::vector<ULONG> ids;
        for (const RecordedCall &call : calls)
            ids.push_back(call.method);
        return ids;
    }
};

// A Notify object that records the methods TEST_Method_* and MUIM_Set/OM_SET arrivals;
// the recorder lives in its instance data pointer, given with TEST_Attr_Value at creation.
struct RecorderData {
    Recorder *recorder;
    ULONG argWords;  // how many words after the method id to keep
};

constexpr ULONG TEST_Attr_Recorder = 0x80000111;
constexpr ULONG TEST_Attr_ArgWords = 0x80000112;

inline IPTR recorderDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    if (msg->MethodID == OM_NEW) {
        obj = (Object *)DoSuperMethodA(cl, obj, msg);
        if (obj) {
            auto *data = (RecorderData *)INST_DATA(cl, obj);
            auto *set = (struct opSet *)msg;
            data->recorder = (Recorder *)GetTagData(TEST_Attr_Recorder, 0, set->ops_AttrList);
            data->argWords = (ULONG)GetTagData(TEST_Attr_ArgWords, 2, set->ops_AttrList);
        }
        return (IPTR)obj;
    }
    if (msg->MethodID == TEST_Method_Note || msg->MethodID == TEST_Method_Other) {
        auto *data = (RecorderData *)INST_DATA(cl, obj);
        const IPTR *words = (const IPTR *)msg;
        RecordedCall call{msg->MethodID, {}, FindTask(nullptr), MarshNowMillis()};
        for (ULONG i = 1; i <= data->argWords; i++)
            call.args.push_back(words[i]);
        if (data->recorder) {
            data->recorder->calls.push_back(call);
            if (data->recorder->onCall)
                data->recorder->onCall(call);
        }
        return msg->MethodID;
    }
    return DoSuperMethodA(cl, obj, msg);
}

// A window without a display: a Notify object marked as a window that keeps its open
// and sleep state and counts how often each was really changed.
struct FakeWindowData {
    BOOL open;
    BOOL sleeping;
    BOOL refuseOpen;
    ULONG sleepChanges;
    ULONG claimedMessages;
    ULONG claimLength;  // messages of this mn_Length belong to this window
};

constexpr ULONG TEST_Attr_RefuseOpen = 0x80000113;
constexpr ULONG TEST_Attr_ClaimLength = 0x80000114;

inline IPTR fakeWindowDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: {
        obj = (Object *)DoSuperMethodA(cl, obj, msg);
        if (obj) {
            muiNotifyData(obj)->mnd_Flags |= MNDF_WINDOW;
            auto *data = (FakeWindowData *)INST_DATA(cl, obj);
            auto *set = (struct opSet *)msg;
            data->refuseOpen = GetTagData(TEST_Attr_RefuseOpen, FALSE, set->ops_AttrList) != 0;
            data->claimLength = (ULONG)GetTagData(TEST_Attr_ClaimLength, 0, set->ops_AttrList);
        }
        return (IPTR)obj;
    }
    case OM_SET: {
        auto *data = (FakeWindowData *)INST_DATA(cl, obj);
        struct TagItem *state = ((struct opSet *)msg)->ops_AttrList;
        while (struct TagItem *tag = NextTagItem(&state)) {
            if (tag->ti_Tag == MUIA_Window_Open)
                data->open = tag->ti_Data && !data->refuseOpen;
            if (tag->ti_Tag == MUIA_Window_Sleep && (tag->ti_Data != 0) != data->sleeping) {
                data->sleeping = tag->ti_Data != 0;
                data->sleepChanges++;
            }
        }
        return DoSuperMethodA(cl, obj, msg);
    }
    case OM_GET: {
        auto *data = (FakeWindowData *)INST_DATA(cl, obj);
        auto *get = (struct opGet *)msg;
        if (get->opg_AttrID == MUIA_Window_Open) {
            *get->opg_Storage = data->open;
            return TRUE;
        }
        return DoSuperMethodA(cl, obj, msg);
    }
    case MUIM_Marsh_WindowMessage: {
        auto *data = (FakeWindowData *)INST_DATA(cl, obj);
        struct Message *message = ((struct MUIP_Marsh_WindowMessage *)msg)->message;
        if (message->mn_Length != data->claimLength)
            return FALSE;
        data->claimedMessages++;
        ReplyMsg(message);
        return TRUE;
    }
    default: return DoSuperMethodA(cl, obj, msg);
    }
}

// The test classes, made once per test program on Notify.mui.
struct TestClasses {
    struct MUI_CustomClass *recorder;
    struct MUI_CustomClass *window;
};

inline TestClasses &testClasses()
{
    static TestClasses classes = {
        MUI_CreateCustomClass(nullptr, MUIC_Notify, nullptr, sizeof(RecorderData), recorderDispatcher),
        MUI_CreateCustomClass(nullptr, MUIC_Notify, nullptr, sizeof(FakeWindowData), fakeWindowDispatcher),
    };
    return classes;
}

inline Object *newRecorder(Recorder *recorder, ULONG argWords = 2)
{
    return NewObject(testClasses().recorder->mcc_Class, nullptr, TEST_Attr_Recorder, recorder,
                     TEST_Attr_ArgWords, argWords, TAG_DONE);
}

inline Object *newFakeWindow(ULONG claimLength = 0)
{
    return NewObject(testClasses().window->mcc_Class, nullptr, TEST_Attr_ClaimLength, claimLength, TAG_DONE);
}

inline FakeWindowData *fakeWindowData(Object *win)
{
    return (FakeWindowData *)INST_DATA(testClasses().window->mcc_Class, win);
}

// Every toolkit class the tests use exists before any leak count is taken, since
// classes stay for the whole run once made.
inline void makeToolkitClasses()
{
    testClasses();
    for (CONST_STRPTR name : {MUIC_Notify, MUIC_Family, MUIC_Application, MUIC_Menustrip, MUIC_Menu, MUIC_Menuitem})
        (void)muiFindClass(name);
}
