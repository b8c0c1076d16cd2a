// The process-wide globals of the program: exec's base, every library base, the
// Workbench start-up message, the catalog, the user's locale and the custom class
// handles. They are defined once in globals.cpp, all NULL when the program starts;
// the start-up code sets them and nothing ever resets them after closing, so a NULL
// base always means "never opened". The program calls a library only after start-up
// has opened it; the optional ones it uses (asyncio, cybergraphics, openurl) are
// tested for NULL where a feature depends on them. This header only declares: of the
// platform it includes exec's header alone, for the base records, so that any module
// can see the bases without depending on every library. One record is not a base:
// startupProblem, the detail that a start-up error's requester adds.
#pragma once

#include <marsh/exec.h>

struct WBStartup;
struct Catalog;
struct Locale;
struct MUI_CustomClass;

extern struct ExecBase *SysBase;

extern struct Library *DOSBase;
extern struct Library *IntuitionBase;
extern struct Library *UtilityBase;
extern struct Library *LayersBase;
extern struct Library *GfxBase;
extern struct Library *IconBase;
extern struct Library *LocaleBase;
extern struct Library *IFFParseBase;
extern struct Library *DataTypesBase;
extern struct Library *CyberGfxBase;
extern struct Library *MUIMasterBase;
extern struct Library *RexxSysBase;
extern struct Library *AsyncIOBase;
extern struct Library *OpenURLBase;

// NULL when the program was started from a shell.
extern struct WBStartup *wbStartup;

// NULL when no translation is installed: the built-in English texts are used.
extern struct Catalog *catalog;
extern struct Locale *locale;

// aboutWindowClass stays NULL until the first About window is asked for.
extern struct MUI_CustomClass *mascotAppClass;
extern struct MUI_CustomClass *mainWindowClass;
extern struct MUI_CustomClass *mascotViewClass;
extern struct MUI_CustomClass *aboutWindowClass;

// What a start-up failure was about and why, for the second line of its requester:
// reason is the string id of a text that takes subject as its %s and number as its
// %ld; 0 while nothing has been noted. The first note of a run stands, since later
// failures follow from the first.
struct StartupProblem {
    LONG reason;
    char subject[256];
    LONG number;
};
extern struct StartupProblem startupProblem;
void noteStartupProblem(LONG reason, CONST_STRPTR subject, LONG number);
