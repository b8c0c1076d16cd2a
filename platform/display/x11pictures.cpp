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
// one kept). Pictures are told apart by a digest of all their words (see Digests).
#include "x11.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace marsh::display {

namespace {

// What one window may keep on the server: the frames of a figure of a few hundred
// pixels square, a long animation or a large window much fewer.
constexpr std::size_t KEPT_BUDGET = 8u << 20;

// ---- Digests ------------------------------------------------------------------------
//
// A picture is recognised by a digest of its words rather than by a copy of them: the
// copies were most of the memory a figure's window held (two megabytes for sixteen
// frames of 168 x 208). The words go in 16 bytes at a time into four pairs of 64-bit
// sums, each 16 bytes multiplied half by half after a key of its place is mixed in and
// also added as they are to the other sum of the pair; the sums are stirred after every
// row and every 1 kB of one, so that where a word stands counts as much as what it is.
// The two halves of the digest fold the eight sums apart, each with its own keys.
//
// Why two pictures that differ are not taken for one another: digests are only ever
// compared between pictures of the same window, of the same size and pixel format, and
// a window keeps at most a few dozen. For pictures that are not made to collide, two
// digests of 128 bits agree by chance about once in 2^128 comparisons, some 10^30 times
// rarer than a failing memory bit. A picture made to collide (a GIF built for it) could
// at worst show one of the window's own earlier pictures in its place, which whoever
// made the file could have drawn anyway.

typedef uint64_t Pair __attribute__((vector_size(16)));

constexpr std::size_t PAIRS = 4;               // a stripe: 64 bytes of a row
constexpr std::size_t STRIPES_STIRRED = 16;    // stripes between stirs in a long row
constexpr uint64_t STIR_FACTOR = 0x9E3779B1u;  // odd: the stir is one-to-one

// The keys: one pair per place in a run of stripes, a set for the stirs after rows and
// runs, and the fold's. From splitmix64, so they are fixed and have no pattern.
struct DigestKeys {
    std::array<uint64_t, STRIPES_STIRRED * PAIRS * 2> places{};
    std::array<uint64_t, PAIRS * 2> afterRun{}, afterRow{};
    std::array<uint64_t, PAIRS * 2> foldA{}, foldB{};
};

constexpr uint64_t splitmix(uint64_t &state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

constexpr DigestKeys makeDigestKeys()
{
    DigestKeys keys;
    uint64_t state = 0x243F6A8885A308D3ull;
    for (auto *set : {&keys.afterRun, &keys.afterRow, &keys.foldA, &keys.foldB})
        for (uint64_t &k : *set)
            k = splitmix(state);
    for (uint64_t &k : keys.places)
        k = splitmix(state);
    return keys;
}

constexpr DigestKeys DIGEST_KEYS = makeDigestKeys();

Pair pairAt(const uint64_t *words)
{
    Pair p;
    std::memcpy(&p, words, sizeof p);
    return p;
}

// Each lane's low 32 bits times its high 32 bits, in full: one instruction where the
// machine has it, three for the compiler's general 64-bit multiply.
Pair halvesMultiplied(Pair d)
{
#if defined(__SSE2__)
    return Pair(_mm_mul_epu32(__m128i(d), __m128i(d >> 32)));
#else
    constexpr uint64_t LOW_HALF = 0xFFFFFFFFu;  // of a 64-bit lane
    return (d & LOW_HALF) * (d >> 32);
#endif
}

// Each lane times the stir's 32-bit factor, modulo 2^64: two 32-bit multiplies where the
// machine has them, where the compiler's general form is a chain of shifts and adds.
Pair timesStirFactor(Pair s)
{
#if defined(__SSE2__)
    const __m128i factor = _mm_set1_epi64x(STIR_FACTOR);
    const Pair low = Pair(_mm_mul_epu32(__m128i(s), factor));
    const Pair high = Pair(_mm_mul_epu32(__m128i(s >> 32), factor));
    return low + (high << 32);
#else
    return s * STIR_FACTOR;
#endif
}

struct DigestSums {
    std::array<Pair, PAIRS> sums = {Pair{1, 2}, Pair{3, 4}, Pair{5, 6}, Pair{7, 8}};

    // A stripe of 64 bytes at its place among the stripes since the last stir.
    // The loops here are unrolled so that every sum has a fixed place and stays in a
    // register through the whole picture, instead of going back to memory after each pair.
    void add(const unsigned char *bytes, std::size_t place)
    {
        const uint64_t *keys = &DIGEST_KEYS.places[place * PAIRS * 2];
#pragma GCC unroll 4
        for (std::size_t i = 0; i < PAIRS; i++) {
            Pair words;
            std::memcpy(&words, bytes + 16 * i, sizeof words);
            sums[i] += halvesMultiplied(words ^ pairAt(keys + 2 * i));
            sums[i] += __builtin_shufflevector(words, words, 1, 0);
        }
    }

    void stir(const std::array<uint64_t, PAIRS * 2> &keys)
    {
#pragma GCC unroll 4
        for (std::size_t i = 0; i < PAIRS; i++) {
            Pair s = sums[i];
            s ^= s >> 47;
            s ^= pairAt(&keys[2 * i]);
            sums[i] = timesStirFactor(s);
        }
    }

    uint64_t fold(uint64_t seed, const std::array<uint64_t, PAIRS * 2> &keys, bool backwards) const
    {
        uint64_t h = seed;
#pragma GCC unroll 8
        for (std::size_t n = 0; n < PAIRS * 2; n++) {
            const std::size_t at = backwards ? PAIRS * 2 - 1 - n : n;
            uint64_t state = h ^ sums[at / 2][at % 2] ^ keys[n];
            h = splitmix(state);
        }
        return h;
    }
};

PictureDigest pictureDigest(const uint32_t *pixels, std::size_t stride, int width, int height)
{
    DigestSums d;
    const std::size_t rowBytes = std::size_t(width) * 4;
    for (int y = 0; y < height; y++) {
        const auto *row = reinterpret_cast<const unsigned char *>(pixels + std::size_t(y) * stride);
        std::size_t at = 0;
        std::size_t place = 0;
        for (; at + 64 <= rowBytes; at += 64) {
            d.add(row + at, place);
            if (++place == STRIPES_STIRRED) {
                d.stir(DIGEST_KEYS.afterRun);
                place = 0;
            }
        }
        // The rest of the row as a stripe of its own, padded with zeros: all rows of the
        // pictures compared are as long, so the padding cannot make two of them alike.
        std::array<unsigned char, 64> rest{};
        if (at < rowBytes) {
            std::memcpy(rest.data(), row + at, rowBytes - at);
            d.add(rest.data(), place);
        }
        d.stir(DIGEST_KEYS.afterRow);
    }
    const uint64_t size = uint64_t(uint32_t(width)) << 32 | uint32_t(height);
    return {d.fold(size, DIGEST_KEYS.foldA, false), d.fold(~size, DIGEST_KEYS.foldB, true)};
}

// The digest of the pixels in one part of a picture: the part's size goes into it, its
// place must be compared apart.
PictureDigest partDigest(const uint32_t *pixels, std::size_t stride, const Box &part)
{
    return pictureDigest(pixels + std::size_t(part.y) * stride + std::size_t(part.x), stride, part.w, part.h);
}

bool sameBox(const Box &a, const Box &b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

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
    PictureDigest digest;
    bool digested = false;
    const int index = recall(w, area, pixels, stride, digest, digested);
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
    if (index < 0 && digested && w.pictures.looking && seenRecently(w, digest.a))
        keep(w, digest);
    if (before >= 0 && w.pictures.shown >= 0)
        noteNext(w, before, area, pixels, stride);
}

// The picture now shown follows the kept one before; what changed between them is area.
void X11Backend::noteNext(XWin &w, int before, const Box &area, const uint32_t *pixels, std::size_t stride)
{
    KeptPicture &from = w.pictures.kept[std::size_t(before)];
    if (from.next == w.pictures.shown && sameBox(from.nextArea, area))
        return;
    from.next = w.pictures.shown;
    from.nextArea = area;
    from.nextPart = partDigest(pixels, stride, area);
}

// The kept picture that this one is, or -1. The one that followed the picture shown now
// last time is tried first: an animation that runs on finds it at once.
//
// It is tried on the changed part alone when that is the part that changed last time:
// outside it this picture is the one shown now (whatever changes is reported), and so
// is the one that followed, which then differs from this one nowhere if it agrees in
// the part. That is about half the words of a figure that moves across its window.
int X11Backend::recall(XWin &w, const Box &area, const uint32_t *pixels, std::size_t stride, PictureDigest &digest,
                       bool &digested)
{
    PictureMemory &memory = w.pictures;
    if (!memory.looking && memory.kept.empty())
        return -1;
    const KeptPicture *now = memory.shown >= 0 ? &memory.kept[std::size_t(memory.shown)] : nullptr;
    if (now && now->next >= 0 && sameBox(now->nextArea, area) && partDigest(pixels, stride, area) == now->nextPart)
        return now->next;
    digest = pictureDigest(pixels, stride, w.box.w, w.box.h);
    digested = true;
    if (now && now->next >= 0 && memory.kept[std::size_t(now->next)].digest == digest)
        return now->next;
    for (std::size_t i = 0; i < memory.kept.size(); i++)
        if (memory.kept[i].digest == digest)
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

// Notes the key (half a digest: a hint is enough to decide what to keep) among the recent
// ones; true when it was there already. A window that
// has shown as many new pictures in a row as it could keep (or remembers), and keeps
// none, is not one whose pictures come round again: it stops looking.
bool X11Backend::seenRecently(XWin &w, uint64_t key)
{
    PictureMemory &memory = w.pictures;
    const std::size_t bytes = std::size_t(w.box.w) * std::size_t(w.box.h) * 4;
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
// our side only its digest is kept to recognise it by. Once the budget is spent,
// pictures that come later are sent as they come.
void X11Backend::keep(XWin &w, const PictureDigest &digest)
{
    PictureMemory &memory = w.pictures;
    const std::size_t width = std::size_t(w.box.w), height = std::size_t(w.box.h);
    const std::size_t bytes = width * height * 4;  // on the server, as in seenRecently
    if (memory.keptBytes + bytes > KEPT_BUDGET) {
        memory.looking = false;
        return;
    }
    KeptPicture kept;
    kept.digest = digest;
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

// A kept picture's words as the server holds them, for the rare times our side needs
// them again (the caller destroys the image); NULL when the server cannot give them.
XImage *X11Backend::readKept(XWin &w, int index)
{
    const KeptPicture &kept = w.pictures.kept[std::size_t(index)];
    return XGetImage(dpy_, kept.pixmap, 0, 0, unsigned(w.box.w), unsigned(w.box.h), AllPlanes, ZPixmap);
}

}  // namespace marsh::display
