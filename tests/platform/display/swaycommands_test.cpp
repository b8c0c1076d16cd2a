// The X11 display's client of sway's command socket against a stand-in for sway: a
// listening socket in a folder of the test's that reads one command and answers it as
// told, so that the test sees the bytes sent and what each kind of answer makes of the
// placing and of the connection.
#include "display/swaycommands.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using marsh::display::SwayCommands;

std::string header(const std::string &magic, uint32_t length, uint32_t type)
{
    std::string h = magic;
    h.append(reinterpret_cast<const char *>(&length), sizeof length);
    h.append(reinterpret_cast<const char *>(&type), sizeof type);
    return h;
}

std::string message(const std::string &payload, uint32_t type = 0)
{
    return header("i3-ipc", uint32_t(payload.size()), type) + payload;
}

// Listens at a path of its own; serve() takes one connection, reads one command whole
// and writes the answer given (nothing: it keeps the connection open without one).
class StandIn {
public:
    StandIn() : path_(folder_.path() + "/sway-ipc.sock")
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(listen(fd_, 1), 0);
    }
    ~StandIn()
    {
        if (server_.joinable())
            server_.join();
        close(fd_);
    }
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

    const std::string &path() const { return path_; }

    void serve(const std::string &answer)
    {
        server_ = std::thread([this, answer] {
            const int peer = accept(fd_, nullptr, nullptr);
            if (peer < 0)
                return;
            char head[14];
            if (readAll(peer, head, sizeof head)) {
                uint32_t length = 0;
                std::memcpy(&length, head + 6, sizeof length);
                std::string payload(length, '\0');
                if (readAll(peer, payload.data(), length))
                    received_ = std::string(head, sizeof head) + payload;
            }
            if (!answer.empty()) {
                EXPECT_EQ(write(peer, answer.data(), answer.size()), ssize_t(answer.size()));
            }
            // Held open until the client has read or given up, as sway would.
            char rest;
            while (read(peer, &rest, 1) > 0) {
            }
            close(peer);
        });
    }

    // What the client sent, once the stand-in has ended.
    std::string received()
    {
        if (server_.joinable())
            server_.join();
        return received_;
    }

private:
    static bool readAll(int fd, char *to, std::size_t length)
    {
        while (length > 0) {
            const ssize_t n = read(fd, to, length);
            if (n <= 0)
                return false;
            to += n;
            length -= std::size_t(n);
        }
        return true;
    }

    pqtest::TempDir folder_{"pq-sway"};
    std::string path_;
    int fd_ = -1;
    std::thread server_;
    std::string received_;
};

TEST(SwayCommands, APlaceIsOneCommandNamingTheWindowAndTheAnswerDecides)
{
    struct Case {
        const char *name;
        std::string answer;
        bool placed, stillConnected;
    } cases[] = {
        {"success, as sway spaces it", message("[ { \"success\": true } ]"), true, true},
        {"success, unspaced", message("[{\"success\":true}]"), true, true},
        {"no such window", message("[ { \"success\": false, \"error\": \"No matching node.\" } ]"), false, true},
        {"another program's magic", header("x3-ipc", 2, 0) + "[]", false, false},
        {"an answer to another kind of message", message("[ { \"success\": true } ]", 1), false, false},
        {"a length no answer has", header("i3-ipc", 0x7FFFFFFF, 0), false, false},
        {"no answer", "", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StandIn sway;
        sway.serve(c.answer);
        {
            SwayCommands commands;
            ASSERT_TRUE(commands.connect(sway.path()));
            EXPECT_EQ(commands.place(4194309, 436, -5), c.placed);
            EXPECT_EQ(commands.connected(), c.stillConnected);
        }
        EXPECT_EQ(sway.received(), message("[id=4194309] move absolute position 436 px -5 px"));
    }
}

TEST(SwayCommands, NothingListeningIsNoConnection)
{
    pqtest::TempDir folder("pq-sway");
    SwayCommands commands;
    EXPECT_FALSE(commands.connect(folder.path() + "/none.sock"));
    EXPECT_FALSE(commands.connect(""));
    EXPECT_FALSE(commands.connected());
    EXPECT_FALSE(commands.place(1, 0, 0));
}

}  // namespace
