// Starting, reading, driving and ending the real desktops of desktop.h. Each desktop is
// one shell script run as the first process of new mount and process namespaces
// (unshare); the script lays out the private /tmp, starts the buses and the desktop,
// and the namespace ends with it. The test talks to the session bus with libdbus.
#include "desktop.h"

#include "pngread.h"
#include "tempdir.h"

#include <dbus/dbus.h>
#include <png.h>

#define Window XWindow
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#undef Window

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char **environ;

namespace desktoptest {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A desktop on a machine busy with parallel builds and tests may take long to come up:
// the bound only turns a hang into a failure that says what did not come up.
constexpr auto START_LIMIT = 90s;
constexpr auto CALL_LIMIT = 20s;
// No test on one desktop takes a minute; one still running after this waits on a
// desktop that has stopped answering.
constexpr auto WATCHDOG_LIMIT = 180s;

// The unprivileged user sway runs as (it refuses root): nobody.
constexpr uid_t SWAY_UID = 65534;
constexpr gid_t SWAY_GID = 65534;
// How long a press waits on sway after the pointer arrived (see Desktop::click).
constexpr auto SWAY_SETTLE = 200ms;

bool pollFor(std::chrono::steady_clock::duration limit, const std::function<bool()> &done)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

pid_t spawnWith(const std::vector<std::string> &args, posix_spawn_file_actions_t *actions)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

int waitChild(pid_t pid, std::chrono::steady_clock::duration limit)
{
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a helper with its output thrown away; its exit code, or -1.
int run(const std::vector<std::string> &args, std::chrono::steady_clock::duration limit = CALL_LIMIT)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = spawnWith(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid > 0 ? waitChild(pid, limit) : -1;
}

std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

Picture fromPNG(const std::string &path)
{
    Picture picture;
    pngread::Image image;
    std::string error;
    if (!pngread::readRGBA(path, image, error))
        return picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb.resize(std::size_t(image.width) * std::size_t(image.height));
    for (std::size_t i = 0; i < picture.rgb.size(); i++) {
        const uint8_t *p = &image.rgba[i * 4];
        picture.rgb[i] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    return picture;
}

// What every desktop's script starts with: the private /tmp (a folder of the test's,
// given as PQ_DESKTOP_TMP), its X socket folder, a runtime folder and a home.
const char *const PRELUDE = R"(set -e
mount --bind "$PQ_DESKTOP_TMP" /tmp
mkdir -p /tmp/.X11-unix /tmp/run /tmp/home
chmod 1777 /tmp/.X11-unix
chmod 700 /tmp/run
export XDG_RUNTIME_DIR=/tmp/run HOME=/tmp/home XDG_CONFIG_HOME=/tmp/home/.config
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XAUTHORITY XDG_SESSION_TYPE
)";

// GNOME wants a system bus (for its login, power and network services, which need not
// answer): a private one, over tmpfs, so that the machine's own is never touched.
const char *const SYSTEM_BUS = R"(mount -t tmpfs tmpfs /run/dbus
mkdir -p /run/systemd
mount -t tmpfs tmpfs /run/systemd
dbus-daemon --system --fork --nopidfile
)";

const char *const SESSION_BUS = R"(dbus-daemon --session --address=unix:path=/tmp/bus --fork --nopidfile
export DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/bus
)";

// GNOME tells of its missing screen lock in a banner that lies over the screen for
// seconds at a time, somewhere during the first minute.
const char *const GNOME_QUIET = "gsettings set org.gnome.desktop.notifications show-banners false\n";

// Xvfb for the X11 desktops, with GLX for the compositing ones (llvmpipe).
const char *const XVFB =
    R"(Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp +extension GLX -noreset 9>/tmp/xdisplay &
while [ ! -s /tmp/xdisplay ]; do sleep 0.05; done
export DISPLAY=:$(head -n1 /tmp/xdisplay)
)";

std::string scriptFor(Kind kind)
{
    std::string s = PRELUDE;
    switch (kind) {
    case Kind::GnomeWayland:
        s += SYSTEM_BUS;
        s += SESSION_BUS;
        s += GNOME_QUIET;
        s += "gnome-shell --headless --virtual-monitor 1280x800 --wayland --wayland-display pq-wayland\n";
        break;
    case Kind::GnomeX11:
        s += SYSTEM_BUS;
        s += XVFB;
        s += SESSION_BUS;
        s += GNOME_QUIET;
        s += "gnome-shell --x11 --replace\n";
        break;
    case Kind::KwinWayland:
        // The installed binary carries a file capability that cannot be granted here; a
        // plain copy of it carries none.
        s += SESSION_BUS;
        s += "cp /usr/bin/kwin_wayland /tmp/kwin_wayland\n"
             "export KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1\n"
             "/tmp/kwin_wayland --virtual --xwayland --width 1280 --height 800 --socket pq-wayland "
             "--no-lockscreen\n";
        break;
    case Kind::KwinX11:
        s += XVFB;
        s += SESSION_BUS;
        s += "kwin_x11 --replace\n";
        break;
    case Kind::Sway:
        // sway refuses root; its user owns the runtime folder and reads the config.
        s += "mkdir -p /tmp/sway-run /tmp/sway-home\n"
             "chown " +
             std::to_string(SWAY_UID) + ":" + std::to_string(SWAY_GID) +
             " /tmp/sway-run /tmp/sway-home\n"
             "chmod 700 /tmp/sway-run\n"
             "printf 'xwayland force\\noutput HEADLESS-1 resolution 1280x800 position 0 0\\n"
             "seat * hide_cursor 100\\n' "
             "> /tmp/sway.conf\n"
             "chmod 644 /tmp/sway.conf\n"
             "export XDG_RUNTIME_DIR=/tmp/sway-run HOME=/tmp/sway-home\n"
             "export WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 "
             "WLR_HEADLESS_OUTPUTS=1\n"
             "setpriv --reuid=" +
             std::to_string(SWAY_UID) + " --regid=" + std::to_string(SWAY_GID) +
             " --clear-groups sway --config /tmp/sway.conf\n";
        break;
    case Kind::XfwmCompositor:
    case Kind::XfwmPlain:
        s += XVFB;
        s += SESSION_BUS;
        s += std::string("xfwm4 --replace --compositor=") + (kind == Kind::XfwmCompositor ? "on" : "off") + "\n";
        break;
    }
    return s;
}

