// "Stay in front" on real X servers: the figure's window asks the window manager for
// _NET_WM_STATE_ABOVE, and where one runs (openbox, with or without picom) a window
// of another program that is raised over the whole screen afterwards leaves the figure
// on top; without the setting the same window covers it. The setting is the one the
// program remembered from an earlier run, in its settings folder.
#include "program.h"

#include <algorithm>

namespace {

using namespace x11program;

constexpr uint32_t OTHER_COLOUR = 0xFF00FF;

class X11StayInFront : public X11Suite, protected ProgramRun {
protected:
    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << "no X server for the X11 tests: " << startFailure;
    }

    void TearDown() override
    {
        if (other_) {
            XDestroyWindow(otherDisplay_, other_);
            XCloseDisplay(otherDisplay_);
        }
        endRun(HasFailure());
    }

    void startRemembering(bool stayInFront)
    {
        makeFolder(std::string("x11-front-") + (stayInFront ? "on-" : "off-") + wmName());
        std::filesystem::create_directories(dir_ / "config/PONDQUILL");
        std::ofstream(dir_ / "config/PONDQUILL/program") << "stayinfront = " << (stayInFront ? 1 : 0) << "\n";
        start({"BUBBLEPOS=NONE"});
    }

    // A window of another program, over the whole screen, raised as a new window is.
    void raiseOtherProgramsWindow()
    {
        otherDisplay_ = XOpenDisplay(std::getenv("DISPLAY"));
        ASSERT_NE(otherDisplay_, nullptr);
        const XWindow root = DefaultRootWindow(otherDisplay_);
        other_ = XCreateSimpleWindow(otherDisplay_, root, 0, 0, SCREEN_W, SCREEN_H, 0, 0, OTHER_COLOUR);
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.width = SCREEN_W;
        hints.height = SCREEN_H;
        XSetWMNormalHints(otherDisplay_, other_, &hints);
        XMapRaised(otherDisplay_, other_);
        XSync(otherDisplay_, False);
    }

    Display *otherDisplay_ = nullptr;
    XWindow other_ = 0;
};

TEST_F(X11StayInFront, TheFigureAsksToStayAboveAndAWindowManagerKeepsItThere)
{
    for (const bool stayInFront : {true, false}) {
        SCOPED_TRACE(stayInFront ? "Stay in front" : "not in front");
        startRemembering(stayInFront);
        std::optional<MarshRecordEntry> opened = awaitRecord(0, [](const MarshRecordEntry &e) {
            return e.kind == "window-open" && text(e, "role") == "Main";
        });
        ASSERT_TRUE(opened) << "no main window opened; " << errors();
        const Box figure = boxOf(*opened);
        Shot shot;
        ASSERT_TRUE(pollUntil([&] {
            shot = server->screenshot();
            return !shot.empty() && figurePixels(shot, figure) > figure.w * figure.h / 10;
        })) << errors();
        int px = 0, py = 0;
        ASSERT_TRUE(figurePoint(shot, figure, px, py));
        const uint32_t figureColour = at(shot, px, py);

        XWindow main = 0;
        ASSERT_TRUE(pollUntil([&] { return (main = server->findByRole("Main")) != 0; }));
        const std::string state = server->property(main, "_NET_WM_STATE").value_or("");
        EXPECT_EQ(state.find("_NET_WM_STATE_ABOVE") != std::string::npos, stayInFront) << state;

        // Without a window manager nobody keeps windows in their layers.
        if (wmName() == "bare") {
            endRun(HasFailure());
            continue;
        }
        raiseOtherProgramsWindow();
        ASSERT_FALSE(HasFailure());
        // The other window shows over most of the screen (the window manager frames it
        // and may move it), then the figure's point is looked at.
        ASSERT_TRUE(pollUntil([&] {
            shot = server->screenshot();
            return !shot.empty() && std::count(shot.begin(), shot.end(), OTHER_COLOUR) > SCREEN_W * SCREEN_H / 3;
        })) << "the other program's window does not show";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        shot = server->screenshot();
        EXPECT_EQ(at(shot, px, py), stayInFront ? figureColour : OTHER_COLOUR)
            << "at the figure's point (" << px << "," << py << ")";
        EXPECT_TRUE(savePNG(dir_ / "front.png", shot));
        XDestroyWindow(otherDisplay_, other_);
        XCloseDisplay(otherDisplay_);
        other_ = 0;
        otherDisplay_ = nullptr;
        endRun(HasFailure());
    }
}

}  // namespace
