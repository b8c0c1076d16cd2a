// The program's start and end. Read programMain first: it is one chain of steps, and
// every failure jumps forward in it, never back, so each later step releases only
// what was made. openServices opens the libraries in a fixed order (the order decides
// which requester a failure can still show, see showError), and closeServices undoes
// any prefix of it. Everything here runs on the main task; the decoder process exists
// only while the view is set up, and has ended before the application is disposed of.
#include "shell/startup.h"

#include "app/aboutwindow.h"
#include "app/mainwindow.h"
#include "app/mascotapp.h"
#include "phrases/phrases.h"
#include "shell/globals.h"
#include "shell/objects.h"
#include "shell/settings.h"
#include "shell/showerror.h"
#include "shell/strings.h"
#include "view/mascotview.h"

#include <marsh/dos.h>
#include <marsh/exec.h>
#include <marsh/ext/display.h>
#include <marsh/locale.h>
#include <marsh/muimaster.h>

namespace {

struct LibrarySlot {
    struct Library **base;
    CONST_STRPTR name;
    ULONG version;
};

// Required at start, as the program was designed: graphics, utility and icon serve the
// whole program; layers, iffparse and datatypes it only insists on, and never calls.
// clang-format off
constexpr LibrarySlot LATER_REQUIRED_LIBRARIES[] = {
    {&GfxBase, "graphics.library", 37},
    {&LayersBase, "layers.library", 37},
    {&UtilityBase, "utility.library", 37},
    {&IconBase, "icon.library", 37},
    {&IFFParseBase, "iffparse.library", 37},
    {&DataTypesBase, "datatypes.library", 37},
};
// clang-format on

// Features that need these degrade where their bases are tested.
constexpr LibrarySlot OPTIONAL_LIBRARIES[] = {
    {&RexxSysBase, "rexxsyslib.library", 37},
    {&AsyncIOBase, "asyncio.library", 41},
    {&CyberGfxBase, "cybergraphics.library", 41},
    {&OpenURLBase, "openurl.library", 3},
};

// Closed after the classes and the locale library, in this order, dos last.
// clang-format off
struct Library **const CLOSING_ORDER[] = {
    &OpenURLBase, &AsyncIOBase, &CyberGfxBase, &RexxSysBase, &DataTypesBase, &IFFParseBase,
    &IconBase, &UtilityBase, &LayersBase, &GfxBase, &IntuitionBase, &DOSBase,
};
// clang-format on

// A library that does not open is missing, or there in an older version than asked
// for; the requester says which.
void noteMissingLibrary(CONST_STRPTR name, ULONG version)
{
    struct Library *any = OpenLibrary(name, 0);
    if (any == nullptr) {
        noteStartupProblem(MSG_REASON_NOTFOUND, name, 0);
        return;
    }
    CloseLibrary(any);
    noteStartupProblem(MSG_REASON_TOOOLD, name, LONG(version));
}

BOOL openRequired(struct Library **base, CONST_STRPTR name, ULONG version)
{
    *base = OpenLibrary(name, version);
    if (*base == nullptr)
        noteMissingLibrary(name, version);
    return *base != nullptr;
}

BOOL createClasses(void)
{
    return createMascotAppClass() && createMainWindowClass() != nullptr && createMascotViewClass();
}

void deleteClasses(void)
{
    if (mascotViewClass != nullptr)
        deleteMascotViewClass();
    if (mainWindowClass != nullptr)
        deleteMainWindowClass();
    deleteAboutWindowClass();
    deleteMascotAppClass();
}

// The application object, built from the settings; NULL when memory ran out.
Object *newApplication(struct Settings *settings)
{
    return newObject(mascotAppClass->mcc_Class, nullptr,
                     MUIA_MascotApp_Settings, settings,
                     TAG_DONE);
}

// The input loop: until the application returns Quit or the task receives Ctrl-C.
void runInputLoop(Object *app)
{
    ULONG signals = 0;
    for (;;) {
        if ((LONG)DoMethod(app, MUIM_Application_NewInput, &signals) == MUIV_Application_ReturnID_Quit)
            return;
        if (signals != 0) {
            signals = Wait(signals | SIGBREAKF_CTRL_C);
            if (signals & SIGBREAKF_CTRL_C)
                return;
        }
    }
}

// Ctrl-C has come and has not been taken: the step that saw it left it for this one.
BOOL breakPending(void) { return (SetSignal(0, 0) & SIGBREAKF_CTRL_C) != 0; }

// A desktop start makes the program's own directory current, so that its icon and
// relative names are found there. Returns the copied lock, or 0 when nothing changed.
BPTR enterProgramDirectory(BPTR *previous)
{
    if (wbStartup == nullptr || wbStartup->sm_ArgList == nullptr)
        return 0;
    BPTR copy = DupLock(wbStartup->sm_ArgList[0].wa_Lock);
    *previous = CurrentDir(copy);
    return copy;
}

}  // namespace