// The X display numbers that have a socket in a folder, lowest first.
std::vector<int> socketNumbers(const fs::path &folder)
{
    std::vector<int> numbers;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() > 1 && name[0] == 'X' && name.find_first_not_of("0123456789", 1) == std::string::npos)
            numbers.push_back(std::atoi(name.c_str() + 1));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

int ignoreXErrors(Display *, XErrorEvent *) { return 0; }

}  // namespace

// A private connection to the desktop's session bus.
class Session {
public:
    explicit Session(const std::string &address)
    {
        DBusError error;
        dbus_error_init(&error);
        conn_ = dbus_connection_open_private(address.c_str(), &error);
        if (conn_ && !dbus_bus_register(conn_, &error)) {
            dbus_connection_close(conn_);
            dbus_connection_unref(conn_);
            conn_ = nullptr;
        }
        dbus_error_free(&error);
    }
    ~Session()
    {
        if (conn_) {
            dbus_connection_close(conn_);
            dbus_connection_unref(conn_);
        }
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool ok() const { return conn_ != nullptr; }
    const char *uniqueName() const { return dbus_bus_get_unique_name(conn_); }

    bool own(const char *name)
    {
        DBusError error;
        dbus_error_init(&error);
        const int r = dbus_bus_request_name(conn_, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
        dbus_error_free(&error);
        return r == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER || r == DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER;
    }

    bool hasOwner(const char *name)
    {
        DBusError error;
        dbus_error_init(&error);
        const bool has = dbus_bus_name_has_owner(conn_, name, &error);
        dbus_error_free(&error);
        return has;
    }

    // Sends a call whose arguments `fill` appends and waits for the answer; the reply
    // (to unref) or nullptr, with the error's message in why.
    DBusMessage *call(const char *dest, const char *path, const char *iface, const char *method,
                      const std::function<void(DBusMessageIter &)> &fill, std::string *why = nullptr)
    {
        DBusMessage *m = dbus_message_new_method_call(dest, path, iface, method);
        DBusMessageIter it;
        dbus_message_iter_init_append(m, &it);
        if (fill)
            fill(it);
        DBusError error;
        dbus_error_init(&error);
        DBusMessage *reply = dbus_connection_send_with_reply_and_block(
            conn_, m, int(std::chrono::milliseconds(CALL_LIMIT).count()), &error);
        if (!reply && why)
            *why = std::string(method) + ": " + (error.message ? error.message : "no reply");
        dbus_error_free(&error);
        dbus_message_unref(m);
        return reply;
    }

    // Sends a call without waiting; the pending answer.
    DBusPendingCall *send(DBusMessage *m)
    {
        DBusPendingCall *pending = nullptr;
        dbus_connection_send_with_reply(conn_, m, &pending, int(std::chrono::milliseconds(CALL_LIMIT).count()));
        dbus_connection_flush(conn_);
        return pending;
    }

    // Calls to this connection (as KWin's scripts make): waits up to limit for the next
    // one and answers it; its member name and first string argument.
    bool nextIncoming(std::string &member, std::string &argument, std::chrono::steady_clock::duration limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            dbus_connection_read_write(conn_, 50);
            while (DBusMessage *m = dbus_connection_pop_message(conn_)) {
                const bool isCall = dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL;
                if (isCall) {
                    member = dbus_message_get_member(m);
                    const char *s = "";
                    DBusMessageIter it;
                    if (dbus_message_iter_init(m, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING)
                        dbus_message_iter_get_basic(&it, &s);
                    argument = s;
                    DBusMessage *reply = dbus_message_new_method_return(m);
                    dbus_connection_send(conn_, reply, nullptr);
                    dbus_message_unref(reply);
                }
                dbus_message_unref(m);
                if (isCall)
                    return true;
            }
        }
        return false;
    }

    DBusConnection *raw() { return conn_; }

private:
    DBusConnection *conn_ = nullptr;
};

namespace {

void appendBool(DBusMessageIter &it, bool value)
{
    dbus_bool_t v = value;
    dbus_message_iter_append_basic(&it, DBUS_TYPE_BOOLEAN, &v);
}

void appendString(DBusMessageIter &it, const std::string &value)
{
    const char *s = value.c_str();
    dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &s);
}

void appendEmptyDict(DBusMessageIter &it)
{
    DBusMessageIter dict;
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    dbus_message_iter_close_container(&it, &dict);
}

std::string firstPath(DBusMessage *reply)
{
    DBusMessageIter it;
    const char *path = "";
    if (reply && dbus_message_iter_init(reply, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_OBJECT_PATH)
        dbus_message_iter_get_basic(&it, &path);
    return path;
}

// One unsigned value of a{sv} answer, by key.
std::optional<uint32_t> dictNumber(DBusMessage *reply, const char *key)
{
    DBusMessageIter it, dict;
    if (!reply || !dbus_message_iter_init(reply, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    dbus_message_iter_recurse(&it, &dict);
    while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry, variant;
        dbus_message_iter_recurse(&dict, &entry);
        const char *name = "";
        dbus_message_iter_get_basic(&entry, &name);
        dbus_message_iter_next(&entry);
        dbus_message_iter_recurse(&entry, &variant);
        if (std::strcmp(name, key) == 0) {
            const int type = dbus_message_iter_get_arg_type(&variant);
            if (type == DBUS_TYPE_UINT32 || type == DBUS_TYPE_INT32) {
                uint32_t v = 0;
                dbus_message_iter_get_basic(&variant, &v);
                return v;
            }
        }
        dbus_message_iter_next(&dict);
    }
    return std::nullopt;
}

}  // namespace

const std::vector<KindInfo> &allKinds()
{
    static const std::vector<KindInfo> kinds = {
        {Kind::GnomeWayland, "GnomeWayland", true, true},
        {Kind::GnomeX11, "GnomeX11", false, false},
        {Kind::KwinWayland, "KwinWayland", true, false},
        {Kind::KwinX11, "KwinX11", false, false},
        {Kind::Sway, "Sway", true, true},
        {Kind::XfwmCompositor, "XfwmCompositor", false, false},
        {Kind::XfwmPlain, "XfwmPlain", false, false},
    };
    return kinds;
}

const KindInfo &infoOf(Kind kind)
{
    for (const KindInfo &k : allKinds())
        if (k.kind == kind)
            return k;
    return allKinds().front();
}

bool savePicture(const std::string &path, const Picture &picture)
{
    if (picture.empty())
        return false;
    std::vector<png_byte> rgb(picture.rgb.size() * 3);
    for (std::size_t i = 0; i < picture.rgb.size(); i++) {
        rgb[3 * i] = png_byte(picture.rgb[i] >> 16);
        rgb[3 * i + 1] = png_byte(picture.rgb[i] >> 8);
        rgb[3 * i + 2] = png_byte(picture.rgb[i]);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), picture.width * 3, nullptr) != 0;
}

Desktop::Desktop() = default;

Desktop::~Desktop() { stopAll(); }

bool Desktop::start(Kind kind, std::string &why)
{
    kind_ = kind;
    unsetenv("MARSH_DISPLAY");
    root_ = pqtest::makeTempFolder(std::string("desktop-") + infoOf(kind).name);
    fs::create_directories(fs::path(root_) / "tmp");
    chmod((fs::path(root_) / "tmp").c_str(), 01777);
    // sway's user must reach the private /tmp, which lies inside this folder.
    chmod(root_.c_str(), 0711);
    watchdog_ = std::thread([this] { watch(); });
    if (!launch(scriptFor(kind), why) || !awaitX(why) || !awaitWindowManager(why)) {
        why += "; the desktop said: " + logTail();
        return false;
    }
    return true;
}

bool Desktop::launch(const std::string &script, std::string &why)
{
    setenv("PQ_DESKTOP_TMP", (fs::path(root_) / "tmp").c_str(), 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (fs::path(root_) / "desktop.log").string();
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The namespaces go with the test: unshare dies with it (its parent death signal)
    // and takes its first process along (--kill-child), even when the test is killed.
    leader_ = spawnWith({"setpriv", "--pdeathsig", "KILL", "unshare", "--mount", "--pid", "--fork", "--kill-child",
                         "--mount-proc", "--propagation", "private", "/bin/sh", "-c", script},
                        &actions);
    posix_spawn_file_actions_destroy(&actions);
    unsetenv("PQ_DESKTOP_TMP");
    if (leader_ <= 0) {
        why = "cannot run unshare";
        return false;
    }
    return true;
}

bool Desktop::awaitX(std::string &why)
{
    const fs::path tmp = fs::path(root_) / "tmp";
    const bool gnomeWayland = kind_ == Kind::GnomeWayland;
    std::string number;
    const bool found = pollFor(START_LIMIT, [&] {
        int status = 0;
        if (waitpid(leader_, &status, WNOHANG) == leader_) {
            leader_ = -1;
            return true;
        }
        if (!infoOf(kind_).wayland) {
            const std::string n = readAll(tmp / "xdisplay");
            if (!n.empty() && n.back() == '\n')
                number = n.substr(0, n.size() - 1);
        } else if (gnomeWayland) {
            // mutter keeps a second display for its own services: the public one is logged.
            const std::string log = readAll(fs::path(root_) / "desktop.log");
            const std::string said = "Using public X11 display :";
            const std::size_t at = log.find(said);
            if (at != std::string::npos) {
                const std::size_t end = log.find_first_not_of("0123456789", at + said.size());
                number = log.substr(at + said.size(), end - at - said.size());
            }
        } else {
            const std::vector<int> numbers = socketNumbers(tmp / ".X11-unix");
            if (!numbers.empty())
                number = std::to_string(numbers.front());
        }
        return !number.empty();
    });
    if (leader_ < 0) {
        why = "the desktop ended before it showed an X display";
        return false;
    }
    if (!found) {
        why = "no X display within " + std::to_string(START_LIMIT.count()) + " s";
        return false;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("XAUTHORITY");
    unsetenv("WAYLAND_DISPLAY");
    if (gnomeWayland || kind_ == Kind::KwinWayland) {
        // The compositor's Xwayland wants its cookie; with it, root is let in for good so
        // that no program the test starts needs it.
        std::string cookie;
        pollFor(START_LIMIT, [&] {
            std::error_code ec;
            for (const auto &e : fs::directory_iterator(tmp / "run", ec)) {
                const std::string name = e.path().filename().string();
                if (name.rfind(".mutter-Xwaylandauth", 0) == 0 || name.rfind("xauth_", 0) == 0)
                    cookie = e.path().string();
            }
            return !cookie.empty() || kind_ == Kind::KwinWayland;
        });
        if (!cookie.empty()) {
            setenv("XAUTHORITY", cookie.c_str(), 1);
            run({"xhost", "+si:localuser:root"});
        }
    }
    if (kind_ == Kind::Sway) {
        // Its Xwayland lets in only sway's own user until that user lets root in.
        const std::string uid = std::to_string(SWAY_UID), gid = std::to_string(SWAY_GID);
        if (!pollFor(START_LIMIT, [&] {
                return run({"setpriv", "--reuid=" + uid, "--regid=" + gid, "--clear-groups", "xhost",
                            "+si:localuser:root"}) == 0;
            })) {
            why = "sway's Xwayland at " + display_ + " never let root in";
            return false;
        }
    }
    if (infoOf(kind_).wayland) {
        const fs::path socketDir = kind_ == Kind::Sway ? tmp / "sway-run" : tmp / "run";
        setenv("XDG_RUNTIME_DIR", socketDir.c_str(), 1);
    }
    const bool connected = pollFor(START_LIMIT, [&] {
        dpy_ = XOpenDisplay(display_.c_str());
        return dpy_ != nullptr;
    });
    if (!connected) {
        why = "cannot connect to the desktop's X display " + display_;
        return false;
    }
    XSetErrorHandler(ignoreXErrors);
    return true;
}

bool Desktop::awaitWindowManager(std::string &why)
{
    const Atom check = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
    const bool managed = pollFor(START_LIMIT, [&] {
        Atom type;
        int format;
        unsigned long n = 0, left;
        unsigned char *data = nullptr;
        XSync(dpy_, False);
        if (XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), check, 0, 1, False, XA_WINDOW, &type, &format, &n, &left,
                               &data) == Success &&
            data) {
            XFree(data);
            return n == 1;
        }
        return false;
    });
    if (!managed) {
        why = "no window manager took " + display_ + " within " + std::to_string(START_LIMIT.count()) + " s";
        return false;
    }
    if (kind_ == Kind::XfwmCompositor) {
        const Atom cm = XInternAtom(dpy_, "_NET_WM_CM_S0", False);
        if (!pollFor(START_LIMIT, [&] { return XGetSelectionOwner(dpy_, cm) != 0; })) {
            why = "xfwm4's compositor did not start";
            return false;
        }
    }
    const fs::path tmp = fs::path(root_) / "tmp";
    if (kind_ == Kind::GnomeWayland || kind_ == Kind::KwinWayland || kind_ == Kind::GnomeX11 ||
        kind_ == Kind::KwinX11) {
        const std::string address = "unix:path=" + (tmp / "bus").string();
        if (!pollFor(START_LIMIT, [&] {
                bus_ = std::make_unique<Session>(address);
                return bus_->ok();
            })) {
            why = "the session bus does not answer";
            return false;
        }
        const char *service = kind_ == Kind::GnomeWayland || kind_ == Kind::GnomeX11 ? "org.gnome.Shell"
                                                                                     : "org.kde.KWin";
        if (!pollFor(START_LIMIT, [&] { return bus_->hasOwner(service); })) {
            why = std::string(service) + " never came on the session bus";
            return false;
        }
        // GNOME answers screenshots only for the screenshot tool's own name.
        if (kind_ == Kind::GnomeWayland && !bus_->own("org.gnome.Screenshot")) {
            why = "cannot own org.gnome.Screenshot";
            return false;
        }
    }
    if (kind_ == Kind::GnomeWayland || kind_ == Kind::KwinWayland || kind_ == Kind::Sway) {
        const std::string socket = kind_ == Kind::Sway ? "wayland-1" : "pq-wayland";
        setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
    }
    if (kind_ == Kind::Sway) {
        // sway names its socket wayland-N by what is free in its own runtime folder, and
        // tells the programs it starts where its command socket is, as the test does.
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(tmp / "sway-run", ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos)
                setenv("WAYLAND_DISPLAY", name.c_str(), 1);
            if (name.rfind("sway-ipc.", 0) == 0)
                setenv("SWAYSOCK", e.path().c_str(), 1);
        }
        int toChild[2], fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
            why = "no pipe";
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        input_ = spawnWith({PQ_WLR_INPUT, std::to_string(SCREEN_W), std::to_string(SCREEN_H)}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        // sway draws the pointer into its screenshots: over X windows (which take the
        // root's cursor unless they set one) it is drawn blank.
        const Pixmap empty = XCreatePixmap(dpy_, DefaultRootWindow(dpy_), 1, 1, 1);
        XColor black{};
        const Cursor blank = XCreatePixmapCursor(dpy_, empty, empty, &black, &black, 0, 0);
        XDefineCursor(dpy_, DefaultRootWindow(dpy_), blank);
        XFreePixmap(dpy_, empty);
        XSync(dpy_, False);
        inputTo_ = toChild[1];
        inputFrom_ = fromChild[0];
        if (input_ <= 0 || !move(SCREEN_W / 2, SCREEN_H / 2)) {
            why = "the virtual input client did not start";
            return false;
        }
    }
    if (kind_ == Kind::GnomeWayland) {
        // Now and then (once in some thirty starts here) mutter left the request for a
        // session unanswered until the call's time ran out: it is asked again.
        std::string failure;
        DBusMessage *reply = nullptr;
        for (int attempt = 0; attempt < 3 && !reply; attempt++) {
            reply = bus_->call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                               "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr, &failure);
            remoteSession_ = firstPath(reply);
            if (reply)
                dbus_message_unref(reply);
            reply = remoteSession_.empty()
                        ? nullptr
                        : bus_->call("org.gnome.Mutter.RemoteDesktop", remoteSession_.c_str(),
                                     "org.gnome.Mutter.RemoteDesktop.Session", "Start", nullptr, &failure);
        }
        if (!reply) {
            why = "no remote desktop session for input: " + failure;
            return false;
        }
        dbus_message_unref(reply);
        if (!move(SCREEN_W / 2, SCREEN_H / 2)) {
            why = "the remote desktop session's pointer does not move";
            return false;
        }
        if (!wakeKeyboard(why))
            return false;
    }
    if (!awaitRest(why))
        return false;
    // GNOME opens its overview once the session has started, which hides every window;
    // it is closed through the shell's own switch for it, as its dash would.
    if (kind_ == Kind::GnomeWayland || kind_ == Kind::GnomeX11) {
        pollFor(20s, [&] { return gnomeOverviewActive().value_or(false); });
        if (!pollFor(START_LIMIT, [&] { return setGnomeOverview(false) && gnomeOverviewActive() == false; })) {
            why = "GNOME's overview does not close";
            return false;
        }
        return awaitRest(why);
    }
    return true;
}

// A headless mutter has no keyboard until the remote desktop session's keyboard sends
// its first key: only then does the seat gain one, and Xwayland takes it up a moment
// later, so that keys sent meanwhile reach no X program (a press can be lost while its
// release arrives). A user's keyboard is there before any program starts: the session's
// is made so too, and awaited until Xwayland has it as an input device of its own.
bool Desktop::wakeKeyboard(std::string &why)
{
    auto send = [&](bool down) {
        return remoteCall("NotifyKeyboardKeysym", [&](DBusMessageIter &it) {
            dbus_uint32_t sym = XK_Shift_L;
            dbus_bool_t pressed = down;
            dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &sym);
            dbus_message_iter_append_basic(&it, DBUS_TYPE_BOOLEAN, &pressed);
        });
    };
    auto xwaylandHasKeyboard = [&] {
        int n = 0;
        XDeviceInfo *devices = XListInputDevices(dpy_, &n);
        bool found = false;
        for (int i = 0; i < n && !found; i++)
            found = devices[i].name && std::strncmp(devices[i].name, "xwayland-keyboard", 17) == 0;
        if (devices)
            XFreeDeviceList(devices);
        return found;
    };
    if (!send(true) || !send(false) || !pollFor(START_LIMIT, xwaylandHasKeyboard)) {
        why = "the remote desktop session's keyboard never reached Xwayland";
        return false;
    }
    return true;
}

bool Desktop::setGnomeOverview(bool active)
{
    DBusMessage *reply = bus_->call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Set",
                                    [&](DBusMessageIter &it) {
                                        appendString(it, "org.gnome.Shell");
                                        appendString(it, "OverviewActive");
                                        DBusMessageIter variant;
                                        dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "b", &variant);
                                        appendBool(variant, active);
                                        dbus_message_iter_close_container(&it, &variant);
                                    });
    if (!reply)
        return false;
    dbus_message_unref(reply);
    return true;
}

