// The desktop tests' pointer on wlroots compositors (sway): a Wayland client that makes
// one virtual pointer and moves and presses it as its standard input says, so that the
// compositor sees the input as it would a mouse's and decides focus, raising and where
// the events go itself. One command a line:
//   move X Y        the pointer to screen point X,Y
//   button CODE 1|0 a button (evdev code: 272 left, 273 right, 274 middle) down or up
// Each command is answered with "ok" (or "error") on standard output once the compositor
// has taken it, so that the test knows the input is in before it looks.
#include "wlr-virtual-pointer-client.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <time.h>

namespace {

struct Globals {
    zwlr_virtual_pointer_manager_v1 *manager = nullptr;
    wl_seat *seat = nullptr;
};

void announce(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto *g = static_cast<Globals *>(data);
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        g->manager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat)
        g->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

void withdraw(void *, wl_registry *, uint32_t) {}

const wl_registry_listener REGISTRY = {announce, withdraw};

uint32_t nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint32_t(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SCREEN_WIDTH SCREEN_HEIGHT\n", argv[0]);
        return 2;
    }
    const uint32_t width = uint32_t(std::atoi(argv[1])), height = uint32_t(std::atoi(argv[2]));
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot connect to the Wayland display\n");
        return 1;
    }
    Globals g;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &REGISTRY, &g);
    wl_display_roundtrip(display);
    if (!g.manager) {
        std::fprintf(stderr, "the compositor offers no virtual pointer\n");
        return 1;
    }
    zwlr_virtual_pointer_v1 *pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.manager, g.seat);
    wl_display_roundtrip(display);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    char line[128];
    while (std::fgets(line, sizeof line, stdin)) {
        unsigned a = 0, b = 0;
        bool known = true;
        if (std::sscanf(line, "move %u %u", &a, &b) == 2)
            zwlr_virtual_pointer_v1_motion_absolute(pointer, nowMs(), a, b, width, height);
        else if (std::sscanf(line, "button %u %u", &a, &b) == 2)
            zwlr_virtual_pointer_v1_button(pointer, nowMs(), a,
                                           b ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        else
            known = false;
        if (known)
            zwlr_virtual_pointer_v1_frame(pointer);
        const bool taken = known && wl_display_roundtrip(display) >= 0;
        std::puts(taken ? "ok" : "error");
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(g.manager);
    if (g.seat)
        wl_seat_destroy(g.seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
