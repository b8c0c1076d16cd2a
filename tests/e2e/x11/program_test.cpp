// The real pondquill program on a real X server, as a user meets it: started on the
// test's own Xvfb (bare or under openbox), found on root screenshots by its records
// and by pixels that are not the desktop's, dragged with xdotool, and driven through
// its context menu (About and its OK button, then Quit; Hide, whose icon shows the
// program's picture, and a double click on it that brings the figure back). The
// program is started in its own folder, where it finds its icon. It is another
// process here: what it did is read from its record file (MARSH_RECORD), which is
// polled until what is awaited shows up, never after a fixed pause.
//
// Screenshots of the figure, of it after the drag and of the open menu go to the build
// folder as program-<wm>-<moment>.png. The program is ended by its pid if a test
// leaves it running.
#include "program.h"

using namespace x11program;

TEST_F(X11Program, TheFigureShowsSeeThroughOnTheDesktopAndADragMovesIt)
{
    std::optional<MarshRecordEntry> opened = awaitRecord(0, isMainOpening);
    ASSERT_TRUE(opened) << "no main window opened; " << errors();
    const Box first = boxOf(*opened);
    ASSERT_GT(first.w, 16);
    ASSERT_GT(first.h, 16);
    Shot shot = awaitFigure(first);
    ASSERT_FALSE(shot.empty());
    EXPECT_TRUE(savePNG(shotPath("figure"), shot));
    EXPECT_GT(figurePixels(shot, first), first.w * first.h / 10) << "the figure's own colours in its box";
    EXPECT_EQ(cornersNotDesktop(shot, first), "") << "see-through corners show the desktop";

    int px = 0, py = 0;
    ASSERT_TRUE(figurePoint(shot, first, px, py));
    // Left and down, so the new place is wholly on the screen and leaves part of the old
    // one bare.
    const int dx = -std::min(140, first.x), dy = std::min(60, SCREEN_H - first.y - first.h);
    ASSERT_LT(dx, -first.w / 4) << "the figure opened too far left to be dragged clear of its place";
    const std::size_t before = records().size();
    std::vector<std::string> drag{"mousemove", std::to_string(px), std::to_string(py), "mousedown", "1"};
    for (int step = 1; step <= 5; step++)
        for (const std::string &word :
             {std::string("mousemove"), std::to_string(px + dx * step / 5), std::to_string(py + dy * step / 5)})
            drag.push_back(word);
    drag.push_back("mouseup");
    drag.push_back("1");
    ASSERT_EQ(xdotool(drag), 0);

    std::size_t moveAt = 0;
    std::optional<MarshRecordEntry> moved = awaitRecord(
        before, [](const MarshRecordEntry &e) { return e.kind == "window-move"; }, &moveAt);
    ASSERT_TRUE(moved) << "the drag moved no window; " << errors();
    std::size_t reopenAt = 0;
    std::optional<MarshRecordEntry> reopened = awaitRecord(moveAt, isMainOpening, &reopenAt);
    ASSERT_TRUE(reopened) << "the figure was not opened again at its new place; " << errors();
    const Box second = boxOf(*reopened);
    EXPECT_EQ(second.x, first.x + dx);
    EXPECT_EQ(second.y, first.y + dy);
    EXPECT_EQ(second.w, first.w);
    EXPECT_EQ(second.h, first.h);
    bool closedBetween = false;
    for (const MarshRecordEntry &e : records())
        closedBetween |= e.kind == "window-close" && text(e, "id") == text(*opened, "id");
    EXPECT_TRUE(closedBetween) << "the old window was closed for the reopen";

    shot = awaitFigure(second);
    ASSERT_FALSE(shot.empty());
    EXPECT_TRUE(savePNG(shotPath("dragged"), shot));
    EXPECT_GT(figurePixels(shot, second), second.w * second.h / 10) << "the figure at its new place";
    EXPECT_EQ(cornersNotDesktop(shot, second), "") << "the desktop of the new place shows through";
    // Nothing of the figure is left where it was.
    const int bareFrom = second.x + second.w;
    const Box leftBehind{bareFrom, first.y, first.x + first.w - bareFrom, first.h};
    EXPECT_EQ(figurePixels(shot, leftBehind), 0) << "at the old place, right of the new one";
}

