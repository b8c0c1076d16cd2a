// The X11 display's see-through: how a window shows the desktop wherever its pixels have
// coverage 0, live, so that nothing moved or repainted beneath it leaves a ghost. Under
// a compositing manager (the owner of the screen's _NET_WM_CM_Sn selection; Wayland
// sessions own it for Xwayland) windows are 32-bit with alpha and transparent there;
// without one the SHAPE extension cuts those pixels out of the window. Both also cut
// them out of the input shape. Only where neither is possible, or MARSH_X11_SEE_THROUGH
// asks for it, does intuition take a copy of the root as before.
//
// Start reading at chooseWay, then noteCoverage and sendShape: a shape is sent only when
// the coverage of a picture differs from the last one sent. A compositing manager that
// starts or stops is followed: windows made later choose again, and alpha windows that
// lose their compositor get a bounding shape at once, so they never turn into a box.
#include "x11.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace marsh::display {

namespace {

// Rectangles gathered row by row, top to bottom and left to right in each row; a row
// whose runs are those of the row above joins its band. The server may then take them
// as banded (YXBanded), the cheapest form for it to turn into a region.
class Bands {
public:
    void add(int x, int y, int width) { row_.push_back(XRectangle{short(x), short(y), (unsigned short)width, 1}); }
    void endRow()
    {
        if (sameAsBand()) {
            for (std::size_t i = bandStart_; i < rectangles.size(); i++)
                rectangles[i].height++;
        } else {
            bandStart_ = rectangles.size();
            rectangles.insert(rectangles.end(), row_.begin(), row_.end());
        }
        row_.clear();
        started_ = true;
    }
    std::vector<XRectangle> rectangles;

private:
    bool sameAsBand() const
    {
        if (!started_ || rectangles.size() - bandStart_ != row_.size())
            return false;
        for (std::size_t i = 0; i < row_.size(); i++)
            if (rectangles[bandStart_ + i].x != row_[i].x || rectangles[bandStart_ + i].width != row_[i].width)
                return false;
        return true;
    }

    std::vector<XRectangle> row_;
    std::size_t bandStart_ = 0;
    bool started_ = false;
};

// Coverage of up to eight pixels as the bits of one shape byte, pixel 0 in bit 0.
// Eight whole pixels are compared four at a time, their results gathered with one
// instruction each; this runs over the changed part of every frame.
unsigned char coverageByte(const uint32_t *pixels, int count)
{
#ifdef __SSE2__
    if (count == 8) {
        auto four = [&](const uint32_t *p) {
            const __m128i v = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), 24);
            return unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, _mm_setzero_si128()))));
        };
        return (unsigned char)(four(pixels) | four(pixels + 4) << 4);
    }
#endif
    unsigned byte = 0;
    for (int k = 0; k < count; k++)
        byte |= unsigned(pixels[k] > 0x00FFFFFFu) << k;
    return (unsigned char)byte;
}

}  // namespace

void X11Backend::findSeeThroughWays()
{
    const char *asked = std::getenv("MARSH_X11_SEE_THROUGH");
    std::string choice = asked ? asked : "";
    if (choice == "alpha")
        choice_ = Choice::Alpha;
    else if (choice == "shape")
        choice_ = Choice::Shape;
    else if (choice == "copy")
        choice_ = Choice::Copy;
    else if (!choice.empty() && choice != "auto")
        std::fprintf(stderr, "marsh: MARSH_X11_SEE_THROUGH=%s is not auto, alpha, shape or copy; using auto\n",
                     choice.c_str());
    int event = 0, error = 0;
    hasShape_ = XShapeQueryExtension(dpy_, &event, &error);
    const char *unmanaged = std::getenv("MARSH_X11_UNMANAGED");
    if (unmanaged && (std::strcmp(unmanaged, "yes") == 0 || std::strcmp(unmanaged, "no") == 0)) {
        framelessUnmanaged_ = unmanaged[0] == 'y' ? Knows::Yes : Knows::No;
    } else if (unmanaged && *unmanaged && std::strcmp(unmanaged, "auto") != 0) {
        std::fprintf(stderr, "marsh: MARSH_X11_UNMANAGED=%s is not auto, yes or no; using auto\n", unmanaged);
    }
    XVisualInfo info{};
    if (XMatchVisualInfo(dpy_, screen_, 32, TrueColor, &info) && info.red_mask == 0xFF0000 &&
        info.green_mask == 0xFF00 && info.blue_mask == 0xFF) {
        argbVisual_ = info.visual;
        argbColormap_ = XCreateColormap(dpy_, root_, argbVisual_, AllocNone);
    }
}

