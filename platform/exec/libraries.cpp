// The library registry: which libraries the platform provides and at which version.
// Every library is linked into the program, so "opening" one only hands out its base
// and counts the opener; what can fail is the check against the asked-for version,
// and the override setting (MARSH_LIBS, see ext/exec.h) that makes a library missing or
// older on purpose, so that every start-up failure path can be walked on a real run.
// A library added to the platform gets one line in LIBRARY_TABLE and nothing else.
#include "private.h"

#include <marsh/ext/exec.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace marsh::exec {

namespace {

struct LibraryEntry {
    const char *name;
    UWORD version;
};

// clang-format off
constexpr LibraryEntry LIBRARY_TABLE[] = {
    {"exec.library", 50},
    {"dos.library", 50},
    {"utility.library", 50},
    {"locale.library", 50},
    {"icon.library", 50},
    {"graphics.library", 50},
    {"layers.library", 50},
    {"iffparse.library", 50},
    {"datatypes.library", 50},
    {"rexxsyslib.library", 50},
    {"asyncio.library", 45},
    {"cybergraphics.library", 45},
    {"intuition.library", 50},
    {"muimaster.library", 20},
    {"openurl.library", 7},
};
// clang-format on
constexpr size_t LIBRARY_COUNT = sizeof LIBRARY_TABLE / sizeof LIBRARY_TABLE[0];

constexpr int MISSING = -1;

struct Registry {
    std::mutex lock;
    bool settingsRead = false;
    std::map<std::string, int, std::less<>> overrides;  // name -> version or MISSING
    struct Library bases[LIBRARY_COUNT] = {};
    void (*whenOpened[LIBRARY_COUNT])(void) = {};
};

Registry &registry()
{
    static Registry *const r = new Registry;
    return *r;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool parseSetting(std::string_view value, int &out)
{
    if (value == "missing") {
        out = MISSING;
        return true;
    }
    if (value.empty() || value.size() > 5)
        return false;
    int version = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return false;
        version = version * 10 + (c - '0');
    }
    if (version > 0xffff)
        return false;
    out = version;
    return true;
}

void readSettingsLocked(Registry &reg, const char *text)
{
    reg.overrides.clear();
    reg.settingsRead = true;
    std::string_view rest = text ? text : "";
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view item = trimmed(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (item.empty())
            continue;
        size_t equals = item.find('=');
        int setting = 0;
        std::string_view name = trimmed(item.substr(0, equals));
        if (equals == std::string_view::npos || name.empty() ||
            !parseSetting(trimmed(item.substr(equals + 1)), setting)) {
            std::fprintf(stderr, "MARSH_LIBS: ignoring \"%.*s\" (want name=missing or name=version)\n",
                         int(item.size()), item.data());
            continue;
        }
        reg.overrides[std::string(name)] = setting;
    }
}

int indexOf(const char *name)
{
    for (size_t i = 0; i < LIBRARY_COUNT; i++)
        if (std::strcmp(LIBRARY_TABLE[i].name, name) == 0)
            return int(i);
    return -1;
}

}  // namespace

}  // namespace marsh::exec

using namespace marsh::exec;

// The program reads its exec base before it can open anything.
static struct ExecBase execBase = {
    {{nullptr, nullptr, NT_LIBRARY, 0, (char *)"exec.library"}, 50, 0, "exec.library 50.0", 1}};
struct ExecBase *const AbsExecBase = &execBase;

struct Library *OpenLibrary(CONST_STRPTR libName, ULONG version)
{
    if (!libName)
        return nullptr;
    int index = indexOf(libName);
    if (index < 0)
        return nullptr;
    Registry &reg = registry();
    std::unique_lock lk(reg.lock);
    if (!reg.settingsRead)
        readSettingsLocked(reg, std::getenv("MARSH_LIBS"));
    int offered = LIBRARY_TABLE[index].version;
    if (auto found = reg.overrides.find(libName); found != reg.overrides.end())
        offered = found->second;
    if (offered == MISSING || ULONG(offered) < version)
        return nullptr;
    struct Library *base = index == 0 ? &execBase.LibNode : &reg.bases[index];
    base->lib_Node.ln_Type = NT_LIBRARY;
    base->lib_Node.ln_Name = (char *)LIBRARY_TABLE[index].name;
    base->lib_IdString = LIBRARY_TABLE[index].name;
    base->lib_Version = UWORD(offered);
    void (*hook)(void) = base->lib_OpenCnt++ == 0 ? reg.whenOpened[index] : nullptr;
    lk.unlock();
    if (hook)
        hook();
    return base;
}

void MarshWhenLibraryOpens(CONST_STRPTR name, void (*hook)(void))
{
    const int index = name ? indexOf(name) : -1;
    if (index < 0)
        return;
    Registry &reg = registry();
    std::lock_guard lk(reg.lock);
    reg.whenOpened[index] = hook;
}

void CloseLibrary(struct Library *library)
{
    if (!library)
        return;
    std::lock_guard lk(registry().lock);
    if (library->lib_OpenCnt > 0)
        library->lib_OpenCnt--;
}

void MarshSetLibraryOverrides(CONST_STRPTR settings)
{
    Registry &reg = registry();
    std::lock_guard lk(reg.lock);
    readSettingsLocked(reg, settings ? settings : std::getenv("MARSH_LIBS"));
}
