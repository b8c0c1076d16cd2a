// The bench of viewfixture.h: the classes made once per test program, the loop, and the
// accounting that every test ends with (no block, no process left behind).
#include "viewfixture.h"

#include "tempdir.h"

namespace viewtest {

int reopens = 0;
struct MUI_CustomClass *ViewTest::appClass = nullptr;
Object *ViewTest::mainWindow = nullptr;

namespace {

// The program's application closes and opens its main window again; so does this one.
// The toolkit's window opens again at the place it was given, not where it was dragged
// to, so the stand-in hands it its current place first.
IPTR testAppDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    if (msg->MethodID != MUIM_MascotApp_ReopenMainWindow)
        return DoSuperMethodA(cl, obj, msg);
    reopens++;
    Object *win = ViewTest::mainWindowOf();
    const IPTR left = attr(win, MUIA_Window_LeftEdge), top = attr(win, MUIA_Window_TopEdge);
    SetAttrs(win, MUIA_Window_Open, FALSE, TAG_DONE);
    SetAttrs(win, MUIA_Window_LeftEdge, left, MUIA_Window_TopEdge, top, TAG_DONE);
    SetAttrs(win, MUIA_Window_Open, TRUE, TAG_DONE);
    return 0;
}

// Screens, fonts, toolkit classes and bubble windows are made on first use and kept
// for the run; one whole cycle before the first count keeps them out of it.
void warmUp()
{
    static const gifenc::Bytes GIF = makeGif(4, 4, {{10, 0, 3}});
    Object *view = NewObject(mascotViewClass->mcc_Class, nullptr, MUIA_Mascot_GifData, GIF.data(),
                             MUIA_Mascot_GifSize, GIF.size(), MUIA_Mascot_WaitDecode, TRUE, TAG_DONE);
    Object *win = MUI_NewObject(MUIC_Window, MUIA_Window_Borderless, TRUE, MUIA_Window_RootObject,
                                MUI_NewObject(MUIC_Group, MUIA_Group_Child, view, TAG_DONE), TAG_DONE);
    Object *app = MUI_NewObject(MUIC_Application, MUIA_Application_Base, "VIEWTEST", MUIA_Application_Window, win,
                                TAG_DONE);
    SetAttrs(win, MUIA_Window_Open, TRUE, TAG_DONE);
    DoMethod(view, MUIM_Mascot_ShowBubble);
    DoMethod(view, MUIM_ContextMenuBuild, 0, 0);
    ULONG signals = 0;
    DoMethod(app, MUIM_Application_NewInput, &signals);
    SetAttrs(win, MUIA_Window_Open, FALSE, TAG_DONE);
    MUI_DisposeObject(app);
    MUI_DisposeObject(MUI_NewObject(MUIC_Rectangle, TAG_DONE));
    MarshWaitForProcesses(0, 5000);
    MarshProcessInput();
}

}  // namespace

Object *ViewTest::mainWindowOf() { return mainWindow; }

void ViewTest::SetUpTestSuite()
{
    setenv("MARSH_DISPLAY", "headless", 1);
    MarshSelectDisplay("headless");
    MarshSetScreenKind(MARSH_SCREEN_TRUECOLOR, 640, 480);
    MarshUseVirtualClock(FALSE);
    CyberGfxBase = OpenLibrary("cybergraphics.library", 0);
    OpenURLBase = OpenLibrary("openurl.library", 0);
    preparePhrases(nullptr);
    ASSERT_TRUE(createMascotViewClass());
    appClass = MUI_CreateCustomClass(nullptr, MUIC_Application, nullptr, 0, testAppDispatcher);
    ASSERT_NE(appClass, nullptr);
    warmUp();
}

void ViewTest::TearDownTestSuite()
{
    MUI_DeleteCustomClass(appClass);
    deleteMascotViewClass();
    CloseLibrary(OpenURLBase);
    CloseLibrary(CyberGfxBase);
}

void ViewTest::SetUp()
{
    config = pqtest::makeTempFolder("view-test");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    MarshClearRecords();
    reopens = 0;
    MarshProcessInput();  // messages replied by the last test are freed here
    liveProcesses = MarshLiveProcesses();
    liveBlocks = MarshLiveBlocks();
}

void ViewTest::TearDown()
{
    for (int turn = 0; turn < 200 && MarshInputPending(); turn++) {
        MarshAdvanceClock(10);
        MarshProcessInput();
    }
    EXPECT_TRUE(MarshWaitForProcesses(liveProcesses, 5000)) << "a decoder process was left running";
    MarshProcessInput();
    EXPECT_EQ(MarshLiveBlocks(), liveBlocks) << "blocks left behind";
    std::filesystem::remove_all(config);
    mainWindow = nullptr;
}

Ui ViewTest::buildMemory(const gifenc::Bytes &gif, const std::vector<std::pair<Tag, IPTR>> &extra)
{
    gifData = gif;
    std::vector<struct TagItem> tags = {{MUIA_Mascot_GifData, (IPTR)gifData.data()},
                                        {MUIA_Mascot_GifSize, (IPTR)gifData.size()}};
    for (const auto &[tag, value] : extra)
        tags.push_back({tag, value});
    tags.push_back({TAG_DONE, 0});
    return build(TAG_MORE, tags.data());
}

void ViewTest::pump(Object *app, int turns)
{
    for (int turn = 0; turn < turns; turn++) {
        MarshProcessInput();
        ULONG signals = 0;
        DoMethod(app, MUIM_Application_NewInput, &signals);
    }
}

void ViewTest::pumpUntil(Object *app, const std::function<bool()> &done)
{
    for (int i = 0; i < 10000 && !done(); i++) {
        pump(app, 1);
        usleep(1000);
    }
}

void ViewTest::pumpFor(Object *app, int millis, int stepMillis)
{
    for (int at = 0; at < millis; at += stepMillis) {
        MarshAdvanceClock(UQUAD(stepMillis));
        pump(app, 2);
    }
}

std::vector<MarshRecordEntry> ViewTest::recordsOf(const std::string &kind)
{
    std::vector<MarshRecordEntry> found;
    for (const MarshRecordEntry &entry : MarshRecords())
        if (entry.kind == kind)
            found.push_back(entry);
    return found;
}

LONG ViewTest::number(const MarshRecordEntry &entry, const char *key)
{
    const std::string *value = entry.find(key);
    return value ? std::atol(value->c_str()) : -99999;
}

}  // namespace viewtest
