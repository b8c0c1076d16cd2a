// The toolkit's visual half: an application with a window holding a text, a
// separator, a button and a custom Area subclass (a probe that behaves like the
// program's figure: fixed size, a drag gadget, an event handler for GADGETUP, a context
// menu of its own), and a menu strip with a checkable item. Input is scripted through
// the display; what the user would have seen is read back from the display's records
// and from the screen's own pixels, and screenshots go to the build folder.
//
// The same tests run on either display, as the environment says (displayName). For
// x11 the program starts its own Xvfb (and openbox when PQ_X11_WM=openbox), as the X11
// tests do. Waits are for a condition within a real-time limit, so that they
// hold on the headless display's virtual clock and on the X server's real one alike.
#include <marsh/ext/display.h>
#include <marsh/ext/exec.h>
#include <marsh/ext/graphics.h>
#include <marsh/icon.h>
#include <marsh/intuition.h>
#include <marsh/muimaster.h>

#include <gtest/gtest.h>

#include "pngfile.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#if PQ_VISUAL_X11
#include "../x11/xserver.h"  // last: Xlib's macros would change words of the headers above
#endif

namespace {

// The probe's only size, as MUIM_AskMinMax gives it out. The layout test expects the group's inner
// width to be exactly 120, so the probe must stay wider than the text and the button need to be.
constexpr ULONG kProbeWidth = 120, kProbeHeight = 80;
// MUI files a window's remembered position under this ID. The snapshot test builds the window
// three times, and the constant ID is what lets a later build find what an earlier one stored.
constexpr ULONG kWindowID = 0x56495357;  // 'VISW'
// Travels as user data of the "Visit" item and is expected back in ProbeData::choices. "Elsewhere"
// carries 78, so a choice that reached the wrong item would show.
constexpr IPTR kVisitData = 77;

// An attribute of the probe class alone, read at creation by probeNew. The dispatcher has no
// OM_SET case, so setting it on a finished probe does not change failSetup.
enum : ULONG { PROBE_FailSetup = 0x80000100 };

// The probe's instance data, which lies in memory that the class system allots. As it holds a
// std::vector, probeNew must construct it in place and OM_DISPOSE must destroy it by hand. The
// tests read the counters through probeData to see which methods ran and how often.
struct ProbeData {
    // setups and shows go up after the superclass has agreed, so they count successes; cleanups
    // and hides go up before the superclass is called.
    int setups = 0, cleanups = 0, shows = 0, hides = 0;
    int gadgetUps = 0;
    std::vector<IPTR> choices;  // user data of the context items chosen
    bool failSetup = false;
    // Owned by the probe: made in probeNew, lent out by MUIM_ContextMenuBuild and disposed of in
    // OM_DISPOSE.
    Object *menu = nullptr;
    // Exists from MUIM_Show to MUIM_Hide; NULL outside that time and when it could not be made.
    Object *gadget = nullptr;
    // The window keeps this node in its list of handlers from Setup to Cleanup, so it has to live
    // in the object and not on the stack of a method.
    struct MUI_EventHandlerNode events{};
};

// The last field is the user data that a choice reports. The title "Links" names the menu and is
// no item; the context menu test checks that it does not turn up among the items.
struct NewMenu probeMenu[] = {
    {NM_TITLE, "Links", nullptr, 0, 0, nullptr},
    {NM_ITEM, "Visit", nullptr, 0, 0, (APTR)kVisitData},
    {NM_ITEM, NM_BARLABEL, nullptr, 0, 0, nullptr},
    {NM_ITEM, "Elsewhere", nullptr, 0, 0, (APTR)78},
    {NM_END, nullptr, nullptr, 0, 0, nullptr},
};

// Made in SetUpTestSuite and deleted in TearDownTestSuite. build() and probeData() need it in
// between.
struct MUI_CustomClass *probeClass;

// INST_DATA adds the class's offset to the object's address without checking its type, so obj must
// be a probe. The pointer stays good while the window closes and reopens, but not after the
// application is disposed of.
ProbeData *probeData(Object *obj) { return (ProbeData *)INST_DATA(probeClass->mcc_Class, obj); }

// Builds the object in the superclass first and sets up its own data afterwards, because there is
// no instance memory before OM_NEW returns from above. The probe's two tags go ahead of the
// caller's list.
IPTR probeNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    // TAG_MORE carries on with the caller's list, so this array needs no TAG_DONE of its own.
    // MUIA_FillArea is FALSE because MUIM_Draw fills the rectangle itself, and a background drawn
    // first would be wasted.
    struct TagItem tags[] = {{MUIA_ContextMenu, TRUE}, {MUIA_FillArea, FALSE}, {TAG_MORE, (IPTR)msg->ops_AttrList}};
    struct opSet super = {OM_NEW, tags, nullptr};
    obj = (Object *)DoSuperMethodA(cl, obj, (Msg)&super);
    if (!obj)
        return 0;
    ProbeData *data = (ProbeData *)INST_DATA(cl, obj);
    // The allotted memory holds no C++ object yet; without this the vector and the default values
    // would be undefined.
    new (data) ProbeData;
    // Has to follow the construction, which sets failSetup to false and would wipe out a value
    // read earlier.
    data->failSetup = GetTagData(PROBE_FailSetup, FALSE, msg->ops_AttrList) != 0;
    data->menu = MUI_MakeObject(MUIO_MenustripNM, probeMenu, 0);
    return (IPTR)obj;
}