TEST_F(X11Program, TheMenuOpensAboutWhoseOkClosesItAndQuitEndsWithZero)
{
    int px = 0, py = 0;
    awaitFigurePoint(px, py);
    ASSERT_FALSE(HasFailure());

    std::size_t from = openProjectMenu(px, py);
    ASSERT_FALSE(HasFailure());
    std::optional<MarshRecordEntry> about = awaitItem(from, "About...");
    ASSERT_TRUE(about) << "the Project submenu has no About... entry; " << errors();
    ASSERT_TRUE(awaitItem(from, "Quit")) << "the Project submenu has no Quit entry";
    ASSERT_TRUE(awaitItem(from, "Pause")) << "the Project submenu has no Pause entry";
    // Both levels of the menu over the desktop, drawn before the picture is taken.
    const Box aboutBox = boxOf(*about);
    Shot menuShot;
    EXPECT_TRUE(pollUntil([&] {
        menuShot = server->screenshot();
        return !menuShot.empty() && figurePixels(menuShot, aboutBox) > aboutBox.w * aboutBox.h / 2;
    })) << "the submenu shows on the screen";
    EXPECT_TRUE(savePNG(shotPath("menu"), menuShot));

    from = records().size();
    clickItem(*about);
    std::size_t aboutAt = 0;
    std::optional<MarshRecordEntry> window = awaitRecord(
        from, [](const MarshRecordEntry &e) { return e.kind == "window-open" && text(e, "role") == "WRID"; }, &aboutAt);
    ASSERT_TRUE(window) << "About... opened no About window; " << errors();
    EXPECT_EQ(text(*window, "title"), "About Pondquill");
    EXPECT_TRUE(pollUntil([] { return server->findByRole("WRID") != 0; })) << "the About window is on the screen";
    std::optional<MarshRecordEntry> ok = awaitItem(aboutAt, "OK");
    ASSERT_TRUE(ok) << "the About window has no OK button";
    const Box okBox = boxOf(*ok);
    Shot aboutShot;
    EXPECT_TRUE(pollUntil([&] {
        aboutShot = server->screenshot();
        return !aboutShot.empty() && figurePixels(aboutShot, okBox) > okBox.w * okBox.h / 2;
    })) << "the OK button shows on the screen";
    EXPECT_TRUE(savePNG(shotPath("about"), aboutShot));
    clickItem(*ok);
    const std::string aboutId = text(*window, "id");
    EXPECT_TRUE(awaitRecord(aboutAt, [&](const MarshRecordEntry &e) {
        return e.kind == "window-close" && text(e, "id") == aboutId;
    })) << "OK closes the About window";
    EXPECT_TRUE(pollUntil([] { return server->findByRole("WRID") == 0; })) << "and takes it off the screen";

    from = openProjectMenu(px, py);
    ASSERT_FALSE(HasFailure());
    std::optional<MarshRecordEntry> quit = awaitItem(from, "Quit");
    ASSERT_TRUE(quit) << "the Project submenu has no Quit entry the second time";
    clickItem(*quit);
    int status = 0;
    pid_t ended = 0;
    pollUntil([&] { return (ended = waitpid(pid_, &status, WNOHANG)) != 0; });
    ASSERT_EQ(ended, pid_) << "Quit did not end the program; " << errors();
    pid_ = -1;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << errors();
    EXPECT_EQ(server->findByRole("Main"), 0u) << "no figure is left on the screen";
}

// The first click reopens the figure (its first place counts as a move), so the
// keyboard that the click gave must go over to the window that comes back: with the
// window managed as usual, and left unmanaged as on Xwayland, where no window manager
// gives it anything.
TEST_F(X11Program, OneClickOnTheFigureGivesItTheKeyboardAndCtrlQEndsItWithZero)
{
    struct Case {
        const char *name;
        const char *unmanaged;
    } cases[] = {{"managed", "no"}, {"override-redirect", "yes"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        endRun(false);
        makeFolder("x11-program-" + wmName());
        setenv("MARSH_X11_UNMANAGED", c.unmanaged, 1);
        start({"BUBBLEPOS=NONE"});
        unsetenv("MARSH_X11_UNMANAGED");
        int px = 0, py = 0;
        awaitFigurePoint(px, py);
        ASSERT_FALSE(HasFailure());
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(server->display(), server->findByRole("Main"), &a));
        EXPECT_EQ(a.override_redirect != 0, c.unmanaged[0] == 'y');

        const std::size_t before = records().size();
        click(px, py, 1);
        ASSERT_TRUE(awaitRecord(before, isMainOpening)) << "the first click reopens the figure; " << errors();
        // Keys go where the server has the focus once the reopened window is mapped.
        ASSERT_TRUE(pollUntil([] { return server->focus() == server->findByRole("Main"); }))
            << "the reopened figure has the keyboard; " << errors();
        ASSERT_EQ(xdotool({"key", "ctrl+q"}), 0);
        int status = 0;
        pid_t ended = 0;
        pollUntil([&] { return (ended = waitpid(pid_, &status, WNOHANG)) != 0; });
        ASSERT_EQ(ended, pid_) << "Ctrl+Q did not end the program; " << errors();
        pid_ = -1;
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << errors();
    }
}

