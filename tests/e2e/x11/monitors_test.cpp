// The real program on a wide Xvfb screen shown on two monitors (RandR monitors that the
// test lays out on its own connection, as `xrandr --setmonitor` does; the server drops
// them when the connection that made them ends): the first start is centred on the
// primary monitor, and a second copy started while the first runs opens beside it.
#include "program.h"

// Under the same names as xserver.h gives Xlib's: intuition has a Window of its own.
#define Window XWindow
#define Screen XScreen
#include <X11/extensions/Xrandr.h>
#undef Window
#undef Screen

using namespace x11program;

namespace {

constexpr int WIDE_W = 1600, WIDE_H = 600;
// The left monitor takes over the server's one output; the right one is the primary.
constexpr Box LEFT{0, 0, 800, 600}, RIGHT{800, 0, 800, 600};

bool addMonitor(Display *dpy, const char *name, const Box &b, bool primary, bool takesTheOutput)
{
    XRRScreenResources *screens = XRRGetScreenResourcesCurrent(dpy, DefaultRootWindow(dpy));
    if (!screens || screens->noutput < 1)
        return false;
    XRRMonitorInfo *m = XRRAllocateMonitor(dpy, takesTheOutput ? 1 : 0);
    m->name = XInternAtom(dpy, name, False);
    m->primary = primary;
    m->x = b.x, m->y = b.y, m->width = b.w, m->height = b.h;
    m->mwidth = b.w / 4, m->mheight = b.h / 4;
    if (takesTheOutput)
        m->outputs[0] = screens->outputs[0];
    XRRSetMonitor(dpy, DefaultRootWindow(dpy), m);
    XRRFreeMonitors(m);
    XRRFreeScreenResources(screens);
    XSync(dpy, False);
    return true;
}

// One copy of the program in a folder of its own.
class Copy : public ProgramRun {
public:
    explicit Copy(const std::string &name)
    {
        makeFolder(name);
        start({"BUBBLEPOS=NONE"});
    }
    ~Copy() { endRun(::testing::Test::HasFailure()); }

    // Where its figure opened first, as its records say; w 0 when it did not.
    Box firstBox()
    {
        std::optional<MarshRecordEntry> opened = awaitRecord(0, isMainOpening);
        return opened ? boxOf(*opened) : Box{};
    }

    using ProgramRun::errors;
};

class X11Monitors : public X11Suite {
protected:
    static void SetUpTestSuite()
    {
        startServer(WIDE_W, WIDE_H);
        if (server && (!addMonitor(server->display(), "LEFT", LEFT, false, true) ||
                       !addMonitor(server->display(), "RIGHT", RIGHT, true, false))) {
            startFailure = "the server has no output to lay monitors over";
            delete server;
            server = nullptr;
        }
    }

    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << "no X server for the X11 tests: " << startFailure;
    }

    // How many of the program's figures the server shows.
    static int figuresShown()
    {
        int n = 0;
        Display *dpy = server->display();
        XWindow root = 0, parent = 0, *tops = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &tops, &count))
            return 0;
        for (unsigned i = 0; i < count; i++) {
            XWindow *inside = nullptr;
            unsigned m = 0;
            std::vector<XWindow> candidates{tops[i]};
            if (XQueryTree(dpy, tops[i], &root, &parent, &inside, &m))
                candidates.insert(candidates.end(), inside, inside + m);
            if (inside)
                XFree(inside);
            for (XWindow w : candidates) {
                XWindowAttributes a{};
                std::optional<std::string> role = server->property(w, "WM_WINDOW_ROLE");
                n += role && *role == "Main" && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
            }
        }
        if (tops)
            XFree(tops);
        return n;
    }
};

bool overlap(const Box &a, const Box &b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool within(const Box &inner, const Box &outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

}  // namespace

TEST_F(X11Monitors, TheFirstCopyIsCentredOnThePrimaryAndASecondOpensBesideIt)
{
    Copy first("x11-monitors-first-" + wmName());
    const Box a = first.firstBox();
    ASSERT_GT(a.w, 0) << "the first copy opened no figure; " << first.errors();
    EXPECT_EQ(a.x, RIGHT.x + (RIGHT.w - a.w) / 2) << "centred across the primary monitor";
    EXPECT_EQ(a.y, RIGHT.y + (RIGHT.h - a.h) / 2);
    ASSERT_TRUE(pollUntil([] { return figuresShown() == 1; })) << "the first figure shows";

    Copy second("x11-monitors-second-" + wmName());
    const Box b = second.firstBox();
    ASSERT_GT(b.w, 0) << "the second copy opened no figure; " << second.errors();
    EXPECT_FALSE(overlap(a, b)) << "the second figure at " << b.x << "," << b.y << " covers the first at " << a.x << ","
                                << a.y;
    EXPECT_TRUE(within(b, RIGHT) || within(b, LEFT)) << "wholly on one monitor";
    EXPECT_EQ(b.y, a.y) << "beside, not below";
    EXPECT_LT(std::abs(b.x - (a.x + a.w)), 32) << "right beside the first";
    EXPECT_TRUE(pollUntil([] { return figuresShown() == 2; })) << "both figures show";
}