// Each method decides for itself whether the superclass goes first or last: building steps (Setup,
// Show, AskMinMax, Draw) call it before their own work, and undoing steps (Dispose, Hide, Cleanup)
// after it, so that the superclass's part is still standing while the probe takes its own part
// down.
IPTR probeDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    // During OM_NEW obj is not an object yet but stands for the class being instantiated, so
    // instance data must not be worked out from it.
    ProbeData *data = msg->MethodID == OM_NEW ? nullptr : (ProbeData *)INST_DATA(cl, obj);
    switch (msg->MethodID) {
    case OM_NEW: return probeNew(cl, obj, (struct opSet *)msg);
    case OM_DISPOSE: {
        // The menu and the C++ members go first, since the superclass call frees the memory that
        // data points into.
        MUI_DisposeObject(data->menu);
        data->~ProbeData();
        return DoSuperMethodA(cl, obj, msg);
    }
    case MUIM_Setup:
        // A probe told to fail stops before the superclass is set up, so nothing is left to undo,
        // setups stays 0 and no handler is added.
        if (data->failSetup || !DoSuperMethodA(cl, obj, msg))
            return FALSE;
        data->setups++;
        // Starts from an empty node on every Setup, because the window may be opened again and the
        // node still holds links from the last time. With ehn_Class set, the event is delivered to
        // this class's dispatcher. The fields must be filled in before the node is added.
        data->events = {};
        data->events.ehn_Object = obj;
        data->events.ehn_Class = cl;
        data->events.ehn_Events = IDCMP_GADGETUP;
        DoMethod(_win(obj), MUIM_Window_AddEventHandler, &data->events);
        return TRUE;
    case MUIM_Cleanup:
        data->cleanups++;
        // Done before the superclass cleans up, while _win(obj) is still valid. A node left behind
        // would keep the window pointing into this object.
        DoMethod(_win(obj), MUIM_Window_RemEventHandler, &data->events);
        return DoSuperMethodA(cl, obj, msg);
    case MUIM_Show:
        // The superclass goes first; the gadget below needs the object's final box and an open
        // window.
        if (!DoSuperMethodA(cl, obj, msg))
            return FALSE;
        data->shows++;
        // A drag gadget exactly over the probe's box, which makes the figure work like a title
        // bar. Its coordinates are those of this Show, so a new one is made each time the probe is
        // shown.
        data->gadget = NewObject(nullptr, "buttongclass", GA_Left, _left(obj), GA_Top, _top(obj), GA_Width,
                                 _width(obj), GA_Height, _height(obj), GA_SysGType, GTYP_WDRAGGING, GA_Immediate,
                                 TRUE, TAG_DONE);
        if (data->gadget)
            AddGList(_window(obj), G(data->gadget), UWORD(-1), -1, nullptr);
        // Also reached when the gadget could not be made: the probe then shows without being
        // draggable, and Hide finds NULL and skips it.
        return TRUE;
    case MUIM_Hide:
        data->hides++;
        if (data->gadget) {
            // Taken out of the window's list before it is freed, as intuition would otherwise
            // follow a pointer to freed memory. The NULL afterwards keeps a later Hide from
            // removing it twice.
            RemoveGadget(_window(obj), G(data->gadget));
            DisposeObject(data->gadget);
            data->gadget = nullptr;
        }
        return DoSuperMethodA(cl, obj, msg);
    case MUIM_AskMinMax: {
        DoSuperMethodA(cl, obj, msg);
        struct MUI_MinMax *mm = ((struct MUIP_AskMinMax *)msg)->MinMaxInfo;
        // Assigns where a MUI class usually adds to the superclass's values, so frame and inner
        // spacing are not counted on top: the probe is 120 by 80 in all. With minimum and maximum
        // equal, the layout cannot stretch it.
        mm->MinWidth = mm->DefWidth = mm->MaxWidth = kProbeWidth;
        mm->MinHeight = mm->DefHeight = mm->MaxHeight = kProbeHeight;
        return 0;
    }
    case MUIM_Draw: {
        // The superclass draws first, so that the fill lies on top of whatever it paints. The
        // colour is the one the layout test looks for in the middle of the probe. RectFill takes
        // inclusive corners, which is what _mright and _mbottom are.
        IPTR r = DoSuperMethodA(cl, obj, msg);
        MarshSetFgColor(_rp(obj), 0x3080C0);
        RectFill(_rp(obj), _mleft(obj), _mtop(obj), _mright(obj), _mbottom(obj));
        return r;
    }
    case MUIM_HandleEvent:
        // The node asks for IDCMP_GADGETUP, which the drag gadget sends when it is let go. The 0
        // returned means the event is not eaten, so other handlers still get it.
        if (((struct MUIP_HandleEvent *)msg)->imsg->Class == IDCMP_GADGETUP)
            data->gadgetUps++;
        return 0;
    case MUIM_ContextMenuBuild: return (IPTR)data->menu;
    // A list and not a single value, so that a choice delivered twice shows up as a size of 2.
    case MUIM_ContextMenuChoice: data->choices.push_back(muiUserData(((struct MUIP_ContextMenuChoice *)msg)->item)); return 0;
    default: return DoSuperMethodA(cl, obj, msg);
    }
}

// The user data is how tests find an item: 209 leads to "Pause" through MUIM_FindUData. CHECKIT
// with MENUTOGGLE makes every choice of that item flip its check mark, and "P" is the letter
// behind Ctrl+P.
struct NewMenu mainMenu[] = {
    {NM_TITLE, "Project", nullptr, 0, 0, nullptr},
    {NM_ITEM, "Pause", "P", CHECKIT | MENUTOGGLE, 0, (APTR)209},
    {NM_ITEM, NM_BARLABEL, nullptr, 0, 0, nullptr},
    {NM_ITEM, "Quit", "Q", 0, 0, (APTR)204},
    {NM_TITLE, "Preferences", nullptr, 0, 0, nullptr},
    {NM_ITEM, "Snapshot", "S", 0, 0, (APTR)206},
    {NM_END, nullptr, nullptr, 0, 0, nullptr},
};

// The value starts at 0, so an attribute that GetAttr does not write reads as 0 and not as
// leftover stack.
IPTR attr(Object *obj, ULONG id)
{
    IPTR value = 0;
    GetAttr(id, obj, &value);
    return value;
}

// The display the tests run on: x11 when PQ_X11_WM names the X server's set-up (as for
// the X11 tests), else MARSH_DISPLAY, else headless.
std::string displayName()
{
    // An empty variable counts as unset. PQ_X11_WM="bare" gives "x11" whatever MARSH_DISPLAY says;
    // PQ_X11_WM="" with MARSH_DISPLAY="x11" gives "x11" by the second way; both empty give
    // "headless".
    const char *wm = std::getenv("PQ_X11_WM");
    if (wm && *wm)
        return "x11";
    const char *name = std::getenv("MARSH_DISPLAY");
    return name && *name ? name : "headless";
}

// Screenshots of the X11 run are kept beside the headless ones, not over them.
std::string shotPath(const char *name)
{
    // "visual-menu.png" stays as it is on the headless display and becomes "x11-visual-menu.png"
    // on x11.
    const std::string prefix = displayName() == "headless" ? "" : displayName() + "-";
    return std::string(VISUAL_SHOT_DIR) + "/" + prefix + name;
}

// Plain pointers for the tests' convenience. The objects hang together in a tree under app, so
// disposing of app frees them and leaves every pointer here dangling.
struct Ui {
    Object *app = nullptr, *win = nullptr, *root = nullptr, *text = nullptr, *bar = nullptr, *button = nullptr,
           *probe = nullptr, *strip = nullptr;
};

class VisualTest : public ::testing::Test {
protected:
    // Empty as long as the tests can run. It is shared by the whole suite: once startXServer has
    // put a reason here, SetUp skips each test with it.
    static inline std::string noDisplay;  // why the tests cannot run, when they cannot
#if PQ_VISUAL_X11
    static inline x11test::XServer *server = nullptr;
#endif

    static void SetUpTestSuite()
    {
        // Done before the display is selected, so that the environment and the call below name the
        // same one. displayName() gives the same answer afterwards, since it reads back what it
        // returned.
        setenv("MARSH_DISPLAY", displayName().c_str(), 1);
        // The server must be running, and DISPLAY set by it, before MarshSelectDisplay asks for
        // x11.
        if (displayName() == "x11")
            startXServer();
        MarshSelectDisplay(displayName().c_str());
        MarshSetScreenKind(MARSH_SCREEN_TRUECOLOR, 800, 600);
        // Created even when the X server did not start, so that TearDownTestSuite has a class to
        // delete in either case. sizeof(ProbeData) is the instance memory that probeNew constructs
        // into.
        probeClass = MUI_CreateCustomClass(nullptr, MUIC_Area, nullptr, sizeof(ProbeData), probeDispatcher);
        ASSERT_NE(probeClass, nullptr);
    }
    static void TearDownTestSuite()
    {
        // A class can go only when no object of it is left, which is why the tests dispose of
        // their application at the end. The X server goes after it; deleting a NULL server does
        // nothing.
        MUI_DeleteCustomClass(probeClass);
#if PQ_VISUAL_X11
        delete server;
        server = nullptr;
#endif
    }

    static void startXServer()
    {
#if PQ_VISUAL_X11
        const char *wm = std::getenv("PQ_X11_WM");
        server = new x11test::XServer;
        if (!server->start(wm && std::strcmp(wm, "openbox") == 0, noDisplay)) {
            delete server;
            server = nullptr;
            return;
        }
        // The real pointer stays in a corner where no window of these tests comes: a
        // window that opened under it would report it there, between the injected moves.
        Display *dpy = server->display();
        XWarpPointer(dpy, 0, DefaultRootWindow(dpy), 0, 0, 0, 0, x11test::SCREEN_W - 1, 0);
        // Xlib only queues the warp. The sync returns once the server has carried it out, so the
        // pointer is out of the way before the first window opens.
        XSync(dpy, False);
#else
        noDisplay = "this build has no X11 display";
#endif
    }

