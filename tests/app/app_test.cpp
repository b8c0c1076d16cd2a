// The object helpers and the application classes on the headless display. The view is
// replaced by a small stand-in class in mascotViewClass that notes the tags it was made
// with and the MUIM_Mascot_Play messages it receives, so that what the application
// wires to the view can be seen without a decoder.
#include "app/aboutwindow.h"
#include "app/mainwindow.h"
#include "app/mascotapp.h"
#include "shell/globals.h"
#include "shell/objects.h"
#include "shell/settings.h"
#include "shell/strings.h"
#include "view/mascotview.h"

#include "tempdir.h"

#include <marsh/ext/display.h>
#include <marsh/intuition.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

struct StandInView {
    // Keyed by tag, so a tag passed twice keeps its last value. Ask with count() whether a tag was
    // passed at all: operator[] answers 0 for a missing tag and adds it to the map.
    std::map<ULONG, IPTR> initTags;
    std::vector<ULONG> playFlags;
};
// The dispatcher is a plain function and knows no fixture, so it finds the current test's record
// here. It follows the pointer unchecked: SetUp must have set it before a view is made or told to
// play.
StandInView *standIn = nullptr;

IPTR standInDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: {
        struct TagItem *state = ((struct opSet *)msg)->ops_AttrList;
        // The range test keeps just the view's own attributes. Area tags that the application
        // passes along are not noted, but still reach the superclass below with the whole list.
        while (struct TagItem *tag = NextTagItem(&state))
            if (tag->ti_Tag >= MUIA_Mascot_Run && tag->ti_Tag <= MUIA_Mascot_TimeFactor)
                standIn->initTags[ULONG(tag->ti_Tag)] = tag->ti_Data;
        return DoSuperMethodA(cl, obj, msg);
    }
    // Answered here and not passed on. The flags are kept in order of arrival, so a test can check
    // the sequence as well as the values.
    case MUIM_Mascot_Play: standIn->playFlags.push_back(((struct MUIP_Mascot_Play *)msg)->flags); return 0;
    default: return DoSuperMethodA(cl, obj, msg);
    }
}

// One application per test at most at a time: makeApp stores it in app and TearDown disposes of
// it. The classes are made once for the suite and shared by its tests, so a test that changes a
// class pointer must put it back.
class AppTest : public ::testing::Test {
protected:
    // GoogleTest runs this for AppTest and again for DesktopItemsTest, which inherits it.
    static void SetUpTestSuite()
    {
        MarshSelectDisplay("headless");
        ASSERT_TRUE(createMascotAppClass());
        ASSERT_NE(createMainWindowClass(), nullptr);
        // The instance size is 0: a view object has no room for notes of its own, which is why
        // they go through standIn.
        mascotViewClass = MUI_CreateCustomClass(nullptr, MUIC_Area, nullptr, 0, standInDispatcher);
        ASSERT_NE(mascotViewClass, nullptr);
    }

    void SetUp() override { standIn = &view; }
    void TearDown() override
    {
        // The application goes first, while standIn still points at the record, so that a message
        // sent to the view during disposal finds it.
        MUI_DisposeObject(app);
        standIn = nullptr;
    }

    // Overwrites app, so an earlier application must be disposed of before the next call. The
    // scale is stored even when flags lack SF_SCALE, which lets a test show that the flag decides
    // and not the value. The time factor 3 and bubble position 2 are there to be recognised in the
    // view's tags.
    Object *makeApp(ULONG flags, LONG scale = 0)
    {
        settings = {};
        std::strcpy(settings.gifName, "fern.gif");
        settings.flags = flags;
        settings.scale = scale;
        settings.timeFactor = 3;
        settings.bubblePos = 2;
        app = newObject(mascotAppClass->mcc_Class, nullptr, MUIA_MascotApp_Settings, &settings, TAG_DONE);
        return app;
    }

    // The menu items carry their message number as user data, so an item is found by the id of its
    // text, whatever its place in the menu or its language.
    Object *menuItem(LONG id)
    {
        Object *strip = (Object *)getAttribute(app, MUIA_Application_Menustrip);
        return strip ? (Object *)DoMethod(strip, MUIM_FindUData, (IPTR)id) : nullptr;
    }