std::optional<bool> Desktop::gnomeOverviewActive()
{
    DBusMessage *reply = bus_->call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                                    [](DBusMessageIter &it) {
                                        appendString(it, "org.gnome.Shell");
                                        appendString(it, "OverviewActive");
                                    });
    if (!reply)
        return std::nullopt;
    DBusMessageIter it, variant;
    std::optional<bool> active;
    if (dbus_message_iter_init(reply, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&it, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) {
            dbus_bool_t v = false;
            dbus_message_iter_get_basic(&variant, &v);
            active = v != 0;
        }
    }
    dbus_message_unref(reply);
    return active;
}

// The desktop paints itself (panels, wallpaper, a start-up animation) for a while
// after it took the display: ready once two pictures a moment apart are the same.
bool Desktop::awaitRest(std::string &why)
{
    Picture last;
    if (!pollFor(START_LIMIT, [&] {
            Picture now = screenshot();
            const bool same = !now.empty() && now.rgb == last.rgb;
            last = std::move(now);
            if (!same)
                std::this_thread::sleep_for(300ms);
            return same;
        })) {
        why = last.empty() ? "no screenshot of the desktop could be taken" : "the desktop never came to rest";
        return false;
    }
    return true;
}

Picture Desktop::screenshot()
{
    const fs::path tmp = fs::path(root_) / "tmp";
    static int serial = 0;
    const std::string name = "shot-" + std::to_string(++serial) + ".png";
    switch (kind_) {
    case Kind::GnomeWayland: {
        // The shell writes the file itself, where its /tmp is ours.
        DBusMessage *reply = bus_->call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                                        "org.gnome.Shell.Screenshot", "Screenshot", [&](DBusMessageIter &it) {
                                            appendBool(it, false);
                                            appendBool(it, false);
                                            appendString(it, "/tmp/" + name);
                                        });
        if (!reply)
            return {};
        dbus_message_unref(reply);
        Picture p = fromPNG((tmp / name).string());
        fs::remove(tmp / name);
        return p;
    }
    case Kind::KwinWayland: {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return {};
        DBusMessage *m = dbus_message_new_method_call("org.kde.KWin", "/org/kde/KWin/ScreenShot2",
                                                      "org.kde.KWin.ScreenShot2", "CaptureArea");
        DBusMessageIter it;
        dbus_message_iter_init_append(m, &it);
        dbus_int32_t x = 0, y = 0;
        dbus_uint32_t w = SCREEN_W, h = SCREEN_H;
        dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &x);
        dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &y);
        dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &w);
        dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &h);
        appendEmptyDict(it);
        dbus_message_iter_append_basic(&it, DBUS_TYPE_UNIX_FD, &fds[1]);
        DBusPendingCall *pending = bus_->send(m);
        dbus_message_unref(m);
        close(fds[1]);
        // KWin writes the picture after it answered: read until it closes its end.
        std::string bytes;
        char buffer[65536];
        const auto end = std::chrono::steady_clock::now() + CALL_LIMIT;
        pollfd p{fds[0], POLLIN, 0};
        while (std::chrono::steady_clock::now() < end) {
            dbus_connection_read_write_dispatch(bus_->raw(), 0);
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, std::size_t(n));
        }
        close(fds[0]);
        dbus_pending_call_block(pending);
        DBusMessage *reply = dbus_pending_call_steal_reply(pending);
        dbus_pending_call_unref(pending);
        const std::optional<uint32_t> width = dictNumber(reply, "width"), height = dictNumber(reply, "height"),
                                      stride = dictNumber(reply, "stride");
        if (reply)
            dbus_message_unref(reply);
        if (!width || !height || !stride || bytes.size() < std::size_t(*stride) * *height)
            return {};
        Picture picture;
        picture.width = int(*width);
        picture.height = int(*height);
        picture.rgb.resize(std::size_t(*width) * *height);
        // 32-bit pixels in the machine's order, 0xAARRGGBB.
        for (uint32_t row = 0; row < *height; row++)
            for (uint32_t col = 0; col < *width; col++) {
                uint32_t v;
                std::memcpy(&v, bytes.data() + std::size_t(row) * *stride + col * 4, 4);
                picture.rgb[std::size_t(row) * *width + col] = v & 0xFFFFFF;
            }
        return picture;
    }
    case Kind::Sway: {
        const fs::path file = tmp / name;
        if (run({"grim", "-t", "png", file.string()}) != 0)
            return {};
        Picture p = fromPNG(file.string());
        fs::remove(file);
        return p;
    }
    default: {
        // The X server's own screen holds what the window manager composited.
        XSync(dpy_, False);
        XImage *image = XGetImage(dpy_, DefaultRootWindow(dpy_), 0, 0, SCREEN_W, SCREEN_H, AllPlanes, ZPixmap);
        if (!image)
            return {};
        Picture picture;
        picture.width = SCREEN_W;
        picture.height = SCREEN_H;
        picture.rgb.resize(std::size_t(SCREEN_W) * SCREEN_H);
        for (int y = 0; y < SCREEN_H; y++)
            for (int x = 0; x < SCREEN_W; x++)
                picture.rgb[std::size_t(y) * SCREEN_W + std::size_t(x)] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
        XDestroyImage(image);
        return picture;
    }
    }
}

