// The toolkit's windows on a real X server: a right click opens the context menu as
// a popup window of its own, above all and without the keyboard, and a click on an
// item closes it; iconifying shows the icon window, and a double click made by
// xdotool restores the application. Bare and under openbox, like the display's
// x11_test.cpp.
#include "records.h"
#include "tempdir.h"
#include <marsh/ext/display.h>
#include <marsh/ext/exec.h>
#include <marsh/icon.h>
#include <marsh/intuition.h>
#include <marsh/muimaster.h>

#include <gtest/gtest.h>

#include "pngfile.h"
#include "xserver.h"  // last: Xlib's macros would change words of the headers above

#include <atomic>
#include <filesystem>
#include <functional>

using namespace x11test;

namespace {

struct NewMenu figureMenu[] = {
    {NM_TITLE, "Links", nullptr, 0, 0, nullptr},
    {NM_ITEM, "Visit", nullptr, 0, 0, (APTR)77},
    {NM_ITEM, "Elsewhere", nullptr, 0, 0, (APTR)78},
    {NM_END, nullptr, nullptr, 0, 0, nullptr},
};

IPTR attr(Object *obj, ULONG id)
{
    IPTR value = 0;
    GetAttr(id, obj, &value);
    return value;
}

class X11Toolkit : public X11Suite {
protected:
    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << "no X server for the X11 tests: " << startFailure;
        config_ = pqtest::makeTempFolder("x11-toolkit");
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        MarshClearRecords();
        strip_ = MUI_MakeObject(MUIO_MenustripNM, figureMenu, 0);
        text_ = MUI_NewObject(MUIC_Text, MUIA_Text_Contents, "Figure", MUIA_ContextMenu, strip_, TAG_DONE);
        win_ = MUI_NewObject(MUIC_Window, MUIA_Window_Title, "Figure", MUIA_Window_LeftEdge, 150,
                             MUIA_Window_TopEdge, 120, MUIA_Window_RootObject, text_, TAG_DONE);
        app_ = MUI_NewObject(MUIC_Application, MUIA_Application_Title, "X11Toolkit", MUIA_Application_Base,
                             "X11TOOLKIT", MUIA_Application_Window, win_, TAG_DONE);
        ASSERT_NE(app_, nullptr);
        SetAttrs(win_, MUIA_Window_Open, TRUE, TAG_DONE);
        ASSERT_EQ(attr(win_, MUIA_Window_Open), 1u);
    }

    void TearDown() override
    {
        if (app_)
            MUI_DisposeObject(app_);
        MUI_DisposeObject(strip_);
        if (!config_.empty())
            std::filesystem::remove_all(config_);
    }

    // The application's loop in real time, until done or the time is up.
    bool loopUntil(const std::function<bool()> &done, int millis = 5000)
    {
        UQUAD end = MarshNowMillis() + UQUAD(millis);
        struct Task *me = FindTask(nullptr);
        LONG bit = AllocSignal(-1);
        ULONG tick = 1u << bit;
        while (!done() && MarshNowMillis() < end) {
            ULONG signals = 0;
            MarshProcessInput();
            DoMethod(app_, MUIM_Application_NewInput, &signals);
            ULONG alarm = MarshAddAlarm(me, MarshNowMillis() + 20, tick);
            Wait(signals | MarshInputSignal() | tick);
            MarshRemoveAlarm(alarm);
        }
        FreeSignal(bit);
        return done();
    }

    static std::vector<MarshRecordEntry> recordsOf(const std::string &kind) { return pqtest::recordsOf(kind); }
    static long number(const MarshRecordEntry &entry, const char *key) { return pqtest::recordNumber(entry, key); }

    static std::string shot(const std::string &moment)
    {
        return std::string(X11_SHOT_DIR) + "/" + wmName() + "-" + moment + ".png";
    }

    struct Window *window() { return (struct Window *)attr(win_, MUIA_Window_Window); }

    std::filesystem::path config_;
    Object *app_ = nullptr, *win_ = nullptr, *text_ = nullptr, *strip_ = nullptr;
};

}  // namespace