    // GoogleTest builds a new fixture for each test, so the record starts empty. A test that makes
    // several applications has to clear it between them.
    StandInView view;
    struct Settings settings {};
    Object *app = nullptr;
};

TEST(ObjectHelpers, DoSuperNewWithoutClassOrObjectMakesNothing)
{
    struct IClass *someClass = FindClass("rootclass");
    ASSERT_NE(someClass, nullptr);
    // Lends a non-null address and nothing more. Each of the two calls has one null argument, so
    // each check is tested alone.
    Object dummy = 0;
    EXPECT_EQ(doSuperNew(nullptr, &dummy, TAG_DONE), nullptr);
    EXPECT_EQ(doSuperNew(someClass, nullptr, TAG_DONE), nullptr);
}

TEST(ObjectHelpers, OpenWindowFlashesWhenThereIsNoWindowOrItStaysShut)
{
    MarshSelectDisplay("headless");
    // The checks count from here, since the counter may already have been raised by other tests in
    // the same process.
    const ULONG before = MarshBeepCount();
    EXPECT_FALSE(openWindow(nullptr));
    EXPECT_EQ(MarshBeepCount(), before + 1);

    // A window that belongs to no application has no input port and cannot open.
    Object *orphan = muiNewObject(MUIC_Window, MUIA_Window_RootObject, muiNewObject(MUIC_Rectangle, TAG_DONE), TAG_DONE);
    ASSERT_NE(orphan, nullptr);
    EXPECT_FALSE(openWindow(orphan));
    EXPECT_EQ(MarshBeepCount(), before + 2);
    // No application owns this window, so the test disposes of it; its root object goes with it.
    MUI_DisposeObject(orphan);
}

TEST(ObjectHelpers, MakeButtonSetsShortHelpOnlyForANonZeroId)
{
    Object *plain = makeButton(MSG_ABOUT_OK, 0);
    Object *helped = makeButton(MSG_ABOUT_OK, MSG_HOTLIST_HOME);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(helped, nullptr);
    EXPECT_EQ(getAttribute(plain, MUIA_ShortHelp), 0u);
    const IPTR help = getAttribute(helped, MUIA_ShortHelp);
    ASSERT_NE(help, 0u);
    EXPECT_STREQ((CONST_STRPTR)help, "Pondquill home");
    EXPECT_NE(getAttribute(plain, MUIA_CycleChain), 0u);
    MUI_DisposeObject(plain);
    MUI_DisposeObject(helped);
}

TEST_F(AppTest, TheViewGetsOnlyTheAttributesTheSettingsGive)
{
    struct Case {
        const char *name;
        ULONG flags;
        bool gif, scale;
    } cases[] = {
        {"defaults", SF_GIFFILE, true, false},
        {"with a scale", SF_GIFFILE | SF_SCALE, true, true},
        {"no GIF flag", SF_SCALE, false, true},
    };
    for (const Case &c : cases) {
        // The record outlives the application of the previous round, whose tags would otherwise
        // still be counted.
        view = {};
        ASSERT_NE(makeApp(c.flags, 150), nullptr) << c.name;
        // count() gives 0 or 1, so the expected bool is compared as a number. In the first case
        // the settings hold a scale of 150 but no SF_SCALE, and the count must be 0.
        EXPECT_EQ(view.initTags.count(MUIA_Mascot_GifFile), size_t(c.gif)) << c.name;
        EXPECT_EQ(view.initTags.count(MUIA_Mascot_Scale), size_t(c.scale)) << c.name;
        if (c.scale) {
            EXPECT_EQ(view.initTags[MUIA_Mascot_Scale], 150u) << c.name;
        }
        EXPECT_EQ(view.initTags[MUIA_Mascot_KeepOnError], 0u) << c.name;
        EXPECT_EQ(view.initTags[MUIA_Mascot_TimeFactor], 3u) << c.name;
        EXPECT_EQ(view.initTags[MUIA_Mascot_BubblePos], 2u) << c.name;
        MUI_DisposeObject(app);
        // Cleared so that TearDown does not dispose of the same object again.
        app = nullptr;
    }
}