namespace {

// Buttons as the kernel counts them, for the compositors' own input.
constexpr uint32_t BTN_LEFT_CODE = 0x110, BTN_RIGHT_CODE = 0x111, BTN_MIDDLE_CODE = 0x112;

uint32_t evdevButton(int number)
{
    return number == 3 ? BTN_RIGHT_CODE : number == 2 ? BTN_MIDDLE_CODE : BTN_LEFT_CODE;
}

std::vector<std::string> splitCombination(const std::string &combination)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t plus; (plus = combination.find('+', start)) != std::string::npos; start = plus + 1)
        parts.push_back(combination.substr(start, plus - start));
    parts.push_back(combination.substr(start));
    return parts;
}

std::string keysymName(const std::string &word)
{
    if (word == "ctrl")
        return "Control_L";
    if (word == "shift")
        return "Shift_L";
    if (word == "alt")
        return "Alt_L";
    return word;
}

}  // namespace

bool Desktop::sendInput(const std::string &command)
{
    const std::string line = command + "\n";
    if (write(inputTo_, line.data(), line.size()) != ssize_t(line.size()))
        return false;
    std::string answer;
    pollfd p{inputFrom_, POLLIN, 0};
    while (answer.find('\n') == std::string::npos) {
        if (poll(&p, 1, int(std::chrono::milliseconds(CALL_LIMIT).count())) <= 0)
            return false;
        char c;
        if (read(inputFrom_, &c, 1) != 1)
            return false;
        answer += c;
    }
    return answer == "ok\n";
}

