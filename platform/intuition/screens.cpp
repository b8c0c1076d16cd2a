// The default public screen: its bitmap in one of three formats, the colour map with
// the toolkit's fixed pens, the desktop picture taken from the display, and the two
// ways a window's pixels travel: presented to the display backend at once, and composed
// into the screen bitmap (so that reading the screen at a place gives what the user
// sees) only when someone looks at the screen's pixels (composeStale, the bitmap's use
// hook). Start reading at openDefaultScreen; the damage hook at the end is what every
// drawing into a window ends in. Last come the monitors the screen is shown on and the
// usable area they give a window, a point or a box.
//
// The screen stays open once opened (programs keep pointers into it, such as its
// bitmap as a friend and its colour map for pens, past the window they got them for);
// it is made again only when a test asks for another kind while nothing uses it.
#include "private.h"

#include <marsh/ext/exec.h>
#include <marsh/ext/graphics.h>
#include <marsh/ext/locale.h>

#include <algorithm>
#include <bit>
#include <cerrno>  // program_invocation_short_name
#include <cstdio>
#include <cstring>
#include <thread>

namespace marsh::intuition {

namespace {

constexpr ULONG FIXED_PEN_COLORS[MARSH_FIXED_PENS] = {
    0xB4B4B4,  // background
    0x000000,  // text
    0xFFFFFF,  // shine
    0x505050,  // shadow
    0x3C64B4,  // fill
    0xFFFFFF,  // text on fill
    0xE07800,  // highlight
    0xFFFFE0,  // bubble
};

constexpr int CUBE_LEVELS = 5;

ULONG cubeLevel(int i) { return ULONG(i * 255 / (CUBE_LEVELS - 1)); }

UBYTE cubePen(uint32_t rgb)
{
    auto level = [](uint32_t c) { return int((c * (CUBE_LEVELS - 1) + 127) / 255); };
    int r = level((rgb >> 16) & 0xFF), g = level((rgb >> 8) & 0xFF), b = level(rgb & 0xFF);
    return UBYTE(MARSH_DESKTOP_PENS_FIRST + (r * CUBE_LEVELS + g) * CUBE_LEVELS + b);
}

ULONG gun(ULONG c) { return c * 0x01010101u; }

struct ColorMap *makeColorMap()
{
    struct ColorMap *cm = GetColorMap(256);
    if (!cm)
        return nullptr;
    for (ULONG pen = 0; pen < MARSH_FIXED_PENS; pen++) {
        ULONG rgb = FIXED_PEN_COLORS[pen];
        SetRGB32CM(cm, pen, gun(rgb >> 16), gun((rgb >> 8) & 0xFF), gun(rgb & 0xFF));
    }
    for (int r = 0; r < CUBE_LEVELS; r++)
        for (int g = 0; g < CUBE_LEVELS; g++)
            for (int b = 0; b < CUBE_LEVELS; b++)
                SetRGB32CM(cm, MARSH_DESKTOP_PENS_FIRST + ULONG((r * CUBE_LEVELS + g) * CUBE_LEVELS + b),
                           gun(cubeLevel(r)), gun(cubeLevel(g)), gun(cubeLevel(b)));
    MarshReservePens(cm, 0, MARSH_DESKTOP_PENS_LAST + 1);
    return cm;
}

struct BitMap *allocScreenBitMap(display::ScreenKind kind, int width, int height)
{
    switch (kind) {
    case display::ScreenKind::TrueColor: return MarshAllocChunkyBitMap(ULONG(width), ULONG(height), PIXFMT_BGRA32);
    case display::ScreenKind::Chunky8: return MarshAllocChunkyBitMap(ULONG(width), ULONG(height), PIXFMT_LUT8);
    case display::ScreenKind::Planar8:
        return AllocBitMap(ULONG(width), ULONG(height), 8, BMF_CLEAR | BMF_DISPLAYABLE, nullptr);
    }
    return nullptr;
}

ULONG modeFor(display::ScreenKind kind)
{
    switch (kind) {
    case display::ScreenKind::TrueColor: return MARSH_MODEID_TRUECOLOR32;
    case display::ScreenKind::Chunky8: return MARSH_MODEID_CHUNKY8;
    case display::ScreenKind::Planar8: return MARSH_MODEID_PLANAR8;
    }
    return INVALID_ID;
}

// Writes 0x00RRGGBB rows into a bitmap of the screen's kind (pens: the desktop cube).
void writeRows(const ScreenState *s, struct BitMap *bm, const Box &box, const uint32_t *pixels, std::size_t stride)
{
    if (s->kind == display::ScreenKind::TrueColor) {
        // 0x00RRGGBB is a little-endian BGRA32 pixel with its unused byte cleared.
        static_assert(std::endian::native == std::endian::little);
        ULONG bpr = 0;
        UBYTE *base = MarshBitMapPixels(bm, &bpr);
        for (int y = 0; y < box.h; y++) {
            UBYTE *p = base + std::size_t(box.y + y) * bpr + std::size_t(box.x) * 4;
            std::memcpy(p, pixels + std::size_t(y) * stride, std::size_t(box.w) * 4);
        }
        return;
    }
    struct RastPort rp;
    InitRastPort(&rp);
    rp.BitMap = bm;
    std::vector<UBYTE> row(std::size_t(box.w));
    for (int y = 0; y < box.h; y++) {
        for (int x = 0; x < box.w; x++)
            row[std::size_t(x)] = cubePen(pixels[std::size_t(y) * stride + std::size_t(x)]);
        WritePixelLine8(&rp, UWORD(box.x), UWORD(box.y + y), UWORD(box.w), row.data(), nullptr);
    }
}

void takeDesktop(ScreenState *s, display::Backend *backend)
{
    Box all{0, 0, s->screen.Width, s->screen.Height};
    std::vector<uint32_t> pixels(std::size_t(all.w) * std::size_t(all.h));
    backend->captureDesktop(all, pixels.data(), std::size_t(all.w));
    writeRows(s, s->desktop, all, pixels.data(), std::size_t(all.w));
}

void freeScreen(ScreenState *s)
{
    if (!s)
        return;
    MarshSetBitMapUseHook(s->screen.RastPort.BitMap, nullptr, nullptr);
    FreeBitMap(s->screen.RastPort.BitMap);
    FreeBitMap(s->desktop);
    MarshCloseFont(s->screen.Font);
    if (s->colorMap)
        FreeColorMap(s->colorMap);
    delete s;
}

// Settings of the screen the next LockPubScreen should give.
constexpr LONG NO_SCREEN_MEMORY_TEXT = 1;  // its number in "intuition.catalog"

struct Wanted {
    display::ScreenKind kind;
    int width, height;
};

Wanted wantedScreen(display::Backend *backend)
{
    display::Hub &hub = display::Hub::get();
    Box box = backend->screenBox();
    if (backend->takesRequestedSize())
        box = Box{0, 0, hub.requestedWidth(), hub.requestedHeight()};
    return Wanted{hub.screenKind(), box.w, box.h};
}

// Called by the graphics library before anything reads or draws into the screen bitmap.
void composeStale(struct BitMap *, APTR data)
{
    auto *s = static_cast<ScreenState *>(data);
    std::lock_guard lock(state().mutex);
    Box box = s->stale;
    if (box.empty())
        return;
    s->stale = Box{};  // first, since the blits below come back through this hook
    struct BitMap *screenBm = s->screen.RastPort.BitMap;
    BltBitMap(s->desktop, box.x, box.y, screenBm, box.x, box.y, box.w, box.h, 0xC0, 0xFF, nullptr);
    // Where a window shows the desktop (coverage 0) what lies beneath it is seen.
    for (WindowState *w : s->windows) {
        Box wb = windowBox(w);
        Box part = wb.intersect(box);
        if (part.empty())
            continue;
        MarshBltCoveredBitMap(w->bitmap, part.x - wb.x, part.y - wb.y, screenBm, part.x, part.y, part.w, part.h);
    }
}

// In the user's language ("intuition.catalog"), as the system's formatter fills it.
void reportNoScreenMemory(const Wanted &wanted)
{
    CONST_STRPTR format = MarshSystemText("intuition.catalog", NO_SCREEN_MEMORY_TEXT,
                                          "cannot open the screen: not enough memory for %ldx%ld pixels");
    const IPTR args[] = {IPTR(wanted.width), IPTR(wanted.height)};
    const std::string said = MarshFormatText(format, args, 2);
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, said.c_str());
}

ScreenState *makeScreen(display::Backend *backend)
{
    Wanted wanted = wantedScreen(backend);
    auto *s = MarshNewRecord<ScreenState>();
    if (!s) {
        reportNoScreenMemory(wanted);
        return nullptr;
    }
    s->kind = wanted.kind;
    s->screen.Width = WORD(wanted.width);
    s->screen.Height = WORD(wanted.height);
    s->screen.Title = "Desktop";
    s->screen.sc_Private = s;
    s->colorMap = makeColorMap();
    struct BitMap *bitmap = allocScreenBitMap(wanted.kind, wanted.width, wanted.height);
    s->desktop = allocScreenBitMap(wanted.kind, wanted.width, wanted.height);
    InitRastPort(&s->screen.RastPort);
    s->screen.RastPort.BitMap = bitmap;
    if (!s->colorMap || !bitmap || !s->desktop) {
        reportNoScreenMemory(wanted);
        freeScreen(s);
        return nullptr;
    }
    MarshSetBitMapColorMap(bitmap, s->colorMap);
    MarshSetBitMapColorMap(s->desktop, s->colorMap);
    // A live desktop is never read: both bitmaps stay blank, and their memory untouched
    // but where windows come, however large the screen.
    s->live = wanted.kind == display::ScreenKind::TrueColor && backend->desktopLive();
    if (!s->live) {
        takeDesktop(s, backend);
        BltBitMap(s->desktop, 0, 0, bitmap, 0, 0, s->screen.Width, s->screen.Height, 0xC0, 0xFF, nullptr);
    }
    MarshSetBitMapUseHook(bitmap, composeStale, s);
    s->screen.Font = MarshOpenFont(MARSH_DEFAULT_FONT_SIZE, 0);
    s->screen.RastPort.Font = s->screen.Font;
    int lineHeight = s->screen.Font ? s->screen.Font->tf_YSize : int(MARSH_DEFAULT_FONT_SIZE) + 3;
    s->screen.BarHeight = BYTE(lineHeight + 2);
    s->screen.WBorLeft = s->screen.WBorRight = s->screen.WBorBottom = 4;
    s->screen.WBorTop = BYTE(s->screen.BarHeight + 1);
    s->screen.ViewPort.ColorMap = s->colorMap;
    s->screen.ViewPort.DWidth = s->screen.Width;
    s->screen.ViewPort.DHeight = s->screen.Height;
    s->screen.ViewPort.vp_ModeID = modeFor(wanted.kind);
    return s;
}

}  // namespace

