// Where the toolkit's own popups (menus, bubbles) may go for a window. It is one
// function on purpose: every "may it go there" decision of the toolkit asks it, so a
// finer answer (the part of the desktop that holds the window) changes them all at once.
#include "visual.h"

MuiBox muiUsableArea(const struct Window *window)
{
    const struct Screen *screen = window ? window->WScreen : nullptr;
    if (!screen)
        return {0, 0, 0, 0};
    return {0, 0, screen->Width, screen->Height};
}
