// The string table and its lookup, and the catalog. Start with getString.
// The table is the only source of built-in texts; a catalog may replace a text but
// never its shape (fitsBuiltIn): a translation that is not shaped like the built-in
// text is not used. Nothing here may hand out NULL or write past a caller's buffer.
#include "shell/strings.h"

#include "shell/globals.h"

#include <marsh/locale.h>

#include <cstdio>

const struct StringEntry stringTable[STRING_COUNT] = {
    {MSG_APP_TITLE, "Pondquill"},
    {MSG_APP_DESCRIPTION, "A small friend from the pond for your desktop!"},
    {MSG_APP_AUTHOR, "Made with care by the Pondquill team."},
    {MSG_ERROR_TITLE, "Pondquill error"},
    {MSG_ERROR_GADGETS, "*_OK"},
    {MSG_ERROR_NOMEMORY, "There is not enough memory available."},
    {MSG_ERROR_LIBRARY, "Some system library can't be opened."},
    {MSG_ERROR_CLASSES, "Can't create MUI classes."},
    {MSG_ERROR_WINDOW, "Can't open Pondquill window."},
    {MSG_REASON_NOTFOUND, "%s: not found."},
    {MSG_REASON_FOLDER, "%s: is a folder, not a file."},
    {MSG_REASON_UNREADABLE, "%s: cannot be read."},
    {MSG_REASON_NOTGIF, "%s: not a GIF picture."},
    {MSG_REASON_NOPICTURE, "%s: not a GIF picture that can be shown: its first image is damaged or missing."},
    {MSG_REASON_TOOWIDE, "%s: too large: the picture is wider than 4095 pixels."},
    {MSG_REASON_TOOLARGE, "%s: too large: one frame needs more than the %ld MB of memory set aside for frames."},
    {MSG_REASON_TOOOLD, "%s: too old: version %ld or later is needed."},
    {MSG_FRAMES_SHORTENED,
     "Only the first %ld frames of %s are shown:\n"
     "the rest would need more than the %ld MB of memory\n"
     "set aside for frames (the setting PONDQUILL_FRAME_MEMORY)."},
    {MSG_MENU_PROJECT, "Project"},
    {MSG_MENU_ABOUT, "?\0About..."},
    {MSG_MENU_ABOUTMUI, "!\0About MUI..."},
    {MSG_MENU_HIDE, "H\0Hide"},
    {MSG_MENU_QUIT, "Q\0Quit"},
    {MSG_MENU_PREFERENCES, "Preferences"},
    {MSG_MENU_SNAPSHOT, "S\0Snapshot"},
    {MSG_MENU_UNSNAPSHOT, "U\0Unsnapshot"},
    {MSG_MENU_MUIPREFS, "M\0MUI..."},
    {MSG_MENU_PAUSE, "P\0Pause"},
    {MSG_MENU_AUTOSTART, "L\0Start at login"},
    {MSG_MENU_STAYINFRONT, "F\0Stay in front"},
    {MSG_ABOUT_TITLE, "About Pondquill"},
    {MSG_ABOUT_TEXT,
     "\33b%s\n\33n\n"
     "Made with care by the Pondquill team.\n"
     "\n"
     "Pondquill lives at the edge of your screen\n"
     "and says something now and then.\n"
     "\n"
     "Drag it anywhere you like: it does not mind.\n"
     "\n"
     "Be kind to frogs, newts and each other."},
    {MSG_ABOUT_OK, "_OK"},
    {MSG_HOTLIST_TITLE, "Hotlist"},
    {MSG_HOTLIST_HOME, "Pondquill home"},
    {MSG_USAGE,
     "Usage: pondquill [GIFFILE] [STRINGS file] [SCALE percent] [TIMEFACTOR n]\n"
     "                 [BUBBLEPOS RIGHT|BOTTOM|NONE] [BACKDROP]\n"
     "\n"
     "Pondquill puts an animated figure on your desktop that talks in speech bubbles.\n"
     "Drag the figure to move it; the right button opens its Hotlist of web links.\n"
     "\n"
     "The arguments follow the template\n"
     "  GF=GIFFILE,STRINGS/K,SCALE/K/N,TF=TIMEFACTOR/K/N,BP=BUBBLEPOS/K,BD=BACKDROP/S\n"
     "Keywords are matched without regard to case and may be written KEY value or\n"
     "KEY=value; GF, TF, BP and BD are short forms. \"pondquill ?\" shows the template\n"
     "and reads the arguments from standard input.\n"
     "\n"
     "  GIFFILE            the GIF picture to show (may be given without the keyword);\n"
     "                     default PROGDIR:Fernook.gif, next to the program\n"
     "  STRINGS file       more phrases for the bubbles: one a line; empty lines and\n"
     "                     lines starting with # are skipped\n"
     "  SCALE percent      show the picture at 10 to 400 percent (other values: 100)\n"
     "  TIMEFACTOR n       play the animation n times faster; a negative n plays it\n"
     "                     that many times slower (default 1)\n"
     "  BUBBLEPOS pos      where the bubbles appear: RIGHT, BOTTOM, NONE (no bubbles),\n"
     "                     anything else the centre of the figure\n"
     "  BACKDROP           keep the figure behind every other window\n"
     "\n"
     "  --help, -h         show this text and exit\n"
     "  --version          show the version and exit\n"
     "\n"
     "Started from its desktop entry (MARSH_WORKBENCH=1), Pondquill reads the same\n"
     "settings from the tool types of its icon file pondquill.info instead.\n"
     "\n"
     "Environment:\n"
     "  LANG, LC_ALL, LC_MESSAGES  the language of the menus and messages (a catalog\n"
     "                     such as Catalogs/deutsch/Pondquill.catalog next to the program)\n"
     "  MARSH_DISPLAY=headless     run without a screen (for tests); by default the X\n"
     "                     display in DISPLAY is used\n"
     "  MARSH_WORKBENCH=1  start as from the desktop: settings from the icon's tool types\n"
     "  MARSH_LIBS=name=missing,...  pretend that system libraries are missing or older\n"
     "  PONDQUILL_FRAME_MEMORY=MB  memory for the animation's frames (default: a quarter\n"
     "                     of the machine's, at most 1 GB); a longer animation plays the\n"
     "                     frames that fit\n"
     "  XDG_CONFIG_HOME    where the remembered window place (Snapshot), the toolkit\n"
     "                     settings and Stay in front are kept, in PONDQUILL/windows,\n"
     "                     PONDQUILL/toolkit and PONDQUILL/program, and where Start at\n"
     "                     login writes autostart/org.pondquill.Pondquill.desktop\n"
     "                     (default ~/.config)\n"
     "\n"
     "Return codes: 0 after Quit or Ctrl-C, 10 when a system part is missing, 20 for bad\n"
     "arguments, a picture that cannot be shown, a window that cannot open, or a display\n"
     "that went away.\n"},
    {MSG_ANSWER_UNWRITTEN, "pondquill: the answer cannot be written to standard output."},
    {MSG_REASON_NOMEMORY, "%s: there is not enough memory to read it."},
    {MSG_LINK_FAILED,
     "The web page can't be opened:\n"
     "%s\n"
     "No program to open web pages was found (xdg-open), or it failed."},
    {MSG_REASON_OUTSIDE, "%s: not a GIF picture that can be shown: its first image lies outside the picture's area."},
    {MSG_SCALE_FITTED,
     "At SCALE %ld the figure would be larger than the screen:\n"
     "it is shown at %ld percent, the largest size that fits."},
};

