// The shape of a speech bubble (bubbleshape.cpp), which only bubble.cpp draws with.
#pragma once

#include "popups.h"
#include "store.h"

#include <string>
#include <vector>

// ---- The shape of a bubble (bubbleshape.cpp) ---------------------------------------
// The steps from a text, the point it shows and the object that speaks to a bubble's
// lines, its place and its pixels; they keep no state. Only bubble.cpp uses them.
namespace marsh::bubbleshape {

// Sizes that follow the font.
struct Metrics {
    ULONG fontSize;
    LONG lineHeight;
    LONG padX, padY;    // between the box's edge and the text
    LONG radius;        // of the box's corners
    LONG tailWidth;     // where the tail leaves the box
    LONG shortestTail;  // from the box to the point
    LONG minSide;       // the least width and height of the box: room for a tail beside the corners
    LONG maxTextWidth;
};
Metrics metricsFor(ULONG fontSize);

struct Words {
    std::vector<std::string> lines;
    LONG width = 0;  // of the widest line
};
Words wrapText(const std::string &text, const Metrics &m, const MuiBox &area);

// Where the box lies as seen from the point; None: no tail (no side had room).
enum class Side { None, Above, Below, Left, Right };
CONST_STRPTR sideName(Side side);

struct Layout {
    MuiBox box{};  // the rounded box
    Side side = Side::None;
    LONG tipX = 0, tipY = 0;
    LONG base = 0;   // where the middle of the tail crosses the box's edge, along it
    LONG tail = 0;   // from the box's edge to the tip
    MuiBox frame{};  // box and tail: the window
};
// Where the lines go when they point at (pointX, pointY) beside object, within area
// (all four in the same coordinates: the screen's, or the preview's window's).
Layout place(const Words &words, LONG pointX, LONG pointY, const MuiBox &object, const MuiBox &area, const Metrics &m);
// Whether the two differ in nothing but where they are on the screen.
bool sameShape(const Layout &a, const Layout &b);
// What drawBubble does with the frame's pixels outside the shape: leaves them (a bubble
// drawn onto a window of its own, as the preview is), marks them as desktop, or marks
// them so and lets the outline fade into them through coverage (a window with alpha).
enum class Outside { Kept, Desktop, Smooth };
void drawBubble(struct RastPort *rp, const Words &words, const Layout &l, const Metrics &m,
                const struct MuiSettings &colours, LONG x0, LONG y0, Outside outside);

}  // namespace marsh::bubbleshape
