// The simple system requester (EasyRequestArgs) and the screen flash (DisplayBeep,
// counted for MarshBeepCount). A requester is a window of intuition's own: its clicks
// and keys never become IntuiMessages but come straight to requesterButton/requesterKey,
// and EasyRequestArgs runs the input loop itself until a button is chosen, or the
// harness gives it an answer. Start reading at EasyRequestArgs.
//
// Without a display the requester is written to standard error and answers 0, the
// rightmost button, which is the "cancel" of every requester. On a display without a
// user (the headless one) a requester that nothing can answer any more (no scripted
// input left) answers 0 as well, so that a test never hangs on it; Ctrl-C does the
// same and stays pending for the program's own loop.
//
// A requester never grows past its monitor: lines too wide are broken
// (MarshBreakLine), lines that would make it too tall end in an ellipsis.
#include "private.h"

#include "display/harness.h"

#include <marsh/ext/display.h>
#include <marsh/ext/exec.h>
#include <marsh/ext/graphics.h>
#include <marsh/ext/utility.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace marsh::intuition {

// The classic record as built for 32-bit words: four-byte pointers. Callers built
// for this host pass the full record; both sizes are accepted.
constexpr ULONG EASYSTRUCT_CLASSIC_SIZE = 20;

struct RequesterButton {
    std::string label;   // without the "_"
    int underline = -1;  // index in label of the key letter, -1 for none
    char key = 0;        // the key letter in lower case
    Box box;             // window-relative
};

struct RequesterState {
    std::vector<RequesterButton> buttons;
    int pressed = -1;
    std::optional<long> answer;
    struct RastPort *rp = nullptr;  // the requester window's, once it is open
    int lineHeight = 0, baseline = 0;
};

