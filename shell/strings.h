// Every fixed text of the interface, by number: the built-in English table, the
// catalog that may translate it, the localization of menu tables, the bounded
// formatter, and the preparation of the error requester's texts for the system's
// simple requester. Start with getString in strings.cpp. Texts handed out here are
// read-only and live for the whole run; nothing here ever returns NULL or lets a
// translated text make the formatter read arguments that were not given.
#pragma once

#include <marsh/exec.h>

#include <cstdio>
#include <type_traits>

struct Catalog;
struct NewMenu;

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

// Replaces the string ids held in the label and command-key fields of a menu table by
// their texts, in place, up to the NM_END entry. A table can be localized only once.
void localizeMenu(struct NewMenu *menu);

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

// ---- Bounded formatting ------------------------------------------------------------
struct FormatSink {
    STRPTR pos;  // next byte of the buffer to be written
    LONG size;   // size of the buffer in bytes
    LONG count;  // characters handed over so far, the final NUL included
    LONG full;   // non-zero once the buffer is full; later characters are dropped
};

void putFormatChar(UBYTE ch, APTR sink);

// Formats with an argument array already packed; see formatBounded.
LONG formatBoundedArgs(STRPTR buffer, LONG size, CONST_STRPTR format, const IPTR *args, ULONG argCount);

// Formats by the system's format rules into buffer, which always ends with a NUL and
// holds at most size - 1 characters. Each argument takes one pointer-sized word.
// Returns the number of characters stored, without the NUL.
template <typename... Args>
LONG formatBounded(STRPTR buffer, LONG size, CONST_STRPTR format, Args... args)
{
    static_assert((... && (std::is_integral_v<Args> || std::is_pointer_v<Args> || std::is_enum_v<Args>)),
                  "every argument must fit one pointer-sized word");
    const IPTR words[sizeof...(Args) + 1] = {(IPTR)args..., 0};
    return formatBoundedArgs(buffer, size, format, words, sizeof...(Args));
}

// ---- The error requester's texts ---------------------------------------------------
// The system's simple requester knows neither the toolkit's style escapes nor its
// default-button mark, so both are taken out of the texts first.
constexpr LONG REQUEST_BODY_SIZE = 1024;
constexpr LONG REQUEST_BUTTON_SIZE = 40;

struct SystemRequestTexts {
    CONST_STRPTR title;
    char body[REQUEST_BODY_SIZE];
    char button[REQUEST_BUTTON_SIZE];
};

// Copies source without escape sequences (an escape and the character after it; an
// escape at the very end alone) and, with dropStars, without "*"; at most size - 1
// characters and a NUL.
void copyRequestText(STRPTR destination, CONST_STRPTR source, LONG size, BOOL dropStars);

// The title, body and button of the requester for the start-up error code.
void prepareSystemRequest(struct SystemRequestTexts *texts, LONG code);

// Writes the usage text (the answer to --help) to standard output in the user's
// language, opening the catalog for it when the start-up has not opened it yet.
void printUsage(void);
// The same for any text of the table, to stream, and a line feed after it.
void printTextLine(LONG id, std::FILE *stream);
