// Input on the headless display: pointer buttons, keys with modifiers, gadgets, the
// drag handle, shared ports and the freeing of messages.
#include "displayfixture.h"

#include <marsh/classes.h>

using namespace displaytest;

namespace {

// Adds gadget ownership to Headless: gadgets made for a test stay in gadgets_ until its windows
// are gone.
class Input : public Headless {
protected:
    // Makes a button that acts as a window's drag bar, in window coordinates, and keeps it for
    // TearDown. The caller adds it to a window but must not dispose of it. Returns NULL if the
    // object could not be made.
    Object *dragHandle(int x, int y, int w, int h)
    {
        Object *g = NewObject(nullptr, "buttongclass", GA_Left, x, GA_Top, y, GA_Width, w, GA_Height, h, GA_SysGType,
                              GTYP_WDRAGGING, GA_Immediate, TRUE, TAG_DONE);
        if (g)
            gadgets_.push_back(g);
        return g;
    }

    void TearDown() override
    {
        Headless::TearDown();  // windows first: a window's gadgets must outlive it
        for (Object *g : gadgets_)
            DisposeObject(g);
    }

    // Owned here. A test that makes its own gadgets has to push them too, or they are not disposed
    // of.
    std::vector<Object *> gadgets_;
};

}  // namespace

TEST_F(Input, ButtonsArriveWithWindowRelativePlaces)
{
    // With the window at 50,40, a click at 60,45 arrives as 10,5. The second click, at 149,119, is
    // the last pixel of the 100 by 80 window and arrives as 99,79, so the far edge is covered as
    // well.
    struct Window *w = openPlain(50, 40, 100, 80, IDCMP_MOUSEBUTTONS);
    ASSERT_NE(w, nullptr);
    MarshInjectClick(MARSH_BUTTON_LEFT, 60, 45);
    MarshInjectClick(MARSH_BUTTON_RIGHT, 149, 119);
    MarshInjectClick(MARSH_BUTTON_LEFT, 5, 5);  // the desktop: nobody hears it
    MarshProcessInput();
    auto got = drain(w->UserPort);
    struct Want {
        UWORD code;
        WORD x, y;
        UWORD qualifierHas;
    };
    const Want want[] = {{SELECTDOWN, 10, 5, IEQUALIFIER_LEFTBUTTON},
                         {SELECTUP, 10, 5, 0},
                         {MENUDOWN, 99, 79, IEQUALIFIER_RBUTTON},
                         {MENUUP, 99, 79, 0}};
    ASSERT_EQ(got.size(), std::size(want));
    for (std::size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].cls, IDCMP_MOUSEBUTTONS) << i;
        EXPECT_EQ(got[i].code, want[i].code) << i;
        EXPECT_EQ(got[i].x, want[i].x) << i;
        EXPECT_EQ(got[i].y, want[i].y) << i;
        // Checks that the wanted bits are set and ignores others. A want of 0, as for the two
        // releases, accepts any qualifier.
        EXPECT_EQ(got[i].qualifier & want[i].qualifierHas, want[i].qualifierHas) << i;
        EXPECT_EQ(got[i].window, w) << i;
    }
}

TEST_F(Input, ARelaseGoesToTheWindowThePressWentTo)
{
    // Both windows ask for buttons and moves, so b would be able to report the release if it were
    // sent there.
    struct Window *a = openPlain(0, 0, 100, 100, IDCMP_MOUSEBUTTONS | IDCMP_MOUSEMOVE);
    struct Window *b = openPlain(150, 0, 100, 100, IDCMP_MOUSEBUTTONS | IDCMP_MOUSEMOVE);
    ASSERT_TRUE(a && b);
    MarshInjectMove(50, 50);
    // MarshInjectButton carries no place: it acts where the last injected move left the pointer,
    // so each move has to come first.
    MarshInjectButton(MARSH_BUTTON_LEFT, TRUE);
    MarshInjectMove(200, 50);
    MarshInjectButton(MARSH_BUTTON_LEFT, FALSE);
    MarshProcessInput();
    auto gotA = drain(a->UserPort), gotB = drain(b->UserPort);
    // An ASSERT, because the lines below index the second message.
    ASSERT_EQ(only(gotA, IDCMP_MOUSEBUTTONS).size(), 2u);
    EXPECT_EQ(only(gotA, IDCMP_MOUSEBUTTONS)[1].code, SELECTUP);
    // The release happens over b but is measured from a, whose left edge is 0, so x is 200 and
    // lies outside a's 100 columns.
    EXPECT_EQ(only(gotA, IDCMP_MOUSEBUTTONS)[1].x, 200);
    EXPECT_TRUE(only(gotB, IDCMP_MOUSEBUTTONS).empty());
}

