// Windows on the screen: opening from tags, closing, moving and resizing, the stacking
// order (backdrop windows below, popups above, the rest between, later ones on top of
// earlier ones), the keyboard focus, IDCMP ports and the gadget lists.
// Start reading at OpenWindowTagList.
//
// Every window lies wholly on its screen: boxes that stick out are moved back (and cut
// to the screen's size), so that the screen under a window can always be copied whole.
// A window's backing bitmap starts as a copy of the screen under it, which is what a
// see-through window must find there when it first draws.
#include "private.h"

#include <marsh/ext/exec.h>
#include <marsh/ext/graphics.h>
#include <marsh/ext/icon.h>

#include <algorithm>
#include <cstring>

namespace marsh::intuition {

namespace {

// The stacking layer of a kind. The screen's window list is kept sorted by this number, lowest
// first, so a backdrop comes before ordinary windows and a popup after them.
int rankOf(WindowKind kind)
{
    switch (kind) {
    case WindowKind::Backdrop: return 0;
    case WindowKind::Popup: return 2;
    default: return 1;
    }
}

ScreenState *screenOf(const WindowState *w) { return static_cast<ScreenState *>(w->window.WScreen->sc_Private); }

// Puts the window on top of (or under) the other windows of its rank.
void placeInStack(ScreenState *s, WindowState *w, bool onTop)
{
    // The window is taken out first, which does nothing for one not listed yet, and then inserted
    // at the edge of its rank. With ranks 0 1 1 2 in the list, a window of rank 1 goes to index 3
    // when it is to be on top and to index 1 when it is to be under its peers.
    auto &list = s->windows;
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
    int rank = rankOf(w->kind);
    auto at = onTop ? std::find_if(list.begin(), list.end(), [&](WindowState *o) { return rankOf(o->kind) > rank; })
                    : std::find_if(list.begin(), list.end(), [&](WindowState *o) { return rankOf(o->kind) >= rank; });
    list.insert(at, w);
}

// Makes the display's order equal to ours.
void syncStacking(ScreenState *s)
{
    // The list runs from the lowest window to the topmost. Raising each in turn leaves the last
    // one highest, so the display ends with the same order whatever it had before.
    display::Backend *backend = display::Hub::get().backend();
    if (!backend)
        return;
    for (WindowState *w : s->windows)
        backend->raiseWindow(w->handle);
}

// The size is cut before the place is moved, because std::clamp needs an upper bound that is not
// below the lower one. On a screen 800 wide, x 700 with width 300 becomes x 500; width 1000
// becomes 800 and x becomes 0.
Box clampToScreen(Box box, const ScreenState *s)
{
    box.w = std::min(box.w, int(s->screen.Width));
    box.h = std::min(box.h, int(s->screen.Height));
    box.x = std::clamp(box.x, 0, s->screen.Width - box.w);
    box.y = std::clamp(box.y, 0, s->screen.Height - box.h);
    return box;
}

// openWindowState asks this before the new window is in the list, so a window does not count as
// overlapping itself.
bool overlapsAnyWindow(const ScreenState *s, const Box &box)
{
    return std::any_of(s->windows.begin(), s->windows.end(),
                       [&](const WindowState *w) { return !windowBox(w).intersect(box).empty(); });
}

void placeSystemGadgets(WindowState *w)
{
    struct Window &win = w->window;
    bool framed = !(win.Flags & WFLG_BORDERLESS);
    // The bar is the top border without its first and last row. With BorderTop 19 it is 17 high:
    // the close box covers columns 1 to 17, and in a window 200 wide the drag bar starts at 18 and
    // is 181 wide, which leaves the last column to the outline.
    int bar = std::max(win.BorderTop - 2, 0);
    // Both are reset first, so a gadget the window does not have keeps width 0, which
    // systemGadgetAt takes as absent.
    w->closeBox = Gadget{};
    w->dragBar = Gadget{};
    if (framed && (win.Flags & WFLG_CLOSEGADGET)) {
        w->closeBox.LeftEdge = 1;
        w->closeBox.TopEdge = 1;
        w->closeBox.Width = WORD(bar);
        w->closeBox.Height = WORD(bar);
        w->closeBox.GadgetType = GTYP_CLOSE;
    }
    if (framed && (win.Flags & WFLG_DRAGBAR)) {
        w->dragBar.LeftEdge = WORD(1 + w->closeBox.Width);
        w->dragBar.TopEdge = 1;
        w->dragBar.Width = WORD(std::max(win.Width - 2 - w->closeBox.Width, 0));
        w->dragBar.Height = WORD(bar);
        w->dragBar.GadgetType = GTYP_WDRAGGING;
    }
}

// The frame of a window with borders: plain edges and a title bar with the title and,
// when it has one, the close box.
void drawFrame(WindowState *w)
{
    struct Window &win = w->window;
    // Done before the borderless test, so that the two boxes are also reset for a window without a
    // frame. Since it runs on each drawing of the frame, the drag bar follows a new width.
    placeSystemGadgets(w);
    if (win.Flags & WFLG_BORDERLESS)
        return;
    struct RastPort *rp = &w->rastPort;
    LONG right = win.Width - 1, bottom = win.Height - 1;
    // Four strips cover the borders and leave the inside alone, so the frame can be drawn again
    // over a window that already has contents.
    SetAPen(rp, MARSH_PEN_BACKGROUND);
    RectFill(rp, 0, 0, right, win.BorderTop - 1);
    RectFill(rp, 0, 0, win.BorderLeft - 1, bottom);
    RectFill(rp, right - win.BorderRight + 1, 0, right, bottom);
    RectFill(rp, 0, bottom - win.BorderBottom + 1, right, bottom);
    SetAPen(rp, MARSH_PEN_FILL);
    RectFill(rp, 1, 1, right - 1, win.BorderTop - 2);
    SetAPen(rp, MARSH_PEN_SHINE);
    // The outline is one continuous path: shine up the left side and along the top, then shadow
    // from the point reached there, down the right side and back along the bottom. The Draw calls
    // depend on this order.
    Move(rp, 0, WORD(bottom));
    Draw(rp, 0, 0);
    Draw(rp, right, 0);
    SetAPen(rp, MARSH_PEN_SHADOW);
    Draw(rp, right, bottom);
    Draw(rp, 0, bottom);
    const struct Gadget &close = w->closeBox;
    // The light square is inset by 2 on each side, so 5 is the smallest width that leaves a pixel
    // for it; at 4 its right edge would lie left of its left edge.
    if (close.Width > 4) {
        SetAPen(rp, MARSH_PEN_BACKGROUND);
        RectFill(rp, close.LeftEdge + 2, close.TopEdge + 2, close.LeftEdge + close.Width - 3,
                 close.TopEdge + close.Height - 3);
        SetAPen(rp, MARSH_PEN_SHADOW);
        RectFill(rp, close.LeftEdge + close.Width / 2 - 1, close.TopEdge + close.Height / 2 - 1,
                 close.LeftEdge + close.Width / 2, close.TopEdge + close.Height / 2);
    }
    // The font may be null when the screen could not open one, and the title may be an empty
    // string rather than null after SetWindowTitles.
    if (win.Title && *win.Title && rp->Font) {
        SetAPen(rp, MARSH_PEN_FILLTEXT);
        SetDrMd(rp, JAM1);
        // The text is centred in the bar and moved down to its baseline. With BorderTop 19, a font
        // 13 high and baseline 10, that gives 1 + (17 - 13) / 2 + 10 = 13.
        Move(rp, WORD(win.BorderLeft + 2 + close.Width),
             WORD(1 + (win.BorderTop - 2 - rp->Font->tf_YSize) / 2 + rp->Font->tf_Baseline));
        Text(rp, win.Title, ULONG(std::strlen(win.Title)));
    }
}

display::DesktopIdentity identityFrom(const struct TagItem *tags)
{
    display::DesktopIdentity identity;
    if (auto *application = (CONST_STRPTR)GetTagData(WA_MarshApplication, 0, tags))
        identity.application = application;
    if (auto *icon = (const struct MarshIconImage *)GetTagData(WA_MarshIcon, 0, tags); icon && icon->pixels) {
        // Width times height pixels are read as one run, so the rows of the icon must follow each
        // other without padding.
        identity.icon.assign(icon->pixels, icon->pixels + std::size_t(icon->width) * icon->height);
        identity.iconWidth = int(icon->width);
        identity.iconHeight = int(icon->height);
    }
    return identity;
}

void recordBox(const char *kind, const WindowState *w)
{
    MarshRecord(kind, "id", w->handle, "x", w->window.LeftEdge, "y", w->window.TopEdge, "w", w->window.Width, "h",
                w->window.Height);
}

// Takes every message of this window still queued on its port and frees it.
void stripMessages(WindowState *w)
{
    // The port may be one the program gave and shares between windows, so messages are picked out
    // one by one instead of emptying the port. Messages the program has already fetched are no
    // longer in the list and are not touched here.
    struct MsgPort *port = w->window.UserPort;
    if (!port)
        return;
    State &st = state();
    std::vector<struct IntuiMessage *> mine;
    // Forbid keeps other tasks from adding or fetching messages while the list is walked. The walk
    // ends at the list's tail node, the one without a successor.
    Forbid();
    for (struct Node *n = port->mp_MsgList.lh_Head; n->ln_Succ;) {
        // Read before Remove, since a node taken off the list can no longer be used to find the
        // next one.
        struct Node *next = n->ln_Succ;
        auto *msg = reinterpret_cast<struct IntuiMessage *>(n);
        // The reply port is tested first: it tells our own messages from others on a shared port,
        // and only for ours does IDCMPWindow mean anything.
        if (msg->ExecMessage.mn_ReplyPort == &st.replyPort && msg->IDCMPWindow == &w->window) {
            Remove(n);
            mine.push_back(msg);
        }
        n = next;
    }
    Permit();
    for (struct IntuiMessage *msg : mine) {
        delete msg;
        // The count of messages sent and not yet freed must go down with each delete.
        st.outstanding--;
    }
}

bool makeOwnPort(WindowState *w)
{
    struct MsgPort *port = CreateMsgPort();
    if (!port)
        return false;
    w->window.UserPort = port;
    // Marks the port as ours to delete; a port handed in by the program never gets this mark here.
    w->ownPort = true;
    return true;
}

void dropOwnPort(WindowState *w)
{
    // A port given by the program stays in UserPort and is neither emptied nor deleted.
    if (!w->ownPort)
        return;
    // DeleteMsgPort does not free queued messages, so they have to go first.
    stripMessages(w);
    DeleteMsgPort(w->window.UserPort);
    w->window.UserPort = nullptr;
    w->ownPort = false;
}

}  // namespace

// Where a popup (a speech bubble beside its tail) shows the desktop, the pointer is
// over what lies beneath it, as a live display's window shapes make it for the user;
// a click there must reach the figure the tail points at.
bool showsDesktopAt(const ScreenState *s, WindowState *w, int x, int y)
{
    // Only the true colour format has an alpha byte to ask; in the other formats a popup counts as
    // solid over its whole box.
    if (s->kind != display::ScreenKind::TrueColor || w->kind != WindowKind::Popup)
        return false;
    ULONG bytesPerRow = 0;
    const UBYTE *pixels = MarshBitMapPixels(w->bitmap, &bytesPerRow);
    // The point must lie inside the window, as a negative difference would wrap to a huge offset;
    // windowAt tests that before it calls. For a window at left 100, x 103 gives column 3 and the
    // alpha at byte 15 of the row.
    const std::size_t row = std::size_t(y - w->window.TopEdge), column = std::size_t(x - w->window.LeftEdge);
    return pixels && pixels[row * bytesPerRow + column * 4 + 3] == 0;  // the pixel's alpha
}

// Walks from the topmost window down and returns the first that is hit, or null over the bare
// desktop. It takes no lock, so the caller must hold the state's mutex while it uses the result.
WindowState *windowAt(int x, int y)
{
    ScreenState *s = state().screen;
    if (!s)
        return nullptr;
    for (auto it = s->windows.rbegin(); it != s->windows.rend(); ++it)
        if (windowBox(*it).contains(x, y) && !showsDesktopAt(s, *it, x, y))
            return *it;
    return nullptr;
}

void setActive(WindowState *w)
{
    State &st = state();
    // A popup never takes the focus: the window that had it keeps it and hears nothing.
    if (w && w->kind == WindowKind::Popup)
        return;
    // Asking for the window that is already active must not send its program a second pair of
    // messages.
    if (st.active == w)
        return;
    // The old window loses its flag and is told before the new one gains its own, so at no time do
    // two windows carry WFLG_WINDOWACTIVE. Passing null stops after this half and leaves no window
    // active.
    if (WindowState *old = st.active) {
        old->window.Flags &= ~ULONG(WFLG_WINDOWACTIVE);
        sendMessage(old, IDCMP_INACTIVEWINDOW, 0, 0, nullptr);
    }
    st.active = w;
    if (!w)
        return;
    w->window.Flags |= WFLG_WINDOWACTIVE;
    if (display::Backend *backend = display::Hub::get().backend())
        backend->activateWindow(w->handle);
    sendMessage(w, IDCMP_ACTIVEWINDOW, 0, 0, nullptr);
}

// x and y count from the window's upper left corner, like the gadget boxes themselves.
struct Gadget *systemGadgetAt(WindowState *w, int x, int y)
{
    for (struct Gadget *g : {&w->closeBox, &w->dragBar})
        if (g->Width > 0 && Box{g->LeftEdge, g->TopEdge, g->Width, g->Height}.contains(x, y))
            return g;
    return nullptr;
}

// Builds a window from values already read out of the tags. The caller holds the state's mutex. On
// any failure the result is null and what had been allocated is released; the window joins the
// screen's list only after the last step that can fail.
WindowState *openWindowState(ScreenState *s, const Box &wanted, WindowKind kind, const std::string &title,
                             const std::string &role, ULONG idcmp, struct MsgPort *userPort, ULONG flags,
                             const display::DesktopIdentity &identity)
{
    bool borderless = flags & WFLG_BORDERLESS;
    bool activate = flags & WFLG_ACTIVATE;
    State &st = state();
    display::Backend *backend = display::Hub::get().backend();
    if (!backend || wanted.w <= 0 || wanted.h <= 0)
        return nullptr;
    // From here on the clamped box is used for the bitmap, the display and the Window fields
    // alike; the three have to agree on the size.
    Box box = clampToScreen(wanted, s);

    auto *w = MarshNewRecord<WindowState>();
    if (!w)
        return nullptr;
    w->handle = st.nextHandle++;
    w->kind = kind;
    w->title = title;
    w->role = role;
    struct Window &win = w->window;
    win.w_Private = w;
    win.WScreen = &s->screen;
    win.LeftEdge = WORD(box.x);
    win.TopEdge = WORD(box.y);
    win.Width = WORD(box.w);
    win.Height = WORD(box.h);
    win.MinWidth = win.MinHeight = 1;
    win.MaxWidth = UWORD(s->screen.Width);
    win.MaxHeight = UWORD(s->screen.Height);
    // Points into the state's own copy of the title, so the caller's string may go away after the
    // call. Whoever changes w->title must set this pointer again.
    win.Title = w->title.empty() ? nullptr : (CONST_STRPTR)w->title.c_str();
    // These two bits tell of a state, not a wish: setActive and SetWindowPointerA set them
    // together with the display, so a caller's value is not taken over.
    win.Flags = flags & ~ULONG(WFLG_WINDOWACTIVE | WFLG_BUSYPOINTER);
    if (kind == WindowKind::Backdrop)
        win.Flags |= WFLG_BACKDROP;
    if (!borderless) {
        win.BorderLeft = s->screen.WBorLeft;
        win.BorderTop = s->screen.WBorTop;
        win.BorderRight = s->screen.WBorRight;
        win.BorderBottom = s->screen.WBorBottom;
    }
    win.IDCMPFlags = idcmp;
    win.UserPort = userPort;
    // A port is made only when messages are wanted and the program brought none of its own.
    if (!userPort && idcmp && !makeOwnPort(w)) {
        delete w;
        return nullptr;
    }

    // The screen's bitmap is passed as the friend and lends its depth, so that blits between
    // window and screen work on matching bitmaps.
    w->bitmap = AllocBitMap(ULONG(box.w), ULONG(box.h), GetBitMapAttr(s->screen.RastPort.BitMap, BMA_DEPTH),
                            BMF_DISPLAYABLE, s->screen.RastPort.BitMap);
    // What lies under the window is read before the window exists on the display, so
    // that a window opened (or opened again) at any place starts as a copy of the
    // desktop there as it is now.
    if (w->bitmap)
        refreshDesktop(s, backend, box);
    display::WindowSpec shape{
        kind, box, title, role, activate, borderless, s->kind == display::ScreenKind::TrueColor, identity};
    // A framed window (a dialog) belongs to the window the user was working in, unless
    // that one lies behind every other window: the dialog must come up in front of them
    // all. A borderless one (a figure, opened again after a drag) stands on its own.
    if (WindowState *from = st.active; from && from->kind == WindowKind::Normal && !borderless &&
                                       (kind == WindowKind::Normal || kind == WindowKind::Requester))
        shape.owner = from->handle;
    // The window is not in the list or on the display yet, and its port has had no messages, so
    // freeing the pieces is all the undoing needed.
    if (!w->bitmap || !backend->createWindow(w->handle, shape)) {
        FreeBitMap(w->bitmap);
        if (w->ownPort)
            DeleteMsgPort(win.UserPort);
        delete w;
        return nullptr;
    }
    // Over a live desktop a new bitmap is desktop already (cleared: coverage 0); only
    // our own windows beneath have anything to give it.
    if (!s->live || overlapsAnyWindow(s, box))
        BltBitMap(s->screen.RastPort.BitMap, box.x, box.y, w->bitmap, 0, 0, box.w, box.h, 0xC0, 0xFF, nullptr);

    InitRastPort(&w->rastPort);
    w->rastPort.BitMap = w->bitmap;
    w->rastPort.Font = s->screen.Font;
    w->rastPort.Layer = &w->layer;
    w->layer.Window = &win;
    // Layer bounds include their last pixel: left 100 with width 50 gives 100 to 149.
    w->layer.bounds = Rectangle{WORD(box.x), WORD(box.y), WORD(box.x + box.w - 1), WORD(box.y + box.h - 1)};
    // From here on, drawing through this RastPort reaches damageHook, which finds the window by
    // lr_Private and so needs both fields.
    w->layer.DamageHook = damageHook;
    w->layer.lr_Private = w;
    win.RPort = &w->rastPort;

    // Must come after the copy from the screen above. Reading the screen bitmap runs composeStale,
    // which blits every listed window; this one, listed too early, would be composed into the very
    // picture it is meant to copy.
    placeInStack(s, w, true);
    // The pixels are handed over before the window is shown, so that it does not appear without a
    // picture.
    present(w, Box{0, 0, box.w, box.h});
    backend->showWindow(w->handle);
    syncStacking(s);
    drawFrame(w);
    MarshRecord("window-open", "id", w->handle, "x", box.x, "y", box.y, "w", box.w, "h", box.h, "kind",
                display::windowKindName(kind), "role", role.c_str(), "title", title.c_str());
    // Left to the end, so that the messages and the display's activation concern a window that is
    // complete and in the stack.
    if (activate)
        setActive(w);
    return w;
}

// Takes the window out of everything that refers to it, then frees it. The order matters: the
// bitmap may go only when neither the window list nor the display can still read it.
void closeWindowState(WindowState *w)
{
    State &st = state();
    ScreenState *s = screenOf(w);
    forgetWindow(w);
    // Cleared directly rather than through setActive, so no message is sent to a window that is
    // closing. No other window is activated in its place here.
    if (st.active == w)
        st.active = nullptr;
    // Needed apart from dropOwnPort, which leaves a port given by the program alone; messages left
    // there would point at a freed window.
    stripMessages(w);
    dropOwnPort(w);
    s->windows.erase(std::remove(s->windows.begin(), s->windows.end(), w), s->windows.end());
    if (display::Backend *backend = display::Hub::get().backend())
        backend->destroyWindow(w->handle);
    // Only marks the area as stale. When it is composed later the window is already off the list,
    // so what lay beneath it appears.
    recompose(s, windowBox(w));
    MarshRecord("window-close", "id", w->handle);
    FreeBitMap(w->bitmap);
    delete w;
}

void moveWindowTo(WindowState *w, int left, int top, int width, int height)
{
    ScreenState *s = screenOf(w);
    struct Window &win = w->window;
    if (width <= 0 || height <= 0)
        return;
    Box old = windowBox(w);
    Box box = clampToScreen(Box{left, top, width, height}, s);
    // Compared after clamping: a window pushed further against the screen's edge has not moved,
    // and nothing is redrawn or sent.
    if (box == old)
        return;
    bool resized = box.w != old.w || box.h != old.h;
    struct BitMap *replaced = nullptr;
    if (resized) {
        struct BitMap *bm = AllocBitMap(ULONG(box.w), ULONG(box.h), GetBitMapAttr(w->bitmap, BMA_DEPTH),
                                        BMF_DISPLAYABLE | BMF_CLEAR, s->screen.RastPort.BitMap);
        // Nothing has been changed yet, so the window keeps both its old place and its old size.
        if (!bm)
            return;
        // A RastPort of its own, without a layer, keeps this drawing from reaching damageHook
        // while the window still has its old size.
        struct RastPort fill;
        InitRastPort(&fill);
        fill.BitMap = bm;
        SetAPen(&fill, MARSH_PEN_BACKGROUND);
        RectFill(&fill, 0, 0, box.w - 1, box.h - 1);
        // Keeps the part common to both sizes. From 200x100 to 150x120, 150x100 pixels are copied
        // and the 20 new rows below stay in the background colour.
        BltBitMap(w->bitmap, 0, 0, bm, 0, 0, std::min(box.w, old.w), std::min(box.h, old.h), 0xC0, 0xFF, nullptr);
        replaced = w->bitmap;
        w->bitmap = bm;
        w->rastPort.BitMap = bm;
    }
    win.LeftEdge = WORD(box.x);
    win.TopEdge = WORD(box.y);
    win.Width = WORD(box.w);
    win.Height = WORD(box.h);
    w->layer.bounds = Rectangle{WORD(box.x), WORD(box.y), WORD(box.x + box.w - 1), WORD(box.y + box.h - 1)};
    if (display::Backend *backend = display::Hub::get().backend())
        backend->moveWindow(w->handle, box);
    // Only now: until the backend knew of the new size it could still show the old
    // bitmap (a display may send the last picture straight from it).
    FreeBitMap(replaced);
    if (resized) {
        drawFrame(w);
        present(w, Box{0, 0, box.w, box.h});
    }
    // Both places are stale: the old one must show what was beneath, the new one the window.
    recompose(s, old);
    recompose(s, box);
    recordBox("window-move", w);
    if (resized) {
        // Sent after the frame and bitmap have their new size, so a program that draws in answer
        // finds them ready. A mere move sends neither.
        sendMessage(w, IDCMP_NEWSIZE, 0, 0, nullptr);
        sendMessage(w, IDCMP_REFRESHWINDOW, 0, 0, nullptr);
    }
}

}  // namespace marsh::intuition

