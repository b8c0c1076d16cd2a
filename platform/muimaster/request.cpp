// MUI_RequestA on screen: a modal requester window with a title, the formatted body and
// a row of buttons, run by its own loop until a button is chosen with the mouse or the
// keyboard (Return: the default button, Esc: the last, a button's "_" letter: that
// button). The application's timers go on running meanwhile: the animation plays on
// behind a requester that talks about it. Start at muiShowRequest, which the core
// calls as its request presenter with the buttons already split and the body already
// formatted.
//
// The requester is recorded ("requester") and each button as an "item" with its label
// as shown, so scripted input can answer it by label.
//
// A requester never grows past the monitor it stands on: lines too wide for it are
// broken (MarshBreakLine: at spaces, after path separators, between characters), and
// lines that would make it too tall end in an ellipsis.
#include "core.h"
#include "look.h"
#include "popups.h"
#include "presenters.h"
#include "visual.h"

#include <marsh/ext/graphics.h>

#include <marsh/ext/display.h>
#include <marsh/ext/utility.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

constexpr LONG PAD = 14;
constexpr LONG BUTTON_GAP = 12;
constexpr LONG BUTTON_PAD_X = 14;
constexpr LONG BUTTON_PAD_Y = 4;
constexpr LONG MIN_BUTTON_WIDTH = 72;
constexpr ULONG REQUEST_IDCMP = IDCMP_MOUSEBUTTONS | IDCMP_VANILLAKEY | IDCMP_RAWKEY | IDCMP_CLOSEWINDOW;
constexpr char ELLIPSIS[] = "\xE2\x80\xA6";

struct Button {
    std::string shown;  // without the "_"
    char key = 0;
    // The position counts from the window's inner corner, without its borders. draw adds the
    // borders and buttonAt takes them off again.
    LONG left = 0, top = 0, width = 0, height = 0;
};

struct RequesterView {
    std::vector<Button> buttons;
    ULONG defaultButton = 0;
    std::vector<MuiTextLine> body;
    struct Window *window = nullptr;
    LONG width = 0, height = 0;
    // Index of the button on which the mouse button went down, or -1. It is kept until the
    // release, which answers only over the same button.
    int pressed = -1;
};

Button makeButton(CONST_STRPTR label)
{
    Button b;
    b.shown = muiShownLabel(label, &b.key);
    return b;
}

LONG textWidth(const std::string &text)
{
    // A RastPort of its own lets layout measure labels before there is a window, whose size
    // depends on the result.
    struct RastPort rp;
    InitRastPort(&rp);
    SetFont(&rp, muiFont(MARSH_DEFAULT_FONT_SIZE, false));
    return TextLength(&rp, text.c_str(), ULONG(text.size()));
}

// The runs of line that fall within the bytes [begin, end) of its text.
MuiTextLine slice(const MuiTextLine &line, std::size_t begin, std::size_t end)
{
    MuiTextLine part;
    part.align = line.align;
    std::size_t at = 0;
    for (const MuiTextRun &run : line.runs) {
        const std::size_t from = std::max(begin, at), to = std::min(end, at + run.text.size());
        if (from < to)
            part.runs.push_back({run.text.substr(from - at, to - from), run.bold});
        at += run.text.size();
    }
    return part;
}

LONG lineWidth(const MuiTextLine &line) { return muiMeasureText({line}, MARSH_DEFAULT_FONT_SIZE).width; }

std::vector<MuiTextLine> wrapped(const std::vector<MuiTextLine> &lines, LONG width)
{
    std::vector<MuiTextLine> out;
    for (const MuiTextLine &line : lines) {
        std::string text;
        for (const MuiTextRun &run : line.runs)
            text += run.text;
        const auto measure = [&](std::size_t begin, std::size_t end) { return lineWidth(slice(line, begin, end)); };
        for (const auto &[begin, end] : MarshBreakLine(text, width, measure))
            out.push_back(slice(line, begin, end));
    }
    return out;
}