bool Desktop::remoteCall(const char *method, const std::function<void(DBusMessageIter &)> &fill)
{
    std::string why;
    DBusMessage *reply = bus_->call("org.gnome.Mutter.RemoteDesktop", remoteSession_.c_str(),
                                    "org.gnome.Mutter.RemoteDesktop.Session", method, fill, &why);
    if (!reply)
        return false;
    dbus_message_unref(reply);
    return true;
}

bool Desktop::xPointerAt(int x, int y)
{
    XWindow root, child;
    int rx = -1, ry = -1, wx, wy;
    unsigned mask;
    XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return rx == x && ry == y;
}

bool Desktop::move(int x, int y)
{
    bool ok = false;
    switch (kind_) {
    case Kind::Sway: ok = sendInput("move " + std::to_string(x) + " " + std::to_string(y)); break;
    case Kind::GnomeWayland: {
        // Without a screen cast stream mutter moves its virtual pointer only by steps:
        // the first goes to the bottom right corner (the screen's edges stop it; the top
        // left one would open the overview), the rest from there.
        if (pointerX_ < 0) {
            if (!remoteCall("NotifyPointerMotionRelative", [](DBusMessageIter &it) {
                    double d = 4.0 * SCREEN_W;
                    dbus_message_iter_append_basic(&it, DBUS_TYPE_DOUBLE, &d);
                    dbus_message_iter_append_basic(&it, DBUS_TYPE_DOUBLE, &d);
                }))
                return false;
            pointerX_ = SCREEN_W - 1;
            pointerY_ = SCREEN_H - 1;
        }
        double dx = x - pointerX_, dy = y - pointerY_;
        ok = remoteCall("NotifyPointerMotionRelative", [&](DBusMessageIter &it) {
            dbus_message_iter_append_basic(&it, DBUS_TYPE_DOUBLE, &dx);
            dbus_message_iter_append_basic(&it, DBUS_TYPE_DOUBLE, &dy);
        });
        break;
    }
    default:
        // Not xdotool's --sync: it waits for a motion that never comes when the pointer
        // is already there.
        ok = run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}) == 0 &&
             pollFor(2s, [&] { return xPointerAt(x, y); });
        break;
    }
    if (ok) {
        pointerX_ = x;
        pointerY_ = y;
    }
    return ok;
}

