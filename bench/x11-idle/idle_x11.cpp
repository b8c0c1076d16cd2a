// What an open window costs while the figure idles on a real X display: a 200 x 200
// window redrawn whole ten times a second, as the animation timer does, for a while
// (30 s by default, or the seconds given), then the process's own CPU time over that
// while as a share of one core, read from /proc/self/stat. run.sh starts an Xvfb for it.
#include <marsh/ext/display.h>
#include <marsh/ext/exec.h>
#include <marsh/ext/graphics.h>
#include <marsh/intuition.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int SIZE = 200;
constexpr UQUAD PERIOD_MS = 100;

// User plus system time of this process, in clock ticks.
long long cpuTicks()
{
    std::FILE *f = std::fopen("/proc/self/stat", "r");
    if (!f)
        return -1;
    char buffer[1024];
    std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = 0;
    // The name in parentheses may hold spaces; the fields are counted after its end.
    const char *p = std::strrchr(buffer, ')');
    long long utime = 0, stime = 0;
    if (!p || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &utime, &stime) != 2)
        return -1;
    return utime + stime;
}

}  // namespace

int main(int argc, char **argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    struct Window *w = OpenWindowTags(nullptr, WA_Left, 100, WA_Top, 100, WA_Width, SIZE, WA_Height, SIZE,
                                      WA_Borderless, TRUE, TAG_DONE);
    if (!w) {
        std::fprintf(stderr, "idle_x11: no window (is DISPLAY set?)\n");
        return 1;
    }
    struct Task *me = FindTask(nullptr);
    LONG bit = AllocSignal(-1);
    ULONG tick = 1u << bit;
    UQUAD start = MarshNowMillis(), end = start + UQUAD(seconds * 1000);
    long long before = cpuTicks();
    UQUAD next = start + PERIOD_MS;
    ULONG alarm = MarshAddAlarm(me, next, tick);
    ULONG frames = 0;
    while (MarshNowMillis() < end) {
        ULONG got = Wait(tick | MarshInputSignal() | SIGBREAKF_CTRL_C);
        if (got & SIGBREAKF_CTRL_C)
            break;
        MarshProcessInput();
        if (got & tick) {
            SetAPen(w->RPort, frames++ % 2 ? MARSH_PEN_FILL : MARSH_PEN_HIGHLIGHT);
            RectFill(w->RPort, 0, 0, SIZE - 1, SIZE - 1);
            next += PERIOD_MS;
            alarm = MarshAddAlarm(me, next, tick);
        }
    }
    MarshRemoveAlarm(alarm);
    long long after = cpuTicks();
    double elapsed = double(MarshNowMillis() - start) / 1000.0;
    double cpu = double(after - before) / double(sysconf(_SC_CLK_TCK));
    std::printf("x11 idle: %u redraws of %dx%d in %.1f s, CPU %.2f s = %.2f %% of one core\n", frames, SIZE, SIZE,
                elapsed, cpu, 100.0 * cpu / elapsed);
    CloseWindow(w);
    FreeSignal(bit);
    return 0;
}
