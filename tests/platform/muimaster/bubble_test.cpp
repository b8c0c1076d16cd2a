// Speech bubbles on either display: the shape (a rounded box and a tail whose tip is
// the point, nothing else drawn in the bubble's window), where the box goes beside
// the speaker and how it turns at each edge of the screen, the lines (a readable
// length, wrapped at spaces, a long word cut between characters), the drag that a
// bubble follows, the press on a bubble that drags its speaker, and the settings
// window's preview. The speaker is a window that holds nothing but the probe, as the
// program's figure window holds nothing but the figure. Screenshots of a bubble at
// each position and at the edges land in the build folder.
#include "private.h"  // before the fixture, whose X11 headers would change its words

#include "visualfixture.h"

#include <cstring>

namespace visualtest {
namespace {

struct Speaker {
    Object *app = nullptr, *win = nullptr, *probe = nullptr;
    struct Window *window() const { return (struct Window *)attr(win, MUIA_Window_Window); }
    // The probe on the screen.
    MuiBox box() const
    {
        const struct Window *w = window();
        return {w->LeftEdge + _left(probe), w->TopEdge + _top(probe), _width(probe), _height(probe)};
    }
};

Speaker openSpeaker(LONG left, LONG top)
{
    Speaker s;
    s.probe = NewObject(probeClass->mcc_Class, nullptr, TAG_DONE);
    Object *group = MUI_NewObject(MUIC_Group, MUIA_InnerLeft, 0, MUIA_InnerRight, 0, MUIA_InnerTop, 0,
                                  MUIA_InnerBottom, 0, MUIA_Group_Child, s.probe, TAG_DONE);
    s.win = MUI_NewObject(MUIC_Window, MUIA_Window_Borderless, TRUE, MUIA_Window_LeftEdge, left,
                          MUIA_Window_TopEdge, top, MUIA_Window_RootObject, group, TAG_DONE);
    s.app = MUI_NewObject(MUIC_Application, MUIA_Application_Base, "VISUALTEST", MUIA_Application_Window, s.win,
                          TAG_DONE);
    if (s.app)
        SetAttrs(s.win, MUIA_Window_Open, TRUE, TAG_DONE);
    return s;
}

// The points the program's view asks for, in window coordinates.
enum class Position { Centre, Right, Bottom };

void pointOf(Object *obj, Position position, LONG *x, LONG *y)
{
    switch (position) {
    case Position::Centre: *x = _left(obj) + _width(obj) / 2, *y = _top(obj) + _height(obj) / 2; return;
    case Position::Right: *x = _left(obj) + _width(obj) - 1, *y = _top(obj); return;
    case Position::Bottom: *x = _left(obj) + _width(obj) / 2, *y = _top(obj) + _height(obj) - 1; return;
    }
}

// What a bubble record tells, in screen coordinates.
struct Seen {
    std::string side;
    std::vector<std::string> lines;
    LONG tipX = 0, tipY = 0;
    MuiBox frame{}, box{};
};

Seen seenOf(const MarshRecordEntry &r)
{
    auto n = [&](const char *key) { return LONG(pqtest::recordNumber(r, key)); };
    Seen s;
    s.side = *r.find("side");
    s.tipX = n("tipx");
    s.tipY = n("tipy");
    s.frame = {n("left"), n("top"), n("width"), n("height")};
    s.box = {n("boxleft"), n("boxtop"), n("boxwidth"), n("boxheight")};
    const std::string &lines = *r.find("lines");
    for (std::size_t start = 0;;) {
        const std::size_t end = lines.find('\n', start);
        s.lines.push_back(lines.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return s;
}

Seen lastBubble(const char *kind = "bubble")
{
    const std::vector<MarshRecordEntry> records = pqtest::recordsOf(kind);
    return records.empty() ? Seen{} : seenOf(records.back());
}

// The speaker says a text at one of the positions: the bubble, the point (window
// coordinates) and what the bubble's record tells.
struct Said {
    APTR bubble = nullptr;
    LONG x = 0, y = 0;
    Seen seen;
};

Said say(const Speaker &s, Position position, const char *text)
{
    Said said;
    pointOf(s.probe, position, &said.x, &said.y);
    MarshClearRecords();
    said.bubble = (APTR)DoMethod(s.probe, MUIM_CreateBubble, said.x, said.y, text, 0);
    said.seen = lastBubble();
    return said;
}

bool meet(const MuiBox &a, const MuiBox &b)
{
    return a.left <= b.right() && b.left <= a.right() && a.top <= b.bottom() && b.top <= a.bottom();
}

bool onScreen(const MuiBox &b, const struct Screen *screen)
{
    return b.left >= 0 && b.top >= 0 && b.right() < screen->Width && b.bottom() < screen->Height;
}

struct Pixel {
    bool drawn;  // coverage: drawn, or desktop
    ULONG rgb;
};

Pixel pixelOf(struct Window *w, LONG x, LONG y)
{
    ULONG bytesPerRow = 0;
    const UBYTE *pixels = MarshBitMapPixels(w->RPort->BitMap, &bytesPerRow);
    ULONG word;
    std::memcpy(&word, pixels + std::size_t(y) * bytesPerRow + std::size_t(x) * 4, sizeof word);
    return {(word & MARSH_COVERAGE_MASK) != 0, word & 0xFFFFFF};
}

// Checks the bubble's window against the shape its record describes: outside the box
// only the tail is drawn, one unbroken run on each line across the gap between box and
// tip, narrowing from where it leaves the box (a pixel's rounding aside) to one pixel at
// the tip; the box's corners away from the tail are round (one beside the tail may be
// square), its middle row whole, its border and fill in the settings' colours.
void expectShape(struct Window *w, const Seen &s, const std::string &name)
{
    ASSERT_EQ(w->LeftEdge, s.frame.left) << name;
    ASSERT_EQ(w->Width, s.frame.width) << name;
    const LONG bl = s.box.left - s.frame.left, bt = s.box.top - s.frame.top;
    const LONG br = bl + s.box.width - 1, bb = bt + s.box.height - 1;
    const LONG tx = s.tipX - s.frame.left, ty = s.tipY - s.frame.top;
    const bool vertical = s.side == "above" || s.side == "below";
    ASSERT_TRUE(vertical || s.side == "left" || s.side == "right") << name << ": " << s.side;
    auto inGap = [&](LONG x, LONG y) {
        if (s.side == "above")
            return y > bb && y <= ty;
        if (s.side == "below")
            return y >= ty && y < bt;
        if (s.side == "left")
            return x > br && x <= tx;
        return x >= tx && x < bl;
    };
    struct Run {
        LONG first = 1 << 20, last = -1, count = 0;
    };
    std::vector<Run> runs(std::size_t(vertical ? w->Height : w->Width));
    int strays = 0;
    for (LONG y = 0; y < w->Height; y++)
        for (LONG x = 0; x < w->Width; x++) {
            if ((x >= bl && x <= br && y >= bt && y <= bb) || !pixelOf(w, x, y).drawn)
                continue;
            if (!inGap(x, y)) {
                strays++;
                continue;
            }
            Run &run = runs[std::size_t(vertical ? y : x)];
            const LONG at = vertical ? x : y;
            run.first = std::min(run.first, at);
            run.last = std::max(run.last, at);
            run.count++;
        }
    EXPECT_EQ(strays, 0) << name << ": drawn pixels outside the box and the tail";
    const LONG edge = s.side == "above" ? bb + 1 : s.side == "below" ? bt - 1 : s.side == "left" ? br + 1 : bl - 1;
    const LONG tip = vertical ? ty : tx, step = tip > edge ? 1 : -1;
    const LONG widest = runs[std::size_t(edge)].count;
    for (LONG line = edge; line != tip + step; line += step) {
        const Run &run = runs[std::size_t(line)];
        ASSERT_GT(run.count, 0) << name << ": the tail is broken at line " << line;
        EXPECT_EQ(run.count, run.last - run.first + 1) << name << ": line " << line << " of the tail has a gap";
        EXPECT_LE(run.count, widest + 1) << name << ": line " << line;
    }
    const Run &atTip = runs[std::size_t(tip)];
    EXPECT_EQ(atTip.first, vertical ? tx : ty) << name << ": the tail ends at the tip";
    EXPECT_EQ(atTip.last, vertical ? tx : ty) << name;
    for (auto [x, y] : {std::pair{bl, bt}, {br, bt}, {bl, bb}, {br, bb}}) {
        const bool besideTail = s.side == "above"   ? y == bb
                                : s.side == "below" ? y == bt
                                : s.side == "left"  ? x == br
                                                    : x == bl;
        EXPECT_TRUE(besideTail || !pixelOf(w, x, y).drawn) << name << ": a corner at " << x << "," << y;
    }
    const LONG middle = bt + s.box.height / 2;
    for (LONG x = bl; x <= br; x++)
        ASSERT_TRUE(pixelOf(w, x, middle).drawn) << name << ": the middle row at " << x;
    EXPECT_GT(widest, 4) << name << ": the tail is more than a line";
    // The side away from a tail that leaves the box's left edge is its right edge.
    const LONG side = s.side == "right" ? br : bl, inward = s.side == "right" ? -2 : 2;
    EXPECT_EQ(pixelOf(w, side, middle).rgb, MUI_DEFAULT_SETTINGS.bubbleBorderRGB) << name;
    EXPECT_EQ(pixelOf(w, side + inward, middle).rgb, MUI_DEFAULT_SETTINGS.bubbleBackRGB) << name;
    EXPECT_EQ(pixelOf(w, tx, ty).rgb, MUI_DEFAULT_SETTINGS.bubbleBorderRGB) << name << ": the tip is outlined";
}

// Every line ends where a character ends.
bool wholeCharacters(const std::string &text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (length == 0 || at + length > text.size())
            return false;
        for (std::size_t i = 1; i < length; i++)
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
                return false;
        at += length;
    }
    return true;
}

std::size_t characters(const std::string &text)
{
    std::size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string joined(const std::vector<std::string> &lines, const char *between)
{
    std::string all;
    for (const std::string &line : lines)
        all += (all.empty() ? "" : between) + line;
    return all;
}

LONG textWidth(const std::string &text, ULONG fontSize)
{
    struct RastPort rp;
    InitRastPort(&rp);
    struct TextFont *font = MarshOpenFont(fontSize, 0);
    SetFont(&rp, font);
    const LONG width = TextLength(&rp, text.c_str(), ULONG(text.size()));
    MarshCloseFont(font);
    return width;
}

const char PROSE[] =
    "The figure has a great deal to say about the weather, the desktop and the windows "
    "that keep opening on top of it, and it says all of it at once";

}  // namespace

TEST_F(VisualTest, ABubblesTailEndsAtItsPointAndItsBoxStandsBesideTheSpeaker)
{
    struct Case {
        const char *name;
        Position position;
        const char *side;  // where the box goes, or "" for anywhere off the speaker
    };
    const Case cases[] = {
        {"right", Position::Right, "above"},
        {"bottom", Position::Bottom, "below"},
        {"centre", Position::Centre, ""},
    };
    Speaker s = openSpeaker(340, 260);
    ASSERT_NE(s.window(), nullptr);
    for (const Case &c : cases) {
        const Said said = say(s, c.position, "Hello! What a fine day to stand on a desktop.");
        ASSERT_NE(said.bubble, nullptr) << c.name;
        const Seen &seen = said.seen;
        EXPECT_EQ(seen.tipX, s.window()->LeftEdge + said.x) << c.name;
        EXPECT_EQ(seen.tipY, s.window()->TopEdge + said.y) << c.name;
        if (*c.side) {
            EXPECT_EQ(seen.side, c.side) << c.name;
        }
        EXPECT_FALSE(meet(seen.box, s.box())) << c.name << ": the box covers the speaker";
        EXPECT_TRUE(onScreen(seen.frame, s.window()->WScreen)) << c.name;
        expectShape(muiBubbleWindow(said.bubble), seen, c.name);
        pump(s.app);
        EXPECT_TRUE(MarshSaveScreenPNG(shotPath((std::string("bubble-") + c.name + ".png").c_str()).c_str()));
        DoMethod(s.probe, MUIM_DeleteBubble, said.bubble);
    }
    MUI_DisposeObject(s.app);
}

TEST_F(VisualTest, ABubbleTurnsAwayFromEachEdgeOfTheScreen)
{
    struct Case {
        const char *name;
        LONG left, top;  // of the speaker; -1: against the right or bottom edge
        Position position;
        bool atProbeOrigin;   // the point is the speaker's top left pixel instead
        const char *side;     // where the box must go, or ""
        const char *notSide;  // where it must not, or ""
        int reach;            // +1: the box's bulk lies right of the tip, -1: left, 0: either
    };
    const Case cases[] = {
        {"top", 340, 0, Position::Right, false, "", "above", 0},
        {"right", -1, 260, Position::Right, false, "above", "", -1},
        {"top-right", -1, 0, Position::Right, false, "", "above", 0},
        {"bottom", 340, -1, Position::Bottom, false, "", "below", 0},
        {"left", 0, 260, Position::Right, true, "above", "", 1},
    };
    for (const Case &c : cases) {
        Speaker s = openSpeaker(100, 100);
        ASSERT_NE(s.window(), nullptr) << c.name;
        struct Window *w = s.window();
        const struct Screen *screen = w->WScreen;
        ChangeWindowBox(w, c.left < 0 ? screen->Width - w->Width : c.left,
                        c.top < 0 ? screen->Height - w->Height : c.top, w->Width, w->Height);
        MarshClearRecords();
        LONG x = _left(s.probe), y = _top(s.probe);
        if (!c.atProbeOrigin)
            pointOf(s.probe, c.position, &x, &y);
        APTR bubble = (APTR)DoMethod(s.probe, MUIM_CreateBubble, x, y, "Over here, by the edge!", 0);
        ASSERT_NE(bubble, nullptr) << c.name;
        const Seen seen = lastBubble();
        EXPECT_EQ(seen.tipX, w->LeftEdge + x) << c.name;
        EXPECT_EQ(seen.tipY, w->TopEdge + y) << c.name;
        if (*c.side) {
            EXPECT_EQ(seen.side, c.side) << c.name;
        }
        if (*c.notSide) {
            EXPECT_NE(seen.side, c.notSide) << c.name;
        }
        EXPECT_TRUE(onScreen(seen.frame, screen)) << c.name;
        EXPECT_FALSE(meet(seen.box, s.box())) << c.name << ": the box covers the speaker";
        if (c.reach) {
            EXPECT_GT(c.reach * (seen.box.left + seen.box.width / 2 - seen.tipX), 0)
                << c.name << ": away from the edge";
        }
        expectShape(muiBubbleWindow(bubble), seen, c.name);
        pump(s.app);
        EXPECT_TRUE(MarshSaveScreenPNG(shotPath((std::string("bubble-edge-") + c.name + ".png").c_str()).c_str()));
        MUI_DisposeObject(s.app);
    }
}

// Two monitors side by side: a speaker against the inner edge of the left one keeps its
// bubble on that monitor, where its user looks, not across the seam.
TEST_F(VisualTest, ABubbleStaysOnTheMonitorOfItsSpeaker)
{
    if (std::string(MarshDisplayName()) != "headless")
        GTEST_SKIP() << "the headless display's monitors are set by the test";
    MarshSetMonitors("400x600+0+0,400x600+400+0");
    for (Position position : {Position::Right, Position::Centre}) {
        Speaker s = openSpeaker(300, 260);
        ASSERT_NE(s.window(), nullptr);
        struct Window *w = s.window();
        ChangeWindowBox(w, 400 - w->Width, 260, w->Width, w->Height);  // against the seam
        pump(s.app);
        const Said said = say(s, position, "Over here, by the seam between the two monitors!");
        ASSERT_NE(said.bubble, nullptr);
        const Seen &seen = said.seen;
        EXPECT_EQ(seen.tipX, s.window()->LeftEdge + said.x);
        EXPECT_LT(seen.frame.right(), 400) << "the bubble crosses onto the right monitor";
        EXPECT_GE(seen.frame.left, 0);
        DoMethod(s.probe, MUIM_DeleteBubble, said.bubble);
        MUI_DisposeObject(s.app);
    }
    MarshSetMonitors(nullptr);
}

TEST_F(VisualTest, BubbleLinesAreOfAReadableLengthAndCutOnlyBetweenCharacters)
{
    const std::string longWord =
        "Rindfleischetikettierungs\xC3\xBC"
        "berwachungsaufgaben\xC3\xBC"
        "bertragungsgesetzesnovelle";
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::string> lines;  // exactly these, when given
        const char *between;             // else: the lines joined with this give the text
    };
    const Case cases[] = {
        {"a short phrase", "Hello there", {"Hello there"}, ""},
        {"a line break", "one\ntwo", {"one", "two"}, ""},
        {"prose", PROSE, {}, " "},
        {"one long word", longWord, {}, ""},
        {"Latin-1", "Gr\374\337e aus M\374nchen", {"Gr\303\274\303\237e aus M\303\274nchen"}, ""},
    };
    Speaker s = openSpeaker(300, 400);
    ASSERT_NE(s.window(), nullptr);
    const ULONG size = ULONG(MUI_DEFAULT_SETTINGS.bubbleFontSize);
    for (const Case &c : cases) {
        MarshClearRecords();
        APTR bubble = (APTR)DoMethod(s.probe, MUIM_CreateBubble, 60, 0, c.text.c_str(), 0);
        ASSERT_NE(bubble, nullptr) << c.name;
        const Seen seen = lastBubble();
        if (!c.lines.empty()) {
            EXPECT_EQ(seen.lines, c.lines) << c.name;
        } else {
            EXPECT_EQ(joined(seen.lines, c.between), c.text) << c.name;
            EXPECT_GT(seen.lines.size(), 1u) << c.name << ": too long for one line";
        }
        for (const std::string &line : seen.lines) {
            EXPECT_TRUE(wholeCharacters(line)) << c.name << ": \"" << line << "\"";
            EXPECT_LE(characters(line), 40u) << c.name << ": \"" << line << "\"";
            EXPECT_LE(textWidth(line, size), seen.box.width) << c.name << ": \"" << line << "\"";
        }
        DoMethod(s.probe, MUIM_DeleteBubble, bubble);
    }
    // A long word starts a line of its own rather than being cut after a short one,
    // and what is left of it takes the next word along.
    MarshClearRecords();
    const std::string among = "See " + longWord + " now";
    DoMethod(s.probe, MUIM_DeleteBubble, DoMethod(s.probe, MUIM_CreateBubble, 60, 0, among.c_str(), 0));
    const Seen seen = lastBubble();
    ASSERT_GE(seen.lines.size(), 3u);
    EXPECT_EQ(seen.lines.front(), "See");
    EXPECT_EQ(joined(seen.lines, ""), "See" + longWord + " now");
    MUI_DisposeObject(s.app);
}

TEST_F(VisualTest, TheLineLengthFollowsTheFontSizeAndAHugeTextStillFitsTheScreen)
{
    struct Case {
        LONG fontSize;
    };
    LONG narrower = 0;
    for (const Case &c : {Case{13}, Case{20}}) {
        struct MuiSettings settings = MUI_DEFAULT_SETTINGS;
        settings.bubbleFontSize = c.fontSize;
        ASSERT_TRUE(muiSaveSettings("VISUALTEST", &settings));
        Speaker s = openSpeaker(300, 400);
        ASSERT_NE(s.window(), nullptr);
        MarshClearRecords();
        DoMethod(s.probe, MUIM_DeleteBubble, DoMethod(s.probe, MUIM_CreateBubble, 60, 0, PROSE, 0));
        const Seen seen = lastBubble();
        std::size_t longest = 0;
        for (const std::string &line : seen.lines)
            longest = std::max(longest, characters(line));
        EXPECT_GE(longest, 25u) << c.fontSize << ": lines of a sentence's length, whatever the size";
        EXPECT_LE(longest, 40u) << c.fontSize;
        EXPECT_GT(seen.box.width, narrower) << c.fontSize << ": a larger font, a wider box";
        narrower = seen.box.width;
        MUI_DisposeObject(s.app);
    }
    std::filesystem::remove_all(config / "VISUALTEST");

    std::string huge;
    for (int i = 0; i < 600; i++)
        huge += "Wort ";
    Speaker s = openSpeaker(300, 200);
    ASSERT_NE(s.window(), nullptr);
    MarshClearRecords();
    APTR bubble = (APTR)DoMethod(s.probe, MUIM_CreateBubble, 60, 0, huge.c_str(), 0);
    ASSERT_NE(bubble, nullptr);
    const Seen seen = lastBubble();
    EXPECT_TRUE(onScreen(seen.frame, s.window()->WScreen));
    ASSERT_FALSE(seen.lines.empty());
    const std::string &last = seen.lines.back();
    EXPECT_EQ(last.substr(last.size() - 3), "\xE2\x80\xA6") << "what does not fit is cut off with an ellipsis";
    expectShape(muiBubbleWindow(bubble), seen, "huge");
    MUI_DisposeObject(s.app);
}

TEST_F(VisualTest, ABubbleFollowsItsSpeakerThroughADragAndTurnsAtTheEdge)
{
    Speaker s = openSpeaker(340, 260);
    ASSERT_NE(s.window(), nullptr);
    struct Window *w = s.window();
    const Said said = say(s, Position::Right, "Wheee, off we go!");
    ASSERT_NE(said.bubble, nullptr);
    APTR bubble = said.bubble;
    const Seen &before = said.seen;
    ASSERT_EQ(before.side, "above");
    const MuiBox start = s.box();
    const LONG x = start.left + start.width / 2, y = start.top + start.height / 2;
    MarshInjectMove(x, y);
    MarshInjectButton(MARSH_BUTTON_LEFT, TRUE);
    MarshInjectMove(x + 30, y + 20);
    pump(s.app);
    // The whole bubble moved as the speaker did: the same shape, one step on.
    Seen moved = lastBubble("bubble-move");
    EXPECT_EQ(moved.tipX, before.tipX + 30);
    EXPECT_EQ(moved.tipY, before.tipY + 20);
    EXPECT_EQ(moved.box.left, before.box.left + 30);
    EXPECT_EQ(moved.box.top, before.box.top + 20);
    EXPECT_EQ(muiBubbleWindow(bubble)->LeftEdge, before.frame.left + 30);
    EXPECT_EQ(muiBubbleWindow(bubble)->TopEdge, before.frame.top + 20);
    // Up against the top of the screen there is no room above any more.
    MarshInjectMove(x + 30, y - start.top);
    pump(s.app);
    moved = lastBubble("bubble-move");
    EXPECT_EQ(w->TopEdge, 0);
    EXPECT_EQ(moved.tipX, w->LeftEdge + said.x);
    EXPECT_EQ(moved.tipY, w->TopEdge + said.y);
    EXPECT_NE(moved.side, "above");
    EXPECT_FALSE(meet(moved.box, s.box()));
    expectShape(muiBubbleWindow(bubble), moved, "at the top");
    EXPECT_TRUE(MarshSaveScreenPNG(shotPath("bubble-dragged-to-the-top.png").c_str()));
    MarshInjectButton(MARSH_BUTTON_LEFT, FALSE);
    pump(s.app);
    EXPECT_EQ(probeData(s.probe)->gadgetUps, 1);
    MUI_DisposeObject(s.app);
}

TEST_F(VisualTest, APressOnABubbleDragsItsSpeaker)
{
    Speaker s = openSpeaker(340, 260);
    ASSERT_NE(s.window(), nullptr);
    struct Window *w = s.window();
    const Said said = say(s, Position::Bottom, "Grab me by the words");
    ASSERT_NE(said.bubble, nullptr);
    const Seen &seen = said.seen;
    const LONG x = seen.box.left + seen.box.width / 2, y = seen.box.top + seen.box.height / 2;
    ASSERT_FALSE(meet(MuiBox{x, y, 1, 1}, s.box())) << "the press is on the bubble, not on the speaker";

    // A click gives the speaker's window the keyboard and moves nothing.
    MarshInjectClick(MARSH_BUTTON_LEFT, x, y);
    pump(s.app);
    EXPECT_EQ(probeData(s.probe)->gadgetUps, 1) << "the click reached the speaker's drag gadget";
    EXPECT_NE(w->Flags & WFLG_WINDOWACTIVE, 0u);
    EXPECT_EQ(w->LeftEdge, 340);

    MarshInjectMove(x, y);
    MarshInjectButton(MARSH_BUTTON_LEFT, TRUE);
    MarshInjectMove(x - 50, y - 70);
    MarshInjectButton(MARSH_BUTTON_LEFT, FALSE);
    pump(s.app);
    EXPECT_EQ(w->LeftEdge, 340 - 50);
    EXPECT_EQ(w->TopEdge, 260 - 70);
    EXPECT_EQ(probeData(s.probe)->gadgetUps, 2);
    EXPECT_EQ(lastBubble("bubble-move").tipX, seen.tipX - 50) << "and the bubble came along";
    MUI_DisposeObject(s.app);
}

// A bubble belongs to its speaker on the desktop too: stacked directly above the
// speaker's window, it is hidden by another program's window that covers the speaker,
// and shows again when the speaker comes to the front.
TEST_F(VisualTest, ABubbleStandsDirectlyAboveItsSpeakerAmongOtherProgramsWindows)
{
    if (displayName() != "x11")
        GTEST_SKIP() << "only the X display shows other programs' windows";
    Speaker s = openSpeaker(340, 260);
    ASSERT_NE(s.window(), nullptr);
    ASSERT_TRUE(pumpUntil(s.app, [] { return server->findByRole("normal") != 0; })) << "the speaker shows";
    Display *dpy = server->display();
    constexpr unsigned long COVER = 0x2A3B4C;
    XWindow cover = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 800, 600, 0, 0, COVER);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.width = 800;
    hints.height = 600;
    XSetWMNormalHints(dpy, cover, &hints);
    XMapRaised(dpy, cover);
    XSync(dpy, False);
    // Mapped, and under a window manager framed and raised, before the bubble comes.
    ASSERT_TRUE(pumpUntil(s.app, [&] {
        XWindowAttributes a{};
        return XGetWindowAttributes(dpy, cover, &a) && a.map_state == IsViewable;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Said said = say(s, Position::Right, "Behind the cover");
    ASSERT_NE(said.bubble, nullptr);
    const MuiBox box = said.seen.box;
    auto bubbleShows = [&] {
        const std::vector<uint32_t> shot = server->screenshot();
        int shown = 0;
        for (LONG y = box.top; y <= box.bottom() && y < x11test::SCREEN_H; y++)
            for (LONG x = box.left; x <= box.right() && x < x11test::SCREEN_W; x++)
                shown += shot[std::size_t(y) * x11test::SCREEN_W + std::size_t(x)] != COVER;
        return shown;
    };
    // Given time to come up: a bubble that is going to show over the cover does so.
    pumpUntil(
        s.app, [&] { return bubbleShows() > 0; }, 700);
    EXPECT_EQ(bubbleShows(), 0) << "pixels of the bubble drawn over the window that covers its speaker";
    // The user brings the speaker to the front: the bubble comes with it.
    const XWindow speaker = server->findByRole("normal");
    if (server->property(DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK")) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = speaker;
        e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // as a pager would, for the user
        XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
        XRaiseWindow(dpy, speaker);
    }
    XSync(dpy, False);
    EXPECT_TRUE(pumpUntil(s.app, [&] { return bubbleShows() > int(box.width * box.height / 2); }))
        << "the bubble shows with its speaker in front of the other window";
    XDestroyWindow(dpy, cover);
    XSync(dpy, False);
    MUI_DisposeObject(s.app);
}

TEST_F(VisualTest, TheSettingsWindowPreviewsTheBubble)
{
    Ui ui = build();
    ASSERT_TRUE(DoMethod(ui.app, MUIM_Application_OpenConfigWindow, 0));
    pump(ui.app);
    std::vector<MarshRecordEntry> opened = recordsOf("window-open");
    ASSERT_FALSE(opened.empty());
    const MuiBox settingsBox{number(opened.back(), "x"), number(opened.back(), "y"), number(opened.back(), "w"),
                             number(opened.back(), "h")};
    auto shows = [&](ULONG rgb) {
        for (LONG y = settingsBox.top; y <= settingsBox.bottom(); y++)
            for (LONG x = settingsBox.left; x <= settingsBox.right(); x++)
                if (MarshScreenPixel(x, y) == rgb)
                    return true;
        return false;
    };
    EXPECT_TRUE(shows(MUI_DEFAULT_SETTINGS.bubbleBackRGB)) << "a bubble in the default colours";
    // "Next" twice takes the third colours ("Night"): the preview shows them at once.
    const std::string shot = shotPath("bubble-settings-preview.png");
    const std::string steps = "choose Larger\nwait 10\nchoose Larger\nwait 10\nchoose Next\nwait 10\nchoose Next\n";
    ASSERT_TRUE(MarshRunScript((steps + "wait 10\nsnapshot " + shot + "\n").c_str(), "preview"));
    EXPECT_TRUE(pumpUntil(ui.app, [] { return !MarshInputPending(); }));
    pump(ui.app);
    EXPECT_TRUE(shows(0x283040));
    EXPECT_FALSE(shows(MUI_DEFAULT_SETTINGS.bubbleBackRGB)) << "the old colours are gone";
    EXPECT_TRUE(std::filesystem::exists(shot));
    MUI_DisposeObject(ui.app);
}

}  // namespace visualtest
