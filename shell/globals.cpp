// The one definition of every process-wide global declared in globals.h. Each global
// starts NULL (or zero), and only the start-up routine fills the bases in; the only
// code here is the note of a start-up problem, which any stage that refuses to start
// may make.
#include "shell/globals.h"

struct ExecBase *SysBase = nullptr;

struct Library *DOSBase = nullptr;
struct Library *IntuitionBase = nullptr;
struct Library *UtilityBase = nullptr;
struct Library *LayersBase = nullptr;
struct Library *GfxBase = nullptr;
struct Library *IconBase = nullptr;
struct Library *LocaleBase = nullptr;
struct Library *IFFParseBase = nullptr;
struct Library *DataTypesBase = nullptr;
struct Library *CyberGfxBase = nullptr;
struct Library *MUIMasterBase = nullptr;
struct Library *RexxSysBase = nullptr;
struct Library *AsyncIOBase = nullptr;
struct Library *OpenURLBase = nullptr;

struct WBStartup *wbStartup = nullptr;

struct Catalog *catalog = nullptr;
struct Locale *locale = nullptr;

struct MUI_CustomClass *mascotAppClass = nullptr;
struct MUI_CustomClass *mainWindowClass = nullptr;
struct MUI_CustomClass *mascotViewClass = nullptr;
struct MUI_CustomClass *aboutWindowClass = nullptr;

struct StartupProblem startupProblem = {};

void noteStartupProblem(LONG reason, CONST_STRPTR subject, LONG number)
{
    if (startupProblem.reason != 0 || reason == 0)
        return;
    startupProblem.reason = reason;
    startupProblem.number = number;
    // An empty name is named as given: "" says more than nothing before the colon.
    if (subject != nullptr && subject[0] == '\0')
        subject = "\"\"";
    ULONG i = 0;
    for (; subject != nullptr && subject[i] != '\0' && i < sizeof startupProblem.subject - 1; i++)
        startupProblem.subject[i] = subject[i];
    startupProblem.subject[i] = '\0';
}
