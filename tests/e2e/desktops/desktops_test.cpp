// The real program on the real desktops (GNOME Shell and KWin on Wayland and on X11,
// sway, xfwm4 with and without its compositor), each started headless by the test in
// namespaces of its own (support/desktop.h), and driven the way a user drives it:
// through the compositor's own input where it has one, XTEST elsewhere. Every test
// runs on every desktop; what the screen shows is read with the desktop's own
// screenshots, what the window manager did from the X server's properties and
// stacking, and, on KWin, from KWin's scripting.
//
// Another client is played by the test's own X window in one flat colour that the
// figure never shows, so that a screenshot tells at each pixel whether that window or
// the program is in front. Screenshots go to the build folder as
// <desktop>-<test>-<moment>.png.
#include "program.h"

#include "desktop.h"

#include <X11/Xatom.h>

#include <set>

namespace {

using desktoptest::Desktop;
using desktoptest::Kind;
using desktoptest::KindInfo;
using desktoptest::Picture;
using x11program::Box;
using x11program::boxOf;
using x11program::number;
using x11program::pollUntil;
using x11program::text;
using x11test::windowBox;

constexpr int W = desktoptest::SCREEN_W, H = desktoptest::SCREEN_H;
constexpr uint32_t COVER = 0xFF00FF;  // the other client's colour

// Pixels of the box (clipped to the picture) that differ from the same place of base.
int changed(const Picture &now, const Picture &base, const Box &b)
{
    int n = 0;
    for (int y = std::max(b.y, 0); y < std::min(b.y + b.h, now.height); y++)
        for (int x = std::max(b.x, 0); x < std::min(b.x + b.w, now.width); x++)
            n += now.at(x, y) != base.at(x, y);
    return n;
}

// Pixels of the box that show the other client's colour.
int covered(const Picture &now, const Box &b)
{
    int n = 0;
    for (int y = std::max(b.y, 0); y < std::min(b.y + b.h, now.height); y++)
        for (int x = std::max(b.x, 0); x < std::min(b.x + b.w, now.width); x++)
            n += now.at(x, y) == COVER;
    return n;
}

int area(const Box &b)
{
    const int w = std::min(b.x + b.w, W) - std::max(b.x, 0), h = std::min(b.y + b.h, H) - std::max(b.y, 0);
    return w > 0 && h > 0 ? w * h : 0;
}

// The other client: a managed top-level window of one colour, asked for at a place
// and size (the window manager may still frame or tile it).
class OtherClient {
public:
    OtherClient(Display *dpy, const Box &b) : dpy_(dpy)
    {
        XSetWindowAttributes a{};
        a.background_pixel = COVER;
        a.event_mask = StructureNotifyMask;
        id_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), b.x, b.y, unsigned(b.w), unsigned(b.h), 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
        XSizeHints hints{};
        hints.flags = USPosition | USSize | PPosition | PSize;
        hints.x = b.x;
        hints.y = b.y;
        hints.width = b.w;
        hints.height = b.h;
        XSetWMNormalHints(dpy_, id_, &hints);
        XStoreName(dpy_, id_, "Other client");
        XClassHint cls{const_cast<char *>("other"), const_cast<char *>("Other")};
        XSetClassHint(dpy_, id_, &cls);
        XMapRaised(dpy_, id_);
        XSync(dpy_, False);
    }
    ~OtherClient()
    {
        XDestroyWindow(dpy_, id_);
        XSync(dpy_, False);
    }
    OtherClient(const OtherClient &) = delete;
    OtherClient &operator=(const OtherClient &) = delete;

    XWindow id() const { return id_; }

    // Asks the window manager to make it the active window, as a pager would.
    void activate()
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = id_;
        e.xclient.message_type = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XRaiseWindow(dpy_, id_);
        XSync(dpy_, False);
    }

private:
    Display *dpy_;
    XWindow id_ = 0;
};

std::optional<unsigned long> windowProperty(Display *dpy, XWindow w, const char *name)
{
    Atom type;
    int format;
    unsigned long n = 0, left;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1, False, AnyPropertyType, &type, &format, &n,
                           &left, &data) != Success ||
        !data)
        return std::nullopt;
    const unsigned long v = n ? reinterpret_cast<unsigned long *>(data)[0] : 0;
    XFree(data);
    return n ? std::optional<unsigned long>(v) : std::nullopt;
}

std::string stringProperty(Display *dpy, XWindow w, const char *name)
{
    Atom type;
    int format;
    unsigned long n = 0, left;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 256, False, AnyPropertyType, &type, &format, &n,
                           &left, &data) != Success ||
        !data)
        return "";
    std::string s(reinterpret_cast<char *>(data), format == 8 ? n : 0);
    XFree(data);
    return s;
}