TEST_F(AppTest, TheMainWindowIsBorderlessAndBackdropOnlyWhenAsked)
{
    for (ULONG flags : {ULONG(SF_GIFFILE), ULONG(SF_GIFFILE | SF_BACKDROP)}) {
        ASSERT_NE(makeApp(flags), nullptr);
        Object *window = (Object *)getAttribute(app, MUIA_MascotApp_MainWindow);
        ASSERT_NE(window, nullptr);
        EXPECT_NE(getAttribute(window, MUIA_Window_Borderless), 0u);
        EXPECT_EQ(getAttribute(window, MUIA_Window_DragBar), 0u);
        // Both sides are reduced to a truth value, because SF_BACKDROP is a bit in a mask and need
        // not equal the attribute's value.
        EXPECT_EQ(getAttribute(window, MUIA_Window_Backdrop) != 0, (flags & SF_BACKDROP) != 0);
        MUI_DisposeObject(app);
        app = nullptr;
    }
}

TEST_F(AppTest, PauseSendsPlayZeroAndUnpauseSendsRun)
{
    ASSERT_NE(makeApp(SF_GIFFILE), nullptr);
    Object *pause = menuItem(MSG_MENU_PAUSE);
    ASSERT_NE(pause, nullptr);
    // Setting the attribute stands for the user's choice in the menu: the change notifies the
    // view, which receives the Play message.
    SetAttrs(pause, MUIA_Menuitem_Checked, TRUE, TAG_DONE);
    SetAttrs(pause, MUIA_Menuitem_Checked, FALSE, TAG_DONE);
    // The whole list is compared, so a Play sent while the application was being made, or a second
    // one for the same change, would also fail.
    EXPECT_EQ(view.playFlags, (std::vector<ULONG>{0, MUIV_Mascot_Play_Run}));
}

TEST_F(AppTest, OtherAttributesAreAnsweredByTheToolkit)
{
    ASSERT_NE(makeApp(SF_GIFFILE), nullptr);
    EXPECT_STREQ((CONST_STRPTR)getAttribute(app, MUIA_Application_Title), "Pondquill");
    EXPECT_STREQ((CONST_STRPTR)getAttribute(app, MUIA_Application_Base), "PONDQUILL");
    EXPECT_STREQ((CONST_STRPTR)getAttribute(app, MUIA_Application_Copyright), getString(MSG_APP_AUTHOR));
}

TEST_F(AppTest, AboutWhileOpenKeepsOneWindowAndTheSleepIsBalanced)
{
    ASSERT_NE(makeApp(SF_GIFFILE), nullptr);
    DoMethod(app, MUIM_MascotApp_OpenAbout);
    // Reads the application's instance data directly to follow its window pointer. The address
    // stays valid for as long as app lives.
    MascotAppData *data = (MascotAppData *)INST_DATA(mascotAppClass->mcc_Class, app);
    Object *first = data->aboutWindow;
    ASSERT_NE(first, nullptr);
    EXPECT_NE(getAttribute(first, MUIA_Window_Open), 0u);
    DoMethod(app, MUIM_MascotApp_OpenAbout);
    EXPECT_EQ(data->aboutWindow, first);
    // Opening the window a second time must leave no sleep behind: one that is not undone would
    // keep the application's windows blocked.
    EXPECT_EQ(getAttribute(app, MUIA_Application_Sleep), 0u);

    DoMethod(app, MUIM_MascotApp_DisposeWindow, first);
    EXPECT_EQ(data->aboutWindow, nullptr);
    DoMethod(app, MUIM_MascotApp_OpenAbout);
    // Asks just for a window, not for one that differs from first: the new object may get the
    // address of the old one.
    EXPECT_NE(data->aboutWindow, nullptr);
    EXPECT_EQ(getAttribute(app, MUIA_Application_Sleep), 0u);
}

