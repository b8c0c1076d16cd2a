// locale, platform extension: how the platform's own libraries translate the texts
// they show (fault texts, the toolkit's windows), as a system's libraries do. Programs
// keep using OpenCatalogA and GetCatalogStr for their own texts.
#pragma once

#include <marsh/locale.h>

// The text id of the platform catalog catalogName ("dos.catalog", "muimaster.catalog")
// in the user's language, found as any catalog is (Catalogs/<language>/ under PROGDIR:,
// then under the current directory; see locale.h), or builtIn (English) when there is
// no such catalog or text. A translation is used only when it has the shape of builtIn:
// not empty, no NUL inside, the same % conversions in the same order; so a caller may
// hand it exactly the arguments builtIn asks for. Safe from any task; leaves IoErr as
// it was. The text stays valid for the whole run.
CONST_STRPTR MarshSystemText(CONST_STRPTR catalogName, LONG id, CONST_STRPTR builtIn);