// The viewable window (at any depth under a top-level, as a frame holds it) whose
// WM_WINDOW_ROLE is role; 0 when there is none.
XWindow findRole(Display *dpy, XWindow parent, const std::string &role, int depth = 3)
{
    XWindow root, up, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, parent, &root, &up, &children, &n))
        return 0;
    XWindow found = 0;
    for (unsigned i = n; i-- > 0 && !found;) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable)
            continue;
        if (strcasecmp(stringProperty(dpy, children[i], "WM_WINDOW_ROLE").c_str(), role.c_str()) == 0)
            found = children[i];
        else if (depth > 1)
            found = findRole(dpy, children[i], role, depth - 1);
    }
    if (children)
        XFree(children);
    return found;
}

// The child of the root that holds w (its frame, or w itself).
XWindow topLevelOf(Display *dpy, XWindow w)
{
    for (;;) {
        XWindow root, up, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, w, &root, &up, &children, &n))
            return 0;
        if (children)
            XFree(children);
        if (up == root)
            return w;
        w = up;
    }
}

// Bottom to top, the top-level windows of the root.
std::vector<XWindow> stacking(Display *dpy)
{
    XWindow root, up, *children = nullptr;
    unsigned n = 0;
    std::vector<XWindow> order;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &up, &children, &n))
        order.assign(children, children + n);
    if (children)
        XFree(children);
    return order;
}

int stackIndex(Display *dpy, XWindow w)
{
    const std::vector<XWindow> order = stacking(dpy);
    const XWindow top = topLevelOf(dpy, w);
    for (std::size_t i = 0; i < order.size(); i++)
        if (order[i] == top)
            return int(i);
    return -1;
}

}  // namespace

namespace desktoptest {
void PrintTo(const KindInfo &info, std::ostream *out) { *out << info.name; }
}  // namespace desktoptest

namespace {

std::string kindName(const ::testing::TestParamInfo<KindInfo> &info) { return info.param.name; }

// What the program does not do right yet on a desktop, as these tests found it (and one
// case that a desktop cannot stage). Such a
// case is skipped with the fault in words (the README's table of desktops names them
// too), so that the rest of the suite holds what works; a fault that is mended comes
// off the list, and its case then holds the mend. Faults seen only in some runs are
// here as well: a case that fails now and then guards nothing.
struct KnownFault {
    Kind kind;
    const char *test;
    const char *fault;
};
// clang-format off
const KnownFault KNOWN_FAULTS[] = {
    {Kind::Sway, "ABubbleIsNotDrawnOverAWindowThatCoversItsFigure",
     "only a floating window can cover the figure, and sway puts every new window, a bubble too, "
     "above all floating ones (it takes no stacking from X programs)"},
};
// clang-format on

const char *knownFault(Kind kind)
{
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (const KnownFault &known : KNOWN_FAULTS)
        if (known.kind == kind && test.rfind(std::string(known.test) + "/", 0) == 0)
            return known.fault;
    return nullptr;
}

class OnDesktop : public ::testing::TestWithParam<KindInfo>, protected x11program::ProgramRun {
protected:
    void SetUp() override
    {
        if (const char *fault = knownFault(GetParam().kind))
            GTEST_SKIP() << "a known fault on " << GetParam().name << ": " << fault;
        desktop_ = std::make_unique<Desktop>();
        std::string why;
        ASSERT_TRUE(desktop_->start(GetParam().kind, why)) << GetParam().name << " did not start: " << why;
        dpy_ = desktop_->x();
        before_ = desktop_->screenshot();
        ASSERT_FALSE(before_.empty()) << "no screenshot of the desktop";
        // The test's name holds a slash (the desktop's); the folder is named without it.
        dir_ = pqtest::makeTempFolder(std::string("desktop-program-") + GetParam().name);
        std::filesystem::create_directories(dir_ / "config");
    }

    void TearDown() override
    {
        endRun(HasFailure());
        other_.reset();
        desktop_.reset();
    }

    void startProgram(const std::vector<std::string> &arguments = {"BUBBLEPOS=NONE"}) { start(arguments); }