using namespace marsh::intuition;

struct Window *OpenWindowTagList(const struct NewWindow *newWindow, const struct TagItem *tags)
{
    if (newWindow)
        return nullptr;
    State &st = state();
    // The functions called below take this mutex again on the same thread, so it has to be a
    // recursive one.
    std::lock_guard lock(st.mutex);
    // WA_CustomScreen serves as the fallback for WA_PubScreen, so the latter wins when both are
    // given. Any screen but the default one makes the opening fail.
    auto *given = (struct Screen *)GetTagData(WA_PubScreen, GetTagData(WA_CustomScreen, 0, tags), tags);
    ScreenState *s = openDefaultScreen();
    if (!s || (given && given != &s->screen))
        return nullptr;

    ULONG flags = ULONG(GetTagData(WA_Flags, 0, tags));
    // A tag that is present overrides its bit in WA_Flags either way; one that is absent leaves
    // it. WFLG_DRAGBAR in WA_Flags with WA_DragBar set to FALSE gives no drag bar.
    auto flag = [&](Tag tag, ULONG bit) {
        if (FindTagItem(tag, tags))
            flags = GetTagData(tag, 0, tags) ? (flags | bit) : (flags & ~bit);
    };
    flag(WA_Borderless, WFLG_BORDERLESS);
    flag(WA_Backdrop, WFLG_BACKDROP);
    flag(WA_Activate, WFLG_ACTIVATE);
    flag(WA_DragBar, WFLG_DRAGBAR);
    flag(WA_CloseGadget, WFLG_CLOSEGADGET);
    flag(WA_DepthGadget, WFLG_DEPTHGADGET);
    flag(WA_SizeGadget, WFLG_SIZEGADGET);
    flag(WA_ReportMouse, WFLG_REPORTMOUSE);
    flag(WA_RMBTrap, WFLG_RMBTRAP);
    flag(WA_SimpleRefresh, WFLG_SIMPLE_REFRESH);
    flag(WA_BusyPointer, WFLG_BUSYPOINTER);
    bool borderless = flags & WFLG_BORDERLESS;

