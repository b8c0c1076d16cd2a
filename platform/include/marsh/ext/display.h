// The display behind intuition: which one is used, the headless display's scripted input
// and the records of what a user would have seen. None of this is part of the classic
// library surface; programs never need it, tests and the toolkit do.
//
// Settings (environment, read when the first screen opens):
//   MARSH_DISPLAY=headless      the in-memory display (deterministic; for tests). Without
//                               it a reachable X display is used, when that backend is
//                               built in; with neither, screens and windows cannot open
//                               and standard error says why in one line.
//   MARSH_SCREEN=truecolor|chunky8|planar8
//                               the screen's bitmap: 32-bit true colour (default),
//                               8-bit chunky pens, or 8-bit planar (the case of a system
//                               without cybergraphics: run it with
//                               MARSH_LIBS=cybergraphics.library=missing as well)
//   MARSH_SCREEN_SIZE=WxH       headless screen size (default 1024x768); its desktop is
//                               a gradient (red across, green down) under a checker
//                               of two blues, so that every place has its own colour
//   MARSH_CLOCK=real            keep the real clock; otherwise the headless display
//                               switches the platform to the virtual clock (auto-advance)
//   MARSH_SCRIPT=FILE           scripted input, see MarshRunScript; when it has run out
//                               and the program still runs, the main task gets Ctrl-C
//   MARSH_TIME_LIMIT=MS         the main task gets Ctrl-C at this virtual time
//   MARSH_RECORD=FILE           every record is also written to FILE, one line each
//                               (read, and FILE made, at the first record)
//   MARSH_X11_SEE_THROUGH=auto|alpha|shape|copy
//                               how X11 windows show the desktop where their pixels
//                               have no coverage: live with alpha under a compositing
//                               manager, else live with a window shape (auto); or
//                               through a copy of the root taken at open (copy)
//   MARSH_MONITORS=WxH+X+Y,...  the headless screen's monitors, the primary first (default:
//                               the whole screen is one), as MarshSetMonitors
#pragma once

#include <marsh/intuition.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// ---- Choosing the display ----------------------------------------------------------
// "headless", "x11" or NULL (back to the environment's choice). Takes effect when the
// next screen opens; a screen that is open keeps its display.
void MarshSelectDisplay(CONST_STRPTR name);
// The display in use, or the one the next screen will use: "headless", "x11", or NULL
// when none is available.
CONST_STRPTR MarshDisplayName(void);

enum : ULONG {
    MARSH_SCREEN_TRUECOLOR = 0,  // 32-bit chunky, PIXFMT_BGRA32
    MARSH_SCREEN_CHUNKY8 = 1,    // 8-bit chunky pens, PIXFMT_LUT8
    MARSH_SCREEN_PLANAR8 = 2,    // 8 bit planes
};
// Overrides MARSH_SCREEN and MARSH_SCREEN_SIZE (a size of 0 keeps the setting's). An
// open screen stays open for the whole run, since programs keep its bitmap and colour
// map; it is made anew with the new settings at the next LockPubScreen or
// OpenWindowTagList that finds it unlocked and without windows.
void MarshSetScreenKind(ULONG kind, ULONG width, ULONG height);

// The toolkit's fixed pens, the first registers of every screen's colour map. On pen
// screens the desktop picture uses registers MARSH_DESKTOP_PENS_FIRST to
// MARSH_DESKTOP_PENS_LAST (a colour cube); the rest are free for ObtainBestPenA.
enum : ULONG {
    MARSH_PEN_BACKGROUND = 0,  // window and requester background (light grey)
    MARSH_PEN_TEXT = 1,        // text (black)
    MARSH_PEN_SHINE = 2,       // lit edges (white)
    MARSH_PEN_SHADOW = 3,      // shaded edges (dark grey)
    MARSH_PEN_FILL = 4,        // selected or active fill, title bars (blue)
    MARSH_PEN_FILLTEXT = 5,    // text on the fill (white)
    MARSH_PEN_HIGHLIGHT = 6,   // highlighted text (orange)
    MARSH_PEN_BUBBLE = 7,      // bubble background (pale yellow)
    MARSH_FIXED_PENS = 8,
    MARSH_DESKTOP_PENS_FIRST = 8,
    MARSH_DESKTOP_PENS_LAST = 8 + 125 - 1,  // 5 x 5 x 5 levels
};
// The colour (0x00RRGGBB) of a fixed pen.
ULONG MarshFixedPenColor(ULONG pen);