    // Ends the program and starts it afresh, so that each case of a table begins as the
    // first did, whatever the one before left open.
    // The program's settings file holds programSettings, where it says any.
    void freshRun(const std::vector<std::string> &arguments = {"BUBBLEPOS=NONE"},
                  const std::string &programSettings = "")
    {
        endRun(HasFailure());
        dir_ = pqtest::makeTempFolder(std::string("desktop-program-") + GetParam().name);
        std::filesystem::create_directories(dir_ / "config");
        if (!programSettings.empty()) {
            std::filesystem::create_directories(dir_ / "config/PONDQUILL");
            std::ofstream(dir_ / "config/PONDQUILL/program") << programSettings;
        }
        startProgram(arguments);
    }

    std::string shot(const std::string &moment) const
    {
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        test = test.substr(0, test.find('/'));
        return std::string(DESKTOP_SHOT_DIR) + "/" + GetParam().name + "-" + test + "-" + moment + ".png";
    }

    void save(const std::string &moment, const Picture &p) { EXPECT_TRUE(desktoptest::savePicture(shot(moment), p)); }

    // The figure's box once its window opened.
    Box figureBox()
    {
        std::optional<MarshRecordEntry> opened = awaitRecord(0, isMainOpening);
        if (!opened) {
            ADD_FAILURE() << "no main window opened; " << errors();
            return Box{};
        }
        return boxOf(*opened);
    }

    // Waits until at least `least` of the box's pixels satisfy `shows`; the last picture.
    Picture awaitPicture(const std::function<bool(const Picture &)> &shows)
    {
        Picture p;
        pollUntil([&] {
            p = desktop_->screenshot();
            return !p.empty() && shows(p);
        });
        return p;
    }

    // The figure on the screen: a tenth of its box differs from the bare desktop and is
    // not the other client's colour.
    bool figureShows(const Picture &p, const Box &b, const Picture &base)
    {
        return changed(p, base, b) - covered(p, b) > area(b) / 10;
    }

    // A point of the figure as near the box's middle as there is: one the bare desktop
    // does not have.
    bool figurePoint(const Picture &p, const Box &b, int &px, int &py, const Box &outside = Box{})
    {
        long best = -1;
        const int mx = b.x + b.w / 2, my = b.y + b.h / 2;
        for (int y = std::max(b.y + 4, 0); y < std::min(b.y + b.h - 4, H); y++)
            for (int x = std::max(b.x + 4, 0); x < std::min(b.x + b.w - 4, W); x++) {
                if (p.at(x, y) == before_.at(x, y) || p.at(x, y) == COVER ||
                    Box{outside.x - 4, outside.y - 4, outside.w + 8, outside.h + 8}.contains(x, y))
                    continue;
                // Away from the edge of the shape, so that a pixel's error still hits it.
                bool inside = true;
                for (int d = -2; d <= 2 && inside; d += 4)
                    inside = p.at(x + d, y) != before_.at(x + d, y) && p.at(x, y + d) != before_.at(x, y + d);
                if (!inside)
                    continue;
                const long dist = long(x - mx) * (x - mx) + long(y - my) * (y - my);
                if (best < 0 || dist < best)
                    best = dist, px = x, py = y;
            }
        return best >= 0;
    }

    // Waits for the figure; a point of it, with the picture in which it was found.
    // The pointer out of the way of what screenshots look at. Not on sway, whose
    // Xwayland loses track of presses once the pointer was over none of its windows;
    // there the harness draws the pointer blank instead.
    void park()
    {
        if (GetParam().kind != Kind::Sway) {
            EXPECT_TRUE(desktop_->move(W - 2, H - 2));
        }
    }

    bool awaitFigurePoint(const Box &b, int &px, int &py, Picture *seen = nullptr)
    {
        park();
        Picture p = awaitPicture([&](const Picture &now) { return figureShows(now, b, before_); });
        if (seen)
            *seen = p;
        const bool found = figureShows(p, b, before_) && figurePoint(p, b, px, py);
        if (!found)
            save("no-figure", p);
        return found;
    }

    // Opens the figure's menu with a right press at a point of it; the records index
    // after which the menu's entries come, or nothing when no menu showed.
    std::optional<std::size_t> openMenu(int px, int py)
    {
        const std::size_t from = records().size();
        if (!desktop_->click(px, py, 3))
            return std::nullopt;
        std::size_t at = 0;
        if (!awaitItem(from, "Project", &at))
            return std::nullopt;
        return from;
    }

    // After the pause of a hand that moves to the entry: under Xwayland a menu that was
    // just mapped reaches the compositor a few frames later, and a press before that
    // falls through to the window below.
    bool clickItem(const MarshRecordEntry &item)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return desktop_->click(int(number(item, "x") + number(item, "w") / 2),
                               int(number(item, "y") + number(item, "h") / 2), 1);
    }

