// The settings store (settings.cpp): window snapshots and the toolkit's own settings,
// kept per application base name in files that are replaced whole.
#pragma once

#include <marsh/classes.h>

#include <string>

// ---- Settings store ----------------------------------------------------------------
// Files under $XDG_CONFIG_HOME/<base>/ (or ~/.config/<base>/), each replaced as a whole
// through a temporary file and a rename, so a crash never leaves half a file.
struct MuiWindowBox {
    LONG left;
    LONG top;
    LONG width;
    LONG height;
};
// Why a write of the store failed: the host's error number of the step that failed
// (0: there is no folder for settings at all, neither XDG_CONFIG_HOME nor HOME) and
// the file or folder it concerns. The old file is left as it was in every case.
struct MuiStoreFailure {
    int hostError = 0;
    std::string path;
};
BOOL muiLoadWindowBox(CONST_STRPTR base, ULONG windowID, struct MuiWindowBox *box);
// FALSE without touching failure (which may be NULL) for a base, id or box that
// cannot be stored; FALSE with failure filled when the write failed.
BOOL muiSaveWindowBox(CONST_STRPTR base, ULONG windowID, const struct MuiWindowBox *box,
                      struct MuiStoreFailure *failure = nullptr);
BOOL muiForgetWindowBox(CONST_STRPTR base, ULONG windowID, struct MuiStoreFailure *failure = nullptr);

// The toolkit's own settings, which its settings window edits.
struct MuiSettings {
    LONG bubbleFontSize;  // pixels
    ULONG bubbleTextRGB;  // 0xRRGGBB
    ULONG bubbleBackRGB;
    ULONG bubbleBorderRGB;
};
extern const struct MuiSettings MUI_DEFAULT_SETTINGS;
// Fills settings from the store, or with the defaults where it has no value; a NULL
// base gives the defaults.
void muiLoadSettings(CONST_STRPTR base, struct MuiSettings *settings);
BOOL muiSaveSettings(CONST_STRPTR base, const struct MuiSettings *settings, struct MuiStoreFailure *failure = nullptr);
// Tells the user in a requester (titled with the application's title, over obj's
// window) that what (a MUIT_ text: the position, the settings) was not saved, and why.
void muiTellStoreFailure(Object *obj, LONG what, const struct MuiStoreFailure *failure);
// The directory the store uses for base (without a trailing slash); empty when there
// is no home to put it in.
bool muiSettingsDirectory(CONST_STRPTR base, char *buffer, ULONG size);
// The user's folder for settings: $XDG_CONFIG_HOME, else ~/.config; empty when neither
// names an absolute folder.
std::string muiConfigRoot();
// Replaces directory/name as a whole (through a temporary file and a rename), making
// the directory first; FALSE with failure filled when that failed.
bool muiWriteWhole(const std::string &directory, const char *name, const std::string &contents,
                   struct MuiStoreFailure *failure);
// FALSE when the file cannot be read; errno is ENOMEM when there was no memory for it.
bool muiReadWhole(const std::string &path, std::string &contents);
