// What the toolkit itself says (texts.cpp): its texts by number, the ids of
// "muimaster.catalog", in the user's language.
#pragma once

#include <marsh/exec.h>

#include <initializer_list>
#include <string>

// ---- Texts -------------------------------------------------------------------------
// What the toolkit itself says, by number (the ids of "muimaster.catalog").
enum : LONG {
    MUIT_ABOUT_TITLE = 1,
    MUIT_ABOUT_NAME = 2,
    MUIT_ABOUT_VERSION = 3,  // %lu: the version
    MUIT_ABOUT_PURPOSE = 4,
    MUIT_ABOUT_USER = 5,  // %s: the application's title
    MUIT_OK = 6,
    MUIT_CONFIG_TITLE = 10,
    MUIT_CONFIG_HEADING = 11,
    MUIT_CONFIG_FOR = 12,  // %s: the application's base name
    MUIT_CONFIG_ANY_APPLICATION = 13,
    MUIT_CONFIG_SIZE = 14,
    MUIT_CONFIG_COLOURS = 15,
    MUIT_CONFIG_SMALLER = 16,
    MUIT_CONFIG_LARGER = 17,
    MUIT_CONFIG_NEXT = 18,
    MUIT_CONFIG_SAVE = 19,
    MUIT_CONFIG_CANCEL = 20,
    MUIT_CONFIG_PIXELS = 21,  // %ld: the size
    MUIT_SCHEME_PALE_YELLOW = 22,
    MUIT_SCHEME_PAPER = 23,
    MUIT_SCHEME_NIGHT = 24,
    MUIT_SCHEME_MINT = 25,
    MUIT_SNAPSHOT_NOT_SAVED = 30,
    MUIT_SNAPSHOT_NOT_FORGOTTEN = 31,
    MUIT_SETTINGS_NOT_SAVED = 32,
    MUIT_STORE_NO_FOLDER = 33,
    MUIT_STORE_READ_ONLY_DISK = 34,
    MUIT_STORE_NOT_WRITABLE = 35,
    MUIT_STORE_DISK_FULL = 36,
    MUIT_STORE_FOLDER_NOT_FILE = 37,
    MUIT_STORE_FILE_NOT_FOLDER = 38,
    MUIT_STORE_OTHER = 39,    // %s: the host's words for the error
    MUIT_MENU_SHORTCUT = 40,  // %s: the key that goes with the control key
    MUIT_AUTOSTART_NOT_CHANGED = 41,
};
// The text in the user's language (English built in); "" for an unknown id. Valid for
// the whole run; safe from any task.
CONST_STRPTR muiText(LONG id);
// The text of id formatted with the arguments its English text takes, one word each.
std::string muiFormat(LONG id, std::initializer_list<IPTR> arguments);