// The first most lines, the last of them ending in an ellipsis that fits the width.
void shorten(std::vector<MuiTextLine> &lines, std::size_t most, LONG width)
{
    if (lines.size() <= most)
        return;
    lines.resize(std::max<std::size_t>(most, 1));
    MuiTextLine &last = lines.back();
    if (last.runs.empty())
        last.runs.push_back({});
    for (;;) {
        MuiTextLine tried = last;
        tried.runs.back().text += ELLIPSIS;
        std::string &text = last.runs.back().text;
        if (lineWidth(tried) <= width || (text.empty() && last.runs.size() == 1)) {
            last = tried;
            return;
        }
        if (text.empty()) {
            last.runs.pop_back();
            continue;
        }
        std::size_t cut = text.size() - 1;
        while (cut > 0 && (UBYTE(text[cut]) & 0xC0) == 0x80)
            cut--;
        text.erase(cut);
    }
}

LONG buttonHeight() { return muiFontHeight(muiFont(MARSH_DEFAULT_FONT_SIZE, false)) + 2 * BUTTON_PAD_Y + 4; }

// The body made to fit a window of at most room (inner size).
void fitBody(RequesterView &r, const MuiBox &room)
{
    const LONG lineHeight = muiFontHeight(muiFont(MARSH_DEFAULT_FONT_SIZE, false));
    const LONG width = std::max<LONG>(1, room.width - 2 * PAD);
    r.body = wrapped(r.body, width);
    const LONG height = room.height - 3 * PAD - (r.buttons.empty() ? 0 : buttonHeight());
    shorten(r.body, std::size_t(std::max<LONG>(1, height / std::max<LONG>(1, lineHeight))), width);
}

// Buttons stand in one row: one in the middle, several spread from edge to edge.
void layout(RequesterView &r)
{
    const MuiTextSize body = muiMeasureText(r.body, MARSH_DEFAULT_FONT_SIZE);
    LONG rowWidth = 0;
    for (Button &b : r.buttons) {
        b.width = std::max(MIN_BUTTON_WIDTH, textWidth(b.shown) + 2 * BUTTON_PAD_X);
        b.height = buttonHeight();
        rowWidth += b.width;
    }
    rowWidth += LONG(r.buttons.size() - 1) * BUTTON_GAP;
    const LONG inner = std::max(body.width, rowWidth);
    r.width = inner + 2 * PAD;
    const LONG buttonTop = PAD + body.height + PAD;
    r.height = buttonTop + (r.buttons.empty() ? 0 : r.buttons[0].height) + PAD;
    if (r.buttons.size() == 1) {
        r.buttons[0].left = (r.width - r.buttons[0].width) / 2;
    } else {
        const LONG spare = inner - rowWidth;
        const LONG gaps = LONG(r.buttons.size() - 1);
        LONG x = PAD;
        for (std::size_t i = 0; i < r.buttons.size(); i++) {
            r.buttons[i].left = x;
            x += r.buttons[i].width + BUTTON_GAP + (gaps ? spare / gaps : 0);
        }
        r.buttons.back().left = r.width - PAD - r.buttons.back().width;
    }
    for (Button &b : r.buttons)
        b.top = buttonTop;
}

void drawButton(struct RastPort *rp, const Button &b, bool isDefault, bool pressed)
{
    const MuiLook &look = muiLook();
    muiFillBox(rp, b.left, b.top, b.width, b.height, pressed ? 0xC8D4E8 : muiBackgroundColor(MUII_ButtonBack));
    muiOutlineBox(rp, b.left, b.top, b.width, b.height, isDefault ? look.text : look.outline);
    if (isDefault)
        muiOutlineBox(rp, b.left + 1, b.top + 1, b.width - 2, b.height - 2, look.text);
    // The default button has two outlines and the others one, so the bevel starts further in and
    // covers neither.
    const LONG inset = isDefault ? 2 : 1;
    muiBevel(rp, b.left + inset, b.top + inset, b.width - 2 * inset, b.height - 2 * inset, !pressed);
    MuiTextLine line;
    line.runs.push_back({b.shown, isDefault});
    line.align = MuiAlign::Centre;
    const LONG lineHeight = muiFontHeight(muiFont(MARSH_DEFAULT_FONT_SIZE, false));
    muiDrawText(rp, {line}, MARSH_DEFAULT_FONT_SIZE, b.left, b.top + (b.height - lineHeight) / 2, b.width, look.text,
                b.key);
}

