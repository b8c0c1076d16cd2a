// The toolkit's visual half on either display: layout, buttons, keys, drags, context
// and application menus, snapshots, missing children, bubbles, requesters, the about
// and settings windows. The fixture and how the display is chosen: visualfixture.h.
#include "visualfixture.h"

namespace visualtest {

TEST_F(VisualTest, LayoutFollowsTheSizeLimitsOfTheChildren)
{
    Ui ui = build();
    ASSERT_NE(ui.app, nullptr);
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    ASSERT_EQ(attr(ui.win, MUIA_Window_Open), 1u);
    struct Window *w = (struct Window *)attr(ui.win, MUIA_Window_Window);
    ASSERT_NE(w, nullptr);

    EXPECT_EQ(_width(ui.probe), WORD(PROBE_WIDTH));
    EXPECT_EQ(_height(ui.probe), WORD(PROBE_HEIGHT));
    // The probe is the widest child and cannot stretch: the group is exactly its width
    // wide, and every stretchable child fills that width.
    EXPECT_EQ(_mwidth(ui.root), WORD(PROBE_WIDTH));
    for (Object *child : {ui.text, ui.bar, ui.button})
        EXPECT_EQ(_width(child), _mwidth(ui.root));
    EXPECT_EQ(_height(ui.bar), 2) << "a separator with weight 0 takes no spare height";
    // Children follow one another from the top of the inner box, with equal gaps.
    const WORD gap = WORD(_top(ui.bar) - _bottom(ui.text) - 1);
    EXPECT_GE(gap, 0);
    EXPECT_EQ(_top(ui.text), _mtop(ui.root));
    EXPECT_EQ(_top(ui.button) - _bottom(ui.bar) - 1, gap);
    EXPECT_EQ(_top(ui.probe) - _bottom(ui.button) - 1, gap);
    EXPECT_EQ(_bottom(ui.probe), _mbottom(ui.root));
    // The inner box of the framed button lies inside its box; text is as high as its lines.
    EXPECT_GT(_mleft(ui.button), _left(ui.button));
    EXPECT_LT(_mright(ui.button), _right(ui.button));
    EXPECT_EQ(_minheight(ui.text), _maxheight(ui.text));
    EXPECT_EQ(_defheight(ui.text), 2 * (_defheight(ui.button) - _subheight(ui.button)))
        << "two lines of text are twice as high as the button's one";
    // The window is as big as the root wants, plus the margin and intuition's borders.
    EXPECT_GE(w->Width - w->BorderLeft - w->BorderRight, _width(ui.root));
    EXPECT_EQ(_app(ui.probe), ui.app);
    EXPECT_EQ(_win(ui.probe), ui.win);
    EXPECT_EQ(_window(ui.probe), w);
    EXPECT_NE(_screen(ui.probe), nullptr);
    EXPECT_EQ(_rp(ui.probe), w->RPort);
    // The probe's own colour where it is, and the display shows the window exactly as
    // the toolkit drew it into the screen.
    pump(ui.app);
    LONG px, py;
    middleOf(ui.win, ui.probe, &px, &py);
    EXPECT_EQ(MarshScreenPixel(px, py), 0x3080C0u);
    // Under a window manager the window is mapped when the manager lets it, and what
    // was sent before that comes again when the server asks for it: so the check
    // waits (within the time limit) for the display to show the picture.
    int differing = -1;
    auto displayAgrees = [&] {
        ULONG shownW = 0, shownH = 0;
        const std::vector<ULONG> shown = MarshDisplayedPixels(&shownW, &shownH);
        differing = shown.empty() ? -1 : 0;
        for (LONG y = std::max<LONG>(w->TopEdge, 0);
             !shown.empty() && y < std::min<LONG>(w->TopEdge + w->Height, LONG(shownH)); y++)
            for (LONG x = std::max<LONG>(w->LeftEdge, 0); x < std::min<LONG>(w->LeftEdge + w->Width, LONG(shownW)); x++)
                differing += shown[std::size_t(y) * shownW + std::size_t(x)] != MarshScreenPixel(x, y);
        return differing == 0;
    };
    EXPECT_TRUE(pumpUntil(ui.app, displayAgrees))
        << differing << " pixels of the window that the display shows otherwise";
    EXPECT_TRUE(MarshSaveScreenPNG(shotPath("visual-window.png").c_str()));
    MUI_DisposeObject(ui.app);
}

// Follows a press that is abandoned and then a complete click, since only the second may raise the
// request.
TEST_F(VisualTest, AClickOnTheButtonRaisesTheCloseRequestAndOnlyThat)
{
    Ui ui = build();
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    LONG x, y;
    middleOf(ui.win, ui.button, &x, &y);
    std::vector<IPTR> pressedSeen;
    // Pressed goes TRUE and then FALSE; a press let go outside is no click.
    MarshInjectMove(x, y);
    // The press is sent without its release and pumped by itself; otherwise the state between the
    // two could not be observed.
    MarshInjectButton(MARSH_BUTTON_LEFT, TRUE);
    pump(ui.app);
    EXPECT_EQ(attr(ui.button, MUIA_Pressed), 1u);
    EXPECT_EQ(attr(ui.button, MUIA_Selected), 1u);
    // 200 pixels further down is outside the button. Dragging there must clear the selection, and
    // the release must then count for nothing.
    MarshInjectMove(x, y + 200);
    MarshInjectButton(MARSH_BUTTON_LEFT, FALSE);
    pump(ui.app);
    EXPECT_EQ(attr(ui.button, MUIA_Selected), 0u);
    EXPECT_EQ(attr(ui.win, MUIA_Window_CloseRequest), 0u) << "let go outside the button";

    MarshInjectClick(MARSH_BUTTON_LEFT, x, y);
    pump(ui.app);
    // The request is only an attribute that the program can watch; acting on it is the program's
    // part, which is why the window is still open on the next line.
    EXPECT_EQ(attr(ui.win, MUIA_Window_CloseRequest), 1u);
    EXPECT_EQ(attr(ui.win, MUIA_Window_Open), 1u) << "a window never closes by itself";
    MUI_DisposeObject(ui.app);
}

// Two ways to press a button from the keyboard: Return, which needs the button to be active, and
// its underlined letter, which does not.
TEST_F(VisualTest, KeysPressTheActiveObjectAndTheShortcutLetter)
{
    struct Case {
        const char *name;
        const char *key;
        // Whether the button is made the active object first, followed by whether the key should
        // raise the close request.
        bool makeActive;
        bool closes;
    };
    const Case cases[] = {
        {"return on the active button", "return", true, true},
        {"return with no active object", "return", false, false},
        {"the underlined letter", "c", false, true},
        {"another letter", "x", false, false},
    };
    // Each case builds its own interface, because the close request stays set once raised and
    // would make a later case appear to have worked.
    for (const Case &c : cases) {
        Ui ui = build();
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        if (c.makeActive)
            SetAttrs(ui.win, MUIA_Window_ActiveObject, ui.button, TAG_DONE);
        MarshInjectKeyName(c.key);
        pump(ui.app);
        EXPECT_EQ(attr(ui.win, MUIA_Window_CloseRequest) != 0, c.closes) << c.name;
        MUI_DisposeObject(ui.app);
    }
}

// The whole drag is queued before the events are handled, so it covers several moves in one go as
// well as the final release.
TEST_F(VisualTest, DraggingTheFigureMovesTheWindowAndReportsOneGadgetUp)
{
    Ui ui = build();
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    struct Window *w = (struct Window *)attr(ui.win, MUIA_Window_Window);
    // The position is noted before the drag, as the same window structure shows the new one
    // afterwards.
    const WORD left = w->LeftEdge, top = w->TopEdge;
    LONG x, y;
    middleOf(ui.win, ui.probe, &x, &y);
    MarshInjectMove(x, y);
    MarshInjectButton(MARSH_BUTTON_LEFT, TRUE);
    // Both moves are measured from the point of the press, so the window must end 60 to the right
    // and 40 down. Adding up the two offsets, or losing track because the window moves under the
    // pointer, would give another result.
    MarshInjectMove(x + 30, y + 20);
    MarshInjectMove(x + 60, y + 40);
    MarshInjectButton(MARSH_BUTTON_LEFT, FALSE);
    pump(ui.app);
    EXPECT_EQ(w->LeftEdge, left + 60);
    EXPECT_EQ(w->TopEdge, top + 40);
    // The moves in between must not be reported as releases; the figure hears of the end of the
    // drag once.
    EXPECT_EQ(probeData(ui.probe)->gadgetUps, 1);
    MUI_DisposeObject(ui.app);
}

TEST_F(VisualTest, TheContextMenuReachesContextMenuChoiceWithTheItemsUserData)
{
    Ui ui = build();
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    LONG x, y;
    middleOf(ui.win, ui.probe, &x, &y);
    const std::string shot = shotPath("visual-menu.png");
    ASSERT_TRUE(MarshRunScript(("wait 20\nsnapshot " + shot + "\nwait 20\nchoose Visit\n").c_str(), "menu"));
    MarshInjectMove(x, y);
    MarshInjectButton(MARSH_BUTTON_RIGHT, TRUE);
    MarshInjectButton(MARSH_BUTTON_RIGHT, FALSE);
    pump(ui.app);
    ASSERT_EQ(probeData(ui.probe)->choices.size(), 1u);
    EXPECT_EQ(probeData(ui.probe)->choices[0], VISIT_DATA);
    // The application's menus follow the figure's own, as submenus.
    std::vector<std::string> labels;
    for (const MarshRecordEntry &item : recordsOf("item"))
        labels.push_back(*item.find("label"));
    for (const char *wanted : {"Visit", "Elsewhere", "Project", "Preferences"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), wanted), labels.end()) << wanted;
    EXPECT_EQ(std::find(labels.begin(), labels.end(), "Links"), labels.end()) << "a title is no item";
    EXPECT_TRUE(std::filesystem::exists(shot));
    MUI_DisposeObject(ui.app);
}