    // Opens the menu and chooses entry in submenu; false (with a failure) when it cannot.
    bool choose(int px, int py, const std::string &submenu, const std::string &entry)
    {
        std::optional<std::size_t> from = openMenu(px, py);
        if (!from) {
            ADD_FAILURE() << "a right press on the figure shows no menu; " << errors();
            return false;
        }
        std::size_t at = 0;
        std::optional<MarshRecordEntry> sub = awaitItem(*from, submenu, &at);
        if (!sub || !clickItem(*sub)) {
            ADD_FAILURE() << "no " << submenu << " entry in the menu";
            return false;
        }
        std::optional<MarshRecordEntry> item = awaitItem(at + 1, entry);
        if (!item || !clickItem(*item)) {
            ADD_FAILURE() << "no " << entry << " entry in " << submenu;
            return false;
        }
        return true;
    }

    // Two pictures a moment apart in which the box is the same.
    bool boxAtRest(const Box &b, Picture &p)
    {
        return pollUntil([&] {
            Picture first = desktop_->screenshot();
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            p = desktop_->screenshot();
            return !first.empty() && !p.empty() && changed(p, first, b) == 0;
        });
    }

    int awaitExit()
    {
        int status = 0;
        pid_t ended = 0;
        pollUntil([&] { return (ended = waitpid(pid_, &status, WNOHANG)) != 0; });
        if (ended != pid_)
            return -1000;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -100 - (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }

    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<OtherClient> other_;
    Display *dpy_ = nullptr;
    Picture before_;
};

}  // namespace

// The figure takes the keyboard when it is clicked, and its keys work: Ctrl+P pauses
// the animation and Ctrl+Q ends the program with 0.
TEST_P(OnDesktop, AClickGivesTheFigureTheKeyboardForCtrlPAndCtrlQ)
{
    startProgram();
    const Box figure = figureBox();
    ASSERT_FALSE(HasFailure());
    int px = 0, py = 0;
    ASSERT_TRUE(awaitFigurePoint(figure, px, py)) << "the figure does not show; " << errors();
    const std::size_t from = records().size();
    ASSERT_TRUE(desktop_->click(px, py, 1));
    // The first click reopens the figure (its first place counts as a move).
    awaitRecord(from, isMainOpening);
    park();
    Picture first = awaitPicture([&](const Picture &p) { return figureShows(p, figure, before_); }), still;
    save("clicked", first);
    bool animating = pollUntil([&] {
        still = desktop_->screenshot();
        return changed(still, first, figure) > 0;
    });
    ASSERT_TRUE(animating) << "the figure is not animated before Ctrl+P";
    ASSERT_TRUE(desktop_->key("ctrl+p"));
    EXPECT_TRUE(boxAtRest(figure, still)) << "Ctrl+P did not pause the figure; " << errors();
    save("paused", still);
    ASSERT_TRUE(desktop_->key("ctrl+q"));
    EXPECT_EQ(awaitExit(), 0) << "Ctrl+Q did not end the program with 0; " << errors();
}

