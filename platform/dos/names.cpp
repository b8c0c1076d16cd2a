// dos names: how a name the program gives becomes a host path. Start at resolve():
// "PROGDIR:" stands for the executable's directory, relative names start at the
// caller's current directory (its pr_CurrentDir lock, or the directory the program
// started in), and a name that does not exist exactly is looked up again component by
// component without regard to case, as the file systems the program was written for
// behave. This file never opens files; it only finds them.
#include "private.h"

#include <marsh/ext/dos.h>
#include <marsh/ext/utility.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace marsh::dos {
namespace {

constexpr char PROGDIR_NAME[] = "PROGDIR:";

struct ProgDirOverride {
    std::mutex mutex;
    std::optional<std::string> path;
};

ProgDirOverride &progDirOverride()
{
    static ProgDirOverride state;
    return state;
}

std::string absoluteOf(const std::string &path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved))
        return resolved;
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

std::string directoryOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

const std::string &startDirectory()
{
    static const std::string dir = [] {
        char cwd[PATH_MAX];
        return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string("/");
    }();
    return dir;
}

// Taken before main() so that a later chdir() by anyone does not move it.
[[maybe_unused]] const std::string &startDirectoryAtLoad = startDirectory();

std::string join(const std::string &dir, const std::string &component)
{
    return dir == "/" ? "/" + component : dir + "/" + component;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads one character at s[i] (advancing i), UTF-8 where the bytes are UTF-8 and a byte
// for itself (Latin-1) where they are not, and folds the capitals that the program's own
// comparisons fold: A-Z and the Latin-1 capitals except the multiplication sign.
char32_t nextFolded(const std::string &s, size_t &i)
{
    ULONG c = static_cast<unsigned char>(s[i]);
    ULONG length = MarshUtf8Sequence(reinterpret_cast<const UBYTE *>(s.data()) + i, ULONG(s.size() - i), &c);
    if (length == 0) {
        c = static_cast<unsigned char>(s[i]);
        length = 1;
    }
    i += length;
    if ((c >= 'A' && c <= 'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7))
        c += 32;
    return char32_t(c);
}

bool sameFolded(const std::string &a, const std::string &b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
        if (nextFolded(a, i) != nextFolded(b, j))
            return false;
    return i == a.size() && j == b.size();
}

// The entry of dir whose name equals component without regard to case; the first in
// byte order when several do, so that the choice does not depend on the directory order.
std::optional<std::string> findCaseless(const std::string &dir, const std::string &component)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return std::nullopt;
    std::optional<std::string> best;
    while (const dirent *entry = readdir(d)) {
        const std::string entryName = entry->d_name;
        if (sameFolded(entryName, component) && (!best || entryName < *best))
            best = entryName;
    }
    closedir(d);
    return best;
}

std::vector<std::string> splitComponents(const std::string &rest)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= rest.size()) {
        auto end = rest.find('/', start);
        if (end == std::string::npos)
            end = rest.size();
        std::string part = rest.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

bool startsWithProgDir(const char *name) { return strncasecmp(name, PROGDIR_NAME, sizeof PROGDIR_NAME - 1) == 0; }

}  // namespace

std::string executablePath()
{
    char resolved[PATH_MAX];
    if (realpath("/proc/self/exe", resolved))
        return resolved;
    return "";
}

std::string progDir()
{
    auto &state = progDirOverride();
    {
        std::lock_guard guard(state.mutex);
        if (state.path)
            return *state.path;
    }
    const std::string exe = executablePath();
    return exe.empty() ? startDirectory() : directoryOf(exe);
}

std::string currentDirectory()
{
    if (struct Process *process = callerProcess())
        if (LockRecord *lock = lockFromBptr(process->pr_CurrentDir))
            return lock->isDirectory ? lock->path : directoryOf(lock->path);
    return startDirectory();
}

std::optional<std::string> resolve(CONST_STRPTR name, bool mayBeNew)
{
    if (!name) {
        setError(ERROR_OBJECT_NOT_FOUND);
        return std::nullopt;
    }
    std::string base;
    std::string rest;
    if (startsWithProgDir(name)) {
        base = progDir();
        rest = name + sizeof PROGDIR_NAME - 1;
    } else if (name[0] == '/') {
        base = "/";
        rest = name + 1;
    } else {
        base = currentDirectory();
        rest = name;
    }
    const std::vector<std::string> parts = splitComponents(rest);
    // Names are nearly always written as they are on disk: one look at the whole path
    // then settles it, where the walk below looks at every folder on the way.
    std::string whole = base;
    for (const std::string &part : parts)
        whole = join(whole, part);
    if (!parts.empty() && exists(whole))
        return whole;
    std::string path = base;
    for (size_t i = 0; i < parts.size(); i++) {
        const bool last = i + 1 == parts.size();
        const std::string exact = join(path, parts[i]);
        if (exists(exact)) {
            path = exact;
            continue;
        }
        if (!isDirectory(path)) {
            setError(ERROR_DIR_NOT_FOUND);
            return std::nullopt;
        }
        if (parts[i] != "..")
            if (auto match = findCaseless(path, parts[i])) {
                path = join(path, *match);
                continue;
            }
        if (last && mayBeNew)
            return exact;
        setError(last ? ERROR_OBJECT_NOT_FOUND : ERROR_DIR_NOT_FOUND);
        return std::nullopt;
    }
    return path;
}

}  // namespace marsh::dos

using namespace marsh::dos;

void MarshSetProgDir(CONST_STRPTR path)
{
    auto &state = progDirOverride();
    std::lock_guard guard(state.mutex);
    if (path)
        state.path = absoluteOf(path);
    else
        state.path.reset();
}

BOOL MarshHostPath(CONST_STRPTR name, STRPTR buffer, ULONG size, ULONG flags)
{
    const auto path = resolve(name, (flags & MARSH_PATH_MAY_BE_NEW) != 0);
    if (!path)
        return FALSE;
    if (!buffer || path->size() + 1 > size) {
        setError(ERROR_LINE_TOO_LONG);
        return FALSE;
    }
    memcpy(buffer, path->c_str(), path->size() + 1);
    return TRUE;
}
