// sway's command socket, as the X11 display uses it: sway centres every floating X
// window when it maps it and again whenever the window asks to be moved, so a window
// that must stand where the program put it (the figure, its bubble, the icon of the
// hidden figure) is placed by a command to sway, as sway's own command line tool sends
// it. One connection, one command at a time, each answered before the next is sent.
#pragma once

#include <chrono>
#include <string>

namespace marsh::display {

class SwayCommands {
public:
    SwayCommands() = default;
    ~SwayCommands();
    SwayCommands(const SwayCommands &) = delete;
    SwayCommands &operator=(const SwayCommands &) = delete;

    // Connects to the socket at path (sway names it in SWAYSOCK); false when nothing
    // answers there.
    bool connect(const std::string &path);
    bool connected() const { return fd_ >= 0; }

    // Puts the floating window whose X id this is with its top left corner at the
    // screen point; false when sway did not (no such window, or it is not floating).
    // A socket that fails or an answer that does not come within the limit ends the
    // connection: a sway that stopped answering is not asked again.
    bool place(unsigned long xid, int x, int y);

private:
    bool command(const std::string &text, std::string &answer);
    bool sendAll(const char *bytes, std::size_t length);
    bool readAll(char *bytes, std::size_t length, std::chrono::steady_clock::time_point until);
    void drop();

    int fd_ = -1;
};

}  // namespace marsh::display
