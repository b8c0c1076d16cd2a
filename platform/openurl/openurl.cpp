// openurl.library: one call, URL_OpenA. Start there. The address is resolved (a file of
// this system becomes a file:// address), then either recorded by the headless display
// or handed to xdg-open as a single argument of an argument vector. It must never pass
// through a shell, and the opener is reaped on a thread of its own so that no zombie
// is left behind and the caller never waits for a browser.
#include <marsh/dos.h>
#include <marsh/ext/display.h>
#include <marsh/ext/dos.h>
#include <marsh/openurl.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

extern char **environ;

namespace {

constexpr char kOpener[] = "xdg-open";

bool hasScheme(const std::string &address) { return address.find("://") != std::string::npos; }

// Path characters that a file address may carry as they are; the rest are escaped.
bool plainInFileAddress(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("/-._~", c) != nullptr;
}

std::string fileAddress(const char *hostPath)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string address = "file://";
    for (const unsigned char *p = (const unsigned char *)hostPath; *p; p++) {
        if (plainInFileAddress(*p)) {
            address += char(*p);
        } else {
            address += '%';
            address += hex[*p >> 4];
            address += hex[*p & 0xF];
        }
    }
    return address;
}

// A name of this system ("PROGDIR:README.md") that stands for an existing file becomes
// its file address; anything else is taken as the address it is.
std::string resolve(const char *url)
{
    std::string address = url;
    if (hasScheme(address) || address.find(':') == std::string::npos)
        return address;
    char hostPath[4096];
    if (MarshHostPath(url, hostPath, sizeof hostPath, MARSH_PATH_EXISTING))
        return fileAddress(hostPath);
    return address;
}

bool headless()
{
    CONST_STRPTR name = MarshDisplayName();
    return name != nullptr && std::strcmp(name, "headless") == 0;
}

bool startOpener(const std::string &address)
{
    char opener[sizeof kOpener];
    std::memcpy(opener, kOpener, sizeof kOpener);
    std::string argument = address;
    char *argv[] = {opener, argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, kOpener, nullptr, nullptr, argv, environ) != 0)
        return false;
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace

ULONG URL_OpenA(CONST_STRPTR url, const struct TagItem *tags)
{
    (void)tags;
    if (url == nullptr || url[0] == '\0' || url[0] == '-')
        return FALSE;
    const std::string address = resolve(url);
    if (headless())
        return MarshOpenURL(address.c_str());
    return startOpener(address) ? TRUE : FALSE;
}
