// The toolkit's settings store: window snapshots and the toolkit's own settings, kept
// per application base name in files under $XDG_CONFIG_HOME/<base>/ (or
// ~/.config/<base>/). Start at writeWhole: a file is always replaced as a whole through
// a temporary file in the same directory and a rename, so readers see the old or the
// new contents and never half of either. Unreadable lines are skipped, never fatal:
// a damaged file costs at most the entries it damaged. A write that fails says where
// and why (MuiStoreFailure), and muiTellStoreFailure tells the user in a requester.
// Reading and writing a file each count as one allocation of the platform's; a file
// that could not be read for want of memory is never rewritten from what was missed.
//
// The files are read through the platform's reader: only a plain file, and no more of
// it than STORE_FILE_LIMIT, so a FIFO or a link to a device put where a file of the
// store belongs can neither hold the start nor fill the memory. Such a thing is said
// once on standard error and otherwise counts as no file; the next save puts a plain
// file in its place. A save that is killed leaves its temporary file behind: each
// temporary file is locked while it is written, so the next save can tell the ones
// whose writer is gone and removes them.
#include "core.h"
#include "store.h"
#include "texts.h"

#include <marsh/ext/exec.h>

#include <files/reader.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *WINDOWS_FILE = "windows";
constexpr const char *TOOLKIT_FILE = "toolkit";
// A line of the windows file is at most 45 bytes and the toolkit file has four: 64 KB
// holds more than a thousand windows' places.
constexpr std::size_t STORE_FILE_LIMIT = std::size_t{64} * 1024;
// What mkstemp puts after the name and its dot.
constexpr const char *TEMPORARY_SUFFIX = "XXXXXX";

}  // namespace

std::string muiConfigRoot()
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')  // a relative value is invalid and ignored
        return xdg;
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config";
    return {};
}

namespace {

bool validBase(CONST_STRPTR base) { return base && base[0] && !std::strchr(base, '/'); }

// Empty when there is no home to put the store in.
std::string storeDirectory(CONST_STRPTR base)
{
    if (!validBase(base))
        return {};
    std::string root = muiConfigRoot();
    return root.empty() ? std::string() : root + "/" + base;
}

// The store's own words for a host error, or 0 when it has none.
LONG reasonText(int hostError)
{
    switch (hostError) {
    case EROFS: return MUIT_STORE_READ_ONLY_DISK;
    case EACCES:
    case EPERM: return MUIT_STORE_NOT_WRITABLE;
    case ENOSPC:
    case EDQUOT: return MUIT_STORE_DISK_FULL;
    case EISDIR: return MUIT_STORE_FOLDER_NOT_FILE;
    case ENOTDIR: return MUIT_STORE_FILE_NOT_FOLDER;
    default: return 0;
    }
}

// "<what>\n\n<path>:\n<why>"; a reason the store has no words for is the host's own.
std::string failureText(LONG what, const struct MuiStoreFailure &failure)
{
    std::string text = std::string(muiText(what)) + "\n\n";
    if (failure.hostError == 0)
        return text + muiText(MUIT_STORE_NO_FOLDER);
    const LONG reason = reasonText(failure.hostError);
    return text + failure.path + ":\n" +
           (reason ? muiText(reason) : muiFormat(MUIT_STORE_OTHER, {IPTR(std::strerror(failure.hostError))}));
}

bool failed(struct MuiStoreFailure *failure, int hostError, const std::string &path)
{
    if (failure) {
        failure->hostError = hostError;
        failure->path = path;
    }
    return false;
}

bool isDirectory(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool makeDirectories(const std::string &path, struct MuiStoreFailure *failure)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0) {
            if (errno != EEXIST)
                return failed(failure, errno, part);
            if (!isDirectory(part))  // a file where a folder should be
                return failed(failure, ENOTDIR, part);
        }
        if (slash == std::string::npos)
            return true;
    }
}

// A short write that sets no error number has run out of room.
bool writeAll(int fd, const std::string &contents)
{
    errno = 0;
    if (::write(fd, contents.data(), contents.size()) == ssize_t(contents.size()))
        return true;
    if (errno == 0)
        errno = ENOSPC;
    return false;
}

// Says once per file and run why a file of the store is not used.
void tellUnusable(const std::string &path, int why)
{
    static std::mutex lock;
    static std::set<std::string> told;
    std::lock_guard guard(lock);
    if (!told.insert(path).second)
        return;
    std::fprintf(stderr, "marsh: %s: %s; its settings are not used\n", path.c_str(),
                 marsh::files::describe(why, STORE_FILE_LIMIT).c_str());
}