    void SetUp() override
    {
        // gtest still calls TearDown after a skip or a failed assertion here, so TearDown has to
        // cope with config being empty.
        if (!noDisplay.empty())
            GTEST_SKIP() << "no " << displayName() << " display for the visual tests: " << noDisplay;
        // MarshDisplayName may give NULL, which the comparison could not take; "none" stands in
        // and makes the failure readable. Without this check a run meant for x11 could pass on
        // another display.
        const char *inUse = MarshDisplayName();
        ASSERT_STREQ(inUse ? inUse : "none", displayName().c_str()) << "the tests run on the display asked for";
        // A configuration directory of its own for each test, so that snapshots and settings
        // stored by one do not move the windows of the next. Within a test it stays, which is what
        // lets a second build() act as a restart. The process id keeps test programs running side
        // by side apart.
        config = std::filesystem::temp_directory_path() / ("visual-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(config);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        // Tests count records, so nothing from an earlier test may be left among them.
        MarshClearRecords();
    }
    // Scripted input that no test waited for must not reach the next test.
    void TearDown() override
    {
        MarshDropScriptedInput();
        if (!config.empty())
            std::filesystem::remove_all(config);
    }

    // Builds the tree from the leaves up, each object being handed to its parent as a tag, and
    // leaves the window closed for the test to open. With failingProbe the application is still
    // created in full; the refusal comes when the window opens and the probe is set up.
    Ui build(bool failingProbe = false)
    {
        Ui ui;
        // In MUI text, escape c centres, escape b switches to bold and escape n back to normal.
        // The line feed makes two lines, which the layout test compares with the button's one.
        ui.text = MUI_NewObject(MUIC_Text, MUIA_Text_PreParse, "\33c", MUIA_Text_Contents,
                                "\33bVisual test\33n\nsecond line", TAG_DONE);
        ui.bar = MUI_NewObject(MUIC_Rectangle, MUIA_Weight, 0, MUIA_Rectangle_HBar, TRUE, TAG_DONE);
        // The underscore marks the shortcut letter, so pressing "c" is the same as pressing the
        // button.
        ui.button = MUI_MakeObject(MUIO_Button, "_Close");
        ui.probe = NewObject(probeClass->mcc_Class, nullptr, PROBE_FailSetup, failingProbe, TAG_DONE);
        ui.root = MUI_NewObject(MUIC_Group, MUIA_Background, MUII_TextBack, MUIA_Group_Child, ui.text,
                                MUIA_Group_Child, ui.bar, MUIA_Group_Child, ui.button, MUIA_Group_Child, ui.probe,
                                TAG_DONE);
        ui.win = MUI_NewObject(MUIC_Window, MUIA_Window_Title, "Visual", MUIA_Window_ID, kWindowID,
                               MUIA_Window_RootObject, ui.root, TAG_DONE);
        ui.strip = MUI_MakeObject(MUIO_MenustripNM, mainMenu, 0);
        ui.app = MUI_NewObject(MUIC_Application, MUIA_Application_Title, "VisualTest", MUIA_Application_Base,
                               "VISUALTEST", MUIA_Application_Window, ui.win, MUIA_Application_Menustrip, ui.strip,
                               TAG_DONE);
        // If the application could not be made, MUI has already disposed of the children, and
        // ui.button must not be touched. Otherwise letting the button go (Pressed turning FALSE)
        // sets the window's CloseRequest; the 3 counts the words that follow the target: method,
        // attribute and value.
        if (ui.app)
            DoMethod(ui.button, MUIM_Notify, MUIA_Pressed, FALSE, MUIV_Notify_Window, 3, MUIM_Set,
                     MUIA_Window_CloseRequest, TRUE);
        return ui;
    }

    // Runs the application's loop until the display has nothing left to deliver.
    void pump(Object *app)
    {
        // Input goes through two stages, from the display to the windows and from there to the
        // application, and handling it may cause more, so several turns are made. The number is
        // fixed and no Wait follows; what needs script time to pass belongs in pumpUntil.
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
        // The limit is measured on the real clock even when the display's clock is virtual, so a
        // condition that does not come true ends the loop on both.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMillis);
        struct Task *me = FindTask(nullptr);
        // AllocSignal returns -1 when no signal is free; the shift must not be done with that, so
        // tick becomes 0 and the matching FreeSignal is left out.
        const LONG bit = AllocSignal(-1);
        const ULONG tick = bit >= 0 ? 1u << bit : 0;
        while (!done() && std::chrono::steady_clock::now() < end) {
            pump(app);
            if (MarshClockIsVirtual()) {
                // Nobody else moves a virtual clock, so waiting would get nowhere; each turn
                // pushes it on by 5 and brings the script's timed lines nearer.
                MarshAdvanceClock(5);
                continue;
            }
            // The alarm wakes the Wait after 10 ms even when no input arrives, so that done and
            // the time limit are looked at again.
            const ULONG alarm = MarshAddAlarm(me, MarshNowMillis() + 10, tick);
            Wait(MarshInputSignal() | tick);
            // When input ended the Wait first, the alarm is still pending and would later raise a
            // signal that may have been freed by then.
            MarshRemoveAlarm(alarm);
        }
        if (bit >= 0)
            FreeSignal(bit);
        // Asked once more, so that a condition met by the very last turn counts even though the
        // time is up.
        return done();
    }

    // The screen position of the middle of an object.
    static void middleOf(Object *win, Object *obj, LONG *x, LONG *y)
    {
        // Object positions are relative to the window, injected input uses the screen's. With the
        // window at 100 and the probe at 10 within it, 120 wide, x is 100 + 10 + 60 = 170. The
        // window must be open, as there is no struct Window to read otherwise.
        struct Window *w = (struct Window *)attr(win, MUIA_Window_Window);
        *x = w->LeftEdge + _left(obj) + _width(obj) / 2;
        *y = w->TopEdge + _top(obj) + _height(obj) / 2;
    }

    // Copies the records in the order they were made, so back() is the newest of its kind, and the
    // copies outlive a later MarshClearRecords.
    static std::vector<MarshRecordEntry> recordsOf(const std::string &kind)
    {
        std::vector<MarshRecordEntry> found;
        for (const MarshRecordEntry &entry : MarshRecords())
            if (entry.kind == kind)
                found.push_back(entry);
        return found;
    }

    static LONG number(const MarshRecordEntry &entry, const char *key)
    {
        // A missing key gives -99999, which no position or size in these tests comes near, so a
        // comparison fails visibly where a 0 might pass.
        const std::string *value = entry.find(key);
        return value ? std::atol(value->c_str()) : -99999;
    }

    std::filesystem::path config;
};

TEST_F(VisualTest, LayoutFollowsTheSizeLimitsOfTheChildren)
{
    Ui ui = build();
    ASSERT_NE(ui.app, nullptr);
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    ASSERT_EQ(attr(ui.win, MUIA_Window_Open), 1u);
    struct Window *w = (struct Window *)attr(ui.win, MUIA_Window_Window);
    ASSERT_NE(w, nullptr);

    EXPECT_EQ(_width(ui.probe), WORD(kProbeWidth));
    EXPECT_EQ(_height(ui.probe), WORD(kProbeHeight));
    // The probe is the widest child and cannot stretch: the group is exactly its width
    // wide, and every stretchable child fills that width.
    EXPECT_EQ(_mwidth(ui.root), WORD(kProbeWidth));
    for (Object *child : {ui.text, ui.bar, ui.button})
        EXPECT_EQ(_width(child), _mwidth(ui.root));
    EXPECT_EQ(_height(ui.bar), 2) << "a separator with weight 0 takes no spare height";
    // Children follow one another from the top of the inner box, with equal gaps.
    const WORD gap = WORD(_top(ui.bar) - _bottom(ui.text) - 1);
    EXPECT_GE(gap, 0);
    EXPECT_EQ(_top(ui.text), _mtop(ui.root));
    EXPECT_EQ(_top(ui.button) - _bottom(ui.bar) - 1, gap);
    EXPECT_EQ(_top(ui.probe) - _bottom(ui.button) - 1, gap);
    EXPECT_EQ(_bottom(ui.probe), _mbottom(ui.root));
    // The inner box of the framed button lies inside its box; text is as high as its lines.
    EXPECT_GT(_mleft(ui.button), _left(ui.button));
    EXPECT_LT(_mright(ui.button), _right(ui.button));
    EXPECT_EQ(_minheight(ui.text), _maxheight(ui.text));
    // _subheight is what frame and inner spacing take, so the difference is the height of the
    // label alone. A button 19 high with 6 for its frame has a line of 13, and the text must then
    // be 26.
    EXPECT_EQ(_defheight(ui.text), 2 * (_defheight(ui.button) - _subheight(ui.button)))
        << "two lines of text are twice as high as the button's one";
    // The window is as big as the root wants, plus the margin and intuition's borders.
    EXPECT_GE(w->Width - w->BorderLeft - w->BorderRight, _width(ui.root));
    EXPECT_EQ(_app(ui.probe), ui.app);
    EXPECT_EQ(_win(ui.probe), ui.win);
    EXPECT_EQ(_window(ui.probe), w);
    EXPECT_NE(_screen(ui.probe), nullptr);
    EXPECT_EQ(_rp(ui.probe), w->RPort);
    // The probe's own colour where it is, and the display shows the window exactly as
    // the toolkit drew it into the screen.
    pump(ui.app);
    LONG px, py;
    middleOf(ui.win, ui.probe, &px, &py);
    EXPECT_EQ(MarshScreenPixel(px, py), 0x3080C0u);
    ULONG shownW = 0, shownH = 0;
    const std::vector<ULONG> shown = MarshDisplayedPixels(&shownW, &shownH);
    ASSERT_FALSE(shown.empty());
    int differing = 0;
    // The box is cut to the part that lies on the displayed picture, since a window partly off
    // screen would otherwise give an index outside the vector. A window at -5 is compared from
    // column 0 on.
    for (LONG y = std::max<LONG>(w->TopEdge, 0); y < std::min<LONG>(w->TopEdge + w->Height, LONG(shownH)); y++)
        for (LONG x = std::max<LONG>(w->LeftEdge, 0); x < std::min<LONG>(w->LeftEdge + w->Width, LONG(shownW)); x++)
            differing += shown[std::size_t(y) * shownW + std::size_t(x)] != MarshScreenPixel(x, y);
    EXPECT_EQ(differing, 0) << "pixels of the window that the display shows otherwise";
    EXPECT_TRUE(MarshSaveScreenPNG(shotPath("visual-window.png").c_str()));
    MUI_DisposeObject(ui.app);
}

TEST_F(VisualTest, AClickOnTheButtonRaisesTheCloseRequestAndOnlyThat)
{
    Ui ui = build();
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    LONG x, y;
    middleOf(ui.win, ui.button, &x, &y);
    std::vector<IPTR> pressedSeen;
    // Pressed goes TRUE and then FALSE; a press let go outside is no click.
    MarshInjectMove(x, y);
    MarshInjectButton(MARSH_BUTTON_LEFT, TRUE);
    pump(ui.app);
    EXPECT_EQ(attr(ui.button, MUIA_Pressed), 1u);
    EXPECT_EQ(attr(ui.button, MUIA_Selected), 1u);
    // 200 pixels further down is outside the button, so the release must clear Selected without
    // counting as a click. The full click that follows also shows that the abandoned press left
    // nothing behind.
    MarshInjectMove(x, y + 200);
    MarshInjectButton(MARSH_BUTTON_LEFT, FALSE);
    pump(ui.app);
    EXPECT_EQ(attr(ui.button, MUIA_Selected), 0u);
    EXPECT_EQ(attr(ui.win, MUIA_Window_CloseRequest), 0u) << "let go outside the button";

    MarshInjectClick(MARSH_BUTTON_LEFT, x, y);
    pump(ui.app);
    EXPECT_EQ(attr(ui.win, MUIA_Window_CloseRequest), 1u);
    EXPECT_EQ(attr(ui.win, MUIA_Window_Open), 1u) << "a window never closes by itself";
    MUI_DisposeObject(ui.app);
}

TEST_F(VisualTest, KeysPressTheActiveObjectAndTheShortcutLetter)
{
    struct Case {
        const char *name;
        const char *key;
        bool makeActive;
        bool closes;
    };
    const Case cases[] = {
        {"return on the active button", "return", true, true},
        {"return with no active object", "return", false, false},
        {"the underlined letter", "c", false, true},
        {"another letter", "x", false, false},
    };
    for (const Case &c : cases) {
        // A fresh application for each case, because CloseRequest stays TRUE once set and would
        // make the cases after it look as if they had closed.
        Ui ui = build();
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        if (c.makeActive)
            SetAttrs(ui.win, MUIA_Window_ActiveObject, ui.button, TAG_DONE);
        MarshInjectKeyName(c.key);
        pump(ui.app);
        EXPECT_EQ(attr(ui.win, MUIA_Window_CloseRequest) != 0, c.closes) << c.name;
        MUI_DisposeObject(ui.app);
    }
}

TEST_F(VisualTest, DraggingTheFigureMovesTheWindowAndReportsOneGadgetUp)
{
    Ui ui = build();
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    struct Window *w = (struct Window *)attr(ui.win, MUIA_Window_Window);
    // Kept as numbers before the drag, because w is the live window and its edges change along
    // with it.
    const WORD left = w->LeftEdge, top = w->TopEdge;
    LONG x, y;
    middleOf(ui.win, ui.probe, &x, &y);
    MarshInjectMove(x, y);
    MarshInjectButton(MARSH_BUTTON_LEFT, TRUE);
    // Moves are given as absolute screen positions. Two steps to +30,+20 and +60,+40 must shift
    // the window by 60 and 40 in total, not by their sum of 90 and 60.
    MarshInjectMove(x + 30, y + 20);
    MarshInjectMove(x + 60, y + 40);
    MarshInjectButton(MARSH_BUTTON_LEFT, FALSE);
    pump(ui.app);
    EXPECT_EQ(w->LeftEdge, left + 60);
    EXPECT_EQ(w->TopEdge, top + 40);
    // The release travels from the drag gadget as IDCMP_GADGETUP through the probe's event handler
    // to MUIM_HandleEvent. Exactly 1 shows that the handler is registered once and that the moves
    // did not report anything.
    EXPECT_EQ(probeData(ui.probe)->gadgetUps, 1);
    MUI_DisposeObject(ui.app);
}

TEST_F(VisualTest, TheContextMenuReachesContextMenuChoiceWithTheItemsUserData)
{
    Ui ui = build();
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    LONG x, y;
    middleOf(ui.win, ui.probe, &x, &y);
    const std::string shot = shotPath("visual-menu.png");
    // Queued before the press, because the menu is opened and answered while pump runs and the
    // test gets no turn in between. The waits leave the menu time to appear before the snapshot
    // and the choice.
    ASSERT_TRUE(MarshRunScript(("wait 20\nsnapshot " + shot + "\nwait 20\nchoose Visit\n").c_str(), "menu"));
    MarshInjectMove(x, y);
    MarshInjectButton(MARSH_BUTTON_RIGHT, TRUE);
    MarshInjectButton(MARSH_BUTTON_RIGHT, FALSE);
    pump(ui.app);
    // An assertion and not an expectation, since the next line reads choices[0].
    ASSERT_EQ(probeData(ui.probe)->choices.size(), 1u);
    EXPECT_EQ(probeData(ui.probe)->choices[0], kVisitData);
    // The application's menus follow the figure's own, as submenus.
    std::vector<std::string> labels;
    for (const MarshRecordEntry &item : recordsOf("item"))
        labels.push_back(*item.find("label"));
    for (const char *wanted : {"Visit", "Elsewhere", "Project", "Preferences"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), wanted), labels.end()) << wanted;
    EXPECT_EQ(std::find(labels.begin(), labels.end(), "Links"), labels.end()) << "a title is no item";
    EXPECT_TRUE(std::filesystem::exists(shot));
    MUI_DisposeObject(ui.app);
}

