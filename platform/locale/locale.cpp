// locale: the user's language (from the environment) and catalogs of translated texts
// (the IFF files described in locale.h). Start at OpenCatalogA(): it picks the
// language, stops at once when that is the built-in one, finds the file and hands the
// bytes to parseCatalog(), which checks every length against the bytes it has before
// it reads them. A catalog that does not parse is never half-opened. A language is
// only ever a folder name under Catalogs/: whatever the environment holds, it never
// leads anywhere else. MarshSystemText, at the end, is how the platform's own
// libraries translate their texts, with the same rules as any program's catalog; dos,
// below locale, is handed it for its fault texts when the program starts.
#include <marsh/locale.h>

#include <marsh/dos.h>
#include <marsh/ext/dos.h>
#include <marsh/ext/exec.h>
#include <marsh/ext/locale.h>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr ULONG UTF8_CODE_SET = 106;
constexpr size_t LARGEST_CATALOG = size_t{16} * 1024 * 1024;
constexpr char DEFAULT_BUILT_IN[] = "english";

struct LanguageCode {
    const char *code;
    const char *language;
};

// ISO 639-1 codes of the languages people are likely to translate into.
// clang-format off
constexpr LanguageCode LANGUAGES[] = {
    {"en", "english"},   {"de", "deutsch"},  {"fr", "français"}, {"it", "italiano"},
    {"es", "español"},   {"pt", "português"}, {"nl", "nederlands"}, {"sv", "svenska"},
    {"da", "dansk"},     {"nb", "norsk"},    {"nn", "norsk"},    {"no", "norsk"},
    {"fi", "suomi"},     {"pl", "polski"},   {"cs", "čeština"},  {"hu", "magyar"},
    {"el", "ελληνικά"},  {"ru", "русский"},  {"tr", "türkçe"},   {"ja", "日本語"},
};
// clang-format on

struct LocaleRecord : Locale {
    std::string localeName;
    std::string languageName;
};

struct CatalogRecord : Catalog {
    std::string language;
    std::vector<std::pair<LONG, std::string>> texts;  // sorted by id
};

std::string environmentLocale()
{
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = getenv(variable);
        if (value && *value)
            return value;
    }
    return "";
}

// "de_DE.UTF-8@euro" -> "deutsch"; a language name stays as it is.
std::string languageOf(const std::string &localeName)
{
    if (localeName.empty() || localeName == "C" || localeName == "POSIX" || localeName.rfind("C.", 0) == 0)
        return DEFAULT_BUILT_IN;
    const std::string code = localeName.substr(0, localeName.find_first_of("_.@"));
    for (const LanguageCode &entry : LANGUAGES)
        if (strcasecmp(entry.code, code.c_str()) == 0)
            return entry.language;
    return localeName;
}

std::optional<std::string> readCatalogFile(const char *path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetIoErr(MarshErrorFromErrno(errno, FALSE));
        return std::nullopt;
    }
    std::string data;
    char chunk[8192];
    while (data.size() <= LARGEST_CATALOG) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0)
                SetIoErr(MarshErrorFromErrno(errno, FALSE));
            close(fd);
            return got < 0 ? std::nullopt : std::optional<std::string>(std::move(data));
        }
        data.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    return data;  // too large: the parser refuses it
}

ULONG bigEndian32(const std::string &data, size_t at)
{
    const auto byte = [&](size_t k) { return static_cast<ULONG>(static_cast<unsigned char>(data[at + k])); };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

bool hasId(const std::string &data, size_t at, const char *id) { return data.compare(at, 4, id) == 0; }

// "$VER: name.catalog 1.2 (01.02.2024)" gives 1 and 2.
void parseVersion(const std::string &text, CatalogRecord &catalog)
{
    const auto ver = text.find("$VER:");
    if (ver == std::string::npos)
        return;
    size_t i = ver + 5;
    const auto skip = [&](bool blanks) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t') == blanks)
            i++;
    };
    skip(true);
    skip(false);  // the name
    skip(true);
    LONG version = 0, revision = 0;
    const LONG used = StrToLong(text.c_str() + i, &version);
    if (used <= 0 || version < 0 || version > 0xffff)
        return;
    i += static_cast<size_t>(used);
    if (i < text.size() && text[i] == '.') {
        const LONG usedRevision = StrToLong(text.c_str() + i + 1, &revision);
        if (usedRevision <= 0 || revision < 0 || revision > 0xffff)
            revision = 0;
    }
    catalog.cat_Version = static_cast<UWORD>(version);
    catalog.cat_Revision = static_cast<UWORD>(revision);
}

std::string textUpToNul(const std::string &data, size_t at, size_t size)
{
    const std::string chunk = data.substr(at, size);
    return chunk.substr(0, chunk.find('\0'));
}