// ---- Kinds of window ---------------------------------------------------------------
enum : Tag {
    WA_MarshKind = WA_Dummy + 0x100,  // ULONG MARSH_WINDOW_ (default: normal, or backdrop with WA_Backdrop)
    WA_MarshRole,                     // CONST_STRPTR: the window's role, for the desktop and records
    // What the desktop (window list, task bar, window manager) is told the window
    // belongs to: the program's name (default: the executable's, capitalised), and its
    // icon picture (width x height 0xAARRGGBB words, copied when the window opens).
    WA_MarshApplication,  // CONST_STRPTR
    WA_MarshIcon,         // const struct MarshIconImage * (marsh/ext/icon.h)
};
enum : ULONG {
    MARSH_WINDOW_NORMAL = 0,
    MARSH_WINDOW_BACKDROP = 1,   // always below every other window
    MARSH_WINDOW_POPUP = 2,      // menus, bubbles: above all, never takes the focus
    MARSH_WINDOW_REQUESTER = 3,  // dialogs
    MARSH_WINDOW_ICON = 4,       // an iconified application
};
// The number that names the window in records ("id=").
ULONG MarshWindowID(const struct Window *window);

// Ties a window (a popup, such as a speech bubble) to the window it belongs to: a left
// press in it is a press on the owner's drag gadget (GTYP_WDRAGGING), so it drags the
// owner (it stays the window's own press when the owner has none), and while the owner
// is being dragged, moved(window, dx, dy, data) runs after each step it moves, so that
// the window can follow. A window has one owner at most; a NULL owner unties it, and
// closing either window unties them. Main task only.
typedef void (*MarshFollowHook)(struct Window *window, LONG dx, LONG dy, APTR data);
void MarshTieWindow(struct Window *window, struct Window *owner, MarshFollowHook moved, APTR data);

// Holds pointer and keyboard for a window while it is open, as a menu does: every key,
// and every press that lands neither in it nor in another window on its port (a menu's
// other levels), is sent to it, presses on the program's other windows and, where the
// display can take them, on the desktop and other programs too. Such a press is never
// the other window's: no activation, gadget or drag follows from it. When the display
// takes pointer or keyboard away (another program has the keyboard now), the window
// hears IDCMP_INACTIVEWINDOW. Closing the window ends the hold, as does a NULL window.
// Main task only.
void MarshHoldInput(struct Window *window);

// TRUE once the display has gone away for good while screens were on it (the X server
// ended, or the connection to it broke): standard error has said so in one line and
// the main task has been sent Ctrl-C, so a program can tell that end from a user's.
BOOL MarshDisplayLost(void);

// ---- Monitors ----------------------------------------------------------------------
// The screen is shown on one or more monitors, which may leave parts of it unseen;
// windows belong on a monitor. The X11 display reads them from the server (RandR; the
// whole screen where it tells none), the headless display from MARSH_MONITORS.
struct MarshArea {
    LONG left, top, width, height;  // screen coordinates
};
// Every monitor, cut to the screen, the primary one first; empty when no screen opens.
std::vector<MarshArea> MarshMonitors(void);
// The usable area for a window, a point or a box: the monitor that holds it (the most of
// it), else the one nearest to it. All zero when no screen opens.
MarshArea MarshUsableArea(const struct Window *window);
MarshArea MarshUsableAreaAt(LONG x, LONG y);
MarshArea MarshUsableAreaFor(const MarshArea &box);
// The headless display's monitors from now on: "WxH+X+Y" boxes separated by commas,
// the primary first; NULL goes back to MARSH_MONITORS. A layout that cannot be read
// (one line on standard error) leaves the whole screen as the one monitor.
void MarshSetMonitors(CONST_STRPTR layout);
// Where other running copies of the program (application: its name as given with
// WA_MarshApplication, NULL for the executable's) show windows of this role, as far as
// the display can tell (the headless display knows of no other programs).
std::vector<MarshArea> MarshPeerWindows(CONST_STRPTR role, CONST_STRPTR application);

