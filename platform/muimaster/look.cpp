// The look every visual class shares: colours by role, frames and bevels, the fonts
// and the toolkit's text escapes ("\33b", "\33c", ...) parsed into lines of runs,
// measured and drawn. Start at muiParseText. Nothing here keeps object state; the
// fonts are opened once and kept for the run, since every window uses the same few.
#include "look.h"
#include "core.h"
#include "presenters.h"

#include <marsh/ext/display.h>
#include <marsh/ext/graphics.h>

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr UWORD FALLBACK_HEIGHT = 16;  // without a font: a line as high as the default font's
constexpr UWORD FALLBACK_BASELINE = 12;

// Never closed: the text library's own state may be gone by the time statics are
// destroyed at exit, and the fonts are needed until then.
struct FontCache {
    std::mutex lock;
    std::map<std::tuple<ULONG, bool, ULONG>, struct TextFont *> fonts;  // size, bold, text scale
};

FontCache &fontCache()
{
    static FontCache *cache = new FontCache;  // kept to the very end, see above
    return *cache;
}

void appendRun(MuiTextLine &line, const std::string &text, bool bold)
{
    if (text.empty())
        return;
    if (!line.runs.empty() && line.runs.back().bold == bold)
        line.runs.back().text += text;
    else
        line.runs.push_back({text, bold});
}

LONG runWidth(const MuiTextRun &run, ULONG pixelSize)
{
    struct RastPort rp;
    InitRastPort(&rp);
    SetFont(&rp, muiFont(pixelSize, run.bold));
    return TextLength(&rp, run.text.c_str(), ULONG(run.text.size()));
}

LONG lineWidth(const MuiTextLine &line, ULONG pixelSize)
{
    LONG width = 0;
    for (const MuiTextRun &run : line.runs)
        width += runWidth(run, pixelSize);
    return width;
}

char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Underlines the first character equal to hiChar in the run, if it has one; returns
// whether it did, so that only the first place in the whole text is marked.
bool underlineHiChar(struct RastPort *rp, const MuiTextRun &run, LONG x, LONG baseline, char hiChar)
{
    for (std::size_t i = 0; i < run.text.size(); i++) {
        if (lowerChar(run.text[i]) != lowerChar(hiChar))
            continue;
        LONG from = x + TextLength(rp, run.text.c_str(), ULONG(i));
        LONG to = x + TextLength(rp, run.text.c_str(), ULONG(i + 1)) - 1;
        RectFill(rp, from, baseline + 2, to > from ? to : from, baseline + 2);
        return true;
    }
    return false;
}

}  // namespace

const struct MuiLook &muiLook(void)
{
    static const MuiLook look = {
        MarshFixedPenColor(MARSH_PEN_BACKGROUND),
        MarshFixedPenColor(MARSH_PEN_TEXT),
        MarshFixedPenColor(MARSH_PEN_SHINE),
        MarshFixedPenColor(MARSH_PEN_SHADOW),
        MarshFixedPenColor(MARSH_PEN_FILL),
        MarshFixedPenColor(MARSH_PEN_FILLTEXT),
        0xF8F8F4,
        0x505050,
    };
    return look;
}

ULONG muiBackgroundColor(LONG background)
{
    const MuiLook &look = muiLook();
    switch (background) {
    case MUII_TextBack:
    case MUII_ListBack:
    case MUII_PopupBack: return look.textBack;
    case MUII_SelectedBack:
    case MUII_FILL: return look.fill;
    case MUII_SHINE: return look.shine;
    case MUII_SHADOW: return look.shadow;
    case MUII_ButtonBack: return 0xE4E4E4;
    default: return look.back;
    }
}

void muiSetColor(struct RastPort *rp, ULONG rgb) { MarshSetFgColor(rp, rgb); }

void muiFillBox(struct RastPort *rp, LONG left, LONG top, LONG width, LONG height, ULONG rgb)
{
    if (width <= 0 || height <= 0)
        return;
    muiSetColor(rp, rgb);
    RectFill(rp, left, top, left + width - 1, top + height - 1);
}

void muiOutlineBox(struct RastPort *rp, LONG left, LONG top, LONG width, LONG height, ULONG rgb)
{
    if (width <= 0 || height <= 0)
        return;
    muiFillBox(rp, left, top, width, 1, rgb);
    muiFillBox(rp, left, top + height - 1, width, 1, rgb);
    muiFillBox(rp, left, top, 1, height, rgb);
    muiFillBox(rp, left + width - 1, top, 1, height, rgb);
}

void muiBevel(struct RastPort *rp, LONG left, LONG top, LONG width, LONG height, bool raised)
{
    const MuiLook &look = muiLook();
    const ULONG lit = raised ? look.shine : look.shadow;
    const ULONG dark = raised ? look.shadow : look.shine;
    muiFillBox(rp, left, top, width, 1, lit);
    muiFillBox(rp, left, top, 1, height, lit);
    muiFillBox(rp, left, top + height - 1, width, 1, dark);
    muiFillBox(rp, left + width - 1, top, 1, height, dark);
}

