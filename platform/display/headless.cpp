// The headless display: a desktop in memory and windows that are nothing but pixel
// buffers in a stacking order. It shows exactly what intuition presents, so what it
// "displays" (displayedPixels) can be compared with intuition's own screen bitmap.
//
// A window's pixels of coverage 0 show what lies beneath it, as on a live X display; the
// coverage of each window is kept for tests (windowCoverage). Intuition still takes its
// copy of this desktop (desktopLive is false), so the pixels it puts there are the
// desktop's own and a screenshot shows no difference between the two ways.
//
// The desktop is a picture of its own: a gradient (red across, green down) under a
// checker of two blue levels, so that every place has its own colour and a see-through
// window that copied the wrong place, or a picture moved by a pixel, shows at once.
//
// Its monitors are the whole screen unless MARSH_MONITORS or MarshSetMonitors lays
// others out; the layout is read whenever it is asked for, so a test may change it
// between two windows.
//
// Nobody sits at this display: it runs on the virtual clock (unless MARSH_CLOCK=real),
// takes its input from the harness (MARSH_SCRIPT and the injection calls), and ends at
// MARSH_TIME_LIMIT; start sets all three going when the first screen opens.
#include "backend.h"

#include <marsh/ext/exec.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace marsh::display {

namespace {

// The layout that MarshSetMonitors gave, if any; it goes before MARSH_MONITORS.
struct MonitorLayout {
    std::mutex mutex;
    std::optional<std::string> given;
    std::string reported;  // the last layout that could not be read, said once
};

MonitorLayout &monitorLayout()
{
    static MonitorLayout layout;
    return layout;
}

// "WxH+X+Y,..." as boxes; false for anything else (an empty layout included).
bool parseMonitors(const std::string &text, std::vector<Box> &out)
{
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string one = text.substr(start, end - start);
        Box b;
        char x = 0, extra = 0;
        int used = 0;
        if (std::sscanf(one.c_str(), "%d%c%d+%d+%d%n%c", &b.w, &x, &b.h, &b.x, &b.y, &used, &extra) != 5 ||
            (x != 'x' && x != 'X') || std::size_t(used) != one.size() || b.empty())
            return false;
        out.push_back(b);
        start = end + 1;
    }
    return !out.empty();
}

std::vector<Box> headlessMonitors(const Box &screen)
{
    MonitorLayout &layout = monitorLayout();
    std::lock_guard lock(layout.mutex);
    const char *env = std::getenv("MARSH_MONITORS");
    const std::string text = layout.given ? *layout.given : env ? env : "";
    std::vector<Box> boxes;
    if (text.empty())
        return {screen};
    if (!parseMonitors(text, boxes)) {
        if (layout.reported != text)
            std::fprintf(stderr, "marsh: monitors \"%s\" are not WxH+X+Y,...; the whole screen is one\n", text.c_str());
        layout.reported = text;
        return {screen};
    }
    return boxes;
}

constexpr int CHECKER_SIZE = 16;

uint32_t desktopColor(int x, int y, int width, int height)
{
    uint32_t r = uint32_t(width > 1 ? x * 255 / (width - 1) : 0);
    uint32_t g = uint32_t(height > 1 ? y * 255 / (height - 1) : 0);
    uint32_t b = ((x / CHECKER_SIZE + y / CHECKER_SIZE) & 1) ? 0xC0 : 0x40;
    return (r << 16) | (g << 8) | b;
}

class HeadlessBackend final : public Backend {
public:
    HeadlessBackend(int width, int height) : width_(width), height_(height) {}

    const char *name() const override { return "headless"; }
    Box screenBox() const override { return Box{0, 0, width_, height_}; }
    bool hasUser() const override { return false; }
    bool takesRequestedSize() const override { return true; }
    std::vector<Box> monitors() override { return headlessMonitors(screenBox()); }

    void start(struct Task *mainTask) override
    {
        const char *clock = std::getenv("MARSH_CLOCK");
        if (!clock || std::strcmp(clock, "real") != 0)
            MarshUseVirtualClock(TRUE);
        const char *limit = std::getenv("MARSH_TIME_LIMIT");
        if (limit && *limit) {
            char *end = nullptr;
            unsigned long long ms = std::strtoull(limit, &end, 10);
            if (end && *end == 0)
                MarshAddAlarm(mainTask, ms, SIGBREAKF_CTRL_C);
            else
                std::fprintf(stderr, "marsh: MARSH_TIME_LIMIT=%s is not a number of milliseconds\n", limit);
        }
        const char *script = std::getenv("MARSH_SCRIPT");
        if (script && *script && !MarshRunScriptFile(script, TRUE))
            Signal(mainTask, SIGBREAKF_CTRL_C);
    }

    void captureDesktop(const Box &box, uint32_t *pixels, std::size_t stride) override
    {
        for (int y = 0; y < box.h; y++)
            for (int x = 0; x < box.w; x++)
                pixels[std::size_t(y) * stride + std::size_t(x)] = desktopColor(box.x + x, box.y + y, width_, height_);
    }

    bool createWindow(WindowHandle handle, const WindowSpec &shape) override
    {
        std::lock_guard lock(mutex_);
        Shown &w = windows_[handle];
        w.box = shape.box;
        w.hasCoverage = shape.hasCoverage;
        w.pixels.assign(std::size_t(std::max(shape.box.w, 0)) * std::size_t(std::max(shape.box.h, 0)), 0);
        w.coverage.assign(w.pixels.size(), 1);
        order_.push_back(handle);
        return true;
    }