// A window asked for from the menu comes up in front of the figure and of the client
// that has the keyboard, with the keyboard, and is readable: the screen shows it where
// it is, and nothing of the other client or of the figure in its place.
TEST_P(OnDesktop, AboutAndTheSettingsOpenInFrontOfTheFocusedClient)
{
    struct Case {
        const char *submenu, *entry, *role;
    } cases[] = {{"Project", "About...", "WRID"}, {"Preferences", "MUI...", "settings"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.role);
        other_.reset();
        freshRun();
        const Box figure = figureBox();
        ASSERT_GT(figure.w, 0);
        int px = 0, py = 0;
        ASSERT_TRUE(awaitFigurePoint(figure, px, py)) << "the figure does not show; " << errors();
        // The other client lies left of the figure, over where the window will open, and
        // is given the keyboard by a click on it.
        other_ = std::make_unique<OtherClient>(dpy_, Box{0, 0, figure.x - 8, H});
        Picture p;
        const bool shows = pollUntil([&] {
            p = desktop_->screenshot();
            return covered(p, Box{20, H / 2, 40, 40}) == 1600;
        });
        if (!shows)
            save("no-other-client", p);
        ASSERT_TRUE(shows) << "the other client does not show";
        ASSERT_TRUE(desktop_->click(40, H / 2, 1));
        other_->activate();
        ASSERT_TRUE(choose(px, py, c.submenu, c.entry));
        std::optional<MarshRecordEntry> opened = awaitRecord(0, [&](const MarshRecordEntry &e) {
            return e.kind == "window-open" && text(e, "role") == c.role;
        });
        if (!opened)
            save(std::string(c.role) + "-not-opened", desktop_->screenshot());
        ASSERT_TRUE(opened) << c.entry << " opened no window; " << errors();
        Box box = boxOf(*opened);
        XWindow window = 0;
        ASSERT_TRUE(pollUntil([&] { return (window = findRole(dpy_, DefaultRootWindow(dpy_), c.role)) != 0; }))
            << "the window is not on the screen";
        // Where the window manager put it, which may not be where it was asked for
        // (sway centres a floating window).
        ASSERT_TRUE(windowBox(dpy_, window, box.x, box.y, box.w, box.h));
        // In front: nothing of the other client in its box, on a screen at rest.
        pollUntil([&] { return boxAtRest(box, p) && covered(p, box) == 0; });
        save(std::string(c.role) + "-open", p);
        EXPECT_EQ(covered(p, box), 0) << "pixels of the other client over the window's box";
        // Readable: where it shows, the screen is the window's own picture.
        XImage *own = XGetImage(dpy_, window, 0, 0, unsigned(box.w), unsigned(box.h), AllPlanes, ZPixmap);
        ASSERT_NE(own, nullptr);
        int same = 0;
        for (int y = 0; y < box.h; y++)
            for (int x = 0; x < box.w; x++)
                if (box.x + x >= 0 && box.y + y >= 0 && box.x + x < W && box.y + y < H)
                    same += (uint32_t(XGetPixel(own, x, y)) & 0xFFFFFF) == p.at(box.x + x, box.y + y);
        XDestroyImage(own);
        EXPECT_GT(same, area(box) * 95 / 100) << "pixels of the window's box that show its own picture";
        // And in the window manager's eyes: above both, and the active window.
        EXPECT_GT(stackIndex(dpy_, window), stackIndex(dpy_, other_->id())) << "stacked above the other client";
        const XWindow main = findRole(dpy_, DefaultRootWindow(dpy_), "Main");
        EXPECT_GT(stackIndex(dpy_, window), stackIndex(dpy_, main)) << "stacked above the figure";
        std::optional<unsigned long> active;
        pollUntil([&] {
            active = windowProperty(dpy_, DefaultRootWindow(dpy_), "_NET_ACTIVE_WINDOW");
            return active && topLevelOf(dpy_, XWindow(*active)) == topLevelOf(dpy_, window);
        });
        EXPECT_TRUE(active && topLevelOf(dpy_, XWindow(*active)) == topLevelOf(dpy_, window))
            << "_NET_ACTIVE_WINDOW is " << (active ? std::to_string(*active) : "unset") << ", the window " << window
            << ", the other client " << other_->id();
    }
}

// Started while another window covers the screen and has the keyboard, the figure
// opens in front of it; so does the icon of Hide, chosen while that window is active.
TEST_P(OnDesktop, TheFigureAtStartAndTheHideIconShowAboveAnActiveWindowThatCoversThem)
{
    other_ = std::make_unique<OtherClient>(dpy_, Box{0, 0, W, H});
    ASSERT_TRUE(pollUntil([&] {
        return covered(desktop_->screenshot(), Box{W / 2 - 50, H / 2 - 50, 100, 100}) == 10000;
    })) << "the other client does not cover the screen's middle";
    ASSERT_TRUE(desktop_->click(W / 2, H / 2, 1));
    other_->activate();
    startProgram();
    const Box figure = figureBox();
    ASSERT_FALSE(HasFailure());
    int px = 0, py = 0;
    Picture p;
    const bool shows = awaitFigurePoint(figure, px, py, &p);
    save("start", p);
    ASSERT_TRUE(shows) << "the figure at start; pixels of the other client over its box: " << covered(p, figure)
                       << " of " << area(figure) << "; " << errors();
    // Hide from the menu of the figure, which is all the other client leaves to see.
    ASSERT_TRUE(choose(px, py, "Project", "Hide"));
    std::optional<MarshRecordEntry> icon = awaitRecord(0, [](const MarshRecordEntry &e) {
        return e.kind == "window-open" && text(e, "kind") == "icon";
    });
    ASSERT_TRUE(icon) << "Hide opened no icon; " << errors();
    Box iconBox = boxOf(*icon);
    XWindow iconWindow = 0;
    ASSERT_TRUE(pollUntil([&] { return (iconWindow = findRole(dpy_, DefaultRootWindow(dpy_), "icon")) != 0; }))
        << "the icon is not on the screen";
    ASSERT_TRUE(windowBox(dpy_, iconWindow, iconBox.x, iconBox.y, iconBox.w, iconBox.h));
    p = awaitPicture([&](const Picture &now) { return covered(now, iconBox) < area(iconBox) / 2; });
    save("icon", p);
    EXPECT_LT(covered(p, iconBox), area(iconBox) / 2) << "pixels of the other client over the icon";
}