UWORD muiFontHeight(const struct TextFont *font) { return font ? font->tf_YSize : FALLBACK_HEIGHT; }
UWORD muiFontBaseline(const struct TextFont *font) { return font ? font->tf_Baseline : FALLBACK_BASELINE; }

struct TextFont *muiFont(ULONG pixelSize, bool bold)
{
    if (pixelSize == 0)
        pixelSize = MARSH_DEFAULT_FONT_SIZE;
    FontCache &cache = fontCache();
    std::lock_guard guard(cache.lock);
    const auto key = std::make_tuple(pixelSize, bold, MarshTextScale());
    if (auto found = cache.fonts.find(key); found != cache.fonts.end())
        return found->second;
    struct TextFont *font = MarshOpenFont(pixelSize, bold ? FSF_BOLD : 0);
    if (font)  // a font that could not be opened for want of memory may open next time
        cache.fonts[key] = font;
    return font;
}

std::vector<MuiTextLine> muiParseText(const std::string &text)
{
    std::vector<MuiTextLine> lines(1);
    MuiAlign align = MuiAlign::Left;
    bool bold = false;
    std::string pending;
    auto flush = [&] {
        appendRun(lines.back(), pending, bold);
        pending.clear();
    };
    for (std::size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (c == '\n') {
            flush();
            lines.push_back({});
            lines.back().align = align;
            continue;
        }
        if (c != '\033' || i + 1 >= text.size()) {
            pending += c;
            continue;
        }
        flush();
        switch (text[++i]) {
        case 'b': bold = true; break;
        case 'n': bold = false; break;
        case 'c':
            align = MuiAlign::Centre;
            lines.back().align = align;
            break;
        case 'l':
            align = MuiAlign::Left;
            lines.back().align = align;
            break;
        case 'r':
            align = MuiAlign::Right;
            lines.back().align = align;
            break;
        default: break;  // unknown escapes are dropped, never shown as garbage
        }
    }
    flush();
    return lines;
}

MuiTextSize muiMeasureText(const std::vector<MuiTextLine> &lines, ULONG pixelSize)
{
    MuiTextSize size{0, 0};
    const UWORD height = muiFontHeight(muiFont(pixelSize, false));
    for (const MuiTextLine &line : lines) {
        size.width = std::max(size.width, lineWidth(line, pixelSize));
        size.height += height;
    }
    return size;
}

void muiDrawText(struct RastPort *rp, const std::vector<MuiTextLine> &lines, ULONG pixelSize, LONG left, LONG top,
                 LONG width, ULONG rgb, char hiChar)
{
    const struct TextFont *normal = muiFont(pixelSize, false);
    const UWORD height = muiFontHeight(normal), baseline = muiFontBaseline(normal);
    struct TextFont *saved = rp->Font;
    const UBYTE savedMode = rp->DrawMode;
    SetDrMd(rp, JAM1);
    bool marked = hiChar == 0;
    LONG y = top;
    for (const MuiTextLine &line : lines) {
        const LONG w = lineWidth(line, pixelSize);
        LONG x = left;
        if (line.align == MuiAlign::Centre)
            x = left + (width - w) / 2;
        else if (line.align == MuiAlign::Right)
            x = left + width - w;
        for (const MuiTextRun &run : line.runs) {
            SetFont(rp, muiFont(pixelSize, run.bold));
            muiSetColor(rp, rgb);
            if (!marked)
                marked = underlineHiChar(rp, run, x, y + baseline, hiChar);
            Move(rp, WORD(x), WORD(y + baseline));
            Text(rp, run.text.c_str(), ULONG(run.text.size()));
            x = rp->cp_x;
        }
        y += height;
    }
    SetFont(rp, saved);
    SetDrMd(rp, savedMode);
}

bool muiModalWait(struct MsgPort *port, struct MsgPort *otherPort, Object *app)
{
    MarshProcessInput();
    auto waiting = [](struct MsgPort *p) { return p && !IsListEmpty(&p->mp_MsgList); };
    if (waiting(port) || waiting(otherPort))
        return true;
    auto bitOf = [](struct MsgPort *p) { return p ? 1u << p->mp_SigBit : 0u; };
    const ULONG timers = muiApplicationTimerSignal(app);
    const ULONG got = Wait(bitOf(port) | bitOf(otherPort) | MarshInputSignal() | timers | SIGBREAKF_CTRL_C);
    if (got & SIGBREAKF_CTRL_C) {
        SetSignal(SIGBREAKF_CTRL_C, SIGBREAKF_CTRL_C);  // the program's own loop must see it too
        return false;
    }
    if (got & timers)
        muiRunApplicationTimers(app);
    MarshProcessInput();
    return true;
}