namespace {

// The value xprop gives a property ("NAME(TYPE) = value"), or "<none>".
std::string propertyValue(const std::string &xprop, const std::string &name)
{
    std::istringstream lines(xprop);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + "(", 0) == 0) {
            const std::size_t equals = line.find(" = ");
            return equals == std::string::npos ? "" : line.substr(equals + 3);
        }
    return "<none>";
}

}  // namespace

// What window lists, task bars and the window manager read: every window is the
// program's (class, process, machine, icon) and named for what it is.
TEST_F(X11Program, EveryWindowTellsTheDesktopWhatItIsAndWhoseItIs)
{
    int pictureW = 0, pictureH = 0;
    ASSERT_FALSE(readPNG(std::string(PQ_PROGDIR) + "/Pondquill.png", pictureW, pictureH).empty());
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    openAbout();
    ASSERT_FALSE(HasFailure());

    struct Case {
        const char *role, *name;
    } cases[] = {{"Main", "Pondquill"}, {"WRID", "About Pondquill"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.role);
        const std::string props = xprop(server->findByRole(c.role));
        ASSERT_FALSE(props.empty()) << "xprop read nothing";
        const std::string quoted = "\"" + std::string(c.name) + "\"";
        EXPECT_EQ(propertyValue(props, "WM_NAME"), quoted);
        EXPECT_EQ(propertyValue(props, "_NET_WM_NAME"), quoted);
        EXPECT_EQ(propertyValue(props, "WM_CLASS"), "\"pondquill\", \"Pondquill\"");
        EXPECT_EQ(propertyValue(props, "_NET_WM_PID"), std::to_string(pid_));
        EXPECT_EQ(propertyValue(props, "WM_CLIENT_MACHINE"), "\"" + std::string(host) + "\"");
        const std::string iconSize = "Icon (" + std::to_string(pictureW) + " x " + std::to_string(pictureH) + ")";
        EXPECT_NE(props.find(iconSize), std::string::npos) << "_NET_WM_ICON is the program's picture:\n" << props;
    }
}

TEST_F(X11Program, HideShowsTheIconWithTheProgramsPictureAndADoubleClickBringsTheFigureBack)
{
    int pictureW = 0, pictureH = 0;
    const std::vector<uint32_t> picture = readPNG(std::string(PQ_PROGDIR) + "/Pondquill.png", pictureW, pictureH);
    ASSERT_FALSE(picture.empty()) << "the program's icon picture cannot be read";
    // The program looks for its icon in the working folder; from any other folder it
    // finds none there, and the icon beside the executable stands for it.
    {
        SCOPED_TRACE(std::string("started in ") + PQ_PROGDIR);
        hideAndBringBack(picture, pictureW, pictureH);
    }
    endRun(false);
    // The other folder lies in the new run's folder, so that it goes with it.
    makeFolder("x11-program-" + wmName());
    const std::string elsewhere = (dir_ / "elsewhere").string();
    std::filesystem::create_directories(elsewhere);
    start({"BUBBLEPOS=NONE"}, elsewhere);
    SCOPED_TRACE("started in " + elsewhere);
    hideAndBringBack(picture, pictureW, pictureH);
}