namespace {

constexpr char EMPTY_TEXT[] = "";

const struct StringEntry *findString(LONG id)
{
    LONG lo = 0;
    LONG hi = STRING_COUNT - 1;
    while (lo <= hi) {
        LONG mid = (lo + hi) / 2;
        if (id == stringTable[mid].id)
            return &stringTable[mid];
        if (id < stringTable[mid].id)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}

// A width or precision of more digits than this is no text's (the built-in texts have
// none): %2147483647ld would pad past every buffer and cut the rest of the message.
constexpr int MOST_FIELD_DIGITS = 2;
// What nextConversion gives for such a field: a letter that no built-in text has.
constexpr char FIELD_NO_TEXT_NEEDS = '*';

// Moves past the digits of a width or precision; TRUE when there are too many.
BOOL skipFieldDigits(CONST_STRPTR *cursor)
{
    int digits = 0;
    for (; **cursor >= '0' && **cursor <= '9'; (*cursor)++)
        digits++;
    return digits > MOST_FIELD_DIGITS;
}

// The conversion letter of the next % conversion at *cursor, the cursor moved past it;
// 0 when no conversion is left. Flags, width, precision and the 'l' size take no
// argument of their own here (every conversion takes one word), so only the letter
// counts. A lone % at the end counts as a conversion that no built-in text has, and so
// does a width or precision that no text needs.
char nextConversion(CONST_STRPTR *cursor)
{
    CONST_STRPTR p = *cursor;
    for (;;) {
        while (*p != '\0' && *p != '%')
            p++;
        if (*p == '\0') {
            *cursor = p;
            return 0;
        }
        p++;
        if (*p == '%') {
            p++;
            continue;
        }
        while (*p == '-' || *p == '0')
            p++;
        BOOL wide = skipFieldDigits(&p);
        if (*p == '.') {
            p++;
            wide = skipFieldDigits(&p) || wide;
        }
        if (*p == 'l')
            p++;
        if (wide) {
            *cursor = *p != '\0' ? p + 1 : p;
            return FIELD_NO_TEXT_NEEDS;
        }
        if (*p == '\0') {
            *cursor = p;
            return '%';
        }
        *cursor = p + 1;
        return *p;
    }
}

BOOL isMenuItemText(CONST_STRPTR text) { return text[0] != '\0' && text[1] == '\0'; }

// A shortcut is one visible character that a key gives: printable ASCII, not a blank.
BOOL isShortcutKey(char key) { return key > ' ' && key < 0x7f; }

}  // namespace

BOOL sameFormatConversions(CONST_STRPTR a, CONST_STRPTR b)
{
    for (;;) {
        char ca = nextConversion(&a);
        char cb = nextConversion(&b);
        if (ca != cb)
            return FALSE;
        if (ca == 0)
            return TRUE;
    }
}

CONST_STRPTR getString(LONG id)
{
    const struct StringEntry *entry = findString(id);
    if (entry == nullptr)
        return EMPTY_TEXT;
    if (catalog == nullptr)
        return entry->text;
    CONST_STRPTR text = GetCatalogStr(catalog, id, entry->text);
    if (text == nullptr || text == entry->text)
        return entry->text;
    return fitsBuiltIn(text, entry->text) ? text : entry->text;
}

// Mended: a catalog's text is outside input, so it is used only in the shape of the
// built-in text. A menu item's must be a shortcut key, a NUL and a label (the menus
// would read a lone key's label from past its end); every other text must not be
// empty. A text that is a format (its built-in one has % conversions) must have the
// built-in's conversions, since callers hand exactly the arguments that those ask
// for; any other text is never formatted, so a "%" in it is only a character. Reading
// translation[2] after a NUL at [1] stays inside the catalog's text: the locale
// library ends each text with two NULs.
BOOL fitsBuiltIn(CONST_STRPTR translation, CONST_STRPTR builtIn)
{
    if (isMenuItemText(builtIn))
        return isShortcutKey(translation[0]) && translation[1] == '\0' && translation[2] != '\0';
    if (translation[0] == '\0')
        return FALSE;
    CONST_STRPTR cursor = builtIn;
    const BOOL isFormat = nextConversion(&cursor) != 0;
    return !isFormat || sameFormatConversions(translation, builtIn);
}

struct Catalog *openCatalog(CONST_STRPTR name, LONG minVersion, LONG minRevision)
{
    const auto tags = makeTagList(OC_BuiltInLanguage, "english", TAG_DONE);
    struct Catalog *opened = OpenCatalogA(nullptr, name, tags.data());
    if (opened == nullptr)
        return nullptr;
    if (opened->cat_Version < minVersion || (opened->cat_Version == minVersion && opened->cat_Revision < minRevision)) {
        CloseCatalog(opened);
        return nullptr;
    }
    return opened;
}

namespace {

// Asked for before the start-up opens the catalog, so it is opened here for the one text.
void printOwnText(LONG id, std::FILE *stream, CONST_STRPTR after)
{
    const BOOL ownCatalog = catalog == nullptr;
    if (ownCatalog)
        catalog = openCatalog("Pondquill.catalog", 0, 0);
    std::fputs(getString(id), stream);
    std::fputs(after, stream);
    if (ownCatalog && catalog != nullptr) {
        CloseCatalog(catalog);
        catalog = nullptr;
    }
}

}  // namespace

void printUsage(void) { printOwnText(MSG_USAGE, stdout, ""); }

void printTextLine(LONG id, std::FILE *stream) { printOwnText(id, stream, "\n"); }
