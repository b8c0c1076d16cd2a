// The headless display as a test bench: requesters answered by keys, clicks and
// scripts, the screen flash, the script language on the virtual clock, and snapshots
// that hold exactly what the screen shows.
#include "displayfixture.h"

#include <png.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace displaytest;

namespace {

class Bench : public Headless {};

// The result holds the three pointers as given, so the strings must stay alive until
// EasyRequestArgs has returned.
struct EasyStruct easy(const char *title, const char *body, const char *buttons)
{
    // The leading 20 is the structure's size. EasyRequestArgs checks it: the test with a size of 8
    // gets 0 and no record.
    return EasyStruct{20, 0, title, body, buttons};
}

// The process id keeps test programs that run at the same time from writing to each other's files.
std::string tempPath(const char *name) { return ::testing::TempDir() + "/" + name + "-" + std::to_string(getpid()); }

}  // namespace

TEST_F(Bench, RequesterAnswersFollowKeysAndButtonOrder)
{
    // Answers count from 1 at the left, but the last button is always 0. "_Yes|_Maybe|_No"
    // therefore gives 1, 2 and 0, and a lone button gives 0, even for return.
    struct Case {
        const char *name;
        const char *buttons;
        const char *key;
        LONG want;
    };
    const Case cases[] = {
        {"return takes the first", "_Yes|_Maybe|_No", "return", 1},
        {"esc takes the last", "_Yes|_Maybe|_No", "esc", 0},
        {"a marked key", "_Yes|_Maybe|_No", "m", 2},
        {"a marked key in upper case", "_Yes|_Maybe|_No", "shift+n", 0},
        {"one button: return", "*_OK", "return", 0},
        {"a letter that marks nothing, then esc", "_Yes|_No", "q", 0},
    };
    for (const Case &c : cases) {
        // Records pile up across requests, so they are cleared for each case; otherwise the count
        // of one "requester-close" below would fail from the second case on.
        MarshClearRecords();
        struct EasyStruct es = easy("Question", "Really?", c.buttons);
        // The key must be queued before the request, because EasyRequestArgs does not return until
        // the requester has ended and this thread could not press anything meanwhile.
        ASSERT_TRUE(MarshInjectKeyName(c.key)) << c.name;
        // No button is marked with q, so a second key is queued behind it to answer the requester.
        if (std::string(c.key) == "q")
            MarshInjectKeyName("esc");
        EXPECT_EQ(EasyRequestArgs(nullptr, &es, nullptr, nullptr, 0), c.want) << c.name;
        auto closed = recordsOf("requester-close");
        ASSERT_EQ(closed.size(), 1u) << c.name;
        EXPECT_EQ(*closed[0].find("answer"), std::to_string(c.want)) << c.name;
    }
    EXPECT_TRUE(showsDesktop(0, 0, SCREEN_W, SCREEN_H)) << "the requester is gone";
}

// A file name of 600 characters, a few folders deep.
std::string longPath()
{
    std::string path;
    // Each piece carries the length reached so far, which makes every folder name different. The
    // length goes 0, 9, 18, 28 and so on to 108, then grows by 11 to 592, where the loop stops;
    // the 8 characters of "/fig.gif" make it 600.
    while (path.size() < 590)
        path += "/folder-" + std::to_string(path.size());
    return path + "/fig.gif";
}

