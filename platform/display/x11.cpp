// The X11 display's connection and pictures: opening and closing the connection, the
// error handlers that keep an X error from ending the program, the copy of the desktop
// under see-through windows, the present path that takes intuition's pictures to the
// server (through shared memory where the server can see ours), and the hand-over of
// web addresses to the desktop's opener (opener.cpp).
//
// Start reading at makeX11Backend (at the bottom) and X11Backend's constructor; the
// class and the other stages are described in x11.h. A shared image must never
// be written while the server may still be reading the previous picture from it.
#include "x11.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <errno.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace marsh::display {

namespace {

constexpr int MOST_TEXT_SCALE = 400;

// A positive number and nothing else, or 0.
double positiveNumber(const char *text)
{
    if (!text || !*text)
        return 0;
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    while (end && (*end == ' ' || *end == '\t'))
        end++;
    return end && *end == 0 && value > 0 && std::isfinite(value) ? value : 0;
}

// The value of Xft.dpi in the database's lines of "name:\tvalue", or 0.
double xftDpi(const char *resources)
{
    constexpr char NAME[] = "Xft.dpi:";
    for (const char *line = resources; line && *line;) {
        const char *end = std::strchr(line, '\n');
        const std::string text(line, end ? std::size_t(end - line) : std::strlen(line));
        if (text.compare(0, sizeof NAME - 1, NAME) == 0)
            return positiveNumber(text.c_str() + sizeof NAME - 1);
        line = end ? end + 1 : nullptr;
    }
    return 0;
}

}  // namespace

// Texts are never made smaller than the program's own sizes: those were chosen to be
// read on an ordinary screen.
int desktopTextScale(const char *resources, const char *gdkScale, const char *qtScale)
{
    double factor = positiveNumber(gdkScale);
    if (factor == 0)
        factor = positiveNumber(qtScale);
    if (factor == 0)
        factor = xftDpi(resources) / 96;
    return std::clamp(int(std::lround(factor * 100)), 100, MOST_TEXT_SCALE);
}

// The X error handlers are process-wide; they reach the backend through these.
std::atomic<int> lastXError{0};

namespace {

int onXError(Display *, XErrorEvent *event)
{
    lastXError = event->error_code;
    return 0;
}

}  // namespace

X11Backend::X11Backend(Display *dpy, std::string &why) : dpy_(dpy)
{
    screen_ = DefaultScreen(dpy_);
    root_ = RootWindow(dpy_, screen_);
    visual_ = DefaultVisual(dpy_, screen_);
    depth_ = DefaultDepth(dpy_, screen_);
    if (visual_->c_class != TrueColor || depth_ < 24) {
        why = displayText(DisplayText::NotTrueColour);
        return;
    }
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onIOError);
    XSetIOErrorExitHandler(dpy_, onIOErrorExit, this);
    standardPixels_ = visual_->red_mask == 0xFF0000 && visual_->green_mask == 0xFF00 && visual_->blue_mask == 0xFF;
    width_ = DisplayWidth(dpy_, screen_);
    height_ = DisplayHeight(dpy_, screen_);
    textScale_ = desktopTextScale(XResourceManagerString(dpy_), std::getenv("GDK_SCALE"),
                                  std::getenv("QT_SCALE_FACTOR"));
    internAtoms();
    // The window manager's restacking, which tied windows follow, shows on the root.
    XSelectInput(dpy_, root_, PropertyChangeMask);
    readStartupNotification();
    findSeeThroughWays();
    XFlush(dpy_);
    wake_ = std::make_unique<WakeThread>(ConnectionNumber(dpy_));
    ready_ = true;
}

X11Backend::~X11Backend()
{
    if (!ready_)
        return;  // the maker closes a display it could not use
    wake_.reset();
    std::lock_guard lock(mutex_);
    if (dead_) {
        // Nothing more reaches the server; what Xlib holds for us is freed.
        for (auto &[handle, w] : windows_)
            forgetImage(w);
        XCloseDisplay(dpy_);
        return;
    }
    for (auto &[handle, w] : windows_)
        dropWindow(w);
    if (busyCursor_)
        XFreeCursor(dpy_, busyCursor_);
    for (GC gc : {plainGc_, argbGc_})
        if (gc)
            XFreeGC(dpy_, gc);
    if (argbColormap_)
        XFreeColormap(dpy_, argbColormap_);
    XCloseDisplay(dpy_);
}

int X11Backend::onIOError(Display *)
{
    return 0;  // the exit handler below does the work; Xlib's default would exit
}

void X11Backend::onIOErrorExit(Display *, void *self)
{
    static_cast<X11Backend *>(self)->dead_ = true;
    Hub::get().displayLost(displayText(DisplayText::ConnectionLost).c_str());
}

