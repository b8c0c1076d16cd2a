// Windows on a real X server (Xvfb), bare or under openbox (PQ_X11_WM=openbox): what a
// window shows and the desktop copied under it, read back from root screenshots taken
// through the test's own connection; drags, clicks and keys made by xdotool; the
// stacking of backdrop and normal windows; a window's name in the old and the new name
// property; a web link that cannot be opened; a requester answered from the keyboard.
// Screenshots of these moments go to the build folder as <wm>-<moment>.png.
#include <marsh/classes.h>
#include <marsh/cybergraphics.h>
#include <marsh/ext/display.h>
#include <marsh/ext/exec.h>
#include <marsh/ext/graphics.h>
#include <marsh/intuition.h>

#include <gtest/gtest.h>

#include "xserver.h"  // last: Xlib's macros would change words of the headers above

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace x11test;

namespace {

class X11 : public X11Suite {
protected:
    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << "no X server for the X11 tests: " << startFailure;
        ASSERT_STREQ(MarshDisplayName(), "x11");
    }

    void TearDown() override
    {
        MarshProcessInput();
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
            CloseWindow(*it);
        windows_.clear();
        for (Object *g : gadgets_)
            DisposeObject(g);
        gadgets_.clear();
        SetSignal(0, SIGBREAKF_CTRL_C | MarshInputSignal());
    }

    struct Window *openPlain(int x, int y, int w, int h, ULONG idcmp = 0, bool backdrop = false)
    {
        struct Window *win = OpenWindowTags(nullptr, WA_Left, x, WA_Top, y, WA_Width, w, WA_Height, h, WA_Borderless,
                                            TRUE, WA_Backdrop, backdrop, WA_IDCMP, idcmp, TAG_DONE);
        if (win)
            windows_.push_back(win);
        return win;
    }

    void close(struct Window *w)
    {
        windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
        CloseWindow(w);
    }

    static void fill(struct Window *w, ULONG pen, int x0, int y0, int x1, int y1)
    {
        SetAPen(w->RPort, pen);
        RectFill(w->RPort, x0, y0, x1, y1);
    }

    void addDragHandle(struct Window *w)
    {
        Object *g = NewObject(nullptr, "buttongclass", GA_Left, 0, GA_Top, 0, GA_Width, w->Width, GA_Height, w->Height,
                              GA_SysGType, GTYP_WDRAGGING, GA_Immediate, TRUE, TAG_DONE);
        ASSERT_NE(g, nullptr);
        gadgets_.push_back(g);
        AddGList(w, (struct Gadget *)g, UWORD(~0), -1, nullptr);
    }

    // The program's loop, for real time: wait for the display's signal (a timer makes
    // sure a lost wake-up cannot hang the test), process input, until done or the time
    // is up.
    static bool pumpUntil(const std::function<bool()> &done, int millis = 5000)
    {
        struct Task *me = FindTask(nullptr);
        LONG bit = AllocSignal(-1);
        ULONG tick = 1u << bit;
        UQUAD end = MarshNowMillis() + UQUAD(millis);
        MarshProcessInput();
        while (!done() && MarshNowMillis() < end) {
            ULONG alarm = MarshAddAlarm(me, MarshNowMillis() + 50, tick);
            Wait(MarshInputSignal() | tick);
            MarshRemoveAlarm(alarm);
            MarshProcessInput();
        }
        SetSignal(0, tick);
        FreeSignal(bit);
        return done();
    }

    // Lets the server and a window manager settle: what was asked is done when a
    // round of input brings nothing new for a while.
    static void settle(int millis = 300)
    {
        pumpUntil([] { return false; }, millis);
    }

    static std::string shotPath(const std::string &moment)
    {
        return std::string(X11_SHOT_DIR) + "/" + wmName() + "-" + moment + ".png";
    }

    static void saveShot(const std::string &moment) { EXPECT_TRUE(MarshSaveScreenPNG(shotPath(moment).c_str())); }

    struct Messages {
        std::vector<ULONG> classes;
        std::vector<UWORD> codes, qualifiers;
    };

    static void collect(struct Window *w, Messages &into)
    {
        while (auto *m = (struct IntuiMessage *)GetMsg(w->UserPort)) {
            into.classes.push_back(m->Class);
            into.codes.push_back(m->Code);
            into.qualifiers.push_back(m->Qualifier);
            ReplyMsg(&m->ExecMessage);
        }
    }