TEST_F(Bench, ARequesterNeverGrowsPastItsMonitor)
{
    const std::string path = longPath();
    std::string many;
    for (int i = 0; i < 200; i++)
        many += "line " + std::to_string(i) + "\n";
    // The layout text gives the size first and MarshArea the place first, so "300x200+40+30" is
    // written {40, 30, 300, 200}.
    struct Case {
        const char *name;
        const char *monitors;  // NULL: the whole screen
        std::string body;
        MarshArea monitor;
    } cases[] = {
        {"a long path", nullptr, "Can't open Pondquill window.\n" + path + ": not found.", {0, 0, SCREEN_W, SCREEN_H}},
        {"on a small monitor", "300x200+40+30", path, {40, 30, 300, 200}},
        {"many lines", nullptr, many, {0, 0, SCREEN_W, SCREEN_H}},
    };
    for (const Case &c : cases) {
        MarshSetMonitors(c.monitors);
        MarshClearRecords();
        // The text under test goes in as an argument to "%s", so a percent sign in it could not be
        // taken for a conversion.
        struct EasyStruct es = easy("Pondquill error", "%s", "OK");
        const IPTR args[] = {(IPTR)c.body.c_str()};
        ASSERT_TRUE(MarshInjectKeyName("return"));
        EasyRequestArgs(nullptr, &es, nullptr, args, 1);
        const auto opened = recordsOf("window-open");
        ASSERT_EQ(opened.size(), 1u) << c.name;
        // The box comes from the "window-open" record, since the requester's window is already
        // closed when EasyRequestArgs returns.
        const long x = std::stol(*opened[0].find("x")), y = std::stol(*opened[0].find("y"));
        const long w = std::stol(*opened[0].find("w")), h = std::stol(*opened[0].find("h"));
        EXPECT_GE(x, c.monitor.left) << c.name;
        EXPECT_GE(y, c.monitor.top) << c.name;
        EXPECT_LE(x + w, c.monitor.left + c.monitor.width) << c.name;
        EXPECT_LE(y + h, c.monitor.top + c.monitor.height) << c.name;
        EXPECT_EQ(*recordsOf("requester")[0].find("body"), c.body) << c.name << ": the record keeps the whole text";
    }
    // The layout outlasts the requests made under it, so the whole screen is put back for whatever
    // runs next.
    MarshSetMonitors(nullptr);
}

TEST_F(Bench, RequesterShowsItsFormattedTextAndAnswersAClick)
{
    struct EasyStruct es = easy("Pondquill error", "%s has %ld frames", "_Retry|_Cancel");
    const IPTR args[] = {(IPTR) "Fernook.gif", 12};
    // The script is only scheduled here and plays while EasyRequestArgs waits. The wait puts the
    // choice 10 ms later on the virtual clock, when the requester is there to take it. The button
    // is named without its underscore.
    ASSERT_TRUE(MarshRunScript("wait 10\nchoose Cancel\n", "test"));
    EXPECT_EQ(EasyRequestArgs(nullptr, &es, nullptr, args, 2), 0);

    auto shown = recordsOf("requester");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(*shown[0].find("title"), "Pondquill error");
    EXPECT_EQ(*shown[0].find("body"), "Fernook.gif has 12 frames");
    EXPECT_EQ(*shown[0].find("buttons"), "_Retry|_Cancel");
    auto opened = recordsOf("window-open");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(*opened[0].find("kind"), "requester");
    auto items = recordsOf("item");
    ASSERT_EQ(items.size(), 2u);
    // An item's label has lost the underscore that marks its key, while the "buttons" field above
    // keeps the text with its marks.
    EXPECT_EQ(*items[0].find("label"), "Retry");
    EXPECT_LT(std::stoi(*items[0].find("x")), std::stoi(*items[1].find("x"))) << "the first button is on the left";

    ASSERT_TRUE(MarshRunScript("wait 10\nchoose Retry\n", "test"));
    EXPECT_EQ(EasyRequestArgs(nullptr, &es, nullptr, args, 2), 1);
}