// A key that makes a character arrives as IDCMP_VANILLAKEY if the window asked for it, with the
// modifiers already worked into the code: ctrl+q is 0x11, which is 'q' (0x71) with its upper three
// bits cleared. Keys without a character, such as the arrows and f10, arrive as IDCMP_RAWKEY. A
// window that asked for raw keys alone gets the plain 'q' or 'x', and the modifiers show in the
// qualifier.
TEST_F(Input, KeysArriveWithTheirModifiers)
{
    struct Case {
        const char *name;
        ULONG idcmp;
        ULONG cls;
        UWORD code;
        UWORD qualifier;
    };
    const Case cases[] = {
        {"a", IDCMP_VANILLAKEY | IDCMP_RAWKEY, IDCMP_VANILLAKEY, 'a', 0},
        {"shift+a", IDCMP_VANILLAKEY | IDCMP_RAWKEY, IDCMP_VANILLAKEY, 'A', IEQUALIFIER_LSHIFT},
        {"ctrl+q", IDCMP_VANILLAKEY | IDCMP_RAWKEY, IDCMP_VANILLAKEY, 0x11, IEQUALIFIER_CONTROL},
        {"ctrl+q", IDCMP_RAWKEY, IDCMP_RAWKEY, 'q', IEQUALIFIER_CONTROL},
        {"alt+left", IDCMP_VANILLAKEY | IDCMP_RAWKEY, IDCMP_RAWKEY, RAWKEY_LEFT, IEQUALIFIER_LALT},
        {"f10", IDCMP_VANILLAKEY | IDCMP_RAWKEY, IDCMP_RAWKEY, RAWKEY_F1 + 9, 0},
        {"return", IDCMP_VANILLAKEY, IDCMP_VANILLAKEY, '\r', 0},
        {"esc", IDCMP_RAWKEY, IDCMP_RAWKEY, RAWKEY_ESCAPE, 0},
        {"ctrl+shift+x", IDCMP_RAWKEY, IDCMP_RAWKEY, 'x', IEQUALIFIER_CONTROL | IEQUALIFIER_LSHIFT},
    };
    for (const Case &c : cases) {
        // Each case has its own window, because the classes asked for differ, and it is opened
        // active because keys go to the active window.
        struct Window *w = open(WA_Left, 10, WA_Top, 10, WA_Width, 50, WA_Height, 50, WA_Borderless, TRUE, WA_IDCMP,
                                c.idcmp, WA_Activate, TRUE, TAG_DONE);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(MarshInjectKeyName(c.name)) << c.name;
        MarshProcessInput();
        auto got = drain(w->UserPort);
        // Exactly one message: neither the modifier nor the release of the key adds one.
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].cls, c.cls) << c.name;
        EXPECT_EQ(got[0].code, c.code) << c.name;
        EXPECT_EQ(got[0].qualifier, c.qualifier) << c.name;
        close(w);
    }
    // A name is refused as a whole if any part is unknown or if no key follows the modifier.
    for (const char *bad : {"", "ctrl+", "hyper+a", "f13", "bogus"})
        EXPECT_FALSE(MarshInjectKeyName(bad)) << "'" << bad << "'";
}