void X11Backend::captureDesktop(const Box &wanted, uint32_t *pixels, std::size_t stride)
{
    ServerCall call(*this);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(vacated_, [&](const Vacated &v) { return now - v.when > VACATED_FOR; });
    Box box = wanted.intersect(screenBox());
    for (int y = 0; y < wanted.h; y++)
        std::fill_n(pixels + std::size_t(y) * stride, std::size_t(std::max(wanted.w, 0)), 0u);
    if (dead_ || box.empty())
        return;
    std::vector<uint32_t> live(std::size_t(box.w) * std::size_t(box.h));
    if (!readRoot(box, live.data()))
        return;
    if (desktop_.empty())
        desktop_.assign(std::size_t(width_) * std::size_t(height_), 0);
    if (desktopKnown_.empty())
        desktopKnown_.assign(std::size_t(width_) * std::size_t(height_), false);
    // Where one of our windows is showing, the desktop under it is what was seen there
    // before it came; elsewhere what the screen shows now. Rows that none of ours
    // crosses (at start-up: all of them) are taken whole.
    std::vector<Box> ours;
    for (const auto &[handle, w] : windows_)
        if (w.shown && !w.box.intersect(box).empty())
            ours.push_back(w.box.intersect(box));
    for (const Vacated &v : vacated_)
        if (!v.box.intersect(box).empty())
            ours.push_back(v.box.intersect(box));
    for (int y = 0; y < box.h; y++) {
        int sy = box.y + y;
        const uint32_t *from = &live[std::size_t(y) * std::size_t(box.w)];
        uint32_t *out = &pixels[std::size_t(sy - wanted.y) * stride + std::size_t(box.x - wanted.x)];
        std::size_t rowAt = std::size_t(sy) * std::size_t(width_) + std::size_t(box.x);
        bool crossed = std::any_of(ours.begin(), ours.end(), [&](const Box &b) { return sy >= b.y && sy < b.y + b.h; });
        if (!crossed) {
            std::copy_n(from, box.w, &desktop_[rowAt]);
            std::fill_n(desktopKnown_.begin() + std::ptrdiff_t(rowAt), box.w, true);
            std::copy_n(from, box.w, out);
            continue;
        }
        for (int x = 0; x < box.w; x++) {
            int sx = box.x + x;
            std::size_t at = rowAt + std::size_t(x);
            uint32_t c = from[x];
            if (std::any_of(ours.begin(), ours.end(), [&](const Box &b) { return b.contains(sx, sy); })) {
                if (desktopKnown_[at])
                    c = desktop_[at];
            } else {
                desktop_[at] = c;
                desktopKnown_[at] = true;
            }
            out[x] = c;
        }
    }
}

bool X11Backend::readRoot(const Box &box, uint32_t *out)
{
    lastXError = 0;
    XImage *image = XGetImage(dpy_, root_, box.x, box.y, unsigned(box.w), unsigned(box.h), AllPlanes, ZPixmap);
    if (!image)
        return false;
    auto channel = [](unsigned long pixel, unsigned long mask) -> uint32_t {
        if (!mask)
            return 0;
        int shift = __builtin_ctzl(mask);
        unsigned long top = mask >> shift;
        return uint32_t(((pixel & mask) >> shift) * 255 / top);
    };
    bool direct = standardPixels_ && image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    for (int y = 0; y < box.h; y++) {
        uint32_t *row = out + std::size_t(y) * std::size_t(box.w);
        if (direct) {
            const char *from = image->data + std::size_t(y) * std::size_t(image->bytes_per_line);
            copyColours(row, reinterpret_cast<const uint32_t *>(from), box.w);
            continue;
        }
        for (int x = 0; x < box.w; x++) {
            unsigned long p = XGetPixel(image, x, y);
            row[x] = channel(p, visual_->red_mask) << 16 | channel(p, visual_->green_mask) << 8 |
                     channel(p, visual_->blue_mask);
        }
    }
    XDestroyImage(image);
    return true;
}

void X11Backend::present(WindowHandle handle, const Box &dirty, const uint32_t *pixels, std::size_t stride)
{
    ServerCall call(*this);
    XWin *w = find(handle);
    if (!w || dead_ || !w->image)
        return;
    Box area = dirty.intersect(Box{0, 0, w->box.w, w->box.h});
    if (area.empty())
        return;
    showPicture(*w, area, pixels, stride);
    restackIfNeeded();
}

// Asked when the first picture large enough comes: most runs never have one, and the
// question is a round trip before the first picture otherwise.
bool X11Backend::sharedMemoryUsable()
{
    if (shm_ == Knows::Unasked)
        shm_ = XShmQueryExtension(dpy_) && !std::getenv("MARSH_X11_NO_SHM") ? Knows::Yes : Knows::No;
    return shm_ == Knows::Yes;
}

