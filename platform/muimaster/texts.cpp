// The toolkit's own texts (its About and settings windows, what it says when it cannot
// store something): a built-in English table by number and its translation through the
// platform catalog "muimaster.catalog" (assets/catalogs/<language>/muimaster.ct). Start
// at muiText. A translated format keeps the conversions of the English one (the locale
// library refuses others), so muiFormat hands it the arguments the English text takes.
#include "texts.h"
#include "core.h"

#include <initializer_list>
#include <marsh/ext/exec.h>
#include <marsh/ext/locale.h>
#include <string>

namespace {

struct BuiltInText {
    LONG id;
    CONST_STRPTR text;
};

constexpr BuiltInText BUILT_IN_TEXTS[] = {
    {MUIT_ABOUT_TITLE, "About the toolkit"},
    {MUIT_ABOUT_NAME, "Marsh toolkit"},
    {MUIT_ABOUT_VERSION, "Version %lu"},
    {MUIT_ABOUT_PURPOSE, "Objects, windows and menus\nfor this desktop."},
    {MUIT_ABOUT_USER, "In use by %s"},
    {MUIT_OK, "_OK"},
    {MUIT_CONFIG_TITLE, "Toolkit settings"},
    {MUIT_CONFIG_HEADING, "Bubble settings"},
    {MUIT_CONFIG_FOR, "for %s"},
    {MUIT_CONFIG_ANY_APPLICATION, "this application"},
    {MUIT_CONFIG_SIZE, "Text size:"},
    {MUIT_CONFIG_COLOURS, "Colours:"},
    {MUIT_CONFIG_SMALLER, "_Smaller"},
    {MUIT_CONFIG_LARGER, "_Larger"},
    {MUIT_CONFIG_NEXT, "_Next"},
    {MUIT_CONFIG_SAVE, "S_ave"},
    {MUIT_CONFIG_CANCEL, "_Cancel"},
    {MUIT_CONFIG_PIXELS, "%ld pixels"},
    {MUIT_SCHEME_PALE_YELLOW, "Pale yellow"},
    {MUIT_SCHEME_PAPER, "Paper"},
    {MUIT_SCHEME_NIGHT, "Night"},
    {MUIT_SCHEME_MINT, "Mint"},
    {MUIT_SNAPSHOT_NOT_SAVED, "The window's position was not saved."},
    {MUIT_SNAPSHOT_NOT_FORGOTTEN, "The window's saved position was not forgotten."},
    {MUIT_SETTINGS_NOT_SAVED, "The settings were not saved."},
    {MUIT_STORE_NO_FOLDER, "There is no folder for settings: neither XDG_CONFIG_HOME nor HOME names one."},
    {MUIT_STORE_READ_ONLY_DISK, "the disk is read-only"},
    {MUIT_STORE_NOT_WRITABLE, "this folder may not be written to"},
    {MUIT_STORE_DISK_FULL, "the disk is full"},
    {MUIT_STORE_FOLDER_NOT_FILE, "this is a folder, not a file"},
    {MUIT_STORE_FILE_NOT_FOLDER, "this is a file, not a folder"},
    {MUIT_STORE_OTHER, "it could not be written (%s)"},
    {MUIT_MENU_SHORTCUT, "Ctrl+%s"},
    {MUIT_AUTOSTART_NOT_CHANGED, "Starting at login was not changed."},
};

}  // namespace

CONST_STRPTR muiText(LONG id)
{
    for (const BuiltInText &entry : BUILT_IN_TEXTS)
        if (entry.id == id)
            return MarshSystemText("muimaster.catalog", id, entry.text);
    return "";
}

std::string muiFormat(LONG id, std::initializer_list<IPTR> arguments)
{
    return MarshFormatText(muiText(id), arguments.begin(), ULONG(arguments.size()));
}