TEST_F(VisualTest, TheApplicationsMenusAreReachableByMouseAndByShortcut)
{
    Ui ui = build();
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    Object *pause = (Object *)DoMethod(ui.strip, MUIM_FindUData, 209);
    ASSERT_NE(pause, nullptr);
    int triggers = 0;
    // The 3 counts the words passed on: the method, the function and the address of triggers. The
    // function gets a pointer to the words after itself, so words[0] is that address. The plus
    // turns the lambda into a plain function pointer, which variable arguments need. triggers is a
    // local, so the application must be gone before the test returns.
    DoMethod(pause, MUIM_Notify, MUIA_Menuitem_Trigger, MUIV_EveryTime, MUIV_Notify_Self, 3, MUIM_CallHook,
             +[](Object *, IPTR *words) -> IPTR {
                 ++*(int *)words[0];
                 return 0;
             },
             &triggers);

    MarshInjectKeyName("ctrl+p");
    pump(ui.app);
    EXPECT_EQ(attr(pause, MUIA_Menuitem_Checked), 1u) << "Ctrl+P toggles the item on";
    EXPECT_EQ(triggers, 1);

    // By mouse: the right button anywhere, then the submenu, then the item.
    LONG x, y;
    // The text has no context menu of its own, so the right button here brings up the
    // application's menus. "choose Project" opens the submenu and the second choice takes the item
    // in it.
    middleOf(ui.win, ui.text, &x, &y);
    ASSERT_TRUE(MarshRunScript("wait 20\nchoose Project\nwait 20\nchoose Pause\n", "menus"));
    MarshInjectMove(x, y);
    MarshInjectButton(MARSH_BUTTON_RIGHT, TRUE);
    MarshInjectButton(MARSH_BUTTON_RIGHT, FALSE);
    pump(ui.app);
    EXPECT_EQ(attr(pause, MUIA_Menuitem_Checked), 0u) << "chosen again, it toggles off";
    EXPECT_EQ(triggers, 2);

    // Esc dismisses a menu without a choice.
    ASSERT_TRUE(MarshRunScript("wait 20\nkey esc\n", "dismiss"));
    MarshInjectMove(x, y);
    MarshInjectButton(MARSH_BUTTON_RIGHT, TRUE);
    MarshInjectButton(MARSH_BUTTON_RIGHT, FALSE);
    pump(ui.app);
    EXPECT_EQ(triggers, 2);
    MUI_DisposeObject(ui.app);
}