TEST_F(VisualTest, TheApplicationsMenusAreReachableByMouseAndByShortcut)
{
    Ui ui = build();
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    Object *pause = (Object *)DoMethod(ui.strip, MUIM_FindUData, 209);
    ASSERT_NE(pause, nullptr);
    int triggers = 0;
    DoMethod(
        pause, MUIM_Notify, MUIA_Menuitem_Trigger, MUIV_EveryTime, MUIV_Notify_Self, 3, MUIM_CallHook,
        +[](Object *, IPTR *words) -> IPTR {
            ++*(int *)words[0];
            return 0;
        },
        &triggers);

    MarshInjectKeyName("ctrl+p");
    pump(ui.app);
    EXPECT_EQ(attr(pause, MUIA_Menuitem_Checked), 1u) << "Ctrl+P toggles the item on";
    EXPECT_EQ(triggers, 1);

    // By mouse: the right button anywhere, then the submenu, then the item.
    LONG x, y;
    middleOf(ui.win, ui.text, &x, &y);
    ASSERT_TRUE(MarshRunScript("wait 20\nchoose Project\nwait 20\nchoose Pause\n", "menus"));
    MarshInjectMove(x, y);
    MarshInjectButton(MARSH_BUTTON_RIGHT, TRUE);
    MarshInjectButton(MARSH_BUTTON_RIGHT, FALSE);
    pump(ui.app);
    EXPECT_EQ(attr(pause, MUIA_Menuitem_Checked), 0u) << "chosen again, it toggles off";
    EXPECT_EQ(triggers, 2);

    // Esc dismisses a menu without a choice.
    ASSERT_TRUE(MarshRunScript("wait 20\nkey esc\n", "dismiss"));
    MarshInjectMove(x, y);
    MarshInjectButton(MARSH_BUTTON_RIGHT, TRUE);
    MarshInjectButton(MARSH_BUTTON_RIGHT, FALSE);
    pump(ui.app);
    EXPECT_EQ(triggers, 2);
    MUI_DisposeObject(ui.app);
}