bool parseStrings(const std::string &data, size_t at, size_t size, CatalogRecord &catalog)
{
    const size_t end = at + size;
    while (at < end) {
        if (end - at < 8)
            return false;
        const LONG id = static_cast<LONG>(bigEndian32(data, at));
        const size_t length = bigEndian32(data, at + 4);
        at += 8;
        if (length > end - at)
            return false;
        // One NUL more than the text needs: a text that a reader takes for "key, NUL,
        // label" ends its label there instead of past the text.
        catalog.texts.emplace_back(id, data.substr(at, length) + '\0');
        at += std::min((length + 3) & ~size_t(3), end - at);
    }
    // The first entry of an id wins, as a reader walking the file would find it.
    std::stable_sort(catalog.texts.begin(), catalog.texts.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    catalog.texts.erase(std::unique(catalog.texts.begin(), catalog.texts.end(),
                                    [](const auto &a, const auto &b) { return a.first == b.first; }),
                        catalog.texts.end());
    return true;
}

bool parseCatalog(const std::string &data, CatalogRecord &catalog)
{
    if (data.size() < 12 || data.size() > LARGEST_CATALOG || !hasId(data, 0, "FORM") || !hasId(data, 8, "CTLG"))
        return false;
    const size_t formSize = bigEndian32(data, 4);
    if (formSize < 4 || formSize > data.size() - 8)
        return false;
    const size_t formEnd = 8 + formSize;
    size_t at = 12;
    while (at < formEnd) {
        if (formEnd - at < 8)
            return false;
        const size_t chunkSize = bigEndian32(data, at + 4);
        const size_t body = at + 8;
        if (chunkSize > formEnd - body)
            return false;
        if (hasId(data, at, "FVER"))
            parseVersion(textUpToNul(data, body, chunkSize), catalog);
        else if (hasId(data, at, "LANG"))
            catalog.language = textUpToNul(data, body, chunkSize);
        else if (hasId(data, at, "STRS") && !parseStrings(data, body, chunkSize, catalog))
            return false;
        at = body + chunkSize + (chunkSize & 1);
    }
    return true;
}

CatalogRecord *loadCatalog(const char *path, const std::string &language)
{
    const auto data = readCatalogFile(path);
    if (!data)
        return nullptr;
    auto *catalog = MarshNewRecord<CatalogRecord>();
    if (!catalog) {
        SetIoErr(ERROR_NO_FREE_STORE);
        return nullptr;
    }
    if (!parseCatalog(*data, *catalog)) {
        delete catalog;
        SetIoErr(ERROR_OBJECT_WRONG_TYPE);
        return nullptr;
    }
    if (catalog->language.empty())
        catalog->language = language;
    catalog->cat_Language = catalog->language.data();
    catalog->cat_CodeSet = UTF8_CODE_SET;
    return catalog;
}

// A language names one folder of Catalogs/: "de_DE/../../x", "..", "a:b" (a volume in
// dos's names) or "" would make a path lead elsewhere, so they name no language.
bool isLanguageName(const std::string &language)
{
    return !language.empty() && language != "." && language != ".." &&
           language.find_first_of("/:") == std::string::npos;
}

// PROGDIR:Catalogs/<language>/<name>, then the same under the current directory.
std::optional<std::string> findCatalogFile(const std::string &language, CONST_STRPTR name)
{
    if (!isLanguageName(language)) {
        SetIoErr(ERROR_OBJECT_NOT_FOUND);
        return std::nullopt;
    }
    for (const char *root : {"PROGDIR:", ""}) {
        const std::string candidate = std::string(root) + "Catalogs/" + language + "/" + name;
        char path[PATH_MAX];
        if (MarshHostPath(candidate.c_str(), path, sizeof path, MARSH_PATH_EXISTING))
            return std::string(path);
    }
    SetIoErr(ERROR_OBJECT_NOT_FOUND);
    return std::nullopt;
}

std::vector<std::string> languagesToTry(struct Locale *locale, const struct TagItem *tags)
{
    if (const auto language = reinterpret_cast<CONST_STRPTR>(GetTagData(OC_Language, 0, tags)))
        return {language};
    std::vector<std::string> languages;
    if (locale) {
        for (STRPTR const *entry = locale->loc_PrefLanguages; *entry; entry++)
            languages.emplace_back(*entry);
    } else {
        languages.push_back(languageOf(environmentLocale()));
    }
    return languages;
}

// ---- The platform's own texts ------------------------------------------------------

// Opened at the first text asked for in a language and kept for the run (texts handed
// out must stay valid); nullptr stands for "looked for, none there".
struct SystemCatalogs {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<CatalogRecord>> opened;  // "<language>/<name>"
};

SystemCatalogs &systemCatalogs()
{
    static SystemCatalogs *catalogs = new SystemCatalogs;  // texts outlive every static
    return *catalogs;
}

const CatalogRecord *systemCatalog(const std::string &language, CONST_STRPTR name)
{
    SystemCatalogs &catalogs = systemCatalogs();
    std::lock_guard guard(catalogs.lock);
    const std::string key = language + "/" + name;
    auto found = catalogs.opened.find(key);
    if (found == catalogs.opened.end()) {
        const auto path = findCatalogFile(language, name);
        std::unique_ptr<CatalogRecord> catalog(path ? loadCatalog(path->c_str(), language) : nullptr);
        found = catalogs.opened.emplace(key, std::move(catalog)).first;
    }
    return found->second.get();
}

// The conversion letters of a format by the formatter's rules ("%-5ld" gives 'd'); a
// lone % at the end counts as '%', which no text of the platform has.
std::string conversionsOf(const char *format)
{
    std::string letters;
    for (const char *p = format; *p; p++) {
        if (*p != '%')
            continue;
        if (*++p == '%')
            continue;
        p += strspn(p, "-0");
        p += strspn(p, "0123456789");
        if (*p == '.')
            p += 1 + strspn(p + 1, "0123456789");
        if (*p == 'l')
            p++;
        letters += *p ? *p : '%';
        if (!*p)
            break;
    }
    return letters;
}

// A translation is used only in the shape of its built-in text: not empty, no NUL
// inside, and the same conversions in the same order, since the caller hands the
// arguments of the built-in text.
bool fitsBuiltIn(const std::string &stored, CONST_STRPTR builtIn)
{
    const std::string text = stored.substr(0, stored.size() - 1);  // without the extra NUL
    return !text.empty() && text.find('\0') == std::string::npos &&
           conversionsOf(text.c_str()) == conversionsOf(builtIn);
}

}  // namespace

