// Screens and windows on the headless display, on every kind of screen bitmap: what a
// window shows before and after it draws, stacking, closing, moving, and the boxes of
// bad arguments. Each check compares intuition's screen bitmap with the desktop
// picture and with what the display was given to show.
#include "displayfixture.h"

#include <marsh/cybergraphics.h>

using namespace displaytest;

namespace {

// One kind of screen and what the graphics calls should say about it. chunky tells whether the
// cybergraphics calls recognise the screen, and it picks the depth check in
// ScreenHasTheAskedForFormat.
struct KindCase {
    const char *name;
    ULONG kind;
    ULONG modeID;
    ULONG depth;
    bool chunky;
};

constexpr KindCase KIND_CASES[] = {
    {"truecolor", MARSH_SCREEN_TRUECOLOR, MARSH_MODEID_TRUECOLOR32, 24, true},
    {"chunky8", MARSH_SCREEN_CHUNKY8, MARSH_MODEID_CHUNKY8, 8, true},
    {"planar8", MARSH_SCREEN_PLANAR8, MARSH_MODEID_PLANAR8, 8, false},
};

// Runs each TEST_P once per screen kind. The screen stays locked for the whole test, so screen_
// can be used without further checks.
class ScreenKinds : public Headless, public ::testing::WithParamInterface<KindCase> {
protected:
    void SetUp() override
    {
        Headless::SetUp();
        // The kind has to be set before the lock, because LockPubScreen hands out the screen that
        // the test then looks at.
        MarshSetScreenKind(GetParam().kind, SCREEN_W, SCREEN_H);
        screen_ = LockPubScreen(nullptr);
        ASSERT_NE(screen_, nullptr);
    }

    void TearDown() override
    {
        // Undone in order: Headless first, then the lock, and last the kind. Truecolor is put back
        // for the tests that follow and use plain Headless.
        Headless::TearDown();
        UnlockPubScreen(nullptr, screen_);
        MarshSetScreenKind(MARSH_SCREEN_TRUECOLOR, SCREEN_W, SCREEN_H);
    }

    struct Screen *screen_ = nullptr;
};

// Short name for a fixed pen's colour, in the form MarshScreenPixel and MarshDesktopPixel return.
ULONG pen(ULONG p) { return MarshFixedPenColor(p); }

}  // namespace

TEST_P(ScreenKinds, ScreenHasTheAskedForFormat)
{
    const KindCase &c = GetParam();
    struct BitMap *bm = screen_->RastPort.BitMap;
    EXPECT_EQ(screen_->Width, SCREEN_W);
    EXPECT_EQ(screen_->Height, SCREEN_H);
    EXPECT_EQ(GetVPModeID(&screen_->ViewPort), c.modeID);
    EXPECT_EQ(IsCyberModeID(screen_->ViewPort.vp_ModeID) != 0, c.chunky);
    EXPECT_EQ(GetCyberMapAttr(bm, CYBRMATTR_ISCYBERGFX) != 0, c.chunky);
    // Depth is asked of cybergraphics for the chunky kinds alone; the planar one is recognised by
    // its BMF_STANDARD flag instead.
    if (c.chunky)
        EXPECT_EQ(GetCyberMapAttr(bm, CYBRMATTR_DEPTH), c.depth);
    else
        EXPECT_NE(GetBitMapAttr(bm, BMA_FLAGS) & BMF_STANDARD, 0u);
    ASSERT_NE(screen_->ViewPort.ColorMap, nullptr);
    EXPECT_EQ(screen_->ViewPort.ColorMap->Count, 256);
    // The colour map has 256 entries, and the first MARSH_FIXED_PENS of them must have the same
    // colours on each kind of screen.
    for (ULONG p = 0; p < MARSH_FIXED_PENS; p++)
        EXPECT_EQ(MarshPenRGB(screen_->ViewPort.ColorMap, p), pen(p)) << "pen " << p;
}