// Never destroyed: programs may still draw or close windows while the process ends,
// and the libraries under the screen (fonts, the display) have statics of their own
// whose order of destruction is not ours to choose. Everything stays reachable.
State &state()
{
    static State *s = new State;
    return *s;
}

void refreshDesktop(ScreenState *s, display::Backend *backend, const Box &area)
{
    Box box = area.intersect(Box{0, 0, s->screen.Width, s->screen.Height});
    if (box.empty() || s->live)
        return;
    std::vector<uint32_t> pixels(std::size_t(box.w) * std::size_t(box.h));
    backend->captureDesktop(box, pixels.data(), std::size_t(box.w));
    writeRows(s, s->desktop, box, pixels.data(), std::size_t(box.w));
    recompose(s, box);
}

ScreenState *openDefaultScreen()
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    display::Hub &hub = display::Hub::get();
    // The fonts are read while the display is reached: both take milliseconds that a
    // user waits for before the first window can show. Opening the screen's font below
    // waits for the reading to finish.
    std::jthread fonts;
    if (!st.screen)
        fonts = std::jthread(MarshPrepareFonts);
    if (!hub.ensureBackend())
        return nullptr;
    if (st.screen && st.screen->locks == 0 && st.screen->windows.empty()) {
        Wanted wanted = wantedScreen(hub.backend());
        if (wanted.kind != st.screen->kind || wanted.width != st.screen->screen.Width ||
            wanted.height != st.screen->screen.Height) {
            freeScreen(st.screen);
            st.screen = nullptr;
        }
    }
    if (!st.screen) {
        MarshSetTextScale(ULONG(hub.backend()->textScale()));
        st.screen = makeScreen(hub.backend());
    }
    ensureReplyPort();
    ensureGadgetClasses();
    return st.screen;
}