// Stay in front, remembered from an earlier run: the figure stays above another
// client that is raised over the whole screen and made active after it opened.
TEST_P(OnDesktop, StayInFrontKeepsTheFigureAboveAnActiveWindowThatIsRaisedOverIt)
{
    std::filesystem::create_directories(dir_ / "config/PONDQUILL");
    std::ofstream(dir_ / "config/PONDQUILL/program") << "stayinfront = 1\n";
    startProgram();
    const Box figure = figureBox();
    ASSERT_FALSE(HasFailure());
    int px = 0, py = 0;
    ASSERT_TRUE(awaitFigurePoint(figure, px, py)) << "the figure does not show; " << errors();
    other_ = std::make_unique<OtherClient>(dpy_, Box{0, 0, W, H});
    Picture p;
    const bool shown = pollUntil([&] {
        p = desktop_->screenshot();
        return covered(p, Box{20, H - 150, 100, 100}) == 10000;
    });
    save("other-client", p);
    ASSERT_TRUE(shown) << "the other client does not show";
    ASSERT_TRUE(desktop_->click(70, H - 100, 1));
    other_->activate();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    p = desktop_->screenshot();
    save("in-front", p);
    EXPECT_TRUE(figureShows(p, figure, before_))
        << "pixels of the other client over the figure: " << covered(p, figure) << " of " << area(figure);
    EXPECT_NE(p.at(px, py), COVER) << "at the figure's point (" << px << "," << py << ")";
}

