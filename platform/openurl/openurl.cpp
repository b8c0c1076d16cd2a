// openurl.library: one call, URL_OpenA. Start there. The address is resolved (a file of
// this system becomes a file:// address) and handed to the display, which knows how
// addresses are opened where it runs: the headless display records them, the X11
// display starts the desktop's opener with the address as one argument, never through
// a shell.
#include <marsh/dos.h>
#include <marsh/ext/display.h>
#include <marsh/ext/dos.h>
#include <marsh/openurl.h>

#include <cstring>
#include <string>

namespace {

bool hasScheme(const std::string &address) { return address.find("://") != std::string::npos; }

// Path characters that a file address may carry as they are; the rest are escaped.
bool plainInFileAddress(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("/-._~", c) != nullptr;
}

std::string fileAddress(const char *hostPath)
{
    static const char HEX_DIGITS[] = "0123456789ABCDEF";
    std::string address = "file://";
    for (const unsigned char *p = (const unsigned char *)hostPath; *p; p++) {
        if (plainInFileAddress(*p)) {
            address += char(*p);
        } else {
            address += '%';
            address += HEX_DIGITS[*p >> 4];
            address += HEX_DIGITS[*p & 0xF];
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

}  // namespace

ULONG URL_OpenA(CONST_STRPTR url, const struct TagItem *tags)
{
    (void)tags;
    if (url == nullptr || url[0] == '\0' || url[0] == '-')
        return FALSE;
    const std::string address = resolve(url);
    return MarshOpenURL(address.c_str());
}