namespace {

// Every DisplayBeep of the run, with a display or without one.
std::atomic<ULONG> beeps{0};

constexpr int MARGIN = 12;
constexpr int BUTTON_PAD = 12;
constexpr int BUTTON_GAP = 12;
constexpr int BUTTON_MIN_WIDTH = 60;
constexpr char ELLIPSIS[] = "\xE2\x80\xA6";

long answerFor(const RequesterState *r, int index)
{
    int n = int(r->buttons.size());
    return index == n - 1 ? 0 : index + 1;
}

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

std::vector<RequesterButton> parseButtons(const char *format)
{
    std::vector<RequesterButton> buttons;
    for (const std::string &part : split(format && *format ? format : "OK", '|')) {
        RequesterButton b;
        for (std::size_t i = 0; i < part.size(); i++) {
            if (part[i] == '_' && i + 1 < part.size() && b.underline < 0) {
                b.underline = int(b.label.size());
                b.key = char(std::tolower((unsigned char)part[i + 1]));
                continue;
            }
            b.label += part[i];
        }
        buttons.push_back(b);
    }
    return buttons;
}

// How many argument words a format takes: one per conversion the formatter knows.
ULONG conversionsIn(const char *format)
{
    ULONG count = 0;
    for (const char *p = format; p && *p; p++) {
        if (*p != '%')
            continue;
        p++;
        if (*p == '%')
            continue;
        while (*p == '-' || *p == '0')
            p++;
        while (std::isdigit((unsigned char)*p) || *p == '.')
            p++;
        if (*p == 'l')
            p++;
        if (*p && std::strchr("sduxXc", *p))
            count++;
        if (!*p)
            break;
    }
    return count;
}

void printToStderr(const std::string &title, const std::string &body, const RequesterState &r)
{
    std::string buttons;
    for (const auto &b : r.buttons)
        buttons += (buttons.empty() ? "[" : " [") + b.label + "]";
    std::fprintf(stderr, "%s\n%s\n%s\n", title.c_str(), body.c_str(), buttons.c_str());
    std::fflush(stderr);
}

int textWidth(struct RastPort *rp, const std::string &text) { return TextLength(rp, text.c_str(), ULONG(text.size())); }

struct Layout {
    Box box;
    int lineHeight;
    int baseline;
};

// The monitor the requester stands on: the one showing the screen's centre.
Box requesterMonitor(ScreenState *s)
{
    const MarshArea area = MarshUsableAreaAt(s->screen.Width / 2, s->screen.Height / 2);
    if (area.width <= 0 || area.height <= 0)
        return Box{0, 0, s->screen.Width, s->screen.Height};
    return Box{int(area.left), int(area.top), int(area.width), int(area.height)};
}

// The body's lines broken to width, and at most most of them, the last cut short with
// an ellipsis when some had to go.
std::vector<std::string> fitLines(struct RastPort *rp, const std::vector<std::string> &body, int width, int most)
{
    std::vector<std::string> lines;
    for (const std::string &line : body) {
        const auto measure = [&](std::size_t begin, std::size_t end) {
            return LONG(TextLength(rp, line.c_str() + begin, ULONG(end - begin)));
        };
        for (const auto &[begin, end] : MarshBreakLine(line, width, measure))
            lines.push_back(line.substr(begin, end - begin));
    }
    if (int(lines.size()) <= most)
        return lines;
    lines.resize(std::size_t(std::max(most, 1)));
    std::string &last = lines.back();
    while (!last.empty() && textWidth(rp, last + ELLIPSIS) > width) {
        std::size_t cut = last.size() - 1;
        while (cut > 0 && (UBYTE(last[cut]) & 0xC0) == 0x80)
            cut--;
        last.erase(cut);
    }
    last += ELLIPSIS;
    return lines;
}

Layout layOut(ScreenState *s, RequesterState &r, std::vector<std::string> &lines)
{
    struct RastPort rp;
    InitRastPort(&rp);
    rp.Font = s->screen.Font;
    int lineHeight = s->screen.Font ? s->screen.Font->tf_YSize : int(MARSH_DEFAULT_FONT_SIZE) + 3;
    int baseline = s->screen.Font ? s->screen.Font->tf_Baseline : int(MARSH_DEFAULT_FONT_SIZE);
    const Box monitor = requesterMonitor(s);
    const int borderW = s->screen.WBorLeft + s->screen.WBorRight, borderH = s->screen.WBorTop + s->screen.WBorBottom;
    const int roomW = std::max(1, monitor.w - borderW - 2 * MARGIN);
    const int roomH = monitor.h - borderH - 3 * MARGIN - (lineHeight + 8);
    lines = fitLines(&rp, lines, roomW, std::max(1, roomH / std::max(1, lineHeight)));
    int textW = 0;
    for (const auto &line : lines)
        textW = std::max(textW, textWidth(&rp, line));
    int buttonH = lineHeight + 8;
    int buttonsW = 0;
    for (auto &b : r.buttons) {
        b.box.w = std::max(BUTTON_MIN_WIDTH, textWidth(&rp, b.label) + 2 * BUTTON_PAD);
        b.box.h = buttonH;
        buttonsW += b.box.w;
    }
    buttonsW += BUTTON_GAP * (int(r.buttons.size()) - 1);
    int innerW = std::max(textW, buttonsW) + 2 * MARGIN;
    int innerH = MARGIN + int(lines.size()) * lineHeight + MARGIN + buttonH + MARGIN;
    int left = s->screen.WBorLeft, top = s->screen.WBorTop;

    // Buttons spread over the width: the first at the left, the last at the right.
    int free = innerW - 2 * MARGIN - buttonsW + BUTTON_GAP * (int(r.buttons.size()) - 1);
    int gaps = int(r.buttons.size()) - 1;
    int x = left + MARGIN;
    for (std::size_t i = 0; i < r.buttons.size(); i++) {
        RequesterButton &b = r.buttons[i];
        if (r.buttons.size() == 1)
            x = left + (innerW - b.box.w) / 2;
        b.box.x = x;
        b.box.y = top + innerH - MARGIN - buttonH;
        x += b.box.w + (gaps ? free / gaps : 0);
    }
    int width = innerW + s->screen.WBorLeft + s->screen.WBorRight;
    int height = innerH + s->screen.WBorTop + s->screen.WBorBottom;
    Box box{monitor.x + (monitor.w - width) / 2, monitor.y + (monitor.h - height) / 2, width, height};
    return Layout{box, lineHeight, baseline};
}

void drawButton(struct RastPort *rp, const RequesterButton &b, bool pressed, int lineHeight, int baseline)
{
    const Box &k = b.box;
    SetAPen(rp, pressed ? MARSH_PEN_FILL : MARSH_PEN_BACKGROUND);
    RectFill(rp, k.x, k.y, k.x + k.w - 1, k.y + k.h - 1);
    SetAPen(rp, pressed ? MARSH_PEN_SHADOW : MARSH_PEN_SHINE);
    Move(rp, WORD(k.x), WORD(k.y + k.h - 1));
    Draw(rp, k.x, k.y);
    Draw(rp, k.x + k.w - 1, k.y);
    SetAPen(rp, pressed ? MARSH_PEN_SHINE : MARSH_PEN_SHADOW);
    Draw(rp, k.x + k.w - 1, k.y + k.h - 1);
    Draw(rp, k.x, k.y + k.h - 1);
    int textX = k.x + (k.w - textWidth(rp, b.label)) / 2;
    int baseY = k.y + (k.h - lineHeight) / 2 + baseline;
    SetAPen(rp, pressed ? MARSH_PEN_FILLTEXT : MARSH_PEN_TEXT);
    Move(rp, WORD(textX), WORD(baseY));
    Text(rp, b.label.c_str(), ULONG(b.label.size()));
    if (b.underline >= 0) {
        int ux = textX + TextLength(rp, b.label.c_str(), ULONG(b.underline));
        int uw = TextLength(rp, b.label.c_str() + b.underline, 1);
        Move(rp, WORD(ux), WORD(baseY + 2));
        Draw(rp, ux + std::max(uw - 1, 0), baseY + 2);
    }
}

void drawRequester(WindowState *w, RequesterState &r, const std::vector<std::string> &lines, const Layout &layout)
{
    struct RastPort *rp = w->window.RPort;
    struct Window &win = w->window;
    SetAPen(rp, MARSH_PEN_BACKGROUND);
    RectFill(rp, win.BorderLeft, win.BorderTop, win.Width - win.BorderRight - 1, win.Height - win.BorderBottom - 1);
    SetAPen(rp, MARSH_PEN_TEXT);
    SetDrMd(rp, JAM1);
    for (std::size_t i = 0; i < lines.size(); i++) {
        Move(rp, WORD(win.BorderLeft + MARGIN),
             WORD(win.BorderTop + MARGIN + int(i) * layout.lineHeight + layout.baseline));
        Text(rp, lines[i].c_str(), ULONG(lines[i].size()));
    }
    r.rp = rp;
    r.lineHeight = layout.lineHeight;
    r.baseline = layout.baseline;
    for (std::size_t i = 0; i < r.buttons.size(); i++)
        drawButton(rp, r.buttons[i], int(i) == r.pressed, r.lineHeight, r.baseline);
}

int buttonAt(const RequesterState *r, int x, int y)
{
    for (std::size_t i = 0; i < r->buttons.size(); i++)
        if (r->buttons[i].box.contains(x, y))
            return int(i);
    return -1;
}

long validAnswer(const RequesterState &r, long answer)
{
    long n = long(r.buttons.size());
    if (answer >= 0 && answer < n)
        return answer;
    std::fprintf(stderr, "marsh: answer %ld names no button of a requester with %ld; answering 0\n", answer, n);
    return 0;
}

// One pass of the requester's own input loop; false when it must stop waiting.
bool waitForInput(RequesterState &r, bool &interrupted)
{
    display::Hub &hub = display::Hub::get();
    MarshProcessInput();
    if (std::optional<long> a = display::Harness::get().takeAnswer())
        r.answer = validAnswer(r, *a);
    if (r.answer)
        return false;
    display::Backend *backend = hub.backend();
    if (backend && !backend->hasUser() && !MarshInputPending()) {
        std::fprintf(stderr, "marsh: a requester is open and no scripted input is left; answering 0\n");
        r.answer = 0;
        return false;
    }
    if (Wait(hub.inputSignal() | SIGBREAKF_CTRL_C) & SIGBREAKF_CTRL_C) {
        interrupted = true;
        r.answer = 0;
        return false;
    }
    return true;
}

}  // namespace

