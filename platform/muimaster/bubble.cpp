// Bubbles: the speech bubbles that an Area shows pointing at a point of its window
// (MUIM_CreateBubble) until it removes them (MUIM_DeleteBubble), and the settings
// window's preview of one. Start at muiCreateBubble: it takes the bubble's lines, its
// place and its pixels from the steps of bubbleshape.cpp (wrapText, place, drawBubble)
// and keeps the window that shows it.
//
// The bubble's window is tied to the window of the object (MarshTieWindow): a press on
// the bubble drags the object's window, and the bubble is placed anew at every step of
// that drag. The window starts as a copy of the screen under it; every pixel outside
// the shape is marked as desktop again, so that only the shape is seen. Font size and
// colours are the toolkit settings kept under the application's base name.
//
// Handles are checked against the bubbles that exist, so a handle deleted twice, or
// one whose window already closed (which removes its bubbles), is harmless.
#include "bubbleshape.h"
#include "core.h"
#include "popups.h"
#include "store.h"
#include "visual.h"

#include <marsh/ext/display.h>
#include <marsh/ext/exec.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace marsh::bubbleshape;

namespace {

// ---- Bubble windows ----------------------------------------------------------------

struct Bubble {
    Object *owner = nullptr;          // the window object
    struct Window *parent = nullptr;  // its intuition window
    struct Window *window = nullptr;
    std::string text;  // as it was asked for
    struct MuiSettings settings = {};
    Metrics metrics{};
    Words words;
    LONG pointX = 0, pointY = 0;  // screen
    MuiBox object{};              // the speaking object, screen
    Layout layout;
};

std::vector<Bubble *> &bubbles()
{
    static std::vector<Bubble *> all;
    return all;
}

ULONG clampedFontSize(LONG size) { return ULONG(std::clamp<LONG>(size, 6, 72)); }

// Drawn off screen and copied in one blit, so that the display is handed one picture
// instead of a piece for every run; straight into the window when memory is short.
void paint(const Bubble &b)
{
    struct Window *w = b.window;
    const Outside outside = MarshWindowAlpha(MarshWindowID(w)) ? Outside::Smooth : Outside::Desktop;
    struct BitMap *off = AllocBitMap(ULONG(w->Width), ULONG(w->Height), GetBitMapAttr(w->RPort->BitMap, BMA_DEPTH), 0,
                                     w->RPort->BitMap);
    if (!off) {
        drawBubble(w->RPort, b.words, b.layout, b.metrics, b.settings, 0, 0, outside);
        return;
    }
    BltBitMap(w->RPort->BitMap, 0, 0, off, 0, 0, w->Width, w->Height, 0xC0, 0xFF, nullptr);
    struct RastPort rp;
    InitRastPort(&rp);
    rp.BitMap = off;
    drawBubble(&rp, b.words, b.layout, b.metrics, b.settings, 0, 0, outside);
    BltBitMapRastPort(off, 0, 0, w->RPort, 0, 0, w->Width, w->Height, 0xC0);
    FreeBitMap(off);
}

void record(CONST_STRPTR kind, const Bubble &b)
{
    std::string lines;
    for (const std::string &line : b.words.lines)
        lines += (lines.empty() ? "" : "\n") + line;
    const Layout &l = b.layout;
    MarshRecord(kind, "text", b.text.c_str(), "x", b.pointX, "y", b.pointY, "left", LONG(b.window->LeftEdge), "top",
                LONG(b.window->TopEdge), "width", LONG(b.window->Width), "height", LONG(b.window->Height), "side",
                sideName(l.side), "tipx", l.tipX, "tipy", l.tipY, "boxleft", l.box.left, "boxtop", l.box.top,
                "boxwidth", l.box.width, "boxheight", l.box.height, "lines", lines.c_str());
}

void followOwner(struct Window *, LONG dx, LONG dy, APTR data);

// A window for the bubble's frame, drawn and tied to the speaker's window.
bool openWindow(Bubble &b)
{
    const MuiBox &frame = b.layout.frame;
    b.window = OpenWindowTags(nullptr,
                              WA_Left, frame.left, WA_Top, frame.top, WA_Width, frame.width, WA_Height, frame.height,
                              WA_PubScreen, b.parent->WScreen,
                              WA_Borderless, TRUE,
                              WA_MarshKind, MARSH_WINDOW_POPUP,
                              WA_MarshRole, "bubble",
                              TAG_DONE);
    if (!b.window)
        return false;
    paint(b);
    MarshTieWindow(b.window, b.parent, followOwner, &b);
    return true;
}

// A step of the drag of the owner's window: the point and the object moved with it,
// and the bubble is placed anew, so that it turns at the edges of the usable area as
// one made there would. A bubble of the same shape just moves; one whose shape changed
// gets a window of its own there, which starts as a copy of the screen as a new
// bubble's does (a moved window keeps the old place's pixels, which a display that
// shows a copy of the desktop around the shape would show). A bubble that then finds
// no window stays without one until it is deleted.
void followOwner(struct Window *, LONG dx, LONG dy, APTR data)
{
    auto *b = static_cast<Bubble *>(data);
    b->pointX += dx;
    b->pointY += dy;
    b->object.left += dx;
    b->object.top += dy;
    const Layout next = place(b->words, b->pointX, b->pointY, b->object, muiUsableArea(b->parent), b->metrics);
    const bool moveOnly = sameShape(next, b->layout);
    b->layout = next;
    if (moveOnly) {
        ChangeWindowBox(b->window, next.frame.left, next.frame.top, next.frame.width, next.frame.height);
    } else {
        CloseWindow(b->window);
        if (!openWindow(*b))
            return;
    }
    record("bubble-move", *b);
}

}  // namespace