// An open menu holds pointer and keyboard: Esc closes it, so does a press anywhere
// outside it, and a left press on the figure closes it without moving the figure.
TEST_P(OnDesktop, AMenuClosesOnEscOnAPressOutsideAndOnALeftPressOnTheFigure)
{
    int px = 0, py = 0;
    Box figure;
    struct Case {
        const char *name;
        std::function<bool()> close;
    } cases[] = {
        {"Esc", [&] { return desktop_->key("Escape"); }},
        {"a press outside", [&] { return desktop_->click(60, H - 60, 1); }},
        {"a left press on the figure",
         [&] {
             // Where the menu does not cover the figure: it opens at the pointer.
             int x, y, w, h;
             if (!windowBox(dpy_, findRole(dpy_, DefaultRootWindow(dpy_), "menu"), x, y, w, h) ||
                 !figurePoint(desktop_->screenshot(), figure, px, py, Box{x, y, w, h}))
                 return false;
             return desktop_->click(px, py, 1);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A case that fails leaves the next one to a fresh run.
        freshRun();
        figure = figureBox();
        if (figure.w <= 0 || !awaitFigurePoint(figure, px, py)) {
            ADD_FAILURE() << "the figure does not show; " << errors();
            continue;
        }
        const std::size_t from = records().size();
        if (!openMenu(px, py) || !pollUntil([&] { return findRole(dpy_, DefaultRootWindow(dpy_), "menu") != 0; })) {
            ADD_FAILURE() << "a right press on the figure shows no menu on the screen; " << errors();
            continue;
        }
        // What holds the input for the menu leaves the desktop beside it as it was.
        const Picture open = desktop_->screenshot();
        const Box beside{20, H - 200, 200, 150};
        EXPECT_EQ(changed(open, before_, beside), 0) << "pixels beside the open menu that it changed";
        EXPECT_TRUE(c.close());
        EXPECT_TRUE(pollUntil([&] { return findRole(dpy_, DefaultRootWindow(dpy_), "menu") == 0; }))
            << "the menu is still open";
        save(std::string("closed-by-") + (c.name[0] == 'E'   ? "esc"
                                          : c.name[2] == 'p' ? "outside"
                                                             : "figure"),
             desktop_->screenshot());
        const std::vector<MarshRecordEntry> after = records();
        for (std::size_t i = from; i < after.size(); i++)
            EXPECT_NE(after[i].kind, "window-move") << "the figure moved";
    }
}

// A bubble belongs to its figure: a window that covers the figure covers the bubble
// too, whether the bubble opens while the figure is covered or is up when the window
// comes over the figure; a backdrop figure's bubble lies behind that window too, and
// the bubble of a figure kept in front stays in front with it.
TEST_P(OnDesktop, ABubbleIsNotDrawnOverAWindowThatCoversItsFigure)
{
    struct Case {
        const char *name;
        bool backdrop, inFront, coverFirst;
    } cases[] = {{"opens-covered", false, false, true},
                 {"covered-when-up", false, false, false},
                 {"backdrop", true, false, true},
                 {"in-front", false, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        other_.reset();
        std::vector<std::string> arguments{"BUBBLEPOS=RIGHT"};
        if (c.backdrop)
            arguments.push_back("BACKDROP");
        freshRun(arguments, c.inFront ? "stayinfront = 1\n" : "");
        const Box figure = figureBox();
        int px = 0, py = 0;
        if (figure.w <= 0 || !awaitFigurePoint(figure, px, py)) {
            ADD_FAILURE() << "the figure does not show; " << errors();
            continue;
        }
        // Where the other client shows once it is up: over the figure's lower part,
        // where a bubble that points right never reaches, or beside a figure in front.
        const Box probe = c.inFront ? Box{20, H - 150, 100, 100}
                                    : Box{figure.x, figure.y + figure.h / 3, figure.w, figure.h - figure.h / 3};
        auto cover = [&] {
            other_ = std::make_unique<OtherClient>(dpy_, Box{0, 0, W, H});
            EXPECT_TRUE(desktop_->click(40, 40, 1));
            other_->activate();
            return pollUntil([&] { return covered(desktop_->screenshot(), probe) == area(probe); });
        };
        if (c.coverFirst && !cover()) {
            ADD_FAILURE() << "the other client, raised and active, does not show";
            continue;
        }
        // Bubbles come one to nineteen seconds apart and stay one to three: one is looked
        // at while it is up, and a look that outlasted it counts for nothing.
        std::size_t from = records().size();
        bool looked = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!looked && std::chrono::steady_clock::now() < end) {
            std::size_t at = 0;
            const std::optional<MarshRecordEntry> opened = awaitRecord(
                from, [](const MarshRecordEntry &e) { return e.kind == "window-open" && text(e, "role") == "bubble"; },
                &at);
            const std::optional<MarshRecordEntry> drawn =
                opened ? awaitRecord(at, [](const MarshRecordEntry &e) { return e.kind == "bubble"; }) : std::nullopt;
            if (!drawn)
                continue;
            from = at + 1;
            if (!c.coverFirst && !cover()) {
                other_.reset();
                continue;
            }
            // Covered, the bubble's whole window shows the other client; in front, its
            // rounded box (inside the corners' curve) shows none of it. Looked at once
            // its window is on the screen, and in front once it has been seen there.
            const Box box = boxOf(*opened);
            const Box inside{int(number(*drawn, "boxleft")) + 6, int(number(*drawn, "boxtop")) + 6,
                             int(number(*drawn, "boxwidth")) - 12, int(number(*drawn, "boxheight")) - 12};
            auto closed = [&] {
                const std::vector<MarshRecordEntry> after = records();
                return std::any_of(after.begin() + long(at), after.end(), [&](const MarshRecordEntry &e) {
                    return e.kind == "window-close" && number(e, "id") == number(*opened, "id");
                });
            };
            pollUntil([&] { return findRole(dpy_, DefaultRootWindow(dpy_), "bubble") != 0 || closed(); });
            if (c.inFront)
                pollUntil([&] { return covered(desktop_->screenshot(), inside) == 0 || closed(); });
            int worst = 0;
            Picture worstShot;
            for (int look = 0; look < 4; look++) {
                const Picture p = desktop_->screenshot();
                const int wrong = c.inFront ? covered(p, inside) : area(box) - covered(p, box);
                if (worstShot.empty() || wrong > worst)
                    worst = wrong, worstShot = p;
            }
            if (closed()) {
                if (!c.coverFirst)
                    other_.reset();
                continue;
            }
            looked = true;
            save(std::string("bubble-") + c.name, worstShot);
            EXPECT_EQ(worst, 0) << (c.inFront ? "pixels of the other client over the bubble"
                                              : "pixels of the bubble's box drawn over the other client");
        }
        EXPECT_TRUE(looked) << "no bubble was on the screen while it was looked at, in 60 s; " << errors();
    }
}

// Drag through the desktop's real input in steps that a quick hand makes: the figure
// ends exactly where the pointer took it.
TEST_P(OnDesktop, ADragThroughRealInputIsExact)
{
    // Small steps, and the larger ones of a quick hand that outrun the window's move.
    struct Case {
        int steps, dx, dy, pauseMs;
    } cases[] = {{12, -10, 6, 30}, {6, -40, 25, 30}, {4, -50, 30, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.steps) + " steps of " + std::to_string(c.dx) + "," + std::to_string(c.dy));
        freshRun();
        const Box first = figureBox();
        int px = 0, py = 0;
        if (first.w <= 0 || !awaitFigurePoint(first, px, py)) {
            ADD_FAILURE() << "the figure does not show; " << errors();
            continue;
        }
        const std::size_t from = records().size();
        ASSERT_TRUE(desktop_->move(px, py));
        ASSERT_TRUE(desktop_->button(1, true));
        for (int step = 1; step <= c.steps; step++) {
            ASSERT_TRUE(desktop_->move(px + c.dx * step, py + c.dy * step));
            std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
        }
        ASSERT_TRUE(desktop_->button(1, false));
        const int wantX = first.x + c.dx * c.steps, wantY = first.y + c.dy * c.steps;
        std::optional<MarshRecordEntry> last;
        pollUntil([&] {
            const std::vector<MarshRecordEntry> all = records();
            for (std::size_t i = from; i < all.size(); i++)
                if (isMainOpening(all[i]) || all[i].kind == "window-move")
                    last = all[i];
            return last && number(*last, "x") == wantX && number(*last, "y") == wantY;
        });
        if (!last) {
            ADD_FAILURE() << "the drag moved no window; " << errors();
            continue;
        }
        save("dragged-" + std::to_string(c.steps), desktop_->screenshot());
        EXPECT_EQ(number(*last, "x"), wantX) << "where the figure ended, across";
        EXPECT_EQ(number(*last, "y"), wantY) << "and down";
        // And on the screen: a window manager may put a window elsewhere than asked.
        int x = 0, y = 0, w = 0, h = 0;
        EXPECT_TRUE(pollUntil([&] {
            return windowBox(dpy_, findRole(dpy_, DefaultRootWindow(dpy_), "Main"), x, y, w, h) && x == wantX &&
                   y == wantY;
        })) << "the figure's window is at "
            << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, OnDesktop, ::testing::ValuesIn(desktoptest::allKinds()), kindName);

// KWin keeps its own "skip switcher" apart from the taskbar's: neither the figure nor
// the icon of Hide may be in its window switcher, task bar or pager.
class OnKwin : public OnDesktop {};

TEST_P(OnKwin, TheFigureAndTheHideIconAreInNoSwitcherTaskBarOrPager)
{
    startProgram();
    const Box figure = figureBox();
    ASSERT_FALSE(HasFailure());
    int px = 0, py = 0;
    ASSERT_TRUE(awaitFigurePoint(figure, px, py)) << "the figure does not show; " << errors();
    auto check = [&](const char *role) {
        SCOPED_TRACE(role);
        std::optional<std::vector<desktoptest::KwinWindow>> windows = desktop_->kwinWindows(pid_);
        ASSERT_TRUE(windows) << "KWin's scripting gave no answer; " << desktop_->logTail();
        // A window left out of the window manager's hands is in no list of its; one in
        // them must say that it stays out of them.
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(dpy_, findRole(dpy_, DefaultRootWindow(dpy_), role), &a));
        int listed = 0;
        for (const desktoptest::KwinWindow &w : *windows) {
            if (strcasecmp(w.role.c_str(), role) != 0)
                continue;
            listed++;
            EXPECT_TRUE(w.skipSwitcher) << w.caption << " is in the window switcher";
            EXPECT_TRUE(w.skipTaskbar) << w.caption << " is in the task bar";
            EXPECT_TRUE(w.skipPager) << w.caption << " is in the pager";
        }
        EXPECT_EQ(listed, a.override_redirect ? 0 : 1) << "windows KWin manages in this role";
    };
    check("Main");
    ASSERT_TRUE(choose(px, py, "Project", "Hide"));
    ASSERT_TRUE(
        awaitRecord(0, [](const MarshRecordEntry &e) { return e.kind == "window-open" && text(e, "kind") == "icon"; }))
        << "Hide opened no icon; " << errors();
    ASSERT_TRUE(pollUntil([&] { return findRole(dpy_, DefaultRootWindow(dpy_), "icon") != 0; }));
    check("icon");
}

std::vector<KindInfo> kwinKinds()
{
    std::vector<KindInfo> kinds;
    for (const KindInfo &k : desktoptest::allKinds())
        if (k.kind == Kind::KwinWayland || k.kind == Kind::KwinX11)
            kinds.push_back(k);
    return kinds;
}

INSTANTIATE_TEST_SUITE_P(Desktops, OnKwin, ::testing::ValuesIn(kwinKinds()), kindName);