struct Locale *OpenLocale(CONST_STRPTR name)
{
    auto *locale = MarshNewRecord<LocaleRecord>();
    if (!locale)
        return nullptr;
    locale->localeName = name ? name : environmentLocale();
    locale->languageName = languageOf(locale->localeName);
    locale->loc_LocaleName = locale->localeName.data();
    locale->loc_LanguageName = locale->languageName.data();
    locale->loc_PrefLanguages[0] = locale->languageName.data();
    locale->loc_CodeSet = UTF8_CODE_SET;
    return locale;
}

void CloseLocale(struct Locale *locale) { delete static_cast<LocaleRecord *>(locale); }

struct Catalog *OpenCatalogA(struct Locale *locale, CONST_STRPTR name, const struct TagItem *tags)
{
    if (!name) {
        SetIoErr(ERROR_OBJECT_NOT_FOUND);
        return nullptr;
    }
    const auto builtIn = reinterpret_cast<CONST_STRPTR>(
        GetTagData(OC_BuiltInLanguage, reinterpret_cast<IPTR>(DEFAULT_BUILT_IN), tags));
    const auto version = static_cast<ULONG>(GetTagData(OC_Version, 0, tags));
    for (const std::string &language : languagesToTry(locale, tags)) {
        if (builtIn && strcasecmp(language.c_str(), builtIn) == 0) {
            SetIoErr(0);
            return nullptr;
        }
        const auto path = findCatalogFile(language, name);
        if (!path)
            continue;
        CatalogRecord *catalog = loadCatalog(path->c_str(), language);
        if (catalog && version != 0 && catalog->cat_Version != version) {
            delete catalog;
            SetIoErr(ERROR_OBJECT_WRONG_TYPE);
            return nullptr;
        }
        return catalog;
    }
    return nullptr;
}

void CloseCatalog(struct Catalog *catalog) { delete static_cast<CatalogRecord *>(catalog); }

CONST_STRPTR GetCatalogStr(const struct Catalog *catalog, LONG stringNum, CONST_STRPTR defaultString)
{
    if (!catalog)
        return defaultString;
    const auto &texts = static_cast<const CatalogRecord *>(catalog)->texts;
    const auto found = std::lower_bound(texts.begin(), texts.end(), stringNum,
                                        [](const auto &entry, LONG id) { return entry.first < id; });
    if (found == texts.end() || found->first != stringNum)
        return defaultString;
    return found->second.c_str();
}

CONST_STRPTR MarshSystemText(CONST_STRPTR catalogName, LONG id, CONST_STRPTR builtIn)
{
    if (!catalogName || !builtIn)
        return builtIn;
    const std::string language = languageOf(environmentLocale());
    if (strcasecmp(language.c_str(), DEFAULT_BUILT_IN) == 0)
        return builtIn;
    const LONG callersError = IoErr();  // a text is looked up while a fault is being told
    const CatalogRecord *catalog = systemCatalog(language, catalogName);
    SetIoErr(callersError);
    if (!catalog)
        return builtIn;
    const auto &texts = catalog->texts;
    const auto found = std::lower_bound(texts.begin(), texts.end(), id,
                                        [](const auto &entry, LONG wanted) { return entry.first < wanted; });
    if (found == texts.end() || found->first != id || !fitsBuiltIn(found->second, builtIn))
        return builtIn;
    return found->second.c_str();
}

namespace {

CONST_STRPTR dosFaultText(LONG id, CONST_STRPTR builtIn) { return MarshSystemText("dos.catalog", id, builtIn); }

// dos tells its faults in the user's language from the start of every program that
// has the locale library in it, as the program's own texts are; dos stands below
// locale and learns the lookup only here.
struct FaultTexts {
    FaultTexts() { MarshTranslateFaults(dosFaultText); }
};
const FaultTexts FAULT_TEXTS;

}  // namespace
