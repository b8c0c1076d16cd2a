// The AboutWindow class: the window of "About...", with the program's name, version
// and date in bold, the credit text, a separator and an OK button. Its class is made
// on the first "About..." and lives until shut-down.
#pragma once

#include <marsh/muimaster.h>

// The version text of the window's first line: the application's version string
// without its "$VER: " prefix.
extern const char ABOUT_VERSION_TEXT[];
// The body is formatted into a buffer of this size; a longer text is cut.
constexpr LONG ABOUT_TEXT_SIZE = 512;

// Makes the class on "Window.mui" and stores it in aboutWindowClass; NULL on failure.
struct MUI_CustomClass *createAboutWindowClass(void);
// Deletes the class when it was ever made.
void deleteAboutWindowClass(void);
