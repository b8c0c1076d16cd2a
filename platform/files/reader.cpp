// The platform's one reader of files: opening without waiting, the check of what was
// opened, reads that Ctrl-C can end, whole small files with a bound, and the read
// buffer of dos's and asyncio's handles. See files/reader.h for the rules; this file
// holds only how they are kept.
#include <files/reader.h>

#include <marsh/exec.h>
#include <marsh/ext/exec.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace marsh::files {

namespace {

// What a kind of file that is no plain file is refused as; 0 for a plain file.
int refusalFor(mode_t mode, Accept accept)
{
    if (S_ISREG(mode))
        return 0;
    if (S_ISDIR(mode))
        return WHY_FOLDER;
    if (accept == Accept::Stream)
        return 0;
    if (S_ISFIFO(mode))
        return WHY_FIFO;
    if (S_ISSOCK(mode))
        return WHY_SOCKET;
    return WHY_DEVICE;
}

constexpr std::size_t WHOLE_FILE_CHUNK = 8192;

}  // namespace

Opened openForReading(const char *path, Accept accept)
{
    Opened opened;
    // O_NONBLOCK: a FIFO without a writer would otherwise hold open() for good, where
    // no signal reaches the task.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        opened.why = errno;
        return opened;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        opened.why = errno;
        close(fd);
        return opened;
    }
    if (const int refused = refusalFor(st.st_mode, accept)) {
        opened.why = refused;
        close(fd);
        return opened;
    }
    opened.plain = S_ISREG(st.st_mode);
    // A plain file never blocks; reading it blocking spares a system call per read.
    if (opened.plain)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    opened.fd = fd;
    return opened;
}

ssize_t readSome(int fd, bool plain, void *dest, std::size_t count, int *why)
{
    auto *bytes = static_cast<UBYTE *>(dest);
    std::size_t total = 0;
    while (total < count) {
        const ssize_t got = ::read(fd, bytes + total, count - total);
        if (got > 0) {
            total += std::size_t(got);
            if (!plain)
                break;  // a stream hands over what it has; waiting for more is the caller's choice
            continue;
        }
        if (got == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN && !plain && total == 0) {
            if (MarshWaitForDescriptor(fd, SIGBREAKF_CTRL_C))
                continue;
            *why = WHY_INTERRUPTED;
            return -1;
        }
        if (total > 0)
            break;
        *why = errno;
        return -1;
    }
    return ssize_t(total);
}

bool readWholeFile(const char *path, std::size_t limit, std::string &contents, int *why)
{
    const Opened opened = openForReading(path, Accept::PlainFile);
    if (opened.fd < 0) {
        *why = opened.why;
        return false;
    }
    struct stat st;
    bool ok = fstat(opened.fd, &st) == 0 && std::size_t(st.st_size) <= limit;
    if (!ok)
        *why = WHY_TOO_LARGE;
    std::string data;
    while (ok) {
        char chunk[WHOLE_FILE_CHUNK];
        const std::size_t room = std::min(sizeof chunk, limit + 1 - data.size());
        const ssize_t got = readSome(opened.fd, true, chunk, room, why);
        if (got < 0)
            ok = false;
        else if (got == 0)
            break;
        else if (data.size() + std::size_t(got) > limit) {
            *why = WHY_TOO_LARGE;
            ok = false;
        } else {
            data.append(chunk, std::size_t(got));
        }
    }
    close(opened.fd);
    if (ok)
        contents = std::move(data);
    return ok;
}

int errnoOf(int why)
{
    switch (why) {
    case WHY_FOLDER:
    case WHY_FIFO:
    case WHY_DEVICE:
    case WHY_SOCKET: return EISDIR;
    case WHY_TOO_LARGE: return EFBIG;
    case WHY_INTERRUPTED: return EINTR;
    default: return why;
    }
}

std::string describe(int why, std::size_t limit)
{
    switch (why) {
    case WHY_FOLDER: return "is a folder, not a file";
    case WHY_FIFO: return "is a FIFO (named pipe), not a plain file";
    case WHY_DEVICE: return "is a device, not a plain file";
    case WHY_SOCKET: return "is a socket, not a plain file";
    case WHY_TOO_LARGE: return "is larger than " + std::to_string(limit) + " bytes";
    case WHY_INTERRUPTED: return "reading was interrupted";
    default: return std::strerror(why);
    }
}

void BufferedReader::attach(int fd, bool plain, UBYTE *base, std::size_t size, UBYTE **pos, UBYTE **end)
{
    fd_ = fd;
    plain_ = plain;
    base_ = base;
    size_ = size;
    pos_ = pos;
    end_ = end;
    *pos_ = *end_ = base_;
    fdOffset = 0;
}

ssize_t BufferedReader::refill(int *why)
{
    const ssize_t got = readSome(fd_, plain_, base_, size_, why);
    const std::size_t kept = got > 0 ? std::size_t(got) : 0;
    *pos_ = base_;
    *end_ = base_ + kept;
    fdOffset += off_t(kept);
    return got;
}

void BufferedReader::reset(off_t newOffset)
{
    fdOffset = newOffset;
    *pos_ = *end_ = base_;
}

ssize_t BufferedReader::read(UBYTE *dest, std::size_t count, int *why)
{
    std::size_t total = std::min(count, unread());
    if (total > 0) {
        std::memcpy(dest, *pos_, total);
        *pos_ += total;
    }
    if (!plain_ && total > 0)
        return ssize_t(total);  // a stream's caller asks again when it wants more
    while (total < count) {
        const std::size_t remaining = count - total;
        ssize_t got;
        if (remaining >= size_) {
            reset(fdOffset);  // the buffer no longer lies just before fdOffset
            got = readSome(fd_, plain_, dest + total, remaining, why);
            if (got > 0) {
                fdOffset += got;
                total += std::size_t(got);
            }
        } else {
            got = refill(why);
            if (got > 0) {
                const std::size_t take = std::min(remaining, unread());
                std::memcpy(dest + total, *pos_, take);
                *pos_ += take;
                total += take;
            }
        }
        if (got < 0)
            return total > 0 ? ssize_t(total) : -1;
        // A pipe or terminal hands over what it has; waiting for more could block forever.
        if (got == 0 || !plain_)
            break;
    }
    return ssize_t(total);
}

}  // namespace marsh::files
