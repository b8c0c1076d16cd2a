// dos files: Open, Close, Read, Write, Seek and FGets over host descriptors. A file
// handle is a BPTR to a FileRecord; start reading there. Every handle has one read
// buffer that Read, FGets and Seek all go through, so mixing them on one handle gives
// the bytes in file order (the phrase loader reads lines, seeks back and reads them
// again; the decoder reads single bytes and skips blocks). Writes go straight to the
// descriptor after the read buffer has been given back. Seeking outside the file fails,
// as the program's decoder expects a skip past the end to fail.
//
// Open never waits for another program: a FIFO is opened as it stands, so one that no
// program writes to reads as empty instead of holding the caller in open() for good
// (where not even Ctrl-C reaches it). Reads wait for data as usual.
#include "private.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

namespace {

using namespace marsh::dos;

constexpr size_t BUFFER_SIZE = 4096;

struct FileRecord {
    static constexpr ULONG MAGIC = 0x46494c45;  // "FILE"
    ULONG magic = MAGIC;
    int fd = -1;
    bool regular = false;  // a plain file: reads return short only at the end
    std::unique_ptr<UBYTE[]> buffer{new UBYTE[BUFFER_SIZE]};
    size_t pos = 0;      // next unread byte of buffer
    size_t len = 0;      // bytes in buffer
    off_t fdOffset = 0;  // where the descriptor stands

    off_t logicalPosition() const { return fdOffset - static_cast<off_t>(len - pos); }
};

FileRecord *fileFromBptr(BPTR file)
{
    auto *record = reinterpret_cast<FileRecord *>(file);
    if (!record || record->magic != FileRecord::MAGIC) {
        setError(ERROR_INVALID_LOCK);
        return nullptr;
    }
    return record;
}

ssize_t readRetrying(int fd, void *dest, size_t count)
{
    ssize_t got;
    do
        got = read(fd, dest, count);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        setError(errorFromErrno(errno));
    return got;
}

// Refills the buffer; the bytes now available, 0 at the end, -1 on an error.
ssize_t refill(FileRecord &file)
{
    const ssize_t got = readRetrying(file.fd, file.buffer.get(), BUFFER_SIZE);
    file.pos = 0;
    file.len = got > 0 ? static_cast<size_t>(got) : 0;
    if (got > 0)
        file.fdOffset += got;
    return got;
}

// Gives unread buffered bytes back to the descriptor, so that it stands where the
// caller thinks the file stands.
bool dropReadBuffer(FileRecord &file)
{
    if (file.pos == file.len) {
        file.pos = file.len = 0;
        return true;
    }
    const off_t logical = file.logicalPosition();
    if (lseek(file.fd, logical, SEEK_SET) < 0) {
        setError(errorFromErrno(errno));
        return false;
    }
    file.fdOffset = logical;
    file.pos = file.len = 0;
    return true;
}

int openFlags(LONG accessMode)
{
    switch (accessMode) {
    case MODE_OLDFILE: return O_RDONLY;
    case MODE_NEWFILE: return O_RDWR | O_CREAT | O_TRUNC;
    case MODE_READWRITE: return O_RDWR | O_CREAT;
    default: return -1;
    }
}

}  // namespace

