// Where the toolkit's own popups (menus, bubbles) may go for a window: the monitor that
// holds the window (intuition's MarshUsableArea: the one showing the most of it, else
// the nearest). It is one function on purpose: every "may it go there" decision of the
// toolkit asks it.
#include "popups.h"

#include <marsh/ext/display.h>

MuiBox muiUsableArea(const struct Window *window)
{
    if (!window)
        return {0, 0, 0, 0};
    const MarshArea area = MarshUsableArea(window);
    if (area.width <= 0 || area.height <= 0)
        return {0, 0, window->WScreen ? window->WScreen->Width : 0, window->WScreen ? window->WScreen->Height : 0};
    return {area.left, area.top, area.width, area.height};
}
