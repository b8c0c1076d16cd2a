// The X11 display's pictures on the server. Every window has a pixmap as its
// background that holds its whole picture: the server repaints from it whatever it
// exposes (a window taken away from above, a shape that grows, the map itself), so no
// exposure has to travel to us and back, and a window shows its first picture the
// moment it is mapped. A picture that a window shows again and again, as an animation
// does, is kept in a pixmap of its own (with its shape as a region); showing it again
// is then a change of background and a repaint of what changed, where an upload of the
// whole picture and of its shape would be.
//
// Start reading at showPicture, then recall (is this picture kept?) and keep (when is
// one kept). Pictures are told apart by their words, never by their key alone, so a
// key that two pictures share can cost time but never show the wrong one.
#include "x11.h"

#include <algorithm>
#include <cstring>

namespace marsh::display {

namespace {

// What one window may keep on the server (and, for the exact comparison, on our side):
// the frames of a figure of a few hundred pixels square, a long animation or a large
// window much fewer.
constexpr std::size_t KEPT_BUDGET = 16u << 20;

// A key for a picture: running sums of its words four lanes wide, and sums of those, so
// that both what the words are and where they stand count. Cheap enough for every frame
// (a few microseconds for a figure of 168 x 208); only ever a hint, see recall.
uint64_t pictureKey(const uint32_t *pixels, std::size_t stride, int width, int height)
{
    typedef uint32_t Lanes __attribute__((vector_size(16)));
    Lanes sum = {1, 2, 3, 4}, sumOfSums = {};
    for (int y = 0; y < height; y++) {
        const uint32_t *row = pixels + std::size_t(y) * stride;
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            Lanes v;
            std::memcpy(&v, row + x, sizeof v);
            sum += v;
            sumOfSums += sum;
        }
        for (; x < width; x++) {
            sum[0] += row[x];
            sumOfSums[0] += sum[0];
        }
    }
    uint64_t key = uint64_t(width) << 32 | uint32_t(height);
    for (int i = 0; i < 4; i++) {
        key = (key ^ (uint64_t(sum[i]) << 32 | sumOfSums[i])) * 0x9E3779B97F4A7C15ull;
        key ^= key >> 29;
    }
    return key;
}

bool samePicture(const KeptPicture &kept, const uint32_t *pixels, std::size_t stride, int width, int height)
{
    for (int y = 0; y < height; y++)
        if (std::memcmp(&kept.words[std::size_t(y) * std::size_t(width)], pixels + std::size_t(y) * stride,
                        std::size_t(width) * 4) != 0)
            return false;
    return true;
}

}  // namespace

void X11Backend::makePictures(XWin &w)
{
    w.scratch = XCreatePixmap(dpy_, root_, unsigned(w.box.w), unsigned(w.box.h), unsigned(w.depth));
    // A new pixmap holds whatever the server's memory held: it starts transparent (or
    // black), as the window did.
    XFillRectangle(dpy_, w.scratch, gcFor(w), 0, 0, unsigned(w.box.w), unsigned(w.box.h));
    w.scratchCurrent = true;
    w.imageBehind = false;
    w.pictures = PictureMemory{};
    w.pictures.looking = !w.usesShm;  // a picture that large is not kept
    setBackground(w, w.scratch);
}

void X11Backend::freePictures(XWin &w)
{
    for (KeptPicture &kept : w.pictures.kept) {
        XFreePixmap(dpy_, kept.pixmap);
        if (kept.shape)
            XFixesDestroyRegion(dpy_, kept.shape);
    }
    w.pictures = PictureMemory{};
    if (w.scratch)
        XFreePixmap(dpy_, w.scratch);
    w.scratch = 0;
    w.background = 0;
    w.shapeOf = -1;
}

void X11Backend::setBackground(XWin &w, Pixmap pixmap)
{
    if (w.background == pixmap)
        return;
    XSetWindowBackgroundPixmap(dpy_, w.id, pixmap);
    w.background = pixmap;
}

