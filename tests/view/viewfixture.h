// The bench for the mascot view: the view inside a group inside a borderless window
// inside a small test application (not the program's own), on the headless display with
// the manual virtual clock. The test application answers the reopen method the way the
// program's does (close, then open) and counts it. Pictures are memory GIFs from the
// fixture writer or real files from the shared test data.
#pragma once

#include "view/viewmethods.h"

#include "app/fromview.h"
#include "gifencoder.h"
#include "phrases/phrases.h"
#include "shell/globals.h"

#include <marsh/cybergraphics.h>
#include <marsh/ext/display.h>
#include <marsh/ext/dos.h>
#include <marsh/ext/exec.h>
#include <marsh/intuition.h>
#include <marsh/muimaster.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace viewtest {

constexpr LONG WINDOW_LEFT = 100, WINDOW_TOP = 80;
constexpr ULONG RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, WHITE = 0xFFFFFF;

// How often the test application was asked to reopen its window.
extern int reopens;

inline IPTR attr(Object *obj, ULONG id)
{
    IPTR value = 0;
    GetAttr(id, obj, &value);
    return value;
}

// A GIF of w x h whose frames are solid in one palette index each, with a delay each;
// index 3 (white) is transparent where a frame uses it.
struct FrameSpec {
    int delay;
    int index;       // the colour of the left half
    int rightIndex;  // the colour of the right half
};

inline gifenc::Bytes makeGif(int w, int h, const std::vector<FrameSpec> &frames)
{
    gifenc::GifBuilder gif(w, h);
    gif.globalTable({RED, GREEN, BLUE, WHITE});
    for (const FrameSpec &frame : frames) {
        gifenc::Image img;
        img.width = w;
        img.height = h;
        img.control = gifenc::Control{frame.delay, 1, 3};
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                img.pixels.push_back(uint8_t(x < w / 2 ? frame.index : frame.rightIndex));
        gif.image(img);
    }
    return gif.bytes();
}

struct Ui {
    Object *app = nullptr, *win = nullptr, *group = nullptr, *view = nullptr;
    MascotViewData *data() const { return (MascotViewData *)INST_DATA(mascotViewClass->mcc_Class, view); }
    struct Window *window() const { return (struct Window *)attr(win, MUIA_Window_Window); }
};

// Presses the left button in the middle of the figure, moves the pointer by (dx, dy)
// when that is not nothing, and lets go: a drag, or with (0, 0) a click.
inline void dragBy(const Ui &ui, LONG dx, LONG dy)
{
    struct Window *w = ui.window();
    const LONG x = w->LeftEdge + _left(ui.view) + _width(ui.view) / 2;
    const LONG y = w->TopEdge + _top(ui.view) + _height(ui.view) / 2;
    MarshInjectMove(x, y);
    MarshInjectButton(MARSH_BUTTON_LEFT, TRUE);
    if (dx || dy)
        MarshInjectMove(x + dx, y + dy);
    MarshInjectButton(MARSH_BUTTON_LEFT, FALSE);
}

class ViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Builds the tree around a view made with these tags (before TAG_DONE).
    template <typename... Words>
    Ui build(Words... words)
    {
        Ui ui;
        ui.view = NewObject(mascotViewClass->mcc_Class, nullptr, words..., TAG_DONE);
        ui.group = MUI_NewObject(MUIC_Group, MUIA_InnerLeft, 0, MUIA_InnerRight, 0, MUIA_InnerTop, 0,
                                 MUIA_InnerBottom, 0, MUIA_FillArea, FALSE, MUIA_Group_Child, ui.view, TAG_DONE);
        ui.win = MUI_NewObject(MUIC_Window, MUIA_Window_Borderless, TRUE, MUIA_Window_LeftEdge, WINDOW_LEFT,
                               MUIA_Window_TopEdge, WINDOW_TOP, MUIA_Window_RootObject, ui.group, TAG_DONE);
        ui.app = NewObject(appClass->mcc_Class, nullptr, MUIA_Application_Base, "VIEWTEST",
                           MUIA_Application_Window, ui.win, TAG_DONE);
        mainWindow = ui.win;
        return ui;
    }
    Ui buildMemory(const gifenc::Bytes &gif, const std::vector<std::pair<Tag, IPTR>> &extra = {});

    void pump(Object *app, int turns = 8);
    // The loop for a while of virtual time, in steps of stepMillis.
    void pumpFor(Object *app, int millis, int stepMillis = 1);

    // The loop in real time until done (at most ten seconds), for a decoder at work.
    void pumpUntil(Object *app, const std::function<bool()> &done);

    static std::vector<MarshRecordEntry> recordsOf(const std::string &kind);
    static LONG number(const MarshRecordEntry &entry, const char *key);

public:
    static Object *mainWindowOf();

protected:
    static struct MUI_CustomClass *appClass;
    static Object *mainWindow;
    ULONG liveBlocks = 0;
    ULONG liveProcesses = 0;
    std::filesystem::path config;
    gifenc::Bytes gifData;  // kept for the view while it decodes from memory
};

}  // namespace viewtest
