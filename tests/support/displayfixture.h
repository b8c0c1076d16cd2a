// Shared set-up of the display and intuition tests: a small headless screen, windows
// that close themselves at the end of a test, and the loop a program runs to take its
// input.
#pragma once

#include <marsh/ext/display.h>
#include <marsh/ext/exec.h>
#include <marsh/ext/graphics.h>
#include <marsh/intuition.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace displaytest {

constexpr int SCREEN_W = 320;
constexpr int SCREEN_H = 240;

class Headless : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        MarshSelectDisplay("headless");
        MarshSetScreenKind(MARSH_SCREEN_TRUECOLOR, SCREEN_W, SCREEN_H);
    }

    void SetUp() override { MarshClearRecords(); }

    void TearDown() override
    {
        MarshDropScriptedInput();  // nothing a test scheduled reaches the next one
        MarshProcessInput();
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
            CloseWindow(*it);
        windows_.clear();
        for (struct MsgPort *port : ports_) {
            drain(port);
            DeleteMsgPort(port);
        }
        ports_.clear();
        SetSignal(0, SIGBREAKF_CTRL_C | MarshInputSignal());
    }

    template <typename... Words>
    struct Window *open(Words... words)
    {
        struct Window *w = OpenWindowTags(nullptr, words...);
        if (w)
            windows_.push_back(w);
        return w;
    }

    // A borderless window that reports the classes given.
    struct Window *openPlain(int x, int y, int w, int h, ULONG idcmp = 0, struct MsgPort *port = nullptr)
    {
        return open(WA_Left, x, WA_Top, y, WA_Width, w, WA_Height, h, WA_Borderless, TRUE, WA_IDCMP, idcmp, WA_UserPort,
                    port, TAG_DONE);
    }

    void close(struct Window *w)
    {
        windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
        CloseWindow(w);
    }

    struct MsgPort *sharedPort()
    {
        struct MsgPort *port = CreateMsgPort();
        ports_.push_back(port);
        return port;
    }

    struct Message {
        ULONG cls;
        UWORD code;
        UWORD qualifier;
        APTR address;
        WORD x, y;
        struct Window *window;
        UQUAD millis;
    };

    // Takes (and replies) every message waiting on the port.
    static std::vector<Message> drain(struct MsgPort *port)
    {
        std::vector<Message> got;
        if (!port)
            return got;
        while (auto *m = (struct IntuiMessage *)GetMsg(port)) {
            got.push_back({m->Class, m->Code, m->Qualifier, m->IAddress, m->MouseX, m->MouseY, m->IDCMPWindow,
                           UQUAD(m->Seconds) * 1000 + m->Micros / 1000});
            ReplyMsg(&m->ExecMessage);
        }
        return got;
    }

    static std::vector<Message> only(const std::vector<Message> &all, ULONG cls)
    {
        std::vector<Message> some;
        for (const auto &m : all)
            if (m.cls == cls)
                some.push_back(m);
        return some;
    }

    // The program's loop: wait for input (or Ctrl-C), process it, until done() says so.
    // Returns FALSE when Ctrl-C ended it.
    static bool runUntil(const std::function<bool()> &done, int rounds = 1000)
    {
        MarshProcessInput();
        for (int i = 0; i < rounds && !done(); i++) {
            ULONG got = Wait(MarshInputSignal() | SIGBREAKF_CTRL_C);
            MarshProcessInput();
            if (got & SIGBREAKF_CTRL_C)
                return false;
        }
        return done();
    }

    static std::vector<MarshRecordEntry> recordsOf(const std::string &kind)
    {
        std::vector<MarshRecordEntry> some;
        for (auto &r : MarshRecords())
            if (r.kind == kind)
                some.push_back(r);
        return some;
    }

    static void fill(struct Window *w, ULONG pen, LONG x0, LONG y0, LONG x1, LONG y1)
    {
        SetAPen(w->RPort, pen);
        RectFill(w->RPort, x0, y0, x1, y1);
    }

    // Checks every screen pixel of box against want(x, y); reports the first few misses.
    static ::testing::AssertionResult screenMatches(int x0, int y0, int w, int h,
                                                    const std::function<ULONG(int, int)> &want)
    {
        int misses = 0;
        std::string report;
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++) {
                ULONG have = MarshScreenPixel(x, y), expected = want(x, y);
                if (have != expected && misses++ < 3) {
                    char line[96];
                    std::snprintf(line, sizeof line, " (%d,%d) has %06lX wants %06lX;", x, y, (unsigned long)have,
                                  (unsigned long)expected);
                    report += line;
                }
            }
        if (misses)
            return ::testing::AssertionFailure() << misses << " pixels differ:" << report;
        return ::testing::AssertionSuccess();
    }

    static ::testing::AssertionResult showsDesktop(int x0, int y0, int w, int h)
    {
        return screenMatches(x0, y0, w, h, [](int x, int y) { return MarshDesktopPixel(x, y); });
    }

    // The display shows exactly what the screen bitmap holds: everywhere on a true-colour
    // screen; inside our windows on a pen screen, where the desktop around them is the
    // display's own and keeps its full colours.
    ::testing::AssertionResult displayEqualsScreen()
    {
        ULONG w = 0, h = 0;
        std::vector<ULONG> shown = MarshDisplayedPixels(&w, &h);
        if (w == 0 || h == 0)
            return ::testing::AssertionFailure() << "nothing displayed";
        auto want = [&](int x, int y) { return shown[std::size_t(y) * w + std::size_t(x)]; };
        struct Screen *screen = LockPubScreen(nullptr);
        bool trueColor = GetBitMapAttr(screen->RastPort.BitMap, BMA_DEPTH) > 8;
        UnlockPubScreen(nullptr, screen);
        if (trueColor)
            return screenMatches(0, 0, int(w), int(h), want);
        for (struct Window *win : windows_)
            if (auto result = screenMatches(win->LeftEdge, win->TopEdge, win->Width, win->Height, want); !result)
                return result;
        return ::testing::AssertionSuccess();
    }

private:
    std::vector<struct Window *> windows_;
    std::vector<struct MsgPort *> ports_;
};

}  // namespace displaytest