// The pressed button is drawn sunk until the release, as the user expects to see.
void requesterButton(RequesterState *r, int x, int y, bool down)
{
    int at = buttonAt(r, x, y);
    int was = r->pressed;
    r->pressed = down ? at : -1;
    if (r->rp)
        for (int i : {was, r->pressed})
            if (i >= 0)
                drawButton(r->rp, r->buttons[std::size_t(i)], i == r->pressed, r->lineHeight, r->baseline);
    if (!down && at >= 0 && at == was)
        r->answer = answerFor(r, at);
}

void requesterKey(RequesterState *r, UWORD code, ULONG character)
{
    if (r->buttons.empty())
        return;
    if (code == RAWKEY_RETURN || character == '\r') {
        r->answer = answerFor(r, 0);
        return;
    }
    if (code == RAWKEY_ESCAPE || character == 0x1B) {
        r->answer = 0;
        return;
    }
    char typed = character < 0x80 ? char(std::tolower(int(character))) : 0;
    for (std::size_t i = 0; typed && i < r->buttons.size(); i++)
        if (r->buttons[i].key == typed) {
            r->answer = answerFor(r, int(i));
            return;
        }
}

void requesterClose(RequesterState *r) { r->answer = 0; }

}  // namespace marsh::intuition

using namespace marsh::intuition;