TEST_F(Input, KeysGoToTheActiveWindowAndAClickMovesTheFocus)
{
    const ULONG idcmp = IDCMP_VANILLAKEY | IDCMP_ACTIVEWINDOW | IDCMP_INACTIVEWINDOW;
    struct Window *a = open(WA_Left, 0, WA_Top, 0, WA_Width, 60, WA_Height, 60, WA_Borderless, TRUE, WA_IDCMP, idcmp,
                            WA_Activate, TRUE, TAG_DONE);
    struct Window *b = openPlain(100, 0, 60, 60, idcmp);
    ASSERT_TRUE(a && b);
    // Opening b second did not take the focus, so the click below is what moves it.
    EXPECT_NE(a->Flags & WFLG_WINDOWACTIVE, 0u);
    // The text, the click and the second text are queued together and handled in a single
    // MarshProcessInput. Each key must therefore go to the window that is active when its turn
    // comes, not to the one active at the end.
    MarshInjectText("x");
    MarshInjectClick(MARSH_BUTTON_LEFT, 120, 20);
    MarshInjectText("y");
    MarshProcessInput();
    auto gotA = drain(a->UserPort), gotB = drain(b->UserPort);
    ASSERT_EQ(only(gotA, IDCMP_VANILLAKEY).size(), 1u);
    EXPECT_EQ(only(gotA, IDCMP_VANILLAKEY)[0].code, 'x');
    EXPECT_EQ(only(gotA, IDCMP_INACTIVEWINDOW).size(), 1u);
    ASSERT_EQ(only(gotB, IDCMP_VANILLAKEY).size(), 1u);
    EXPECT_EQ(only(gotB, IDCMP_VANILLAKEY)[0].code, 'y');
    EXPECT_EQ(only(gotB, IDCMP_ACTIVEWINDOW).size(), 1u);
    EXPECT_EQ(a->Flags & WFLG_WINDOWACTIVE, 0u);
    EXPECT_NE(b->Flags & WFLG_WINDOWACTIVE, 0u);
}

TEST_F(Input, TheDragHandleMovesTheWindowAndReportsOneGadgetUp)
{
    struct Case {
        const char *name;
        // The press is at 50,40 in a window at 40,30, so the pointer holds it 10,10 from its
        // corner. A path ending at 100,90 leaves the window at 90,80, and one ending at 1000,1000
        // is stopped where the 60 by 50 window still fits on the screen.
        std::vector<std::pair<int, int>> path;  // pointer places after the press
        int wantX, wantY;
    };
    const Case cases[] = {
        {"click without moving", {}, 40, 30},
        {"drag", {{70, 50}, {100, 90}}, 90, 80},
        {"drag and back", {{140, 120}, {50, 40}}, 40, 30},
        {"drag past the edge", {{1000, 1000}}, SCREEN_W - 60, SCREEN_H - 50},
    };
    for (const Case &c : cases) {
        struct Window *w = openPlain(40, 30, 60, 50, IDCMP_GADGETUP | IDCMP_MOUSEBUTTONS | IDCMP_CHANGEWINDOW);
        ASSERT_NE(w, nullptr);
        // Filled in one colour so that the checks after the drag can find the window's picture at
        // its new place.
        fill(w, MARSH_PEN_TEXT, 0, 0, 59, 49);
        Object *g = dragHandle(0, 0, 60, 50);
        ASSERT_NE(g, nullptr);
        // Position ~0 appends and -1 takes the whole chain. The result is the place the gadget
        // got, 0 in an empty list.
        EXPECT_EQ(AddGList(w, G(g), UWORD(~0), -1, nullptr), 0);
        MarshInjectMove(50, 40);
        MarshInjectButton(MARSH_BUTTON_LEFT, TRUE);
        for (auto [x, y] : c.path)
            MarshInjectMove(x, y);
        MarshInjectButton(MARSH_BUTTON_LEFT, FALSE);
        MarshProcessInput();
        EXPECT_EQ(w->LeftEdge, c.wantX) << c.name;
        EXPECT_EQ(w->TopEdge, c.wantY) << c.name;
        auto got = drain(w->UserPort);
        auto ups = only(got, IDCMP_GADGETUP);
        ASSERT_EQ(ups.size(), 1u) << c.name;
        EXPECT_EQ(ups[0].address, (APTR)g) << c.name;
        // The handle takes the press and the release, so they must not show up as mouse buttons as
        // well.
        EXPECT_TRUE(only(got, IDCMP_MOUSEBUTTONS).empty()) << c.name;
        // One report per drag, however many moves it had: "drag" has two. "drag and back" gets one
        // too although it ends where it began, and a click without moves gets none.
        EXPECT_EQ(only(got, IDCMP_CHANGEWINDOW).size(), c.path.empty() ? 0u : 1u) << c.name;
        EXPECT_TRUE(screenMatches(w->LeftEdge, w->TopEdge, 60, 50, [](int, int) {
            return MarshFixedPenColor(MARSH_PEN_TEXT);
        })) << c.name;
        EXPECT_TRUE(displayEqualsScreen()) << c.name;
        // The gadget is taken off while the window is still open. It stays in gadgets_, so each
        // round adds one more object for TearDown to dispose of.
        EXPECT_EQ(RemoveGadget(w, G(g)), 0) << c.name;
        close(w);
        EXPECT_TRUE(showsDesktop(0, 0, SCREEN_W, SCREEN_H)) << c.name;
    }
}