void X11Program::hideAndBringBack(const std::vector<uint32_t> &picture, int pictureW, int pictureH)
{
    int px = 0, py = 0;
    awaitFigurePoint(px, py);
    ASSERT_FALSE(HasFailure());

    const std::size_t from = openProjectMenu(px, py);
    ASSERT_FALSE(HasFailure());
    std::optional<MarshRecordEntry> hide = awaitItem(from, "Hide");
    ASSERT_TRUE(hide) << "the Project submenu has no Hide entry; " << errors();
    clickItem(*hide);
    std::size_t iconAt = 0;
    std::optional<MarshRecordEntry> icon = awaitRecord(
        from, [](const MarshRecordEntry &e) { return e.kind == "window-open" && text(e, "kind") == "icon"; }, &iconAt);
    ASSERT_TRUE(icon) << "Hide opened no icon; " << errors();
    const Box iconBox = boxOf(*icon);
    Shot shot;
    EXPECT_TRUE(pollUntil([&] {
        shot = server->screenshot();
        return !shot.empty() && showsPicture(shot, iconBox, picture, pictureW, pictureH);
    })) << "the icon window shows Pondquill.png";
    EXPECT_TRUE(savePNG(shotPath("hidden"), shot));
    EXPECT_EQ(server->findByRole("Main"), 0u) << "the figure is hidden";

    ASSERT_EQ(xdotool({"mousemove", std::to_string(iconBox.x + iconBox.w / 2),
                       std::to_string(iconBox.y + iconBox.h / 2), "click", "--repeat", "2", "--delay", "80", "1"}),
              0);
    std::optional<MarshRecordEntry> back = awaitRecord(iconAt, isMainOpening);
    ASSERT_TRUE(back) << "the double click did not bring the figure back; " << errors();
    EXPECT_FALSE(awaitFigure(boxOf(*back)).empty());
}