TEST_F(VisualTest, ASubmenuOpensWhereThePointerRestsAndEscClosesEveryLevel)
{
    Ui ui = build();
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    LONG x, y;
    middleOf(ui.win, ui.text, &x, &y);
    auto showMenu = [&](const std::string &script) {
        MarshClearRecords();
        ASSERT_TRUE(MarshRunScript(script.c_str(), "hover"));
        MarshInjectMove(x, y);
        MarshInjectButton(MARSH_BUTTON_RIGHT, TRUE);
        MarshInjectButton(MARSH_BUTTON_RIGHT, FALSE);
        pump(ui.app);
    };
    // The menu opens where it was asked for, so one look tells where its entries are.
    showMenu("wait 20\nkey esc\n");
    auto middleOfItem = [](const std::string &label) {
        for (const MarshRecordEntry &item : recordsOf("item"))
            if (*item.find("label") == label)
                return std::to_string(number(item, "x") + number(item, "w") / 2) + " " +
                       std::to_string(number(item, "y") + number(item, "h") / 2);
        return std::string("-1 -1");
    };
    const std::string project = middleOfItem("Project"), preferences = middleOfItem("Preferences");
    ASSERT_NE(project, "-1 -1");
    ASSERT_NE(preferences, "-1 -1");

    struct Case {
        const char *name;
        std::string moves;
        std::vector<std::string> shown, notShown;  // items of the submenus
        size_t levels;                             // menu windows that opened
    };
    // clang-format off
    const Case cases[] = {
        {"resting on an entry opens its submenu",
         "move " + project + "\nwait 300\nsnapshot " + shotPath("visual-menu-hover.png") + "\n", {"Pause", "Quit"},
         {"Snapshot"}, 2},
        {"passing over an entry opens nothing", "move " + project + "\nwait 60\nmove " + preferences + "\nwait 300\n",
         {"Snapshot"}, {"Pause"}, 2},
        {"a short rest opens nothing", "move " + project + "\nwait 60\n", {}, {"Pause", "Snapshot"}, 1},
        {"resting on another entry changes the submenu",
         "move " + project + "\nwait 300\nmove " + preferences + "\nwait 300\n", {"Pause", "Snapshot"}, {}, 3},
    };
    // clang-format on
    Object *pause = (Object *)DoMethod(ui.strip, MUIM_FindUData, 209);
    for (const Case &c : cases) {
        showMenu("wait 20\n" + c.moves + "key esc\n");
        std::vector<std::string> labels;
        for (const MarshRecordEntry &item : recordsOf("item"))
            labels.push_back(*item.find("label"));
        for (const std::string &label : c.shown)
            EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << c.name << ": " << label;
        for (const std::string &label : c.notShown)
            EXPECT_EQ(std::find(labels.begin(), labels.end(), label), labels.end()) << c.name << ": " << label;
        // Esc closed every level that was open.
        std::vector<std::string> menus, closed;
        for (const MarshRecordEntry &opened : recordsOf("window-open"))
            if (*opened.find("role") == "menu")
                menus.push_back(*opened.find("id"));
        for (const MarshRecordEntry &gone : recordsOf("window-close"))
            closed.push_back(*gone.find("id"));
        EXPECT_EQ(menus.size(), c.levels) << c.name;
        for (const std::string &id : menus)
            EXPECT_NE(std::find(closed.begin(), closed.end(), id), closed.end()) << c.name << ": menu window " << id;
        EXPECT_EQ(attr(pause, MUIA_Menuitem_Checked), 0u) << c.name << ": hovering chooses nothing";
    }
    EXPECT_TRUE(std::filesystem::exists(shotPath("visual-menu-hover.png")));
    // The keys are the window's again once the menu is gone.
    MarshInjectKeyName("ctrl+p");
    pump(ui.app);
    EXPECT_EQ(attr(pause, MUIA_Menuitem_Checked), 1u);
    MUI_DisposeObject(ui.app);
}

