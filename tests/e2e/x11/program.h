// The real pondquill program on the test's own X server (bare, under openbox, or under
// openbox with picom), as a user meets it: started in its own folder with a fresh
// configuration, found on root screenshots by its records and by pixels that are not
// the desktop's, and driven with xdotool. It is another process here: what it did is
// read from its record file (MARSH_RECORD), which is polled until what is awaited
// shows up, never after a fixed pause. The program is ended by its pid if a test
// leaves it running.
#pragma once

#include <marsh/ext/display.h>

#include <gtest/gtest.h>
#include <png.h>

#include "pngread.h"
#include "records.h"
#include "tempdir.h"

#include "xserver.h"  // last: Xlib's macros would change words of the headers above

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace x11program {

using namespace x11test;

// Several seconds: the machine may be busy with a parallel test run.
constexpr auto DEADLINE = std::chrono::seconds(15);

inline bool pollUntil(const std::function<bool()> &done)
{
    const auto end = std::chrono::steady_clock::now() + DEADLINE;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

using Shot = std::vector<uint32_t>;

inline uint32_t at(const Shot &shot, int x, int y) { return shot[std::size_t(y) * SCREEN_W + std::size_t(x)]; }

// Pixels of the box (clipped to the screen) that the desktop picture does not have.
inline int figurePixels(const Shot &shot, const Box &b)
{
    int n = 0;
    for (int y = std::max(b.y, 0); y < std::min(b.y + b.h, SCREEN_H); y++)
        for (int x = std::max(b.x, 0); x < std::min(b.x + b.w, SCREEN_W); x++)
            n += at(shot, x, y) != desktopColor(x, y);
    return n;
}

// The corners where Fernook.gif is see-through: a 4x4 patch at each.
inline std::string cornersNotDesktop(const Shot &shot, const Box &b)
{
    std::string wrong;
    for (int cy : {b.y, b.y + b.h - 4})
        for (int cx : {b.x, b.x + b.w - 4})
            for (int y = cy; y < cy + 4; y++)
                for (int x = cx; x < cx + 4; x++)
                    if (x >= 0 && y >= 0 && x < SCREEN_W && y < SCREEN_H && at(shot, x, y) != desktopColor(x, y)) {
                        std::ostringstream line;
                        line << " (" << x << "," << y << ") got " << std::hex << at(shot, x, y) << " wanted "
                             << desktopColor(x, y) << std::dec;
                        wrong += line.str();
                    }
    return wrong;
}

// A point of the figure itself (not see-through), as near the box's middle as there is.
inline bool figurePoint(const Shot &shot, const Box &b, int &px, int &py)
{
    long best = -1;
    const int mx = b.x + b.w / 2, my = b.y + b.h / 2;
    for (int y = std::max(b.y + 4, 0); y < std::min(b.y + b.h - 4, SCREEN_H); y++)
        for (int x = std::max(b.x + 4, 0); x < std::min(b.x + b.w - 4, SCREEN_W); x++) {
            if (at(shot, x, y) == desktopColor(x, y))
                continue;
            const long d = long(x - mx) * (x - mx) + long(y - my) * (y - my);
            if (best < 0 || d < best)
                best = d, px = x, py = y;
        }
    return best >= 0;
}

inline bool savePNG(const std::string &path, const Shot &shot)
{
    if (shot.size() != std::size_t(SCREEN_W) * SCREEN_H)
        return false;
    std::vector<png_byte> rgb(shot.size() * 3);
    for (std::size_t i = 0; i < shot.size(); i++) {
        rgb[3 * i] = png_byte(shot[i] >> 16);
        rgb[3 * i + 1] = png_byte(shot[i] >> 8);
        rgb[3 * i + 2] = png_byte(shot[i]);
    }
    std::vector<png_bytep> rows(SCREEN_H);
    for (int y = 0; y < SCREEN_H; y++)
        rows[std::size_t(y)] = &rgb[std::size_t(y) * SCREEN_W * 3];
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = SCREEN_W;
    image.height = SCREEN_H;
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), SCREEN_W * 3, nullptr) != 0;
}

inline long number(const MarshRecordEntry &e, const char *key) { return pqtest::recordNumber(e, key); }

inline std::string text(const MarshRecordEntry &e, const char *key)
{
    const std::string *v = e.find(key);
    return v ? *v : "<none>";
}

inline Box boxOf(const MarshRecordEntry &e)
{
    return Box{int(number(e, "x")), int(number(e, "y")), int(number(e, "w")), int(number(e, "h"))};
}