// The picture (whose changed part is area) goes to the server and becomes the window's
// background, then the shape that goes with it (what that uncovers is painted from the
// new picture), and the window is repainted where the picture changed.
void X11Backend::showPicture(XWin &w, const Box &area, const uint32_t *pixels, std::size_t stride)
{
    uint64_t key = 0;
    bool keyed = false;
    const int index = recall(w, pixels, stride, key, keyed);
    const int before = w.pictures.shown;
    const Pixmap from = index >= 0 ? takeKept(w, index) : takeNew(w, area, pixels, stride);
    if (reshape(w, index, area, pixels, stride)) {
        // The server paints what a new shape uncovers from the background, and all of it
        // lies in the changed part that the copy below paints at once: without a
        // background while the shape changes it is painted only once.
        setBackground(w, None);
        sendShapeOf(w, index);
    }
    setBackground(w, from);
    XCopyArea(dpy_, from, w.id, gcFor(w), area.x, area.y, unsigned(area.w), unsigned(area.h), area.x, area.y);
    if (index < 0 && keyed && w.pictures.looking && seenRecently(w, key))
        keep(w, pixels, stride, key);
    if (before >= 0 && w.pictures.shown >= 0)
        w.pictures.kept[std::size_t(before)].next = w.pictures.shown;
}

// The kept picture that this one is, or -1. The one that followed the picture shown now
// last time is compared first: an animation that runs on needs no key at all.
int X11Backend::recall(XWin &w, const uint32_t *pixels, std::size_t stride, uint64_t &key, bool &keyed)
{
    PictureMemory &memory = w.pictures;
    if (!memory.looking && memory.kept.empty())
        return -1;
    const int width = w.box.w, height = w.box.h;
    if (memory.shown >= 0) {
        const int likely = memory.kept[std::size_t(memory.shown)].next;
        if (likely >= 0 && samePicture(memory.kept[std::size_t(likely)], pixels, stride, width, height))
            return likely;
    }
    key = pictureKey(pixels, stride, width, height);
    keyed = true;
    for (std::size_t i = 0; i < memory.kept.size(); i++)
        if (memory.kept[i].key == key && samePicture(memory.kept[i], pixels, stride, width, height))
            return int(i);
    return -1;
}

// A kept picture needs nothing of the image: it is on the server already.
Pixmap X11Backend::takeKept(XWin &w, int index)
{
    w.pictures.shown = index;
    w.pictures.unrepeated = 0;
    w.scratchCurrent = false;
    w.imageBehind = true;
    return w.pictures.kept[std::size_t(index)].pixmap;
}

// Only the changed part is sent; the scratch first takes the rest from the picture
// shown now, when that is a kept one. An image that kept pictures left behind is
// brought up to this picture whole, so that it always holds the last one sent.
Pixmap X11Backend::takeNew(XWin &w, const Box &area, const uint32_t *pixels, std::size_t stride)
{
    if (w.borrowsPicture) {
        w.image->data = reinterpret_cast<char *>(const_cast<uint32_t *>(pixels));
        w.image->bytes_per_line = int(stride * 4);
    } else {
        copyIntoImage(w, w.imageBehind ? Box{0, 0, w.box.w, w.box.h} : area, pixels, stride);
    }
    w.imageBehind = false;
    if (!w.scratchCurrent) {
        XCopyArea(dpy_, w.background, w.scratch, gcFor(w), 0, 0, unsigned(w.box.w), unsigned(w.box.h), 0, 0);
        w.scratchCurrent = true;
    }
    putImage(w, w.scratch, area);
    w.pictures.shown = -1;
    return w.scratch;
}