bool Desktop::button(int number, bool down)
{
    switch (kind_) {
    case Kind::Sway: return sendInput("button " + std::to_string(evdevButton(number)) + " " + (down ? "1" : "0"));
    case Kind::GnomeWayland:
        return remoteCall("NotifyPointerButton", [&](DBusMessageIter &it) {
            dbus_int32_t code = dbus_int32_t(evdevButton(number));
            dbus_bool_t pressed = down;
            dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &code);
            dbus_message_iter_append_basic(&it, DBUS_TYPE_BOOLEAN, &pressed);
        });
    default: return run({"xdotool", down ? "mousedown" : "mouseup", std::to_string(number)}) == 0;
    }
}

bool Desktop::click(int x, int y, int number)
{
    if (!move(x, y))
        return false;
    // sway answers a motion into another window by focusing it, and its X window
    // manager raises that window in the X stacking; Xwayland aims a press by that
    // stacking, not by what sway shows. A press that comes before the raise went
    // through goes to the window that was on top there, or to the root. A hand rests
    // longer than this between arriving and pressing.
    if (kind_ == Kind::Sway)
        std::this_thread::sleep_for(SWAY_SETTLE);
    return button(number, true) && button(number, false);
}

bool Desktop::key(const std::string &combination)
{
    const std::vector<std::string> parts = splitCombination(combination);
    switch (kind_) {
    case Kind::Sway: {
        bool ok = true;
        for (const std::string &p : parts)
            ok = ok && sendInput("key " + keysymName(p) + " 1");
        for (std::size_t i = parts.size(); i-- > 0;)
            ok = sendInput("key " + keysymName(parts[i]) + " 0") && ok;
        return ok;
    }
    case Kind::GnomeWayland: {
        std::vector<uint32_t> syms;
        for (const std::string &p : parts) {
            const KeySym sym = XStringToKeysym(keysymName(p).c_str());
            if (sym == NoSymbol)
                return false;
            syms.push_back(uint32_t(sym));
        }
        auto send = [&](uint32_t sym, bool down) {
            return remoteCall("NotifyKeyboardKeysym", [&](DBusMessageIter &it) {
                dbus_uint32_t s = sym;
                dbus_bool_t pressed = down;
                dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &s);
                dbus_message_iter_append_basic(&it, DBUS_TYPE_BOOLEAN, &pressed);
            });
        };
        bool ok = true;
        for (uint32_t s : syms)
            ok = send(s, true) && ok;
        for (std::size_t i = syms.size(); i-- > 0;)
            ok = send(syms[i], false) && ok;
        return ok;
    }
    default: return run({"xdotool", "key", combination}) == 0;
    }
}