// FALSE when the file cannot be read; errno is ENOMEM when it is there but there was no
// memory to read it, ENOENT when there is none.
bool readWhole(const std::string &path, std::string &contents)
{
    if (!MarshAllocationAllowed(4096)) {
        errno = ENOMEM;
        return false;
    }
    int why = 0;
    if (marsh::files::readWholeFile(path.c_str(), STORE_FILE_LIMIT, contents, &why))
        return true;
    if (why != ENOENT && why != ENOTDIR)
        tellUnusable(path, why);
    errno = marsh::files::errnoOf(why);
    return false;
}

// name.XXXXXX as mkstemp makes it from name.
bool isTemporaryOf(const char *entry, const char *name)
{
    const std::size_t length = std::strlen(name), suffix = std::strlen(TEMPORARY_SUFFIX);
    if (std::strncmp(entry, name, length) != 0 || entry[length] != '.' || std::strlen(entry) != length + 1 + suffix)
        return false;
    for (const char *p = entry + length + 1; *p; p++)
        if (!std::isalnum(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

// A temporary file that nobody holds locked was left by a save that never ended.
void removeStaleTemporaries(const std::string &directory, const char *name)
{
    DIR *folder = opendir(directory.c_str());
    if (!folder)
        return;
    while (const struct dirent *entry = readdir(folder)) {
        if (!isTemporaryOf(entry->d_name, name))
            continue;
        const std::string path = directory + "/" + entry->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat status;
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
    closedir(folder);
}

// mkstemp, with the file locked for as long as it is open. A file that a cleaner of
// another save removed between the two steps is made anew.
int makeLockedTemporary(std::string &temporary, const std::string &target)
{
    for (;;) {
        temporary = target + "." + TEMPORARY_SUFFIX;
        const int fd = mkstemp(temporary.data());
        if (fd < 0)
            return fd;
        struct stat status;
        if (flock(fd, LOCK_EX) == 0 && fstat(fd, &status) == 0 && status.st_nlink > 0)
            return fd;
        ::close(fd);
    }
}

bool writeWhole(const std::string &directory, const char *name, const std::string &contents,
                struct MuiStoreFailure *failure)
{
    if (!makeDirectories(directory, failure))
        return false;
    if (!MarshAllocationAllowed(contents.size()))
        return failed(failure, ENOMEM, directory + "/" + name);
    const std::string target = directory + "/" + name;
    removeStaleTemporaries(directory, name);
    std::string temporary;
    const int fd = makeLockedTemporary(temporary, target);
    if (fd < 0)
        return failed(failure, errno, directory);
    int error = 0;
    if (!writeAll(fd, contents) || fsync(fd) != 0)
        error = errno;
    // Renamed while still open, and so locked: no cleaner may take it before.
    if (error == 0 && std::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        std::remove(temporary.c_str());
        return failed(failure, error, target);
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

// One number of a line, in the range it must have; the cursor moves past it. sscanf's
// %ld gives nothing defined for a number too large, and a 64-bit value cut to 32 bits
// could turn a huge width into a negative one.
bool takeNumber(const char *&cursor, int base, long long least, long long most, long long &value)
{
    while (*cursor == ' ' || *cursor == '\t')
        cursor++;
    char *end = nullptr;
    errno = 0;
    value = std::strtoll(cursor, &end, base);
    if (end == cursor || errno == ERANGE || value < least || value > most)
        return false;
    cursor = end;
    return *cursor == '\0' || *cursor == ' ' || *cursor == '\t' || *cursor == '\r';
}

// "<id in hex> left top width height", nothing else but blanks; the sizes positive.
bool parseWindowLine(const std::string &line, ULONG &id, MuiWindowBox &box)
{
    const char *cursor = line.c_str();
    long long values[5];
    constexpr long long LONG_LEAST = -2147483648LL, LONG_MOST = 2147483647LL;
    if (!takeNumber(cursor, 16, 0, 0xffffffffLL, values[0]))
        return false;
    for (int i = 1; i < 5; i++)
        if (!takeNumber(cursor, 10, i < 3 ? LONG_LEAST : 1, LONG_MOST, values[i]))
            return false;
    while (*cursor == ' ' || *cursor == '\t' || *cursor == '\r')
        cursor++;
    if (*cursor != '\0')
        return false;
    id = ULONG(values[0]);
    box = MuiWindowBox{LONG(values[1]), LONG(values[2]), LONG(values[3]), LONG(values[4])};
    return true;
}

// FALSE when the file is there but was not read, which must keep it from being rewritten.
bool loadWindowBoxes(const std::string &directory, WindowBoxes &boxes, struct MuiStoreFailure *failure = nullptr)
{
    std::string contents;
    const std::string path = directory + "/" + WINDOWS_FILE;
    if (!readWhole(path, contents))
        return errno == ENOMEM ? failed(failure, ENOMEM, path) : true;
    forEachLine(contents, [&](const std::string &line) {
        ULONG id;
        MuiWindowBox box;
        if (parseWindowLine(line, id, box))
            boxes[id] = box;
    });
    return true;
}

bool saveWindowBoxes(const std::string &directory, const WindowBoxes &boxes, struct MuiStoreFailure *failure)
{
    std::string contents;
    char line[96];
    for (const auto &[id, box] : boxes) {
        std::snprintf(line, sizeof line, "%08lx %ld %ld %ld %ld\n", (unsigned long)id, (long)box.left, (long)box.top,
                      (long)box.width, (long)box.height);
        contents += line;
    }
    return writeWhole(directory, WINDOWS_FILE, contents, failure);
}

// ---- Toolkit settings: "key = value" lines ------------------------------------------

struct SettingKey {
    const char *name;
    bool colour;
    std::size_t offset;
};

const SettingKey SETTING_KEYS[] = {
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
    auto trim = [](const std::string &text) {
        const std::size_t first = text.find_first_not_of(" \t");
        const std::size_t last = text.find_last_not_of(" \t\r");
        return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    };
    const std::string key = trim(line.substr(0, equals));
    const std::string value = trim(line.substr(equals + 1));
    for (const SettingKey &known : SETTING_KEYS) {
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

const struct MuiSettings MUI_DEFAULT_SETTINGS = {13, 0x000000, 0xffffe0, 0x404040};

void muiTellStoreFailure(Object *obj, LONG what, const struct MuiStoreFailure *failure)
{
    Object *app = muiFindApplication(obj);
    IPTR title = 0;
    if (app)
        GetAttr(MUIA_Application_Title, app, &title);
    const std::string body = failureText(what, *failure);
    const std::string button = std::string("*") + muiText(MUIT_OK);
    const IPTR params[] = {IPTR(body.c_str())};
    MUI_RequestA(app, muiFindWindow(obj), 0, title ? (CONST_STRPTR)title : "", button.c_str(), "%s", params, 1);
}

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
    WindowBoxes boxes;
    loadWindowBoxes(directory, boxes);
    auto found = boxes.find(windowID);
    if (found == boxes.end())
        return FALSE;
    *box = found->second;
    return TRUE;
}

BOOL muiSaveWindowBox(CONST_STRPTR base, ULONG windowID, const struct MuiWindowBox *box,
                      struct MuiStoreFailure *failure)
{
    if (!validBase(base) || !windowID || !box || box->width <= 0 || box->height <= 0)
        return FALSE;
    const std::string directory = storeDirectory(base);
    if (directory.empty())
        return failed(failure, 0, "");
    WindowBoxes boxes;
    if (!loadWindowBoxes(directory, boxes, failure))
        return FALSE;
    boxes[windowID] = *box;
    return saveWindowBoxes(directory, boxes, failure);
}

BOOL muiForgetWindowBox(CONST_STRPTR base, ULONG windowID, struct MuiStoreFailure *failure)
{
    if (!validBase(base) || !windowID)
        return FALSE;
    const std::string directory = storeDirectory(base);
    if (directory.empty())
        return failed(failure, 0, "");
    WindowBoxes boxes;
    if (!loadWindowBoxes(directory, boxes, failure))
        return FALSE;
    if (boxes.erase(windowID) == 0)
        return TRUE;
    return saveWindowBoxes(directory, boxes, failure);
}

void muiLoadSettings(CONST_STRPTR base, struct MuiSettings *settings)
{
    *settings = MUI_DEFAULT_SETTINGS;
    const std::string directory = storeDirectory(base);
    std::string contents;
    if (directory.empty() || !readWhole(directory + "/" + TOOLKIT_FILE, contents))
        return;
    forEachLine(contents, [&](const std::string &line) { applySetting(settings, line); });
}

BOOL muiSaveSettings(CONST_STRPTR base, const struct MuiSettings *settings, struct MuiStoreFailure *failure)
{
    if (!validBase(base) || !settings)
        return FALSE;
    const std::string directory = storeDirectory(base);
    if (directory.empty())
        return failed(failure, 0, "");
    std::string contents;
    char line[64];
    for (const SettingKey &known : SETTING_KEYS) {
        const ULONG value = *(const ULONG *)((const UBYTE *)settings + known.offset);
        std::snprintf(line, sizeof line, known.colour ? "%s = %06lx\n" : "%s = %lu\n", known.name,
                      (unsigned long)value);
        contents += line;
    }
    return writeWhole(directory, TOOLKIT_FILE, contents, failure);
}

bool muiWriteWhole(const std::string &directory, const char *name, const std::string &contents,
                   struct MuiStoreFailure *failure)
{
    return writeWhole(directory, name, contents, failure);
}

bool muiReadWhole(const std::string &path, std::string &contents) { return readWhole(path, contents); }
