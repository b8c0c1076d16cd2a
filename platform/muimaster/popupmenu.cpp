// Menus on screen: a popup list of a strip's items (a context menu) followed by the
// application's menus as submenus, shown in popup windows of the display and driven by
// a modal loop until the user chooses an item or dismisses the menu. It also finds
// menu items by their shortcut keys. Start at muiPopupMenu.
//
// Every clickable entry is recorded ("item", label and screen box) when it is shown,
// so scripted input can choose it by label. As on the desktop, a submenu opens when
// the pointer rests on its entry (and when it is clicked, or Return/Right is pressed
// on it), and resting on another entry of that level closes it again; Esc closes the
// whole menu, every level, as does any press outside the menu (on the desktop, another
// program or the window it came from) and the desktop taking the keyboard elsewhere.
// Input for the application's other windows that arrives meanwhile is left on their
// port, in order, except the click or key that dismisses the menu.
#include "private.h"

#include <marsh/ext/exec.h>

#include <algorithm>
#include <cctype>

namespace {

constexpr LONG PAD_X = 10;  // text inset inside a row
constexpr LONG PAD_Y = 3;
constexpr LONG BAR_HEIGHT = 7;   // a separator row
constexpr LONG MARK_WIDTH = 16;  // the column of check marks
constexpr LONG GAP = 24;         // between label and shortcut or arrow
// How long the pointer must rest on an entry before its submenu opens (or the open
// submenu of another entry closes): long enough that crossing entries on the way
// into an open submenu does not close it, short enough to feel like pointing.
constexpr UQUAD REST_MILLIS = 200;

struct Entry {
    std::string label;
    std::string keyText;        // "Ctrl+Q" in the user's language, or empty
    Object *item = nullptr;     // chosen by a click
    Object *submenu = nullptr;  // a Menu, or an item with children: opens a level
    bool title = false;
    bool bar = false;
    bool enabled = true;
    bool checkit = false;
    bool checked = false;
    LONG top = 0, height = 0;  // within the level's window
};

struct Level {
    std::vector<Entry> entries;
    struct Window *window = nullptr;
    LONG width = 0, height = 0;
    int highlight = -1;
    int parentEntry = -1;  // the entry of the level before that opened this one
};

IPTR attr(Object *obj, ULONG id)
{
    IPTR value = 0;
    GetAttr(id, obj, &value);
    return value;
}

CONST_STRPTR textAttr(Object *obj, ULONG id) { return (CONST_STRPTR)attr(obj, id); }

bool hasChildren(Object *obj)
{
    struct MinList *list = muiFamilyList(obj);
    return list && !IsListEmpty(list);
}

Entry itemEntry(Object *item)
{
    Entry e;
    CONST_STRPTR title = textAttr(item, MUIA_Menuitem_Title);
    if (title == NM_BARLABEL) {
        e.bar = true;
        return e;
    }
    e.label = title ? title : "";
    if (CONST_STRPTR key = textAttr(item, MUIA_Menuitem_Shortcut); key && key[0]) {
        const char upper[2] = {char(std::toupper((unsigned char)key[0])), 0};
        e.keyText = muiFormat(MUIT_MENU_SHORTCUT, {IPTR(upper)});
    }
    e.enabled = attr(item, MUIA_Menuitem_Enabled) != 0;
    e.checkit = attr(item, MUIA_Menuitem_Checkit) != 0;
    e.checked = attr(item, MUIA_Menuitem_Checked) != 0;
    if (hasChildren(item))
        e.submenu = item;
    else
        e.item = item;
    return e;
}

void addItemsOf(std::vector<Entry> &entries, Object *parent)
{
    struct MinList *list = muiFamilyList(parent);
    for (Object *item = list ? muiNextChild(list, nullptr) : nullptr; item; item = muiNextChild(list, item))
        entries.push_back(itemEntry(item));
}

Entry menuEntry(Object *menu)
{
    Entry e;
    CONST_STRPTR title = textAttr(menu, MUIA_Menu_Title);
    e.label = title ? title : "";
    e.submenu = menu;
    e.enabled = attr(menu, MUIA_Menu_Enabled) != 0;
    return e;
}

ULONG menuCount(Object *strip)
{
    ULONG count = 0;
    struct MinList *list = muiFamilyList(strip);
    for (Object *m = list ? muiNextChild(list, nullptr) : nullptr; m; m = muiNextChild(list, m))
        count++;
    return count;
}

// A strip of one menu shows that menu's items under its title; a strip of several
// shows each menu as a submenu. The extra strip's menus always come as submenus.
std::vector<Entry> topEntries(Object *strip, Object *extra)
{
    std::vector<Entry> entries;
    if (strip && attr(strip, MUIA_Menustrip_Enabled)) {
        struct MinList *list = muiFamilyList(strip);
        if (menuCount(strip) == 1) {
            Object *menu = muiNextChild(list, nullptr);
            Entry title = menuEntry(menu);
            title.submenu = nullptr;
            title.title = true;
            entries.push_back(title);
            addItemsOf(entries, menu);
        } else {
            for (Object *m = list ? muiNextChild(list, nullptr) : nullptr; m; m = muiNextChild(list, m))
                entries.push_back(menuEntry(m));
        }
    }
    if (extra && extra != strip && attr(extra, MUIA_Menustrip_Enabled)) {
        if (!entries.empty()) {
            Entry bar;
            bar.bar = true;
            entries.push_back(bar);
        }
        struct MinList *list = muiFamilyList(extra);
        for (Object *m = list ? muiNextChild(list, nullptr) : nullptr; m; m = muiNextChild(list, m))
            entries.push_back(menuEntry(m));
    }
    return entries;
}

std::vector<Entry> subEntries(Object *parent)
{
    std::vector<Entry> entries;
    addItemsOf(entries, parent);
    return entries;
}

bool clickable(const Entry &e) { return !e.bar && !e.title && e.enabled && (e.item || e.submenu); }

LONG textWidth(const std::string &text, bool bold)
{
    struct RastPort rp;
    InitRastPort(&rp);
    SetFont(&rp, muiFont(MARSH_DEFAULT_FONT_SIZE, bold));
    return TextLength(&rp, text.c_str(), ULONG(text.size()));
}

void measure(Level &level)
{
    const LONG rowHeight = muiFontHeight(muiFont(MARSH_DEFAULT_FONT_SIZE, false)) + 2 * PAD_Y;
    LONG labels = 0, keys = 0, y = 2;
    for (Entry &e : level.entries) {
        e.top = y;
        e.height = e.bar ? BAR_HEIGHT : rowHeight;
        y += e.height;
        labels = std::max(labels, textWidth(e.label, e.title));
        keys = std::max(keys, e.submenu ? textWidth("\xE2\x96\xB8", false) : textWidth(e.keyText, false));
    }
    level.width = 2 + MARK_WIDTH + labels + (keys ? GAP + keys : 0) + PAD_X + 2;
    level.height = y + 2;
}

void drawEntry(struct RastPort *rp, const Level &level, const Entry &e, bool highlighted)
{
    const MuiLook &look = muiLook();
    const LONG inner = level.width - 4;
    if (e.bar) {
        muiFillBox(rp, 2, e.top, inner, e.height, look.textBack);
        muiFillBox(rp, 6, e.top + 3, inner - 8, 1, look.shadow);
        muiFillBox(rp, 6, e.top + 4, inner - 8, 1, look.shine);
        return;
    }
    const ULONG back = highlighted ? look.fill : e.title ? look.back : look.textBack;
    const ULONG ink = highlighted ? look.fillText : e.enabled ? look.text : look.shadow;
    muiFillBox(rp, 2, e.top, inner, e.height, back);
    const LONG textTop = e.top + PAD_Y;
    auto line = [&](const std::string &text, bool bold, LONG x, LONG width, bool right) {
        MuiTextLine l;
        l.runs.push_back({text, bold});
        l.align = right ? MuiAlign::Right : MuiAlign::Left;
        muiDrawText(rp, {l}, MARSH_DEFAULT_FONT_SIZE, x, textTop, width, ink, 0);
    };
    if (e.title) {
        MuiTextLine l;
        l.runs.push_back({e.label, true});
        l.align = MuiAlign::Centre;
        muiDrawText(rp, {l}, MARSH_DEFAULT_FONT_SIZE, 2, textTop, inner, ink, 0);
        return;
    }
    if (e.checkit && e.checked)
        line("\xE2\x9C\x93", true, 5, MARK_WIDTH, false);
    line(e.label, false, 2 + MARK_WIDTH, inner - MARK_WIDTH, false);
    if (e.submenu)
        line("\xE2\x96\xB8", false, 2, inner - PAD_X / 2, true);
    else if (!e.keyText.empty())
        line(e.keyText, false, 2, inner - PAD_X / 2, true);
}

void drawLevel(Level &level)
{
    struct RastPort *rp = level.window->RPort;
    const MuiLook &look = muiLook();
    muiOutlineBox(rp, 0, 0, level.width, level.height, look.outline);
    muiBevel(rp, 1, 1, level.width - 2, level.height - 2, true);
    for (std::size_t i = 0; i < level.entries.size(); i++)
        drawEntry(rp, level, level.entries[i], int(i) == level.highlight);
}

void recordItems(const Level &level)
{
    const struct Window *w = level.window;
    for (const Entry &e : level.entries)
        if (clickable(e))
            MarshRecord("item", "label", e.label.c_str(), "x", LONG(w->LeftEdge + 2), "y", LONG(w->TopEdge + e.top),
                        "w", LONG(level.width - 4), "h", LONG(e.height), "key", e.keyText.c_str());
}

// The entry the pointer rests on, and when resting there has lasted long enough.
struct Rest {
    int level = -1;
    int entry = -1;
    UQUAD due = 0;
    ULONG alarm = 0;  // wakes the menu's loop then
};

struct PopupState {
    struct Screen *screen;
    MuiBox area;  // where the levels may go
    struct MsgPort *port;
    std::vector<Level> levels;
    Object *chosen = nullptr;
    bool done = false;
    Rest rest{};
};

void forgetRest(PopupState &state)
{
    MarshRemoveAlarm(state.rest.alarm);
    state.rest = Rest{};
}

// Opens a level with its top left corner at (x, y) on the screen, moved so that it
// stays wholly on the usable area (to the other side of anchorLeft when it would run
// off its right edge).
bool openLevel(PopupState &state, std::vector<Entry> entries, LONG x, LONG y, LONG anchorLeft, int parentEntry)
{
    Level level;
    level.entries = std::move(entries);
    level.parentEntry = parentEntry;
    if (level.entries.empty())
        return false;
    measure(level);
    const MuiBox &area = state.area;
    if (x + level.width > area.left + area.width)
        x = std::max<LONG>(area.left, anchorLeft - level.width);
    y = std::clamp<LONG>(y, area.top, std::max<LONG>(area.top, area.bottom() + 1 - level.height));
    x = std::clamp<LONG>(x, area.left, std::max<LONG>(area.left, area.right() + 1 - level.width));
    level.window = OpenWindowTags(nullptr,
                                  WA_Left, x, WA_Top, y, WA_Width, level.width, WA_Height, level.height,
                                  WA_PubScreen, state.screen,
                                  WA_Borderless, TRUE,
                                  WA_MarshKind, MARSH_WINDOW_POPUP,
                                  WA_MarshRole, "menu",
                                  WA_UserPort, state.port,
                                  WA_IDCMP, IDCMP_MOUSEBUTTONS | IDCMP_MOUSEMOVE | IDCMP_VANILLAKEY | IDCMP_RAWKEY |
                                                IDCMP_INACTIVEWINDOW,
                                  WA_ReportMouse, TRUE,
                                  TAG_DONE);
    if (!level.window)
        return false;
    drawLevel(level);
    recordItems(level);
    state.levels.push_back(std::move(level));
    return true;
}

void closeLevelsFrom(PopupState &state, std::size_t first)
{
    if (state.rest.level >= int(first))
        forgetRest(state);
    while (state.levels.size() > first) {
        CloseWindow(state.levels.back().window);
        state.levels.pop_back();
    }
}

bool submenuOpenFrom(const PopupState &state, std::size_t levelIndex, std::size_t entryIndex)
{
    return levelIndex + 1 < state.levels.size() && state.levels[levelIndex + 1].parentEntry == int(entryIndex);
}

void openSubmenu(PopupState &state, std::size_t levelIndex, std::size_t entryIndex)
{
    if (submenuOpenFrom(state, levelIndex, entryIndex))
        return;
    closeLevelsFrom(state, levelIndex + 1);
    Level &level = state.levels[levelIndex];
    const Entry &e = level.entries[entryIndex];
    const struct Window *w = level.window;
    openLevel(state, subEntries(e.submenu), w->LeftEdge + level.width - 2, w->TopEdge + e.top - 2, w->LeftEdge + 2,
              int(entryIndex));
}

void activate(PopupState &state, std::size_t levelIndex, std::size_t entryIndex)
{
    const Entry &e = state.levels[levelIndex].entries[entryIndex];
    if (!clickable(e))
        return;
    if (e.submenu) {
        openSubmenu(state, levelIndex, entryIndex);
        return;
    }
    state.chosen = e.item;
    state.done = true;
}

struct Hit {
    int level = -1;
    int entry = -1;
};

Hit hitAt(const PopupState &state, LONG sx, LONG sy)
{
    for (int l = int(state.levels.size()) - 1; l >= 0; l--) {
        const Level &level = state.levels[std::size_t(l)];
        const LONG x = sx - level.window->LeftEdge, y = sy - level.window->TopEdge;
        if (x < 0 || y < 0 || x >= level.width || y >= level.height)
            continue;
        for (std::size_t i = 0; i < level.entries.size(); i++) {
            const Entry &e = level.entries[i];
            if (y >= e.top && y < e.top + e.height)
                return {l, int(i)};
        }
        return {l, -1};
    }
    return {};
}

void setHighlight(PopupState &state, int levelIndex, int entry)
{
    for (int l = 0; l < int(state.levels.size()); l++) {
        Level &level = state.levels[std::size_t(l)];
        const int wanted = l == levelIndex ? entry : level.highlight;
        if (l == levelIndex && wanted != level.highlight) {
            level.highlight = wanted;
            drawLevel(level);
        }
    }
}

void moveHighlight(PopupState &state, int step)
{
    Level &level = state.levels.back();
    const int count = int(level.entries.size());
    for (int i = 1; i <= count; i++) {
        const int at = ((level.highlight < 0 ? (step > 0 ? -1 : 0) : level.highlight) + step * i + count * 2) % count;
        if (clickable(level.entries[std::size_t(at)])) {
            setHighlight(state, int(state.levels.size()) - 1, at);
            return;
        }
    }
}

void menuKey(PopupState &state, UWORD code)
{
    Level &level = state.levels.back();
    const std::size_t last = state.levels.size() - 1;
    switch (code) {
    case RAWKEY_ESCAPE: state.done = true; return;
    case RAWKEY_DOWN: moveHighlight(state, 1); return;
    case RAWKEY_UP: moveHighlight(state, -1); return;
    case RAWKEY_LEFT:
        if (last > 0)
            closeLevelsFrom(state, last);
        return;
    case RAWKEY_RIGHT:
    case RAWKEY_RETURN:
        if (level.highlight >= 0)
            activate(state, last, std::size_t(level.highlight));
        return;
    default: return;
    }
}

// The pointer came to an entry: resting there begins now (coming back to the entry
// it rests on already changes nothing).
void beginRest(PopupState &state, const Hit &hit)
{
    if (hit.level == state.rest.level && hit.entry == state.rest.entry)
        return;
    forgetRest(state);
    if (hit.entry < 0)
        return;
    state.rest.level = hit.level;
    state.rest.entry = hit.entry;
    state.rest.due = MarshNowMillis() + REST_MILLIS;
    state.rest.alarm = MarshAddAlarm(FindTask(nullptr), state.rest.due, 1u << state.port->mp_SigBit);
}

// The pointer has rested on an entry long enough: its submenu opens, or, on any
// other entry that can be chosen, a submenu that another entry of its level opened
// closes.
void restEnded(PopupState &state)
{
    if (state.rest.level < 0 || MarshNowMillis() < state.rest.due)
        return;
    const std::size_t levelIndex = std::size_t(state.rest.level), entryIndex = std::size_t(state.rest.entry);
    forgetRest(state);
    if (levelIndex >= state.levels.size())
        return;
    const Entry &e = state.levels[levelIndex].entries[entryIndex];
    if (!clickable(e))
        return;
    if (e.submenu)
        openSubmenu(state, levelIndex, entryIndex);
    else
        closeLevelsFrom(state, levelIndex + 1);
}

void pointerEvent(PopupState &state, const struct IntuiMessage *imsg)
{
    const LONG sx = imsg->IDCMPWindow->LeftEdge + imsg->MouseX, sy = imsg->IDCMPWindow->TopEdge + imsg->MouseY;
    const Hit hit = hitAt(state, sx, sy);
    if (imsg->Class == IDCMP_MOUSEMOVE) {
        if (hit.level >= 0) {
            setHighlight(state, hit.level, hit.entry);
            beginRest(state, hit);
        }
        return;
    }
    const bool release = imsg->Code == SELECTUP || imsg->Code == MENUUP;
    if (hit.level < 0) {
        // A press elsewhere dismisses; the release of the press that opened the menu
        // lands elsewhere and means nothing.
        if (!release)
            state.done = true;
        return;
    }
    if (release && hit.entry >= 0)
        activate(state, std::size_t(hit.level), std::size_t(hit.entry));
}

bool isKey(const struct IntuiMessage *imsg) { return imsg->Class == IDCMP_VANILLAKEY || imsg->Class == IDCMP_RAWKEY; }

void takeOwnMessages(PopupState &state)
{
    while (!state.done)
        if (auto *imsg = (struct IntuiMessage *)GetMsg(state.port)) {
            if (isKey(imsg))
                menuKey(state, imsg->Code);
            else if (imsg->Class == IDCMP_INACTIVEWINDOW)
                state.done = true;  // the desktop took pointer or keyboard elsewhere
            else if (imsg->Class == IDCMP_MOUSEBUTTONS || imsg->Class == IDCMP_MOUSEMOVE)
                pointerEvent(state, imsg);
            ReplyMsg(&imsg->ExecMessage);
        } else {
            return;
        }
}

// The other windows' messages: keys and button presses are the menu's while it is
// up (those sent before its hold began); everything else waits for the application.
void takeOtherMessages(PopupState &state, struct MsgPort *otherPort, std::vector<struct Message *> &kept)
{
    while (!state.done && otherPort)
        if (struct Message *msg = GetMsg(otherPort)) {
            auto *imsg = (struct IntuiMessage *)msg;
            if (isKey(imsg)) {
                menuKey(state, imsg->Code);
                ReplyMsg(msg);
            } else if (imsg->Class == IDCMP_MOUSEBUTTONS) {
                pointerEvent(state, imsg);
                ReplyMsg(msg);
            } else {
                kept.push_back(msg);
            }
        } else {
            return;
        }
}

bool isStripItem(Object *obj) { return obj && muiFindClass(MUIC_Menuitem) == OCLASS(obj); }

template <typename F>
void forEachItem(Object *parent, F f)
{
    struct MinList *list = parent ? muiFamilyList(parent) : nullptr;
    for (Object *child = list ? muiNextChild(list, nullptr) : nullptr; child; child = muiNextChild(list, child)) {
        f(child);
        forEachItem(child, f);
    }
}

}  // namespace

