// The fixture of the toolkit's visual tests: an application with a window holding a
// text, a separator, a button and a custom Area subclass (a probe that behaves like
// the program's figure: fixed size, a drag gadget, an event handler for GADGETUP, a
// context menu of its own), and a menu strip with a checkable item. Input is scripted
// through the display; what the user would have seen is read back from the display's
// records and from the screen's own pixels, and screenshots go to the build folder.
//
// The same tests run on either display, as the environment says (displayName). For
// x11 the program starts its own Xvfb (and openbox when PQ_X11_WM=openbox), as the X11
// tests do. Waits are for a condition within a real-time limit, so that they hold on
// the headless display's virtual clock and on the X server's real one alike.
#pragma once

#include "records.h"
#include "tempdir.h"
#include <marsh/ext/display.h>
#include <marsh/ext/exec.h>
#include <marsh/ext/graphics.h>
#include <marsh/intuition.h>
#include <marsh/muimaster.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "xserver.h"  // last: Xlib's macros would change words of the headers above

namespace visualtest {

constexpr ULONG PROBE_WIDTH = 120, PROBE_HEIGHT = 80;
constexpr ULONG WINDOW_ID = 0x56495357;  // 'VISW'
constexpr IPTR VISIT_DATA = 77;

enum : ULONG { PROBE_FailSetup = 0x80000100 };

struct ProbeData {
    int setups = 0, cleanups = 0, shows = 0, hides = 0;
    int gadgetUps = 0;
    std::vector<IPTR> choices;  // user data of the context items chosen
    bool failSetup = false;
    Object *menu = nullptr;
    Object *gadget = nullptr;
    struct MUI_EventHandlerNode events = {};
};

// clang-format off
inline struct NewMenu probeMenu[] = {
    {NM_TITLE, "Links", nullptr, 0, 0, nullptr},
    {NM_ITEM, "Visit", nullptr, 0, 0, (APTR)VISIT_DATA},
    {NM_ITEM, NM_BARLABEL, nullptr, 0, 0, nullptr},
    {NM_ITEM, "Elsewhere", nullptr, 0, 0, (APTR)78},
    {NM_END, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

inline struct MUI_CustomClass *probeClass;

inline ProbeData *probeData(Object *obj) { return (ProbeData *)INST_DATA(probeClass->mcc_Class, obj); }

inline IPTR probeNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    struct TagItem tags[] = {{MUIA_ContextMenu, TRUE}, {MUIA_FillArea, FALSE}, {TAG_MORE, (IPTR)msg->ops_AttrList}};
    struct opSet super = {OM_NEW, tags, nullptr};
    obj = (Object *)DoSuperMethodA(cl, obj, (Msg)&super);
    if (!obj)
        return 0;
    ProbeData *data = (ProbeData *)INST_DATA(cl, obj);
    new (data) ProbeData;
    data->failSetup = GetTagData(PROBE_FailSetup, FALSE, msg->ops_AttrList) != 0;
    data->menu = MUI_MakeObject(MUIO_MenustripNM, probeMenu, 0);
    return (IPTR)obj;
}

inline IPTR probeDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    ProbeData *data = msg->MethodID == OM_NEW ? nullptr : (ProbeData *)INST_DATA(cl, obj);
    switch (msg->MethodID) {
    case OM_NEW: return probeNew(cl, obj, (struct opSet *)msg);
    case OM_DISPOSE: {
        MUI_DisposeObject(data->menu);
        data->~ProbeData();
        return DoSuperMethodA(cl, obj, msg);
    }
    case MUIM_Setup:
        if (data->failSetup || !DoSuperMethodA(cl, obj, msg))
            return FALSE;
        data->setups++;
        data->events = {};
        data->events.ehn_Object = obj;
        data->events.ehn_Class = cl;
        data->events.ehn_Events = IDCMP_GADGETUP;
        DoMethod(_win(obj), MUIM_Window_AddEventHandler, &data->events);
        return TRUE;
    case MUIM_Cleanup:
        data->cleanups++;
        DoMethod(_win(obj), MUIM_Window_RemEventHandler, &data->events);
        return DoSuperMethodA(cl, obj, msg);
    case MUIM_Show:
        if (!DoSuperMethodA(cl, obj, msg))
            return FALSE;
        data->shows++;
        data->gadget = NewObject(nullptr, "buttongclass", GA_Left, _left(obj), GA_Top, _top(obj), GA_Width,
                                 _width(obj), GA_Height, _height(obj), GA_SysGType, GTYP_WDRAGGING, GA_Immediate,
                                 TRUE, TAG_DONE);
        if (data->gadget)
            AddGList(_window(obj), G(data->gadget), UWORD(-1), -1, nullptr);
        return TRUE;
    case MUIM_Hide:
        data->hides++;
        if (data->gadget) {
            RemoveGadget(_window(obj), G(data->gadget));
            DisposeObject(data->gadget);
            data->gadget = nullptr;
        }
        return DoSuperMethodA(cl, obj, msg);
    case MUIM_AskMinMax: {
        DoSuperMethodA(cl, obj, msg);
        struct MUI_MinMax *mm = ((struct MUIP_AskMinMax *)msg)->MinMaxInfo;
        mm->MinWidth = mm->DefWidth = mm->MaxWidth = PROBE_WIDTH;
        mm->MinHeight = mm->DefHeight = mm->MaxHeight = PROBE_HEIGHT;
        return 0;
    }
    case MUIM_Draw: {
        IPTR r = DoSuperMethodA(cl, obj, msg);
        MarshSetFgColor(_rp(obj), 0x3080C0);
        RectFill(_rp(obj), _mleft(obj), _mtop(obj), _mright(obj), _mbottom(obj));
        return r;
    }
    case MUIM_HandleEvent:
        if (((struct MUIP_HandleEvent *)msg)->imsg->Class == IDCMP_GADGETUP)
            data->gadgetUps++;
        return 0;
    case MUIM_ContextMenuBuild: return (IPTR)data->menu;
    case MUIM_ContextMenuChoice:
        data->choices.push_back(muiUserData(((struct MUIP_ContextMenuChoice *)msg)->item));
        return 0;
    default: return DoSuperMethodA(cl, obj, msg);
    }
}

// clang-format off
inline struct NewMenu mainMenu[] = {
    {NM_TITLE, "Project", nullptr, 0, 0, nullptr},
    {NM_ITEM, "Pause", "P", CHECKIT | MENUTOGGLE, 0, (APTR)209},
    {NM_ITEM, NM_BARLABEL, nullptr, 0, 0, nullptr},
    {NM_ITEM, "Quit", "Q", 0, 0, (APTR)204},
    {NM_TITLE, "Preferences", nullptr, 0, 0, nullptr},
    {NM_ITEM, "Snapshot", "S", 0, 0, (APTR)206},
    {NM_END, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

inline IPTR attr(Object *obj, ULONG id)
{
    IPTR value = 0;
    GetAttr(id, obj, &value);
    return value;
}

// The display the tests run on: x11 when PQ_X11_WM names the X server's set-up (as for
// the X11 tests), else MARSH_DISPLAY, else headless.
inline std::string displayName()
{
    const char *wm = std::getenv("PQ_X11_WM");
    if (wm && *wm)
        return "x11";
    const char *name = std::getenv("MARSH_DISPLAY");
    return name && *name ? name : "headless";
}

// Screenshots of the X11 run are kept beside the headless ones, not over them.
inline std::string shotPath(const char *name)
{
    const std::string prefix = displayName() == "headless" ? "" : displayName() + "-";
    return std::string(VISUAL_SHOT_DIR) + "/" + prefix + name;
}

struct Ui {
    Object *app = nullptr, *win = nullptr, *root = nullptr, *text = nullptr, *bar = nullptr, *button = nullptr,
           *probe = nullptr, *strip = nullptr;
};

class VisualTest : public ::testing::Test {
protected:
    static inline std::string noDisplay;  // why the tests cannot run, when they cannot
    static inline x11test::XServer *server = nullptr;

    static void SetUpTestSuite()
    {
        setenv("MARSH_DISPLAY", displayName().c_str(), 1);
        if (displayName() == "x11")
            startXServer();
        MarshSelectDisplay(displayName().c_str());
        MarshSetScreenKind(MARSH_SCREEN_TRUECOLOR, 800, 600);
        probeClass = MUI_CreateCustomClass(nullptr, MUIC_Area, nullptr, sizeof(ProbeData), probeDispatcher);
        ASSERT_NE(probeClass, nullptr);
    }
    static void TearDownTestSuite()
    {
        MUI_DeleteCustomClass(probeClass);
        delete server;
        server = nullptr;
    }

    static void startXServer()
    {
        server = new x11test::XServer;
        if (!server->start(x11test::wmName(), noDisplay)) {
            delete server;
            server = nullptr;
            return;
        }
        // The real pointer stays in a corner where no window of these tests comes: a
        // window that opened under it would report it there, between the injected moves.
        Display *dpy = server->display();
        XWarpPointer(dpy, 0, DefaultRootWindow(dpy), 0, 0, 0, 0, x11test::SCREEN_W - 1, 0);
        XSync(dpy, False);
    }

    void SetUp() override
    {
        if (!noDisplay.empty())
            GTEST_SKIP() << "no " << displayName() << " display for the visual tests: " << noDisplay;
        const char *inUse = MarshDisplayName();
        ASSERT_STREQ(inUse ? inUse : "none", displayName().c_str()) << "the tests run on the display asked for";
        config = pqtest::makeTempFolder("visual-test");
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        MarshClearRecords();
    }
    // Scripted input that no test waited for must not reach the next test.
    void TearDown() override
    {
        MarshDropScriptedInput();
        if (!config.empty())
            std::filesystem::remove_all(config);
    }

    Ui build(bool failingProbe = false)
    {
        Ui ui;
        ui.text = MUI_NewObject(MUIC_Text, MUIA_Text_PreParse, "\33c", MUIA_Text_Contents,
                                "\33bVisual test\33n\nsecond line", TAG_DONE);
        ui.bar = MUI_NewObject(MUIC_Rectangle, MUIA_Weight, 0, MUIA_Rectangle_HBar, TRUE, TAG_DONE);
        ui.button = MUI_MakeObject(MUIO_Button, "_Close");
        ui.probe = NewObject(probeClass->mcc_Class, nullptr, PROBE_FailSetup, failingProbe, TAG_DONE);
        ui.root = MUI_NewObject(MUIC_Group, MUIA_Background, MUII_TextBack, MUIA_Group_Child, ui.text,
                                MUIA_Group_Child, ui.bar, MUIA_Group_Child, ui.button, MUIA_Group_Child, ui.probe,
                                TAG_DONE);
        ui.win = MUI_NewObject(MUIC_Window, MUIA_Window_Title, "Visual", MUIA_Window_ID, WINDOW_ID,
                               MUIA_Window_RootObject, ui.root, TAG_DONE);
        ui.strip = MUI_MakeObject(MUIO_MenustripNM, mainMenu, 0);
        ui.app = MUI_NewObject(MUIC_Application, MUIA_Application_Title, "VisualTest", MUIA_Application_Base,
                               "VISUALTEST", MUIA_Application_Window, ui.win, MUIA_Application_Menustrip, ui.strip,
                               TAG_DONE);
        if (ui.app)
            DoMethod(ui.button, MUIM_Notify, MUIA_Pressed, FALSE, MUIV_Notify_Window, 3, MUIM_Set,
                     MUIA_Window_CloseRequest, TRUE);
        return ui;
    }

    // Runs the application's loop until the display has nothing left to deliver.
    void pump(Object *app)
    {
        for (int turn = 0; turn < 8; turn++) {
            MarshProcessInput();
            ULONG signals = 0;
            DoMethod(app, MUIM_Application_NewInput, &signals);
        }
    }

    // The loop until done, so that timed script lines come due: on a virtual clock it
    // moves the clock on, on the real one it waits for input or a short tick. FALSE
    // when the real time limit ran out first.
    bool pumpUntil(Object *app, const std::function<bool()> &done, int limitMillis = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMillis);
        struct Task *me = FindTask(nullptr);
        const LONG bit = AllocSignal(-1);
        const ULONG tick = bit >= 0 ? 1u << bit : 0;
        while (!done() && std::chrono::steady_clock::now() < end) {
            pump(app);
            if (MarshClockIsVirtual()) {
                MarshAdvanceClock(5);
                continue;
            }
            const ULONG alarm = MarshAddAlarm(me, MarshNowMillis() + 10, tick);
            Wait(MarshInputSignal() | tick);
            MarshRemoveAlarm(alarm);
        }
        if (bit >= 0)
            FreeSignal(bit);
        return done();
    }

    // The screen position of the middle of an object.
    static void middleOf(Object *win, Object *obj, LONG *x, LONG *y)
    {
        struct Window *w = (struct Window *)attr(win, MUIA_Window_Window);
        *x = w->LeftEdge + _left(obj) + _width(obj) / 2;
        *y = w->TopEdge + _top(obj) + _height(obj) / 2;
    }

    static std::vector<MarshRecordEntry> recordsOf(const std::string &kind) { return pqtest::recordsOf(kind); }
    static LONG number(const MarshRecordEntry &entry, const char *key)
    {
        return LONG(pqtest::recordNumber(entry, key));
    }

    std::filesystem::path config;
};

}  // namespace visualtest