// Brings the shape's bits to this picture's coverage; true when the server's shape must
// change with them.
bool X11Backend::reshape(XWin &w, int index, const Box &area, const uint32_t *pixels, std::size_t stride)
{
    if (w.way == SeeThrough::Copy)
        return false;
    if (index >= 0) {
        const KeptPicture &kept = w.pictures.kept[std::size_t(index)];
        // A shape that only grows holds this picture's coverage since it was first shown.
        if (w.stickyShape || w.shapeOf == index)
            return false;
        if (kept.shape) {
            if (w.shapeBits == kept.shapeBits) {
                w.shapeOf = index;
                return false;
            }
            w.shapeBits = kept.shapeBits;
            return true;
        }
    }
    noteCoverage(w, area, pixels, stride);
    return w.shapeChanged;
}

void X11Backend::sendShapeOf(XWin &w, int index)
{
    const XserverRegion kept = index >= 0 ? w.pictures.kept[std::size_t(index)].shape : 0;
    if (!kept) {
        sendShape(w);
        return;
    }
    XFixesSetWindowShapeRegion(dpy_, w.id, shapeKind(w), 0, 0, kept);
    w.shapeChanged = false;
    w.shapeOf = index;
}

// Notes the key among the recent ones; true when it was there already. A window that
// has shown as many new pictures in a row as it could keep (or remembers), and keeps
// none, is not one whose pictures come round again: it stops looking.
bool X11Backend::seenRecently(XWin &w, uint64_t key)
{
    PictureMemory &memory = w.pictures;
    const std::size_t bytes = std::size_t(w.box.w) * std::size_t(w.box.h) * 4 * 2;
    const int fits = int(std::min<std::size_t>(KEPT_BUDGET / bytes, PictureMemory::RECENT_KEYS));
    bool seen = false;
    for (int i = 0; i < memory.recentCount && !seen; i++)
        seen = memory.recent[std::size_t(i)] == key;
    if (seen) {
        memory.unrepeated = 0;
        return true;
    }
    memory.recent[std::size_t(memory.recentAt)] = key;
    memory.recentAt = (memory.recentAt + 1) % PictureMemory::RECENT_KEYS;
    memory.recentCount = std::min(memory.recentCount + 1, PictureMemory::RECENT_KEYS);
    if (++memory.unrepeated >= fits && memory.kept.empty())
        memory.looking = false;
    return false;
}

// The picture now in the scratch is copied on the server into a pixmap of its own; on
// our side its words are kept to recognise it by. Once the budget is spent, pictures
// that come later are sent as they come.
void X11Backend::keep(XWin &w, const uint32_t *pixels, std::size_t stride, uint64_t key)
{
    PictureMemory &memory = w.pictures;
    const std::size_t width = std::size_t(w.box.w), height = std::size_t(w.box.h);
    const std::size_t bytes = width * height * 4 * 2;  // here and on the server, as in seenRecently
    if (memory.keptBytes + bytes > KEPT_BUDGET) {
        memory.looking = false;
        return;
    }
    KeptPicture kept;
    kept.key = key;
    kept.words.resize(width * height);
    for (std::size_t y = 0; y < height; y++)
        std::memcpy(&kept.words[y * width], pixels + y * stride, width * 4);
    kept.pixmap = XCreatePixmap(dpy_, root_, unsigned(width), unsigned(height), unsigned(w.depth));
    XCopyArea(dpy_, w.scratch, kept.pixmap, gcFor(w), 0, 0, unsigned(width), unsigned(height), 0, 0);
    if (hasFixes_ && w.way != SeeThrough::Copy && !w.stickyShape) {
        std::vector<XRectangle> rectangles = shapeRectangles(w.shapeBits, w);
        kept.shape = XFixesCreateRegion(dpy_, rectangles.data(), int(rectangles.size()));
        kept.shapeBits = w.shapeBits;
    }
    memory.keptBytes += bytes;
    memory.kept.push_back(std::move(kept));
    memory.shown = int(memory.kept.size()) - 1;
    // The server's shape is this picture's: it was sent for it just now, or stood.
    if (memory.kept.back().shape)
        w.shapeOf = memory.shown;
}

}  // namespace marsh::display
