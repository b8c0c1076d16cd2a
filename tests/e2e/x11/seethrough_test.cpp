// The figure's see-through is live on every X desktop (bare, a window manager, a
// compositing manager): whatever changes beneath the figure after it opened shows
// through its transparent pixels at once, and those pixels let clicks through to what
// lies beneath. Each test pauses the figure (through its menu) so that which pixels are
// transparent stays put, then changes the desktop under it with a connection of its
// own, as another program would.
#include "program.h"

using namespace x11program;

namespace {

using Points = std::vector<std::pair<int, int>>;

// The pixels of the box where the screen shows the desktop picture: the figure's
// transparent pixels.
Points seeThroughPixels(const Shot &shot, const Box &b, DesktopPicture desktop)
{
    Points points;
    for (int y = std::max(b.y, 0); y < std::min(b.y + b.h, SCREEN_H); y++)
        for (int x = std::max(b.x, 0); x < std::min(b.x + b.w, SCREEN_W); x++)
            if (at(shot, x, y) == desktop(x, y))
                points.emplace_back(x, y);
    return points;
}

// The box's part of a screenshot, row by row.
Shot boxPixels(const Shot &shot, const Box &b)
{
    Shot part;
    if (shot.empty())
        return part;
    for (int y = std::max(b.y, 0); y < std::min(b.y + b.h, SCREEN_H); y++)
        for (int x = std::max(b.x, 0); x < std::min(b.x + b.w, SCREEN_W); x++)
            part.push_back(at(shot, x, y));
    return part;
}

// How many of the points show the colour that colour() gives them.
int showing(const Shot &shot, const Points &points, const std::function<uint32_t(int, int)> &colour)
{
    int n = 0;
    for (auto [x, y] : points)
        n += at(shot, x, y) == colour(x, y);
    return n;
}

// An X window of the test's own, below every other window, that records presses.
class Beneath {
public:
    Beneath(Display *dpy, const Box &b, uint32_t colour) : dpy_(dpy)
    {
        XSetWindowAttributes a{};
        a.override_redirect = True;  // no frame, and it stays where it is put
        a.background_pixel = colour;
        a.event_mask = ButtonPressMask;
        id_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), b.x, b.y, unsigned(b.w), unsigned(b.h), 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
        XMapWindow(dpy_, id_);
        XLowerWindow(dpy_, id_);
        XSync(dpy_, False);
    }
    ~Beneath()
    {
        XDestroyWindow(dpy_, id_);
        XSync(dpy_, False);
    }
    Beneath(const Beneath &) = delete;
    Beneath &operator=(const Beneath &) = delete;

    void moveTo(int x, int y)
    {
        XMoveWindow(dpy_, id_, x, y);
        XSync(dpy_, False);
    }
    bool pressed()
    {
        XEvent event;
        return XCheckTypedWindowEvent(dpy_, id_, ButtonPress, &event);
    }

private:
    Display *dpy_;
    XWindow id_ = 0;
};

class SeeThrough : public X11Program {
protected:
    void TearDown() override
    {
        if (server)
            server->paintDesktop(desktopColor);  // the suite's other tests expect it
        X11Program::TearDown();
    }

    // Waits for the figure, pauses it and returns its box; shot is then what it shows.
    Box pausedFigure(Shot &shot)
    {
        std::optional<MarshRecordEntry> opened = awaitRecord(0, isMainOpening);
        if (!opened) {
            ADD_FAILURE() << "no main window opened; " << errors();
            return Box{};
        }
        const Box figure = boxOf(*opened);
        shot = awaitFigure(figure);
        int px = 0, py = 0;
        if (!figurePoint(shot, figure, px, py)) {
            ADD_FAILURE() << "the figure does not show";
            return figure;
        }
        std::size_t from = openProjectMenu(px, py);
        std::optional<MarshRecordEntry> pause = awaitItem(from, "Pause");
        if (!pause) {
            ADD_FAILURE() << "the Project submenu has no Pause entry";
            return figure;
        }
        clickItem(*pause);
        // Paused: two screenshots a moment apart show the same figure.
        Shot before;
        pollUntil([&] {
            before = server->screenshot();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            shot = server->screenshot();
            return shot == before && cornersNotDesktop(shot, figure).empty();
        });
        return figure;
    }
};

}  // namespace

TEST_F(SeeThrough, ANewDesktopPictureShowsThroughAndNothingOfTheOldOne)
{
    Shot shot;
    const Box figure = pausedFigure(shot);
    ASSERT_FALSE(HasFailure());
    const Points clear = seeThroughPixels(shot, figure, desktopColor);
    ASSERT_GT(clear.size(), std::size_t(figure.w * figure.h / 4)) << "the figure has see-through pixels";

    server->paintDesktop(otherDesktopColor);
    pollUntil([&] {
        shot = server->screenshot();
        return showing(shot, clear, otherDesktopColor) == int(clear.size());
    });
    EXPECT_TRUE(savePNG(shotPath("new-desktop"), shot));
    EXPECT_EQ(showing(shot, clear, otherDesktopColor), int(clear.size()))
        << "see-through pixels showing the new picture";
    EXPECT_EQ(seeThroughPixels(shot, figure, desktopColor).size(), 0u) << "pixels of the old picture left in the box";
}