    auto kind = WindowKind(GetTagData(WA_MarshKind, MARSH_WINDOW_NORMAL, tags));
    // Relies on Icon having the highest value of the enumeration; a kind added after it would be
    // turned into Normal here.
    if (kind > WindowKind::Icon)
        kind = WindowKind::Normal;
    // The backdrop flag outranks WA_MarshKind, so that flag and stacking rank agree.
    if (flags & WFLG_BACKDROP)
        kind = WindowKind::Backdrop;

    int borderW = borderless ? 0 : s->screen.WBorLeft + s->screen.WBorRight;
    int borderH = borderless ? 0 : s->screen.WBorTop + s->screen.WBorBottom;
    // Tag data is unsigned and may be wider than LONG. The fallback is sign-extended on the way in
    // and the result cut back to LONG, so negative numbers survive.
    auto number = [&](Tag tag, LONG fallback) { return int(LONG(GetTagData(tag, IPTR(SIPTR(fallback)), tags))); };
    Box box;
    box.x = number(WA_Left, 0);
    box.y = number(WA_Top, 0);
    // An inner size wins over an outer one and has the borders added: 200 inside side borders of 4
    // makes 208. With neither tag the window reaches from its left edge to the screen's, 700 for
    // left 100 on a screen 800 wide.
    box.w = FindTagItem(WA_InnerWidth, tags) ? number(WA_InnerWidth, 0) + borderW
                                             : number(WA_Width, s->screen.Width - box.x);
    box.h = FindTagItem(WA_InnerHeight, tags) ? number(WA_InnerHeight, 0) + borderH
                                              : number(WA_Height, s->screen.Height - box.y);
    // Tested apart, because the borders would hide it from the check in openWindowState: an inner
    // width of 0 would pass as 8.
    if ((FindTagItem(WA_InnerWidth, tags) && number(WA_InnerWidth, 0) <= 0) ||
        (FindTagItem(WA_InnerHeight, tags) && number(WA_InnerHeight, 0) <= 0))
        return nullptr;