// An open menu holds pointer and keyboard: a press anywhere outside it closes it and
// does nothing else, on the desktop as on the window it came from (whose drag gadget
// must not start a drag). The keys are the window's again at once.
TEST_F(VisualTest, APressOutsideAnOpenMenuOnlyClosesIt)
{
    struct Case {
        const char *name;
        std::string press;  // script lines, at the place named by the case
        bool onProbe;
    };
    const Case cases[] = {
        {"left on the desktop", "click left 790 590\n", false},
        {"right on the desktop", "click right 790 590\n", false},
        {"left on the figure, then a drag", "", true},
        {"right on the figure", "", true},
    };
    for (const Case &c : cases) {
        Ui ui = build();
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        struct Window *w = (struct Window *)attr(ui.win, MUIA_Window_Window);
        ASSERT_LT(w->LeftEdge + w->Width, 790) << "the window must leave the corner free";
        const WORD left = w->LeftEdge, top = w->TopEdge;
        LONG x, y;
        middleOf(ui.win, ui.probe, &x, &y);
        // The menu opens at the middle of the figure, down and to the right of it.
        const LONG cx = left + _left(ui.probe) + 5, cy = top + _top(ui.probe) + 5;
        const std::string corner = std::to_string(cx) + " " + std::to_string(cy);
        std::string press = c.press;
        if (c.onProbe && std::string(c.name).find("left") == 0)
            press = "move " + corner + "\npress left\nmove " + std::to_string(cx + 40) + " " + std::to_string(cy + 30) +
                    "\nrelease left\n";
        else if (c.onProbe)
            press = "click right " + corner + "\n";
        MarshClearRecords();
        // Ctrl+P reaches the window only once the menu has gone; Esc ends a menu that
        // stayed, so that the loop comes back either way.
        ASSERT_TRUE(
            MarshRunScript(("wait 20\n" + press + "wait 20\nkey ctrl+p\nwait 20\nkey esc\n").c_str(), "outside"));
        MarshInjectMove(x, y);
        MarshInjectButton(MARSH_BUTTON_RIGHT, TRUE);
        MarshInjectButton(MARSH_BUTTON_RIGHT, FALSE);
        pumpUntil(ui.app, [] { return !MarshInputPending(); });
        Object *pause = (Object *)DoMethod(ui.strip, MUIM_FindUData, 209);
        EXPECT_EQ(attr(pause, MUIA_Menuitem_Checked), 1u) << c.name << ": the key after the press is the window's";
        EXPECT_EQ(w->LeftEdge, left) << c.name;
        EXPECT_EQ(w->TopEdge, top) << c.name;
        EXPECT_EQ(probeData(ui.probe)->gadgetUps, 0) << c.name << ": no drag began";
        EXPECT_TRUE(probeData(ui.probe)->choices.empty()) << c.name;
        std::size_t menus = 0;
        for (const MarshRecordEntry &opened : recordsOf("window-open"))
            menus += *opened.find("role") == "menu";
        EXPECT_EQ(menus, 1u) << c.name << ": the press opened no menu of its own";
        MUI_DisposeObject(ui.app);
    }
}

