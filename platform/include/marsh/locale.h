// locale: the user's language and the catalogs of translated texts.
//
// The user's language comes from the environment as on any Linux desktop: LC_ALL,
// then LC_MESSAGES, then LANG ("de_DE.UTF-8" is "deutsch"; "C", "POSIX" or nothing is
// "english"). A catalog "name" of language L is the file Catalogs/L/name, looked for
// in PROGDIR: and then in the current directory. A language is a name, never a path:
// one holding "/" or ":", or "." or "..", has no catalogs. When the language asked for is the
// program's built-in language (OC_BuiltInLanguage), no catalog is opened at all.
//
// Catalog files use the IFF layout: "FORM", a big-endian 32-bit size, "CTLG", then
// chunks (id, big-endian 32-bit size, data padded to an even length):
//   "FVER"  the version string "$VER: name.catalog V.R (date)", NUL-ended
//   "LANG"  the language name, NUL-ended
//   "STRS"  entries: big-endian 32-bit id, big-endian 32-bit length, the bytes of the
//           text (which may hold NULs), zero-padded to a multiple of 4
// Other chunks are skipped. A truncated or malformed catalog does not open.
#pragma once

#include <marsh/exec.h>
#include <marsh/utility.h>

struct Locale {
    STRPTR loc_LocaleName;         // as the environment gave it, e.g. "de_DE.UTF-8"
    STRPTR loc_LanguageName;       // the language, e.g. "deutsch"
    STRPTR loc_PrefLanguages[10];  // languages in order of preference, NULL-ended
    ULONG loc_CodeSet;             // always 106 (UTF-8)
};

struct Catalog {
    struct Node cat_Link;
    UWORD cat_Pad;
    STRPTR cat_Language;  // the catalog's language
    ULONG cat_CodeSet;
    UWORD cat_Version;  // from the version string
    UWORD cat_Revision;
};

enum : Tag {
    OC_TagBase = TAG_USER + 0x4c00000,
    OC_BuiltInLanguage = OC_TagBase + 1,  // STRPTR: the language of the built-in texts
    OC_BuiltInCodeSet = OC_TagBase + 2,   // accepted, ignored: texts are UTF-8
    OC_Version = OC_TagBase + 3,          // ULONG: the catalog's version must be this one (0: any)
    OC_Language = OC_TagBase + 4,         // STRPTR: this language instead of the user's
};

// name: a locale name like "de_DE.UTF-8" or a language name like "deutsch"; NULL for
// the user's own. NULL only when memory runs out.
struct Locale *OpenLocale(CONST_STRPTR name);
void CloseLocale(struct Locale *locale);  // NULL is allowed

// NULL when no catalog is needed (built-in language) or none could be opened; IoErr
// then tells which (0 for the built-in language).
struct Catalog *OpenCatalogA(struct Locale *locale, CONST_STRPTR name, const struct TagItem *tags);
void CloseCatalog(struct Catalog *catalog);  // NULL is allowed
// The catalog's text for stringNum, or defaultString when the catalog is NULL or has none.
// A catalog's text is followed by two NULs, so that reading it as "key, NUL, label"
// (a menu text) stays inside it even when it is a single character.
CONST_STRPTR GetCatalogStr(const struct Catalog *catalog, LONG stringNum, CONST_STRPTR defaultString);

template <typename... Words>
inline struct Catalog *OpenCatalog(struct Locale *locale, CONST_STRPTR name, Words... tags)
{
    const auto list = makeTagList(tags...);
    return OpenCatalogA(locale, name, list.data());
}