TEST_F(Input, AWindowOrGadgetGoneInTheMiddleOfADragEndsIt)
{
    // The first round removes the gadget and the second closes the window, both while the button
    // is held down.
    for (bool closeWindow : {false, true}) {
        struct Window *w = openPlain(40, 30, 60, 50, IDCMP_GADGETUP | IDCMP_MOUSEBUTTONS);
        ASSERT_NE(w, nullptr);
        Object *g = dragHandle(0, 0, 60, 50);
        AddGList(w, G(g), UWORD(~0), -1, nullptr);
        MarshInjectMove(50, 40);
        MarshInjectButton(MARSH_BUTTON_LEFT, TRUE);
        MarshInjectMove(60, 45);
        // Input is processed here, before the gadget or window goes, so that the drag has really
        // begun: from 50,40 to 60,45 moves the window from 40 to 50.
        MarshProcessInput();
        ASSERT_EQ(w->LeftEdge, 50) << "the drag is under way";
        if (closeWindow)
            close(w);
        else
            RemoveGadget(w, G(g));
        // These events arrive when the dragged gadget or window is gone, so the drag must have let
        // go of its pointers by now.
        MarshInjectMove(100, 100);
        MarshInjectButton(MARSH_BUTTON_LEFT, FALSE);
        MarshProcessInput();
        // w was closed in this round and must not be read any more; the desktop check after the
        // loop covers it.
        if (closeWindow)
            continue;
        EXPECT_EQ(w->LeftEdge, 50) << "no gadget, no drag";
        auto got = drain(w->UserPort);
        EXPECT_TRUE(only(got, IDCMP_GADGETUP).empty());
        close(w);
    }
    EXPECT_TRUE(showsDesktop(0, 0, SCREEN_W, SCREEN_H));
}

TEST_F(Input, AFramedWindowIsDraggedByItsTitleBarAndClosedByItsBox)
{
    struct Window *w =
        open(WA_Left, 20, WA_Top, 20, WA_InnerWidth, 120, WA_InnerHeight, 60, WA_Title, "Framed", WA_DragBar, TRUE,
             WA_CloseGadget, TRUE, WA_IDCMP,
             IDCMP_CLOSEWINDOW | IDCMP_GADGETUP | IDCMP_GADGETDOWN | IDCMP_MOUSEBUTTONS | IDCMP_CHANGEWINDOW, TAG_DONE);
    ASSERT_NE(w, nullptr);
    // Halfway down the top border, so the press lands on the title bar whatever its height is.
    int barY = w->TopEdge + w->BorderTop / 2;
    MarshInjectMove(w->LeftEdge + 60, barY);
    MarshInjectButton(MARSH_BUTTON_LEFT, TRUE);
    MarshInjectMove(w->LeftEdge + 90, barY + 40);
    MarshInjectButton(MARSH_BUTTON_LEFT, FALSE);
    MarshProcessInput();
    // The pointer went 30 right and 40 down, so the window goes from 20,20 to 50,60.
    EXPECT_EQ(w->LeftEdge, 50);
    EXPECT_EQ(w->TopEdge, 60);
    auto dragged = drain(w->UserPort);
    // The window asked for gadget and button messages too, so a count of one shows that dragging
    // by the frame reports nothing but the change of place.
    ASSERT_EQ(dragged.size(), 1u) << "the frame's gadgets are not the program's";
    EXPECT_EQ(dragged[0].cls, IDCMP_CHANGEWINDOW);

    // Taken from the window's edges after the drag. Three pixels in from the corner is inside the
    // close box.
    MarshInjectClick(MARSH_BUTTON_LEFT, w->LeftEdge + 3, w->TopEdge + 3);
    MarshProcessInput();
    auto closing = drain(w->UserPort);
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_EQ(closing[0].cls, IDCMP_CLOSEWINDOW);
    EXPECT_TRUE(displayEqualsScreen());
}