// An open menu holds pointer and keyboard, as X menus do: Esc closes every level
// wherever the pointer is, a press on the desktop closes it, and a left press on the
// figure (followed by a drag) closes it and neither moves nor reopens the figure.
TEST_F(X11Program, AnOpenMenuClosesOnEscAndOnAnyPressOutsideItAndNothingElse)
{
    int px = 0, py = 0;
    awaitFigurePoint(px, py);
    ASSERT_FALSE(HasFailure());
    std::optional<MarshRecordEntry> opened = awaitRecord(0, isMainOpening);
    ASSERT_TRUE(opened);
    const Box figure = boxOf(*opened);
    // The menu opens down and to the right of the click: the figure is pressed up and
    // to the left of it.
    int fx = 0, fy = 0;
    ASSERT_TRUE(
        figurePoint(server->screenshot(), Box{figure.x, figure.y, px - figure.x - 3, py - figure.y - 3}, fx, fy))
        << "no point of the figure lies above and left of its middle";
    const std::string corner[] = {"5", std::to_string(SCREEN_H - 5)};
    struct Case {
        const char *name;
        std::vector<std::string> xdotool;
    };
    const Case cases[] = {
        {"Esc with the pointer on the desktop", {"mousemove", corner[0], corner[1], "key", "Escape"}},
        {"a left press on the desktop", {"mousemove", corner[0], corner[1], "click", "1"}},
        {"a right press on the desktop", {"mousemove", corner[0], corner[1], "click", "3"}},
        {"a left press and a drag on the figure",
         {"mousemove", std::to_string(fx), std::to_string(fy), "mousedown", "1", "mousemove", std::to_string(fx + 40),
          std::to_string(fy + 30), "mouseup", "1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = records().size();
        openProjectMenu(px, py);
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(awaitItem(before, "Quit")) << "the submenu opened";
        std::vector<std::string> menus;
        for (const MarshRecordEntry &e : records())
            if (e.kind == "window-open" && text(e, "role") == "menu")
                menus.push_back(text(e, "id"));
        ASSERT_EQ(xdotool(c.xdotool), 0);
        EXPECT_TRUE(pollUntil([&] {
            std::size_t closed = 0;
            for (const MarshRecordEntry &e : records())
                closed += e.kind == "window-close" &&
                          std::find(menus.begin(), menus.end(), text(e, "id")) != menus.end();
            return closed == menus.size();
        })) << "every level of the menu closed; "
            << errors();
        EXPECT_TRUE(pollUntil([] { return server->findByRole("menu") == 0; })) << "no menu is left on the screen";
        const std::vector<MarshRecordEntry> after = records();
        for (std::size_t i = before; i < after.size(); i++) {
            EXPECT_NE(after[i].kind, "window-move") << "the figure moved";
            EXPECT_FALSE(isMainOpening(after[i])) << "the figure was reopened";
        }
    }
}

namespace {

// The window of the root's children (a window manager's frame, or the window itself)
// that holds w; its place in the stacking order, bottom first; -1 when it is not there.
int stackingPlace(Display *dpy, XWindow w)
{
    XWindow root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    for (XWindow at = w; at;) {
        if (!XQueryTree(dpy, at, &root, &parent, &children, &n))
            return -1;
        if (children)
            XFree(children);
        if (parent == root) {
            w = at;
            break;
        }
        at = parent;
    }
    if (!XQueryTree(dpy, root, &root, &parent, &children, &n))
        return -1;
    int place = -1;
    for (unsigned i = 0; i < n; i++)
        if (children[i] == w)
            place = int(i);
    if (children)
        XFree(children);
    return place;
}

bool hasWindowManager(x11test::XServer *server)
{
    return server->property(DefaultRootWindow(server->display()), "_NET_SUPPORTING_WM_CHECK").has_value();
}

}  // namespace

// Started from a window that covers the screen and has the keyboard (a terminal), the
// figure comes up in front of it: the window manager is told the moment of the start.
TEST_F(X11Program, TheFigureStartsInFrontOfTheActiveWindowThatCoversIt)
{
    endRun(false);
    makeFolder("x11-program-" + wmName());
    const XWindow cover = openCover(Box{0, 0, SCREEN_W, SCREEN_H});
    start({"BUBBLEPOS=NONE"});
    std::optional<MarshRecordEntry> opened = awaitRecord(0, isMainOpening);
    ASSERT_TRUE(opened) << errors();
    const Box figure = boxOf(*opened);
    Shot shot;
    EXPECT_TRUE(pollUntil([&] {
        shot = server->screenshot();
        return !shot.empty() && notCover(shot, figure) > figure.w * figure.h / 10;
    })) << "the figure shows over the covering window";
    EXPECT_TRUE(savePNG(shotPath("start-in-front"), shot));
    const XWindow main = server->findByRole("Main");
    ASSERT_NE(main, 0u);
    EXPECT_GT(stackingPlace(server->display(), main), stackingPlace(server->display(), cover));
    const std::string time = server->property(main, "_NET_WM_USER_TIME").value_or("none");
    EXPECT_TRUE(time != "0" && time != "none") << time;
    closeCover(cover);
}

// About, opened from the menu, comes up in front of the figure with the keyboard: the
// window manager is told when the user asked for it, and that it belongs to the figure.
TEST_F(X11Program, AboutOpensInFrontOfTheFigureWithTheKeyboard)
{
    openAbout();
    ASSERT_FALSE(HasFailure());
    const XWindow window = server->findByRole("WRID"), main = server->findByRole("Main");
    ASSERT_NE(main, 0u);
    const std::string time = server->property(window, "_NET_WM_USER_TIME").value_or("none");
    EXPECT_TRUE(time != "0" && time != "none") << time;
    EXPECT_TRUE(pollUntil([&] {
        return stackingPlace(server->display(), window) > stackingPlace(server->display(), main);
    })) << "About is stacked above the figure";
    EXPECT_EQ(server->property(window, "WM_TRANSIENT_FOR").value_or("none"), std::to_string(main));
    if (hasWindowManager(server)) {
        const XWindow root = DefaultRootWindow(server->display());
        EXPECT_TRUE(pollUntil([&] {
            return server->property(root, "_NET_ACTIVE_WINDOW").value_or("") == std::to_string(window);
        })) << "the window manager made About the active window";
    }
    EXPECT_TRUE(pollUntil([&] { return server->focus() == window; })) << "About has the keyboard";
}

// Hide chosen while another program's window is active: the icon comes up in front of
// that window, which covers the corner where the icon stands.
TEST_F(X11Program, TheIconOfAHiddenFigureComesUpInFrontOfTheActiveWindow)
{
    int px = 0, py = 0;
    awaitFigurePoint(px, py);
    ASSERT_FALSE(HasFailure());
    std::optional<MarshRecordEntry> opened = awaitRecord(0, isMainOpening);
    ASSERT_TRUE(opened);
    const Box figure = boxOf(*opened);
    ASSERT_GT(figure.x, 60) << "the cover needs room left of the figure";
    const XWindow cover = openCover(Box{0, 0, figure.x - 4, SCREEN_H});
    const std::size_t from = openProjectMenu(px, py);
    ASSERT_FALSE(HasFailure());
    std::optional<MarshRecordEntry> hide = awaitItem(from, "Hide");
    ASSERT_TRUE(hide) << errors();
    clickItem(*hide);
    std::optional<MarshRecordEntry> icon = awaitRecord(from, [](const MarshRecordEntry &e) {
        return e.kind == "window-open" && text(e, "kind") == "icon";
    });
    ASSERT_TRUE(icon) << "Hide opened no icon; " << errors();
    const Box iconBox = boxOf(*icon);
    ASSERT_LT(iconBox.x + iconBox.w, figure.x - 4) << "the icon stands where the cover is";
    Shot shot;
    EXPECT_TRUE(pollUntil([&] {
        shot = server->screenshot();
        return !shot.empty() && notCover(shot, iconBox) > iconBox.w * iconBox.h / 2;
    })) << "the icon shows over the covering window";
    EXPECT_TRUE(savePNG(shotPath("icon-in-front"), shot));
    const XWindow iconWindow = server->findByRole("icon");
    if (iconWindow) {
        EXPECT_GT(stackingPlace(server->display(), iconWindow), stackingPlace(server->display(), cover));
        const std::string time = server->property(iconWindow, "_NET_WM_USER_TIME").value_or("none");
        EXPECT_TRUE(time != "0" && time != "none") << time;
    }
    closeCover(cover);
}

// Started by a launcher with a startup notification: the figure names the launch (and
// its moment) to the window manager, and once it shows the launcher hears that the
// launch is over ("remove:"), in pieces that make one message.
TEST_F(X11Program, AStartupNotificationIsTakenUpAndEndedWhenTheFigureShows)
{
    endRun(false);
    makeFolder("x11-program-" + wmName());
    Display *dpy = server->display();
    const XWindow root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, PropertyChangeMask);
    XSync(dpy, False);
    const Atom begin = XInternAtom(dpy, "_NET_STARTUP_INFO_BEGIN", False),
               more = XInternAtom(dpy, "_NET_STARTUP_INFO", False);
    const std::string id = "launcher-" + std::to_string(getpid()) + " \"x\"_TIME4321";
    setenv("DESKTOP_STARTUP_ID", id.c_str(), 1);
    start({"BUBBLEPOS=NONE"});
    unsetenv("DESKTOP_STARTUP_ID");
    std::string message;
    bool complete = false;
    pollUntil([&] {
        while (!complete && XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type != ClientMessage || (e.xclient.message_type != begin && e.xclient.message_type != more))
                continue;
            if (e.xclient.message_type == begin)
                message.clear();
            const char *bytes = e.xclient.data.b;
            const std::size_t length = strnlen(bytes, 20);
            message.append(bytes, length);
            complete = length < 20;
        }
        return complete;
    });
    XSelectInput(dpy, root, NoEventMask);
    EXPECT_TRUE(complete) << "no whole startup message came; " << message;
    EXPECT_EQ(message, "remove: ID=\"launcher-" + std::to_string(getpid()) + " \\\"x\\\"_TIME4321\"");
    const XWindow main = server->findByRole("Main");
    ASSERT_NE(main, 0u) << errors();
    EXPECT_EQ(server->property(main, "_NET_STARTUP_ID").value_or("none"), id);
    EXPECT_EQ(server->property(main, "_NET_WM_USER_TIME").value_or("none"), "4321");
}