    auto *title = (CONST_STRPTR)GetTagData(WA_Title, 0, tags);
    auto *role = (CONST_STRPTR)GetTagData(WA_MarshRole, 0, tags);
    auto *userPort = (struct MsgPort *)GetTagData(WA_UserPort, 0, tags);
    ULONG idcmp = ULONG(GetTagData(WA_IDCMP, 0, tags));
    WindowState *w = openWindowState(s, box, kind, title ? title : "", role ? role : "", idcmp, userPort, flags,
                                     identityFrom(tags));
    if (!w)
        return nullptr;
    struct Window &win = w->window;
    win.MinWidth = WORD(GetTagData(WA_MinWidth, ULONG(win.MinWidth), tags));
    win.MinHeight = WORD(GetTagData(WA_MinHeight, ULONG(win.MinHeight), tags));
    win.MaxWidth = UWORD(GetTagData(WA_MaxWidth, win.MaxWidth, tags));
    win.MaxHeight = UWORD(GetTagData(WA_MaxHeight, win.MaxHeight, tags));
    // openWindowState dropped this bit; the call sets it again and tells the display at the same
    // time.
    if (flags & WFLG_BUSYPOINTER)
        SetWindowPointer(&win, WA_BusyPointer, TRUE, TAG_DONE);
    // Position ~0 means the end of the list and -1 means all gadgets linked to the first.
    if (auto *gadgets = (struct Gadget *)GetTagData(WA_Gadgets, 0, tags))
        AddGList(&win, gadgets, UWORD(~0), -1, nullptr);
    return &win;
}

