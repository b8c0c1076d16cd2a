// SCALE that the monitor cannot hold: a figure scaled past its monitor would be cut
// off, with no drag that could show the rest, so the view shows it at the largest
// percentage that fits and says once a run, in words, what it did. Start at
// fitScaleToMonitor, which the set-up calls once the picture's size is known; the
// telling is pushed to the input loop (viewTellScaleFitted), because a requester
// cannot stand in the middle of a window's set-up.
#include "view/viewmethods.h"

#include "shell/format.h"
#include "shell/requesttext.h"
#include "shell/strings.h"

#include <marsh/ext/display.h>
#include <marsh/graphics.h>

#include <algorithm>

namespace {

constexpr UWORD SCALE_BASE = 100;
constexpr LONG SMALLEST_FIT = 1;  // percent: a picture is never scaled to nothing

LONG scaledLength(LONG length, LONG percent)
{
    return LONG(ScalerDiv(UWORD(length), UWORD(percent), SCALE_BASE) & 0xFFFF);
}

BOOL fits(const struct MascotViewData *data, LONG percent, const MarshArea &monitor)
{
    return scaledLength(data->share.gifWidth, percent) <= monitor.width &&
           scaledLength(data->share.gifHeight, percent) <= monitor.height;
}

// Where the window will stand: where it was dragged to last, else the primary monitor,
// on which windows open unless told otherwise.
MarshArea monitorForFigure(const struct MascotViewData *data)
{
    if (data->lastLeft != 0 || data->lastTop != 0)
        return MarshUsableAreaAt(data->lastLeft, data->lastTop);
    const std::vector<MarshArea> monitors = MarshMonitors();
    return monitors.empty() ? MarshArea{} : monitors.front();
}

}  // namespace

void fitScaleToMonitor(Object *obj, struct MascotViewData *data)
{
    data->scalePercent = data->askedPercent;
    const MarshArea monitor = monitorForFigure(data);
    if (monitor.width <= 0 || monitor.height <= 0 || data->share.gifWidth <= 0 || data->share.gifHeight <= 0 ||
        fits(data, data->askedPercent, monitor))
        return;
    LONG percent = std::min({data->askedPercent, LONG(monitor.width) * SCALE_BASE / data->share.gifWidth,
                             LONG(monitor.height) * SCALE_BASE / data->share.gifHeight});
    percent = std::max(percent, SMALLEST_FIT);
    while (percent > SMALLEST_FIT && !fits(data, percent, monitor))
        percent--;
    data->scalePercent = percent;
    if (!(data->flags & MVF_TOLDSCALE))
        DoMethod(_app(obj), MUIM_Application_PushMethod, obj, 1, MUIM_Mascot_TellScaleFitted);
}

IPTR viewTellScaleFitted(struct IClass *cl, Object *obj)
{
    struct MascotViewData *data = viewData(cl, obj);
    if ((data->flags & MVF_TOLDSCALE) || data->scalePercent == data->askedPercent || muiGlobalInfo(obj) == nullptr)
        return 0;
    data->flags |= MVF_TOLDSCALE;
    char text[REQUEST_BODY_SIZE];
    formatBounded(text, sizeof text, getString(MSG_SCALE_FITTED), data->askedPercent, data->scalePercent);
    // As in the error requester, the text is an argument, never the format.
    const IPTR args[] = {(IPTR)text};
    Object *window = (data->flags & MVF_SETUP) ? _win(obj) : nullptr;
    MUI_RequestA(_app(obj), window, 0, getString(MSG_APP_TITLE), getString(MSG_ERROR_GADGETS), "%s", args, 1);
    return 0;
}
