// What the user does with the figure: drag it, pause it, open About, hide and bring it
// back, snapshot its place (and hear why when it cannot be kept), follow the Hotlist,
// and end the program. Menus are reached
// the way a user reaches them on the headless display: a right click on the figure
// opens its Hotlist followed by the application's menus.
#include "harness.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>

#include <unistd.h>

namespace {

constexpr int SCREEN_W = 1024, SCREEN_H = 768;

struct Figure {
    std::string dir, gif;
    int w, h;
    int left() const { return (SCREEN_W - w) / 2; }  // where a window opens unless remembered
    int top() const { return (SCREEN_H - h) / 2; }
    int cx() const { return left() + w - 3; }  // a point of its opaque half
    int cy() const { return top() + h / 2; }
};

Figure makeFigure(int w = 40, int h = 30)
{
    Figure f{makeTempDir("commands"), "", w, h};
    f.gif = writeTwoFrameGif(f.dir, w, h, 50);
    return f;
}

std::string menu(int x, int y, const std::string &title, const std::string &item)
{
    return "click right " + std::to_string(x) + " " + std::to_string(y) + "\nwait 20\nchoose " + title +
           "\nwait 20\nchoose " + item + "\nwait 50\n";
}

TEST(Commands, DragMovesTheWindowReopensItAndTakesAFreshBackground)
{
    const Figure fig = makeFigure();
    const std::string script = "wait 100\nmove " + std::to_string(fig.cx()) + " " + std::to_string(fig.cy()) +
                               "\ndrag " + std::to_string(fig.cx() + 120) + " " + std::to_string(fig.cy() + 70) +
                               "\nwait 300\nsnapshot @/moved.png\nquit\n";
    const RunResult run = runProgram(scripted({fig.gif}, script));
    ASSERT_EQ(run.rc, 0) << run.errors;
    const auto opened = mainWindowOpenings(run);
    ASSERT_EQ(opened.size(), 2u) << "opened once, then again after the drag";
    const long x = numberField(opened[1], "x"), y = numberField(opened[1], "y");
    EXPECT_EQ(x, fig.left() + 120);
    EXPECT_EQ(y, fig.top() + 70);

    const Shot shot = loadShot(run, "moved.png");
    EXPECT_EQ(shot.pixel(x + fig.w - 1, y + fig.h / 2), FIGURE_RED);
    // What shows through is the desktop at the new place, not the old copy.
    for (int col : {0, fig.w / 4, fig.w / 2 - 1})
        EXPECT_EQ(shot.pixel(x + col, y + 3), desktopPixel(x + col, y + 3)) << "column " << col;
    // Nothing is left behind at the old place.
    EXPECT_EQ(shot.pixel(fig.cx(), fig.cy()), desktopPixel(fig.cx(), fig.cy()));
}

TEST(Commands, PauseStopsTheAnimationAndStartsItAgain)
{
    const Figure fig = makeFigure();
    std::string script = "wait 100\n" + menu(fig.cx(), fig.cy(), "Project", "Pause");
    for (int i = 0; i < 4; i++)
        script += "snapshot @/paused" + std::to_string(i) + ".png\nwait 250\n";
    script += menu(fig.cx(), fig.cy(), "Project", "Pause");
    for (int i = 0; i < 4; i++)
        script += "snapshot @/running" + std::to_string(i) + ".png\nwait 250\n";
    script += "quit\n";
    // No bubble: one due after its shortest pause would cover the place the menu is
    // opened at.
    const RunResult run = runProgram(scripted({fig.gif, "BUBBLEPOS", "NONE"}, script));
    ASSERT_EQ(run.rc, 0) << run.errors;

    auto colourAt = [&](const std::string &name) { return loadShot(run, name).pixel(fig.cx(), fig.cy()); };
    const unsigned held = colourAt("paused0.png");
    EXPECT_TRUE(held == FIGURE_RED || held == FIGURE_BLUE);
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(colourAt("paused" + std::to_string(i) + ".png"), held) << "paused, snapshot " << i;
    std::vector<unsigned> seen;
    for (int i = 0; i < 4; i++)
        seen.push_back(colourAt("running" + std::to_string(i) + ".png"));
    EXPECT_NE(std::count(seen.begin(), seen.end(), FIGURE_RED), 0);
    EXPECT_NE(std::count(seen.begin(), seen.end(), FIGURE_BLUE), 0);
}

TEST(Commands, AboutOpensOneWindowThatOkDestroys)
{
    // A figure larger than the About window, so that it can still be clicked beside it.
    const Figure fig = makeFigure(400, 320);
    const int mx = fig.left() + fig.w - 10, my = fig.top() + 10;
    std::string script = "wait 100\n" + menu(mx, my, "Project", "About...");
    script += menu(mx, my, "Project", "About...");
    script += "choose OK\nwait 100\n";
    script += menu(mx, my, "Project", "About...");
    script += "key return\nwait 100\nquit\n";
    const RunResult run = runProgram(scripted({fig.gif}, script));
    ASSERT_EQ(run.rc, 0) << run.errors;

    std::vector<std::string> events;  // the About window's life, in order
    std::vector<std::string> aboutIds;
    for (const MarshRecordEntry &r : run.records) {
        if (r.kind == "window-open" && textField(r, "role") == "WRID") {
            EXPECT_EQ(textField(r, "title"), "About Pondquill");
            aboutIds.push_back(textField(r, "id"));
            events.push_back("open");
        } else if (r.kind == "window-close" && !aboutIds.empty() && textField(r, "id") == aboutIds.back()) {
            events.push_back("close");
        }
    }
    // The second choice while it is open makes no second window; OK and Return close it.
    EXPECT_EQ(events, (std::vector<std::string>{"open", "close", "open", "close"}));
}

struct AboutKind {
    const char *item;   // in the Project menu
    const char *role;   // of its window
    const char *title;  // what the window is titled
};

constexpr AboutKind ABOUT_KINDS[] = {
    {"About...", "WRID", "About Pondquill"},
    {"About MUI...", "about", "About MUI"},
};

// The window of that role a run opened first, or an empty record.
MarshRecordEntry firstWindowOf(const RunResult &run, const std::string &role)
{
    for (const MarshRecordEntry &r : recordsOf(run, "window-open"))
        if (textField(r, "role") == role)
            return r;
    return {};
}

// Closed while the program still ran: before the main window closed at the end.
bool closedBeforeTheEnd(const RunResult &run, const MarshRecordEntry &opened)
{
    const std::string mainId = textField(mainWindowOpenings(run).at(0), "id");
    for (const MarshRecordEntry &r : recordsOf(run, "window-close")) {
        if (textField(r, "id") == mainId)
            return false;
        if (textField(r, "id") == textField(opened, "id"))
            return true;
    }
    return false;
}

TEST(Commands, BothAboutWindowsCloseAlikeAndAreTitledAsTheirMenuItems)
{
    const Figure fig = makeFigure(400, 320);
    const int mx = fig.left() + fig.w - 10, my = fig.top() + 10;
    for (const char *way : {"key esc", "key return"})
        for (const AboutKind &kind : ABOUT_KINDS) {
            const std::string close = std::string(way) + "\n";
            const std::string script = "wait 100\n" + menu(mx, my, "Project", kind.item) + close + "wait 100\nquit\n";
            const RunResult run = runProgram(scripted({fig.gif, "BP=NONE"}, script));
            ASSERT_EQ(run.rc, 0) << run.errors;
            const MarshRecordEntry opened = firstWindowOf(run, kind.role);
            ASSERT_FALSE(opened.kind.empty()) << kind.item << " opened its window";
            EXPECT_EQ(textField(opened, "title"), kind.title) << kind.item;
            EXPECT_TRUE(closedBeforeTheEnd(run, opened)) << way << " closes the window of " << kind.item;
        }
}

TEST(Commands, HideShowsTheIconAndADoubleClickBringsTheFigureBack)
{
    const Figure fig = makeFigure();
    // The hidden application's icon stands at the bottom left of the headless screen.
    const std::string script = "wait 100\n" + menu(fig.cx(), fig.cy(), "Project", "Hide") +
                               "wait 200\nclick left 52 710\nclick left 52 710\nwait 200\nquit\n";
    const RunResult run = runProgram(scripted({fig.gif}, script));
    ASSERT_EQ(run.rc, 0) << run.errors;
    const auto icons = recordsOf(run, "iconify");
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(textField(icons[0], "title"), "Pondquill");
    const auto opened = mainWindowOpenings(run);
    ASSERT_EQ(opened.size(), 2u) << "shown, then shown again after the icon";
    EXPECT_GT(opened[1].time, icons[0].time);
    EXPECT_EQ(numberField(opened[1], "x"), fig.left());
    EXPECT_EQ(numberField(opened[1], "y"), fig.top());
}

TEST(Commands, SnapshotRemembersThePlaceForTheNextStartAndUnsnapshotForgetsIt)
{
    const Figure fig = makeFigure();
    const std::string config = makeTempDir("config");
    const int dx = -300, dy = -200;
    const int nx = fig.cx() + dx, ny = fig.cy() + dy;
    RunSpec first = scripted({fig.gif}, "wait 100\nmove " + std::to_string(fig.cx()) + " " + std::to_string(fig.cy()) +
                                            "\ndrag " + std::to_string(nx) + " " + std::to_string(ny) + "\nwait 200\n" +
                                            menu(nx, ny, "Preferences", "Snapshot") + "quit\n");
    first.configDir = config;
    const RunResult snapped = runProgram(first);
    ASSERT_EQ(snapped.rc, 0) << snapped.errors;

    RunSpec second = scripted({fig.gif}, "wait 100\n" + menu(nx, ny, "Preferences", "Unsnapshot") + "quit\n");
    second.configDir = config;
    const RunResult remembered = runProgram(second);
    ASSERT_EQ(remembered.rc, 0) << remembered.errors;
    auto opened = mainWindowOpenings(remembered);
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(numberField(opened[0], "x"), fig.left() + dx);
    EXPECT_EQ(numberField(opened[0], "y"), fig.top() + dy);

    RunSpec third = scripted({fig.gif}, "wait 100\nquit\n");
    third.configDir = config;
    const RunResult forgotten = runProgram(third);
    ASSERT_EQ(forgotten.rc, 0) << forgotten.errors;
    opened = mainWindowOpenings(forgotten);
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(numberField(opened[0], "x"), fig.left());
    EXPECT_EQ(numberField(opened[0], "y"), fig.top());
}

// A snapshot that cannot be stored is told in a requester, with the reason; the file
// that was there stays as it was. A read-only and a full disk are a small memory disk
// mounted over the configuration folder in a mount namespace of the run's own.
TEST(Commands, ASnapshotThatCannotBeStoredIsToldAndTheOldFileStays)
{
    const Figure fig = makeFigure();
    const std::string old = "57524944 1 2 30 40\n";
    const std::string onItsOwnDisk =
        "cfg=\"$XDG_CONFIG_HOME\"\n"
        "mkdir -p \"$cfg\" && mount -t tmpfs -o size=128k tmpfs \"$cfg\" || exit 97\n"
        "mkdir \"$cfg/PONDQUILL\" && printf '%s' \"$OLD\" > \"$cfg/PONDQUILL/windows\" || exit 97\n"
        "case \"$DISK\" in\n"
        "  ro) mount -o remount,ro \"$cfg\" || exit 97 ;;\n"
        "  full) dd if=/dev/zero of=\"$cfg/filler\" bs=4096 2>/dev/null; [ -s \"$cfg/filler\" ] || exit 97 ;;\n"
        "esac\n"
        "\"$@\"; rc=$?\n"
        "cat \"$cfg/PONDQUILL/windows\"\n"
        "exit $rc\n";
    struct Case {
        const char *name;
        std::function<void(const std::string &config)> prepare;  // nullptr: on a disk of its own
        const char *disk;
        const char *language;
        std::string snapshotMenu, snapshotItem;
        std::string body;  // the requester's first line and, after the path, its reason
        std::string reason;
        std::string kept;  // what stands where the file was, relative to the configuration
    } cases[] = {
        {"a folder where the file should be",
         [](const std::string &config) { std::filesystem::create_directories(config + "/PONDQUILL/windows"); }, "", "C",
         "Preferences", "Snapshot", "The window's position was not saved.", "this is a folder, not a file",
         "PONDQUILL/windows"},
        {"a file where the folder should be",
         [old](const std::string &config) {
             std::filesystem::create_directories(config);
             writeFile(config + "/PONDQUILL", old);
         },
         "", "C", "Preferences", "Snapshot", "The window's position was not saved.", "this is a file, not a folder",
         "PONDQUILL"},
        {"in German",
         [](const std::string &config) { std::filesystem::create_directories(config + "/PONDQUILL/windows"); }, "",
         "de_DE.UTF-8", "Einstellungen", "Position merken", "Die Position des Fensters wurde nicht gespeichert.",
         "dies ist ein Ordner, keine Datei", "PONDQUILL/windows"},
        {"a read-only disk", nullptr, "ro", "C", "Preferences", "Snapshot", "The window's position was not saved.",
         "the disk is read-only", ""},
        {"a full disk", nullptr, "full", "C", "Preferences", "Snapshot", "The window's position was not saved.",
         "the disk is full", ""},
    };
    const bool canMount = access("/usr/bin/unshare", X_OK) == 0;
    for (const Case &c : cases) {
        const std::string config = makeTempDir("config") + "/config";
        RunSpec request = scripted({fig.gif}, "wait 100\n" + menu(fig.cx(), fig.cy(), c.snapshotMenu, c.snapshotItem) +
                                                  "wait 100\nquit\n");
        request.configDir = config;
        request.env = {{"LANG", c.language}, {"DISK", c.disk}, {"OLD", old}};
        if (c.prepare) {
            c.prepare(config);
        } else if (canMount) {
            request.program = "/usr/bin/unshare";
            request.args = {"--map-root-user", "--mount", "/bin/sh", "-c", onItsOwnDisk, "sh", PQ_PROGRAM, fig.gif};
        } else {
            std::cout << c.name << ": skipped, unshare is not installed\n";
            continue;
        }
        const RunResult run = runProgram(request);
        if (run.rc == 97) {
            std::cout << c.name << ": skipped, no mount namespace here (" << run.errors << ")\n";
            continue;
        }
        EXPECT_EQ(run.rc, 0) << c.name << ": " << run.errors;
        const auto requesters = recordsOf(run, "requester");
        if (requesters.size() != 1) {
            ADD_FAILURE() << c.name << ": " << requesters.size() << " requesters";
            continue;
        }
        EXPECT_EQ(textField(requesters[0], "title"), "Pondquill") << c.name;
        const std::string body = textField(requesters[0], "body");
        EXPECT_EQ(body.rfind(c.body + "\n\n" + config, 0), 0u) << c.name << ": " << body;
        EXPECT_EQ(body.substr(body.rfind('\n') + 1), c.reason) << c.name << ": " << body;
        if (c.prepare) {
            const std::string kept = config + "/" + c.kept;
            if (std::filesystem::is_directory(kept))
                EXPECT_TRUE(std::filesystem::is_empty(kept)) << c.name;
            else
                EXPECT_EQ(pqtest::readFile(kept), old) << c.name;
        } else {
            EXPECT_EQ(run.output, old) << c.name << ": the old file is intact";
        }
    }
}

TEST(Commands, HotlistItemsOpenTheirAddressesAndItsTitleDoesNothing)
{
    const Figure fig = makeFigure();
    const std::string click = "click right " + std::to_string(fig.cx()) + " " + std::to_string(fig.cy()) +
                              "\nwait 20\n";
    // The title row lies at the top of the menu, above the first item.
    const std::string title = "click left " + std::to_string(fig.cx() + 30) + " " + std::to_string(fig.cy() + 6) +
                              "\nwait 20\nkey esc\nwait 20\n";
    const std::string script = "wait 100\n" + click + "choose Pondquill home\nwait 50\n" + click +
                               "choose Debian\nwait 50\n" + click + title + "quit\n";
    const RunResult run = runProgram(scripted({fig.gif}, script));
    ASSERT_EQ(run.rc, 0) << run.errors;
    const auto urls = recordsOf(run, "url");
    ASSERT_EQ(urls.size(), 2u);
    for (const MarshRecordEntry &u : urls) {
        const std::string address = textField(u, "address");
        EXPECT_TRUE(address.rfind("https://", 0) == 0 || address.rfind("file:///", 0) == 0) << address;
    }
    EXPECT_NE(textField(urls[0], "address"), textField(urls[1], "address"));
    EXPECT_EQ(mainWindowOpenings(run).size(), 1u) << "choosing from the menu is no drag";
}

TEST(Commands, AHotlistAddressThatCannotOpenIsToldWithTheAddress)
{
    const std::string said =
        "The web page can't be opened:\nhttps://www.debian.org\n"
        "No program to open web pages was found (xdg-open), or it failed.";
    struct Case {
        const char *name;
        std::pair<std::string, std::string> setting;
        bool told;
    } cases[] = {
        {"no opener", {"MARSH_URL_OPENER", "/nonexistent/xdg-open"}, true},
        {"an opener that fails", {"MARSH_URL_OPENER", "false"}, true},
        {"an opener that opens it", {"MARSH_URL_OPENER", "true"}, false},
    };
    const Figure fig = makeFigure();
    const std::string script = "wait 100\nclick right " + std::to_string(fig.cx()) + " " + std::to_string(fig.cy()) +
                               "\nwait 20\nchoose Debian\nwait 50\nchoose OK\nwait 50\nquit\n";
    for (const Case &c : cases) {
        RunSpec request = scripted({fig.gif, "BP=NONE"}, script);
        request.env = {c.setting};
        const RunResult run = runProgram(request);
        EXPECT_EQ(run.rc, 0) << c.name << ": " << run.errors;
        const auto requesters = recordsOf(run, "requester");
        if (!c.told) {
            EXPECT_TRUE(requesters.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(requesters.size(), 1u) << c.name;
        EXPECT_EQ(textField(requesters[0], "title"), "Pondquill") << c.name;
        EXPECT_EQ(textField(requesters[0], "body"), said) << c.name;
    }
}

// The first click after the start reopens the figure (its place counts as new), and the
// window that comes back must still have the keyboard that the click gave it.
TEST(Commands, OneClickOnTheFigureGivesItTheKeyboardAndCtrlQQuits)
{
    const Figure fig = makeFigure();
    const std::string script = "wait 100\nclick left " + std::to_string(fig.cx()) + " " + std::to_string(fig.cy()) +
                               "\nwait 100\nkey ctrl+q\nwait 5000\nsnapshot @/late.png\n";
    const RunResult run = runProgram(scripted({fig.gif}, script));
    EXPECT_EQ(run.rc, 0) << run.errors;
    ASSERT_EQ(mainWindowOpenings(run).size(), 2u) << "the click reopened the figure";
    const auto closed = recordsOf(run, "window-close");
    ASSERT_FALSE(closed.empty());
    EXPECT_LT(closed.back().time, 1000u) << "Ctrl+Q ended the program, not the script's end";
}

TEST(Commands, QuitAndCtrlCEndWithZero)
{
    const Figure fig = makeFigure();
    struct Case {
        const char *name;
        std::string script;
    } cases[] = {
        {"Quit", "wait 100\n" + menu(fig.cx(), fig.cy(), "Project", "Quit") + "wait 5000\nsnapshot @/late.png\n"},
        {"Ctrl-C", "wait 100\nquit\n"},
    };
    for (const Case &c : cases) {
        const RunResult run = runProgram(scripted({fig.gif}, c.script));
        EXPECT_EQ(run.rc, 0) << c.name << ": " << run.errors;
        ASSERT_EQ(mainWindowOpenings(run).size(), 1u) << c.name;
        const auto closed = recordsOf(run, "window-close");
        ASSERT_FALSE(closed.empty()) << c.name;
        // The program ended at once: the rest of the script never ran.
        EXPECT_LT(closed.back().time, 1000u) << c.name;
    }
}

}  // namespace