int MarshOpenWithoutWaiting(const char *path, int flags)
{
    const int fd = open(path, flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd >= 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

BPTR Open(CONST_STRPTR name, LONG accessMode)
{
    const int flags = openFlags(accessMode);
    if (flags < 0) {
        setError(ERROR_ACTION_NOT_KNOWN);
        return 0;
    }
    const auto path = resolve(name, accessMode != MODE_OLDFILE);
    if (!path)
        return 0;
    const int fd = MarshOpenWithoutWaiting(path->c_str(), flags);
    if (fd < 0) {
        setError(errorFromErrno(errno, accessMode != MODE_OLDFILE));
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        setError(ERROR_OBJECT_WRONG_TYPE);
        return 0;
    }
    auto *record = MarshNewRecord<FileRecord>();
    if (!record) {
        close(fd);
        setError(ERROR_NO_FREE_STORE);
        return 0;
    }
    record->fd = fd;
    record->regular = S_ISREG(st.st_mode);
    return reinterpret_cast<BPTR>(record);
}

LONG Close(BPTR file)
{
    if (file == 0)
        return -1;
    FileRecord *record = fileFromBptr(file);
    if (!record)
        return 0;
    const bool closed = close(record->fd) == 0;
    if (!closed)
        setError(errorFromErrno(errno, true));
    record->magic = 0;
    delete record;
    return closed ? -1 : 0;
}

LONG Read(BPTR file, APTR buffer, LONG length)
{
    FileRecord *record = fileFromBptr(file);
    if (!record)
        return -1;
    // The decoder reads single bytes when asyncio is missing; keep that step short.
    if (length == 1 && buffer && record->pos < record->len) {
        *static_cast<UBYTE *>(buffer) = record->buffer[record->pos++];
        return 1;
    }
    if (length < 0 || (!buffer && length > 0)) {
        setError(ERROR_BAD_NUMBER);
        return -1;
    }
    auto *dest = static_cast<UBYTE *>(buffer);
    const size_t wanted = static_cast<size_t>(length);
    size_t total = std::min(wanted, record->len - record->pos);
    if (total > 0) {
        memcpy(dest, record->buffer.get() + record->pos, total);
        record->pos += total;
    }
    while (total < wanted) {
        const size_t remaining = wanted - total;
        ssize_t got;
        if (remaining >= BUFFER_SIZE) {
            record->pos = record->len = 0;  // the buffer no longer lies just before fdOffset
            got = readRetrying(record->fd, dest + total, remaining);
            if (got > 0) {
                record->fdOffset += got;
                total += static_cast<size_t>(got);
            }
        } else {
            got = refill(*record);
            if (got > 0) {
                const size_t take = std::min(remaining, record->len);
                memcpy(dest + total, record->buffer.get(), take);
                record->pos = take;
                total += take;
            }
        }
        if (got < 0)
            return total > 0 ? static_cast<LONG>(total) : -1;
        // A pipe or terminal hands over what it has; waiting for more could block forever.
        if (got == 0 || !record->regular)
            break;
    }
    return static_cast<LONG>(total);
}

LONG Write(BPTR file, CONST_APTR buffer, LONG length)
{
    FileRecord *record = fileFromBptr(file);
    if (!record)
        return -1;
    if (length < 0 || (!buffer && length > 0)) {
        setError(ERROR_BAD_NUMBER);
        return -1;
    }
    if (!dropReadBuffer(*record))
        return -1;
    const auto *src = static_cast<const UBYTE *>(buffer);
    size_t done = 0;
    while (done < static_cast<size_t>(length)) {
        const ssize_t put = write(record->fd, src + done, static_cast<size_t>(length) - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            setError(put < 0 ? errorFromErrno(errno, true) : ERROR_DISK_FULL);
            return -1;
        }
        done += static_cast<size_t>(put);
        record->fdOffset += put;
    }
    return length;
}

BOOL MarshSeekTarget(int fd, BOOL regular, QUAD current, LONG position, LONG mode, QUAD *target)
{
    struct stat st;
    if (!regular || fstat(fd, &st) != 0 || current > LONG_MAX) {
        setError(ERROR_SEEK_ERROR);
        return FALSE;
    }
    QUAD base;
    switch (mode) {
    case OFFSET_BEGINNING: base = 0; break;
    case OFFSET_CURRENT: base = current; break;
    case OFFSET_END: base = st.st_size; break;
    default: setError(ERROR_SEEK_ERROR); return FALSE;
    }
    *target = base + position;
    if (*target < 0 || *target > st.st_size) {
        setError(ERROR_SEEK_ERROR);
        return FALSE;
    }
    return TRUE;
}

LONG Seek(BPTR file, LONG position, LONG mode)
{
    FileRecord *record = fileFromBptr(file);
    if (!record)
        return -1;
    const off_t old = record->logicalPosition();
    QUAD target = 0;
    if (!MarshSeekTarget(record->fd, record->regular, old, position, mode, &target))
        return -1;
    const off_t bufferStart = record->fdOffset - static_cast<off_t>(record->len);
    if (target >= bufferStart && target <= record->fdOffset) {
        record->pos = static_cast<size_t>(target - bufferStart);
        return static_cast<LONG>(old);
    }
    if (lseek(record->fd, target, SEEK_SET) < 0) {
        setError(errorFromErrno(errno));
        return -1;
    }
    record->fdOffset = target;
    record->pos = record->len = 0;
    return static_cast<LONG>(old);
}

STRPTR FGets(BPTR file, STRPTR buffer, ULONG len)
{
    FileRecord *record = fileFromBptr(file);
    if (!record || !buffer || len == 0)
        return nullptr;
    buffer[0] = '\0';
    if (len == 1)  // room for the NUL only: nothing can be read, and reporting a line would never end
        return nullptr;
    ULONG stored = 0;
    while (stored < len - 1) {
        if (record->pos == record->len) {
            const ssize_t got = refill(*record);
            if (got < 0 && stored == 0)
                return nullptr;
            if (got <= 0)
                break;
        }
        const char c = static_cast<char>(record->buffer[record->pos++]);
        buffer[stored++] = c;
        if (c == '\n')
            break;
    }
    buffer[stored] = '\0';
    return stored == 0 ? nullptr : buffer;
}