    // A name property as the desktop finds it: its type, its bytes, and the text that a
    // program asking Xlib for it in UTF-8 reads.
    struct NameProperty {
        std::string type, bytes, text;
    };

    static NameProperty readName(XWindow x, const char *property)
    {
        Display *dpy = server->display();
        NameProperty name;
        XTextProperty p{};
        if (!XGetTextProperty(dpy, x, &p, XInternAtom(dpy, property, False)))
            return name;
        char *type = XGetAtomName(dpy, p.encoding);
        name.type = type ? type : "";
        XFree(type);
        name.bytes.assign(reinterpret_cast<const char *>(p.value), p.nitems);
        char **list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(dpy, &p, &list, &count) == Success && count == 1)
            name.text = list[0];
        if (list)
            XFreeStringList(list);
        XFree(p.value);
        return name;
    }

    std::vector<struct Window *> windows_;
    std::vector<Object *> gadgets_;
};

// Counts the pixels of the box that differ from what is wanted there, and names the
// first one, so that a failure says where and what.
struct Mismatch {
    int count = 0;
    std::string first;
};

Mismatch compareBox(const std::vector<uint32_t> &shot, int x0, int y0, int w, int h,
                    const std::function<uint32_t(int, int)> &want)
{
    Mismatch m;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++) {
            uint32_t got = shot[std::size_t(y) * SCREEN_W + std::size_t(x)], wanted = want(x, y);
            if (got == wanted)
                continue;
            if (m.count++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "at %d,%d got %06X wanted %06X", x, y, got, wanted);
                m.first = text;
            }
        }
    return m;
}

uint32_t desktopAt(int x, int y) { return desktopColor(x, y); }

}  // namespace

TEST_F(X11, AWindowShowsWhatWasDrawnOverACopyOfTheDesktopAndNothingElse)
{
    struct Window *w = openPlain(100, 80, 160, 120);
    ASSERT_NE(w, nullptr);
    fill(w, MARSH_PEN_FILL, 40, 30, 119, 89);
    settle();
    saveShot("window");
    std::vector<uint32_t> shot = server->screenshot();
    ASSERT_FALSE(shot.empty());
    const uint32_t blue = MarshFixedPenColor(MARSH_PEN_FILL);
    struct Case {
        const char *name;
        int x, y, w, h;
        std::function<uint32_t(int, int)> want;
    } cases[] = {
        {"what was drawn", 140, 110, 80, 60, [&](int, int) { return blue; }},
        {"the see-through copy above it", 100, 80, 160, 30, desktopAt},
        {"the see-through copy left of it", 100, 110, 40, 60, desktopAt},
        {"the see-through copy below it", 100, 170, 160, 30, desktopAt},
        // A frame or title from the window manager would show just outside the box.
        {"the desktop around the window", 90, 70, 180, 10, desktopAt},
        {"the desktop right of the window", 260, 80, 10, 120, desktopAt},
    };
    for (const Case &c : cases) {
        Mismatch m = compareBox(shot, c.x, c.y, c.w, c.h, c.want);
        EXPECT_EQ(m.count, 0) << c.name << ": " << m.first;
    }
    XWindow x = server->findByRole("normal");
    ASSERT_NE(x, 0u);
    int gx = 0, gy = 0, gw = 0, gh = 0;
    ASSERT_TRUE(server->geometry(x, gx, gy, gw, gh));
    EXPECT_EQ((std::vector<int>{gx, gy, gw, gh}), (std::vector<int>{100, 80, 160, 120})) << "placed where asked";
    EXPECT_EQ(server->property(x, "_MOTIF_WM_HINTS").value_or("none"), "2 0 0 0 0");
    std::string state = server->property(x, "_NET_WM_STATE").value_or("");
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
    // The first window is the one the program was started for: the window manager is
    // told the moment of the start, so that it comes up in front.
    const std::string time = server->property(x, "_NET_WM_USER_TIME").value_or("none");
    EXPECT_TRUE(time != "none" && time != "0") << time;
}

