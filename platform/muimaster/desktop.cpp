// The toolkit's part of the Linux desktop around an application: the XDG autostart
// entry that starts it at login, and the application's own numbered settings beside
// the toolkit's (marsh/ext/muimaster.h). Start at MarshSetAutostart. Both write their
// files whole through the settings store (muiWriteWhole), so a reader never meets
// half a file, and both tell the user in a requester when a change could not be made.
//
// The autostart entry names the running executable, whose path is outside input to
// the entry's Exec line: it is quoted and escaped as freedesktop.org's desktop entry
// format asks, so that no character of it can become another argument, a field code
// or a shell word.
#include "store.h"
#include "texts.h"

#include <marsh/ext/muimaster.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

namespace {

constexpr const char *PROGRAM_SETTINGS_FILE = "program";

bool validDesktopID(CONST_STRPTR id)
{
    return id && id[0] && id[0] != '.' && !std::strchr(id, '/') && std::strlen(id) < NAME_MAX - 8;
}

std::string autostartDirectory()
{
    const std::string root = muiConfigRoot();
    return root.empty() ? std::string() : root + "/autostart";
}

std::string entryName(CONST_STRPTR id) { return std::string(id) + ".desktop"; }

std::string textAttribute(Object *app, ULONG attribute)
{
    IPTR value = 0;
    if (app)
        GetAttr(attribute, app, &value);
    return value ? std::string((CONST_STRPTR)value) : std::string();
}

// A string value of a desktop entry: the escapes \s, \n, \t, \r and \\.
std::string escapedValue(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

// One argument of an Exec line, quoted when it holds a reserved character: inside the
// quotes ", `, $ and \ take a backslash, and % is doubled everywhere (a field code).
std::string execArgument(const std::string &argument)
{
    constexpr const char *RESERVED = " \t\n\"'\\><~|&;$*?#()`";
    std::string out;
    const bool quote = argument.find_first_of(RESERVED) != std::string::npos;
    if (quote)
        out += '"';
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += '\\';
        out += c;
        if (c == '%')
            out += '%';
    }
    if (quote)
        out += '"';
    return out;
}

bool runningProgram(std::string &path)
{
    char resolved[PATH_MAX];
    if (!realpath("/proc/self/exe", resolved))
        return false;
    path = resolved;
    return true;
}

std::string autostartEntry(Object *app, const std::string &program)
{
    std::string name = textAttribute(app, MUIA_Application_Title);
    if (name.empty())
        name = program.substr(program.rfind('/') + 1);
    const std::string comment = textAttribute(app, MUIA_Application_Description);
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + escapedValue(name) + "\n";
    if (!comment.empty())
        entry += "Comment=" + escapedValue(comment) + "\n";
    entry += "Exec=" + escapedValue("env MARSH_WORKBENCH=1 " + execArgument(program)) + "\n";
    entry += "Terminal=false\n";
    return entry;
}

// The value of key in the [Desktop Entry] group, as written (no escapes undone).
bool entryValue(const std::string &contents, const char *key, std::string &value)
{
    bool inMainGroup = false;
    std::size_t start = 0;
    const std::string prefix = std::string(key);
    while (start < contents.size()) {
        std::size_t end = contents.find('\n', start);
        if (end == std::string::npos)
            end = contents.size();
        std::string line = contents.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || line.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::size_t at = prefix.size();
        while (at < line.size() && line[at] == ' ')
            at++;
        if (at >= line.size() || line[at] != '=')
            continue;
        at++;
        while (at < line.size() && line[at] == ' ')
            at++;
        value = line.substr(at);
        return true;
    }
    return false;
}

// ---- Settings of the application: "name = value" lines -------------------------

bool validKey(CONST_STRPTR key)
{
    if (!key || !key[0])
        return false;
    for (CONST_STRPTR p = key; *p; p++)
        if (!(std::isalnum((unsigned char)*p) || *p == '.' || *p == '_'))
            return false;
    return true;
}

std::string applicationDirectory(Object *app)
{
    const std::string base = textAttribute(app, MUIA_Application_Base);
    char directory[PATH_MAX];
    return muiSettingsDirectory(base.c_str(), directory, sizeof directory) ? std::string(directory) : std::string();
}

using ProgramSettings = std::map<std::string, LONG>;

// FALSE when the file is there but could not be read, which keeps it from being
// rewritten from what was missed.
bool loadProgramSettings(const std::string &directory, ProgramSettings &settings)
{
    std::string contents;
    if (!muiReadWhole(directory + "/" + PROGRAM_SETTINGS_FILE, contents))
        return errno != ENOMEM;
    std::size_t start = 0;
    while (start < contents.size()) {
        std::size_t end = contents.find('\n', start);
        if (end == std::string::npos)
            end = contents.size();
        const std::string line = contents.substr(start, end - start);
        start = end + 1;
        char key[64];
        long value = 0;
        char extra = 0;
        if (std::sscanf(line.c_str(), " %63[A-Za-z0-9._] = %ld %c", key, &value, &extra) == 2)
            settings[key] = LONG(value);
    }
    return true;
}

}  // namespace