bool X11Backend::makeImage(XWin &w)
{
    unsigned width = unsigned(w.box.w), height = unsigned(w.box.h);
    if (std::size_t(width) * height * 4 >= SHARED_MEMORY_FROM && sharedMemoryUsable()) {
        w.image = XShmCreateImage(dpy_, w.visual, unsigned(w.depth), ZPixmap, nullptr, &w.shm, width, height);
        if (w.image) {
            std::size_t size = std::size_t(w.image->bytes_per_line) * height;
            w.shm.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
            void *at = w.shm.shmid >= 0 ? shmat(w.shm.shmid, nullptr, 0) : (void *)-1;
            if (at != (void *)-1) {
                w.shm.shmaddr = w.image->data = static_cast<char *>(at);
                w.shm.readOnly = False;
                lastXError = 0;
                bool attached = XShmAttach(dpy_, &w.shm);
                XSync(dpy_, False);
                // Marked for removal now, so it goes when both sides let go of it.
                shmctl(w.shm.shmid, IPC_RMID, nullptr);
                if (attached && lastXError == 0) {
                    w.usesShm = true;
                    std::memset(w.image->data, 0, size);
                    makePictures(w);
                    return true;
                }
                shmdt(at);
                shm_ = Knows::No;  // a server that cannot see our memory (remote): plain images from now on
            } else if (w.shm.shmid >= 0) {
                shmctl(w.shm.shmid, IPC_RMID, nullptr);
            }
            w.image->data = nullptr;
            XDestroyImage(w.image);
            w.image = nullptr;
        }
    }
    w.image = XCreateImage(dpy_, w.visual, unsigned(w.depth), ZPixmap, 0, nullptr, width, height, 32, 0);
    if (!w.image)
        return false;
    // Only a shaped window can show the bitmap's words as they are: where their top byte
    // is 0 the shape leaves them out. The others take them converted (copyIntoImage).
    w.borrowsPicture = w.way == SeeThrough::Shape && standardPixels_ && w.image->bits_per_pixel == 32 &&
                       w.image->byte_order == LSBFirst;
    if (!w.borrowsPicture) {
        w.plain.assign(std::size_t(w.image->bytes_per_line) * height, 0);
        w.image->data = w.plain.data();
    }
    makePictures(w);
    return true;
}

void X11Backend::freeImage(XWin &w)
{
    freePictures(w);
    if (!w.image)
        return;
    if (w.usesShm) {
        XShmDetach(dpy_, &w.shm);
        XSync(dpy_, False);
        shmdt(w.shm.shmaddr);
        w.usesShm = false;
    }
    w.image->data = nullptr;  // ours or intuition's, not Xlib's to free
    XDestroyImage(w.image);
    w.image = nullptr;
    w.borrowsPicture = false;
    w.plain.clear();
}

// Frees the image on our side only, for a connection that is gone.
void X11Backend::forgetImage(XWin &w)
{
    w.pictures = PictureMemory{};
    if (!w.image)
        return;
    if (w.usesShm)
        shmdt(w.shm.shmaddr);
    w.usesShm = false;
    w.image->data = nullptr;
    XDestroyImage(w.image);
    w.image = nullptr;
}

namespace {

// Coverage becomes alpha: premultiplied, so a pixel the desktop shows through is 0 in
// every channel, whatever colour the window's copy had there, and one of part coverage
// (a smooth edge) has its colour scaled by it.
uint32_t premultiplied(uint32_t pixel)
{
    const uint32_t a = pixel >> 24;
    uint32_t out = a << 24;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= (((pixel >> shift) & 0xFF) * a + 127) / 255 << shift;
    return out;
}

void copyAsAlpha(uint32_t *to, const uint32_t *from, int count)
{
    for (int x = 0; x < count; x++) {
        const uint32_t a = from[x] >> 24;
        to[x] = a == 0xFF ? from[x] : a ? premultiplied(from[x]) : 0u;
    }
}

// The top byte of a 24-bit window's pixels is padding to X, but Xwayland hands a window
// that no window manager frames to its compositor with that byte as alpha: a picture
// sent with it 0 is not seen at all. It goes out full.
void copyOpaque(uint32_t *to, const uint32_t *from, int count)
{
    typedef uint32_t Words __attribute__((vector_size(16)));
    const Words full = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        Words v;
        std::memcpy(&v, from + x, sizeof v);
        v |= full;
        std::memcpy(to + x, &v, sizeof v);
    }
    for (; x < count; x++)
        to[x] = from[x] | 0xFF000000u;
}

}  // namespace

