// The desktop tests' input on wlroots compositors (sway): a Wayland client that makes one
// virtual pointer and one virtual keyboard and drives them as its standard input says,
// so that the compositor sees the input as it would a mouse's and a keyboard's and
// decides focus, raising and where the events go itself. The keyboard lives as long as
// the client and uploads its keymap once: a keyboard made afresh for each key hands
// every X program a new keymap just before the key, and Xwayland loses such keys in
// some runs. One command a line:
//   move X Y        the pointer to screen point X,Y
//   button CODE 1|0 a button (evdev code: 272 left, 273 right, 274 middle) down or up
//   key NAME 1|0    a key (an X keysym name of the US layout: Control_L, Escape, q) down
//                   or up; the modifiers it holds go with the keys that follow
// Each command is answered with "ok" (or "error") on standard output once the compositor
// has taken it, so that the test knows the input is in before it looks.
#include "virtual-keyboard-client.h"
#include "wlr-virtual-pointer-client.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

namespace {

// The compositor compiles the keymap from its own XKB data: the standard US layout on
// evdev key codes, so that key codes are the kernel's.
constexpr char KEYMAP[] =
    "xkb_keymap {\n"
    "  xkb_keycodes { include \"evdev+aliases(qwerty)\" };\n"
    "  xkb_types { include \"complete\" };\n"
    "  xkb_compat { include \"complete\" };\n"
    "  xkb_symbols { include \"pc+us+inet(evdev)\" };\n"
    "};\n";
constexpr uint32_t KEYMAP_FORMAT_XKB_V1 = 1;

// XKB's real modifiers, by their fixed indices.
constexpr uint32_t SHIFT_MASK = 1u << 0, CONTROL_MASK = 1u << 2, MOD1_MASK = 1u << 3;

struct Key {
    const char *name;
    uint32_t code;      // evdev
    uint32_t modifier;  // the mask it holds while down, or 0
};

// The keys the tests press, by the kernel's codes for a US keyboard.
// clang-format off
constexpr Key KEYS[] = {
    {"Escape", 1, 0}, {"Tab", 15, 0}, {"Return", 28, 0}, {"space", 57, 0},
    {"Control_L", 29, CONTROL_MASK}, {"Shift_L", 42, SHIFT_MASK}, {"Alt_L", 56, MOD1_MASK},
    {"q", 16, 0}, {"w", 17, 0}, {"e", 18, 0}, {"r", 19, 0}, {"t", 20, 0}, {"y", 21, 0}, {"u", 22, 0},
    {"i", 23, 0}, {"o", 24, 0}, {"p", 25, 0},
    {"a", 30, 0}, {"s", 31, 0}, {"d", 32, 0}, {"f", 33, 0}, {"g", 34, 0}, {"h", 35, 0}, {"j", 36, 0},
    {"k", 37, 0}, {"l", 38, 0},
    {"z", 44, 0}, {"x", 45, 0}, {"c", 46, 0}, {"v", 47, 0}, {"b", 48, 0}, {"n", 49, 0}, {"m", 50, 0},
};
// clang-format on

std::optional<Key> keyNamed(const char *name)
{
    for (const Key &k : KEYS)
        if (std::strcmp(k.name, name) == 0)
            return k;
    return std::nullopt;
}

struct Globals {
    zwlr_virtual_pointer_manager_v1 *pointers = nullptr;
    zwp_virtual_keyboard_manager_v1 *keyboards = nullptr;
    wl_seat *seat = nullptr;
};

void announce(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto *g = static_cast<Globals *>(data);
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        g->pointers = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        g->keyboards = static_cast<zwp_virtual_keyboard_manager_v1 *>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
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

// The keymap goes to the compositor as a file it maps, terminating zero included.
bool uploadKeymap(zwp_virtual_keyboard_v1 *keyboard)
{
    const int fd = memfd_create("pq-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = write(fd, KEYMAP, sizeof KEYMAP) == ssize_t(sizeof KEYMAP);
    if (written)
        zwp_virtual_keyboard_v1_keymap(keyboard, KEYMAP_FORMAT_XKB_V1, fd, uint32_t(sizeof KEYMAP));
    close(fd);
    return written;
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
    if (!g.pointers || !g.keyboards || !g.seat) {
        std::fprintf(stderr, "the compositor offers no virtual pointer or keyboard\n");
        return 1;
    }
    zwlr_virtual_pointer_v1 *pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.pointers, g.seat);
    zwp_virtual_keyboard_v1 *keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g.keyboards, g.seat);
    if (!uploadKeymap(keyboard)) {
        std::fprintf(stderr, "cannot hand the compositor a keymap\n");
        return 1;
    }
    wl_display_roundtrip(display);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    uint32_t modifiers = 0;
    char line[128];
    while (std::fgets(line, sizeof line, stdin)) {
        unsigned a = 0, b = 0;
        char name[32];
        bool known = true;
        if (std::sscanf(line, "move %u %u", &a, &b) == 2) {
            zwlr_virtual_pointer_v1_motion_absolute(pointer, nowMs(), a, b, width, height);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (std::sscanf(line, "button %u %u", &a, &b) == 2) {
            zwlr_virtual_pointer_v1_button(pointer, nowMs(), a,
                                           b ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (std::sscanf(line, "key %31s %u", name, &b) == 2 && keyNamed(name)) {
            const Key k = *keyNamed(name);
            zwp_virtual_keyboard_v1_key(keyboard, nowMs(), k.code,
                                        b ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
            // The compositor takes the modifiers from the client, not from its keys.
            if (k.modifier) {
                modifiers = b ? modifiers | k.modifier : modifiers & ~k.modifier;
                zwp_virtual_keyboard_v1_modifiers(keyboard, modifiers, 0, 0, 0);
            }
        } else {
            known = false;
        }
        const bool taken = known && wl_display_roundtrip(display) >= 0;
        std::puts(taken ? "ok" : "error");
    }
    zwp_virtual_keyboard_v1_destroy(keyboard);
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(g.pointers);
    zwp_virtual_keyboard_manager_v1_destroy(g.keyboards);
    wl_seat_destroy(g.seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