TEST_F(X11Toolkit, ARightClickOpensTheContextMenuAsAPopupAndAClickOnAnItemClosesIt)
{
    struct Window *w = window();
    ASSERT_NE(w, nullptr);
    loopUntil([] { return false; }, 300);
    // The menu keeps the main task in its own loop while it is open; the user, on a
    // thread of their own, waits for it to show, looks at it and clicks an item.
    std::string seen;
    bool overrideRedirect = false, focused = true, shotTaken = false;
    std::atomic<bool> userDone{false};  // the rest is read only after the join
    std::thread user([&] {
        struct Done {
            std::atomic<bool> &flag;
            ~Done() { flag = true; }
        } done{userDone};
        XWindow menu = 0;
        for (int i = 0; i < 200 && !(menu = server->findByRole("menu")); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (!menu) {
            seen = "no menu window";
            xdotool({"key", "Escape"});
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        shotTaken = MarshSaveScreenPNG(shot("menu").c_str());
        XWindowAttributes a;
        overrideRedirect = XGetWindowAttributes(server->display(), menu, &a) && a.override_redirect;
        focused = server->focus() == menu;
        for (const MarshRecordEntry &item : recordsOf("item"))
            if (const std::string *label = item.find("label"); label && *label == "Visit") {
                std::string ix = std::to_string(number(item, "x") + number(item, "w") / 2);
                std::string iy = std::to_string(number(item, "y") + number(item, "h") / 2);
                xdotool({"mousemove", ix, iy, "click", "1"});
                seen = "clicked";
                return;
            }
        seen = "no Visit item";
        xdotool({"key", "Escape"});
    });
    std::string x = std::to_string(w->LeftEdge + w->Width / 2), y = std::to_string(w->TopEdge + w->Height / 2);
    ASSERT_EQ(xdotool({"mousemove", x, y, "click", "3"}), 0);
    bool closed = loopUntil([&] { return userDone && server->findByRole("menu") == 0; }, 8000);
    user.join();
    EXPECT_EQ(seen, "clicked");
    EXPECT_TRUE(closed) << "choosing closes the menu";
    EXPECT_TRUE(shotTaken);
    EXPECT_TRUE(overrideRedirect) << "a popup is no window the window manager frames";
    EXPECT_FALSE(focused) << "a popup never takes the keyboard";
}

TEST_F(X11Toolkit, IconifyShowsTheIconWindowWithItsPictureAndADoubleClickRestores)
{
    // The icon's picture: 24 x 16, an orange half and a blue half.
    constexpr int WIDTH = 24, HEIGHT = 16;
    constexpr uint32_t ORANGE = 0xE0A030, BLUE = 0x3070D0;
    pngfile::Picture picture{WIDTH, HEIGHT, {}};
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++)
            picture.argb.push_back(0xFF000000 | (x < WIDTH / 2 ? ORANGE : BLUE));
    const std::string file = (config_ / "icon.png").string();
    ASSERT_TRUE(pngfile::write(file, picture, PNG_COLOR_TYPE_RGB_ALPHA));
    struct DiskObject diskObject = {};
    diskObject.do_ImageFile = const_cast<STRPTR>(file.c_str());
    SetAttrs(app_, MUIA_Application_DiskObject, &diskObject, TAG_DONE);

    loopUntil([] { return false; }, 200);
    SetAttrs(app_, MUIA_Application_Iconified, TRUE, TAG_DONE);
    EXPECT_EQ(attr(win_, MUIA_Window_Open), 0u);
    const std::vector<MarshRecordEntry> opened = recordsOf("window-open");
    ASSERT_FALSE(opened.empty());
    const MarshRecordEntry &icon = opened.back();
    ASSERT_EQ(*icon.find("kind"), "icon");
    loopUntil([] { return false; }, 300);
    EXPECT_TRUE(MarshSaveScreenPNG(shot("iconified").c_str()));
    // The server's own screen, as another program sees it: both halves of the picture,
    // side by side, wholly inside the icon window.
    const std::vector<uint32_t> screen = server->screenshot();
    ASSERT_FALSE(screen.empty());
    const long ix = number(icon, "x"), iy = number(icon, "y"), iw = number(icon, "w"), ih = number(icon, "h");
    for (const auto &[colour, name] : {std::pair{ORANGE, "orange"}, std::pair{BLUE, "blue"}}) {
        int count = 0;
        long left = SCREEN_W, right = -1, top = SCREEN_H, bottom = -1;
        for (long y = std::max(iy, 0L); y < std::min(iy + ih, long(SCREEN_H)); y++)
            for (long x = std::max(ix, 0L); x < std::min(ix + iw, long(SCREEN_W)); x++)
                if (screen[std::size_t(y) * SCREEN_W + std::size_t(x)] == colour) {
                    count++;
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        EXPECT_EQ(count, WIDTH / 2 * HEIGHT) << name;
        EXPECT_EQ(right - left + 1, WIDTH / 2) << name;
        EXPECT_EQ(bottom - top + 1, HEIGHT) << name;
    }
    std::string x = std::to_string(number(icon, "x") + number(icon, "w") / 2);
    std::string y = std::to_string(number(icon, "y") + number(icon, "h") / 2);
    ASSERT_EQ(xdotool({"mousemove", x, y, "click", "--repeat", "2", "--delay", "80", "1"}), 0);
    EXPECT_TRUE(loopUntil([&] { return attr(app_, MUIA_Application_Iconified) == 0; })) << "restored";
    EXPECT_EQ(attr(win_, MUIA_Window_Open), 1u);
    loopUntil([] { return false; }, 300);
    EXPECT_TRUE(MarshSaveScreenPNG(shot("restored").c_str()));
}