TEST_P(ScreenKinds, NewWindowShowsTheDesktopUnderIt)
{
    struct Window *w = openPlain(40, 30, 90, 70);
    ASSERT_NE(w, nullptr);
    // The window is open but has not drawn, so the whole screen must still look like the bare
    // desktop.
    EXPECT_TRUE(showsDesktop(0, 0, SCREEN_W, SCREEN_H));
    EXPECT_TRUE(displayEqualsScreen());

    // What a see-through window copies from the screen at its place before it first
    // draws must be the desktop there, pixel for pixel.
    struct BitMap *copy = AllocBitMap(90, 70, 8, 0, screen_->RastPort.BitMap);
    ASSERT_NE(copy, nullptr);
    // 0xC0 is the plain copy minterm and 0xFF takes all planes.
    BltBitMap(screen_->RastPort.BitMap, w->LeftEdge, w->TopEdge, copy, 0, 0, 90, 70, 0xC0, 0xFF, nullptr);
    // ReadPixelArray reads through a RastPort, so the copy gets a bare one. The pixels come back
    // as three bytes each, 270 to a row, whatever the screen's kind is.
    struct RastPort rp;
    InitRastPort(&rp);
    rp.BitMap = copy;
    std::vector<UBYTE> rgb(90 * 70 * 3);
    ReadPixelArray(rgb.data(), 0, 0, 90 * 3, &rp, 0, 0, 90, 70, RECTFMT_RGB);
    FreeBitMap(copy);
    // Counted and reported once, as a wrong copy could otherwise print up to 6300 failures.
    int misses = 0;
    for (int y = 0; y < 70; y++)
        for (int x = 0; x < 90; x++) {
            const UBYTE *p = &rgb[std::size_t(y * 90 + x) * 3];
            // Packed as red, green, blue from the high byte down, to match MarshDesktopPixel.
            ULONG have = ULONG(p[0]) << 16 | ULONG(p[1]) << 8 | p[2];
            misses += have != MarshDesktopPixel(40 + x, 30 + y);
        }
    EXPECT_EQ(misses, 0);
}

TEST_P(ScreenKinds, DrawingReachesTheScreenAtTheWindowsPlace)
{
    struct Window *w = openPlain(40, 30, 90, 70);
    ASSERT_NE(w, nullptr);
    fill(w, MARSH_PEN_FILL, 5, 6, 24, 15);
    EXPECT_TRUE(screenMatches(0, 0, SCREEN_W, SCREEN_H, [](int x, int y) {
        // fill takes inclusive corners in the window, 5,6 to 24,15. With the window at 40,30 that
        // is 45..64 by 36..45 on the screen.
        bool inside = x >= 45 && x <= 64 && y >= 36 && y <= 45;
        return inside ? pen(MARSH_PEN_FILL) : MarshDesktopPixel(x, y);
    }));
    EXPECT_TRUE(displayEqualsScreen());
}