LONG openServices(void)
{
    if (!openRequired(&IntuitionBase, "intuition.library", 50) || !openRequired(&DOSBase, "dos.library", 50) ||
        !openRequired(&LocaleBase, "locale.library", 37))
        return MSG_ERROR_LIBRARY;
    catalog = openCatalog("Pondquill.catalog", 0, 0);
    if (!openRequired(&MUIMasterBase, MUIMASTER_NAME, MUIMASTER_VMIN))
        return MSG_ERROR_LIBRARY;
    locale = OpenLocale(nullptr);
    if (locale == nullptr)
        return MSG_ERROR_NOMEMORY;
    for (const LibrarySlot &slot : LATER_REQUIRED_LIBRARIES)
        if (!openRequired(slot.base, slot.name, slot.version))
            return MSG_ERROR_LIBRARY;
    if (!createClasses())
        return MSG_ERROR_CLASSES;
    for (const LibrarySlot &slot : OPTIONAL_LIBRARIES)
        *slot.base = OpenLibrary(slot.name, slot.version);
    return 0;
}

void closeServices(void)
{
    if (MUIMasterBase != nullptr) {
        deleteClasses();
        CloseLibrary(MUIMasterBase);
    }
    if (LocaleBase != nullptr) {
        if (catalog != nullptr)
            CloseCatalog(catalog);
        if (locale != nullptr)
            CloseLocale(locale);
        CloseLibrary(LocaleBase);
    }
    for (struct Library **base : CLOSING_ORDER)
        if (*base != nullptr)
            CloseLibrary(*base);
}

LONG programMain(void)
{
    LONG error = openServices();
    if (error != 0) {
        showError(error);
        closeServices();
        return RETURN_ERROR;
    }

    BPTR previousDir = 0;
    BPTR programDir = enterProgramDirectory(&previousDir);
    LONG rc = RETURN_OK;
    struct Settings settings = {};

    if (!readSettings(&settings)) {
        // The shell has been given the fault text already: no requester. Ctrl-C at the
        // '?' prompt is the user's choice to end.
        rc = breakPending() ? RETURN_OK : RETURN_FAIL;
    } else if (Object *app = newApplication(&settings); app == nullptr) {
        error = MSG_ERROR_NOMEMORY;
        rc = RETURN_FAIL;
    } else {
        if (!openWindow((Object *)getAttribute(app, MUIA_MascotApp_MainWindow))) {
            // Ctrl-C while the figure was opening (a GIF from a pipe that stalls) is the
            // user's choice to end, not a fault of the window or the file.
            if (!breakPending()) {
                error = MSG_ERROR_WINDOW;
                rc = RETURN_FAIL;
            }
        } else {
            // After the window opened: the first bubble comes from the input loop only.
            preparePhrases((settings.flags & SF_PHRASES) ? settings.phraseFile : nullptr);
            runInputLoop(app);
            freePhrases();
            if (getAttribute(app, MUIA_MascotApp_WindowLost)) {
                error = MSG_ERROR_WINDOW;
                rc = RETURN_FAIL;
            }
            // The display's end also arrives as Ctrl-C, but it is no user's choice.
            if (MarshDisplayLost())
                rc = RETURN_FAIL;
        }
        // Disposes of every window, the view, the menus and, through the view's
        // clean-up, the decoder process and every frame.
        MUI_DisposeObject(app);
    }

    if (programDir != 0) {
        CurrentDir(previousDir);
        UnLock(programDir);
    }
    if (error != 0)
        showError(error);
    closeServices();
    return rc;
}

LONG runWithStack(LONG (*routine)(void), ULONG minimum)
{
    ULONG stackSize = 0;
    struct TagItem none[] = {{TAG_DONE, 0}};
    if (NewGetTaskAttrsA(nullptr, &stackSize, sizeof stackSize, TASKINFOTYPE_STACKSIZE, none) == 0 ||
        stackSize >= minimum)
        return routine();

    APTR stack = AllocVec(minimum, MEMF_PUBLIC);
    if (stack == nullptr)
        return RETURN_ERROR;
    struct StackSwapStruct swap = {};
    swap.stk_Lower = stack;
    swap.stk_Upper = (IPTR)stack + minimum;
    LONG rc = NewPPCStackSwap(&swap, routine, nullptr);
    FreeVec(stack);
    return rc;
}

LONG programEntry(void)
{
    SysBase = AbsExecBase;
    struct Process *self = (struct Process *)FindTask(nullptr);
    if (self->pr_CLI == 0) {
        WaitPort(&self->pr_MsgPort);
        wbStartup = (struct WBStartup *)GetMsg(&self->pr_MsgPort);
    }

    LONG rc = runWithStack(programMain, MINIMUM_STACK);

    if (wbStartup != nullptr) {
        // The desktop looks at the message once it is replied; nothing of ours may
        // run after that, so task switching stays forbidden until the process ends.
        Forbid();
        ReplyMsg(&wbStartup->sm_Message);
    }
    return rc;
}
