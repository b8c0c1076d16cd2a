// The start-up settings: one record filled once, from the shell's argument line or
// from the tool types of the program's icon, and read by the application while it is
// built. Start with readSettings in settings.cpp. Nothing here checks whether a value
// makes sense (the view and the animation decide that), and nothing is ever saved.
#pragma once

#include <marsh/types.h>

// Both names hold at most 255 characters and a NUL; longer names are cut.
constexpr LONG SETTINGS_NAME_SIZE = 256;

enum : ULONG {
    SF_GIFFILE = 0x1,   // gifName is to be shown (always set: the default counts as given)
    SF_SCALE = 0x2,     // a scale was given
    SF_BACKDROP = 0x4,  // the main window goes behind all others
    SF_PHRASES = 0x8,   // phraseFile names a phrase file
};

// The caller zero-fills the whole record before readSettings.
struct Settings {
    char gifName[SETTINGS_NAME_SIZE];
    char phraseFile[SETTINGS_NAME_SIZE];
    LONG scale;       // percent; meaningful only with SF_SCALE
    LONG timeFactor;  // frame-delay factor
    LONG bubblePos;   // 0 centre, 1 right, 2 bottom, 3 none
    ULONG flags;      // SF_*
};

// The argument template, also the names of the tool types (the full names only).
extern const char SETTINGS_TEMPLATE[];
// The GIF shown when none is named.
extern const char DEFAULT_GIF_NAME[];

// Fills settings from the icon when started from the Workbench, else from the shell
// line. FALSE only when the shell arguments do not match the template; the fault
// has then been printed after the header "Pondquill".
BOOL readSettings(struct Settings *settings);

// "RIGHT" 1, "BOTTOM" 2, "NONE" 3, compared as whole texts without regard to case
// (Latin-1 included); anything else 0.
LONG bubblePosFromKeyword(CONST_STRPTR text);

// Copies at most size - 1 characters of source and a NUL; never writes more than size
// bytes, and nothing at all when size is below 1.
void copyBounded(STRPTR destination, CONST_STRPTR source, LONG size);