// ---- Input -------------------------------------------------------------------------
// The signal (a mask) of the task that opened the first screen which says that display
// input is pending; 0 when no screen was ever opened. The toolkit's loop waits for it
// and then calls MarshProcessInput, on that same task.
ULONG MarshInputSignal(void);
// Runs the scripted actions that are due, turns the display's events into IntuiMessages
// (and window drags), and frees the messages that were replied. Main task only.
void MarshProcessInput(void);

// IntuiMessages sent and not yet freed (a replied message is freed at the next
// MarshProcessInput, or when its window closes). They are not AllocVec blocks.
ULONG MarshPendingMessages(void);

// Scripted input, on either display: it joins the display's own input where intuition
// takes it, so on X11 it mixes with what the server reports (a test keeps the real
// pointer away from its windows). Each action happens at the time given (MARSH_NOW: at
// once, in the order given); times are platform clock milliseconds, virtual ones on
// the headless display. Positions are screen coordinates.
constexpr UQUAD MARSH_NOW = ~UQUAD(0);
enum : ULONG {
    MARSH_BUTTON_LEFT = 1,
    MARSH_BUTTON_RIGHT = 3,
};
void MarshInjectMove(LONG x, LONG y, UQUAD at = MARSH_NOW);
void MarshInjectButton(ULONG button, BOOL down, UQUAD at = MARSH_NOW);
// A move to (x, y), a press and a release.
void MarshInjectClick(ULONG button, LONG x, LONG y, UQUAD at = MARSH_NOW);
// A key press: code as IDCMP_RAWKEY reports it, IEQUALIFIER_ bits, and the character it
// types (a Unicode code point; 0 for none).
void MarshInjectKey(UWORD code, UWORD qualifier, ULONG character, UQUAD at = MARSH_NOW);
// A key by name with modifiers: "ctrl+q", "shift+a", "alt+f4", "return", "esc", "a".
// FALSE when the name is not a key.
BOOL MarshInjectKeyName(CONST_STRPTR name, UQUAD at = MARSH_NOW);
// One key press for each character of the UTF-8 text.
void MarshInjectText(CONST_STRPTR text, UQUAD at = MARSH_NOW);
// The open requester, or else the next one that opens, is answered with this result
// (EasyRequestArgs' numbering) as if its button had been clicked.
void MarshAnswerRequester(LONG answer);
// TRUE while scripted actions or display events are still waiting.
BOOL MarshInputPending(void);

// The script language, one command a line; "#" starts a comment line. Times are
// virtual milliseconds: "wait MS" moves the script's time on, "at MS" sets it.
//   move X Y | press left|right | release left|right | click left|right [X Y]
//   drag X Y            (press left here, move to X Y, release)
//   key NAME            (as MarshInjectKeyName: key ctrl+q)
//   type TEXT           (the rest of the line)
//   choose LABEL        (click the middle of the latest item record with that label)
//   answer N            (the next requester)
//   snapshot FILE.png   (MarshSaveScreenPNG)
//   quit                (Ctrl-C to the main task)
// The script's time starts at the clock's time when it is run. With quitAtEnd the main
// task gets Ctrl-C shortly (100 ms) after the last line has run, as for MARSH_SCRIPT;
// "quit" drops whatever the script still had to do. FALSE (with the line and the
// reason on standard error) when a line cannot be understood; nothing is then
// scheduled. name is used in those messages.
BOOL MarshRunScript(CONST_STRPTR text, CONST_STRPTR name, BOOL quitAtEnd = FALSE);
BOOL MarshRunScriptFile(CONST_STRPTR path, BOOL quitAtEnd = FALSE);
// Forgets every scripted action, queued display event and requester answer not yet
// used, and the Ctrl-C a script's end would send.
void MarshDropScriptedInput(void);