TEST_F(VisualTest, ASnapshotSurvivesARestartOfTheApplication)
{
    LONG placedLeft = 0, placedTop = 0;
    {
        Ui ui = build();
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        struct Window *w = (struct Window *)attr(ui.win, MUIA_Window_Window);
        // The place is read back after the move and not taken to be 37,53, because whoever manages
        // the windows may have put it elsewhere.
        ChangeWindowBox(w, 37, 53, w->Width, w->Height);
        placedLeft = w->LeftEdge;
        placedTop = w->TopEdge;
        EXPECT_TRUE(DoMethod(ui.win, MUIM_Window_Snapshot, 1));
        MUI_DisposeObject(ui.app);
    }
    {
        Ui ui = build();
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        struct Window *w = (struct Window *)attr(ui.win, MUIA_Window_Window);
        EXPECT_EQ(w->LeftEdge, placedLeft);
        EXPECT_EQ(w->TopEdge, placedTop);
        // With 1 the position is stored and with 0 it is forgotten; the third build below checks
        // the forgetting.
        EXPECT_TRUE(DoMethod(ui.win, MUIM_Window_Snapshot, 0));
        // Within the run a reopened window comes back where it was (the figure is
        // reopened after every drag); forgetting the snapshot shows at the next start.
        SetAttrs(ui.win, MUIA_Window_Open, FALSE, TAG_DONE);
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        // Reopening makes a new struct Window, so the old pointer must not be used after the
        // close.
        w = (struct Window *)attr(ui.win, MUIA_Window_Window);
        EXPECT_EQ(w->LeftEdge, placedLeft) << "a reopened window stays where it was";
        EXPECT_EQ(w->TopEdge, placedTop);
        MUI_DisposeObject(ui.app);
    }
    {
        Ui ui = build();
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        struct Window *w = (struct Window *)attr(ui.win, MUIA_Window_Window);
        EXPECT_NE(w->LeftEdge, placedLeft) << "forgotten: the window is centred again";
        MUI_DisposeObject(ui.app);
    }
}

TEST_F(VisualTest, IconifyClosesTheWindowAndADoubleClickOnTheIconRestoresIt)
{
    Ui ui = build();
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    // Iconifying closes the window but keeps the objects, so this pointer holds through the whole
    // test and the counters add up over both openings.
    ProbeData *probe = probeData(ui.probe);
    EXPECT_EQ(probe->setups, 1);
    SetAttrs(ui.app, MUIA_Application_Iconified, TRUE, TAG_DONE);
    EXPECT_EQ(attr(ui.win, MUIA_Window_Open), 0u);
    EXPECT_EQ(probe->hides, 1);
    EXPECT_EQ(probe->cleanups, 1);
    ASSERT_EQ(recordsOf("iconify").size(), 1u);
    // The icon is the newest window: find it through the records of opened windows.
    const std::vector<MarshRecordEntry> opened = recordsOf("window-open");
    ASSERT_FALSE(opened.empty());
    const MarshRecordEntry &icon = opened.back();
    const LONG x = number(icon, "x") + number(icon, "w") / 2, y = number(icon, "y") + number(icon, "h") / 2;
    // A single click is run through the loop by itself first, to show that it does not restore
    // anything; the two clicks after it are injected together, so that they count as a double
    // click.
    MarshInjectClick(MARSH_BUTTON_LEFT, x, y);
    pump(ui.app);
    EXPECT_EQ(attr(ui.win, MUIA_Window_Open), 0u) << "one click is not enough";
    MarshInjectClick(MARSH_BUTTON_LEFT, x, y);
    MarshInjectClick(MARSH_BUTTON_LEFT, x, y);
    pump(ui.app);
    EXPECT_EQ(attr(ui.app, MUIA_Application_Iconified), 0u);
    EXPECT_EQ(attr(ui.win, MUIA_Window_Open), 1u);
    // The second opening goes through Setup and Show afresh, which brings both counters to 2.
    EXPECT_EQ(probe->setups, 2);
    EXPECT_EQ(probe->shows, 2);
    MUI_DisposeObject(ui.app);
}

// The icon's test picture: an opaque red half and an opaque blue half over a clear
// band, so that its place, its size and its transparency can all be seen.
constexpr int kPictureW = 24, kPictureH = 20, kOpaqueH = 16;
// The green levels (0xA0, 0x70) are what grey files keep; no grey that text or frames
// draw on the icon's background comes out as exactly those.
constexpr uint32_t kPictureRed = 0xFFE0A030, kPictureBlue = 0xFF3070D0, kPictureClear = 0x00FFFFFF;

