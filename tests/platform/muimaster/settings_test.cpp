// The settings store (window snapshots and the toolkit's settings, kept per application
// base under the XDG config directory), what it says when a write fails, and the
// requester's button rules.
#include "fixtures.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exercises saving and loading per-application settings on disk, then the choice and wording of
// requesters. The store tests share a fixture that points XDG_CONFIG_HOME at a fresh temporary
// folder, so what they save lands there unless a test changes the environment. They call the store
// by base name and also read, damage or block its files directly. The requester tests install a
// presenter that copies the request into the global seen and returns the global answer. So answer
// must be set before a request is made, and seen describes only the latest one.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeToolkitClasses();
        root = pqtest::makeTempFolder("toolkit-settings");
        // Must be set before a test touches the store, because the folder is looked up through the
        // environment. The last argument replaces a value inherited from the user's session, whose
        // real settings would otherwise be written to.
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // Returns bare file names, not paths. The directory must exist, because the iterator throws
    // otherwise.
    std::vector<std::string> filesIn(const std::string &directory)
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(directory))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted to make comparison
        // with a fixed list reliable.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string root;
};

constexpr ULONG MAIN_WINDOW = MAKE_ID('W', 'M', 'A', 'I');

TEST_F(SettingsStore, ASnapshotSurvivesARestartOfTheApplication)
{
    Object *app = MUI_NewObject(MUIC_Application, MUIA_Application_Base, "PONDQUILL", TAG_DONE);
    ASSERT_NE(app, nullptr);
    const struct MuiWindowBox box = {120, -30, 300, 200};  // windows may stand partly off screen
    EXPECT_TRUE(muiSaveWindowBox(muiApplicationBase(app), MAIN_WINDOW, &box));
    // A second window under the same base gives the later forget something it must leave alone.
    EXPECT_TRUE(muiSaveWindowBox(muiApplicationBase(app), MAKE_ID('W', 'R', 'I', 'D'), &box));
    MUI_DisposeObject(app);

    // A new object with the same base stands for the restarted program. The old one is gone, so
    // the box is looked up again by base and window id alone.
    app = MUI_NewObject(MUIC_Application, MUIA_Application_Base, "PONDQUILL", TAG_DONE);
    struct MuiWindowBox loaded = {};
    ASSERT_TRUE(muiLoadWindowBox(muiApplicationBase(app), MAIN_WINDOW, &loaded));
    EXPECT_EQ(loaded.left, 120);
    EXPECT_EQ(loaded.top, -30);
    EXPECT_EQ(loaded.width, 300);
    EXPECT_EQ(loaded.height, 200);
    EXPECT_EQ(filesIn(root + "/PONDQUILL"), (std::vector<std::string>{"windows"})) << "no temporary file left";

    EXPECT_TRUE(muiForgetWindowBox(muiApplicationBase(app), MAIN_WINDOW));
    EXPECT_FALSE(muiLoadWindowBox(muiApplicationBase(app), MAIN_WINDOW, &loaded));
    EXPECT_TRUE(muiLoadWindowBox(muiApplicationBase(app), MAKE_ID('W', 'R', 'I', 'D'), &loaded))
        << "forgetting one window keeps the others";
    // The id is one that was just loaded successfully under PONDQUILL, so only the different base
    // can make this load fail.
    EXPECT_FALSE(muiLoadWindowBox("OTHERAPP", MAKE_ID('W', 'R', 'I', 'D'), &loaded)) << "kept per base";
    MUI_DisposeObject(app);
}

TEST_F(SettingsStore, RefusesWhatCannotBeStoredAndSkipsDamagedLines)
{
    const struct MuiWindowBox box = {1, 2, 3, 4};
    // A width of 0 is enough to make the box empty, even though its height is 4.
    const struct MuiWindowBox empty = {1, 2, 0, 4};
    struct Case {
        const char *name;
        // The saves run while this table is being initialised, so the loop below only inspects
        // their results.
        BOOL got;
    } refused[] = {
        {"no base", muiSaveWindowBox(nullptr, MAIN_WINDOW, &box)},
        {"base with a slash", muiSaveWindowBox("a/b", MAIN_WINDOW, &box)},
        {"window id 0", muiSaveWindowBox("APP", 0, &box)},
        {"empty box", muiSaveWindowBox("APP", MAIN_WINDOW, &empty)},
    };
    for (const Case &c : refused)
        EXPECT_FALSE(c.got) << c.name;

    std::filesystem::create_directories(root + "/APP");
    // A line holds the id in hexadecimal, then left, top, width and height in decimal. The second
    // line is MAIN_WINDOW with width 30. It must be found although garbage stands before it and a
    // line with too few numbers after it. The last line is a well-formed entry for another id, but
    // its width is -5.
    std::ofstream(root + "/APP/windows") << "garbage\n574d4149 10 20 30 40\n12 1 2\n574d4148 1 2 -5 4\n";
    struct MuiWindowBox loaded = {};
    EXPECT_TRUE(muiLoadWindowBox("APP", MAIN_WINDOW, &loaded));
    EXPECT_EQ(loaded.width, 30);
    EXPECT_FALSE(muiLoadWindowBox("APP", 0x574d4148, &loaded)) << "a box without size is damage";
}