WindowState *windowState(const struct Window *window)
{
    return window ? static_cast<WindowState *>(window->w_Private) : nullptr;
}

Box windowBox(const WindowState *w)
{
    return Box{w->window.LeftEdge, w->window.TopEdge, w->window.Width, w->window.Height};
}

void recompose(ScreenState *s, const Box &area)
{
    Box box = area.intersect(Box{0, 0, s->screen.Width, s->screen.Height});
    s->stale = s->stale.unite(box);
}

std::vector<uint32_t> palette(const ScreenState *s)
{
    std::vector<uint32_t> colors(256);
    for (ULONG pen = 0; pen < 256; pen++)
        colors[pen] = MarshPenRGB(s->colorMap, pen);
    return colors;
}

uint32_t bitmapPixel(const ScreenState *s, struct BitMap *bm, int x, int y)
{
    if (s->kind == display::ScreenKind::TrueColor) {
        ULONG bpr = 0;
        const UBYTE *p = MarshBitMapPixels(bm, &bpr) + std::size_t(y) * bpr + std::size_t(x) * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
    struct RastPort rp;
    InitRastPort(&rp);
    rp.BitMap = bm;
    LONG pen = ReadPixel(&rp, x, y);
    return pen < 0 ? 0 : MarshPenRGB(s->colorMap, ULONG(pen));
}

void present(WindowState *w, const Box &area)
{
    ScreenState *s = static_cast<ScreenState *>(w->window.WScreen->sc_Private);
    int width = w->window.Width, height = w->window.Height;
    Box box = area.intersect(Box{0, 0, width, height});
    display::Backend *backend = display::Hub::get().backend();
    if (box.empty() || !backend)
        return;
    // A BGRA32 pixel is a little-endian 0xXXRRGGBB word already: the backend reads the
    // bitmap itself, which saves a copy of every picture.
    static_assert(std::endian::native == std::endian::little);
    ULONG bpr = 0;
    const UBYTE *base = s->kind == display::ScreenKind::TrueColor ? MarshBitMapPixels(w->bitmap, &bpr) : nullptr;
    if (base) {
        backend->present(w->handle, box, reinterpret_cast<const uint32_t *>(base), bpr / 4);
        return;
    }
    std::size_t stride = std::size_t(width);
    w->presented.resize(stride * std::size_t(height));
    std::vector<uint32_t> colors = palette(s);
    struct RastPort rp;
    InitRastPort(&rp);
    rp.BitMap = w->bitmap;
    std::vector<UBYTE> row(std::size_t(box.w));
    for (int y = box.y; y < box.y + box.h; y++) {
        ReadPixelLine8(&rp, UWORD(box.x), UWORD(y), UWORD(box.w), row.data(), nullptr);
        uint32_t *out = &w->presented[std::size_t(y) * stride + std::size_t(box.x)];
        for (int x = 0; x < box.w; x++)
            out[x] = colors[row[std::size_t(x)]];
    }
    backend->present(w->handle, box, w->presented.data(), stride);
}

void damageHook(struct Layer *layer, const struct Rectangle *rect)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    auto *w = static_cast<WindowState *>(layer->lr_Private);
    if (!w || !rect || !w->bitmap)
        return;
    Box box{rect->MinX, rect->MinY, rect->MaxX - rect->MinX + 1, rect->MaxY - rect->MinY + 1};
    box = box.intersect(Box{0, 0, w->window.Width, w->window.Height});
    if (box.empty())
        return;
    present(w, box);
    recompose(static_cast<ScreenState *>(w->window.WScreen->sc_Private),
              Box{w->window.LeftEdge + box.x, w->window.TopEdge + box.y, box.w, box.h});
}

}  // namespace marsh::intuition