pngfile::Picture iconPicture()
{
    pngfile::Picture picture{kPictureW, kPictureH, {}};
    // Row by row from the top, as Picture stores its pixels: columns 0 to 11 red and 12 to 23 blue
    // in rows 0 to 15, then rows 16 to 19 clear. Each half thus has 12 * 16 = 192 pixels.
    for (int y = 0; y < kPictureH; y++)
        for (int x = 0; x < kPictureW; x++)
            picture.argb.push_back(y >= kOpaqueH ? kPictureClear : x < kPictureW / 2 ? kPictureRed : kPictureBlue);
    return picture;
}

// Counts matching pixels and keeps the box around them. The start values are extremes, so that the
// first add() sets all four edges. With nothing found, width() is a large negative number, so
// count is what tells an empty result.
struct Found {
    int count = 0, left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    void add(int x, int y)
    {
        count++;
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// Where a colour shows inside the box of a window record, as the screen shows it.
Found findColor(const MarshRecordEntry &window, ULONG rgb, LONG (*number)(const MarshRecordEntry &, const char *))
{
    // number comes in as a pointer because it is a protected member of the fixture, which a free
    // function cannot name. The box is the one in the record, so the window must not have moved
    // since.
    Found found;
    const LONG x0 = number(window, "x"), y0 = number(window, "y");
    for (LONG y = y0; y < y0 + number(window, "h"); y++)
        for (LONG x = x0; x < x0 + number(window, "w"); x++)
            if (MarshScreenPixel(x, y) == rgb)
                found.add(int(x), int(y));
    return found;
}

TEST_F(VisualTest, TheIconOfAHiddenApplicationShowsItsPictureWithTheTitleBeneath)
{
    // Every kind of PNG a user's picture may be; grey ones show the green level.
    struct Case {
        const char *name;
        int colorType, bitDepth;
        bool interlaced;
    };
    const Case cases[] = {
        {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
        {"RGBA, 16 bits, interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true},
        {"palette with transparency", PNG_COLOR_TYPE_PALETTE, 8, false},
        {"grey with alpha", PNG_COLOR_TYPE_GA, 8, false},
    };
    const std::string file = (config / "icon.png").string();
    for (const Case &c : cases) {
        const bool grey = c.colorType == PNG_COLOR_TYPE_GA;
        // A grey file keeps the green level alone, so 0xE0A030 is looked for as 0xA0A0A0 and
        // 0x3070D0 as 0x707070. The mask takes off the alpha byte, which screen pixels are
        // compared without.
        const ULONG left = grey ? 0xA0A0A0 : kPictureRed & 0xFFFFFF, right = grey ? 0x707070 : kPictureBlue & 0xFFFFFF;
        ASSERT_TRUE(pngfile::write(file, iconPicture(), c.colorType, c.bitDepth, c.interlaced)) << c.name;
        Ui ui = build();
        // The icon and the file name it points to stay alive until the application is disposed of
        // at the end of the loop body.
        struct DiskObject icon{};
        icon.do_ImageFile = const_cast<STRPTR>(file.c_str());
        SetAttrs(ui.app, MUIA_Application_DiskObject, &icon, TAG_DONE);
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        // Cleared after the main window has opened, so that the icon's window is the only
        // "window-open" left to find.
        MarshClearRecords();
        SetAttrs(ui.app, MUIA_Application_Iconified, TRUE, TAG_DONE);
        pump(ui.app);
        const std::vector<MarshRecordEntry> opened = recordsOf("window-open");
        ASSERT_EQ(opened.size(), 1u) << c.name;
        const Found red = findColor(opened[0], left, number), blue = findColor(opened[0], right, number);
        EXPECT_EQ(red.count, kPictureW / 2 * kOpaqueH) << c.name;
        EXPECT_EQ(red.width(), kPictureW / 2) << c.name;
        EXPECT_EQ(red.height(), kOpaqueH) << c.name;
        EXPECT_EQ(blue.count, kPictureW / 2 * kOpaqueH) << c.name;
        EXPECT_EQ(blue.left, red.right + 1) << c.name << ": the halves side by side";
        EXPECT_EQ(blue.top, red.top) << c.name;
        // The clear band shows the icon's background, as the place beside the picture does.
        const ULONG background = MarshScreenPixel(red.left - 1, red.top);
        for (int y = red.bottom + 1; y < red.top + kPictureH; y++)
            EXPECT_EQ(MarshScreenPixel(red.left + 3, y), background) << c.name << " row " << y;
        // The title is written beneath the picture, in the middle under it (the frame's
        // lines, a few pixels at the edges, are left out).
        const LONG x0 = number(opened[0], "x"), bottom = number(opened[0], "y") + number(opened[0], "h");
        Found text;
        for (LONG y = red.top + kPictureH; y < bottom - 4; y++)
            for (LONG x = x0 + 4; x < x0 + number(opened[0], "w") - 4; x++) {
                const ULONG rgb = MarshScreenPixel(x, y);
                // Letters are told from the background by being dark in all three channels; the
                // box around them gives the middle of the title, which may be off by 2 pixels for
                // rounding and the shape of the letters.
                if (((rgb >> 16) & 0xFF) < 0x80 && ((rgb >> 8) & 0xFF) < 0x80 && (rgb & 0xFF) < 0x80)
                    text.add(int(x), int(y));
            }
        EXPECT_GT(text.count, 40) << c.name << ": the title's letters";
        EXPECT_LE(std::abs((text.left + text.right) / 2 - (red.left + blue.right) / 2), 2) << c.name;
        // Compares the pointers, not the words: c refers into cases, so this holds for the first
        // case alone and the screenshot is taken once.
        if (c.name == cases[0].name) {
            EXPECT_TRUE(MarshSaveScreenPNG(shotPath("visual-icon.png").c_str()));
        }
        SetAttrs(ui.app, MUIA_Application_Iconified, FALSE, TAG_DONE);
        MUI_DisposeObject(ui.app);
    }
}

// Where the icon window is now: its last window-open or window-move record.
MarshRecordEntry iconBox(const std::vector<MarshRecordEntry> &records)
{
    // Remembers the id of the icon's window when it opens and then follows the moves of that id,
    // so moves of other windows are passed over. Without an icon the result has an empty kind,
    // which the caller checks for.
    std::string id;
    MarshRecordEntry box;
    for (const MarshRecordEntry &entry : records)
        if (entry.kind == "window-open" && entry.find("kind") && *entry.find("kind") == "icon") {
            id = *entry.find("id");
            box = entry;
        } else if (entry.kind == "window-move" && entry.find("id") && *entry.find("id") == id) {
            box = entry;
        }
    return box;
}

TEST_F(VisualTest, TheIconStandsAboveTheScreensBottomLeftCornerWhateverItsHeight)
{
    struct Case {
        const char *name;
        int height;  // of the picture; 0: none, the sign
    };
    const Case cases[] = {{"the sign", 0}, {"a small picture", 20}, {"a tall picture", 250}};
    const std::string file = (config / "tall.png").string();
    for (const Case &c : cases) {
        Ui ui = build();
        struct DiskObject icon{};
        // For height 0 the picture has no pixels and is not written; the application then gets no
        // DiskObject and falls back on the sign.
        pngfile::Picture picture{30, c.height, std::vector<uint32_t>(std::size_t(30 * c.height), kPictureBlue)};
        if (c.height) {
            ASSERT_TRUE(pngfile::write(file, picture, PNG_COLOR_TYPE_RGB_ALPHA)) << c.name;
            icon.do_ImageFile = const_cast<STRPTR>(file.c_str());
            SetAttrs(ui.app, MUIA_Application_DiskObject, &icon, TAG_DONE);
        }
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        // Read before iconifying, which closes the window and takes its struct Window away.
        const LONG screenHeight = ((struct Window *)attr(ui.win, MUIA_Window_Window))->WScreen->Height;
        MarshClearRecords();
        SetAttrs(ui.app, MUIA_Application_Iconified, TRUE, TAG_DONE);
        const MarshRecordEntry box = iconBox(MarshRecords());
        ASSERT_FALSE(box.kind.empty()) << c.name;
        EXPECT_EQ(number(box, "x"), 16) << c.name;
        // The bottom edge is fixed and the top gives way: on a screen 600 high an icon of 50
        // stands at 534 and one of 280 at 304, both ending at 584.
        EXPECT_EQ(number(box, "y") + number(box, "h"), screenHeight - 16) << c.name;
        EXPECT_GT(number(box, "h"), c.height) << c.name << ": the title is beneath the picture";
        EXPECT_EQ(recordsOf("window-move").size(), 0u) << c.name << ": placed right when it opened";
        SetAttrs(ui.app, MUIA_Application_Iconified, FALSE, TAG_DONE);
        MUI_DisposeObject(ui.app);
    }
}

TEST_F(VisualTest, AnIconWithoutAPictureThatCanBeShownShowsTheSign)
{
    const std::filesystem::path dir = config;
    const std::string good = (dir / "good.png").string(), broken = (dir / "broken.png").string(),
                      cut = (dir / "cut.png").string(), huge = (dir / "huge.png").string();
    ASSERT_TRUE(pngfile::write(good, iconPicture(), PNG_COLOR_TYPE_RGB_ALPHA));
    {
        std::FILE *f = std::fopen(broken.c_str(), "wb");
        std::fputs("not a picture at all", f);
        std::fclose(f);
        // Half of a good file starts like a PNG and then breaks off, so the failure comes while
        // reading the picture and not at the first look.
        std::filesystem::copy_file(good, cut);
        std::filesystem::resize_file(cut, std::filesystem::file_size(good) / 2);
    }
    pngfile::Picture big{300, 8, std::vector<uint32_t>(300 * 8, kPictureRed)};
    ASSERT_TRUE(pngfile::write(huge, big, PNG_COLOR_TYPE_RGB_ALPHA));
    struct Case {
        const char *name;
        bool hasIcon;
        const char *file;  // NULL: the icon names no picture
    };
    const Case cases[] = {
        {"no icon at all", false, nullptr},
        {"an icon without a picture", true, nullptr},
        {"a picture file that is missing", true, "missing.png"},
        {"a file that is no PNG", true, "broken.png"},
        {"a PNG cut short", true, "cut.png"},
        {"a picture far too large for an icon", true, "huge.png"},
    };
    LONG signW = -1, signH = -1;
    for (const Case &c : cases) {
        Ui ui = build();
        // Declared outside the condition, as do_ImageFile points into it for as long as the
        // application may read the icon.
        const std::string path = c.file ? (dir / c.file).string() : std::string();
        struct DiskObject icon{};
        icon.do_ImageFile = c.file ? const_cast<STRPTR>(path.c_str()) : nullptr;
        if (c.hasIcon)
            SetAttrs(ui.app, MUIA_Application_DiskObject, &icon, TAG_DONE);
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        // Counted with the window open and compared below when it is open again, so that both
        // counts are taken in the same state and a difference is due to the icon.
        const ULONG before = MarshLiveBlocks();
        MarshClearRecords();
        SetAttrs(ui.app, MUIA_Application_Iconified, TRUE, TAG_DONE);
        const std::vector<MarshRecordEntry> opened = recordsOf("window-open");
        ASSERT_EQ(opened.size(), 1u) << c.name << ": the icon opens all the same";
        // The cut and the oversized files are painted in this red, so a picture shown in part or
        // scaled down would be noticed.
        EXPECT_EQ(findColor(opened[0], kPictureRed & 0xFFFFFF, number).count, 0) << c.name;
        // Every case shows the same sign, so the icon is the same size each time.
        if (signW < 0)
            signW = number(opened[0], "w"), signH = number(opened[0], "h");
        EXPECT_EQ(number(opened[0], "w"), signW) << c.name;
        EXPECT_EQ(number(opened[0], "h"), signH) << c.name;
        SetAttrs(ui.app, MUIA_Application_Iconified, FALSE, TAG_DONE);
        EXPECT_EQ(attr(ui.win, MUIA_Window_Open), 1u) << c.name;
        EXPECT_EQ(MarshLiveBlocks(), before) << c.name << ": the icon leaves nothing behind";
        MUI_DisposeObject(ui.app);
    }
}

TEST_F(VisualTest, AMissingChildMakesEveryParentFailWithoutLeaks)
{
    Ui warmup = build();  // the classes exist from here on; their records are no leak
    MUI_DisposeObject(warmup.app);
    const ULONG before = MarshLiveBlocks();
    // A NULL child makes the group fail, and the text already handed over must be disposed of with
    // it, as nobody else has a pointer to it. The final count of blocks is what proves it.
    Object *group = MUI_NewObject(MUIC_Group, MUIA_Group_Child, MUI_NewObject(MUIC_Text, MUIA_Text_Contents, "kept",
                                                                              TAG_DONE),
                                  MUIA_Group_Child, nullptr, TAG_DONE);
    EXPECT_EQ(group, nullptr);
    Object *win = MUI_NewObject(MUIC_Window, MUIA_Window_RootObject,
                                MUI_NewObject(MUIC_Group, MUIA_Group_Child, nullptr, TAG_DONE), TAG_DONE);
    EXPECT_EQ(win, nullptr);
    // The same failure three levels deep: the group returns NULL, so the window gets a NULL root
    // and the application a NULL window. The button has to be freed on the way.
    Object *app = MUI_NewObject(
        MUIC_Application, MUIA_Application_Window,
        MUI_NewObject(MUIC_Window, MUIA_Window_RootObject,
                      MUI_NewObject(MUIC_Group, MUIA_Group_Child, MUI_MakeObject(MUIO_Button, "_Fine"),
                                    MUIA_Group_Child, nullptr, TAG_DONE),
                      TAG_DONE),
        TAG_DONE);
    EXPECT_EQ(app, nullptr);
    EXPECT_EQ(MarshLiveBlocks(), before);
}

TEST_F(VisualTest, AWindowWhoseRootCannotBeSetUpStaysClosed)
{
    Ui ui = build(true);
    // Creation succeeds because the probe refuses in MUIM_Setup, which runs when the window is
    // opened.
    ASSERT_NE(ui.app, nullptr);
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    EXPECT_EQ(attr(ui.win, MUIA_Window_Open), 0u);
    EXPECT_EQ(attr(ui.win, MUIA_Window_Window), 0u);
    EXPECT_EQ(probeData(ui.probe)->shows, 0);
    MUI_DisposeObject(ui.app);
}

TEST_F(VisualTest, BubblesAppearNearTheirPointAndNeverOffScreen)
{
    Ui ui = build();
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    struct Window *w = (struct Window *)attr(ui.win, MUIA_Window_Window);
    struct Screen *screen = w->WScreen;
    struct Case {
        const char *name;
        LONG x, y;  // window coordinates
    };
    // The far cases undo the window's position, so the point asked for is at screen -500,-500
    // wherever the window stands; the other lies at least a full screen beyond the far corner.
    const Case cases[] = {
        {"middle of the figure", _left(ui.probe) + _width(ui.probe) / 2, _top(ui.probe) + _height(ui.probe) / 2},
        {"far beyond the top left", -w->LeftEdge - 500, -w->TopEdge - 500},
        {"far beyond the bottom right", screen->Width * 2, screen->Height * 2},
    };
    const char *text = "A phrase long enough to need more than one line in its bubble, so it wraps";
    for (const Case &c : cases) {
        MarshClearRecords();
        APTR bubble = (APTR)DoMethod(ui.probe, MUIM_CreateBubble, c.x, c.y, text, 0);
        ASSERT_NE(bubble, nullptr) << c.name;
        const std::vector<MarshRecordEntry> bubbles = recordsOf("bubble");
        ASSERT_EQ(bubbles.size(), 1u) << c.name;
        const MarshRecordEntry &b = bubbles[0];
        EXPECT_EQ(*b.find("text"), text) << c.name;
        // x and y in the record are the point asked for, in screen coordinates and even when off
        // screen; left and top are where the bubble was really put.
        EXPECT_EQ(number(b, "x"), w->LeftEdge + c.x) << c.name;
        const LONG left = number(b, "left"), top = number(b, "top"), width = number(b, "width"),
                   height = number(b, "height");
        EXPECT_GE(left, 0) << c.name;
        EXPECT_GE(top, 0) << c.name;
        EXPECT_LE(left + width, screen->Width) << c.name;
        EXPECT_LE(top + height, screen->Height) << c.name;
        EXPECT_GT(height, 2 * 13) << c.name << ": the long text wraps onto several lines";
        if (c.name == cases[0].name) {
            // On screen the bubble touches its point's neighbourhood: a corner within reach.
            const LONG px = number(b, "x"), py = number(b, "y");
            EXPECT_LE(std::abs(left - px), 16) << c.name;
            // The bubble may stand above its point or below it, so either its bottom or its top
            // edge has to be near.
            EXPECT_TRUE(std::abs(top + height - py) <= 16 || std::abs(top - py) <= 16) << c.name;
            EXPECT_TRUE(MarshSaveScreenPNG(shotPath("visual-bubble.png").c_str()));
        }
        DoMethod(ui.probe, MUIM_DeleteBubble, bubble);
        DoMethod(ui.probe, MUIM_DeleteBubble, bubble);  // a second delete is harmless
    }
    // A bubble still up when the window closes goes with it.
    MarshClearRecords();
    ASSERT_NE(DoMethod(ui.probe, MUIM_CreateBubble, 10, 10, "left over", 0), 0u);
    SetAttrs(ui.win, MUIA_Window_Open, FALSE, TAG_DONE);
    // The bubble was not deleted by the test, so its window must be closed along with the one it
    // belongs to.
    EXPECT_EQ(recordsOf("window-close").size(), 2u) << "the bubble's window and the window itself";
    EXPECT_EQ(DoMethod(ui.probe, MUIM_CreateBubble, 10, 10, "closed", 0), 0u) << "no bubble without a window";
    MUI_DisposeObject(ui.app);
}

TEST_F(VisualTest, RequestersAreAnsweredByKeyAndByClick)
{
    Ui ui = build();
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    struct Case {
        const char *name;
        const char *gadgets;
        const char *script;
        LONG want;
    };
    // Gadgets are numbered from 1 at the left, except that the last one is 0: in
    // "_Yes|*_Maybe|_No" Yes is 1, Maybe 2 and No 0. The star marks the one that return takes.
    const Case cases[] = {
        {"return takes the marked default", "_Yes|*_Maybe|_No", "key return", 2},
        {"return without a mark takes the rightmost", "_Yes|_No", "key return", 0},
        {"esc takes the last", "*_Yes|_Maybe|_No", "key esc", 0},
        {"the underlined letter", "_Yes|_Maybe|_No", "key m", 2},
        {"a click on the first", "_Yes|_Maybe|_No", "choose Yes", 1},
        {"a click on the last", "_Yes|_Maybe|_No", "choose No", 0},
    };
    for (const Case &c : cases) {
        MarshClearRecords();
        // MUI_RequestA comes back only when it has been answered, so the script that answers has
        // to be queued first.
        ASSERT_TRUE(MarshRunScript((std::string("wait 20\n") + c.script + "\n").c_str(), c.name));
        // One word for each format in the body, in order: the string for %s and the number for
        // %ld.
        const IPTR args[] = {(IPTR) "world", 3};
        const LONG got = MUI_RequestA(ui.app, ui.win, 0, "Question", c.gadgets, "Hello %s,\npick one of %ld.", args, 2);
        EXPECT_EQ(got, c.want) << c.name;
        const std::vector<MarshRecordEntry> shown = recordsOf("requester");
        ASSERT_EQ(shown.size(), 1u) << c.name;
        EXPECT_EQ(*shown[0].find("body"), "Hello world,\npick one of 3.") << c.name;
        EXPECT_EQ(*shown[0].find("title"), "Question") << c.name;
    }
    ASSERT_TRUE(MarshRunScript(("wait 20\nsnapshot " + shotPath("visual-requester.png") + "\nkey return\n").c_str(),
                               "shot"));
    MUI_RequestA(ui.app, ui.win, 0, "Pondering", "*_Continue|_Stop", "The quick brown fox\njumps over the lazy dog.",
                 nullptr, 0);
    EXPECT_TRUE(std::filesystem::exists(shotPath("visual-requester.png")));
    MUI_DisposeObject(ui.app);
}

TEST_F(VisualTest, TheToolkitsAboutWindowClosesWithItsButton)
{
    Ui ui = build();
    DoMethod(ui.app, MUIM_Application_AboutMUI, ui.win);
    auto *list = (struct MinList *)attr(ui.app, MUIA_Application_WindowList);
    Object *about = nullptr;
    // Only ui.win was added by build(), so whichever other window is in the list must be the about
    // window. It is open although ui.win is not.
    for (struct MinNode *node = GetHead(list); node; node = GetSucc(node))
        if (OBJECT_FROM_NODE(node) != ui.win)
            about = OBJECT_FROM_NODE(node);
    ASSERT_NE(about, nullptr) << "the about window is one of the application's windows";
    EXPECT_EQ(attr(about, MUIA_Window_Open), 1u);
    MarshInjectKeyName("return");
    pump(ui.app);
    EXPECT_EQ(attr(about, MUIA_Window_Open), 0u);
    MUI_DisposeObject(ui.app);
}

TEST_F(VisualTest, TheSettingsWindowStoresTheBubbleSize)
{
    Ui ui = build();
    EXPECT_TRUE(DoMethod(ui.app, MUIM_Application_OpenConfigWindow, 0));
    ASSERT_TRUE(MarshRunScript("choose Larger\nwait 10\nchoose Larger\nwait 10\nchoose Save\n", "settings"));
    // The script has waits in it, so the loop must run until the script is used up and the window
    // has closed; a single pump could stop halfway.
    EXPECT_TRUE(pumpUntil(ui.app, [] { return !MarshInputPending() && !recordsOf("window-close").empty(); }));
    ASSERT_EQ(recordsOf("window-close").size(), 1u) << "Save closes the settings window";
    // A bubble now uses the larger text: it is taller than one made with the default.
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    MarshClearRecords();
    // The bubble is deleted as soon as it is made; its height is read from the record, which
    // stays.
    DoMethod(ui.probe, MUIM_DeleteBubble, DoMethod(ui.probe, MUIM_CreateBubble, 10, 10, "size", 0));
    const LONG larger = number(recordsOf("bubble").at(0), "height");
    // Removes what Save has stored, under the application's base name. The next bubble is then of
    // the default size without a restart, which gives the height to compare with.
    std::filesystem::remove_all(config / "VISUALTEST");
    MarshClearRecords();
    DoMethod(ui.probe, MUIM_DeleteBubble, DoMethod(ui.probe, MUIM_CreateBubble, 10, 10, "size", 0));
    const LONG normal = number(recordsOf("bubble").at(0), "height");
    EXPECT_GT(larger, normal);
    MUI_DisposeObject(ui.app);
}

}  // namespace