TEST_F(X11, DraggingTheHandleMovesTheWindowAndAReopenThereSeesTheDesktopThere)
{
    struct Window *w = openPlain(100, 80, 120, 90, IDCMP_GADGETUP | IDCMP_CHANGEWINDOW);
    ASSERT_NE(w, nullptr);
    addDragHandle(w);
    fill(w, MARSH_PEN_FILL, 30, 20, 89, 69);
    settle();
    ASSERT_EQ(xdotool({"mousemove", "130", "110", "mousedown", "1", "mousemove", "180", "150", "mousemove", "250",
                       "200", "mouseup", "1"}),
              0);
    Messages got;
    ASSERT_TRUE(pumpUntil([&] {
        collect(w, got);
        return std::find(got.classes.begin(), got.classes.end(), IDCMP_GADGETUP) != got.classes.end();
    })) << "the end of the drag is reported";
    EXPECT_EQ((std::vector<int>{w->LeftEdge, w->TopEdge}), (std::vector<int>{220, 170}));
    EXPECT_NE(std::find(got.classes.begin(), got.classes.end(), IDCMP_CHANGEWINDOW), got.classes.end());
    settle();
    saveShot("dragged");
    std::vector<uint32_t> shot = server->screenshot();
    const uint32_t blue = MarshFixedPenColor(MARSH_PEN_FILL);
    Mismatch moved = compareBox(shot, 250, 190, 60, 50, [&](int, int) { return blue; });
    EXPECT_EQ(moved.count, 0) << "the picture moved with the window: " << moved.first;
    Mismatch left = compareBox(shot, 100, 80, 110, 85, desktopAt);
    EXPECT_EQ(left.count, 0) << "the old place shows the desktop again: " << left.first;

    // What the program does after a drag: close the window and open it again where it
    // now is; the new window's copy of the desktop must be that of the new place, not
    // of the window that was just there.
    int x = w->LeftEdge, y = w->TopEdge;
    close(w);
    struct Window *again = openPlain(x, y, 120, 90);
    ASSERT_NE(again, nullptr);
    fill(again, MARSH_PEN_HIGHLIGHT, 0, 0, 9, 9);
    settle();
    saveShot("reopened");
    shot = server->screenshot();
    Mismatch copy = compareBox(shot, x + 10, y, 110, 90, desktopAt);
    EXPECT_EQ(copy.count, 0) << "the reopened window sees through: " << copy.first;
    const uint32_t orange = MarshFixedPenColor(MARSH_PEN_HIGHLIGHT);
    EXPECT_EQ(compareBox(shot, x, y, 10, 10, [&](int, int) { return orange; }).count, 0);
}

TEST_F(X11, ABackdropWindowStaysBelowAndNormalWindowsRiseAndSink)
{
    struct Window *back = openPlain(50, 50, 200, 150, 0, true);
    struct Window *a = openPlain(150, 100, 200, 150);
    struct Window *b = openPlain(250, 150, 200, 150);
    ASSERT_TRUE(back && a && b);
    fill(back, MARSH_PEN_HIGHLIGHT, 0, 0, 199, 149);
    fill(a, MARSH_PEN_FILL, 0, 0, 199, 149);
    fill(b, MARSH_PEN_BUBBLE, 0, 0, 199, 149);
    settle();
    const uint32_t blue = MarshFixedPenColor(MARSH_PEN_FILL), yellow = MarshFixedPenColor(MARSH_PEN_BUBBLE);
    auto pixel = [](int x, int y) { return server->screenshot()[std::size_t(y) * SCREEN_W + std::size_t(x)]; };
    // clang-format off
    struct Step {
        const char *name;
        std::function<void()> act;
        uint32_t backAndA, aAndB;  // what the overlaps show afterwards
    } steps[] = {
        {"as opened", [] {}, blue, yellow},
        {"the backdrop asked to the front", [&] { WindowToFront(back); }, blue, yellow},
        {"the user clicks the backdrop",
         [&] { xdotool({"mousemove", "60", "60", "click", "1"}); }, blue, yellow},
        {"the lower normal window raised", [&] { WindowToFront(a); }, blue, blue},
        // Sent back, it goes under b but never under the backdrop.
        {"and sent back", [&] { WindowToBack(a); }, blue, yellow},
    };
    // clang-format on
    for (const Step &s : steps) {
        s.act();
        settle();
        EXPECT_EQ(pixel(200, 140), s.backAndA) << s.name << ": where the backdrop and window a overlap";
        EXPECT_EQ(pixel(300, 200), s.aAndB) << s.name << ": where windows a and b overlap";
    }
    WindowToFront(back);
    settle();
    saveShot("stacking");
    const uint32_t orange = MarshFixedPenColor(MARSH_PEN_HIGHLIGHT);
    EXPECT_EQ(pixel(60, 60), orange) << "the backdrop itself still shows where nothing covers it";
}