// A PNG file as 0xAARRGGBB rows; empty when it cannot be read.
inline std::vector<uint32_t> readPNG(const std::string &path, int &width, int &height)
{
    pngread::Image image;
    std::string error;
    if (!pngread::readRGBA(path, image, error))
        return {};
    std::vector<uint32_t> pixels(std::size_t(image.width) * std::size_t(image.height));
    for (std::size_t i = 0; i < pixels.size(); i++) {
        const uint8_t *p = &image.rgba[i * 4];
        pixels[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    width = image.width;
    height = image.height;
    return pixels;
}

// Whether every opaque pixel of the picture shows exactly, somewhere in the box.
inline bool showsPicture(const Shot &shot, const Box &b, const std::vector<uint32_t> &picture, int width, int height)
{
    for (int oy = std::max(b.y, 0); oy + height <= std::min(b.y + b.h, SCREEN_H); oy++)
        for (int ox = std::max(b.x, 0); ox + width <= std::min(b.x + b.w, SCREEN_W); ox++) {
            bool all = true;
            for (int y = 0; y < height && all; y++)
                for (int x = 0; x < width && all; x++) {
                    const uint32_t p = picture[std::size_t(y) * std::size_t(width) + std::size_t(x)];
                    all = (p >> 24) != 0xFF || at(shot, ox + x, oy + y) == (p & 0xFFFFFF);
                }
            if (all)
                return true;
        }
    return false;
}

// One run of the program in a folder of its own (its configuration, home, record file
// and output), and what it recorded.
class ProgramRun {
protected:
    void makeFolder(const std::string &name)
    {
        dir_ = pqtest::makeTempFolder(name + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_ / "config");
    }

    void endRun(bool keepFolder)
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitFor(pid_);
            pid_ = -1;
        }
        if (!dir_.empty() && !keepFolder)
            std::filesystem::remove_all(dir_);
    }

    // A fresh configuration and home, so that no remembered place moves the figure.
    // The program starts in its own folder unless another working folder is given.
    void start(const std::vector<std::string> &arguments, const std::string &workingFolder = PQ_PROGDIR)
    {
        const std::string program = std::string(PQ_PROGDIR) + "/pondquill";
        setenv("MARSH_RECORD", (dir_ / "records.txt").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("HOME", dir_.c_str(), 1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
        std::vector<std::string> command{program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        pid_ = spawn(command, &actions);
        posix_spawn_file_actions_destroy(&actions);
        unsetenv("MARSH_RECORD");
        ASSERT_GT(pid_, 0) << "cannot start " << program;
    }

    // What xprop says of a window: one "NAME(TYPE) = value" line per property.
    std::string xprop(unsigned long window) const
    {
        const std::filesystem::path out = dir_ / "xprop.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const pid_t pid = spawn({"xprop", "-id", std::to_string(window)}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        if (pid <= 0 || waitFor(pid) != 0)
            return {};
        std::ifstream in(out);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::string errors() const
    {
        std::ifstream in(dir_ / "stderr.txt");
        std::stringstream all;
        all << in.rdbuf();
        return "program's standard error: [" + all.str() + "]";
    }

    // Every whole line of the record file so far; a line still being written waits.
    std::vector<MarshRecordEntry> records() const
    {
        std::ifstream in(dir_ / "records.txt", std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        const std::string bytes = all.str();
        std::vector<MarshRecordEntry> found;
        std::size_t start = 0;
        for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
            MarshRecordEntry entry;
            if (MarshParseRecord(bytes.substr(start, end - start), &entry))
                found.push_back(entry);
        }
        return found;
    }

    // The first record from index `from` on that matches; waits for it.
    std::optional<MarshRecordEntry> awaitRecord(std::size_t from,
                                                const std::function<bool(const MarshRecordEntry &)> &match,
                                                std::size_t *index = nullptr)
    {
        std::optional<MarshRecordEntry> found;
        pollUntil([&] {
            const std::vector<MarshRecordEntry> all = records();
            for (std::size_t i = from; i < all.size(); i++)
                if (match(all[i])) {
                    found = all[i];
                    if (index)
                        *index = i;
                    return true;
                }
            return false;
        });
        return found;
    }

    std::optional<MarshRecordEntry> awaitItem(std::size_t from, const std::string &label, std::size_t *index = nullptr)
    {
        return awaitRecord(
            from, [&](const MarshRecordEntry &e) { return e.kind == "item" && text(e, "label") == label; }, index);
    }

    static bool isMainOpening(const MarshRecordEntry &e)
    {
        return e.kind == "window-open" && text(e, "role") == "Main";
    }

    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

class X11Program : public X11Suite, protected ProgramRun {
protected:
    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << "no X server for the X11 tests: " << startFailure;
        if (!onPath("xdotool"))
            GTEST_SKIP() << "xdotool is not installed (tools/setup/packages lists it)";
        makeFolder("x11-program-" + wmName());
        // No bubble may cover what the tests look at.
        start({"BUBBLEPOS=NONE"});
    }

    void TearDown() override { endRun(HasFailure()); }

    // Waits until the figure shows in its box on the screen: its own colours inside and
    // the desktop at the see-through corners.
    Shot awaitFigure(const Box &b)
    {
        Shot shot;
        pollUntil([&] {
            shot = server->screenshot();
            return !shot.empty() && figurePixels(shot, b) > b.w * b.h / 10 && cornersNotDesktop(shot, b).empty();
        });
        return shot;
    }

    // Waits for the main window and its figure on the screen; a point of the figure.
    void awaitFigurePoint(int &px, int &py)
    {
        std::optional<MarshRecordEntry> opened = awaitRecord(0, isMainOpening);
        ASSERT_TRUE(opened) << "no main window opened; " << errors();
        const Box figure = boxOf(*opened);
        Shot shot = awaitFigure(figure);
        ASSERT_TRUE(figurePoint(shot, figure, px, py)) << "the figure does not show";
    }

    void click(int x, int y, int button)
    {
        ASSERT_EQ(xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)}), 0);
    }

    void clickItem(const MarshRecordEntry &item)
    {
        click(int(number(item, "x") + number(item, "w") / 2), int(number(item, "y") + number(item, "h") / 2), 1);
    }

    // Hides the program from its menu, sees its icon show the picture, and brings it
    // back with a double click on the icon.
    void hideAndBringBack(const std::vector<uint32_t> &picture, int pictureW, int pictureH);

    // Another program's window, as a user's terminal would be: plain, of one colour,
    // mapped (and, under a window manager, given the keyboard as a new window is);
    // destroyed with the test's suite or by closeCover.
    XWindow openCover(const Box &b, uint32_t colour = COVER_COLOUR)
    {
        Display *dpy = server->display();
        XWindow cover = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), b.x, b.y, unsigned(b.w), unsigned(b.h), 0, 0,
                                            colour);
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = b.x;
        hints.y = b.y;
        hints.width = b.w;
        hints.height = b.h;
        XSetWMNormalHints(dpy, cover, &hints);
        XStoreName(dpy, cover, "cover");
        XChangeProperty(dpy, cover, XInternAtom(dpy, "WM_WINDOW_ROLE", False), XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>("cover"), 5);
        XMapRaised(dpy, cover);
        XSync(dpy, False);
        pollUntil([&] { return server->findByRole("cover") != 0; });
        // Under a window manager the new window has the keyboard once it is mapped.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return cover;
    }

    void closeCover(XWindow cover)
    {
        XDestroyWindow(server->display(), cover);
        XSync(server->display(), False);
    }

    // Pixels of the box that are neither the cover's colour nor outside the screen.
    static int notCover(const Shot &shot, const Box &b, uint32_t colour = COVER_COLOUR)
    {
        int n = 0;
        for (int y = std::max(b.y, 0); y < std::min(b.y + b.h, SCREEN_H); y++)
            for (int x = std::max(b.x, 0); x < std::min(b.x + b.w, SCREEN_W); x++)
                n += at(shot, x, y) != colour;
        return n;
    }

    static constexpr uint32_t COVER_COLOUR = 0x2A3B4C;

    std::string shotPath(const std::string &moment) const
    {
        return std::string(X11_SHOT_DIR) + "/program-" + wmName() + "-" + moment + ".png";
    }

    // Opens the figure's menu with a right click at a point of it, then its Project
    // submenu; the records index after which the submenu's items come.
    std::size_t openProjectMenu(int px, int py)
    {
        const std::size_t before = records().size();
        click(px, py, 3);
        std::size_t at = 0;
        std::optional<MarshRecordEntry> project = awaitItem(before, "Project", &at);
        if (!project) {
            ADD_FAILURE() << "the right click shows no menu with a Project entry; " << errors();
            return 0;
        }
        clickItem(*project);
        return at + 1;
    }

    // Chooses Project / About... from the figure's menu, at a point of the figure, and
    // waits for the About window; a failure is added when it does not come.
    void openAbout()
    {
        int px = 0, py = 0;
        awaitFigurePoint(px, py);
        if (::testing::Test::HasFailure())
            return;
        const std::size_t from = openProjectMenu(px, py);
        if (::testing::Test::HasFailure())
            return;
        std::optional<MarshRecordEntry> about = awaitItem(from, "About...");
        if (!about) {
            ADD_FAILURE() << "no About... item; " << errors();
            return;
        }
        clickItem(*about);
        if (!pollUntil([] { return server->findByRole("WRID") != 0; }))
            ADD_FAILURE() << "the About window does not show";
    }
};

}  // namespace x11program