TEST_F(Bench, RequesterTakesAScriptedAnswerAndGivesUpWithoutInput)
{
    struct EasyStruct es = easy("Choose", "One of three", "A|B|C");
    // A waiting answer serves one request only. The 2 stands for B, as the three buttons answer 1,
    // 2 and 0; the next request finds nothing waiting and no input, and ends with 0 instead of
    // blocking.
    MarshAnswerRequester(2);
    EXPECT_EQ(EasyRequestArgs(nullptr, &es, nullptr, nullptr, 0), 2);
    EXPECT_TRUE(recordsOf("window-open").empty()) << "an answer waiting beforehand needs no window";
    EXPECT_EQ(EasyRequestArgs(nullptr, &es, nullptr, nullptr, 0), 0) << "nothing left to answer it";
    // Answers for three buttons run from 0 to 2, so 7 is out of range and comes back as 0.
    MarshAnswerRequester(7);
    EXPECT_EQ(EasyRequestArgs(nullptr, &es, nullptr, nullptr, 0), 0) << "no such button";
}

TEST_F(Bench, UnusableRequesterRecordsShowNothing)
{
    struct EasyStruct small = {8, 0, "T", "B", "OK"};
    EXPECT_EQ(EasyRequestArgs(nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(EasyRequestArgs(nullptr, &small, nullptr, nullptr, 0), 0);
    // Not even a "requester" record is written, so both requests were turned down before anything
    // was shown.
    EXPECT_TRUE(MarshRecords().empty());
}

TEST_F(Bench, ABodyWithMoreConversionsThanArgumentsReadsNoFurther)
{
    struct EasyStruct es = easy("T", "[%s][%ld]", "OK");
    const IPTR args[] = {(IPTR) "one"};
    // An answer set beforehand lets the request end without a key or a script.
    MarshAnswerRequester(0);
    // The final 1 is the number of arguments. The body's "%ld" would need a second one, and comes
    // out empty instead of reading past the array.
    EasyRequestArgs(nullptr, &es, nullptr, args, 1);
    auto shown = recordsOf("requester");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(*shown[0].find("body"), "[one][]");
}

TEST_F(Bench, ButtonTextsTakeTheArgumentsTheBodyLeftOver)
{
    // Body and buttons draw on one list of arguments in turn: "%ld" takes 50, "%%" takes none,
    // "%s" takes "the frames", and "them" is left for the first button.
    struct EasyStruct es = easy("T", "%ld%% of %s", "_Keep %s|_Drop");
    const IPTR args[] = {50, (IPTR) "the frames", (IPTR) "them"};
    MarshAnswerRequester(1);
    EXPECT_EQ(EasyRequestArgs(nullptr, &es, nullptr, args, 3), 1);
    auto shown = recordsOf("requester");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(*shown[0].find("body"), "50% of the frames");
    EXPECT_EQ(*shown[0].find("buttons"), "_Keep them|_Drop");
}

TEST_F(Bench, DisplayBeepIsCountedAndRecorded)
{
    // The beep count is compared with its earlier value because it may already have been raised. A
    // beep for no particular screen and one for a given screen count alike.
    ULONG before = MarshBeepCount();
    DisplayBeep(nullptr);
    struct Screen *screen = LockPubScreen(nullptr);
    DisplayBeep(screen);
    UnlockPubScreen(nullptr, screen);
    EXPECT_EQ(MarshBeepCount(), before + 2);
    EXPECT_EQ(recordsOf("flash").size(), 2u);
}

TEST_F(Bench, AScriptDrivesAWindowOnTheVirtualClock)
{
    // The window covers 20 to 119 across and 20 to 99 down, so the script's point 119,99 is its
    // last pixel. It is activated so that the keys reach it.
    struct Window *w = open(WA_Left, 20, WA_Top, 20, WA_Width, 100, WA_Height, 80, WA_Borderless, TRUE, WA_IDCMP,
                            IDCMP_MOUSEBUTTONS | IDCMP_VANILLAKEY | IDCMP_RAWKEY | IDCMP_GADGETUP, WA_Activate, TRUE,
                            TAG_DONE);
    ASSERT_NE(w, nullptr);
    UQUAD t0 = MarshNowMillis();
    std::string script =
        "# a comment, then a click, keys and a drag\n"
        "move 30 30\n"
        "wait 100\n"
        "click left\n"
        "wait 50\n"
        "key ctrl+q\n"
        "type Hi\n"
        "wait 25\n"
        "click right 119 99\n";
    // "at" names a moment on the clock itself, unlike "wait", which counts from the line before;
    // hence the start time is added.
    script += "at " + std::to_string(t0 + 400) + "\n";
    script += "click left\n";
    // The TRUE asks for Ctrl-C once the script is over, which is what ends the loop below.
    ASSERT_TRUE(MarshRunScript(script.c_str(), "drive", TRUE));
    std::vector<Message> got;
    // The condition collects messages and never reports success, so runUntil can only come back
    // with false, on Ctrl-C.
    bool ended = runUntil([&] {
        auto more = drain(w->UserPort);
        got.insert(got.end(), more.begin(), more.end());
        return false;
    });
    EXPECT_FALSE(ended) << "the script's end sends Ctrl-C";
    struct Want {
        ULONG cls;
        UWORD code;
        UQUAD at;
    };
    // clang-format off
    const Want want[] = {
        {IDCMP_MOUSEBUTTONS, SELECTDOWN, 100}, {IDCMP_MOUSEBUTTONS, SELECTUP, 100}, {IDCMP_VANILLAKEY, 0x11, 150},
        {IDCMP_VANILLAKEY, 'H', 150},          {IDCMP_VANILLAKEY, 'i', 150},       {IDCMP_MOUSEBUTTONS, MENUDOWN, 175},
        {IDCMP_MOUSEBUTTONS, MENUUP, 175},     {IDCMP_MOUSEBUTTONS, SELECTDOWN, 400},
        {IDCMP_MOUSEBUTTONS, SELECTUP, 400},
    };
    // clang-format on
    ASSERT_EQ(got.size(), std::size(want));
    // Times are compared relative to t0. The waits add up to 100, 150 and 175, and the keys
    // between two waits share one time. Ctrl+q arrives as 0x11, the control code of q.
    for (std::size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].cls, want[i].cls) << i;
        EXPECT_EQ(got[i].code, want[i].code) << i;
        EXPECT_EQ(got[i].millis - t0, want[i].at) << i;
    }
    // Message positions count from the window's left edge at 20: 30 becomes 10, and 119 becomes
    // 99.
    EXPECT_EQ(got[0].x, 10);
    EXPECT_EQ(got[5].x, 99);
    EXPECT_EQ(MarshNowMillis() - t0, 500u) << "Ctrl-C 100 ms after the last line";
}