// Small pictures are sent from the window's bitmap itself, large ones through shared
// memory; either way the screen must show the picture, also when the window is uncovered
// (the server asks for the picture again) and after a resize across the two kinds.
TEST_F(X11, PicturesOfEverySizeReachTheScreenAlsoWhenUncoveredAndResized)
{
    struct Size {
        const char *name;
        int w, h;
    };
    const Size small{"a small window (sent from its bitmap)", 120, 90};
    const Size large{"a large window (shared memory)", 600, 440};
    const struct {
        Size first, then;
    } cases[] = {{small, large}, {large, small}};
    const uint32_t blue = MarshFixedPenColor(MARSH_PEN_FILL), orange = MarshFixedPenColor(MARSH_PEN_HIGHLIGHT);
    // Left half blue, right half orange: a picture sent with the wrong row length or
    // from a stale bitmap shows the halves in the wrong places.
    auto paint = [](struct Window *w) {
        fill(w, MARSH_PEN_FILL, 0, 0, w->Width / 2 - 1, w->Height - 1);
        fill(w, MARSH_PEN_HIGHLIGHT, w->Width / 2, 0, w->Width - 1, w->Height - 1);
    };
    auto expectPicture = [&](struct Window *w, const std::string &moment) {
        std::vector<uint32_t> shot = server->screenshot();
        ASSERT_FALSE(shot.empty());
        int x0 = w->LeftEdge, y0 = w->TopEdge, half = w->Width / 2;
        Mismatch m = compareBox(shot, x0, y0, w->Width, w->Height,
                                [&](int x, int) { return x - x0 < half ? blue : orange; });
        EXPECT_EQ(m.count, 0) << moment << ": " << m.first;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.first.name) + " then " + c.then.name);
        struct Window *w = openPlain(20, 20, c.first.w, c.first.h);
        ASSERT_NE(w, nullptr);
        paint(w);
        settle();
        expectPicture(w, "as drawn");
        struct Window *cover = openPlain(60, 60, 200, 150);
        ASSERT_NE(cover, nullptr);
        fill(cover, MARSH_PEN_BUBBLE, 0, 0, 199, 149);
        settle();
        close(cover);
        settle();
        expectPicture(w, "uncovered");
        ChangeWindowBox(w, 20, 20, c.then.w, c.then.h);
        paint(w);
        settle();
        expectPicture(w, "resized");
        close(w);
        settle();
    }
}

TEST_F(X11, KeysWithModifiersReachTheWindowTheUserClicked)
{
    struct Window *w = openPlain(200, 150, 120, 90, IDCMP_VANILLAKEY | IDCMP_RAWKEY);
    ASSERT_NE(w, nullptr);
    fill(w, MARSH_PEN_BACKGROUND, 0, 0, 119, 89);  // a window that shows only desktop lets clicks through
    settle();
    ASSERT_EQ(xdotool({"mousemove", "250", "190", "click", "1"}), 0);
    settle();
    ASSERT_EQ(xdotool({"key", "ctrl+q", "shift+a", "F1", "Escape", "Up"}), 0);
    Messages got;
    pumpUntil([&] {
        collect(w, got);
        return got.classes.size() >= 5;
    });
    struct Want {
        const char *name;
        ULONG cls;
        UWORD code;
        UWORD qualifier;
    } want[] = {
        {"ctrl+q", IDCMP_VANILLAKEY, 0x11, IEQUALIFIER_CONTROL},
        {"shift+a", IDCMP_VANILLAKEY, 'A', IEQUALIFIER_LSHIFT},
        {"F1", IDCMP_RAWKEY, RAWKEY_F1, 0},
        {"Escape", IDCMP_VANILLAKEY, 0x1B, 0},
        {"Up", IDCMP_RAWKEY, RAWKEY_UP, 0},
    };
    ASSERT_EQ(got.classes.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); i++) {
        EXPECT_EQ(got.classes[i], want[i].cls) << want[i].name;
        EXPECT_EQ(got.codes[i], want[i].code) << want[i].name;
        EXPECT_EQ(got.qualifiers[i] & 0xFF, want[i].qualifier) << want[i].name;
    }
}