void CloseWindow(struct Window *window)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (WindowState *w = windowState(window))
        closeWindowState(w);
}

void ChangeWindowBox(struct Window *window, LONG left, LONG top, LONG width, LONG height)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    WindowState *w = windowState(window);
    if (!w)
        return;
    Box before = windowBox(w);
    moveWindowTo(w, int(left), int(top), int(width), int(height));
    // The request may have been clamped back to the old box or given up for lack of memory, so the
    // message depends on what the window's box is now, not on what was asked.
    if (!(windowBox(w) == before))
        sendMessage(w, IDCMP_CHANGEWINDOW, 0, 0, nullptr);
}

void MoveWindow(struct Window *window, LONG dx, LONG dy)
{
    if (window)
        ChangeWindowBox(window, window->LeftEdge + dx, window->TopEdge + dy, window->Width, window->Height);
}

void SizeWindow(struct Window *window, LONG dx, LONG dy)
{
    if (window)
        ChangeWindowBox(window, window->LeftEdge, window->TopEdge, window->Width + dx, window->Height + dy);
}

static void restack(struct Window *window, bool onTop)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    WindowState *w = windowState(window);
    if (!w)
        return;
    ScreenState *s = static_cast<ScreenState *>(window->WScreen->sc_Private);
    // Front and back are meant within the window's rank: an ordinary window brought to the front
    // still stays under the popups.
    placeInStack(s, w, onTop);
    syncStacking(s);
    recompose(s, windowBox(w));
}