TEST_P(ScreenKinds, LaterWindowsCoverEarlierOnesAndBackdropsStayBelow)
{
    struct Window *a = openPlain(10, 10, 100, 100);
    struct Window *b = openPlain(60, 60, 100, 100);
    // Opened last and yet expected below the other two, because WA_Backdrop outranks the order of
    // opening.
    struct Window *back = open(WA_Left, 0, WA_Top, 0, WA_Width, 200, WA_Height, 200, WA_Borderless, TRUE, WA_Backdrop,
                               TRUE, TAG_DONE);
    ASSERT_TRUE(a && b && back);
    fill(a, MARSH_PEN_TEXT, 0, 0, 99, 99);
    fill(b, MARSH_PEN_SHINE, 0, 0, 99, 99);
    // The backdrop is drawn last, so its fill must be held back wherever a and b cover it.
    fill(back, MARSH_PEN_FILL, 0, 0, 199, 199);
    struct Probe {
        const char *where;
        int x, y;
        ULONG want;
    };
    // a covers 10..109 and b 60..159 both ways, so 80,80 lies in both, 20,20 in a alone and
    // 150,150 in b alone. Each stage probes the overlap, where the order shows, and a place that
    // should not change.
    auto check = [](const char *stage, std::initializer_list<Probe> probes) {
        for (const Probe &p : probes)
            EXPECT_EQ(MarshScreenPixel(p.x, p.y), p.want) << stage << ": " << p.where;
    };
    check("opened", {{"a alone", 20, 20, pen(MARSH_PEN_TEXT)},
                     {"a under b", 80, 80, pen(MARSH_PEN_SHINE)},
                     {"backdrop alone", 5, 150, pen(MARSH_PEN_FILL)},
                     {"beyond all", 250, 220, MarshDesktopPixel(250, 220)}});
    WindowToFront(a);
    check("a to front", {{"overlap", 80, 80, pen(MARSH_PEN_TEXT)}, {"b alone", 150, 150, pen(MARSH_PEN_SHINE)}});
    // Moves a backdrop no higher than the backdrops: a and b still cover it.
    WindowToFront(back);
    check("backdrop to front", {{"overlap", 80, 80, pen(MARSH_PEN_TEXT)}, {"a alone", 20, 20, pen(MARSH_PEN_TEXT)}});
    // a goes behind b but stays above the backdrop, so 20,20 still shows a's colour.
    WindowToBack(a);
    check("a to back", {{"overlap", 80, 80, pen(MARSH_PEN_SHINE)}, {"a alone", 20, 20, pen(MARSH_PEN_TEXT)}});
    EXPECT_TRUE(displayEqualsScreen());
}

TEST_P(ScreenKinds, ClosingShowsWhatWasUnder)
{
    struct Window *under = openPlain(0, 0, 120, 120);
    struct Window *over = openPlain(50, 50, 120, 120);
    ASSERT_TRUE(under && over);
    // Drawn while the other window covers 50..119 of it. After the close that corner must show
    // this colour without being drawn again, so what is drawn under a cover has to be kept.
    fill(under, MARSH_PEN_HIGHLIGHT, 0, 0, 119, 119);
    fill(over, MARSH_PEN_SHADOW, 0, 0, 119, 119);
    close(over);
    EXPECT_TRUE(screenMatches(0, 0, SCREEN_W, SCREEN_H, [](int x, int y) {
        return x < 120 && y < 120 ? pen(MARSH_PEN_HIGHLIGHT) : MarshDesktopPixel(x, y);
    }));
    close(under);
    EXPECT_TRUE(showsDesktop(0, 0, SCREEN_W, SCREEN_H));
    EXPECT_TRUE(displayEqualsScreen());
}

TEST_P(ScreenKinds, MovingTakesThePixelsAlong)
{
    struct Window *w = openPlain(20, 20, 60, 40);
    ASSERT_NE(w, nullptr);
    fill(w, MARSH_PEN_TEXT, 0, 0, 59, 39);
    fill(w, MARSH_PEN_BUBBLE, 10, 5, 19, 14);
    // The arguments are distances, not a place: 20 + 130 = 150 and 20 + 100 = 120.
    MoveWindow(w, 130, 100);
    EXPECT_EQ(w->LeftEdge, 150);
    EXPECT_EQ(w->TopEdge, 120);
    EXPECT_EQ(w->RPort->Layer->bounds.MinX, 150);
    EXPECT_TRUE(screenMatches(0, 0, SCREEN_W, SCREEN_H, [](int x, int y) {
        // The small square is tested first because it lies inside the window's area. Its corner
        // 10,5 in the window is now 160,125.
        if (x >= 160 && x <= 169 && y >= 125 && y <= 134)
            return pen(MARSH_PEN_BUBBLE);
        if (x >= 150 && x < 210 && y >= 120 && y < 160)
            return pen(MARSH_PEN_TEXT);
        return MarshDesktopPixel(x, y);
    }));
    EXPECT_TRUE(displayEqualsScreen());
    // One move gives one record, which holds the new place as text and not the distance.
    auto moves = recordsOf("window-move");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(*moves[0].find("x"), "150");
    EXPECT_EQ(*moves[0].find("y"), "120");
}