TEST_F(SettingsStore, ToolkitSettingsHaveDefaultsAndRoundTrip)
{
    // Deliberately left uninitialised: with no file stored yet, the load itself has to fill in the
    // defaults.
    struct MuiSettings settings;
    muiLoadSettings("APP", &settings);
    EXPECT_EQ(settings.bubbleFontSize, MUI_DEFAULT_SETTINGS.bubbleFontSize);
    EXPECT_EQ(settings.bubbleBackRGB, MUI_DEFAULT_SETTINGS.bubbleBackRGB);

    settings.bubbleFontSize = 20;
    settings.bubbleTextRGB = 0x123456;
    ASSERT_TRUE(muiSaveSettings("APP", &settings));
    struct MuiSettings loaded;
    muiLoadSettings("APP", &loaded);
    EXPECT_EQ(loaded.bubbleFontSize, 20);
    EXPECT_EQ(loaded.bubbleTextRGB, 0x123456u);
    // The border colour was not changed before saving, so it must come back as the default it was
    // loaded with.
    EXPECT_EQ(loaded.bubbleBorderRGB, MUI_DEFAULT_SETTINGS.bubbleBorderRGB);

    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the next load. Each key is judged alone: two bad values fall back to their defaults while
    // the third is still used, even without spaces around its equals sign.
    std::ofstream(root + "/APP/toolkit") << "bubble.fontsize = 9000\nbubble.text = zz\nbubble.back=00ff00\n";
    muiLoadSettings("APP", &loaded);
    // The struct still holds 20 and 0x123456 from the load before, so a bad value has to be
    // overwritten with the default, not just skipped.
    EXPECT_EQ(loaded.bubbleFontSize, MUI_DEFAULT_SETTINGS.bubbleFontSize) << "out of range: default";
    EXPECT_EQ(loaded.bubbleTextRGB, MUI_DEFAULT_SETTINGS.bubbleTextRGB) << "not a colour: default";
    EXPECT_EQ(loaded.bubbleBackRGB, 0x00ff00u);
}

TEST_F(SettingsStore, TheHomeDirectoryServesWithoutXdgConfigHome)
{
    const std::string home = root + "/home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    // A relative path does not count as a settings root, so the lookup goes on to .config under
    // HOME.
    setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    char directory[512];
    ASSERT_TRUE(muiSettingsDirectory("PONDQUILL", directory, sizeof directory));
    EXPECT_EQ(std::string(directory), home + "/.config/PONDQUILL");
    const struct MuiWindowBox box = {1, 2, 3, 4};
    EXPECT_TRUE(muiSaveWindowBox("PONDQUILL", MAIN_WINDOW, &box));
    EXPECT_TRUE(std::filesystem::exists(home + "/.config/PONDQUILL/windows"));
}