TEST_F(SeeThrough, AWindowMovedFromUnderTheFigureLeavesNoTrace)
{
    Shot shot;
    const Box figure = pausedFigure(shot);
    ASSERT_FALSE(HasFailure());
    const Points clear = seeThroughPixels(shot, figure, desktopColor);
    ASSERT_FALSE(clear.empty());

    const uint32_t red = 0xE01020;
    Beneath other(server->display(), Box{figure.x - 20, figure.y - 20, figure.w + 40, figure.h + 40}, red);
    EXPECT_TRUE(pollUntil([&] {
        shot = server->screenshot();
        return showing(shot, clear, [&](int, int) { return red; }) == int(clear.size());
    })) << "a window beneath the figure shows through it";

    other.moveTo(SCREEN_W - 60, SCREEN_H - 60);
    pollUntil([&] {
        shot = server->screenshot();
        return showing(shot, clear, desktopColor) == int(clear.size());
    });
    EXPECT_TRUE(savePNG(shotPath("window-gone"), shot));
    EXPECT_EQ(showing(shot, clear, desktopColor), int(clear.size())) << "see-through pixels showing the desktop again";
    EXPECT_EQ(showing(shot, clear, [&](int, int) { return red; }), 0) << "pixels of the window that went";
}

TEST_F(SeeThrough, AClickOnATransparentPixelReachesTheWindowBeneath)
{
    Shot shot;
    const Box figure = pausedFigure(shot);
    ASSERT_FALSE(HasFailure());
    const Points clear = seeThroughPixels(shot, figure, desktopColor);
    ASSERT_FALSE(clear.empty());

    Beneath other(server->display(), Box{figure.x - 20, figure.y - 20, figure.w + 40, figure.h + 40}, 0x2040E0);
    const std::size_t before = records().size();
    // A corner of the box: the figure never reaches it.
    ASSERT_EQ(xdotool({"mousemove", std::to_string(figure.x + 2), std::to_string(figure.y + 2), "click", "1"}), 0);
    EXPECT_TRUE(pollUntil([&] { return other.pressed(); })) << "the window beneath got the click";
    const std::vector<MarshRecordEntry> after = records();
    for (std::size_t i = before; i < after.size(); i++)
        EXPECT_NE(after[i].kind, "window-move") << "the figure was not dragged";
}

// Without its compositing manager a window with alpha shows its transparent pixels black
// unless it is cut to its coverage at once. By then the figure has shown each of its
// frames twice and is shown from pictures kept on the server: the cut must be the
// coverage of the picture it shows, so the screen looks as it did under the manager.
TEST_F(SeeThrough, WhenTheCompositingManagerEndsTheFigureLooksAsItDid)
{
    if (wmName() != "picom")
        GTEST_SKIP() << "the figure has alpha only under a compositing manager";
    std::optional<MarshRecordEntry> opened = awaitRecord(0, isMainOpening);
    ASSERT_TRUE(opened) << "no main window opened; " << errors();
    const Box box = boxOf(*opened);
    awaitFigure(box);
    // The frames shown once every frame has been on the screen twice are kept ones:
    // watched until a frame has come back twice after it was first seen. A picture
    // that never comes back (a screenshot taken while the screen was being updated)
    // is no frame and is passed over.
    std::vector<std::pair<Shot, int>> shown;  // each picture of the box, and how often it came on
    Shot last;
    EXPECT_TRUE(pollUntil([&] {
        const Shot now = boxPixels(server->screenshot(), box);
        if (now.empty() || now == last)
            return false;
        last = now;
        auto seen = std::find_if(shown.begin(), shown.end(), [&](const auto &s) { return s.first == now; });
        if (seen == shown.end())
            shown.emplace_back(now, 1);
        else
            seen->second++;
        auto frame = std::find_if(shown.begin(), shown.end(), [](const auto &s) { return s.second >= 2; });
        return frame != shown.end() && frame->second >= 3;
    })) << "the figure did not show its frames twice; pictures seen: "
        << shown.size();
    Shot before;
    const Box figure = pausedFigure(before);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(server->stopCompositor());
    Shot after;
    auto sameAsBefore = [&] {
        after = server->screenshot();
        for (int y = std::max(figure.y, 0); y < std::min(figure.y + figure.h, SCREEN_H); y++)
            for (int x = std::max(figure.x, 0); x < std::min(figure.x + figure.w, SCREEN_W); x++)
                if (at(after, x, y) != at(before, x, y))
                    return false;
        return true;
    };
    EXPECT_TRUE(pollUntil(sameAsBefore)) << "the figure's box after the manager ended";
    EXPECT_TRUE(savePNG(shotPath("compositor-gone"), after));
    EXPECT_EQ(cornersNotDesktop(after, figure), "");
}
