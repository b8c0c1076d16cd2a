// The MascotApp class: the program's application object. Made once from the Settings
// record, it builds the whole interface (the view in a group in the main window, the
// menu strip), ties the menu items to their actions, and makes and destroys the About
// and about-toolkit windows on demand. Disposing of it frees everything it built.
#pragma once

#include "app/fromview.h"

#include <marsh/dos.h>
#include <marsh/icon.h>
#include <marsh/muimaster.h>

// The attribute ids and the method ids share numbers: separate name spaces.
enum : ULONG {
    MUIA_MascotApp_MainWindow = 0x80000000,  // get: the main window
    MUIA_MascotApp_Settings = 0x80000001,    // init, required: struct Settings *
    MUIA_MascotApp_WindowLost = 0x80000002,  // get: the main window did not open again
};

enum : ULONG {
    MUIM_MascotApp_DisposeWindow = 0x80000000,
    MUIM_MascotApp_OpenAbout = 0x80000001,
    // MUIM_MascotApp_ReopenMainWindow = 0x80000002 is in fromview.h.
    MUIM_MascotApp_StartAtLogin = 0x80000003,  // the item "Start at login" was checked or unchecked
    MUIM_MascotApp_StayInFront = 0x80000004,   // the item "Stay in front" was checked or unchecked
};

struct MUIP_MascotApp_DisposeWindow {
    STACKED ULONG MethodID;
    STACKED Object *window;
};

// MUIM_MascotApp_StartAtLogin and MUIM_MascotApp_StayInFront: the item's new state.
struct MUIP_MascotApp_Checked {
    STACKED ULONG MethodID;
    STACKED IPTR checked;
};

struct MascotAppData {
    Object *aboutWindow;            // the About window while it exists
    Object *aboutMuiWindow;         // the toolkit's about window while it exists
    Object *mainWindow;             // lives as long as the application
    struct DiskObject *diskObject;  // the icon shown while hidden, or NULL
    BOOL windowLost;                // a reopening failed: the input loop has been told to end
    BOOL backdrop;                  // the main window is a backdrop window, which stays below
};

// The main menu. Its labels and keys hold string ids until createMascotAppClass has
// localized them; each item's user data is its label id. After the Preferences items
// come two checkmark items of this system's desktop: "Start at login", whose state
// is that of the desktop's autostart entry for the program (read again whenever the
// menu strip is asked for, as it is before the menu shows), and "Stay in front",
// remembered with the toolkit's settings under the key STAY_IN_FRONT_KEY.
constexpr int MAIN_MENU_ENTRIES = 18;
constexpr char STAY_IN_FRONT_KEY[] = "stayinfront";
extern struct NewMenu mainMenu[MAIN_MENU_ENTRIES];

// Makes the class on "Application.mui", stores it in mascotAppClass and localizes the
// main menu (once per run). FALSE when the class cannot be made.
BOOL createMascotAppClass(void);
void deleteMascotAppClass(void);
