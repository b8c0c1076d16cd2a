// The shape of a speech bubble, worked out from its text, the point it shows and the
// object that speaks, with no state of its own (bubble.cpp keeps the windows). Three
// steps, in the order a bubble takes them: wrapText (the words into lines of a
// readable length), place (the box beside the point) and drawBubble (the rounded box
// with its tail, and the text).
//
// A bubble is a rounded box with a tail whose tip is exactly the point. The box goes on
// the side of the point where it, with its tail, covers least of the object that
// speaks, within the usable area of the window (muiUsableArea); the tail leaves it
// away from the box's bulk, as in a comic.
#include "bubbleshape.h"
#include "look.h"
#include "popups.h"
#include "store.h"

#include <marsh/ext/graphics.h>

#include <marsh/ext/utility.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace marsh::bubbleshape {

namespace {

// A line holds about as many characters as a subtitle line: short enough to be taken
// in at one glance beside a moving figure, long enough that a sentence keeps its shape.
constexpr LONG LINE_CHARACTERS = 36;
// The average advance of a character is taken from ordinary text, spaces included.
constexpr char MEASURE_SAMPLE[] = "the quick brown fox jumps over the lazy dog";
constexpr LONG MEASURE_SAMPLE_LENGTH = sizeof(MEASURE_SAMPLE) - 1;
constexpr LONG CLEARANCE = 2;               // between a box moved off the object and the object
constexpr std::size_t MEASURE_CHUNK = 256;  // bytes: TextLength's 16-bit result never overflows
constexpr char ELLIPSIS[] = "\xE2\x80\xA6";

// ---- Sizes that follow the font ----------------------------------------------------

class Measure {
public:
    explicit Measure(ULONG fontSize)
    {
        InitRastPort(&rp_);
        SetFont(&rp_, muiFont(fontSize, false));
    }
    LONG operator()(const std::string &text) const;

private:
    mutable struct RastPort rp_;
};

bool startsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// The end of the character that starts at `at` (text is UTF-8).
std::size_t characterEnd(const std::string &text, std::size_t at)
{
    std::size_t end = at + 1;
    while (end < text.size() && !startsCharacter(text[end]))
        end++;
    return end;
}

LONG Measure::operator()(const std::string &text) const
{
    LONG width = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.size(), at + MEASURE_CHUNK);
        while (end < text.size() && !startsCharacter(text[end]))
            end++;
        width += TextLength(&rp_, text.c_str() + at, ULONG(end - at));
        at = end;
    }
    return width;
}

}  // namespace

Metrics metricsFor(ULONG fontSize)
{
    Metrics m{};
    m.fontSize = fontSize;
    m.lineHeight = muiFontHeight(muiFont(fontSize, false));
    // The margins grow with the text as the desktop scales it.
    const LONG scaled = LONG(fontSize * MarshTextScale() / 100);
    m.padX = std::max<LONG>(6, scaled * 2 / 3);
    m.padY = std::max<LONG>(4, scaled * 2 / 5);
    m.radius = std::max<LONG>(4, m.lineHeight * 2 / 3);
    m.tailWidth = std::max<LONG>(8, m.lineHeight);
    m.shortestTail = std::max<LONG>(10, m.lineHeight);
    m.minSide = 2 * (m.radius + m.tailWidth / 2) + 1;
    m.maxTextWidth = Measure(fontSize)(MEASURE_SAMPLE) * LINE_CHARACTERS / MEASURE_SAMPLE_LENGTH;
    return m;
}

// ---- Text --------------------------------------------------------------------------

