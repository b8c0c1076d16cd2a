// Every library counts what it allocates for a caller with the one fault-injection
// count of exec: for each call that makes a record or buffer, failing the next
// allocation makes the call fail the way it fails without memory, leaves no block
// behind, and the same call works again at once. A call whose records bypassed the
// count would make its object regardless and show up here.
#include "tempdir.h"

#include <marsh/asyncio.h>
#include <marsh/dos.h>
#include <marsh/ext/display.h>
#include <marsh/ext/dos.h>
#include <marsh/ext/exec.h>
#include <marsh/ext/graphics.h>
#include <marsh/ext/icon.h>
#include <marsh/graphics.h>
#include <marsh/icon.h>
#include <marsh/intuition.h>
#include <marsh/locale.h>
#include <marsh/muimaster.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

std::string scratchFolder()
{
    static const std::string folder = [] {
        const std::filesystem::path path = pqtest::makeTempFolder("marsh-allocations");
        std::ofstream(path / "plain.txt") << "some bytes\n";
        std::ofstream(path / "thing.info") << "#icon 1\ntype tool\nimage " PQ_PROGDIR "/Pondquill.png\n";
        return path.string();
    }();
    return folder;
}

std::string scratch(const char *name) { return scratchFolder() + "/" + name; }

struct Call {
    const char *name;
    // Makes the thing and gives it back; TRUE when it was made.
    std::function<bool()> attempt;
    bool setsNoMemory;  // a dos-like call: IoErr tells ERROR_NO_FREE_STORE
};

bool made(void *thing, const std::function<void()> &giveBack)
{
    if (!thing)
        return false;
    giveBack();
    return true;
}

// clang-format off
const Call CALLS[] = {
    {"AllocBitMap", [] { struct BitMap *bm = AllocBitMap(33, 9, 8, BMF_CLEAR, nullptr);
                         return made(bm, [bm] { FreeBitMap(bm); }); }, false},
    {"MarshAllocChunkyBitMap", [] { struct BitMap *bm = MarshAllocChunkyBitMap(33, 9, PIXFMT_BGRA32);
                                    return made(bm, [bm] { FreeBitMap(bm); }); }, false},
    {"GetColorMap", [] { struct ColorMap *cm = GetColorMap(16);
                         return made(cm, [cm] { FreeColorMap(cm); }); }, false},
    {"MarshOpenFont", [] { struct TextFont *font = MarshOpenFont(17, 0);
                           return made(font, [font] { MarshCloseFont(font); }); }, false},
    {"Open", [] { BPTR file = Open(scratch("plain.txt").c_str(), MODE_OLDFILE);
                  return made((void *)file, [file] { Close(file); }); }, true},
    {"Lock", [] { BPTR lock = Lock(scratchFolder().c_str(), SHARED_LOCK);
                  return made((void *)lock, [lock] { UnLock(lock); }); }, true},
    {"DupLock", [] { BPTR lock = DupLock(0);
                     return made((void *)lock, [lock] { UnLock(lock); }); }, true},
    {"ReadArgs", [] { IPTR array[2] = {};
                      MarshSetArgumentLine("NAME=x\n");
                      struct RDArgs *args = ReadArgs("NAME/K", array, nullptr);
                      MarshSetArgumentLine(nullptr);
                      return made(args, [args] { FreeArgs(args); }); }, true},
    {"OpenAsync", [] { struct AsyncFile *file = OpenAsync(scratch("plain.txt").c_str(), MODE_READ, 8192);
                       return made(file, [file] { CloseAsync(file); }); }, true},
    {"GetDiskObject", [] { struct DiskObject *icon = GetDiskObject(scratch("thing").c_str());
                           return made(icon, [icon] { FreeDiskObject(icon); }); }, true},
    {"OpenLocale", [] { struct Locale *locale = OpenLocale(nullptr);
                        return made(locale, [locale] { CloseLocale(locale); }); }, false},
    {"OpenCatalog", [] { struct Catalog *catalog = OpenCatalog(nullptr, "Pondquill.catalog",
                                                               OC_Language, "deutsch", TAG_DONE);
                         return made(catalog, [catalog] { CloseCatalog(catalog); }); }, true},
    {"CreateMsgPort", [] { struct MsgPort *port = CreateMsgPort();
                           return made(port, [port] { DeleteMsgPort(port); }); }, false},
    {"OpenWindowTags", [] { struct Window *w = OpenWindowTags(nullptr, WA_Left, 10, WA_Top, 10, WA_Width, 40,
                                                              WA_Height, 30, WA_Borderless, TRUE, TAG_DONE);
                            return made(w, [w] { CloseWindow(w); }); }, false},
    {"MUI_NewObject", [] { Object *obj = MUI_NewObject(MUIC_Rectangle, TAG_DONE);
                           return made(obj, [obj] { MUI_DisposeObject(obj); }); }, false},
    {"an application", [] { Object *app = MUI_NewObject(MUIC_Application, MUIA_Application_Base, "ALLOCTEST",
                                                         TAG_DONE);
                            return made(app, [app] { MUI_DisposeObject(app); }); }, false},
    {"a window", [] { Object *win = MUI_NewObject(MUIC_Window, MUIA_Window_RootObject,
                                                   MUI_NewObject(MUIC_Rectangle, TAG_DONE), TAG_DONE);
                      return made(win, [win] { MUI_DisposeObject(win); }); }, false},
};
// clang-format on