void X11Backend::copyIntoImage(XWin &w, const Box &area, const uint32_t *pixels, std::size_t stride)
{
    XImage *image = w.image;
    bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                  (w.way == SeeThrough::Alpha || standardPixels_);
    for (int y = area.y; y < area.y + area.h; y++) {
        const uint32_t *from = pixels + std::size_t(y) * stride + std::size_t(area.x);
        if (direct) {
            auto *to = reinterpret_cast<uint32_t *>(image->data + std::size_t(y) * std::size_t(image->bytes_per_line)) +
                       area.x;
            if (w.way == SeeThrough::Alpha)
                copyAsAlpha(to, from, area.w);
            else
                copyOpaque(to, from, area.w);
            continue;
        }
        for (int x = 0; x < area.w; x++) {
            uint32_t c = from[x];
            auto scale = [](uint32_t v, unsigned long mask) {
                unsigned long out = 0;
                if (!mask)
                    return out;
                int shift = __builtin_ctzl(mask);
                unsigned long top = mask >> shift;
                out = ((unsigned long)v * top + 127) / 255;
                return out << shift;
            };
            unsigned long pixel = scale((c >> 16) & 0xFF, visual_->red_mask) |
                                  scale((c >> 8) & 0xFF, visual_->green_mask) | scale(c & 0xFF, visual_->blue_mask);
            XPutPixel(image, area.x + x, y, pixel);
        }
    }
}

// One context for each depth of window. Its copies between pixmaps ask for no
// exposure events: nothing is ever copied from a window.
GC X11Backend::gcFor(const XWin &w)
{
    GC &gc = w.depth == depth_ ? plainGc_ : argbGc_;
    if (!gc) {
        XGCValues values{};
        values.graphics_exposures = False;
        gc = XCreateGC(dpy_, w.id, GCGraphicsExposures, &values);
    }
    return gc;
}

void X11Backend::putImage(XWin &w, Drawable to, const Box &area)
{
    if (!w.image || !w.image->data)
        return;  // a borrowed picture before the first one was presented
    GC gc = gcFor(w);
    if (w.usesShm) {
        XShmPutImage(dpy_, to, gc, w.image, area.x, area.y, area.x, area.y, unsigned(area.w), unsigned(area.h), False);
        // The server reads our memory later; the next picture must not be written
        // into it before that has happened.
        XSync(dpy_, False);
    } else {
        XPutImage(dpy_, to, gc, w.image, area.x, area.y, area.x, area.y, unsigned(area.w), unsigned(area.h));
    }
}

void X11Backend::afterRequests()
{
    // With events still queued the main task reads them first, and asks afterwards.
    if (XEventsQueued(dpy_, QueuedAlready) == 0)
        askPastLastReply();
    XFlush(dpy_);
    if (XEventsQueued(dpy_, QueuedAlready) > 0 || (wake_ && wake_->takeOwedWake()))
        wakeMainTask();
}

// Xlib cannot know that the request it last had a reply for will have no more until
// the server sends something about a later one, and until then every flush asks the
// connection again: one empty read more for each picture of an animation, whose
// requests have no replies. An event sent to one of our own windows (it comes back to
// us alone, and nobody reads it) is that something. Queued only: the caller flushes.
bool X11Backend::askPastLastReply()
{
    const unsigned long lastRead = LastKnownRequestProcessed(dpy_);
    if (lastRead == lastEventSerial_ || lastRead == askedPast_ || windows_.empty())
        return false;
    askedPast_ = lastRead;
    XEvent echo{};
    echo.xclient.type = ClientMessage;
    echo.xclient.window = windows_.begin()->second.id;
    echo.xclient.format = 32;
    XSendEvent(dpy_, echo.xclient.window, False, NoEventMask, &echo);
    return true;
}

void X11Backend::beep()
{
    ServerCall call(*this);
    if (dead_)
        return;
    XBell(dpy_, 0);
}

bool X11Backend::displayedPixels(std::vector<uint32_t> &pixels, int &width, int &height)
{
    ServerCall call(*this);
    if (dead_)
        return false;
    XSync(dpy_, False);
    width = width_;
    height = height_;
    pixels.assign(std::size_t(width_) * std::size_t(height_), 0);
    return readRoot(screenBox(), pixels.data());
}

bool X11Backend::openURL(const char *address) { return runOpener(address); }

std::unique_ptr<Backend> makeX11Backend(std::string &why)
{
    const char *name = std::getenv("DISPLAY");
    if (!name || !*name) {
        why = displayText(DisplayText::NoDisplayVariable);
        return nullptr;
    }
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        why = displayText(DisplayText::CannotOpenX, name);
        return nullptr;
    }
    auto backend = std::make_unique<X11Backend>(dpy, why);
    if (!backend->ready()) {
        XCloseDisplay(dpy);
        return nullptr;
    }
    return backend;
}

}  // namespace marsh::display