LONG EasyRequestArgs(struct Window *window, const struct EasyStruct *easyStruct, ULONG *, const IPTR *args,
                     ULONG argCount)
{
    if (!easyStruct || easyStruct->es_StructSize < EASYSTRUCT_CLASSIC_SIZE)
        return 0;
    std::string title = easyStruct->es_Title ? easyStruct->es_Title : "Request";
    std::string body = easyStruct->es_TextFormat ? MarshFormatText(easyStruct->es_TextFormat, args, argCount) : "";
    // The button texts are formatted too, with the arguments the body left over.
    ULONG used = args ? std::min(argCount, conversionsIn(easyStruct->es_TextFormat)) : 0;
    std::string gadgets = easyStruct->es_GadgetFormat && *easyStruct->es_GadgetFormat
                              ? MarshFormatText(easyStruct->es_GadgetFormat, args ? args + used : nullptr,
                                                argCount - used)
                              : "OK";
    RequesterState r;
    r.buttons = parseButtons(gadgets.c_str());
    MarshRecord("requester", "title", title.c_str(), "body", body.c_str(), "buttons", gadgets.c_str());

    State &st = state();
    WindowState *w = nullptr;
    {
        std::lock_guard lock(st.mutex);
        ScreenState *s = window && windowState(window) ? static_cast<ScreenState *>(window->WScreen->sc_Private)
                                                       : openDefaultScreen();
        if (!s) {
            printToStderr(title, body, r);
            return 0;
        }
        if (std::optional<long> a = display::Harness::get().takeAnswer()) {
            r.answer = validAnswer(r, *a);
        } else {
            std::vector<std::string> lines = split(body, '\n');
            Layout layout = layOut(s, r, lines);
            w = openWindowState(s, layout.box, WindowKind::Requester, title, "Requester", 0, nullptr, WFLG_ACTIVATE);
            if (!w) {
                printToStderr(title, body, r);
                return 0;
            }
            w->requester = &r;
            drawRequester(w, r, lines, layout);
            for (const RequesterButton &b : r.buttons)
                MarshRecord("item", "label", b.label.c_str(), "x", w->window.LeftEdge + b.box.x, "y",
                            w->window.TopEdge + b.box.y, "w", b.box.w, "h", b.box.h);
        }
    }
    bool interrupted = false;
    while (!r.answer && waitForInput(r, interrupted)) {
    }
    if (w) {
        std::lock_guard lock(st.mutex);
        closeWindowState(w);
    }
    if (interrupted)
        SetSignal(SIGBREAKF_CTRL_C, SIGBREAKF_CTRL_C);
    MarshRecord("requester-close", "answer", *r.answer);
    return LONG(*r.answer);
}

void DisplayBeep(struct Screen *)
{
    beeps++;
    if (display::Backend *backend = display::Hub::get().backend())
        backend->beep();
    MarshRecord("flash");
}

ULONG MarshBeepCount(void) { return beeps; }