// Once the first window has been mapped (two round trips that the first picture need
// not wait for): from then on a compositing manager that comes or goes is followed.
// One that went in the meantime is looked for at once.
void X11Backend::watchCompositor()
{
    if (watchingCompositor_)
        return;
    watchingCompositor_ = true;
    int error = 0;
    hasFixes_ = XFixesQueryExtension(dpy_, &fixesEvent_, &error);
    if (!hasFixes_)
        return;
    XFixesSelectSelectionInput(dpy_, root_, compositorSelection_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    compositorChanged();
}

bool X11Backend::desktopLive() const { return choice_ != Choice::Copy && (hasShape_ || argbVisual_); }

bool X11Backend::compositorRunning() { return XGetSelectionOwner(dpy_, compositorSelection_) != None; }

SeeThrough X11Backend::chooseWay(const WindowSpec &shape, bool composited)
{
    if (!shape.hasCoverage || !desktopLive())
        return SeeThrough::Copy;
    bool alpha = argbVisual_ && (choice_ == Choice::Alpha || (choice_ == Choice::Auto && composited));
    if (alpha || !hasShape_)
        return SeeThrough::Alpha;
    return SeeThrough::Shape;
}

namespace {

// Window managers (by the name they give themselves) that frame or shadow every window
// they manage, whatever it asks for: weston's X window manager draws its frame around
// a window that wants none.
constexpr const char *FRAMING_MANAGERS[] = {"Weston WM"};

// Window managers under which a bubble is one of their windows, transient for its
// figure: they keep a transient directly above its owner and do not lift the owner
// when one opens. An unmanaged bubble does not stay where it is put under them:
// mutter keeps unmanaged windows in a layer of their own above all it manages and
// restacks them there, and KWin puts a window raised over the figure under the
// bubble. xfwm4 raises the owner with a new transient, out from under a window that
// covers it; there, as under openbox, an unmanaged bubble keeps the place it is given.
constexpr const char *OWNER_KEEPING_MANAGERS[] = {"GNOME Shell", "Mutter", "KWin"};

}  // namespace

// Menus are never managed; bubbles only where an unmanaged one would float above the
// windows that cover its figure (on Xwayland, see onXwayland, and under the managers
// above). A frameless window that shows the desktop through it is an ordinary managed
// window (it can be raised, lowered and given the keyboard as any other), except under
// a window manager that would frame it anyway: there it is left unmanaged, shown
// exactly as drawn, and floats above the rest.
bool X11Backend::unmanaged(const WindowSpec &shape, SeeThrough way)
{
    if (shape.kind == WindowKind::Popup) {
        if (shape.role != "bubble" || windowManager().empty() || managerFramesEverything())
            return true;
        const std::string &manager = windowManager();
        return !onXwayland() && std::find(std::begin(OWNER_KEEPING_MANAGERS), std::end(OWNER_KEEPING_MANAGERS),
                                          manager) == std::end(OWNER_KEEPING_MANAGERS);
    }
    if (way == SeeThrough::Copy || !shape.borderless ||
        (shape.kind != WindowKind::Normal && shape.kind != WindowKind::Icon))
        return false;
    return managerFramesEverything();
}

bool X11Backend::managerFramesEverything()
{
    if (framelessUnmanaged_ == Knows::Unasked) {
        const std::string &manager = windowManager();
        framelessUnmanaged_ = std::find(std::begin(FRAMING_MANAGERS), std::end(FRAMING_MANAGERS), manager) !=
                                      std::end(FRAMING_MANAGERS)
                                  ? Knows::Yes
                                  : Knows::No;
    }
    return framelessUnmanaged_ == Knows::Yes;
}

// A Wayland compositor shows the unmanaged windows of Xwayland above all others, its
// own and X ones alike, whatever their X stacking: there a bubble is managed (a
// window of its figure's, kept above it by the window manager) so that a window that
// covers the figure covers its bubble too. Asked when the first bubble opens.
bool X11Backend::onXwayland()
{
    if (xwayland_ != Knows::Unasked)
        return xwayland_ == Knows::Yes;
    xwayland_ = Knows::No;
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(dpy_, "XWAYLAND", &opcode, &event, &error)) {
        xwayland_ = Knows::Yes;
        return true;
    }
    // Older servers say so only in the names of their outputs.
    if (!XRRQueryExtension(dpy_, &event, &error))
        return false;
    XRRScreenResources *screens = XRRGetScreenResourcesCurrent(dpy_, root_);
    for (int i = 0; screens && i < screens->noutput && xwayland_ == Knows::No; i++) {
        XRROutputInfo *output = XRRGetOutputInfo(dpy_, screens, screens->outputs[i]);
        if (output && std::strncmp(output->name, "XWAYLAND", 8) == 0)
            xwayland_ = Knows::Yes;
        if (output)
            XRRFreeOutputInfo(output);
    }
    if (screens)
        XRRFreeScreenResources(screens);
    return xwayland_ == Knows::Yes;
}