TEST_F(Input, OrdinaryGadgetsReportDownAndUpInside)
{
    struct Window *w = openPlain(0, 0, 200, 100, IDCMP_GADGETDOWN | IDCMP_GADGETUP | IDCMP_MOUSEBUTTONS);
    ASSERT_NE(w, nullptr);
    // GA_Immediate asks for a message on the press and GA_RelVerify for one on a release inside.
    // The disabled gadget below has just the second.
    Object *button = NewObject(nullptr, "buttongclass", GA_Left, 10, GA_Top, 10, GA_Width, 40, GA_Height, 20,
                               GA_Immediate, TRUE, GA_RelVerify, TRUE, GA_ID, 7, TAG_DONE);
    Object *off = NewObject(nullptr, "buttongclass", GA_Left, 100, GA_Top, 10, GA_Width, 40, GA_Height, 20,
                            GA_RelVerify, TRUE, GA_Disabled, TRUE, TAG_DONE);
    ASSERT_TRUE(button && off);
    gadgets_.push_back(button);
    gadgets_.push_back(off);
    IPTR id = 0;
    // Reads the ID back through the attribute call, and the flags below straight from the struct,
    // so both views of the object are checked.
    ASSERT_TRUE(GetAttr(GA_ID, button, &id));
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(G(button)->Activation, GACT_IMMEDIATE | GACT_RELVERIFY);
    // A count of 1 adds this gadget alone, at the end of the list.
    AddGList(w, G(button), UWORD(~0), 1, nullptr);
    AddGList(w, G(off), UWORD(~0), 1, nullptr);

    MarshInjectClick(MARSH_BUTTON_LEFT, 20, 20);  // down and up inside
    MarshInjectMove(20, 20);
    MarshInjectButton(MARSH_BUTTON_LEFT, TRUE);
    MarshInjectMove(80, 80);  // let go outside: no up
    MarshInjectButton(MARSH_BUTTON_LEFT, FALSE);
    MarshInjectClick(MARSH_BUTTON_LEFT, 110, 20);  // the disabled one: a plain click
    MarshProcessInput();
    auto got = drain(w->UserPort);
    // Two presses on the button give two downs, but one release was inside, hence one up. The two
    // button messages are the press and release over the disabled gadget; the release at 80,80
    // adds none, as the press had gone to the gadget.
    EXPECT_EQ(only(got, IDCMP_GADGETDOWN).size(), 2u);
    ASSERT_EQ(only(got, IDCMP_GADGETUP).size(), 1u);
    EXPECT_EQ(only(got, IDCMP_GADGETUP)[0].address, (APTR)button);
    EXPECT_EQ(only(got, IDCMP_MOUSEBUTTONS).size(), 2u);
    // A count of -1 removes everything from the given gadget on.
    RemoveGList(w, w->FirstGadget, -1);
    EXPECT_EQ(w->FirstGadget, nullptr);
}

TEST_F(Input, GadgetListsKeepTheirOrder)
{
    struct Window *w = openPlain(0, 0, 100, 100);
    ASSERT_NE(w, nullptr);
    // Plain zeroed structs are enough here, since the test is about links and positions and
    // injects no input.
    struct Gadget g[4] = {};
    EXPECT_EQ(AddGList(w, &g[0], UWORD(~0), 1, nullptr), 0);
    EXPECT_EQ(AddGList(w, &g[1], UWORD(~0), 1, nullptr), 1);
    // Inserting at 0 puts g[2] in front and pushes the others back, so the list is g[2], g[0],
    // g[1].
    EXPECT_EQ(AddGList(w, &g[2], 0, 1, nullptr), 0);
    // ~0 is the answer for a gadget that was not found, which keeps it apart from position 0.
    EXPECT_EQ(RemoveGadget(w, &g[3]), UWORD(~0)) << "not in the list";
    std::vector<struct Gadget *> order;
    for (struct Gadget *p = w->FirstGadget; p; p = p->NextGadget)
        order.push_back(p);
    EXPECT_EQ(order, (std::vector<struct Gadget *>{&g[2], &g[0], &g[1]}));
    // Returns the place the gadget had, 1 after g[2], and joins its neighbours.
    EXPECT_EQ(RemoveGadget(w, &g[0]), 1);
    EXPECT_EQ(w->FirstGadget->NextGadget, &g[1]);
    // The gadgets live on this function's stack while the window is closed later, in TearDown, so
    // the list has to be emptied here.
    RemoveGList(w, w->FirstGadget, -1);
}

