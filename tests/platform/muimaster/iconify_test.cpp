// The icon of a hidden application on either display: iconify and the double click
// that restores, the icon's picture from PNG files of every kind with the title
// beneath, its place above the screen's bottom left corner, and the sign that stands
// in when there is no picture to show. The fixture: visualfixture.h.
#include <marsh/ext/dos.h>
#include <marsh/icon.h>

#include "pngfile.h"

#include "visualfixture.h"  // last: on X11 it brings Xlib's macros

namespace visualtest {

TEST_F(VisualTest, IconifyClosesTheWindowAndADoubleClickOnTheIconRestoresIt)
{
    Ui ui = build();
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    ProbeData *probe = probeData(ui.probe);
    EXPECT_EQ(probe->setups, 1);
    SetAttrs(ui.app, MUIA_Application_Iconified, TRUE, TAG_DONE);
    EXPECT_EQ(attr(ui.win, MUIA_Window_Open), 0u);
    EXPECT_EQ(probe->hides, 1);
    EXPECT_EQ(probe->cleanups, 1);
    ASSERT_EQ(recordsOf("iconify").size(), 1u);
    // The icon is the newest window: find it through the records of opened windows.
    const std::vector<MarshRecordEntry> opened = recordsOf("window-open");
    ASSERT_FALSE(opened.empty());
    const MarshRecordEntry &icon = opened.back();
    const LONG x = number(icon, "x") + number(icon, "w") / 2, y = number(icon, "y") + number(icon, "h") / 2;
    MarshInjectClick(MARSH_BUTTON_LEFT, x, y);
    pump(ui.app);
    EXPECT_EQ(attr(ui.win, MUIA_Window_Open), 0u) << "one click is not enough";
    MarshInjectClick(MARSH_BUTTON_LEFT, x, y);
    MarshInjectClick(MARSH_BUTTON_LEFT, x, y);
    pump(ui.app);
    EXPECT_EQ(attr(ui.app, MUIA_Application_Iconified), 0u);
    EXPECT_EQ(attr(ui.win, MUIA_Window_Open), 1u);
    EXPECT_EQ(probe->setups, 2);
    EXPECT_EQ(probe->shows, 2);
    MUI_DisposeObject(ui.app);
}

// The icon's test picture: an opaque red half and an opaque blue half over a clear
// band, so that its place, its size and its transparency can all be seen.
constexpr int PICTURE_W = 24, PICTURE_H = 20, OPAQUE_H = 16;
// The green levels (0xA0, 0x70) are what grey files keep; no grey that text or frames
// draw on the icon's background comes out as exactly those.
constexpr uint32_t PICTURE_RED = 0xFFE0A030, PICTURE_BLUE = 0xFF3070D0, PICTURE_CLEAR = 0x00FFFFFF;

pngfile::Picture iconPicture()
{
    pngfile::Picture picture{PICTURE_W, PICTURE_H, {}};
    for (int y = 0; y < PICTURE_H; y++)
        for (int x = 0; x < PICTURE_W; x++)
            picture.argb.push_back(y >= OPAQUE_H ? PICTURE_CLEAR : x < PICTURE_W / 2 ? PICTURE_RED : PICTURE_BLUE);
    return picture;
}

struct Found {
    int count = 0, left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    void add(int x, int y)
    {
        count++;
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// Where a colour shows inside the box of a window record, as the screen shows it.
Found findColor(const MarshRecordEntry &window, ULONG rgb, LONG (*number)(const MarshRecordEntry &, const char *))
{
    Found found;
    const LONG x0 = number(window, "x"), y0 = number(window, "y");
    for (LONG y = y0; y < y0 + number(window, "h"); y++)
        for (LONG x = x0; x < x0 + number(window, "w"); x++)
            if (MarshScreenPixel(x, y) == rgb)
                found.add(int(x), int(y));
    return found;
}

TEST_F(VisualTest, TheIconOfAHiddenApplicationShowsItsPictureWithTheTitleBeneath)
{
    // Every kind of PNG a user's picture may be; grey ones show the green level.
    struct Case {
        const char *name;
        int colorType, bitDepth;
        bool interlaced;
    };
    const Case cases[] = {
        {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
        {"RGBA, 16 bits, interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true},
        {"palette with transparency", PNG_COLOR_TYPE_PALETTE, 8, false},
        {"grey with alpha", PNG_COLOR_TYPE_GA, 8, false},
    };
    const std::string file = (config / "icon.png").string();
    for (const Case &c : cases) {
        const bool grey = c.colorType == PNG_COLOR_TYPE_GA;
        const ULONG left = grey ? 0xA0A0A0 : PICTURE_RED & 0xFFFFFF, right = grey ? 0x707070 : PICTURE_BLUE & 0xFFFFFF;
        ASSERT_TRUE(pngfile::write(file, iconPicture(), c.colorType, c.bitDepth, c.interlaced)) << c.name;
        Ui ui = build();
        struct DiskObject icon = {};
        icon.do_ImageFile = const_cast<STRPTR>(file.c_str());
        SetAttrs(ui.app, MUIA_Application_DiskObject, &icon, TAG_DONE);
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        MarshClearRecords();
        SetAttrs(ui.app, MUIA_Application_Iconified, TRUE, TAG_DONE);
        pump(ui.app);
        const std::vector<MarshRecordEntry> opened = recordsOf("window-open");
        ASSERT_EQ(opened.size(), 1u) << c.name;
        const Found red = findColor(opened[0], left, number), blue = findColor(opened[0], right, number);
        EXPECT_EQ(red.count, PICTURE_W / 2 * OPAQUE_H) << c.name;
        EXPECT_EQ(red.width(), PICTURE_W / 2) << c.name;
        EXPECT_EQ(red.height(), OPAQUE_H) << c.name;
        EXPECT_EQ(blue.count, PICTURE_W / 2 * OPAQUE_H) << c.name;
        EXPECT_EQ(blue.left, red.right + 1) << c.name << ": the halves side by side";
        EXPECT_EQ(blue.top, red.top) << c.name;
        // The clear band shows the icon's background, as the place beside the picture does.
        const ULONG background = MarshScreenPixel(red.left - 1, red.top);
        for (int y = red.bottom + 1; y < red.top + PICTURE_H; y++)
            EXPECT_EQ(MarshScreenPixel(red.left + 3, y), background) << c.name << " row " << y;
        // The title is written beneath the picture, in the middle under it (the frame's
        // lines, a few pixels at the edges, are left out).
        const LONG x0 = number(opened[0], "x"), bottom = number(opened[0], "y") + number(opened[0], "h");
        Found text;
        for (LONG y = red.top + PICTURE_H; y < bottom - 4; y++)
            for (LONG x = x0 + 4; x < x0 + number(opened[0], "w") - 4; x++) {
                const ULONG rgb = MarshScreenPixel(x, y);
                if (((rgb >> 16) & 0xFF) < 0x80 && ((rgb >> 8) & 0xFF) < 0x80 && (rgb & 0xFF) < 0x80)
                    text.add(int(x), int(y));
            }
        EXPECT_GT(text.count, 40) << c.name << ": the title's letters";
        EXPECT_LE(std::abs((text.left + text.right) / 2 - (red.left + blue.right) / 2), 2) << c.name;
        if (c.name == cases[0].name) {
            EXPECT_TRUE(MarshSaveScreenPNG(shotPath("visual-icon.png").c_str()));
        }
        SetAttrs(ui.app, MUIA_Application_Iconified, FALSE, TAG_DONE);
        MUI_DisposeObject(ui.app);
    }
}

// A program started from another folder finds no icon of its own there and gives its
// application none; the hidden application then shows the program's icon, the one
// beside the executable, named after it.
TEST_F(VisualTest, AnApplicationGivenNoIconShowsTheIconBesideTheProgram)
{
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    const std::filesystem::path progDir = config / "program";
    std::filesystem::create_directories(progDir);
    ASSERT_TRUE(pngfile::write((progDir / "Picture.png").string(), iconPicture(), PNG_COLOR_TYPE_RGB_ALPHA));
    {
        std::FILE *f = std::fopen((progDir / (exe + ".info")).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("#icon 1\ntype tool\nimage Picture.png\n", f);
        std::fclose(f);
    }
    MarshSetProgDir(progDir.c_str());
    Ui ui = build();
    SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
    MarshClearRecords();
    SetAttrs(ui.app, MUIA_Application_Iconified, TRUE, TAG_DONE);
    pump(ui.app);
    const std::vector<MarshRecordEntry> opened = recordsOf("window-open");
    MarshSetProgDir(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(findColor(opened[0], PICTURE_RED & 0xFFFFFF, number).count, PICTURE_W / 2 * OPAQUE_H);
    EXPECT_EQ(findColor(opened[0], PICTURE_BLUE & 0xFFFFFF, number).count, PICTURE_W / 2 * OPAQUE_H);
    SetAttrs(ui.app, MUIA_Application_Iconified, FALSE, TAG_DONE);
    MUI_DisposeObject(ui.app);
}

// Where the icon window is now: its last window-open or window-move record.
MarshRecordEntry iconBox(const std::vector<MarshRecordEntry> &records)
{
    std::string id;
    MarshRecordEntry box;
    for (const MarshRecordEntry &entry : records)
        if (entry.kind == "window-open" && entry.find("kind") && *entry.find("kind") == "icon") {
            id = *entry.find("id");
            box = entry;
        } else if (entry.kind == "window-move" && entry.find("id") && *entry.find("id") == id) {
            box = entry;
        }
    return box;
}

TEST_F(VisualTest, TheIconStandsAboveTheScreensBottomLeftCornerWhateverItsHeight)
{
    struct Case {
        const char *name;
        int height;  // of the picture; 0: none, the sign
    };
    const Case cases[] = {{"the sign", 0}, {"a small picture", 20}, {"a tall picture", 250}};
    const std::string file = (config / "tall.png").string();
    for (const Case &c : cases) {
        Ui ui = build();
        struct DiskObject icon = {};
        pngfile::Picture picture{30, c.height, std::vector<uint32_t>(std::size_t(30 * c.height), PICTURE_BLUE)};
        if (c.height) {
            ASSERT_TRUE(pngfile::write(file, picture, PNG_COLOR_TYPE_RGB_ALPHA)) << c.name;
            icon.do_ImageFile = const_cast<STRPTR>(file.c_str());
            SetAttrs(ui.app, MUIA_Application_DiskObject, &icon, TAG_DONE);
        }
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        const LONG screenHeight = ((struct Window *)attr(ui.win, MUIA_Window_Window))->WScreen->Height;
        MarshClearRecords();
        SetAttrs(ui.app, MUIA_Application_Iconified, TRUE, TAG_DONE);
        const MarshRecordEntry box = iconBox(MarshRecords());
        ASSERT_FALSE(box.kind.empty()) << c.name;
        EXPECT_EQ(number(box, "x"), 16) << c.name;
        EXPECT_EQ(number(box, "y") + number(box, "h"), screenHeight - 16) << c.name;
        EXPECT_GT(number(box, "h"), c.height) << c.name << ": the title is beneath the picture";
        EXPECT_EQ(recordsOf("window-move").size(), 0u) << c.name << ": placed right when it opened";
        SetAttrs(ui.app, MUIA_Application_Iconified, FALSE, TAG_DONE);
        MUI_DisposeObject(ui.app);
    }
}

// The screen's own bottom left corner may be where no monitor shows it (a tall monitor
// beside a wide one): the icon stands in the primary monitor's corner instead.
TEST_F(VisualTest, TheIconStandsInThePrimaryMonitorsBottomLeftCorner)
{
    if (displayName() != "headless")
        GTEST_SKIP() << "the monitors are laid out on the headless display";
    struct Case {
        const char *monitors;
        LONG left, bottom;
    } cases[] = {
        {"400x300+200+0,200x700+0+0", 200, 300},  // the wide primary is shorter than the screen
        {"300x200+50+100", 50, 300},
    };
    for (const Case &c : cases) {
        MarshSetMonitors(c.monitors);
        Ui ui = build();
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        MarshClearRecords();
        SetAttrs(ui.app, MUIA_Application_Iconified, TRUE, TAG_DONE);
        const MarshRecordEntry box = iconBox(MarshRecords());
        MarshSetMonitors(nullptr);
        ASSERT_FALSE(box.kind.empty()) << c.monitors;
        EXPECT_EQ(number(box, "x"), c.left + 16) << c.monitors;
        EXPECT_EQ(number(box, "y") + number(box, "h"), c.bottom - 16) << c.monitors;
        SetAttrs(ui.app, MUIA_Application_Iconified, FALSE, TAG_DONE);
        MUI_DisposeObject(ui.app);
    }
}

TEST_F(VisualTest, AnIconWithoutAPictureThatCanBeShownShowsTheSign)
{
    const std::filesystem::path dir = config;
    const std::string good = (dir / "good.png").string(), broken = (dir / "broken.png").string(),
                      cut = (dir / "cut.png").string(), huge = (dir / "huge.png").string();
    ASSERT_TRUE(pngfile::write(good, iconPicture(), PNG_COLOR_TYPE_RGB_ALPHA));
    {
        std::FILE *f = std::fopen(broken.c_str(), "wb");
        std::fputs("not a picture at all", f);
        std::fclose(f);
        std::filesystem::copy_file(good, cut);
        std::filesystem::resize_file(cut, std::filesystem::file_size(good) / 2);
    }
    pngfile::Picture big{300, 8, std::vector<uint32_t>(300 * 8, PICTURE_RED)};
    ASSERT_TRUE(pngfile::write(huge, big, PNG_COLOR_TYPE_RGB_ALPHA));
    struct Case {
        const char *name;
        bool hasIcon;
        const char *file;  // NULL: the icon names no picture
    };
    const Case cases[] = {
        {"no icon at all", false, nullptr},
        {"an icon without a picture", true, nullptr},
        {"a picture file that is missing", true, "missing.png"},
        {"a file that is no PNG", true, "broken.png"},
        {"a PNG cut short", true, "cut.png"},
        {"a picture far too large for an icon", true, "huge.png"},
    };
    LONG signW = -1, signH = -1;
    for (const Case &c : cases) {
        Ui ui = build();
        const std::string path = c.file ? (dir / c.file).string() : std::string();
        struct DiskObject icon = {};
        icon.do_ImageFile = c.file ? const_cast<STRPTR>(path.c_str()) : nullptr;
        if (c.hasIcon)
            SetAttrs(ui.app, MUIA_Application_DiskObject, &icon, TAG_DONE);
        SetAttrs(ui.win, MUIA_Window_Open, TRUE, TAG_DONE);
        const ULONG before = MarshLiveBlocks();
        MarshClearRecords();
        SetAttrs(ui.app, MUIA_Application_Iconified, TRUE, TAG_DONE);
        const std::vector<MarshRecordEntry> opened = recordsOf("window-open");
        ASSERT_EQ(opened.size(), 1u) << c.name << ": the icon opens all the same";
        EXPECT_EQ(findColor(opened[0], PICTURE_RED & 0xFFFFFF, number).count, 0) << c.name;
        // Every case shows the same sign, so the icon is the same size each time.
        if (signW < 0)
            signW = number(opened[0], "w"), signH = number(opened[0], "h");
        EXPECT_EQ(number(opened[0], "w"), signW) << c.name;
        EXPECT_EQ(number(opened[0], "h"), signH) << c.name;
        SetAttrs(ui.app, MUIA_Application_Iconified, FALSE, TAG_DONE);
        EXPECT_EQ(attr(ui.win, MUIA_Window_Open), 1u) << c.name;
        EXPECT_EQ(MarshLiveBlocks(), before) << c.name << ": the icon leaves nothing behind";
        MUI_DisposeObject(ui.app);
    }
}

}  // namespace visualtest