TEST_F(AppTest, WithoutAViewClassNoApplicationIsMade)
{
    struct MUI_CustomClass *saved = mascotViewClass;
    mascotViewClass = nullptr;
    // An EXPECT and not an ASSERT: an ASSERT would return on failure before the class is put back,
    // and the later tests of the suite would have no view.
    EXPECT_EQ(makeApp(SF_GIFFILE), nullptr);
    mascotViewClass = saved;
}

// The desktop's autostart entry and the remembered "Stay in front" are kept under
// XDG_CONFIG_HOME, which each test points at a folder of its own.
class DesktopItemsTest : public AppTest {
protected:
    void SetUp() override
    {
        // The variable is set after the base set-up but before any test calls makeApp, so the
        // application finds this folder from its start.
        AppTest::SetUp();
        config = std::make_unique<pqtest::TempDir>("pq-app-desktop");
        setenv("XDG_CONFIG_HOME", config->path().c_str(), 1);
    }
    void TearDown() override
    {
        // The application is disposed of while XDG_CONFIG_HOME still names the test's folder, so
        // anything it writes on its way out lands there and not in the user's own settings. The
        // folder is given up last.
        AppTest::TearDown();
        app = nullptr;
        unsetenv("XDG_CONFIG_HOME");
        config.reset();
    }

    // What the item shows, read as the toolkit reads it before it shows the menu.
    bool shownChecked(LONG id) { return getAttribute(menuItem(id), MUIA_Menuitem_Checked) != 0; }

    std::string entryPath() const { return (*config) / ENTRY; }

    static constexpr const char *ENTRY = "autostart/org.pondquill.Pondquill.desktop";
    std::unique_ptr<pqtest::TempDir> config;
};

