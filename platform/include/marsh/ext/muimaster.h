// muimaster, platform extensions: what a program of this system asks of the Linux
// desktop around it, which the classic toolkit has no call for. Start at login follows
// freedesktop.org's autostart rules; the application's own settings are kept by the
// toolkit beside its snapshots and its own settings. Main task only.
#pragma once

#include <marsh/muimaster.h>

// ---- Start at login ----------------------------------------------------------------
// The entry $XDG_CONFIG_HOME/autostart/<id>.desktop (~/.config/autostart/ without the
// variable) has the desktop start the running program when the user logs in, as its
// desktop entry does: through env MARSH_WORKBENCH=1, so that the settings come from
// the tool types of its icon. id is the program's desktop name (a reverse-DNS name
// such as "org.example.Program"); one that holds "/" or starts with "." is refused.

// TRUE when the entry is there and the desktop would start it: it is neither hidden
// (Hidden=true) nor switched off (X-GNOME-Autostart-enabled=false). The file is read
// at every call, so a change made by hand shows at once.
BOOL MarshAutostartEnabled(CONST_STRPTR id);
// Writes the entry, replacing whatever was there (TRUE), or removes it (FALSE); its
// Name and Comment are app's title and description. FALSE when that failed: the user
// has been told what and why in a requester over app's window.
BOOL MarshSetAutostart(Object *app, CONST_STRPTR id, BOOL on);

// ---- The application's own settings ------------------------------------------------
// Numbers by name (letters, digits, "." and "_"), kept under the application's base
// name in $XDG_CONFIG_HOME/<base>/program as "name = value" lines, the file replaced
// as a whole at every change.

// The number saved under key, or fallback when there is none (or no such file).
LONG MarshLoadAppSetting(Object *app, CONST_STRPTR key, LONG fallback);
// FALSE when it was not saved: the user has been told why in a requester over app's
// window, and the file is as it was.
BOOL MarshSaveAppSetting(Object *app, CONST_STRPTR key, LONG value);