// ---- Records -----------------------------------------------------------------------
// One event a user would have seen, at a platform clock time: window-open, window-move,
// window-close, flash, requester, bubble, item, url, ... with named values. Written one
// a line as: TIME KIND key=value ...; a value that is not a plain number is written in
// double quotes with \" \\ \n \t and \xHH escapes, so a line always parses back.
struct MarshRecordEntry {
    UQUAD time = 0;
    std::string kind;
    std::vector<std::pair<std::string, std::string>> fields;

    // The value of a field, or NULL when the record has none of that name.
    const std::string *find(const std::string &key) const
    {
        for (const auto &field : fields)
            if (field.first == key)
                return &field.second;
        return nullptr;
    }
};

// keysAndValues holds pairCount (key, value) text pairs.
void MarshRecordA(CONST_STRPTR kind, const CONST_STRPTR *keysAndValues, ULONG pairCount);
// MarshRecord("bubble", "text", text, "x", 10, "y", 20): values may be texts or numbers.
template <typename... Args>
inline void MarshRecord(CONST_STRPTR kind, Args... args)
{
    static_assert(sizeof...(Args) % 2 == 0, "records take (key, value) pairs");
    std::vector<std::string> words;
    words.reserve(sizeof...(Args));
    auto add = [&words](auto word) {
        using W = decltype(word);
        if constexpr (std::is_arithmetic_v<W>)
            words.push_back(std::to_string(word));
        else
            words.push_back(word ? std::string(word) : std::string());
    };
    (add(args), ...);
    (void)add;  // a record may have no fields
    std::vector<CONST_STRPTR> texts;
    texts.reserve(words.size());
    for (const auto &w : words)
        texts.push_back(w.c_str());
    MarshRecordA(kind, texts.data(), ULONG(texts.size() / 2));
}
// The records kept in memory, oldest first: the latest 256, or every one since
// MarshKeepRecords(TRUE) (a test that reads a long run asks for that first).
// MARSH_RECORD's file always gets every record.
std::vector<MarshRecordEntry> MarshRecords(void);
void MarshClearRecords(void);
// TRUE: keep every record in memory from now on; FALSE: only the latest 256 again.
void MarshKeepRecords(BOOL all);
std::string MarshFormatRecord(const MarshRecordEntry &entry);  // without the line end
BOOL MarshParseRecord(const std::string &line, MarshRecordEntry *entry);

// ---- What the user sees ------------------------------------------------------------
// The colour (0x00RRGGBB) at a place of the default screen's bitmap (desktop plus our
// windows), or 0xFFFFFFFF outside it or when no screen is open.
ULONG MarshScreenPixel(LONG x, LONG y);
// The desktop picture alone at a place (0x00RRGGBB).
ULONG MarshDesktopPixel(LONG x, LONG y);
// What the display shows (for the headless display: the desktop with every shown
// window's presented pixels in stacking order), as 0x00RRGGBB rows; empty when there
// is no display. width and height receive the size.
std::vector<ULONG> MarshDisplayedPixels(ULONG *width, ULONG *height);
// Which pixels of a window (by MarshWindowID) the display shows as the window's own (1)
// and which as the desktop or windows beneath (0), width x height bytes row by row, as
// it was last presented. The headless display keeps this for every window, X11 for
// windows shown live; empty (sizes 0) otherwise.
std::vector<UBYTE> MarshWindowCoverage(ULONG windowId, ULONG *width, ULONG *height);
// Writes what the display shows as an RGBA PNG file. FALSE (and a line on standard
// error) when there is nothing to show or the file cannot be written.
BOOL MarshSaveScreenPNG(CONST_STRPTR path);
// Opens a web address in the user's browser (the headless display records it as
// "url address=..."). FALSE when there is no display or it could not be opened.
BOOL MarshOpenURL(CONST_STRPTR address);
// How many times the display has beeped or flashed since it started.
ULONG MarshBeepCount(void);