// The case name becomes part of the test's name, so it may hold only letters, digits and
// underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(AllKinds, ScreenKinds, ::testing::ValuesIn(KIND_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Boxes ---------------------------------------------------------------------------

TEST_F(Headless, BadBoxesAreRefusedOrBroughtOnScreen)
{
    // Sizes of zero or less are refused. A box that would fit is pushed back on screen with its
    // size kept, and one larger than the screen is cut to it and put at 0,0.
    struct Case {
        const char *name;
        LONG x, y, w, h;
        bool opens;
        int wantX, wantY, wantW, wantH;
    };
    const Case cases[] = {
        {"zero width", 10, 10, 0, 50, false, 0, 0, 0, 0},
        {"zero height", 10, 10, 50, 0, false, 0, 0, 0, 0},
        {"negative width", 10, 10, -5, 50, false, 0, 0, 0, 0},
        {"fits", 10, 20, 50, 40, true, 10, 20, 50, 40},
        {"past the right edge", 300, 20, 50, 40, true, SCREEN_W - 50, 20, 50, 40},
        {"far off screen", 10000, 10000, 50, 40, true, SCREEN_W - 50, SCREEN_H - 40, 50, 40},
        {"left of the screen", -30, -8, 50, 40, true, 0, 0, 50, 40},
        {"bigger than the screen", 5, 5, 1000, 1000, true, 0, 0, SCREEN_W, SCREEN_H},
    };
    for (const Case &c : cases) {
        struct Window *w = openPlain(c.x, c.y, c.w, c.h);
        EXPECT_EQ(w != nullptr, c.opens) << c.name;
        // A refused box has nothing more to check, and the wanted numbers in its row are just
        // filler.
        if (!w)
            continue;
        EXPECT_EQ((std::vector<int>{w->LeftEdge, w->TopEdge, w->Width, w->Height}),
                  (std::vector<int>{c.wantX, c.wantY, c.wantW, c.wantH}))
            << c.name;
        close(w);
    }
    // Refused by the inner size, although the borders alone would give the window some width.
    EXPECT_EQ(open(WA_InnerWidth, 0, WA_InnerHeight, 30, TAG_DONE), nullptr) << "inner width 0";
}

TEST_F(Headless, WindowsWithBordersCountThemInTheirSize)
{
    struct Window *framed = open(WA_Left, 10, WA_Top, 10, WA_InnerWidth, 100, WA_InnerHeight, 50, WA_Title, "Framed",
                                 WA_DragBar, TRUE, TAG_DONE);
    struct Window *bare = openPlain(150, 10, 100, 50);
    ASSERT_TRUE(framed && bare);
    EXPECT_EQ(bare->BorderLeft + bare->BorderTop + bare->BorderRight + bare->BorderBottom, 0);
    EXPECT_GT(framed->BorderTop, 0);
    // The inner size asked for is what the program can draw in, and the borders come on top of it.
    // The borderless window shows the other case, where both sizes are the same.
    EXPECT_EQ(framed->Width, 100 + framed->BorderLeft + framed->BorderRight);
    EXPECT_EQ(framed->Height, 50 + framed->BorderTop + framed->BorderBottom);
    EXPECT_STREQ(framed->Title, "Framed");
    // The frame is drawn: the title bar is not the desktop any more.
    EXPECT_EQ(MarshScreenPixel(framed->LeftEdge + framed->Width / 2, framed->TopEdge + 2), pen(MARSH_PEN_FILL));
    // Both windows left a record, in the order they were opened, so the framed one is the first.
    auto opened = recordsOf("window-open");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(*opened[0].find("title"), "Framed");
    EXPECT_EQ(*opened[0].find("kind"), "normal");
}