Object *muiPopupMenu(struct Window *window, Object *strip, Object *extra, LONG x, LONG y, struct MsgPort *otherPort)
{
    if (!window || !window->WScreen)
        return nullptr;
    PopupState state{window->WScreen, muiUsableArea(window), CreateMsgPort(), {}};
    if (!state.port)
        return nullptr;
    std::vector<struct Message *> kept;
    if (openLevel(state, topEntries(strip, extra), x, y, x, -1)) {
        // Pointer and keyboard are the menu's while it is open: a press anywhere else,
        // on the desktop or on the window it came from, closes it and does nothing more.
        MarshHoldInput(state.levels.front().window);
        MarshRecord("menu", "x", x, "y", y);
        while (!state.done && muiModalWait(state.port, otherPort)) {
            takeOwnMessages(state);
            takeOtherMessages(state, otherPort, kept);
            if (!state.done)
                restEnded(state);
        }
    }
    forgetRest(state);
    closeLevelsFrom(state, 0);
    while (struct Message *msg = GetMsg(state.port))
        ReplyMsg(msg);
    DeleteMsgPort(state.port);
    for (struct Message *msg : kept)
        PutMsg(otherPort, msg);
    return state.chosen;
}

bool muiStripHolds(Object *strip, Object *item)
{
    bool found = false;
    forEachItem(strip, [&](Object *child) { found = found || child == item; });
    return found;
}

Object *muiFindShortcut(Object *strip, char key)
{
    if (!strip || !key || !attr(strip, MUIA_Menustrip_Enabled))
        return nullptr;
    Object *found = nullptr;
    forEachItem(strip, [&](Object *child) {
        if (found || !isStripItem(child) || !attr(child, MUIA_Menuitem_Enabled))
            return;
        CONST_STRPTR shortcut = textAttr(child, MUIA_Menuitem_Shortcut);
        if (shortcut && shortcut[0] && std::tolower((unsigned char)shortcut[0]) == std::tolower((unsigned char)key))
            found = child;
    });
    return found;
}