void draw(RequesterView &r)
{
    struct Window *w = r.window;
    struct RastPort *rp = w->RPort;
    const LONG ox = w->BorderLeft, oy = w->BorderTop;
    muiFillBox(rp, ox, oy, r.width, r.height, muiLook().back);
    muiDrawText(rp, r.body, MARSH_DEFAULT_FONT_SIZE, ox + PAD, oy + PAD, r.width - 2 * PAD, muiLook().text, 0);
    for (std::size_t i = 0; i < r.buttons.size(); i++) {
        Button b = r.buttons[i];
        b.left += ox;
        b.top += oy;
        drawButton(rp, b, i == r.defaultButton, int(i) == r.pressed);
    }
}

int buttonAt(const RequesterView &r, LONG x, LONG y)
{
    x -= r.window->BorderLeft;
    y -= r.window->BorderTop;
    for (std::size_t i = 0; i < r.buttons.size(); i++) {
        const Button &b = r.buttons[i];
        // The left and top edges belong to the button, the right and bottom limits do not: a
        // button at 14 with a width of 72 takes x from 14 to 85.
        if (x >= b.left && x < b.left + b.width && y >= b.top && y < b.top + b.height)
            return int(i);
    }
    return -1;
}

int buttonForKey(const RequesterView &r, const struct IntuiMessage *imsg)
{
    if (imsg->Code == RAWKEY_RETURN)
        return int(r.defaultButton);
    if (imsg->Code == RAWKEY_ESCAPE)
        return int(r.buttons.size()) - 1;
    // From here on only characters count. The limit keeps the comparison below to ASCII letters.
    if (imsg->Class != IDCMP_VANILLAKEY || imsg->Code >= 0x80)
        return -1;
    // Case is ignored, buttons without a shortcut letter are passed over, and if two share a
    // letter the leftmost wins. The cast keeps a label byte above 127 from reaching tolower as a
    // negative number, which it does not allow.
    for (std::size_t i = 0; i < r.buttons.size(); i++)
        if (r.buttons[i].key && std::tolower((unsigned char)r.buttons[i].key) == std::tolower(int(imsg->Code)))
            return int(i);
    return -1;
}

// The answer to a message, or -1 while the requester stays up.
int answerFor(RequesterView &r, const struct IntuiMessage *imsg)
{
    switch (imsg->Class) {
    case IDCMP_VANILLAKEY:
    case IDCMP_RAWKEY: return buttonForKey(r, imsg);
    // Closing the window counts as choosing the last button, as Esc does.
    case IDCMP_CLOSEWINDOW: return int(r.buttons.size()) - 1;
    case IDCMP_MOUSEBUTTONS: {
        const int at = buttonAt(r, imsg->MouseX, imsg->MouseY);
        if (imsg->Code == SELECTDOWN) {
            // A press beside the buttons stores -1, so dragging onto a button afterwards and
            // releasing there chooses nothing.
            r.pressed = at;
            draw(r);
            return -1;
        }
        if (imsg->Code == SELECTUP) {
            // The old value is saved before the reset, since the redraw must show the button
            // released while the test below still needs to know where the press began. Down on
            // button 0 and up on button 1 gives -1, and the requester stays.
            const int was = r.pressed;
            r.pressed = -1;
            draw(r);
            return was >= 0 && was == at ? at : -1;
        }
        return -1;
    }
    default: return -1;
    }
}

// The requester stands over the centre of the window it belongs to (else of the screen),
// on the monitor that shows that point.
MuiBox monitorOf(const struct MuiRequest *request, const struct Screen *screen, LONG *cx, LONG *cy)
{
    const struct Window *over = muiWindowIntuition(request->window);
    *cx = screen->Width / 2;
    *cy = screen->Height / 2;
    if (over) {
        *cx = over->LeftEdge + over->Width / 2;
        *cy = over->TopEdge + over->Height / 2;
    }
    const MarshArea area = MarshUsableAreaAt(*cx, *cy);
    if (area.width <= 0 || area.height <= 0)
        return {0, 0, screen->Width, screen->Height};
    return {area.left, area.top, area.width, area.height};
}

