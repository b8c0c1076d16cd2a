// The desktop's text scale: read from the toolkits' scale variables and the X resource
// database's Xft.dpi, and followed by the fonts opened on a screen of that display, so
// that texts on a 4K desktop are as large as other programs' there.
#include <marsh/ext/graphics.h>
#include <marsh/intuition.h>

#include <gtest/gtest.h>

#include "display/backend.h"
#include "xserver.h"  // last: Xlib's macros would change words of the headers above

#include <cstdlib>
#include <cstring>

namespace {

TEST(TextScale, ComesFromTheToolkitsScaleElseXftDpi)
{
    struct Case {
        const char *name, *resources, *gdk, *qt;
        int percent;
    } const cases[] = {
        {"no settings at all", nullptr, nullptr, nullptr, 100},
        {"a 4K desktop", "Xft.dpi:\t192\n", nullptr, nullptr, 200},
        {"among other resources", "Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", nullptr, nullptr, 150},
        {"the last line without its end", "Xcursor.size:\t24\nXft.dpi: 120", nullptr, nullptr, 125},
        {"the ordinary resolution", "Xft.dpi:\t96\n", nullptr, nullptr, 100},
        {"a name that only starts alike", "Xft.dpiX:\t192\n", nullptr, nullptr, 100},
        {"a value that is no number", "Xft.dpi:\tlarge\n", nullptr, nullptr, 100},
        {"never smaller than designed", "Xft.dpi:\t72\n", nullptr, nullptr, 100},
        {"never beyond four times", "Xft.dpi:\t960\n", nullptr, nullptr, 400},
        {"GDK_SCALE goes first", "Xft.dpi:\t96\n", "2", "1.5", 200},
        {"then QT_SCALE_FACTOR", "Xft.dpi:\t192\n", nullptr, "1.5", 150},
        {"an empty variable is unset", "Xft.dpi:\t192\n", "", "", 200},
        {"a variable that is no number is unset", "Xft.dpi:\t144\n", "two", nullptr, 150},
    };
    for (const Case &c : cases)
        EXPECT_EQ(marsh::display::desktopTextScale(c.resources, c.gdk, c.qt), c.percent) << c.name;
}

struct Size {
    UWORD height = 0;
    WORD length = 0;
};

Size sizeOf(ULONG pixelSize)
{
    Size size;
    struct TextFont *font = MarshOpenFont(pixelSize, 0);
    if (!font)
        return size;
    struct RastPort rp;
    InitRastPort(&rp);
    SetFont(&rp, font);
    size = {font->tf_YSize, TextLength(&rp, "Pondquill says hello", 20)};
    MarshCloseFont(font);
    return size;
}

// A desktop at 192 dpi: once a screen opens on it, texts are twice as large, the
// screen's own font (titles, requesters) among them.
TEST(TextScale, XftDpi192DoublesTheTextsOfAScreenOnThatDisplay)
{
    unsetenv("MARSH_DISPLAY");
    unsetenv("GDK_SCALE");
    unsetenv("QT_SCALE_FACTOR");
    x11test::XServer server;
    std::string why;
    if (!server.start("bare", why))
        GTEST_SKIP() << "no X server: " << why;
    const char resources[] = "Xft.dpi:\t192\n";
    Display *dpy = server.display();
    XChangeProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "RESOURCE_MANAGER", False), XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(resources), int(std::strlen(resources)));
    XSync(dpy, False);
    const Size before = sizeOf(13);
    ASSERT_GT(before.height, 0) << "the fonts-dejavu-core package provides the font";
    struct Screen *screen = LockPubScreen(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(MarshTextScale(), 200u);
    const Size after = sizeOf(13);
    EXPECT_NEAR(after.height, 2 * before.height, 2);
    EXPECT_NEAR(after.length, 2 * before.length, 4);
    ASSERT_NE(screen->Font, nullptr);
    EXPECT_NEAR(screen->Font->tf_YSize, 2 * before.height, 2);
    UnlockPubScreen(nullptr, screen);
}

}  // namespace
