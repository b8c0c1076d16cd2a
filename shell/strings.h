// Every fixed text of the interface, by number: the built-in English table and the
// catalog that may translate it, with the checks a translation must pass. Start with
// getString in strings.cpp. Texts handed out here are read-only and live for the whole
// run; nothing here ever returns NULL. Beside it, in the same module: format.h (the
// bounded formatter), localizemenu.h (menu tables) and requesttext.h (the error
// requester's texts for the system's simple requester).
#pragma once

#include <marsh/exec.h>

#include <cstdio>

struct Catalog;

// The catalog's message numbers. The start-up error codes 102 to 105 are the ids of
// their own messages.
enum : LONG {
    MSG_APP_TITLE = 1,
    MSG_APP_DESCRIPTION = 2,
    MSG_APP_AUTHOR = 3,
    MSG_ERROR_TITLE = 100,
    MSG_ERROR_GADGETS = 101,
    MSG_ERROR_NOMEMORY = 102,
    MSG_ERROR_LIBRARY = 103,
    MSG_ERROR_CLASSES = 104,
    MSG_ERROR_WINDOW = 105,
    // The second line of a start-up error: what it is about (%s, a file or a library)
    // and why; the texts that name a number take it as their %ld.
    MSG_REASON_NOTFOUND = 110,
    MSG_REASON_FOLDER = 111,
    MSG_REASON_UNREADABLE = 112,
    MSG_REASON_NOTGIF = 113,
    MSG_REASON_NOPICTURE = 114,
    MSG_REASON_TOOWIDE = 115,
    MSG_REASON_TOOLARGE = 116,
    MSG_REASON_TOOOLD = 117,
    // Said once when the frame budget has cut an animation short.
    MSG_FRAMES_SHORTENED = 120,
    MSG_MENU_PROJECT = 200,
    MSG_MENU_ABOUT = 201,
    MSG_MENU_ABOUTMUI = 202,
    MSG_MENU_HIDE = 203,
    MSG_MENU_QUIT = 204,
    MSG_MENU_PREFERENCES = 205,
    MSG_MENU_SNAPSHOT = 206,
    MSG_MENU_UNSNAPSHOT = 207,
    MSG_MENU_MUIPREFS = 208,
    MSG_MENU_PAUSE = 209,
    MSG_MENU_AUTOSTART = 210,
    MSG_MENU_STAYINFRONT = 211,
    MSG_ABOUT_TITLE = 300,
    MSG_ABOUT_TEXT = 301,
    MSG_ABOUT_OK = 302,
    MSG_HOTLIST_TITLE = 400,
    MSG_HOTLIST_HOME = 401,
    MSG_USAGE = 500,  // the answer to --help
    // Said on standard error when the answer to --help or --version reached nobody.
    MSG_ANSWER_UNWRITTEN = 520,
    // The second line of a start-up error when memory ran out while the file was read.
    MSG_REASON_NOMEMORY = 521,
    MSG_LINK_FAILED = 610,  // a Hotlist address (%s) that nothing could open
    MSG_REASON_OUTSIDE = 611,
    MSG_SCALE_FITTED = 612,  // SCALE asked (%ld) and the percent shown instead (%ld)
};

struct StringEntry {
    LONG id;
    CONST_STRPTR text;
};

// Sorted by ascending id. A menu item's text is its shortcut key, a NUL, then the label.
constexpr int STRING_COUNT = 41;
extern const struct StringEntry stringTable[STRING_COUNT];

// The translation of id, or its built-in text; "" for an id that is not in the table.
// Touches the locale library only while catalog is set.
CONST_STRPTR getString(LONG id);

// Opens name in the user's language (built-in language English); NULL when there is
// none or when it is older than minVersion.minRevision.
struct Catalog *openCatalog(CONST_STRPTR name, LONG minVersion, LONG minRevision);

// TRUE when both formats have the same % conversions in the same order.
BOOL sameFormatConversions(CONST_STRPTR a, CONST_STRPTR b);

// TRUE when a catalog's translation may stand for builtIn: a menu item's text (key,
// NUL, label) needs a visible ASCII key, the NUL and a label that is not empty; any
// other text must not be empty and must have builtIn's % conversions. translation
// must come from GetCatalogStr, which ends every text with two NULs.
BOOL fitsBuiltIn(CONST_STRPTR translation, CONST_STRPTR builtIn);

// Writes the usage text (the answer to --help) to standard output in the user's
// language, opening the catalog for it when the start-up has not opened it yet.
void printUsage(void);
// The same for any text of the table, to stream, and a line feed after it.
void printTextLine(LONG id, std::FILE *stream);