BOOL MarshAutostartEnabled(CONST_STRPTR id)
{
    const std::string directory = autostartDirectory();
    if (!validDesktopID(id) || directory.empty())
        return FALSE;
    std::string contents;
    if (!muiReadWhole(directory + "/" + entryName(id), contents))
        return FALSE;
    std::string value;
    if (entryValue(contents, "Hidden", value) && value == "true")
        return FALSE;
    if (entryValue(contents, "X-GNOME-Autostart-enabled", value) && value == "false")
        return FALSE;
    return TRUE;
}

BOOL MarshSetAutostart(Object *app, CONST_STRPTR id, BOOL on)
{
    if (!validDesktopID(id))
        return FALSE;
    const std::string directory = autostartDirectory();
    struct MuiStoreFailure failure;
    bool done = false;
    if (directory.empty()) {
        failure.hostError = 0;
    } else if (on) {
        std::string program;
        if (!runningProgram(program)) {
            failure.hostError = errno;
            failure.path = "/proc/self/exe";
        } else {
            done = muiWriteWhole(directory, entryName(id).c_str(), autostartEntry(app, program), &failure);
        }
    } else {
        const std::string path = directory + "/" + entryName(id);
        done = std::remove(path.c_str()) == 0 || errno == ENOENT;
        if (!done) {
            failure.hostError = errno;
            failure.path = path;
        }
    }
    if (!done)
        muiTellStoreFailure(app, MUIT_AUTOSTART_NOT_CHANGED, &failure);
    return done;
}

LONG MarshLoadAppSetting(Object *app, CONST_STRPTR key, LONG fallback)
{
    const std::string directory = applicationDirectory(app);
    if (!validKey(key) || directory.empty())
        return fallback;
    ProgramSettings settings;
    loadProgramSettings(directory, settings);
    auto found = settings.find(key);
    return found == settings.end() ? fallback : found->second;
}

BOOL MarshSaveAppSetting(Object *app, CONST_STRPTR key, LONG value)
{
    if (!validKey(key))
        return FALSE;
    const std::string directory = applicationDirectory(app);
    struct MuiStoreFailure failure;
    if (directory.empty()) {
        muiTellStoreFailure(app, MUIT_SETTINGS_NOT_SAVED, &failure);
        return FALSE;
    }
    ProgramSettings settings;
    if (!loadProgramSettings(directory, settings)) {
        failure.hostError = ENOMEM;
        failure.path = directory + "/" + PROGRAM_SETTINGS_FILE;
        muiTellStoreFailure(app, MUIT_SETTINGS_NOT_SAVED, &failure);
        return FALSE;
    }
    settings[key] = value;
    std::string contents;
    for (const auto &[name, number] : settings)
        contents += name + " = " + std::to_string(number) + "\n";
    if (!muiWriteWhole(directory, PROGRAM_SETTINGS_FILE, contents, &failure)) {
        muiTellStoreFailure(app, MUIT_SETTINGS_NOT_SAVED, &failure);
        return FALSE;
    }
    return TRUE;
}