void WindowToFront(struct Window *window) { restack(window, true); }
void WindowToBack(struct Window *window) { restack(window, false); }

void ActivateWindow(struct Window *window)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (WindowState *w = windowState(window))
        setActive(w);
}

BOOL ModifyIDCMP(struct Window *window, ULONG flags)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    WindowState *w = windowState(window);
    if (!w)
        return FALSE;
    // A port the window already has is kept when the flags change. If a new one cannot be made,
    // the old flags stay in force.
    if (flags && !window->UserPort && !makeOwnPort(w))
        return FALSE;
    window->IDCMPFlags = flags;
    // Turning all messages off deletes a port of our own with what is queued on it, so the program
    // must not wait on that port afterwards.
    if (!flags)
        dropOwnPort(w);
    return TRUE;
}

void SetWindowTitles(struct Window *window, CONST_STRPTR windowTitle, CONST_STRPTR)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    WindowState *w = windowState(window);
    // A title of ~0 is the convention for leaving it as it is, while null removes it. The screen
    // title, the last argument, is ignored.
    if (!w || windowTitle == (CONST_STRPTR)~IPTR(0))
        return;
    w->title = windowTitle ? windowTitle : "";
    // Taken again after the assignment, which may have moved the string's characters.
    window->Title = windowTitle ? w->title.c_str() : nullptr;
    drawFrame(w);
}