// A write that cannot be done says where and why, and leaves whatever was there as it
// was. (A read-only or full disk needs a disk of its own: the end-to-end tests mount
// one; here only a user who is not root can be kept out of a folder by its mode.)
TEST_F(SettingsStore, AFailedWriteSaysWhereAndWhy)
{
    const std::string app = root + "/APP";
    struct Case {
        const char *name;
        std::function<void()> prepare;
        // The errno value expected in the failure report. 0 means that no system call failed
        // because there was no folder to try.
        int hostError;
        // The place the window save must name: the thing that stands in the way, which may be a
        // parent folder and not the file itself.
        std::string path;
    };
    std::vector<Case> cases = {
        {"a folder where the file should be",
         [&] {
             std::filesystem::create_directories(app + "/windows");
             // Both files are blocked because the loop tries a window save and a settings save in
             // the same situation.
             std::filesystem::create_directories(app + "/toolkit");
         },
         EISDIR, app + "/windows"},
        {"a file where the folder should be", [&] { std::ofstream(app) << "old\n"; }, ENOTDIR, app},
        {"a file where the settings root should be",
         [&] {
             std::filesystem::remove_all(root);
             std::ofstream(root) << "old\n";
         },
         ENOTDIR, root},
        {"no home at all",
         [&] {
             unsetenv("XDG_CONFIG_HOME");
             unsetenv("HOME");
         },
         0, ""},
    };
    // Root ignores permission bits, so the save would succeed and the case would prove nothing.
    if (geteuid() != 0)
        cases.push_back({"a folder that may not be written to",
                         [&] {
                             std::filesystem::create_directories(app);
                             std::ofstream(app + "/windows") << "old\n";
                             // Mode 0500 still lets the folder be listed and entered, so the check
                             // for leftovers works, but no file can be created in it.
                             chmod(app.c_str(), 0500);
                         },
                         EACCES, app});
    const char *home = getenv("HOME");
    // Copied into a string because the cases change the environment, after which the pointer from
    // getenv may no longer be valid.
    const std::string savedHome = home ? home : "";
    const struct MuiWindowBox box = {1, 2, 3, 4};
    for (const Case &c : cases) {
        c.prepare();
        // Only a regular file has contents to compare. For a folder or a missing path this stays
        // empty and the check for an intact file is skipped.
        const std::string before = std::filesystem::exists(c.path) && !std::filesystem::is_directory(c.path)
                                       ? pqtest::readFile(c.path)
                                       : std::string();
        struct MuiStoreFailure failure;
        EXPECT_FALSE(muiSaveWindowBox("APP", MAIN_WINDOW, &box, &failure)) << c.name;
        EXPECT_EQ(failure.hostError, c.hostError) << c.name << ": " << strerror(failure.hostError);
        EXPECT_EQ(failure.path, c.path) << c.name;
        struct MuiStoreFailure settingsFailure;
        EXPECT_FALSE(muiSaveSettings("APP", &MUI_DEFAULT_SETTINGS, &settingsFailure)) << c.name;
        EXPECT_EQ(settingsFailure.hostError, c.hostError) << c.name;
        if (!before.empty()) {
            EXPECT_EQ(pqtest::readFile(c.path), before) << c.name << ": the old file is intact";
        }
        // Some cases leave no folder here, and listing it would throw.
        if (std::filesystem::is_directory(app)) {
            for (const std::string &name : filesIn(app))
                EXPECT_TRUE(name == "windows" || name == "toolkit") << c.name << ": " << name << " left behind";
        }
        // Back to a clean root for the next case.
        chmod(app.c_str(), 0700);
        // Write permission has to be back by now, since entries cannot be deleted from a folder
        // that lacks it.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        // The case without a home removed both variables, so they are set again for the cases that
        // follow.
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        setenv("HOME", savedHome.c_str(), 1);
    }
}

// Without memory to read the snapshots the file is not rewritten from what was missed,
// and without memory to write it the old one stays: either way the caller hears why.
TEST_F(SettingsStore, NoMemoryAtAnyStepOfASaveKeepsTheOldFileAndSaysSo)
{
    const struct MuiWindowBox kept = {5, 6, 70, 80}, moved = {9, 9, 90, 90};
    const ULONG other = MAKE_ID('W', 'O', 'T', 'H');
    const std::string file = root + "/APP/windows";
    const std::vector<std::pair<const char *, std::function<BOOL(struct MuiStoreFailure *)>>> writes = {
        {"snapshot", [&](struct MuiStoreFailure *f) { return muiSaveWindowBox("APP", MAIN_WINDOW, &moved, f); }},
        {"unsnapshot", [&](struct MuiStoreFailure *f) { return muiForgetWindowBox("APP", MAIN_WINDOW, f); }},
    };
    for (const auto &[name, write] : writes) {
        // Refuses the first allocation of the save, then the second, and so on until a save gets
        // through untouched. If a save makes three allocations, rounds 1 to 3 each refuse one, and
        // round 4 counts 3, which is less than 4, and ends the loop.
        for (ULONG n = 1;; n++) {
            // Each round starts from the same two entries, since a successful write by the
            // previous kind has moved or removed the first one.
            ASSERT_TRUE(muiSaveWindowBox("APP", MAIN_WINDOW, &kept));
            ASSERT_TRUE(muiSaveWindowBox("APP", other, &kept));
            const std::string before = pqtest::readFile(file);
            // Counted from here because the two preparing saves may allocate as well.
            const ULONG start = MarshAllocationCount();
            MarshFailAllocation(n);
            struct MuiStoreFailure failure;
            const BOOL saved = write(&failure);
            // Switched off before anything is checked, so that no later allocation is refused in
            // place of one in the write.
            MarshFailAllocation(0);
            if (MarshAllocationCount() - start < n) {
                EXPECT_TRUE(saved) << name << ": nothing refused, so it was saved";
                break;
            }
            EXPECT_FALSE(saved) << name << ", failing allocation " << n;
            EXPECT_EQ(failure.hostError, ENOMEM) << name << ", failing allocation " << n;
            EXPECT_EQ(failure.path, file) << name;
            EXPECT_EQ(pqtest::readFile(file), before)
                << name << ", failing allocation " << n << ": the old file is intact";
            EXPECT_EQ(filesIn(root + "/APP"), std::vector<std::string>{"windows"}) << name;
        }
        struct MuiWindowBox box;
        // The last round really rewrote the file, so this shows that a successful write carries
        // the other window's entry over.
        EXPECT_TRUE(muiLoadWindowBox("APP", other, &box)) << name << ": the other window's place is still there";
    }
}