TEST_F(DesktopItemsTest, StartAtLoginWritesAnEntryThatValidatesAndRemovesIt)
{
    ASSERT_NE(makeApp(SF_GIFFILE), nullptr);
    Object *item = menuItem(MSG_MENU_AUTOSTART);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(shownChecked(MSG_MENU_AUTOSTART));

    SetAttrs(item, MUIA_Menuitem_Checked, TRUE, TAG_DONE);
    const std::string entry = pqtest::readFile(entryPath());
    ASSERT_FALSE(entry.empty()) << "no entry at " << entryPath();
    // The path is quoted for the shell, and standard error joins the pipe so that complaints on
    // either stream are caught.
    const std::string validate = std::string(PQ_DESKTOP_FILE_VALIDATE) + " '" + entryPath() + "' 2>&1";
    FILE *said = popen(validate.c_str(), "r");
    ASSERT_NE(said, nullptr);
    char line[512];
    std::string complaints;
    while (std::fgets(line, sizeof line, said))
        complaints += line;
    // The loop above has read to the end of the output, so pclose can collect the exit status. The
    // output must be empty too: a mere remark that leaves the status at 0 still fails the test.
    EXPECT_EQ(pclose(said), 0) << complaints;
    EXPECT_EQ(complaints, "");
    // Started as from the desktop: the running program, through MARSH_WORKBENCH=1.
    char self[PATH_MAX];
    // The running program is the test itself, so its own resolved path is what the entry must
    // start.
    ASSERT_NE(realpath("/proc/self/exe", self), nullptr);
    // The line feeds at both ends make this match a whole line, so extra arguments after the path
    // would fail.
    EXPECT_NE(entry.find("\nExec=env MARSH_WORKBENCH=1 " + std::string(self) + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nName=Pondquill\n"), std::string::npos) << entry;
    EXPECT_TRUE(shownChecked(MSG_MENU_AUTOSTART));

    SetAttrs(item, MUIA_Menuitem_Checked, FALSE, TAG_DONE);
    EXPECT_FALSE(std::filesystem::exists(entryPath()));
    EXPECT_FALSE(shownChecked(MSG_MENU_AUTOSTART));
}

TEST_F(DesktopItemsTest, StartAtLoginShowsWhatTheEntryOnDiskSays)
{
    ASSERT_NE(makeApp(SF_GIFFILE), nullptr);
    const std::string ours = "[Desktop Entry]\nType=Application\nName=Pondquill\nExec=pondquill\n";
    struct Case {
        const char *name;
        const char *entry;  // nullptr: no file
        bool shown;
    } cases[] = {
        {"written by hand", "[Desktop Entry]\nType=Application\nName=P\nExec=pondquill\n", true},
        {"hidden", "[Desktop Entry]\nType=Application\nName=P\nExec=pondquill\nHidden=true\n", false},
        {"hidden with blanks", "[Desktop Entry]\nHidden = true\nType=Application\n", false},
        {"not hidden", "[Desktop Entry]\nType=Application\nHidden=false\n", true},
        {"switched off in GNOME's way", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"hidden only in another group", "[Desktop Entry]\nType=Application\n[Desktop Action x]\nHidden=true\n", true},
        {"removed by hand", nullptr, false},
    };
    // One application serves all cases, so a state remembered from the previous case would show up
    // as a wrong answer: the item has to look at the file each time.
    for (const Case &c : cases) {
        // Removing a file that is not there is no error, so the first round and the case without
        // an entry need no special treatment.
        std::filesystem::remove(entryPath());
        if (c.entry)
            config->write(ENTRY, c.entry);
        EXPECT_EQ(shownChecked(MSG_MENU_AUTOSTART), c.shown) << c.name;
    }
    // Checking the item over a hidden entry makes one that starts the program.
    config->write(ENTRY, ours + "Hidden=true\n");
    ASSERT_FALSE(shownChecked(MSG_MENU_AUTOSTART));
    SetAttrs(menuItem(MSG_MENU_AUTOSTART), MUIA_Menuitem_Checked, TRUE, TAG_DONE);
    // The entry is written anew, not amended: not even a Hidden=false may remain.
    EXPECT_EQ(pqtest::readFile(entryPath()).find("Hidden"), std::string::npos);
    EXPECT_TRUE(shownChecked(MSG_MENU_AUTOSTART));
}

TEST_F(DesktopItemsTest, StayInFrontIsRememberedAndBackdropWins)
{
    ASSERT_NE(makeApp(SF_GIFFILE), nullptr);
    Object *window = (Object *)getAttribute(app, MUIA_MascotApp_MainWindow);
    EXPECT_FALSE(shownChecked(MSG_MENU_STAYINFRONT));
    EXPECT_EQ(getAttribute(window, MUIA_Window_KeepAbove), 0u);
    SetAttrs(menuItem(MSG_MENU_STAYINFRONT), MUIA_Menuitem_Checked, TRUE, TAG_DONE);
    EXPECT_NE(getAttribute(window, MUIA_Window_KeepAbove), 0u);
    // Read while the application is still running: the choice is saved when it is made, not at the
    // end.
    EXPECT_EQ(config->read("PONDQUILL/program"), "stayinfront = 1\n");
    MUI_DisposeObject(app);

    struct Case {
        // With SF_BACKDROP the item still shows the remembered choice, but the window is not kept
        // above the others. The setting is overruled for this run, not forgotten.
        ULONG flags;
        bool keptAbove;
    } cases[] = {{SF_GIFFILE, true}, {SF_GIFFILE | SF_BACKDROP, false}};
    for (const Case &c : cases) {
        ASSERT_NE(makeApp(c.flags), nullptr);
        window = (Object *)getAttribute(app, MUIA_MascotApp_MainWindow);
        EXPECT_TRUE(shownChecked(MSG_MENU_STAYINFRONT)) << "flags " << c.flags;
        EXPECT_EQ(getAttribute(window, MUIA_Window_KeepAbove) != 0, c.keptAbove) << "flags " << c.flags;
        MUI_DisposeObject(app);
    }
    app = makeApp(SF_GIFFILE);
    ASSERT_NE(app, nullptr);
    SetAttrs(menuItem(MSG_MENU_STAYINFRONT), MUIA_Menuitem_Checked, FALSE, TAG_DONE);
    // Switching off is stored as an explicit 0; the file is not removed.
    EXPECT_EQ(config->read("PONDQUILL/program"), "stayinfront = 0\n");
    EXPECT_EQ(getAttribute((Object *)getAttribute(app, MUIA_MascotApp_MainWindow), MUIA_Window_KeepAbove), 0u);
}

}  // namespace