using namespace marsh::intuition;

struct Screen *LockPubScreen(CONST_STRPTR name)
{
    if (name && std::strcmp(name, "Workbench") != 0)
        return nullptr;
    State &st = state();
    std::lock_guard lock(st.mutex);
    ScreenState *s = openDefaultScreen();
    if (!s)
        return nullptr;
    s->locks++;
    return &s->screen;
}

void UnlockPubScreen(CONST_STRPTR, struct Screen *screen)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (screen && st.screen && screen == &st.screen->screen && st.screen->locks > 0)
        st.screen->locks--;
}

ULONG MarshFixedPenColor(ULONG pen) { return pen < MARSH_FIXED_PENS ? FIXED_PEN_COLORS[pen] : 0; }

ULONG MarshScreenPixel(LONG x, LONG y)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    ScreenState *s = st.screen;
    if (!s || x < 0 || y < 0 || x >= s->screen.Width || y >= s->screen.Height)
        return 0xFFFFFFFFu;
    return bitmapPixel(s, s->screen.RastPort.BitMap, int(x), int(y));
}

ULONG MarshDesktopPixel(LONG x, LONG y)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    ScreenState *s = st.screen;
    if (!s || x < 0 || y < 0 || x >= s->screen.Width || y >= s->screen.Height)
        return 0xFFFFFFFFu;
    return bitmapPixel(s, s->desktop, int(x), int(y));
}

