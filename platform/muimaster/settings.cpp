// The toolkit's settings store: window snapshots and the toolkit's own settings, kept
// per application base name in files under $XDG_CONFIG_HOME/<base>/ (or
// ~/.config/<base>/). Start at writeWhole: a file is always replaced as a whole through
// a temporary file in the same directory and a rename, so readers see the old or the
// new contents and never half of either. Unreadable lines are skipped, never fatal:
// a damaged file costs at most the entries it damaged.
#include "private.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *kWindowsFile = "windows";
constexpr const char *kToolkitFile = "toolkit";

std::string configRoot()
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')  // a relative value is invalid and ignored
        return xdg;
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config";
    return {};
}

std::string storeDirectory(CONST_STRPTR base)
{
    if (!base || !base[0] || std::strchr(base, '/'))
        return {};
    std::string root = configRoot();
    return root.empty() ? std::string() : root + "/" + base;
}

bool makeDirectories(const std::string &path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

bool readWhole(const std::string &path, std::string &contents)
{
    FILE *file = std::fopen(path.c_str(), "r");
    if (!file)
        return false;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        contents.append(buffer, got);
    std::fclose(file);
    return true;
}

bool writeWhole(const std::string &directory, const char *name, const std::string &contents)
{
    if (!makeDirectories(directory))
        return false;
    const std::string target = directory + "/" + name;
    std::string temporary = target + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool written = ::write(fd, contents.data(), contents.size()) == ssize_t(contents.size());
    written = fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

template <typename F>
void forEachLine(const std::string &contents, F f)
{
    std::size_t start = 0;
    while (start < contents.size()) {
        std::size_t end = contents.find('\n', start);
        if (end == std::string::npos)
            end = contents.size();
        f(contents.substr(start, end - start));
        start = end + 1;
    }
}

// ---- Window snapshots: one line per window, "<id in hex> left top width height" -----

using WindowBoxes = std::map<ULONG, MuiWindowBox>;

WindowBoxes loadWindowBoxes(const std::string &directory)
{
    WindowBoxes boxes;
    std::string contents;
    if (!readWhole(directory + "/" + kWindowsFile, contents))
        return boxes;
    forEachLine(contents, [&](const std::string &line) {
        unsigned long id;
        long left, top, width, height;
        char extra;
        if (std::sscanf(line.c_str(), "%lx %ld %ld %ld %ld %c", &id, &left, &top, &width, &height, &extra) == 5 &&
            width > 0 && height > 0)
            boxes[ULONG(id)] = MuiWindowBox{LONG(left), LONG(top), LONG(width), LONG(height)};
    });
    return boxes;
}

bool saveWindowBoxes(const std::string &directory, const WindowBoxes &boxes)
{
    std::string contents;
    char line[96];
    for (const auto &[id, box] : boxes) {
        std::snprintf(line, sizeof line, "%08lx %ld %ld %ld %ld\n", (unsigned long)id, (long)box.left,
                      (long)box.top, (long)box.width, (long)box.height);
        contents += line;
    }
    return writeWhole(directory, kWindowsFile, contents);
}

// ---- Toolkit settings: "key = value" lines ------------------------------------------

struct SettingKey {
    const char *name;
    bool colour;
    std::size_t offset;
};

const SettingKey settingKeys[] = {
    {"bubble.fontsize", false, offsetof(MuiSettings, bubbleFontSize)},
    {"bubble.text", true, offsetof(MuiSettings, bubbleTextRGB)},
    {"bubble.back", true, offsetof(MuiSettings, bubbleBackRGB)},
    {"bubble.border", true, offsetof(MuiSettings, bubbleBorderRGB)},
};

void applySetting(MuiSettings *settings, const std::string &line)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos)
        return;
    auto trim = [](std::string text) {
        const std::size_t first = text.find_first_not_of(" \t");
        const std::size_t last = text.find_last_not_of(" \t\r");
        return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    };
    const std::string key = trim(line.substr(0, equals));
    const std::string value = trim(line.substr(equals + 1));
    for (const SettingKey &known : settingKeys) {
        if (key != known.name || value.empty())
            continue;
        char *end = nullptr;
        const unsigned long number = std::strtoul(value.c_str(), &end, known.colour ? 16 : 10);
        const bool valid = *end == '\0' && (known.colour ? number <= 0xffffff : number >= 4 && number <= 200);
        if (valid)
            *(ULONG *)((UBYTE *)settings + known.offset) = ULONG(number);
    }
}

}  // namespace

const struct MuiSettings muiDefaultSettings = {13, 0x000000, 0xffffe0, 0x404040};

bool muiSettingsDirectory(CONST_STRPTR base, char *buffer, ULONG size)
{
    const std::string directory = storeDirectory(base);
    if (directory.empty() || !buffer || directory.size() >= size)
        return false;
    std::memcpy(buffer, directory.c_str(), directory.size() + 1);
    return true;
}

BOOL muiLoadWindowBox(CONST_STRPTR base, ULONG windowID, struct MuiWindowBox *box)
{
    const std::string directory = storeDirectory(base);
    if (directory.empty() || !windowID || !box)
        return FALSE;
    const WindowBoxes boxes = loadWindowBoxes(directory);
    auto found = boxes.find(windowID);
    if (found == boxes.end())
        return FALSE;
    *box = found->second;
    return TRUE;
}

BOOL muiSaveWindowBox(CONST_STRPTR base, ULONG windowID, const struct MuiWindowBox *box)
{
    const std::string directory = storeDirectory(base);
    if (directory.empty() || !windowID || !box || box->width <= 0 || box->height <= 0)
        return FALSE;
    WindowBoxes boxes = loadWindowBoxes(directory);
    boxes[windowID] = *box;
    return saveWindowBoxes(directory, boxes);
}

BOOL muiForgetWindowBox(CONST_STRPTR base, ULONG windowID)
{
    const std::string directory = storeDirectory(base);
    if (directory.empty() || !windowID)
        return FALSE;
    WindowBoxes boxes = loadWindowBoxes(directory);
    if (boxes.erase(windowID) == 0)
        return TRUE;
    return saveWindowBoxes(directory, boxes);
}

void muiLoadSettings(CONST_STRPTR base, struct MuiSettings *settings)
{
    *settings = muiDefaultSettings;
    const std::string directory = storeDirectory(base);
    std::string contents;
    if (directory.empty() || !readWhole(directory + "/" + kToolkitFile, contents))
        return;
    forEachLine(contents, [&](const std::string &line) { applySetting(settings, line); });
}

BOOL muiSaveSettings(CONST_STRPTR base, const struct MuiSettings *settings)
{
    const std::string directory = storeDirectory(base);
    if (directory.empty() || !settings)
        return FALSE;
    std::string contents;
    char line[64];
    for (const SettingKey &known : settingKeys) {
        const ULONG value = *(const ULONG *)((const UBYTE *)settings + known.offset);
        std::snprintf(line, sizeof line, known.colour ? "%s = %06lx\n" : "%s = %lu\n", known.name,
                      (unsigned long)value);
        contents += line;
    }
    return writeWhole(directory, kToolkitFile, contents);
}
