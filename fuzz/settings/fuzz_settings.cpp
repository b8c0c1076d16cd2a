// libFuzzer target for the toolkit's settings store: every input is both the windows
// file and the toolkit file of a store. The settings must come out in their ranges,
// every window place that loads must have a size, and a save must keep every place it
// did not change exactly as it loaded before.
#include "../fuzzfiles.h"
#include "../fuzzstart.h"
#include "store.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char *BASE = "FUZZ";
constexpr ULONG SAVED_ID = MAKE_ID('F', 'U', 'Z', 'Z');
constexpr size_t PROBES = 8;

// The ids the input's lines begin with, as a reader of the windows file takes them.
std::vector<ULONG> probedIds(const uint8_t *data, size_t size)
{
    std::vector<ULONG> ids = {MAKE_ID('W', 'M', 'A', 'I')};
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (size_t at = 0; at < text.size() && ids.size() < PROBES; at = text.find('\n', at) + 1) {
        const ULONG id = ULONG(std::strtoul(text.c_str() + at, nullptr, 16));
        if (id != 0 && id != SAVED_ID)
            ids.push_back(id);
        if (text.find('\n', at) == std::string::npos)
            break;
    }
    return ids;
}

struct Loaded {
    BOOL found;
    MuiWindowBox box;
};

Loaded load(ULONG id)
{
    Loaded loaded = {FALSE, {}};
    loaded.found = muiLoadWindowBox(BASE, id, &loaded.box);
    if (loaded.found && (loaded.box.width <= 0 || loaded.box.height <= 0))
        __builtin_trap();
    return loaded;
}

bool same(const Loaded &a, const Loaded &b)
{
    return a.found == b.found && (!a.found || std::memcmp(&a.box, &b.box, sizeof a.box) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzStartPlatform();
    setenv("XDG_CONFIG_HOME", fuzzFolder().c_str(), 1);
    mkdir((fuzzFolder() + "/" + BASE).c_str(), 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    writeFuzzFile(std::string(BASE) + "/windows", data, size);
    writeFuzzFile(std::string(BASE) + "/toolkit", data, size);

    struct MuiSettings settings;
    muiLoadSettings(BASE, &settings);
    if (settings.bubbleFontSize < 4 || settings.bubbleFontSize > 200 || settings.bubbleTextRGB > 0xffffff ||
        settings.bubbleBackRGB > 0xffffff || settings.bubbleBorderRGB > 0xffffff)
        __builtin_trap();

    const std::vector<ULONG> ids = probedIds(data, size);
    std::vector<Loaded> before;
    before.reserve(ids.size());
    for (ULONG id : ids)
        before.push_back(load(id));
    const struct MuiWindowBox saved = {7, -7, 70, 40};
    if (!muiSaveWindowBox(BASE, SAVED_ID, &saved))
        return 0;
    for (size_t i = 0; i < ids.size(); i++)
        if (!same(before[i], load(ids[i])))
            __builtin_trap();
    const Loaded after = load(SAVED_ID);
    if (!after.found || std::memcmp(&after.box, &saved, sizeof saved) != 0)
        __builtin_trap();
    return 0;
}