// The compositing manager came or went: an alpha window without one would show its
// transparent pixels black, so it is cut to its coverage as a shaped window is.
void X11Backend::compositorChanged()
{
    if (compositorRunning())
        return;
    for (auto &[handle, w] : windows_)
        if (w.way == SeeThrough::Alpha && (w.stickyShape || !w.boundingShape)) {
            w.boundingShape = true;
            w.stickyShape = false;
            exactShapeFromImage(w);
            sendShape(w);
        }
}

// An alpha window's image holds its whole picture with coverage as alpha, unless a kept
// picture is shown: that one is read back from the server, coverage in the top byte too.
void X11Backend::exactShapeFromImage(XWin &w)
{
    if (!w.image || !w.image->data || w.shapeBits.empty())
        return;
    XImage *kept = w.pictures.shown >= 0 ? readKept(w, w.pictures.shown) : nullptr;
    const XImage *from = kept ? kept : w.image;
    const std::size_t imageStride = std::size_t(from->bytes_per_line);
    for (int y = 0; y < w.box.h; y++) {
        const auto *row = reinterpret_cast<const uint32_t *>(from->data + std::size_t(y) * imageStride);
        unsigned char *bits = &w.shapeBits[std::size_t(y) * std::size_t(w.shapeStride)];
        for (int b = 0; b * 8 < w.box.w; b++)
            bits[b] = coverageByte(row + std::size_t(b) * 8, std::min(8, w.box.w - b * 8));
    }
    if (kept)
        XDestroyImage(kept);
}

void X11Backend::prepareShape(XWin &w, bool composited)
{
    freeShape(w);
    if (w.way == SeeThrough::Copy)
        return;
    w.shapeStride = (w.box.w + 7) / 8;
    w.shapeBits.assign(std::size_t(w.shapeStride) * std::size_t(w.box.h), 0);
    w.shapeChanged = true;
    w.boundingShape = w.way == SeeThrough::Shape || w.managed || !composited;
    w.stickyShape = w.way == SeeThrough::Alpha && composited;
}

void X11Backend::freeShape(XWin &w)
{
    w.shapeBits.clear();
    w.shapeStride = 0;
    w.shapeOf = -1;
}