namespace {

// Texts of this system are Latin-1 and users' files UTF-8; the text library reads a
// text that is valid UTF-8 throughout as UTF-8. Lines are cut at character boundaries,
// so a Latin-1 text is made UTF-8 first: its pieces then read as the whole did.
std::string asUtf8(const std::string &text)
{
    if (MarshIsUtf8(reinterpret_cast<const UBYTE *>(text.data()), ULONG(text.size())))
        return text;
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += char(0xC0 | byte >> 6);
            out += char(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// The longest start of word, cut at a character boundary, that fits in width; one
// character at least, so that every line takes something.
std::size_t fittingStart(const std::string &word, const Measure &measure, LONG width)
{
    std::size_t fits = characterEnd(word, 0);
    while (fits < word.size()) {
        const std::size_t end = characterEnd(word, fits);
        if (measure(word.substr(0, end)) > width)
            break;
        fits = end;
    }
    return fits;
}

// Words go onto a line while it fits; a word longer than a whole line starts a line
// of its own and is cut into as many lines as it needs.
void wrapParagraph(const std::string &paragraph, const Measure &measure, LONG width, std::vector<std::string> &lines)
{
    std::string line;
    std::size_t at = 0;
    while (at < paragraph.size()) {
        const std::size_t space = paragraph.find(' ', at);
        std::string word = paragraph.substr(at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? paragraph.size() : space + 1;
        if (word.empty())
            continue;
        std::string joined = line;
        if (!joined.empty())
            joined += ' ';
        joined += word;
        if (measure(joined) <= width) {
            line = std::move(joined);
            continue;
        }
        if (!line.empty())
            lines.push_back(line);
        while (measure(word) > width) {
            const std::size_t cut = fittingStart(word, measure, width);
            lines.push_back(word.substr(0, cut));
            word.erase(0, cut);
        }
        line = word;
    }
    lines.push_back(line);
}

// Lines beyond maxLines are dropped; the last one kept ends in an ellipsis.
void shorten(std::vector<std::string> &lines, std::size_t maxLines, const Measure &measure, LONG width)
{
    if (lines.size() <= maxLines)
        return;
    lines.resize(maxLines);
    std::string &last = lines.back();
    while (!last.empty() && measure(last + ELLIPSIS) > width) {
        std::size_t start = last.size() - 1;
        while (start > 0 && !startsCharacter(last[start]))
            start--;
        last.erase(start);
    }
    last += ELLIPSIS;
}

std::vector<std::string> wrapLines(const std::string &utf8, const Measure &measure, LONG width)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = utf8.find('\n', start);
        wrapParagraph(utf8.substr(start, end == std::string::npos ? std::string::npos : end - start), measure, width,
                      lines);
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

}  // namespace

// Lines of a readable length, then as narrow as they can be without taking more
// lines: so the lines of a bubble are about even, with no word left alone at the end.
Words wrapText(const std::string &text, const Metrics &m, const MuiBox &area)
{
    const Measure measure(m.fontSize);
    const LONG width = std::max<LONG>(1, std::min(m.maxTextWidth, area.width - 2 * m.padX));
    const std::string utf8 = asUtf8(text);
    Words words;
    words.lines = wrapLines(utf8, measure, width);
    const LONG room = area.height - 2 * m.padY - m.shortestTail - CLEARANCE;
    const std::size_t maxLines = std::size_t(std::max<LONG>(1, room / std::max<LONG>(1, m.lineHeight)));
    if (words.lines.size() > maxLines) {
        shorten(words.lines, maxLines, measure, width);
    } else if (words.lines.size() > 1) {
        LONG least = 1, most = width;
        while (least < most) {
            const LONG middle = least + (most - least) / 2;
            if (wrapLines(utf8, measure, middle).size() <= words.lines.size())
                most = middle;
            else
                least = middle + 1;
        }
        words.lines = wrapLines(utf8, measure, most);
    }
    for (const std::string &line : words.lines)
        words.width = std::max(words.width, measure(line));
    return words;
}

// ---- Placement ---------------------------------------------------------------------

CONST_STRPTR sideName(Side side)
{
    switch (side) {
    case Side::Above: return "above";
    case Side::Below: return "below";
    case Side::Left: return "left";
    case Side::Right: return "right";
    default: return "none";
    }
}

namespace {

struct Candidate {
    Layout layout;
    bool fits = false;  // the box lies on the usable area across its side
    LONG slid = 0;      // how far it moved along its side to stay on the usable area
    LONG cost = 0;      // pixels of the object covered
};

bool runsUpOrDown(Side side) { return side == Side::Above || side == Side::Below; }

LONG overlap(const MuiBox &a, const MuiBox &b)
{
    const LONG w = std::min(a.right(), b.right()) - std::max(a.left, b.left) + 1;
    const LONG h = std::min(a.bottom(), b.bottom()) - std::max(a.top, b.top) + 1;
    return w > 0 && h > 0 ? w * h : 0;
}

// Where the middle of the tail crosses the box's edge.
std::pair<LONG, LONG> crossingOf(const Layout &l)
{
    switch (l.side) {
    case Side::Above: return {l.base, l.box.bottom()};
    case Side::Below: return {l.base, l.box.top};
    case Side::Left: return {l.box.right(), l.base};
    default: return {l.box.left, l.base};
    }
}

// About how many pixels of the object the tail covers: the tail is a wedge that widens
// from the tip to the box, so each piece of its middle line that lies on the object
// counts with the wedge's width there.
LONG tailCover(const Layout &l, const MuiBox &object, const Metrics &m)
{
    constexpr int STEPS = 16;
    const auto [cx, cy] = crossingOf(l);
    const double length = std::hypot(double(cx - l.tipX), double(cy - l.tipY));
    double cover = 0;
    for (int i = 0; i < STEPS; i++) {
        const double t = (i + 0.5) / STEPS;
        const LONG x = l.tipX + LONG(std::lround((cx - l.tipX) * t)), y = l.tipY + LONG(std::lround((cy - l.tipY) * t));
        if (x >= object.left && x <= object.right() && y >= object.top && y <= object.bottom())
            cover += m.tailWidth * t * length / STEPS;
    }
    return LONG(cover);
}

// A tail that runs further along the box's edge than away from it is a needle, not a
// tail: such a place is not taken.
bool leansTooFar(const Layout &l, const Metrics &m)
{
    const auto [cx, cy] = crossingOf(l);
    const LONG lean = runsUpOrDown(l.side) ? cx - l.tipX : cy - l.tipY;
    return std::abs(lean) > l.tail + m.tailWidth;
}

// The box of a size on one side of the tip with a tail of the given length, wanted
// at `wanted` along that side (its left or top); on the usable area it slides along
// its side as far as it must. The tail crosses the box's edge where the edge is
// straight, as near `lean` as it can; only when the tip lies beside a rounded corner
// does it cross at that end of the edge (and the corner is drawn square), since a
// slanted tail beside a round corner leaves a notch.
Candidate candidate(Side side, LONG tail, LONG wanted, LONG lean, LONG width, LONG height, LONG tipX, LONG tipY,
                    const MuiBox &area, const Metrics &m)
{
    Candidate c;
    Layout &l = c.layout;
    l.side = side;
    l.tail = tail;
    l.tipX = tipX;
    l.tipY = tipY;
    l.box = {0, 0, width, height};
    switch (side) {
    case Side::Above:
        l.box.top = tipY - tail - height + 1;
        c.fits = l.box.top >= area.top;
        break;
    case Side::Below:
        l.box.top = tipY + tail;
        c.fits = l.box.bottom() <= area.bottom();
        break;
    case Side::Left:
        l.box.left = tipX - tail - width + 1;
        c.fits = l.box.left >= area.left;
        break;
    default:
        l.box.left = tipX + tail;
        c.fits = l.box.right() <= area.right();
        break;
    }
    const bool vertical = runsUpOrDown(side);
    const LONG size = vertical ? width : height;
    const LONG margin = m.radius + m.tailWidth / 2;
    const LONG areaStart = vertical ? area.left : area.top, areaSize = vertical ? area.width : area.height;
    const LONG start = std::clamp(wanted, areaStart, std::max(areaStart, areaStart + areaSize - size));
    c.slid = std::abs(start - wanted);
    const LONG tipAlong = vertical ? tipX : tipY, end = start + size - 1;
    if (tipAlong < start + m.radius)
        l.base = start + m.tailWidth / 2;
    else if (tipAlong > end - m.radius)
        l.base = end - m.tailWidth / 2;
    else
        l.base = std::clamp(lean, start + margin, end - margin);
    (vertical ? l.box.left : l.box.top) = start;
    return c;
}

MuiBox frameOf(const Layout &l)
{
    if (l.side == Side::None)
        return l.box;
    const LONG left = std::min(l.box.left, l.tipX), top = std::min(l.box.top, l.tipY);
    const LONG right = std::max(l.box.right(), l.tipX), bottom = std::max(l.box.bottom(), l.tipY);
    return {left, top, right - left + 1, bottom - top + 1};
}

// The tail lengths worth trying on a side: the shortest, and the one that takes the
// box just off the object when that is longer.
std::vector<LONG> tailsFor(Side side, LONG tipX, LONG tipY, const MuiBox &object, const Metrics &m)
{
    std::vector<LONG> tails{m.shortestTail};
    if (object.width <= 0 || object.height <= 0)
        return tails;
    LONG clear = 0;
    switch (side) {
    case Side::Above: clear = tipY - object.top; break;
    case Side::Below: clear = object.bottom() - tipY; break;
    case Side::Left: clear = tipX - object.left; break;
    default: clear = object.right() - tipX; break;
    }
    clear += 1 + CLEARANCE;
    if (clear > m.shortestTail)
        tails.push_back(clear);
    return tails;
}

// Where the box may start along its side, reaching out from the tail in the direction
// along (+1: right or down): with the tail leaning a little away from its bulk, and,
// where that still meets the object, just clear of the object.
std::vector<LONG> startsFor(Side side, int along, LONG size, LONG tipX, LONG tipY, const MuiBox &object,
                            const Metrics &m)
{
    const bool vertical = runsUpOrDown(side);
    const LONG margin = m.radius + m.tailWidth / 2;
    const LONG lean = (vertical ? tipX : tipY) + along * m.tailWidth;
    const LONG leaning = along > 0 ? lean - margin : lean + margin - size + 1;
    std::vector<LONG> starts{leaning};
    if (object.width <= 0 || object.height <= 0)
        return starts;
    const LONG clear = along > 0 ? (vertical ? object.right() : object.bottom()) + 1 + CLEARANCE
                                 : (vertical ? object.left : object.top) - CLEARANCE - size;
    if (along * (clear - leaning) > 0)
        starts.push_back(clear);
    return starts;
}

}  // namespace

// The box goes where it, with its tail, covers least of the object; then where its
// tail is shortest; then above, below, to the right or to the left, in this order;
// then where it had to slide least; then in the order tried: reaching right (or up)
// before left (or down), leaning before clear of the object.
Layout place(const Words &words, LONG pointX, LONG pointY, const MuiBox &object, const MuiBox &area, const Metrics &m)
{
    const LONG width = std::max(m.minSide, words.width + 2 * m.padX);
    const LONG height = std::max(m.minSide, LONG(words.lines.size()) * m.lineHeight + 2 * m.padY);
    const LONG tipX = std::clamp(pointX, area.left, std::max(area.left, area.right()));
    const LONG tipY = std::clamp(pointY, area.top, std::max(area.top, area.bottom()));
    struct Try {
        Side side;
        int along;
        int rank;  // of the side
    };
    constexpr Try ORDER[] = {{Side::Above, 1, 0},  {Side::Above, -1, 0}, {Side::Below, 1, 1}, {Side::Below, -1, 1},
                             {Side::Right, -1, 2}, {Side::Right, 1, 2},  {Side::Left, -1, 3}, {Side::Left, 1, 3}};
    const Candidate *best = nullptr;
    int bestRank = 0;
    std::vector<std::pair<Candidate, int>> tried;
    tried.reserve(4 * std::size(ORDER));
    for (const Try &t : ORDER) {
        const bool vertical = runsUpOrDown(t.side);
        const LONG lean = (vertical ? tipX : tipY) + t.along * m.tailWidth;
        for (LONG tail : tailsFor(t.side, tipX, tipY, object, m))
            for (LONG start : startsFor(t.side, t.along, vertical ? width : height, tipX, tipY, object, m)) {
                Candidate c = candidate(t.side, tail, start, lean, width, height, tipX, tipY, area, m);
                if (!c.fits || leansTooFar(c.layout, m))
                    continue;
                c.cost = overlap(c.layout.box, object) + tailCover(c.layout, object, m);
                tried.push_back({c, t.rank});
            }
    }
    auto rank = [](const Candidate &c, int side) { return std::make_tuple(c.cost, c.layout.tail, side, c.slid); };
    for (const auto &[c, side] : tried)
        if (!best || rank(c, side) < rank(*best, bestRank)) {
            best = &c;
            bestRank = side;
        }
    Layout layout;
    if (best) {
        layout = best->layout;
    } else {
        // No side has room for box and tail: the box alone, as near the point as fits.
        layout.box = {std::clamp(tipX - width / 2, area.left, std::max(area.left, area.right() - width + 1)),
                      std::clamp(tipY - height / 2, area.top, std::max(area.top, area.bottom() - height + 1)), width,
                      height};
        layout.tipX = tipX;
        layout.tipY = tipY;
    }
    layout.frame = frameOf(layout);
    return layout;
}

bool sameShape(const Layout &a, const Layout &b)
{
    auto relative = [](const Layout &l) {
        const bool vertical = runsUpOrDown(l.side);
        return std::make_tuple(l.side, l.frame.width, l.frame.height, l.box.left - l.frame.left,
                               l.box.top - l.frame.top, l.tipX - l.frame.left, l.tipY - l.frame.top,
                               l.base - (vertical ? l.frame.left : l.frame.top), l.tail);
    };
    return relative(a) == relative(b);
}

// ---- Drawing -----------------------------------------------------------------------

namespace {

struct Point {
    double x, y;
};

// The shape in the frame's coordinates: the rounded box and the tail. The tail is a
// wedge from the tip that crosses the box's edge where that edge is straight (so
// that it meets the box without a notch beside a rounded corner) and runs on into
// the box, within its rectangle.
class Shape {
public:
    Shape(const Layout &l, const Metrics &m)
        : box_{l.box.left - l.frame.left, l.box.top - l.frame.top, l.box.width, l.box.height},
          radius_(std::min({m.radius, (l.box.width - 1) / 2, (l.box.height - 1) / 2})),
          side_(l.side), tip_{double(l.tipX - l.frame.left), double(l.tipY - l.frame.top)}
    {
        if (side_ == Side::None)
            return;
        const bool vertical = runsUpOrDown(side_);
        switch (side_) {
        case Side::Above: edge_ = box_.bottom(), foot_ = edge_ - radius_; break;
        case Side::Below: edge_ = box_.top, foot_ = edge_ + radius_; break;
        case Side::Left: edge_ = box_.right(), foot_ = edge_ - radius_; break;
        default: edge_ = box_.left, foot_ = edge_ + radius_; break;
        }
        const double crossing = double(l.base - (vertical ? l.frame.left : l.frame.top));
        const double half = double(m.tailWidth) / 2;
        const LONG first = vertical ? box_.left : box_.top, last = vertical ? box_.right() : box_.bottom();
        squareFirst_ = crossing - half < first + radius_;
        squareLast_ = crossing + half > last - radius_;
        const Point near = vertical ? Point{crossing - half, edge_} : Point{edge_, crossing - half};
        const Point far = vertical ? Point{crossing + half, edge_} : Point{edge_, crossing + half};
        const double stretch = double(l.tail + radius_) / double(std::max<LONG>(1, l.tail));
        a_ = {tip_.x + (near.x - tip_.x) * stretch, tip_.y + (near.y - tip_.y) * stretch};
        b_ = {tip_.x + (far.x - tip_.x) * stretch, tip_.y + (far.y - tip_.y) * stretch};
    }

    bool inside(LONG x, LONG y) const { return inBox(x, y) || inTail(x, y); }

    // How far the middle of pixel (x, y) lies inside the outline, in pixels (negative:
    // outside), near the outline: the smooth counterpart of inside, which takes the
    // pixels of depth from 0 on (less a little rounding at the corners).
    double depth(LONG x, LONG y) const { return std::max(boxDepth(x, y), tailDepth(x, y)); }

private:
    bool inRectangle(LONG x, LONG y) const
    {
        return x >= box_.left && x <= box_.right() && y >= box_.top && y <= box_.bottom();
    }

    bool inBox(LONG x, LONG y) const
    {
        if (!inRectangle(x, y))
            return false;
        const LONG dx = x - std::clamp(x, box_.left + radius_, box_.right() - radius_);
        const LONG dy = y - std::clamp(y, box_.top + radius_, box_.bottom() - radius_);
        return dx == 0 || dy == 0 || square(dx, dy) || dx * dx + dy * dy <= radius_ * radius_ + radius_;
    }

    // Whether the corner that (dx, dy) points to, from the middle, is one the tail
    // crosses beside.
    bool square(LONG dx, LONG dy) const
    {
        switch (side_) {
        case Side::Above: return dy > 0 && (dx < 0 ? squareFirst_ : squareLast_);
        case Side::Below: return dy < 0 && (dx < 0 ? squareFirst_ : squareLast_);
        case Side::Left: return dx > 0 && (dy < 0 ? squareFirst_ : squareLast_);
        case Side::Right: return dx < 0 && (dy < 0 ? squareFirst_ : squareLast_);
        default: return false;
        }
    }

    // Within half a pixel of the wedge, between its foot and the tip: so the tail is
    // never thinner than a pixel, and nothing of it lies beyond the tip.
    bool inTail(LONG x, LONG y) const
    {
        if (side_ == Side::None)
            return false;
        if (x == LONG(tip_.x) && y == LONG(tip_.y))
            return true;
        const double along = runsUpOrDown(side_) ? double(y) : double(x);
        const double tip = runsUpOrDown(side_) ? tip_.y : tip_.x;
        if (along < std::min(tip, foot_) || along > std::max(tip, foot_))
            return false;
        if ((foot_ - edge_) * (along - edge_) >= 0 && !inRectangle(x, y))
            return false;
        const Point p{double(x), double(y)};
        const double turn = cross(tip_, a_, b_) < 0 ? -1 : 1;
        return near(tip_, a_, p, turn) && near(a_, b_, p, turn) && near(b_, tip_, p, turn);
    }

    // Distance to the nearest edge of the rectangle, whose pixels reach half a pixel
    // beyond their middles.
    double rectangleDepth(double x, double y) const
    {
        return std::min({x - (box_.left - 0.5), box_.right() + 0.5 - x, y - (box_.top - 0.5), box_.bottom() + 0.5 - y});
    }

    // A corner's circle has its middle where inBox has it, and reaches the pixels' edge.
    double boxDepth(LONG x, LONG y) const
    {
        const LONG dx = x - std::clamp(x, box_.left + radius_, box_.right() - radius_);
        const LONG dy = y - std::clamp(y, box_.top + radius_, box_.bottom() - radius_);
        const double straight = rectangleDepth(double(x), double(y));
        if (dx == 0 || dy == 0 || square(dx, dy))
            return straight;
        return std::min(straight, radius_ + 0.5 - std::hypot(double(dx), double(dy)));
    }

    // The wedge grown by half a pixel, as inTail takes it, between the tip and its foot.
    double tailDepth(LONG x, LONG y) const
    {
        constexpr double OUTSIDE = -1e9;
        if (side_ == Side::None)
            return OUTSIDE;
        const double along = runsUpOrDown(side_) ? double(y) : double(x);
        const double tip = runsUpOrDown(side_) ? tip_.y : tip_.x;
        const Point p{double(x), double(y)};
        const double turn = cross(tip_, a_, b_) < 0 ? -1 : 1;
        double depth = 0.5 + std::min({along - std::min(tip, foot_), std::max(tip, foot_) - along,
                                       inner(tip_, a_, p, turn), inner(a_, b_, p, turn), inner(b_, tip_, p, turn)});
        // On the box's side of its edge the wedge ends where the box's sides do.
        if ((foot_ - edge_) * (along - edge_) >= 0)
            depth = std::min(depth, runsUpOrDown(side_) ? std::min(p.x - (box_.left - 0.5), box_.right() + 0.5 - p.x)
                                                        : std::min(p.y - (box_.top - 0.5), box_.bottom() + 0.5 - p.y));
        return depth;
    }

    // How far p lies on the inner side of the edge u -> v.
    static double inner(const Point &u, const Point &v, const Point &p, double turn)
    {
        const double length = std::hypot(v.x - u.x, v.y - u.y);
        return length == 0 ? 0 : turn * cross(u, v, p) / length;
    }

    static double cross(const Point &o, const Point &u, const Point &v)
    {
        return (u.x - o.x) * (v.y - o.y) - (u.y - o.y) * (v.x - o.x);
    }
    // p is on the inner side of the edge u -> v, or within half a pixel outside it.
    static bool near(const Point &u, const Point &v, const Point &p, double turn)
    {
        const double length = std::hypot(v.x - u.x, v.y - u.y);
        return length == 0 || turn * cross(u, v, p) / length >= -0.5;
    }

    MuiBox box_;
    LONG radius_;
    Side side_;
    Point tip_;
    // Square corners at the ends of the edge that faces the tip.
    bool squareFirst_ = false, squareLast_ = false;
    double edge_ = 0;  // the line of the box's edge that faces the tip
    double foot_ = 0;  // where the wedge ends inside the box
    Point a_{}, b_{};  // its corners there
};

enum class Paint : UBYTE { Outside, Border, Fill };

// Inside pixels with a neighbour outside (or at the frame's edge) are the border.
std::vector<Paint> paintMap(const Shape &shape, LONG width, LONG height)
{
    std::vector<char> in(std::size_t(width) * std::size_t(height));
    for (LONG y = 0; y < height; y++)
        for (LONG x = 0; x < width; x++)
            in[std::size_t(y) * std::size_t(width) + std::size_t(x)] = shape.inside(x, y);
    auto at = [&](LONG x, LONG y) {
        return x >= 0 && y >= 0 && x < width && y < height && in[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    };
    std::vector<Paint> map(in.size(), Paint::Outside);
    for (LONG y = 0; y < height; y++)
        for (LONG x = 0; x < width; x++)
            if (at(x, y))
                map[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                    at(x - 1, y) && at(x + 1, y) && at(x, y - 1) && at(x, y + 1) ? Paint::Fill : Paint::Border;
    return map;
}

// A colour between two, t of the way from a to b.
ULONG mix(ULONG a, ULONG b, double t)
{
    ULONG out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double from = double((a >> shift) & 0xFF), to = double((b >> shift) & 0xFF);
        out |= ULONG(std::lround(from + (to - from) * t)) << shift;
    }
    return out;
}

// The outline's pixels are covered as much as the shape covers them; the border is the
// pixel-wide band inside it, and fades into the fill as the outline into the desktop.
// Colours are those of the bubble alone: the display lays them over what lies beneath.
void drawSmooth(struct RastPort *rp, const Shape &shape, LONG width, LONG height, const struct MuiSettings &colours,
                LONG x0, LONG y0)
{
    std::vector<UBYTE> coverage(static_cast<std::size_t>(width));
    std::vector<ULONG> colour(static_cast<std::size_t>(width));
    for (LONG y = 0; y < height; y++) {
        for (LONG x = 0; x < width; x++) {
            // The frame's edges are outline too, where the shape meets them.
            const double depth = std::min({shape.depth(x, y), x + 0.5, width - 0.5 - x, y + 0.5, height - 0.5 - y});
            const double covered = std::clamp(depth + 0.5, 0.0, 1.0), filled = std::clamp(depth - 0.5, 0.0, 1.0);
            coverage[std::size_t(x)] = UBYTE(std::lround(covered * 255));
            colour[std::size_t(x)] = covered > 0 ? mix(colours.bubbleBorderRGB, colours.bubbleBackRGB, filled / covered)
                                                 : 0;
        }
        for (LONG x = 0; x < width;) {
            LONG end = x + 1;
            while (end < width && colour[std::size_t(end)] == colour[std::size_t(x)])
                end++;
            if (coverage[std::size_t(x)] || end - x > 1)
                muiFillBox(rp, x0 + x, y0 + y, end - x, 1, colour[std::size_t(x)]);
            x = end;
        }
        MarshSetCoverage(rp, x0, y0 + y, width, coverage.data());
    }
}

}  // namespace

// Draws the bubble with its frame's top left corner at (x0, y0) of rp: border and fill
// inside the shape, then the text. Outside the shape the pixels are left, marked as
// desktop run by run, or (smooth) faded into by the outline.
void drawBubble(struct RastPort *rp, const Words &words, const Layout &l, const Metrics &m,
                const struct MuiSettings &colours, LONG x0, LONG y0, Outside outside)
{
    const LONG width = l.frame.width, height = l.frame.height;
    if (outside == Outside::Smooth) {
        drawSmooth(rp, Shape(l, m), width, height, colours, x0, y0);
    } else {
        const std::vector<Paint> map = paintMap(Shape(l, m), width, height);
        for (LONG y = 0; y < height; y++) {
            const Paint *row = &map[std::size_t(y) * std::size_t(width)];
            for (LONG x = 0; x < width;) {
                LONG end = x + 1;
                while (end < width && row[end] == row[x])
                    end++;
                if (row[x] == Paint::Outside) {
                    if (outside == Outside::Desktop)
                        MarshClearCoverage(rp, x0 + x, y0 + y, x0 + end - 1, y0 + y);
                } else {
                    muiFillBox(rp, x0 + x, y0 + y, end - x, 1,
                               row[x] == Paint::Fill ? colours.bubbleBackRGB : colours.bubbleBorderRGB);
                }
                x = end;
            }
        }
    }
    std::vector<MuiTextLine> text;
    for (const std::string &line : words.lines) {
        MuiTextLine t;
        t.runs.push_back({line, false});
        t.align = MuiAlign::Centre;
        text.push_back(t);
    }
    const LONG textTop = l.box.top - l.frame.top + (l.box.height - LONG(text.size()) * m.lineHeight) / 2;
    muiDrawText(rp, text, m.fontSize, x0 + l.box.left - l.frame.left + m.padX, y0 + textTop, l.box.width - 2 * m.padX,
                colours.bubbleTextRGB, 0);
}

}  // namespace marsh::bubbleshape
