// The one definition of every process-wide global declared in globals.h. Nothing here
// runs code: each global starts NULL, and only the start-up routine fills them in.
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