// A byte at a time: the pixels of the area a byte holds are set from coverage, the
// others left alone. A sticky shape only grows (see XWin::stickyShape). What changed
// is sent by the caller (sendShape), once the picture is on its way.
void X11Backend::noteCoverage(XWin &w, const Box &area, const uint32_t *pixels, std::size_t stride)
{
    if (w.way == SeeThrough::Copy || area.empty())
        return;
    const int firstByte = area.x >> 3, lastByte = (area.x + area.w - 1) >> 3;
    for (int y = area.y; y < area.y + area.h; y++) {
        const uint32_t *row = pixels + std::size_t(y) * stride;
        unsigned char *bits = &w.shapeBits[std::size_t(y) * std::size_t(w.shapeStride)];
        for (int b = firstByte; b <= lastByte; b++) {
            const int from = std::max(b * 8, area.x), to = std::min(b * 8 + 8, area.x + area.w);
            const auto inArea = (unsigned char)(((1u << (to - from)) - 1) << (from - b * 8));
            const auto now = (unsigned char)(coverageByte(row + from, to - from) << (from - b * 8));
            const auto was = bits[b];
            const auto next = (unsigned char)(w.stickyShape ? was | now : (was & ~inArea) | now);
            if (next != was) {
                bits[b] = next;
                w.shapeChanged = true;
            }
        }
    }
}

// The covered pixels as banded rectangles (Bands). Rectangles rather than a bitmap: Xlib
// watches every one-plane pixmap and image for a cursor in the making, which loads the
// cursor library and reads the resource files before the first shape can go out.
std::vector<XRectangle> X11Backend::shapeRectangles(const std::vector<unsigned char> &bits, const XWin &w) const
{
    Bands bands;
    for (int y = 0; y < w.box.h; y++) {
        const unsigned char *line = &bits[std::size_t(y) * std::size_t(w.shapeStride)];
        for (int x = 0; x < w.box.w;) {
            if (!((line[x >> 3] >> (x & 7)) & 1)) {
                // A whole empty byte at once: most of a figure's box is empty.
                x = (x & 7) == 0 && line[x >> 3] == 0 ? x + 8 : x + 1;
                continue;
            }
            const int from = x;
            while (x < w.box.w && ((line[x >> 3] >> (x & 7)) & 1))
                x = (x & 7) == 0 && line[x >> 3] == 0xFF && x + 8 <= w.box.w ? x + 8 : x + 1;
            bands.add(from, y, x - from);
        }
        bands.endRow();
    }
    return std::move(bands.rectangles);
}

void X11Backend::sendShape(XWin &w)
{
    if (w.way == SeeThrough::Copy || w.shapeBits.empty())
        return;
    std::vector<XRectangle> rectangles = shapeRectangles(w.shapeBits, w);
    // A window takes input only within its bounding shape too: one shape is enough,
    // and each costs the server the whole window's region anew.
    XShapeCombineRectangles(dpy_, w.id, shapeKind(w), 0, 0, rectangles.data(), int(rectangles.size()), ShapeSet,
                            YXBanded);
    w.shapeChanged = false;
    w.shapeOf = -1;
}

bool X11Backend::windowCoverage(WindowHandle handle, std::vector<uint8_t> &bits, int &width, int &height)
{
    std::lock_guard lock(mutex_);
    XWin *w = find(handle);
    if (!w || w->way == SeeThrough::Copy || w->shapeBits.empty())
        return false;
    width = w->box.w;
    height = w->box.h;
    bits.assign(std::size_t(width) * std::size_t(height), 0);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            bits[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                (w->shapeBits[std::size_t(y) * std::size_t(w->shapeStride) + std::size_t(x >> 3)] >> (x & 7)) & 1;
    return true;
}

bool X11Backend::windowAlpha(WindowHandle handle)
{
    std::lock_guard lock(mutex_);
    XWin *w = find(handle);
    return w && w->way == SeeThrough::Alpha;
}

}  // namespace marsh::display
