// The placement rules declared in placement.h. Start at muiBesideOthers: it tries the four
// sides of each window it must not cover, then falls back to a cascade.
#include "placement.h"

#include <marsh/ext/display.h>

#include <algorithm>
#include <vector>

namespace {

// The space left between a window and one it opens beside.
constexpr LONG BESIDE_GAP = 8;
// How far each step of the fallback cascade moves the window, and how many it tries.
constexpr LONG CASCADE_STEP = 32;
constexpr int CASCADE_STEPS = 8;

bool overlaps(const MarshArea &a, const MarshArea &b)
{
    // The comparisons are strict, so boxes that only share an edge do not overlap: with a at left
    // 0, width 100 and b at left 100, 100 < 100 fails.
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

bool within(const MarshArea &inner, const MarshArea &outer)
{
    // Edges may coincide here, so a box exactly as large as outer still counts as within it.
    return inner.left >= outer.left && inner.top >= outer.top && inner.left + inner.width <= outer.left + outer.width &&
           inner.top + inner.height <= outer.top + outer.height;
}

MarshArea keptWithin(MarshArea box, const MarshArea &area)
{
    // The inner max keeps the upper bound from dropping below the lower one, which std::clamp does
    // not allow. In an area at 0 of width 800, a box 300 wide may start from 0 to 500; one 900
    // wide is pinned to 0 and runs off the right.
    box.left = std::clamp(box.left, area.left, std::max(area.left, area.left + area.width - box.width));
    box.top = std::clamp(box.top, area.top, std::max(area.top, area.top + area.height - box.height));
    return box;
}

bool coversAny(const MarshArea &box, const std::vector<MarshArea> &others)
{
    return std::any_of(others.begin(), others.end(), [&](const MarshArea &o) { return overlaps(box, o); });
}

bool onAMonitor(const MarshArea &box, const std::vector<MarshArea> &monitors)
{
    return std::any_of(monitors.begin(), monitors.end(), [&](const MarshArea &m) { return within(box, m); });
}

bool atThePlaceOfAny(const MarshArea &box, const std::vector<MarshArea> &others)
{
    return std::any_of(others.begin(), others.end(),
                       [&](const MarshArea &o) { return o.left == box.left && o.top == box.top; });
}

}  // namespace

MarshArea muiCentredOn(const MarshArea &area, LONG width, LONG height)
{
    // A box larger than area sticks out on both sides: width 1000 in 800 starts 100 left of it.
    return MarshArea{area.left + (area.width - width) / 2, area.top + (area.height - height) / 2, width, height};
}

MarshArea muiKeptOnMonitors(const MarshArea &box, const std::vector<MarshArea> &monitors, const MarshArea &nearest)
{
    // Partial overlap is enough, so a window hanging partly off a monitor keeps its place.
    if (std::any_of(monitors.begin(), monitors.end(), [&](const MarshArea &m) { return overlaps(box, m); }))
        return box;
    return keptWithin(box, nearest);
}

MarshArea muiBesideOthers(const MarshArea &box, const std::vector<MarshArea> &others,
                          const std::vector<MarshArea> &monitors, const MarshArea &nearest)
{
    if (!coversAny(box, others))
        return box;
    for (const MarshArea &o : others) {
        const MarshArea sides[] = {
            {o.left + o.width + BESIDE_GAP, o.top, box.width, box.height},
            {o.left - BESIDE_GAP - box.width, o.top, box.width, box.height},
            {o.left, o.top + o.height + BESIDE_GAP, box.width, box.height},
            {o.left, o.top - BESIDE_GAP - box.height, box.width, box.height},
        };
        for (const MarshArea &side : sides)
            if (onAMonitor(side, monitors) && !coversAny(side, others))
                return side;
    }
    const MarshArea &first = *std::find_if(others.begin(), others.end(),
                                           [&](const MarshArea &o) { return overlaps(box, o); });
    for (int step = 1; step <= CASCADE_STEPS; step++) {
        const MarshArea moved = keptWithin(MarshArea{first.left + step * CASCADE_STEP, first.top + step * CASCADE_STEP,
                                                     box.width, box.height},
                                           nearest);
        if (!atThePlaceOfAny(moved, others))
            return moved;
    }
    return box;
}