TEST_F(Bench, ScriptLinesThatMakeNoSenseAreRefusedWhole)
{
    const char *bad[] = {
        "wait",        "wait soon",  "move 10",  "press middle", "click left 10", "key",
        "key hyper+q", "answer yes", "snapshot", "quit now",     "choose",        "fly 10 10",
    };
    for (const char *line : bad) {
        // A good line comes first on purpose: if lines were scheduled as they were read, its move
        // would be pending when the bad line is refused.
        std::string script = std::string("move 1 1\n") + line + "\n";
        EXPECT_FALSE(MarshRunScript(script.c_str(), "bad")) << line;
        EXPECT_FALSE(MarshInputPending()) << line << ": nothing may be scheduled";
    }
}

TEST_F(Bench, ScriptFileQuitsAndDragsAWindow)
{
    struct Window *w = openPlain(10, 10, 50, 50, IDCMP_GADGETUP);
    ASSERT_NE(w, nullptr);
    // The gadget lives on this function's stack while the window's list points at it, so it has to
    // be removed before the test returns.
    struct Gadget handle = {};
    // The handle covers the whole window, so a press anywhere inside starts a drag. The position
    // ~0 adds it at the end of the list.
    handle.Width = 50;
    handle.Height = 50;
    handle.GadgetType = GTYP_WDRAGGING;
    AddGList(w, &handle, UWORD(~0), 1, nullptr);
    std::string path = tempPath("drag.script");
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before the script is read. The first line ends in CR LF to show that such files are
    // accepted.
    std::ofstream(path) << "move 20 20\r\nwait 5\ndrag 120 70\nwait 5\nquit\nwait 1000\nclick left\n";
    UQUAD t0 = MarshNowMillis();
    ASSERT_TRUE(MarshRunScriptFile(path.c_str()));
    std::vector<Message> got;
    EXPECT_FALSE(runUntil([&] {
        auto more = drain(w->UserPort);
        got.insert(got.end(), more.begin(), more.end());
        return false;
    }));
    // Two waits of 5 ms come before "quit"; the wait of 1000 and the click after it are not
    // played.
    EXPECT_EQ(MarshNowMillis() - t0, 10u) << "quit ends the run at once";
    // The pointer goes from 20,20 to 120,70, a move of 100,50, which takes the window from 10,10
    // to 110,60.
    EXPECT_EQ(w->LeftEdge, 110);
    EXPECT_EQ(w->TopEdge, 60);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].address, (APTR)&handle);
    RemoveGadget(w, &handle);
    MarshProcessInput();
    std::remove(path.c_str());
    EXPECT_FALSE(MarshRunScriptFile("/nonexistent/script"));
}