void place(const MuiBox &monitor, LONG cx, LONG cy, LONG width, LONG height, LONG *left, LONG *top)
{
    *left = std::clamp<LONG>(cx - width / 2, monitor.left, monitor.left + std::max<LONG>(0, monitor.width - width));
    *top = std::clamp<LONG>(cy - height / 2, monitor.top, monitor.top + std::max<LONG>(0, monitor.height - height));
}

void record(const struct MuiRequest *request, const RequesterView &r)
{
    std::string labels;
    for (const Button &b : r.buttons)
        labels += (labels.empty() ? "" : "|") + b.shown;
    MarshRecord("requester", "title", request->title ? request->title : "", "body", request->body, "buttons",
                labels.c_str(), "default", LONG(r.defaultButton));
    // Items are recorded in screen coordinates, which is why the window must be open by now: its
    // position and borders go into each sum.
    const struct Window *w = r.window;
    for (const Button &b : r.buttons)
        MarshRecord("item", "label", b.shown.c_str(), "x", LONG(w->LeftEdge + w->BorderLeft + b.left), "y",
                    LONG(w->TopEdge + w->BorderTop + b.top), "w", b.width, "h", b.height);
}

}  // namespace

LONG muiShowRequest(const struct MuiRequest *request)
{
    // Without a display the core tells the user on standard error instead.
    if (!request || request->buttonCount == 0 || !MarshDisplayName())
        return -1;
    RequesterView r;
    for (ULONG i = 0; i < request->buttonCount; i++)
        r.buttons.push_back(makeButton(request->buttons[i]));
    r.defaultButton = std::min(request->defaultButton, request->buttonCount - 1);
    r.body = muiParseText(request->body ? request->body : "");
    struct Screen *screen = LockPubScreen(nullptr);
    if (!screen)
        return -1;
    LONG cx = 0, cy = 0;
    const MuiBox monitor = monitorOf(request, screen, &cx, &cy);
    const LONG borderW = screen->WBorLeft + screen->WBorRight;
    const LONG borderH = screen->WBorTop + screen->WBorBottom;
    fitBody(r, {0, 0, monitor.width - borderW, monitor.height - borderH});
    layout(r);
    struct MsgPort *port = CreateMsgPort();
    LONG left = 0, top = 0;
    place(monitor, cx, cy, r.width + borderW, r.height + borderH, &left, &top);
    if (port)
        r.window = OpenWindowTags(nullptr,
                                  WA_Left, left, WA_Top, top,
                                  WA_InnerWidth, r.width, WA_InnerHeight, r.height,
                                  WA_PubScreen, screen,
                                  WA_Title, request->title ? request->title : "",
                                  WA_DragBar, TRUE, WA_DepthGadget, TRUE,
                                  WA_Activate, TRUE,
                                  WA_MarshKind, MARSH_WINDOW_REQUESTER,
                                  WA_MarshRole, "requester",
                                  WA_UserPort, port,
                                  WA_IDCMP, REQUEST_IDCMP,
                                  TAG_DONE);
    LONG answer = -1;
    if (r.window) {
        draw(r);
        record(request, r);
        while (answer < 0) {
            if (!muiModalWait(port, nullptr, request->app)) {
                answer = LONG(r.buttons.size()) - 1;  // interrupted: the safe way out
                break;
            }
            while (answer < 0)
                if (auto *imsg = (struct IntuiMessage *)GetMsg(port)) {
                    answer = answerFor(r, imsg);
                    ReplyMsg(&imsg->ExecMessage);
                } else {
                    break;
                }
        }
        CloseWindow(r.window);
    }
    if (port) {
        while (struct Message *msg = GetMsg(port))
            ReplyMsg(msg);
        DeleteMsgPort(port);
    }
    UnlockPubScreen(nullptr, screen);
    return answer;
}
