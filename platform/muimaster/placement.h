// Where a window that the toolkit places itself goes when it first opens
// (placement.cpp).
#pragma once

#include <marsh/ext/display.h>

#include <vector>

// ---- Placement of a window that first opens (placement.cpp) ------------------------
// Where the toolkit puts a window that it places itself (centred, or at its snapshot)
// when it opens for the first time: on a monitor rather than on the screen as a whole,
// never off every monitor, and beside the windows that other running copies of the
// program show in the same role rather than on top of them. Pure rules over boxes,
// used by Window.mui (window.cpp), which asks the display for the monitors and peers.

// A box of width x height in the middle of area.
MarshArea muiCentredOn(const MarshArea &area, LONG width, LONG height);

// The box as it is when it overlaps any of the monitors; otherwise moved (not resized,
// unless it is larger) to lie wholly within nearest, the monitor closest to it.
MarshArea muiKeptOnMonitors(const MarshArea &box, const std::vector<MarshArea> &monitors, const MarshArea &nearest);

// The box as it is when it overlaps none of others. Otherwise the first place right of,
// left of, below or above one of them (in that order, the others in the order given)
// that lies wholly on one of the monitors and overlaps none of them; failing that, the
// box moved down and right from the first one it overlaps, kept on nearest and never
// at exactly the place of another.
MarshArea muiBesideOthers(const MarshArea &box, const std::vector<MarshArea> &others,
                          const std::vector<MarshArea> &monitors, const MarshArea &nearest);