namespace {

// Reads an RGBA PNG back as 0x00RRGGBB words; empty when it is not one.
std::vector<ULONG> readPNG(const std::string &path, png_uint_32 &width, png_uint_32 &height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    // The format is set after the header is read, which fills in the file's own, and before
    // PNG_IMAGE_SIZE, which depends on it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
        return {};
    // Width and height are set only on success; a caller that starts them at 0 sees a failure in
    // the size.
    width = image.width;
    height = image.height;
    std::vector<ULONG> pixels(std::size_t(width) * height);
    // Four bytes make one pixel and the alpha byte is dropped: 0x12, 0x34, 0x56 become 0x00123456.
    for (std::size_t i = 0; i < pixels.size(); i++)
        pixels[i] = ULONG(bytes[4 * i]) << 16 | ULONG(bytes[4 * i + 1]) << 8 | bytes[4 * i + 2];
    return pixels;
}

}  // namespace

TEST_F(Bench, ASnapshotHoldsWhatTheScreenShows)
{
    // The windows overlap from 100,100 to 149,129, so the picture must also get right which one is
    // in front.
    struct Window *a = openPlain(30, 40, 120, 90);
    struct Window *b = open(WA_Left, 100, WA_Top, 100, WA_InnerWidth, 80, WA_InnerHeight, 40, WA_Title, "Snap",
                            TAG_DONE);
    ASSERT_TRUE(a && b);
    fill(a, MARSH_PEN_FILL, 10, 10, 60, 50);
    // RectFill-style corners are inclusive, so an inner size of 80 by 40 ends at offsets 79 and
    // 39.
    fill(b, MARSH_PEN_BUBBLE, b->BorderLeft, b->BorderTop, b->BorderLeft + 79, b->BorderTop + 39);
    std::string path = tempPath("snap.png");
    ASSERT_TRUE(MarshRunScript(("snapshot " + path + "\n").c_str(), "snap"));
    // The script has no wait, so its snapshot is due at once and this call takes it; the file must
    // exist before it is read.
    MarshProcessInput();
    png_uint_32 width = 0, height = 0;
    std::vector<ULONG> pixels = readPNG(path, width, height);
    ASSERT_EQ(width, png_uint_32(SCREEN_W));
    ASSERT_EQ(height, png_uint_32(SCREEN_H));
    // The size checks above must come first, as the pixels are looked up by row times width plus
    // column.
    EXPECT_TRUE(screenMatches(0, 0, SCREEN_W, SCREEN_H,
                              [&](int x, int y) { return pixels[std::size_t(y) * width + std::size_t(x)]; }));
    std::remove(path.c_str());
    EXPECT_FALSE(MarshSaveScreenPNG("/nonexistent/dir/snap.png"));
}
