// firstframe: starts a program on the X display in DISPLAY and reports how long it takes
// until its first pixels appear on the screen.
// Usage: firstframe [--min N] [--frames SECONDS] [--settled SECONDS] [--region X,Y,W,H]
//                   PROGRAM ARGS...
// Prints one line "first_frame_ms=T pixels=N box=X,Y,WxH rss_kb=R" and ends the program
// again; R is the program's resident memory half a second after its first frame showed.
// With --settled the line also gives "rss_settled_kb=S", the resident memory SECONDS
// after the first frame: an animation holds some of its memory only once it has shown
// each of its frames (twice, for pictures kept on the X server).
// With --frames it then also counts for SECONDS how often the screen changed
// ("frames=F"), to check that two programs compared by CPU really show as many frames.
//
// It reads the root window (or the region of it given, where the program's window will
// open: on a large screen a whole read takes long enough to blur the figure) before the
// start and then as fast as the server answers, so the figure counts as shown once it is
// really on the screen, not when the program believes it drew. At least N pixels
// (default 64) must differ from the empty screen, so a stray cursor or a single pixel
// does not count. The program is ended with SIGINT (its normal Ctrl-C quit) and, if it
// lingers, SIGKILL; this tool never leaves it running.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Change {
    long pixels = 0;
    int left = 0, top = 0, right = -1, bottom = -1;
};

struct Region {
    int x = 0, y = 0;
};
Region origin;  // where the part of the root that is read starts

std::vector<unsigned long> readRoot(Display *display, Window root, int width, int height)
{
    std::vector<unsigned long> pixels;
    XImage *image = XGetImage(display, root, origin.x, origin.y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    pixels.reserve(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
}

// Counts the distinct pictures the screen shows over the time given: every read that
// differs from the one before is one frame on screen. Reads faster than the frames come,
// so a frame is only missed when it lasts less than one read (a few ms).
long countFrames(Display *display, Window root, int width, int height, std::chrono::seconds length)
{
    std::vector<unsigned long> shown = readRoot(display, root, width, height);
    long frames = 0;
    Clock::time_point end = Clock::now() + length;
    while (Clock::now() < end) {
        std::vector<unsigned long> now = readRoot(display, root, width, height);
        if (now != shown) {
            frames++;
            shown.swap(now);
        }
    }
    return frames;
}

Change compare(const std::vector<unsigned long> &before, const std::vector<unsigned long> &now, int width)
{
    Change change;
    if (now.size() != before.size())
        return change;
    for (std::size_t i = 0; i < now.size(); i++) {
        if (now[i] == before[i])
            continue;
        int x = int(i % std::size_t(width)), y = int(i / std::size_t(width));
        if (change.pixels++ == 0) {
            change.left = change.right = x;
            change.top = change.bottom = y;
        }
        change.left = std::min(change.left, x);
        change.right = std::max(change.right, x);
        change.top = std::min(change.top, y);
        change.bottom = std::max(change.bottom, y);
    }
    return change;
}

long residentKB(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
    std::FILE *status = std::fopen(path, "r");
    if (!status)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
            break;
    std::fclose(status);
    return kb;
}

void endChild(pid_t child)
{
    kill(child, SIGINT);
    for (int i = 0; i < 200; i++) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            return;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char **argv)
{
    long minimum = 64;
    long frameSeconds = 0;
    double settledSeconds = 0;
    int regionW = 0, regionH = 0;
    int first = 1;
    while (first + 1 < argc && argv[first][0] == '-') {
        if (std::strcmp(argv[first], "--min") == 0)
            minimum = std::strtol(argv[first + 1], nullptr, 10);
        else if (std::strcmp(argv[first], "--frames") == 0)
            frameSeconds = std::strtol(argv[first + 1], nullptr, 10);
        else if (std::strcmp(argv[first], "--settled") == 0)
            settledSeconds = std::strtod(argv[first + 1], nullptr);
        else if (std::strcmp(argv[first], "--region") == 0)
            std::sscanf(argv[first + 1], "%d,%d,%d,%d", &origin.x, &origin.y, &regionW, &regionH);
        else
            break;
        first += 2;
    }
    if (first >= argc) {
        std::fprintf(stderr,
                     "usage: firstframe [--min N] [--frames SECONDS] [--settled SECONDS] [--region X,Y,W,H] "
                     "PROGRAM ARGS...\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "firstframe: cannot open the X display (is DISPLAY set?)\n");
        return 2;
    }
    Window root = DefaultRootWindow(display);
    int width = regionW > 0 ? regionW : DisplayWidth(display, DefaultScreen(display));
    int height = regionH > 0 ? regionH : DisplayHeight(display, DefaultScreen(display));
    std::vector<unsigned long> empty = readRoot(display, root, width, height);

    Clock::time_point start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[first], argv + first);
        std::perror("firstframe: exec");
        _exit(127);
    }
    if (child < 0) {
        std::perror("firstframe: fork");
        return 2;
    }
    const auto limit = std::chrono::seconds(20);
    int result = 1;
    while (Clock::now() - start < limit) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "firstframe: %s ended before showing anything\n", argv[first]);
            XCloseDisplay(display);
            return 1;
        }
        Change change = compare(empty, readRoot(display, root, width, height), width);
        if (change.pixels >= minimum) {
            const Clock::time_point shown = Clock::now();
            double ms = std::chrono::duration<double, std::milli>(shown - start).count();
            usleep(500000);
            const long resident = residentKB(child);
            std::printf("first_frame_ms=%.1f pixels=%ld box=%d,%d,%dx%d rss_kb=%ld", ms, change.pixels,
                        origin.x + change.left, origin.y + change.top, change.right - change.left + 1,
                        change.bottom - change.top + 1, resident);
            if (settledSeconds > 0) {
                const double left = settledSeconds - std::chrono::duration<double>(Clock::now() - shown).count();
                if (left > 0)
                    usleep(useconds_t(left * 1e6));
                std::printf(" rss_settled_kb=%ld", residentKB(child));
            }
            std::printf("\n");
            if (frameSeconds > 0)
                std::printf("frames=%ld\n",
                            countFrames(display, root, width, height, std::chrono::seconds(frameSeconds)));
            std::fflush(stdout);
            result = 0;
            break;
        }
    }
    if (result != 0)
        std::fprintf(stderr, "firstframe: nothing appeared within %lld s\n", (long long)limit.count());
    endChild(child);
    XCloseDisplay(display);
    return result;
}