APTR muiCreateBubble(Object *area, LONG x, LONG y, CONST_STRPTR text)
{
    Object *win = area ? _win(area) : nullptr;
    struct Window *parent = win ? muiWindowIntuition(win) : nullptr;
    if (!parent || !text)
        return nullptr;
    auto *b = MarshNewRecord<Bubble>();
    if (!b)
        return nullptr;
    b->owner = win;
    b->parent = parent;
    b->text = text;
    muiLoadSettings(muiApplicationBase(muiFindApplication(win)), &b->settings);
    b->metrics = metricsFor(clampedFontSize(b->settings.bubbleFontSize));
    const MuiBox usable = muiUsableArea(parent);
    b->words = wrapText(text, b->metrics, usable);
    b->pointX = parent->LeftEdge + x;
    b->pointY = parent->TopEdge + y;
    b->object = {parent->LeftEdge + _left(area), parent->TopEdge + _top(area), _width(area), _height(area)};
    b->layout = place(b->words, b->pointX, b->pointY, b->object, usable, b->metrics);
    if (!openWindow(*b)) {
        delete b;
        return nullptr;
    }
    bubbles().push_back(b);
    record("bubble", *b);
    return b;
}

void muiDeleteBubble(APTR handle)
{
    auto &all = bubbles();
    auto found = std::find(all.begin(), all.end(), (Bubble *)handle);
    if (!handle || found == all.end())
        return;
    Bubble *bubble = *found;
    all.erase(found);
    CloseWindow(bubble->window);  // unties it too; NULL is harmless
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

struct Window *muiBubbleWindow(APTR handle)
{
    for (Bubble *bubble : bubbles())
        if (bubble == handle)
            return bubble->window;
    return nullptr;
}

// ---- The settings window's preview -------------------------------------------------

namespace {

// The same in every language: it shows the letters, not a message.
constexpr char PREVIEW_SAMPLE[] = "Aa Bb Cc 123";
// The preview is made large enough for a sample of this size, so that it need not
// grow (which would lay the settings window out anew) while the size is changed.
constexpr ULONG PREVIEW_ROOM_FONT_SIZE = 24;
constexpr LONG PREVIEW_INSET = 4;

struct PreviewData {
    struct MuiSettings settings;
};

PreviewData *previewOf(struct IClass *cl, Object *obj) { return (PreviewData *)INST_DATA(cl, obj); }

void takeSettings(PreviewData *data, IPTR value)
{
    if (value)
        data->settings = *(const struct MuiSettings *)value;
}

IPTR previewNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    obj = (Object *)DoSuperMethodA(cl, obj, (Msg)msg);
    if (!obj)
        return 0;
    PreviewData *data = previewOf(cl, obj);
    data->settings = MUI_DEFAULT_SETTINGS;
    takeSettings(data, GetTagData(MUIA_Marsh_BubblePreview_Settings, 0, msg->ops_AttrList));
    return (IPTR)obj;
}

IPTR previewSet(struct IClass *cl, Object *obj, struct opSet *msg)
{
    if (const struct TagItem *tag = FindTagItem(MUIA_Marsh_BubblePreview_Settings, msg->ops_AttrList)) {
        takeSettings(previewOf(cl, obj), tag->ti_Data);
        if (muiAreaData(obj)->mad_Flags & MADF_MARSH_SHOWN)
            MUI_Redraw(obj, MADF_DRAWOBJECT);
    }
    return DoSuperMethodA(cl, obj, (Msg)msg);
}

// A sample bubble pointing at a place near the bottom left of the box where nothing
// speaks, so that it stands above that place, reaching right, as far as it fits.
struct PreviewBubble {
    Metrics metrics;
    Words words;
    Layout layout;
};

PreviewBubble previewBubble(ULONG fontSize, const MuiBox &box)
{
    PreviewBubble p{metricsFor(fontSize), {}, {}};
    p.words = wrapText(PREVIEW_SAMPLE, p.metrics, box);
    const LONG x = box.left + std::max(PREVIEW_INSET, box.width / 5), y = box.bottom() - PREVIEW_INSET;
    p.layout = place(p.words, x, y, {x, y, 0, 0}, box, p.metrics);
    return p;
}

IPTR previewAskMinMax(struct IClass *cl, Object *obj, struct MUIP_AskMinMax *msg)
{
    DoSuperMethodA(cl, obj, (Msg)msg);
    const MuiBox roomy{0, 0, 2000, 2000};
    const MuiBox frame = previewBubble(PREVIEW_ROOM_FONT_SIZE, roomy).layout.frame;
    struct MUI_MinMax *mm = msg->MinMaxInfo;
    mm->MinWidth += WORD(frame.width + 2 * PREVIEW_INSET);
    mm->DefWidth += WORD(frame.width + 2 * PREVIEW_INSET);
    mm->MinHeight += WORD(frame.height + 2 * PREVIEW_INSET);
    mm->DefHeight += WORD(frame.height + 2 * PREVIEW_INSET);
    mm->MaxWidth = mm->MaxHeight = MUI_MAXMAX;
    return 0;
}

IPTR previewDraw(struct IClass *cl, Object *obj, struct MUIP_Draw *msg)
{
    const IPTR result = DoSuperMethodA(cl, obj, (Msg)msg);
    if (!(msg->flags & MADF_DRAWOBJECT) || !(muiAreaData(obj)->mad_Flags & MADF_MARSH_SHOWN) || !_rp(obj))
        return result;
    const struct MuiSettings &settings = previewOf(cl, obj)->settings;
    const MuiBox box{_mleft(obj), _mtop(obj), _mwidth(obj), _mheight(obj)};
    const PreviewBubble p = previewBubble(clampedFontSize(settings.bubbleFontSize), box);
    drawBubble(_rp(obj), p.words, p.layout, p.metrics, settings, p.layout.frame.left, p.layout.frame.top,
               Outside::Kept);
    return result;
}

}  // namespace

const ULONG MUI_BUBBLEPREVIEW_DATA_SIZE = sizeof(PreviewData);

IPTR muiBubblePreviewDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: return previewNew(cl, obj, (struct opSet *)msg);
    case OM_SET: return previewSet(cl, obj, (struct opSet *)msg);
    case MUIM_AskMinMax: return previewAskMinMax(cl, obj, (struct MUIP_AskMinMax *)msg);
    case MUIM_Draw: return previewDraw(cl, obj, (struct MUIP_Draw *)msg);
    default: return DoSuperMethodA(cl, obj, msg);
    }
}