// ---- Monitors ------------------------------------------------------------------------

namespace {

// The display's monitors cut to the screen, the primary first; the whole screen when
// none of them shows any of it.
std::vector<Box> monitorsOf(const ScreenState *s, display::Backend *backend)
{
    const Box screen{0, 0, s->screen.Width, s->screen.Height};
    std::vector<Box> monitors;
    for (const Box &m : backend->monitors())
        if (Box part = m.intersect(screen); !part.empty())
            monitors.push_back(part);
    if (monitors.empty())
        monitors.push_back(screen);
    return monitors;
}

long long overlap(const Box &a, const Box &b)
{
    const Box both = a.intersect(b);
    return both.empty() ? 0 : (long long)both.w * both.h;
}

// How far apart two boxes lie (squared; 0 when they touch or overlap).
long long gap(const Box &a, const Box &b)
{
    const long long dx = std::max({0, a.x - (b.x + b.w), b.x - (a.x + a.w)});
    const long long dy = std::max({0, a.y - (b.y + b.h), b.y - (a.y + a.h)});
    return dx * dx + dy * dy;
}

// The monitor that holds the most of box, else the nearest; the earlier of equals, so
// that the primary one wins a tie.
Box monitorFor(const std::vector<Box> &monitors, const Box &box)
{
    const Box *best = &monitors.front();
    for (const Box &m : monitors)
        if (overlap(m, box) > overlap(*best, box) ||
            (overlap(*best, box) == 0 && overlap(m, box) == 0 && gap(m, box) < gap(*best, box)))
            best = &m;
    return *best;
}

MarshArea areaOf(const Box &b) { return MarshArea{b.x, b.y, b.w, b.h}; }

MarshArea usableAreaFor(const Box &box)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    ScreenState *s = openDefaultScreen();
    display::Backend *backend = display::Hub::get().backend();
    if (!s || !backend)
        return MarshArea{};
    return areaOf(monitorFor(monitorsOf(s, backend), box));
}

}  // namespace

std::vector<MarshArea> MarshMonitors(void)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    ScreenState *s = openDefaultScreen();
    display::Backend *backend = display::Hub::get().backend();
    std::vector<MarshArea> out;
    if (s && backend)
        for (const Box &m : monitorsOf(s, backend))
            out.push_back(areaOf(m));
    return out;
}

MarshArea MarshUsableArea(const struct Window *window)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    const WindowState *w = windowState(window);
    return w ? usableAreaFor(windowBox(w)) : MarshArea{};
}

MarshArea MarshUsableAreaAt(LONG x, LONG y) { return usableAreaFor(Box{int(x), int(y), 1, 1}); }

MarshArea MarshUsableAreaFor(const MarshArea &box)
{
    return usableAreaFor(
        Box{int(box.left), int(box.top), int(std::max<LONG>(box.width, 1)), int(std::max<LONG>(box.height, 1))});
}

std::vector<MarshArea> MarshPeerWindows(CONST_STRPTR role, CONST_STRPTR application)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    display::Backend *backend = display::Hub::get().backend();
    std::vector<MarshArea> out;
    if (backend && role)
        for (const Box &b : backend->peerWindows(role, application ? application : ""))
            out.push_back(areaOf(b));
    return out;
}
