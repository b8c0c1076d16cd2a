// The program in a Wayland session: weston (headless back end, pixman renderer) with
// Xwayland, whose root window is empty, as on the desktops that run X programs through
// it. The figure must stand on the compositor's own desktop with no box and no shadow
// around it, and its speech bubbles must show their text. What weston shows is read
// with weston-screenshooter, which weston allows when it runs with --debug.
//
// One weston for the suite, in a runtime folder of its own; its X display is the one
// its log names. Screenshots go to the build folder as weston-<moment>.png.
#include "program.h"

#include <sys/stat.h>

using namespace x11program;

namespace {

constexpr int WESTON_W = 800, WESTON_H = 600;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;

    bool empty() const { return argb.empty(); }
    uint32_t at(int x, int y) const { return argb[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Waits at most `limit` for a child, and kills it when it takes longer; its exit code,
// or -1.
int waitAtMost(pid_t pid, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitFor(pid);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Weston {
public:
    bool start(std::string &why)
    {
        for (const char *program : {"weston", "Xwayland", "weston-screenshooter"})
            if (!onPath(program)) {
                why = std::string(program) + " is not installed (tools/setup/packages lists weston and xwayland)";
                return false;
            }
        dir_ = pqtest::makeTempFolder("weston");
        std::filesystem::create_directories(dir_ / "shots");
        chmod(dir_.c_str(), 0700);  // what a runtime folder must be
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        socket_ = "pq-wayland-" + std::to_string(getpid());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        quiet(&actions);
        pid_ = spawn({"weston", "--backend=headless-backend.so", "--use-pixman", "--width=" + std::to_string(WESTON_W),
                      "--height=" + std::to_string(WESTON_H), "--xwayland", "--debug", "--idle-time=0",
                      "--socket=" + socket_, "--log=" + (dir_ / "weston.log").string()},
                     &actions);
        posix_spawn_file_actions_destroy(&actions);
        if (pid_ <= 0) {
            why = "weston did not start";
            return false;
        }
        if (!pollUntil([&] { return !(display_ = displayFromLog()).empty(); })) {
            why = "weston's log names no X display";
            return false;
        }
        setenv("DISPLAY", display_.c_str(), 1);
        setenv("WAYLAND_DISPLAY", socket_.c_str(), 1);
        // The shell paints its desktop a moment after the start: ready once two pictures
        // in a row are the same.
        if (!pollUntil([&] {
                Picture first = screenshot();
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                return !first.empty() && first.argb == screenshot().argb;
            })) {
            why = "weston's desktop never came to rest";
            return false;
        }
        return true;
    }

    ~Weston()
    {
        stop(pid_);
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }

    // What weston shows now; empty when the screenshot could not be taken.
    Picture screenshot()
    {
        const std::filesystem::path shots = dir_ / "shots";
        for (const auto &old : std::filesystem::directory_iterator(shots))
            std::filesystem::remove(old.path());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        quiet(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, shots.c_str());
        pid_t pid = spawn({"weston-screenshooter"}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        Picture picture;
        if (pid <= 0 || waitAtMost(pid, std::chrono::seconds(10)) != 0)
            return picture;
        for (const auto &file : std::filesystem::directory_iterator(shots)) {
            pngread::Image image;
            std::string error;
            if (!pngread::readRGBA(file.path(), image, error))
                continue;
            picture.width = image.width;
            picture.height = image.height;
            picture.argb.resize(std::size_t(image.width) * std::size_t(image.height));
            for (std::size_t i = 0; i < picture.argb.size(); i++) {
                const uint8_t *p = &image.rgba[i * 4];
                picture.argb[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
        }
        return picture;
    }

private:
    // "xserver listening on display :N"
    std::string displayFromLog() const
    {
        std::ifstream in(dir_ / "weston.log");
        std::string line;
        while (std::getline(in, line)) {
            const std::string said = "listening on display ";
            const std::size_t at = line.find(said);
            if (at != std::string::npos)
                return line.substr(at + said.size());
        }
        return "";
    }

    std::filesystem::path dir_;
    std::string socket_, display_;
    pid_t pid_ = -1;
};

bool savePicture(const std::string &moment, const Picture &picture)
{
    if (picture.empty())
        return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = PNG_FORMAT_BGRA;
    const std::string path = std::string(X11_SHOT_DIR) + "/weston-" + moment + ".png";
    return png_image_write_to_file(&image, path.c_str(), 0, picture.argb.data(), picture.width * 4, nullptr) != 0;
}

// Pixels of the box (clipped to the picture) that differ from the same place of base.
int changed(const Picture &now, const Picture &base, const Box &b)
{
    int n = 0;
    for (int y = std::max(b.y, 0); y < std::min(b.y + b.h, now.height); y++)
        for (int x = std::max(b.x, 0); x < std::min(b.x + b.w, now.width); x++)
            n += now.at(x, y) != base.at(x, y);
    return n;
}

class WestonSession : public ::testing::Test, protected ProgramRun {
protected:
    static inline Weston *weston = nullptr;
    static inline std::string startFailure;

    static void SetUpTestSuite()
    {
        unsetenv("MARSH_DISPLAY");
        weston = new Weston;
        if (!weston->start(startFailure)) {
            delete weston;
            weston = nullptr;
        }
    }

    static void TearDownTestSuite()
    {
        delete weston;
        weston = nullptr;
    }

    void SetUp() override
    {
        if (!weston)
            GTEST_SKIP() << "no weston session for these tests: " << startFailure;
        makeFolder("weston-program");
        desktop_ = weston->screenshot();
        ASSERT_EQ(desktop_.width, WESTON_W) << "weston-screenshooter gave no picture of the desktop";
        start({"BUBBLEPOS=RIGHT"});
    }

    void TearDown() override { endRun(HasFailure()); }

    // Waits for the figure's window and for weston to show the figure; its box.
    Box awaitFigure(Picture &shot)
    {
        std::optional<MarshRecordEntry> opened = awaitRecord(0, isMainOpening);
        if (!opened) {
            ADD_FAILURE() << "no main window opened; " << errors();
            return Box{};
        }
        const Box figure = boxOf(*opened);
        pollUntil([&] {
            shot = weston->screenshot();
            return !shot.empty() && changed(shot, desktop_, figure) > figure.w * figure.h / 10;
        });
        return figure;
    }

    Picture desktop_;  // weston before the program started
};

}  // namespace

TEST_F(WestonSession, TheFigureStandsOnTheDesktopWithNoBoxAndNoShadow)
{
    Picture shot;
    const Box figure = awaitFigure(shot);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(savePicture("figure", shot));
    EXPECT_TRUE(savePicture("desktop", desktop_));
    EXPECT_GT(changed(shot, desktop_, figure), figure.w * figure.h / 10) << "the figure shows; " << errors();
    // Fernook is see-through around its shape: a box (black, or the shadow the compositor
    // puts under its windows) would change most of the box.
    EXPECT_LT(changed(shot, desktop_, figure), figure.w * figure.h * 3 / 5) << "pixels of the box that are not desktop";
    for (int cy : {figure.y, figure.y + figure.h - 6})
        for (int cx : {figure.x, figure.x + figure.w - 6})
            EXPECT_EQ(changed(shot, desktop_, Box{cx, cy, 6, 6}), 0) << "the corner at " << cx << "," << cy;
    // A shadow would fall outside the box, to the right and below.
    constexpr int BAND = 12;
    EXPECT_EQ(changed(shot, desktop_, Box{figure.x + figure.w, figure.y, BAND, figure.h + BAND}), 0) << "right of it";
    EXPECT_EQ(changed(shot, desktop_, Box{figure.x, figure.y + figure.h, figure.w, BAND}), 0) << "below it";
}

TEST_F(WestonSession, ABubbleShowsItsText)
{
    Picture shot;
    awaitFigure(shot);
    ASSERT_FALSE(HasFailure());
    // Bubbles come one to nineteen seconds apart and stay one to three: each new one is
    // looked at until one has been seen whole (a slow screenshot may miss one).
    std::optional<MarshRecordEntry> bubble;
    const uint32_t paper = MarshFixedPenColor(MARSH_PEN_BUBBLE);
    int papers = 0, inks = 0, unseen = 0;
    std::size_t next = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < end) {
        std::size_t at = 0;
        std::optional<MarshRecordEntry> found = awaitRecord(
            next, [](const MarshRecordEntry &e) { return e.kind == "bubble"; }, &at);
        if (!found)
            continue;
        bubble = found;
        next = at + 1;
        const Box box{int(number(*bubble, "left")), int(number(*bubble, "top")), int(number(*bubble, "width")),
                      int(number(*bubble, "height"))};
        for (int look = 0; look < 4 && !seen; look++) {
            shot = weston->screenshot();
            papers = inks = unseen = 0;
            for (int y = std::max(box.y, 0); !shot.empty() && y < std::min(box.y + box.h, shot.height); y++)
                for (int x = std::max(box.x, 0); x < std::min(box.x + box.w, shot.width); x++) {
                    const uint32_t p = shot.at(x, y);
                    const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
                    const bool inside = x >= box.x + 3 && y >= box.y + 3 && x < box.x + box.w - 3 &&
                                        y < box.y + box.h - 3;
                    unseen += (p >> 24) != 0xFF;
                    papers += (p & 0xFFFFFF) == paper;
                    inks += inside && r + g + b < 200;  // text, not the outline
                }
            seen = papers > box.w * box.h / 3 && inks > 20;
        }
    }
    ASSERT_TRUE(bubble) << "no bubble in 45 s; " << errors();
    const Box box{int(number(*bubble, "left")), int(number(*bubble, "top")), int(number(*bubble, "width")),
                  int(number(*bubble, "height"))};
    EXPECT_TRUE(savePicture("bubble", shot));
    EXPECT_EQ(unseen, 0) << "pixels of the bubble that the compositor shows transparent";
    EXPECT_GT(papers, box.w * box.h / 3) << "the bubble's paper colour";
    EXPECT_GT(inks, 20) << "dark pixels of its text: " << text(*bubble, "text");
}