// The figure and the icon of the hidden program stand on the desktop: no task bar,
// pager or window switcher lists them, and neither asks for attention. A window
// manager keeps only the states it knows; without one all of them stay as set.
TEST_F(X11Program, TheFigureAndItsIconAreInNoTaskBarPagerOrSwitcher)
{
    int px = 0, py = 0;
    awaitFigurePoint(px, py);
    ASSERT_FALSE(HasFailure());
    auto checkStates = [&](const char *role) {
        SCOPED_TRACE(role);
        const XWindow w = server->findByRole(role);
        ASSERT_NE(w, 0u);
        const std::string state = server->property(w, "_NET_WM_STATE").value_or("");
        for (const char *wanted : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
            EXPECT_NE(state.find(wanted), std::string::npos) << wanted << " in " << state;
        if (!hasWindowManager(server)) {
            EXPECT_NE(state.find("_KDE_NET_WM_STATE_SKIP_SWITCHER"), std::string::npos) << state;
        }
        EXPECT_EQ(state.find("_NET_WM_STATE_DEMANDS_ATTENTION"), std::string::npos) << state;
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(server->display(), w, &a));
        EXPECT_FALSE(a.override_redirect) << "an ordinary window that a window manager manages";
    };
    checkStates("Main");
    EXPECT_EQ(server->property(server->findByRole("Main"), "_GTK_FRAME_EXTENTS").value_or("none"), "0 0 0 0");
    const std::size_t from = openProjectMenu(px, py);
    ASSERT_NE(from, 0u);
    std::optional<MarshRecordEntry> hide = awaitItem(from, "Hide");
    ASSERT_TRUE(hide) << errors();
    clickItem(*hide);
    ASSERT_TRUE(pollUntil([] { return server->findByRole("icon") != 0; })) << "the icon shows; " << errors();
    checkStates("icon");
}