// The desktop may take the keyboard from an open menu (another program's window was
// given it): the menu closes then, and gives the pointer back.
TEST_F(VisualTest, AMenuClosesWhenTheDesktopGivesTheKeyboardToAnotherWindow)
{
    if (displayName() != "x11" || !server->property(DefaultRootWindow(server->display()), "_NET_SUPPORTING_WM_CHECK"))
        GTEST_SKIP() << "the keyboard moves between programs' windows only under a window manager";
    Ui ui = build();
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    Display *dpy = server->display();
    const XWindow other = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 600, 500, 100, 50, 0, 0, 0x2A3B4C);
    XSelectInput(dpy, other, StructureNotifyMask);
    XMapWindow(dpy, other);
    XSync(dpy, False);
    // The window has the keyboard once the window manager has given it.
    ASSERT_TRUE(pumpUntil(ui.app, [&] {
        XWindowAttributes a{};
        return XGetWindowAttributes(dpy, other, &a) && a.map_state == IsViewable;
    }));
    const XWindow ours = server->findByRole("normal");
    ASSERT_NE(ours, 0u);
    XSetInputFocus(dpy, ours, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    LONG x, y;
    middleOf(ui.win, ui.text, &x, &y);
    // Once the menu is up another window gets the keyboard; Ctrl+P then reaches the
    // window only if the menu has gone. Esc ends a menu that stayed.
    std::thread desktop([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        XSetInputFocus(dpy, other, RevertToPointerRoot, CurrentTime);
        XSync(dpy, False);
    });
    ASSERT_TRUE(MarshRunScript("wait 1500\nkey ctrl+p\nwait 100\nkey esc\n", "focus"));
    MarshInjectMove(x, y);
    MarshInjectButton(MARSH_BUTTON_RIGHT, TRUE);
    MarshInjectButton(MARSH_BUTTON_RIGHT, FALSE);
    pumpUntil(ui.app, [] { return !MarshInputPending(); });
    desktop.join();
    Object *pause = (Object *)DoMethod(ui.strip, MUIM_FindUData, 209);
    EXPECT_EQ(attr(pause, MUIA_Menuitem_Checked), 1u) << "the menu closed when the keyboard went elsewhere";
    // The pointer is free again: another client may take it.
    EXPECT_EQ(XGrabPointer(dpy, other, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
              GrabSuccess);
    XUngrabPointer(dpy, CurrentTime);
    XDestroyWindow(dpy, other);
    XSync(dpy, False);
    MUI_DisposeObject(ui.app);
}

// Each block is one run of the application: the first stores a position, the second finds it and
// forgets it, the third starts without it.
TEST_F(VisualTest, ASnapshotSurvivesARestartOfTheApplication)
{
    // Declared outside the blocks to carry the position from one run to the next.
    LONG placedLeft = 0, placedTop = 0;
    {
        Ui ui = build();
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        struct Window *w = (struct Window *)attr(ui.win, MUIA_Window_Window);
        ChangeWindowBox(w, 37, 53, w->Width, w->Height);
        // Read back from the window instead of assuming 37 and 53, because a window manager may
        // put it somewhere else.
        placedLeft = w->LeftEdge;
        placedTop = w->TopEdge;
        // The argument 1 stores the position; the second run passes 0 to forget it.
        EXPECT_TRUE(DoMethod(ui.win, MUIM_Window_Snapshot, 1));
        MUI_DisposeObject(ui.app);
    }
    {
        Ui ui = build();
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        struct Window *w = (struct Window *)attr(ui.win, MUIA_Window_Window);
        EXPECT_EQ(w->LeftEdge, placedLeft);
        EXPECT_EQ(w->TopEdge, placedTop);
        EXPECT_TRUE(DoMethod(ui.win, MUIM_Window_Snapshot, 0));
        // Within the run a reopened window comes back where it was (the figure is
        // reopened after every drag); forgetting the snapshot shows at the next start.
        SetAttrs(ui.win, MUIA_Window_Open, FALSE, TAG_DONE);
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        // Fetched again because closing ended the old window, and the earlier pointer must not be
        // used for the reopened one.
        w = (struct Window *)attr(ui.win, MUIA_Window_Window);
        EXPECT_EQ(w->LeftEdge, placedLeft) << "a reopened window stays where it was";
        EXPECT_EQ(w->TopEdge, placedTop);
        MUI_DisposeObject(ui.app);
    }
    {
        Ui ui = build();
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        struct Window *w = (struct Window *)attr(ui.win, MUIA_Window_Window);
        // The left edge alone is enough to show that the stored position no longer applies.
        EXPECT_NE(w->LeftEdge, placedLeft) << "forgotten: the window is centred again";
        MUI_DisposeObject(ui.app);
    }
}

// Three trees of growing depth, each with one missing child at the bottom. Creation must fail at
// every level up to the top, and the parts that were already made must be freed.
TEST_F(VisualTest, AMissingChildMakesEveryParentFailWithoutLeaks)
{
    Ui warmup = build();  // the classes exist from here on; their records are no leak
    MUI_DisposeObject(warmup.app);
    // Taken after the first interface is gone, so the later comparison counts only what the failed
    // attempts leave behind.
    const ULONG before = MarshLiveBlocks();
    // The arguments are made before the group is, so the text already exists when the group turns
    // out to be incomplete. The caller has no pointer to it, which leaves the failing group to
    // dispose of it.
    Object *group = MUI_NewObject(MUIC_Group, MUIA_Group_Child, MUI_NewObject(MUIC_Text, MUIA_Text_Contents, "kept",
                                                                              TAG_DONE),
                                  MUIA_Group_Child, nullptr, TAG_DONE);
    EXPECT_EQ(group, nullptr);
    // The inner group fails and passes a null root to the window, which has to fail in turn.
    Object *win = MUI_NewObject(MUIC_Window, MUIA_Window_RootObject,
                                MUI_NewObject(MUIC_Group, MUIA_Group_Child, nullptr, TAG_DONE), TAG_DONE);
    EXPECT_EQ(win, nullptr);
    // The same through three levels, with a finished button in the group that must be freed too.
    Object *app = MUI_NewObject(
        MUIC_Application, MUIA_Application_Window,
        MUI_NewObject(MUIC_Window, MUIA_Window_RootObject,
                      MUI_NewObject(MUIC_Group, MUIA_Group_Child, MUI_MakeObject(MUIO_Button, "_Fine"),
                                    MUIA_Group_Child, nullptr, TAG_DONE),
                      TAG_DONE),
        TAG_DONE);
    EXPECT_EQ(app, nullptr);
    EXPECT_EQ(MarshLiveBlocks(), before);
}

// The objects can all be created here; the failure comes only when the window is opened.
TEST_F(VisualTest, AWindowWhoseRootCannotBeSetUpStaysClosed)
{
    Ui ui = build(true);
    ASSERT_NE(ui.app, nullptr);
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    // Open reads back as 0 although it was just set to TRUE, which is how a program finds out that
    // opening failed.
    EXPECT_EQ(attr(ui.win, MUIA_Window_Open), 0u);
    EXPECT_EQ(attr(ui.win, MUIA_Window_Window), 0u);
    // The figure must not be asked to show itself after a setup that failed.
    EXPECT_EQ(probeData(ui.probe)->shows, 0);
    MUI_DisposeObject(ui.app);
}

// Places bubbles at an ordinary point and at two far outside the screen, then checks what becomes
// of one that is still up when its window closes.
TEST_F(VisualTest, BubblesAppearNearTheirPointAndNeverOffScreen)
{
    Ui ui = build();
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    struct Window *w = (struct Window *)attr(ui.win, MUIA_Window_Window);
    struct Screen *screen = w->WScreen;
    struct Case {
        const char *name;
        LONG x, y;  // window coordinates
    };
    // The points are relative to the window, so subtracting its edges gives screen position -500,
    // -500 wherever the window stands.
    const Case cases[] = {
        {"middle of the figure", _left(ui.probe) + _width(ui.probe) / 2, _top(ui.probe) + _height(ui.probe) / 2},
        {"far beyond the top left", -w->LeftEdge - 500, -w->TopEdge - 500},
        {"far beyond the bottom right", screen->Width * 2, screen->Height * 2},
    };
    const char *text = "A phrase long enough to need more than one line in its bubble, so it wraps";
    for (const Case &c : cases) {
        MarshClearRecords();
        APTR bubble = (APTR)DoMethod(ui.probe, MUIM_CreateBubble, c.x, c.y, text, 0);
        ASSERT_NE(bubble, nullptr) << c.name;
        const std::vector<MarshRecordEntry> bubbles = recordsOf("bubble");
        // The records were cleared just before, so exactly one bubble must be there, and element 0
        // can be read.
        ASSERT_EQ(bubbles.size(), 1u) << c.name;
        const MarshRecordEntry &b = bubbles[0];
        EXPECT_EQ(*b.find("text"), text) << c.name;
        // In the record, x and y are the point that was asked for, turned into screen coordinates
        // and not limited to the screen; left and top are where the bubble was really put.
        EXPECT_EQ(number(b, "x"), w->LeftEdge + c.x) << c.name;
        const LONG left = number(b, "left"), top = number(b, "top"), width = number(b, "width"),
                   height = number(b, "height");
        EXPECT_GE(left, 0) << c.name;
        EXPECT_GE(top, 0) << c.name;
        EXPECT_LE(left + width, screen->Width) << c.name;
        EXPECT_LE(top + height, screen->Height) << c.name;
        EXPECT_GT(height, 2 * 13) << c.name << ": the long text wraps onto several lines";
        // Compares the pointers and not the text, which is enough to pick out the first case. The
        // other two points are off the screen, so their bubbles cannot be near them.
        if (c.name == cases[0].name) {
            // On screen the bubble touches its point's neighbourhood: a corner within reach.
            const LONG px = number(b, "x"), py = number(b, "y");
            EXPECT_LE(std::abs(left - px), 16) << c.name;
            // The bubble may stand above the point, with its bottom edge close by, or below it,
            // with its top edge close by.
            EXPECT_TRUE(std::abs(top + height - py) <= 16 || std::abs(top - py) <= 16) << c.name;
            EXPECT_TRUE(MarshSaveScreenPNG(shotPath("visual-bubble.png").c_str()));
        }
        DoMethod(ui.probe, MUIM_DeleteBubble, bubble);
        DoMethod(ui.probe, MUIM_DeleteBubble, bubble);  // a second delete is harmless
    }
    // A bubble still up when the window closes goes with it.
    MarshClearRecords();
    // Deliberately not deleted, so that closing the window has to deal with it.
    ASSERT_NE(DoMethod(ui.probe, MUIM_CreateBubble, 10, 10, "left over", 0), 0u);
    SetAttrs(ui.win, MUIA_Window_Open, FALSE, TAG_DONE);
    // Because the records were cleared before the bubble was made, the count covers just this
    // closing.
    EXPECT_EQ(recordsOf("window-close").size(), 2u) << "the bubble's window and the window itself";
    EXPECT_EQ(DoMethod(ui.probe, MUIM_CreateBubble, 10, 10, "closed", 0), 0u) << "no bubble without a window";
    MUI_DisposeObject(ui.app);
}

TEST_F(VisualTest, RequestersAreAnsweredByKeyAndByClick)
{
    Ui ui = build();
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    struct Case {
        const char *name;
        const char *gadgets;
        const char *script;
        LONG want;
    };
    const Case cases[] = {
        {"return takes the marked default", "_Yes|*_Maybe|_No", "key return", 2},
        {"return without a mark takes the rightmost", "_Yes|_No", "key return", 0},
        {"esc takes the last", "*_Yes|_Maybe|_No", "key esc", 0},
        {"the underlined letter", "_Yes|_Maybe|_No", "key m", 2},
        {"a click on the first", "_Yes|_Maybe|_No", "choose Yes", 1},
        {"a click on the last", "_Yes|_Maybe|_No", "choose No", 0},
    };
    for (const Case &c : cases) {
        MarshClearRecords();
        ASSERT_TRUE(MarshRunScript((std::string("wait 20\n") + c.script + "\n").c_str(), c.name));
        const IPTR args[] = {(IPTR) "world", 3};
        const LONG got = MUI_RequestA(ui.app, ui.win, 0, "Question", c.gadgets, "Hello %s,\npick one of %ld.", args, 2);
        EXPECT_EQ(got, c.want) << c.name;
        const std::vector<MarshRecordEntry> shown = recordsOf("requester");
        ASSERT_EQ(shown.size(), 1u) << c.name;
        EXPECT_EQ(*shown[0].find("body"), "Hello world,\npick one of 3.") << c.name;
        EXPECT_EQ(*shown[0].find("title"), "Question") << c.name;
    }
    ASSERT_TRUE(
        MarshRunScript(("wait 20\nsnapshot " + shotPath("visual-requester.png") + "\nkey return\n").c_str(), "shot"));
    MUI_RequestA(ui.app, ui.win, 0, "Pondering", "*_Continue|_Stop", "The quick brown fox\njumps over the lazy dog.",
                 nullptr, 0);
    EXPECT_TRUE(std::filesystem::exists(shotPath("visual-requester.png")));
    MUI_DisposeObject(ui.app);
}

// The test has no pointer to the about window, so it finds it in the application's list and then
// closes it from the keyboard.
TEST_F(VisualTest, TheToolkitsAboutWindowClosesWithItsButton)
{
    Ui ui = build();
    DoMethod(ui.app, MUIM_Application_AboutMUI, ui.win);
    auto *list = (struct MinList *)attr(ui.app, MUIA_Application_WindowList);
    Object *about = nullptr;
    // The list holds nodes inside the objects, so each one is converted back to its object;
    // whichever is not the test's own window is taken as the about window.
    for (struct MinNode *node = GetHead(list); node; node = GetSucc(node))
        if (OBJECT_FROM_NODE(node) != ui.win)
            about = OBJECT_FROM_NODE(node);
    ASSERT_NE(about, nullptr) << "the about window is one of the application's windows";
    EXPECT_EQ(attr(about, MUIA_Window_Open), 1u);
    // The test's own window has not been opened here, so the key is meant for the about window.
    MarshInjectKeyName("return");
    pump(ui.app);
    EXPECT_EQ(attr(about, MUIA_Window_Open), 0u);
    MUI_DisposeObject(ui.app);
}

// Changes the bubble size through the settings window and measures the effect on a real bubble,
// not on the stored number.
TEST_F(VisualTest, TheSettingsWindowStoresTheBubbleSize)
{
    Ui ui = build();
    EXPECT_TRUE(DoMethod(ui.app, MUIM_Application_OpenConfigWindow, 0));
    ASSERT_TRUE(MarshRunScript("choose Larger\nwait 10\nchoose Larger\nwait 10\nchoose Save\n", "settings"));
    // Waits for both conditions, because the input may be used up before the window has closed.
    EXPECT_TRUE(pumpUntil(ui.app, [] { return !MarshInputPending() && !recordsOf("window-close").empty(); }));
    // The main window has not been opened yet, so the only closing on record is that of the
    // settings window.
    ASSERT_EQ(recordsOf("window-close").size(), 1u) << "Save closes the settings window";
    // A bubble now uses the larger text: it is taller than one made with the default.
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    MarshClearRecords();
    // The bubble is deleted as soon as it is made; its record stays, and the height is read from
    // there.
    DoMethod(ui.probe, MUIM_DeleteBubble, DoMethod(ui.probe, MUIM_CreateBubble, 10, 10, "size", 0));
    const LONG larger = number(recordsOf("bubble").at(0), "height");
    // Removing the stored settings brings back the defaults for the next bubble in the same run,
    // which gives a normal height to compare with and needs no restart.
    std::filesystem::remove_all(config / "VISUALTEST");
    MarshClearRecords();
    DoMethod(ui.probe, MUIM_DeleteBubble, DoMethod(ui.probe, MUIM_CreateBubble, 10, 10, "size", 0));
    const LONG normal = number(recordsOf("bubble").at(0), "height");
    EXPECT_GT(larger, normal);
    MUI_DisposeObject(ui.app);
}

}  // namespace visualtest