TEST_F(Input, WindowsSharingAPortAreToldApartAndClosingTakesOnlyTheirMessages)
{
    struct MsgPort *port = sharedPort();
    struct Window *a = openPlain(0, 0, 100, 100, IDCMP_MOUSEBUTTONS, port);
    struct Window *b = openPlain(150, 0, 100, 100, IDCMP_MOUSEBUTTONS, port);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->UserPort, port);
    MarshInjectClick(MARSH_BUTTON_LEFT, 10, 10);
    MarshInjectClick(MARSH_BUTTON_LEFT, 160, 10);
    MarshProcessInput();
    // Closed with the messages of both clicks still queued on the shared port. Its two must go and
    // b's two must stay, which the window field of each message decides.
    close(a);
    auto got = drain(port);
    ASSERT_EQ(got.size(), 2u);
    for (const auto &m : got)
        EXPECT_EQ(m.window, b);
}

TEST_F(Input, EveryMessageIsFreedOnceReplied)
{
    struct MsgPort *port = sharedPort();
    struct Window *w = openPlain(0, 0, 100, 100, IDCMP_MOUSEBUTTONS | IDCMP_MOUSEMOVE, port);
    ASSERT_NE(w, nullptr);
    // Works off whatever opening the window caused, so the counts taken next start from rest.
    MarshProcessInput();
    ULONG before = MarshPendingMessages();
    ULONG blocks = MarshLiveBlocks();
    // Each click lands one column further on, so the pointer really moves and each click brings
    // its move message.
    for (int i = 0; i < 5; i++)
        MarshInjectClick(MARSH_BUTTON_LEFT, 10 + i, 10);
    MarshProcessInput();
    EXPECT_EQ(MarshPendingMessages(), before + 15) << "each click: a move and two button messages";
    EXPECT_EQ(MarshLiveBlocks(), blocks) << "messages are not the program's blocks";
    // A message has three stages: queued, replied by drain, and freed by the next
    // MarshProcessInput. The count of pending messages therefore falls only after that call.
    drain(w->UserPort);
    EXPECT_EQ(MarshPendingMessages(), before + 15) << "replied, not yet freed";
    MarshProcessInput();
    EXPECT_EQ(MarshPendingMessages(), before);

    // Messages still queued when the window closes go with it.
    MarshInjectClick(MARSH_BUTTON_LEFT, 10, 10);
    MarshProcessInput();
    // These messages were not replied to, so the close itself has to take them off the shared port
    // and free them.
    close(w);
    EXPECT_TRUE(IsListEmpty(&port->mp_MsgList));
    EXPECT_EQ(MarshPendingMessages(), before) << "queued messages are freed with their window";
}

TEST_F(Input, ModifyIDCMPMakesAndDropsTheWindowsOwnPort)
{
    struct Window *w = openPlain(0, 0, 100, 100);
    ASSERT_NE(w, nullptr);
    // A window that asks for no messages has no port, so programs have to check UserPort before
    // they use it.
    EXPECT_EQ(w->UserPort, nullptr);
    ASSERT_TRUE(ModifyIDCMP(w, IDCMP_MOUSEBUTTONS));
    ASSERT_NE(w->UserPort, nullptr);
    MarshInjectClick(MARSH_BUTTON_LEFT, 10, 10);
    MarshProcessInput();
    // Two messages and not three: the window did not ask for moves.
    EXPECT_EQ(drain(w->UserPort).size(), 2u);
    MarshInjectClick(MARSH_BUTTON_LEFT, 10, 10);
    MarshProcessInput();
    // Done with two messages still queued, so dropping the port must cope with a port that is not
    // empty.
    ASSERT_TRUE(ModifyIDCMP(w, 0));
    EXPECT_EQ(w->UserPort, nullptr);

    struct MsgPort *port = sharedPort();
    struct Window *shared = openPlain(150, 0, 50, 50, IDCMP_MOUSEBUTTONS, port);
    ASSERT_TRUE(ModifyIDCMP(shared, 0));
    EXPECT_EQ(shared->UserPort, port) << "a shared port is never taken away";
}
