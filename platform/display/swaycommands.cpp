// The client side of sway's command socket (swaycommands.h). Every message, either
// way, is the magic "i3-ipc", the payload's length and the message's type (both 32-bit
// in the machine's order), then the payload; a command (type 0) is answered with a
// JSON list of one result per command, each with "success" true or false.
#include "swaycommands.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace marsh::display {

namespace {

constexpr char MAGIC[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr uint32_t RUN_COMMAND = 0;
constexpr std::size_t HEADER_SIZE = sizeof MAGIC + 2 * sizeof(uint32_t);
// An answer is a few dozen bytes; a longer one is not sway's.
constexpr uint32_t LONGEST_ANSWER = 64 * 1024;
// sway answers within a frame; one that takes this long has stopped.
constexpr std::chrono::milliseconds ANSWER_LIMIT{1000};

// The first result of an answer says success: "success" then a colon and true, with
// any white space between.
bool succeeded(const std::string &answer)
{
    const std::string key = "\"success\"";
    std::size_t at = answer.find(key);
    if (at == std::string::npos)
        return false;
    at = answer.find_first_not_of(" \t\r\n", at + key.size());
    if (at == std::string::npos || answer[at] != ':')
        return false;
    at = answer.find_first_not_of(" \t\r\n", at + 1);
    return at != std::string::npos && answer.compare(at, 4, "true") == 0;
}

}  // namespace

SwayCommands::~SwayCommands() { drop(); }

bool SwayCommands::connect(const std::string &path)
{
    drop();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        drop();
        return false;
    }
    return true;
}

bool SwayCommands::place(unsigned long xid, int x, int y)
{
    char text[96];
    std::snprintf(text, sizeof text, "[id=%lu] move absolute position %d px %d px", xid, x, y);
    std::string answer;
    return command(text, answer) && succeeded(answer);
}

bool SwayCommands::command(const std::string &text, std::string &answer)
{
    if (fd_ < 0)
        return false;
    char header[HEADER_SIZE];
    const uint32_t length = uint32_t(text.size()), type = RUN_COMMAND;
    std::memcpy(header, MAGIC, sizeof MAGIC);
    std::memcpy(header + sizeof MAGIC, &length, sizeof length);
    std::memcpy(header + sizeof MAGIC + sizeof length, &type, sizeof type);
    const auto until = std::chrono::steady_clock::now() + ANSWER_LIMIT;
    char reply[HEADER_SIZE];
    uint32_t answerLength = 0, answerType = 0;
    if (!sendAll(header, sizeof header) || !sendAll(text.data(), text.size()) || !readAll(reply, sizeof reply, until)) {
        drop();
        return false;
    }
    std::memcpy(&answerLength, reply + sizeof MAGIC, sizeof answerLength);
    std::memcpy(&answerType, reply + sizeof MAGIC + sizeof answerLength, sizeof answerType);
    if (std::memcmp(reply, MAGIC, sizeof MAGIC) != 0 || answerType != RUN_COMMAND || answerLength > LONGEST_ANSWER) {
        drop();
        return false;
    }
    answer.assign(answerLength, '\0');
    if (!readAll(answer.data(), answerLength, until)) {
        drop();
        return false;
    }
    return true;
}

bool SwayCommands::sendAll(const char *bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = send(fd_, bytes, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= std::size_t(n);
    }
    return true;
}

bool SwayCommands::readAll(char *bytes, std::size_t length, std::chrono::steady_clock::time_point until)
{
    while (length > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until -
                                                                                std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&p, 1, int(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = read(fd_, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= std::size_t(n);
    }
    return true;
}

void SwayCommands::drop()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

}  // namespace marsh::display