// Window lists that know nothing of UTF-8 read WM_NAME: the title is there in Latin-1
// where Latin-1 holds it and as compound text where it does not, so that it reads as
// the title either way; _NET_WM_NAME is the title's own UTF-8.
TEST_F(X11, AWindowsNameReadsAsItsTitleInTheOldPropertyAndTheNew)
{
    struct Case {
        const char *title;
        const char *legacyType;
        const char *latin1;  // the bytes of a STRING
    } cases[] = {
        {"Pondquill", "STRING", "Pondquill"},
        {"\303\234ber Pondquill", "STRING", "\334ber Pondquill"},
        // The ends of Latin-1, and the first character past it.
        {"\302\240Caf\303\251 \303\277", "STRING", "\240Caf\351 \377"},
        {"\304\200", "COMPOUND_TEXT", nullptr},
        {"Preis: 5 \xE2\x82\xAC", "COMPOUND_TEXT", nullptr},
        {"\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1", "COMPOUND_TEXT", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        struct Window *w = OpenWindowTags(nullptr, WA_Left, 100, WA_Top, 80, WA_Width, 120, WA_Height, 90,
                                          WA_Borderless, TRUE, WA_Title, c.title, TAG_DONE);
        ASSERT_NE(w, nullptr);
        windows_.push_back(w);
        XWindow x = 0;
        ASSERT_TRUE(pumpUntil([&] { return (x = server->findByRole("normal")) != 0; })) << "the window shows";
        const NameProperty legacy = readName(x, "WM_NAME");
        EXPECT_EQ(legacy.type, c.legacyType);
        if (c.latin1) {
            EXPECT_EQ(legacy.bytes, c.latin1);
        }
        EXPECT_EQ(legacy.text, c.title);
        const NameProperty current = readName(x, "_NET_WM_NAME");
        EXPECT_EQ(current.type, "UTF8_STRING");
        EXPECT_EQ(current.bytes, c.title);
        close(w);
    }
}

// An address reaches the desktop's opener as one argument; one that it cannot take,
// an opener that is not there and one that fails all come back as not opened, which
// the program tells its user. The opener is looked for in a folder without one, so
// that no case starts a real browser.
TEST_F(X11, AWebLinkIsOpenedOnlyByAnOpenerThatTakesIt)
{
    const char *const oldPath = std::getenv("PATH");
    const std::string path = oldPath ? oldPath : "";
    const std::string folder = std::string(X11_SHOT_DIR) + "/openers";
    std::filesystem::create_directories(folder);
    const std::string taken = folder + "/taken.txt";
    const std::pair<std::string, std::string> scripts[] = {
        {"taking", "#!/bin/sh\nprintf '%s:%s' \"$#\" \"$1\" > " + taken + "\n"},
        {"failing", "#!/bin/sh\nexit 4\n"},
    };
    for (const auto &[name, text] : scripts) {
        std::ofstream(folder + "/" + name) << text;
        std::filesystem::permissions(folder + "/" + name, std::filesystem::perms::owner_all);
    }
    setenv("PATH", (folder + "/no-programs-here").c_str(), 1);
    struct Case {
        const char *address;
        const char *opener;  // NULL: xdg-open, which is nowhere
    } refused[] = {
        {"-x", "taking"},
        {"https://example.org/\x1b[2J", "taking"},
        {"https://example.org/", nullptr},
        {"https://example.org/", "failing"},
    };
    for (const Case &c : refused) {
        if (c.opener)
            setenv("MARSH_URL_OPENER", (folder + "/" + c.opener).c_str(), 1);
        else
            unsetenv("MARSH_URL_OPENER");
        EXPECT_FALSE(MarshOpenURL(c.address)) << c.address << " with " << (c.opener ? c.opener : "xdg-open");
    }
    std::filesystem::remove(taken);
    setenv("MARSH_URL_OPENER", (folder + "/taking").c_str(), 1);
    EXPECT_TRUE(MarshOpenURL("https://example.org/a b;$(true)"));
    std::ifstream in(taken);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "1:https://example.org/a b;$(true)") << "one argument, as it was";
    unsetenv("MARSH_URL_OPENER");
    setenv("PATH", path.c_str(), 1);
}