void SetWindowPointerA(struct Window *window, const struct TagItem *tags)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    WindowState *w = windowState(window);
    if (!w)
        return;
    // Leaving the tag out counts as FALSE, so a call without it restores the normal pointer.
    bool busy = GetTagData(WA_BusyPointer, FALSE, tags) != 0;
    window->Flags = busy ? (window->Flags | WFLG_BUSYPOINTER) : (window->Flags & ~ULONG(WFLG_BUSYPOINTER));
    if (display::Backend *backend = display::Hub::get().backend())
        backend->setBusyPointer(w->handle, busy);
}

ULONG MarshWindowID(const struct Window *window)
{
    const WindowState *w = windowState(window);
    return w ? w->handle : 0;
}

// ---- Gadget lists ----------------------------------------------------------------------

UWORD AddGList(struct Window *window, struct Gadget *gadget, UWORD position, WORD numGad, struct Requester *)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!window || !gadget)
        return UWORD(~0);
    struct Gadget *last = gadget;
    // Counting starts at 1 because the first gadget is already in hand. A negative number takes
    // the whole chain, and a number too large stops at its end.
    for (WORD n = 1; last->NextGadget && (numGad < 0 || n < numGad); n++)
        last = last->NextGadget;
    struct Gadget **link = &window->FirstGadget;
    UWORD at = 0;
    // A position past the end appends, and the index returned is the one really used: ~0 on a list
    // of two gives 2.
    while (*link && at < position) {
        link = &(*link)->NextGadget;
        at++;
    }
    // The tail is joined to the rest before the head is hooked in; the other way round, the rest
    // of the list would be lost.
    last->NextGadget = *link;
    *link = gadget;
    return at;
}

