// Bubbles: small popup windows with a text that an Area shows near a point of its
// window (MUIM_CreateBubble) until it removes them (MUIM_DeleteBubble). Start at
// muiCreateBubble. A bubble sits above and to the right of its point, below it when
// there is no room above, and always wholly on the screen; long texts are wrapped.
// Font size and colours are the toolkit settings kept under the application's base.
//
// Handles are checked against the bubbles that exist, so a handle deleted twice, or
// one whose window already closed (which removes its bubbles), is harmless.
#include "visual.h"

#include <algorithm>

namespace {

constexpr LONG kMaxTextWidth = 300;  // wider texts wrap
constexpr LONG kPadX = 8;
constexpr LONG kPadY = 5;
constexpr LONG kOffset = 8;          // from the point to the nearest corner

struct Bubble {
    Object *owner;  // the window object
    struct Window *window;
};

std::vector<Bubble *> &bubbles()
{
    static std::vector<Bubble *> all;
    return all;
}

LONG widthOf(struct RastPort *rp, const std::string &text) { return TextLength(rp, text.c_str(), ULONG(text.size())); }

// Words go onto a line while it fits; a word wider than a whole line stands alone.
std::vector<std::string> wrap(const std::string &text, ULONG fontSize)
{
    struct RastPort rp;
    InitRastPort(&rp);
    SetFont(&rp, muiFont(fontSize, false));
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string line;
        std::size_t at = 0;
        while (at < paragraph.size()) {
            std::size_t next = paragraph.find(' ', at);
            const std::string word = paragraph.substr(at, next == std::string::npos ? std::string::npos : next - at);
            const std::string candidate = line.empty() ? word : line + " " + word;
            if (!line.empty() && widthOf(&rp, candidate) > kMaxTextWidth) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
            at = next == std::string::npos ? paragraph.size() : next + 1;
        }
        lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

struct Placement {
    LONG left, top;
};

Placement place(LONG px, LONG py, LONG width, LONG height, const struct Screen *screen)
{
    LONG left = px - kOffset;
    LONG top = py - kOffset - height;
    if (top < 0)
        top = py + kOffset;
    left = std::clamp<LONG>(left, 0, std::max<LONG>(0, screen->Width - width));
    top = std::clamp<LONG>(top, 0, std::max<LONG>(0, screen->Height - height));
    return {left, top};
}

void drawBubble(struct RastPort *rp, const std::vector<std::string> &lines, LONG width, LONG height,
                const struct MuiSettings &settings)
{
    muiFillBox(rp, 0, 0, width, height, settings.bubbleBackRGB);
    muiOutlineBox(rp, 0, 0, width, height, settings.bubbleBorderRGB);
    // The corners are cut by one pixel, which is all a rectangle window can do to
    // read as a bubble rather than a box.
    for (auto [x, y] : {std::pair<LONG, LONG>{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}})
        muiFillBox(rp, x, y, 1, 1, settings.bubbleBackRGB);
    std::vector<MuiTextLine> text;
    for (const std::string &line : lines) {
        MuiTextLine l;
        l.runs.push_back({line, false});
        text.push_back(l);
    }
    muiDrawText(rp, text, ULONG(settings.bubbleFontSize), kPadX, kPadY, width - 2 * kPadX, settings.bubbleTextRGB, 0);
}

}  // namespace

APTR muiCreateBubble(Object *win, LONG x, LONG y, CONST_STRPTR text)
{
    struct Window *parent = muiWindowIntuition(win);
    if (!parent || !text)
        return nullptr;
    struct MuiSettings settings;
    muiLoadSettings(muiApplicationBase(muiFindApplication(win)), &settings);
    const ULONG fontSize = ULONG(std::clamp<LONG>(settings.bubbleFontSize, 6, 72));
    settings.bubbleFontSize = LONG(fontSize);
    const std::vector<std::string> lines = wrap(text, fontSize);
    struct RastPort rp;
    InitRastPort(&rp);
    SetFont(&rp, muiFont(fontSize, false));
    LONG textWidth = 0;
    for (const std::string &line : lines)
        textWidth = std::max(textWidth, widthOf(&rp, line));
    const LONG width = textWidth + 2 * kPadX;
    const LONG height = LONG(lines.size()) * muiFontHeight(muiFont(fontSize, false)) + 2 * kPadY;
    const LONG px = parent->LeftEdge + x, py = parent->TopEdge + y;
    const Placement at = place(px, py, width, height, parent->WScreen);
    auto *bubble = new (std::nothrow) Bubble{win, nullptr};
    if (!bubble)
        return nullptr;
    bubble->window = OpenWindowTags(nullptr,
                                    WA_Left, at.left, WA_Top, at.top, WA_Width, width, WA_Height, height,
                                    WA_PubScreen, parent->WScreen,
                                    WA_Borderless, TRUE,
                                    WA_MarshKind, MARSH_WINDOW_POPUP,
                                    WA_MarshRole, "bubble",
                                    TAG_DONE);
    if (!bubble->window) {
        delete bubble;
        return nullptr;
    }
    drawBubble(bubble->window->RPort, lines, width, height, settings);
    bubbles().push_back(bubble);
    MarshRecord("bubble", "text", text, "x", px, "y", py, "left", LONG(bubble->window->LeftEdge), "top",
                LONG(bubble->window->TopEdge), "width", LONG(bubble->window->Width), "height",
                LONG(bubble->window->Height));
    return bubble;
}

void muiDeleteBubble(APTR handle)
{
    auto &all = bubbles();
    auto found = std::find(all.begin(), all.end(), (Bubble *)handle);
    if (!handle || found == all.end())
        return;
    Bubble *bubble = *found;
    all.erase(found);
    CloseWindow(bubble->window);
    delete bubble;
}

void muiDeleteWindowBubbles(Object *win)
{
    std::vector<Bubble *> mine;
    for (Bubble *bubble : bubbles())
        if (bubble->owner == win)
            mine.push_back(bubble);
    for (Bubble *bubble : mine)
        muiDeleteBubble(bubble);
}