// ---- Requesters --------------------------------------------------------------------

struct SeenRequest {
    std::string title, body;
    std::vector<std::string> buttons;
    ULONG defaultButton = 0;
};
SeenRequest seen;
// Index of the button the presenter pretends was pressed, counted from 0 at the left; -1 stands
// for a requester that could not be shown.
LONG answer;

// Copies the strings, so the test can compare them after the request has returned.
LONG recordingPresenter(const struct MuiRequest *request)
{
    // Assigning the whole struct also empties the button list, which would otherwise grow from one
    // request to the next.
    seen = {request->title, request->body, {}, request->defaultButton};
    for (ULONG i = 0; i < request->buttonCount; i++)
        seen.buttons.push_back(request->buttons[i]);
    return answer;
}

// A save killed at any moment (kill -9, in a loop) never hurts the file it replaces,
// and leaves at most the one temporary file of the last save killed: the next save
// removes what earlier ones left.
TEST_F(SettingsStore, SavesKilledAtAnyMomentLeaveTheFileAndNoPileOfTemporaries)
{
    const struct MuiWindowBox kept = {10, 20, 300, 200};
    ASSERT_TRUE(muiSaveWindowBox("PONDQUILL", MAIN_WINDOW, &kept));
    const std::string directory = root + "/PONDQUILL";
    // A fixed seed gives the same sequence of delays in each run, though where a save is
    // interrupted still depends on scheduling.
    std::srand(20);
    for (int round = 0; round < 100; round++) {
        const pid_t saver = fork();
        if (saver == 0) {
            // The child never leaves this loop, so it cannot return into the test framework and
            // run the remaining tests a second time. Only the kill ends it.
            for (LONG i = 1;; i++) {
                const struct MuiWindowBox moving = {i, i, 100 + i % 7, 80};
                // Saves a different window from the one checked, so the main window's entry must
                // survive each rewrite of the shared file.
                muiSaveWindowBox("PONDQUILL", MAKE_ID('W', 'R', 'I', 'D'), &moving);
            }
        }
        // Waits 0 to 2999 microseconds, so the kill may come before the first save, between two
        // saves or in the middle of one.
        usleep(useconds_t(std::rand() % 3000));
        kill(saver, SIGKILL);
        // Makes sure the child is gone before the file is read, and leaves no zombie behind.
        waitpid(saver, nullptr, 0);
        struct MuiWindowBox loaded = {};
        ASSERT_TRUE(muiLoadWindowBox("PONDQUILL", MAIN_WINDOW, &loaded)) << "round " << round;
        EXPECT_EQ(loaded.left, 10);
        EXPECT_EQ(loaded.width, 300);
    }
    std::vector<std::string> temporaries;
    // The prefix includes the dot, so the real file, named just windows, is not counted.
    for (const std::string &name : filesIn(directory))
        if (name.rfind("windows.", 0) == 0)
            temporaries.push_back(name);
    EXPECT_LE(temporaries.size(), 1u) << temporaries.size() << " temporary files left";
}