TEST_F(Headless, ResizingKeepsThePictureAndAnnouncesTheNewSize)
{
    struct Window *w = openPlain(10, 10, 40, 40, IDCMP_NEWSIZE | IDCMP_CHANGEWINDOW);
    ASSERT_NE(w, nullptr);
    fill(w, MARSH_PEN_TEXT, 0, 0, 39, 39);
    // Moves and resizes in one call, which is why one message of each class is expected below.
    ChangeWindowBox(w, 20, 30, 80, 60);
    EXPECT_EQ((std::vector<int>{w->LeftEdge, w->TopEdge, w->Width, w->Height}), (std::vector<int>{20, 30, 80, 60}));
    // The last pixel of the old 40 by 40 picture, now at the window's new place. The next probe
    // lies in the part that was added, which is filled with the background pen.
    EXPECT_EQ(MarshScreenPixel(20 + 39, 30 + 39), pen(MARSH_PEN_TEXT));
    EXPECT_EQ(MarshScreenPixel(20 + 70, 30 + 50), pen(MARSH_PEN_BACKGROUND));
    auto got = drain(w->UserPort);
    EXPECT_EQ(only(got, IDCMP_NEWSIZE).size(), 1u);
    EXPECT_EQ(only(got, IDCMP_CHANGEWINDOW).size(), 1u);
    EXPECT_TRUE(displayEqualsScreen());
}

TEST_F(Headless, KindsAndRolesAreRecorded)
{
    struct Case {
        const char *name;
        ULONG kind;
        const char *want;
    };
    const Case cases[] = {{"popup", MARSH_WINDOW_POPUP, "popup"},
                          {"requester", MARSH_WINDOW_REQUESTER, "requester"},
                          {"icon", MARSH_WINDOW_ICON, "icon"},
                          {"normal", MARSH_WINDOW_NORMAL, "normal"}};
    for (const Case &c : cases) {
        // Emptied for each case so that the counts of one below refer to this window.
        MarshClearRecords();
        struct Window *w = open(WA_Left, 5, WA_Top, 6, WA_Width, 30, WA_Height, 20, WA_Borderless, TRUE, WA_MarshKind,
                                c.kind, WA_MarshRole, c.name, TAG_DONE);
        ASSERT_NE(w, nullptr) << c.name;
        auto opened = recordsOf("window-open");
        ASSERT_EQ(opened.size(), 1u) << c.name;
        EXPECT_EQ(*opened[0].find("kind"), c.want) << c.name;
        EXPECT_EQ(*opened[0].find("role"), c.name) << c.name;
        // Records hold text, so the number is turned into a string. The ID is read while the
        // window is open, and after the close it is compared between the two records.
        EXPECT_EQ(*opened[0].find("id"), std::to_string(MarshWindowID(w))) << c.name;
        close(w);
        auto closed = recordsOf("window-close");
        ASSERT_EQ(closed.size(), 1u) << c.name;
        EXPECT_EQ(*closed[0].find("id"), *opened[0].find("id")) << c.name;
    }
}

TEST_F(Headless, PopupsStayAboveNormalWindows)
{
    struct Window *popup = open(WA_Left, 10, WA_Top, 10, WA_Width, 50, WA_Height, 50, WA_Borderless, TRUE, WA_MarshKind,
                                MARSH_WINDOW_POPUP, TAG_DONE);
    // Opened later, drawn later and then brought to the front, yet the popup keeps the pixel at
    // 40,40, which both cover. Ordinary windows are ordered among themselves, below the popups.
    struct Window *normal = openPlain(30, 30, 50, 50);
    ASSERT_TRUE(popup && normal);
    fill(popup, MARSH_PEN_BUBBLE, 0, 0, 49, 49);
    fill(normal, MARSH_PEN_TEXT, 0, 0, 49, 49);
    WindowToFront(normal);
    EXPECT_EQ(MarshScreenPixel(40, 40), MarshFixedPenColor(MARSH_PEN_BUBBLE));
    EXPECT_TRUE(displayEqualsScreen());
}