TEST_F(X11, ARequesterTakesTheKeyboardAndIsAnsweredWithIt)
{
    struct EasyStruct es = {sizeof(struct EasyStruct), 0, "Question", "Keep the figure?", "Yes|No"};
    // Another program's view: wait for the requester to show, photograph it, press Return.
    std::string failure;
    std::thread user([&] {
        for (int i = 0; i < 200; i++) {
            XWindow found = server->findByRole("requester");
            if (found) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                if (!MarshSaveScreenPNG(shotPath("requester").c_str()))
                    failure = "no screenshot";
                xdotool({"key", "Return"});
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        failure = "the requester never showed";
        xdotool({"key", "Escape"});
    });
    LONG answer = EasyRequestArgs(nullptr, &es, nullptr, nullptr, 0);
    user.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(answer, 1) << "Return chooses the first button";
}

TEST_F(X11, InputFromTheServerWakesTheWaitingTask)
{
    struct Window *w = openPlain(300, 200, 100, 100, IDCMP_MOUSEBUTTONS);
    ASSERT_NE(w, nullptr);
    fill(w, MARSH_PEN_BACKGROUND, 0, 0, 99, 99);
    settle();
    SetSignal(0, MarshInputSignal());
    ASSERT_EQ(xdotool({"mousemove", "350", "250", "click", "3"}), 0);
    struct Task *me = FindTask(nullptr);
    LONG bit = AllocSignal(-1);
    ULONG timeout = 1u << bit;
    ULONG alarm = MarshAddAlarm(me, MarshNowMillis() + 3000, timeout);
    ULONG woke = Wait(MarshInputSignal() | timeout);
    MarshRemoveAlarm(alarm);
    FreeSignal(bit);
    EXPECT_TRUE(woke & MarshInputSignal()) << "woken by the display, not by the time-out";
    Messages got;
    pumpUntil([&] {
        collect(w, got);
        return got.codes.size() >= 2;
    });
    EXPECT_EQ(got.codes, (std::vector<UWORD>{MENUDOWN, MENUUP}));
}

// An animation's pictures come round again and again: the first round is sent as it
// comes, the second is kept on the server, and from the third each is shown from what
// was kept, with its own shape. Every round must
// show exactly the picture drawn, and so must a new picture that follows a kept one
// and changes only a little of it.
TEST_F(X11, PicturesShownAgainAndAgainShowExactlyAndSoDoesANewOneAfterThem)
{
    constexpr int X0 = 200, Y0 = 120, W = 120, H = 90;
    struct Window *w = openPlain(X0, Y0, W, H);
    ASSERT_NE(w, nullptr);
    struct Box {
        int x0, y0, x1, y1;
        ULONG pen;
    };
    // Boxes of colour over see-through pixels, in other places, so the shapes differ too.
    const Box left{5, 10, 44, 79, MARSH_PEN_FILL}, middle{40, 20, 79, 69, MARSH_PEN_HIGHLIGHT},
        right{75, 5, 114, 84, MARSH_PEN_FILL}, spot{10, 82, 17, 87, MARSH_PEN_HIGHLIGHT};
    std::vector<struct BitMap *> bitmaps;
    auto picture = [&](std::initializer_list<Box> boxes) {
        struct BitMap *bm = AllocBitMap(W, H, 24, BMF_CLEAR, w->RPort->BitMap);
        EXPECT_NE(bm, nullptr);
        struct RastPort rp;
        InitRastPort(&rp);
        rp.BitMap = bm;
        for (const Box &b : boxes) {
            SetAPen(&rp, b.pen);
            RectFill(&rp, b.x0, b.y0, b.x1, b.y1);
        }
        bitmaps.push_back(bm);
        return bm;
    };
    auto expectShowing = [&](std::initializer_list<Box> boxes, const std::string &moment) {
        settle(80);
        std::vector<uint32_t> shot = server->screenshot();
        ASSERT_FALSE(shot.empty());
        Mismatch m = compareBox(shot, X0, Y0, W, H, [&](int x, int y) {
            uint32_t want = desktopAt(x, y);
            for (const Box &b : boxes)
                if (x - X0 >= b.x0 && x - X0 <= b.x1 && y - Y0 >= b.y0 && y - Y0 <= b.y1)
                    want = MarshFixedPenColor(b.pen);
            return want;
        });
        EXPECT_EQ(m.count, 0) << moment << ": " << m.first;
    };
    auto show = [&](struct BitMap *bm, std::initializer_list<Box> boxes, const std::string &moment) {
        BltBitMapRastPort(bm, 0, 0, w->RPort, 0, 0, W, H, 0xC0);
        expectShowing(boxes, moment);
    };
    struct BitMap *frames[] = {picture({left}), picture({middle}), picture({right})};
    const std::initializer_list<Box> shows[] = {{left}, {middle}, {right}};
    const char *names[] = {"left", "middle", "right"};
    for (int round = 1; round <= 4; round++)
        for (int i = 0; i < 3; i++)
            show(frames[i], shows[i], std::string(names[i]) + " in round " + std::to_string(round));
    show(frames[1], {middle}, "middle once more");
    // The spot lies where the last two pictures agree.
    show(picture({middle, spot}), {middle, spot}, "a new picture after a kept one");
    // What the server repaints by itself must be that picture too.
    struct Window *cover = openPlain(X0 - 10, Y0 - 10, W + 20, H + 20);
    ASSERT_NE(cover, nullptr);
    fill(cover, MARSH_PEN_BUBBLE, 0, 0, W + 19, H + 19);
    settle();
    close(cover);
    expectShowing({middle, spot}, "the new picture uncovered");
    show(frames[2], {right}, "a kept picture after the new one");
    for (struct BitMap *bm : bitmaps)
        FreeBitMap(bm);
}

// A picture that differs from a kept one in a single byte is a picture of its own: it
// must reach the screen as drawn, wherever in a row the byte lies (the first pixel, one
// amid the row, the last of an odd width), also right after the picture that the kept
// one followed, and the kept one must still show as itself afterwards.
TEST_F(X11, APictureOneByteAwayFromAKeptOneIsShownAsDrawn)
{
    constexpr int X0 = 300, Y0 = 200, W = 121, H = 40;
    struct Window *w = openPlain(X0, Y0, W, H);
    ASSERT_NE(w, nullptr);
    typedef std::vector<UBYTE> Picture;  // RECTFMT_RGB rows
    auto painted = [&](uint32_t leftColour, uint32_t rightColour) {
        Picture p(std::size_t(W) * H * 3);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const uint32_t c = x < W / 2 ? leftColour : rightColour;
                UBYTE *at = &p[(std::size_t(y) * W + std::size_t(x)) * 3];
                at[0] = UBYTE(c >> 16), at[1] = UBYTE(c >> 8), at[2] = UBYTE(c);
            }
        return p;
    };
    auto show = [&](const Picture &p, const std::string &moment) {
        WritePixelArray(p.data(), 0, 0, W * 3, w->RPort, 0, 0, W, H, RECTFMT_RGB);
        settle(80);
        std::vector<uint32_t> shot = server->screenshot();
        ASSERT_FALSE(shot.empty());
        Mismatch m = compareBox(shot, X0, Y0, W, H, [&](int x, int y) {
            const UBYTE *at = &p[(std::size_t(y - Y0) * W + std::size_t(x - X0)) * 3];
            return uint32_t(at[0]) << 16 | uint32_t(at[1]) << 8 | at[2];
        });
        EXPECT_EQ(m.count, 0) << moment << ": " << m.first;
    };
    const Picture a = painted(0x3366CC, 0xCC6633), b = painted(0x22AA44, 0x4422AA);
    for (int round = 1; round <= 3; round++) {
        show(a, "a in round " + std::to_string(round));
        show(b, "b in round " + std::to_string(round));
    }
    const struct {
        const char *where;
        int x, y;
    } bytes[] = {{"the first pixel", 0, 0}, {"a pixel amid a row", 64, 20}, {"the last pixel", W - 1, H - 1}};
    for (const auto &one : bytes) {
        Picture near = a;
        near[(std::size_t(one.y) * W + std::size_t(one.x)) * 3 + 2] ^= 1;
        show(b, std::string("b before the changed a, ") + one.where);
        show(near, std::string("a with one byte changed in ") + one.where);
        show(a, std::string("a again after the changed one, ") + one.where);
    }
}