// A bar separates buttons, and a star marks the default and is stripped, while the underscore
// stays in the label. Without a star the last button is the default. Results count from 1 at the
// left, but the last button gives 0: in A|*B|C index 1 gives 2, and with a single button index 0
// gives 0.
TEST(Requester, ButtonsDefaultsAndResultsFollowTheGadgetText)
{
    struct MuiPresenters presenters = {};
    presenters.request = recordingPresenter;
    muiSetPresenters(&presenters);
    struct Case {
        const char *gadgets;
        LONG chosen;
        std::vector<std::string> buttons;
        ULONG defaultButton;
        LONG result;
    } cases[] = {
        {"*_OK", 0, {"_OK"}, 0, 0},
        {"_Yes|_No", 0, {"_Yes", "_No"}, 1, 1},
        {"_Yes|_No", 1, {"_Yes", "_No"}, 1, 0},
        {"A|*B|C", 1, {"A", "B", "C"}, 1, 2},
        {"A|*B|C", -1, {"A", "B", "C"}, 1, 2},  // not shown: the default answers
    };
    // The format's arguments travel as an array of pointer-sized words, so the string goes in as a
    // cast pointer: %s takes the first word and %ld the second.
    const IPTR args[] = {(IPTR) "disk", 3};
    for (const Case &c : cases) {
        answer = c.chosen;
        const LONG result = MUI_RequestA(nullptr, nullptr, 0, "Title", c.gadgets, "No %s, %ld left", args, 2);
        EXPECT_EQ(result, c.result) << c.gadgets << " chosen " << c.chosen;
        EXPECT_EQ(seen.buttons, c.buttons) << c.gadgets;
        EXPECT_EQ(seen.defaultButton, c.defaultButton) << c.gadgets;
        EXPECT_EQ(seen.body, "No disk, 3 left");
    }
    // The body is a format: without arguments a conversion prints nothing and reads nothing.
    answer = 0;
    // C's printf would read the percent sign and the space after it as the start of a conversion.
    // Here they must stay as plain text, and only the %s at the end vanishes.
    MUI_RequestA(nullptr, nullptr, 0, "T", "*_OK", "100% sure: %s", nullptr, 0);
    EXPECT_EQ(seen.body, "100% sure: ");
    muiSetPresenters(nullptr);
}

TEST(Requester, AStoreFailureIsToldUnderTheApplicationsTitle)
{
    makeToolkitClasses();
    struct MuiPresenters presenters = {};
    presenters.request = recordingPresenter;
    muiSetPresenters(&presenters);
    Object *app = MUI_NewObject(MUIC_Application, MUIA_Application_Title, "Pondquill", TAG_DONE);
    ASSERT_NE(app, nullptr);
    // clang-format off
    const struct {
        LONG what;
        struct MuiStoreFailure failure;
        // The full text expected: what was not done, then the path and the reason. Known errors
        // have wording of their own, while EIO falls back to the system's message in brackets.
        // Error 0 with no path becomes the sentence about the missing folder. The path with 50% in
        // it shows that a percent sign in a path is not taken as a format.
        const char *body;
    } cases[] = {
        {MUIT_SNAPSHOT_NOT_SAVED, {EISDIR, "/c/APP/windows"},
         "The window's position was not saved.\n\n/c/APP/windows:\nthis is a folder, not a file"},
        {MUIT_SNAPSHOT_NOT_FORGOTTEN, {ENOSPC, "/c/APP/windows"},
         "The window's saved position was not forgotten.\n\n/c/APP/windows:\nthe disk is full"},
        {MUIT_SETTINGS_NOT_SAVED, {EROFS, "/c/APP"}, "The settings were not saved.\n\n/c/APP:\nthe disk is read-only"},
        {MUIT_SNAPSHOT_NOT_SAVED, {0, ""},
         "The window's position was not saved.\n\nThere is no folder for settings: neither XDG_CONFIG_HOME nor "
         "HOME names one."},
        {MUIT_SNAPSHOT_NOT_SAVED, {EIO, "/c/50%/windows"},
         "The window's position was not saved.\n\n/c/50%/windows:\nit could not be written (Input/output error)"},
    };
    // clang-format on
    answer = 0;
    for (const auto &c : cases) {
        muiTellStoreFailure(app, c.what, &c.failure);
        EXPECT_EQ(seen.title, "Pondquill");
        EXPECT_EQ(seen.body, c.body);
        // There is nothing to choose, so one button is offered, and the answer 0 set above is its
        // index.
        EXPECT_EQ(seen.buttons, (std::vector<std::string>{"_OK"}));
    }
    MUI_DisposeObject(app);
    muiSetPresenters(nullptr);
}

}  // namespace