    void destroyWindow(WindowHandle handle) override
    {
        std::lock_guard lock(mutex_);
        windows_.erase(handle);
        order_.erase(std::remove(order_.begin(), order_.end(), handle), order_.end());
    }

    void moveWindow(WindowHandle handle, const Box &box) override
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(handle);
        if (it == windows_.end())
            return;
        Shown &w = it->second;
        if (box.w != w.box.w || box.h != w.box.h) {
            w.pixels = resized(w.pixels, w.box, box, 0u);
            w.coverage = resized(w.coverage, w.box, box, uint8_t(1));
        }
        w.box = box;
    }

    void showWindow(WindowHandle handle) override { setShown(handle, true); }
    void hideWindow(WindowHandle handle) override { setShown(handle, false); }

    void raiseWindow(WindowHandle handle) override
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(order_.begin(), order_.end(), handle);
        if (it != order_.end()) {
            order_.erase(it);
            order_.push_back(handle);
        }
    }

    void lowerWindow(WindowHandle handle) override
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(order_.begin(), order_.end(), handle);
        if (it != order_.end()) {
            order_.erase(it);
            order_.insert(order_.begin(), handle);
        }
    }

    void activateWindow(WindowHandle) override {}

    void present(WindowHandle handle, const Box &dirty, const uint32_t *pixels, std::size_t stride) override
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(handle);
        if (it == windows_.end())
            return;
        Shown &w = it->second;
        Box area = dirty.intersect(Box{0, 0, w.box.w, w.box.h});
        for (int y = area.y; y < area.y + area.h; y++) {
            std::size_t at = std::size_t(y) * std::size_t(w.box.w) + std::size_t(area.x);
            const uint32_t *from = &pixels[std::size_t(y) * stride + std::size_t(area.x)];
            copyColours(&w.pixels[at], from, area.w);
            if (w.hasCoverage)
                for (int x = 0; x < area.w; x++)
                    w.coverage[at + std::size_t(x)] = from[x] >> 24 ? 1 : 0;
        }
    }

    bool windowCoverage(WindowHandle handle, std::vector<uint8_t> &bits, int &width, int &height) override
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(handle);
        if (it == windows_.end())
            return false;
        bits = it->second.coverage;
        width = it->second.box.w;
        height = it->second.box.h;
        return true;
    }

    void beep() override {}
    void setBusyPointer(WindowHandle, bool) override {}

    // Tests see the address; only where they name an opener is it also run, so that
    // an opener that is missing or fails can be met without a desktop.
    bool openURL(const char *address) override
    {
        MarshRecord("url", "address", address);
        return std::getenv("MARSH_URL_OPENER") == nullptr || runOpener(address);
    }

    bool displayedPixels(std::vector<uint32_t> &pixels, int &width, int &height) override
    {
        std::lock_guard lock(mutex_);
        width = width_;
        height = height_;
        pixels.resize(std::size_t(width_) * std::size_t(height_));
        captureDesktop(Box{0, 0, width_, height_}, pixels.data(), std::size_t(width_));
        Box screen{0, 0, width_, height_};
        for (WindowHandle handle : order_) {
            const Shown &w = windows_[handle];
            if (!w.shown)
                continue;
            Box area = w.box.intersect(screen);
            for (int y = area.y; y < area.y + area.h; y++) {
                std::size_t from = std::size_t(y - w.box.y) * std::size_t(w.box.w) + std::size_t(area.x - w.box.x);
                uint32_t *to = &pixels[std::size_t(y) * std::size_t(width_) + std::size_t(area.x)];
                for (int x = 0; x < area.w; x++)
                    if (w.coverage[from + std::size_t(x)])
                        to[x] = w.pixels[from + std::size_t(x)];
            }
        }
        return true;
    }

private:
    struct Shown {
        Box box;
        bool shown = false;
        bool hasCoverage = false;
        std::vector<uint32_t> pixels;
        std::vector<uint8_t> coverage;  // 1: the window's own pixel is seen there
    };

    // A window's rows at a new size: what both sizes share is kept, the rest is fill.
    template <typename T>
    static std::vector<T> resized(const std::vector<T> &old, const Box &was, const Box &now, T fill)
    {
        std::vector<T> out(std::size_t(std::max(now.w, 0)) * std::size_t(std::max(now.h, 0)), fill);
        for (int y = 0; y < std::min(now.h, was.h); y++)
            std::copy_n(&old[std::size_t(y) * std::size_t(was.w)], std::min(now.w, was.w),
                        &out[std::size_t(y) * std::size_t(now.w)]);
        return out;
    }

    void setShown(WindowHandle handle, bool shown)
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(handle);
        if (it != windows_.end())
            it->second.shown = shown;
    }

    int width_, height_;
    std::mutex mutex_;
    std::map<WindowHandle, Shown> windows_;
    std::vector<WindowHandle> order_;  // bottom to top
};

}  // namespace

std::unique_ptr<Backend> makeHeadlessBackend(int width, int height)
{
    return std::make_unique<HeadlessBackend>(width, height);
}

}  // namespace marsh::display

void MarshSetMonitors(CONST_STRPTR layout)
{
    marsh::display::MonitorLayout &monitors = marsh::display::monitorLayout();
    std::lock_guard lock(monitors.mutex);
    if (layout)
        monitors.given = layout;
    else
        monitors.given.reset();
}