class Allocations : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        MarshSelectDisplay("headless");
        // The catalog is looked for under the current folder's Catalogs/ too.
        programFolder = Lock(PQ_PROGDIR, SHARED_LOCK);
        ASSERT_NE(programFolder, 0);
        previousFolder = CurrentDir(programFolder);
        // What is made once per run (the screen, the toolkit's classes, the fonts'
        // files) is made here, so that each call's first allocation is its own.
        for (const Call &call : CALLS)
            call.attempt();
    }
    static void TearDownTestSuite()
    {
        UnLock(CurrentDir(previousFolder));
        std::filesystem::remove_all(scratchFolder());
    }
    void TearDown() override { MarshFailAllocation(0); }

    static inline BPTR programFolder = 0, previousFolder = 0;
};

TEST_F(Allocations, EachCallFailsWithoutMemoryAndWorksAgainAfter)
{
    for (const Call &call : CALLS) {
        ASSERT_TRUE(call.attempt()) << call.name << " works";
        const ULONG blocks = MarshLiveBlocks();
        const ULONG counted = MarshAllocationCount();
        SetIoErr(0);
        MarshFailAllocation(1);
        EXPECT_FALSE(call.attempt()) << call.name << " made its thing although its allocation was refused";
        MarshFailAllocation(0);
        EXPECT_GT(MarshAllocationCount(), counted) << call.name;
        if (call.setsNoMemory) {
            EXPECT_EQ(IoErr(), ERROR_NO_FREE_STORE) << call.name;
        }
        EXPECT_EQ(MarshLiveBlocks(), blocks) << call.name << " left blocks behind";
        EXPECT_TRUE(call.attempt()) << call.name << " works again";
    }
}

// An icon's picture is its pixels and a record for them: whichever is refused, there
// is no picture and nothing is left (the asan build sees the pixels).
TEST_F(Allocations, AnIconPictureRefusedLeavesNoPixelsBehind)
{
    struct DiskObject *icon = GetDiskObject(scratch("thing").c_str());
    ASSERT_NE(icon, nullptr);
    for (ULONG n = 1; n <= 2; n++) {
        MarshFailAllocation(n);
        EXPECT_EQ(MarshReadIconImage(icon), nullptr) << "failing allocation " << n;
        MarshFailAllocation(0);
        EXPECT_EQ(IoErr(), ERROR_NO_FREE_STORE);
    }
    struct MarshIconImage *image = MarshReadIconImage(icon);
    ASSERT_NE(image, nullptr);
    EXPECT_GT(image->width, 0u);
    MarshFreeIconImage(image);
    FreeDiskObject(icon);
}

}  // namespace
