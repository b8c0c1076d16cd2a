// The MainWindow class: the borderless window that shows the figure. It keeps no
// state; its only work is to fix the window's look and its snapshot id at creation.
#pragma once

#include <marsh/muimaster.h>

// The key under which the toolkit remembers the window's place (Snapshot).
constexpr ULONG MAINWINDOW_ID = MAKE_ID('W', 'M', 'A', 'I');

// Makes the class on "Window.mui" and stores it in mainWindowClass; NULL on failure.
struct MUI_CustomClass *createMainWindowClass(void);
void deleteMainWindowClass(void);
