// The real pondquill program on a real X server, as a user meets it: started on the
// test's own Xvfb (bare or under openbox), found on root screenshots by its records
// and by pixels that are not the desktop's, dragged with xdotool, and driven through
// its context menu (About and its OK button, then Quit; Hide, whose icon shows the
// program's picture, and a double click on it that brings the figure back). The
// program is started in its own folder, where it finds its icon. It is another
// process here: what it did is read from its record file (MARSH_RECORD), which is
// polled until what is awaited shows up, never after a fixed pause.
//
// Screenshots of the figure, of it after the drag and of the open menu go to the build
// folder as program-<wm>-<moment>.png. The program is ended by its pid if a test
// leaves it running.
#include <marsh/ext/display.h>

#include <gtest/gtest.h>
#include <png.h>

#include "pngread.h"
#include "records.h"

#include "xserver.h"  // last: Xlib's macros would change words of the headers above

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace x11test;

namespace {

// Several seconds: the machine may be busy with a parallel test run.
constexpr auto DEADLINE = std::chrono::seconds(15);

bool pollUntil(const std::function<bool()> &done)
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

uint32_t at(const Shot &shot, int x, int y)
{
    return shot[std::size_t(y) * SCREEN_W + std::size_t(x)];
}

// Pixels of the box (clipped to the screen) that the desktop picture does not have.
int figurePixels(const Shot &shot, const Box &b)
{
    int n = 0;
    for (int y = std::max(b.y, 0); y < std::min(b.y + b.h, SCREEN_H); y++)
        for (int x = std::max(b.x, 0); x < std::min(b.x + b.w, SCREEN_W); x++)
            n += at(shot, x, y) != desktopColor(x, y);
    return n;
}

// The corners where Fernook.gif is see-through: a 4x4 patch at each.
std::string cornersNotDesktop(const Shot &shot, const Box &b)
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
bool figurePoint(const Shot &shot, const Box &b, int &px, int &py)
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

bool savePNG(const std::string &path, const Shot &shot)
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

long number(const MarshRecordEntry &e, const char *key) { return pqtest::recordNumber(e, key); }

std::string text(const MarshRecordEntry &e, const char *key)
{
    const std::string *v = e.find(key);
    return v ? *v : "<none>";
}

Box boxOf(const MarshRecordEntry &e)
{
    return Box{int(number(e, "x")), int(number(e, "y")), int(number(e, "w")), int(number(e, "h"))};
}

// A PNG file as 0xAARRGGBB rows; empty when it cannot be read.
std::vector<uint32_t> readPNG(const std::string &path, int &width, int &height)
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
bool showsPicture(const Shot &shot, const Box &b, const std::vector<uint32_t> &picture, int width, int height)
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

class X11Program : public X11Suite {
protected:
    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << "no X server for the X11 tests: " << startFailure;
        if (!onPath("xdotool"))
            GTEST_SKIP() << "xdotool is not installed (tools/setup/packages lists it)";
        dir_ = std::filesystem::temp_directory_path() /
               ("x11-program-" + wmName() + "-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "config");
        start();
    }

    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitFor(pid_);
            pid_ = -1;
        }
        if (!dir_.empty() && !HasFailure())
            std::filesystem::remove_all(dir_);
    }

    // BUBBLEPOS=NONE: no bubble may cover what the test looks at. A fresh configuration
    // and home, so that no remembered place moves the figure.
    void start()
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
        posix_spawn_file_actions_addchdir_np(&actions, PQ_PROGDIR);
        pid_ = spawn({program, "BUBBLEPOS=NONE"}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        unsetenv("MARSH_RECORD");
        ASSERT_GT(pid_, 0) << "cannot start " << program;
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
    std::optional<MarshRecordEntry> awaitRecord(std::size_t from, const std::function<bool(const MarshRecordEntry &)> &match,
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

    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

}  // namespace

TEST_F(X11Program, TheFigureShowsSeeThroughOnTheDesktopAndADragMovesIt)
{
    std::optional<MarshRecordEntry> opened = awaitRecord(0, isMainOpening);
    ASSERT_TRUE(opened) << "no main window opened; " << errors();
    const Box first = boxOf(*opened);
    ASSERT_GT(first.w, 16);
    ASSERT_GT(first.h, 16);
    Shot shot = awaitFigure(first);
    ASSERT_FALSE(shot.empty());
    EXPECT_TRUE(savePNG(shotPath("figure"), shot));
    EXPECT_GT(figurePixels(shot, first), first.w * first.h / 10) << "the figure's own colours in its box";
    EXPECT_EQ(cornersNotDesktop(shot, first), "") << "see-through corners show the desktop";

    int px = 0, py = 0;
    ASSERT_TRUE(figurePoint(shot, first, px, py));
    // Left and down, so the new place is wholly on the screen and leaves part of the old
    // one bare.
    const int dx = -std::min(140, first.x), dy = std::min(60, SCREEN_H - first.y - first.h);
    ASSERT_LT(dx, -first.w / 4) << "the figure opened too far left to be dragged clear of its place";
    const std::size_t before = records().size();
    std::vector<std::string> drag{"mousemove", std::to_string(px), std::to_string(py), "mousedown", "1"};
    for (int step = 1; step <= 5; step++)
        for (const std::string &word : {std::string("mousemove"), std::to_string(px + dx * step / 5),
                                        std::to_string(py + dy * step / 5)})
            drag.push_back(word);
    drag.push_back("mouseup");
    drag.push_back("1");
    ASSERT_EQ(xdotool(drag), 0);

    std::size_t moveAt = 0;
    std::optional<MarshRecordEntry> moved =
        awaitRecord(before, [](const MarshRecordEntry &e) { return e.kind == "window-move"; }, &moveAt);
    ASSERT_TRUE(moved) << "the drag moved no window; " << errors();
    std::size_t reopenAt = 0;
    std::optional<MarshRecordEntry> reopened = awaitRecord(moveAt, isMainOpening, &reopenAt);
    ASSERT_TRUE(reopened) << "the figure was not opened again at its new place; " << errors();
    const Box second = boxOf(*reopened);
    EXPECT_EQ(second.x, first.x + dx);
    EXPECT_EQ(second.y, first.y + dy);
    EXPECT_EQ(second.w, first.w);
    EXPECT_EQ(second.h, first.h);
    bool closedBetween = false;
    for (const MarshRecordEntry &e : records())
        closedBetween |= e.kind == "window-close" && text(e, "id") == text(*opened, "id");
    EXPECT_TRUE(closedBetween) << "the old window was closed for the reopen";

    shot = awaitFigure(second);
    ASSERT_FALSE(shot.empty());
    EXPECT_TRUE(savePNG(shotPath("dragged"), shot));
    EXPECT_GT(figurePixels(shot, second), second.w * second.h / 10) << "the figure at its new place";
    EXPECT_EQ(cornersNotDesktop(shot, second), "") << "the desktop of the new place shows through";
    // Nothing of the figure is left where it was.
    const int bareFrom = second.x + second.w;
    const Box leftBehind{bareFrom, first.y, first.x + first.w - bareFrom, first.h};
    EXPECT_EQ(figurePixels(shot, leftBehind), 0) << "at the old place, right of the new one";
}

TEST_F(X11Program, TheMenuOpensAboutWhoseOkClosesItAndQuitEndsWithZero)
{
    int px = 0, py = 0;
    awaitFigurePoint(px, py);
    ASSERT_FALSE(HasFailure());

    std::size_t from = openProjectMenu(px, py);
    ASSERT_FALSE(HasFailure());
    std::optional<MarshRecordEntry> about = awaitItem(from, "About...");
    ASSERT_TRUE(about) << "the Project submenu has no About... entry; " << errors();
    ASSERT_TRUE(awaitItem(from, "Quit")) << "the Project submenu has no Quit entry";
    ASSERT_TRUE(awaitItem(from, "Pause")) << "the Project submenu has no Pause entry";
    // Both levels of the menu over the desktop, drawn before the picture is taken.
    const Box aboutBox = boxOf(*about);
    Shot menuShot;
    EXPECT_TRUE(pollUntil([&] {
        menuShot = server->screenshot();
        return !menuShot.empty() && figurePixels(menuShot, aboutBox) > aboutBox.w * aboutBox.h / 2;
    })) << "the submenu shows on the screen";
    EXPECT_TRUE(savePNG(shotPath("menu"), menuShot));

    from = records().size();
    clickItem(*about);
    std::size_t aboutAt = 0;
    std::optional<MarshRecordEntry> window = awaitRecord(
        from, [](const MarshRecordEntry &e) { return e.kind == "window-open" && text(e, "role") == "WRID"; },
        &aboutAt);
    ASSERT_TRUE(window) << "About... opened no About window; " << errors();
    EXPECT_EQ(text(*window, "title"), "About Pondquill");
    EXPECT_TRUE(pollUntil([] { return server->findByRole("WRID") != 0; })) << "the About window is on the screen";
    std::optional<MarshRecordEntry> ok = awaitItem(aboutAt, "OK");
    ASSERT_TRUE(ok) << "the About window has no OK button";
    const Box okBox = boxOf(*ok);
    Shot aboutShot;
    EXPECT_TRUE(pollUntil([&] {
        aboutShot = server->screenshot();
        return !aboutShot.empty() && figurePixels(aboutShot, okBox) > okBox.w * okBox.h / 2;
    })) << "the OK button shows on the screen";
    EXPECT_TRUE(savePNG(shotPath("about"), aboutShot));
    clickItem(*ok);
    const std::string aboutId = text(*window, "id");
    EXPECT_TRUE(awaitRecord(aboutAt, [&](const MarshRecordEntry &e) {
        return e.kind == "window-close" && text(e, "id") == aboutId;
    })) << "OK closes the About window";
    EXPECT_TRUE(pollUntil([] { return server->findByRole("WRID") == 0; })) << "and takes it off the screen";

    from = openProjectMenu(px, py);
    ASSERT_FALSE(HasFailure());
    std::optional<MarshRecordEntry> quit = awaitItem(from, "Quit");
    ASSERT_TRUE(quit) << "the Project submenu has no Quit entry the second time";
    clickItem(*quit);
    int status = 0;
    pid_t ended = 0;
    pollUntil([&] { return (ended = waitpid(pid_, &status, WNOHANG)) != 0; });
    ASSERT_EQ(ended, pid_) << "Quit did not end the program; " << errors();
    pid_ = -1;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << errors();
    EXPECT_EQ(server->findByRole("Main"), 0u) << "no figure is left on the screen";
}

TEST_F(X11Program, HideShowsTheIconWithTheProgramsPictureAndADoubleClickBringsTheFigureBack)
{
    int pictureW = 0, pictureH = 0;
    const std::vector<uint32_t> picture = readPNG(std::string(PQ_PROGDIR) + "/Pondquill.png", pictureW, pictureH);
    ASSERT_FALSE(picture.empty()) << "the program's icon picture cannot be read";
    int px = 0, py = 0;
    awaitFigurePoint(px, py);
    ASSERT_FALSE(HasFailure());

    const std::size_t from = openProjectMenu(px, py);
    ASSERT_FALSE(HasFailure());
    std::optional<MarshRecordEntry> hide = awaitItem(from, "Hide");
    ASSERT_TRUE(hide) << "the Project submenu has no Hide entry; " << errors();
    clickItem(*hide);
    std::size_t iconAt = 0;
    std::optional<MarshRecordEntry> icon = awaitRecord(
        from, [](const MarshRecordEntry &e) { return e.kind == "window-open" && text(e, "kind") == "icon"; }, &iconAt);
    ASSERT_TRUE(icon) << "Hide opened no icon; " << errors();
    const Box iconBox = boxOf(*icon);
    Shot shot;
    EXPECT_TRUE(pollUntil([&] {
        shot = server->screenshot();
        return !shot.empty() && showsPicture(shot, iconBox, picture, pictureW, pictureH);
    })) << "the icon window shows Pondquill.png";
    EXPECT_TRUE(savePNG(shotPath("hidden"), shot));
    EXPECT_EQ(server->findByRole("Main"), 0u) << "the figure is hidden";

    ASSERT_EQ(xdotool({"mousemove", std::to_string(iconBox.x + iconBox.w / 2), std::to_string(iconBox.y + iconBox.h / 2),
                       "click", "--repeat", "2", "--delay", "80", "1"}),
              0);
    std::optional<MarshRecordEntry> back = awaitRecord(iconAt, isMainOpening);
    ASSERT_TRUE(back) << "the double click did not bring the figure back; " << errors();
    EXPECT_FALSE(awaitFigure(boxOf(*back)).empty());
}