UWORD AddGadget(struct Window *window, struct Gadget *gadget, ULONG position)
{
    if (gadget)
        gadget->NextGadget = nullptr;
    // Cutting the position to UWORD keeps ~0 as the largest value, so it still means the end.
    return AddGList(window, gadget, UWORD(position), 1, nullptr);
}

UWORD RemoveGList(struct Window *window, struct Gadget *gadget, WORD numGad)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!window || !gadget)
        return UWORD(~0);
    // Walking by the address of the link lets the first gadget be unhooked just like one in the
    // middle.
    struct Gadget **link = &window->FirstGadget;
    UWORD at = 0;
    while (*link && *link != gadget) {
        link = &(*link)->NextGadget;
        at++;
    }
    if (!*link)
        return UWORD(~0);
    struct Gadget *last = gadget;
    // Called for each gadget that leaves the list, here for the first and in the loop for the
    // others, before the program gets them back.
    forgetGadget(gadget);
    for (WORD n = 1; last->NextGadget && (numGad < 0 || n < numGad); n++) {
        last = last->NextGadget;
        forgetGadget(last);
    }
    *link = last->NextGadget;
    // The removed gadgets stay chained to each other but not to the window's. Taking two from B
    // out of A B C D leaves A D and the chain B C, and returns 1.
    last->NextGadget = nullptr;
    return at;
}

UWORD RemoveGadget(struct Window *window, struct Gadget *gadget) { return RemoveGList(window, gadget, 1); }
