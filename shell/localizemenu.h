// Menu tables written with string ids where their texts will be, turned into the texts
// of the user's language (strings.h) once, before the menus are made from them.
#pragma once

struct NewMenu;

// Replaces the string ids held in the label and command-key fields of a menu table by
// their texts, in place, up to the NM_END entry. A table can be localized only once.
void localizeMenu(struct NewMenu *menu);