std::optional<std::vector<KwinWindow>> Desktop::kwinWindows(pid_t pid)
{
    if (kind_ != Kind::KwinWayland && kind_ != Kind::KwinX11)
        return std::nullopt;
    static int serial = 0;
    const std::string plugin = "pq-windows-" + std::to_string(++serial);
    const fs::path file = fs::path(root_) / "tmp" / (plugin + ".js");
    {
        std::ofstream js(file);
        js << "var service = '" << bus_->uniqueName() << "';\n"
           << "var list = workspace.clientList();\n"
           << "for (var i = 0; i < list.length; i++) {\n"
           << "  var w = list[i];\n"
           << "  if (w.pid == " << pid << ")\n"
           << "    callDBus(service, '/', 'pq.Windows', 'Window', String(w.windowRole) + '\\t' + w.skipSwitcher +\n"
           << "             '\\t' + w.skipTaskbar + '\\t' + w.skipPager + '\\t' + w.caption);\n"
           << "}\n"
           << "callDBus(service, '/', 'pq.Windows', 'Done', '');\n";
    }
    DBusMessage *reply = bus_->call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                                    [&](DBusMessageIter &it) {
                                        appendString(it, "/tmp/" + plugin + ".js");
                                        appendString(it, plugin);
                                    });
    if (!reply)
        return std::nullopt;
    dbus_int32_t id = -1;
    DBusMessageIter it;
    if (dbus_message_iter_init(reply, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_INT32)
        dbus_message_iter_get_basic(&it, &id);
    dbus_message_unref(reply);
    if (id < 0)
        return std::nullopt;
    // KWin 5.27 puts a loaded script at /N; later ones at /Scripting/ScriptN.
    for (const std::string &path : {"/" + std::to_string(id), "/Scripting/Script" + std::to_string(id)})
        if ((reply = bus_->call("org.kde.KWin", path.c_str(), "org.kde.kwin.Script", "run", nullptr)) != nullptr)
            break;
    if (!reply)
        return std::nullopt;
    dbus_message_unref(reply);
    std::vector<KwinWindow> windows;
    std::string member, argument;
    bool done = false;
    while (!done && bus_->nextIncoming(member, argument, CALL_LIMIT)) {
        if (member == "Done") {
            done = true;
            continue;
        }
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = argument.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(argument.substr(start, tab - start));
        fields.push_back(argument.substr(start));
        if (fields.size() < 5)
            continue;
        windows.push_back(
            KwinWindow{fields[0], fields[4], fields[1] == "true", fields[2] == "true", fields[3] == "true"});
    }
    reply = bus_->call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                       [&](DBusMessageIter &i) { appendString(i, plugin); });
    if (reply)
        dbus_message_unref(reply);
    if (!done)
        return std::nullopt;
    return windows;
}

std::string Desktop::logTail() const
{
    const std::string log = readAll(fs::path(root_) / "desktop.log");
    std::size_t from = log.size();
    for (int lines = 0; lines < 12 && from > 0; lines++)
        from = log.rfind('\n', from - 1) == std::string::npos ? 0 : log.rfind('\n', from - 1);
    return "[" + log.substr(from) + "]";
}

void Desktop::watch()
{
    std::unique_lock<std::mutex> lock(watchMutex_);
    if (watchEnd_.wait_for(lock, WATCHDOG_LIMIT, [this] { return ended_; }))
        return;
    const std::string last = logTail();
    std::fprintf(stderr, "the %s desktop stopped answering: the test is still running after %lld s; it said: %s\n",
                 infoOf(kind_).name, static_cast<long long>(WATCHDOG_LIMIT.count()), last.c_str());
    // The namespaces go with this process (their leader's parent death signal).
    std::_Exit(3);
}

void Desktop::stopAll()
{
    if (watchdog_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(watchMutex_);
            ended_ = true;
        }
        watchEnd_.notify_all();
        watchdog_.join();
    }
    if (inputTo_ >= 0)
        close(inputTo_);
    if (inputFrom_ >= 0)
        close(inputFrom_);
    inputTo_ = inputFrom_ = -1;
    if (input_ > 0) {
        waitChild(input_, 2s);
        input_ = -1;
    }
    bus_.reset();
    if (dpy_) {
        const XIOErrorExitHandler keepRunning = [](Display *, void *) {};
        XSetIOErrorExitHandler(dpy_, keepRunning, nullptr);
        XCloseDisplay(dpy_);
        dpy_ = nullptr;
    }
    if (leader_ > 0) {
        // The namespaces' first process is unshare's child: when it dies the kernel ends
        // every process of the namespace, whatever it does with signals.
        const std::string children = readAll("/proc/" + std::to_string(leader_) + "/task/" + std::to_string(leader_) +
                                             "/children");
        const pid_t first = pid_t(std::atoi(children.c_str()));
        if (first > 0)
            kill(first, SIGKILL);
        kill(leader_, SIGKILL);
        waitChild(leader_, 10s);
        leader_ = -1;
    }
    if (!root_.empty()) {
        std::error_code ec;
        fs::remove_all(root_, ec);
        root_.clear();
    }
    for (const char *name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SWAYSOCK"})
        unsetenv(name);
}

}  // namespace desktoptest
