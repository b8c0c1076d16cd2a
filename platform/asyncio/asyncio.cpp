// asyncio: buffered reading and writing with a caller-chosen buffer. An AsyncFile is
// the public head of an AsyncRecord; start reading at OpenAsync(). In read mode the
// public window (af_Pos, af_End) lies inside the record's buffer and the inline reads
// of asyncio.h take bytes from it; everything here runs only when that window is
// empty. In write mode the window stays empty and the buffer collects the bytes to
// write. The host's page cache already reads ahead, so the buffer is filled
// synchronously; what the program relies on is the results, which equal dos's. Files
// open as dos opens them, never waiting for a FIFO's writer.
#include <marsh/asyncio.h>
#include <marsh/ext/dos.h>
#include <marsh/ext/exec.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

namespace {

constexpr LONG SMALLEST_BUFFER = 512;

struct AsyncRecord {
    struct AsyncFile file = {};  // what the caller holds; af_Private points back here
    int fd = -1;
    bool writing = false;
    bool regular = false;
    std::unique_ptr<UBYTE[]> buffer;
    size_t size = 0;
    size_t pending = 0;  // bytes collected for writing
    off_t fdOffset = 0;  // where the descriptor stands

    UBYTE *base() const { return buffer.get(); }
    size_t unread() const { return static_cast<size_t>(file.af_End - file.af_Pos); }
    off_t position() const
    {
        return writing ? fdOffset + static_cast<off_t>(pending) : fdOffset - static_cast<off_t>(unread());
    }
};

AsyncRecord *recordOf(struct AsyncFile *file)
{
    if (!file) {
        SetIoErr(ERROR_INVALID_LOCK);
        return nullptr;
    }
    // The record is found through the public part's back pointer, so its members may
    // be of any kind.
    return static_cast<AsyncRecord *>(file->af_Private);
}

void failWithErrno(bool writing) { SetIoErr(MarshErrorFromErrno(errno, writing ? TRUE : FALSE)); }

ssize_t readRetrying(int fd, void *dest, size_t count)
{
    ssize_t got;
    do
        got = read(fd, dest, count);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        failWithErrno(false);
    return got;
}

// Fills the buffer; the bytes now buffered, 0 at the end, -1 on an error.
ssize_t refill(AsyncRecord &record)
{
    const ssize_t got = readRetrying(record.fd, record.base(), record.size);
    const size_t kept = got > 0 ? static_cast<size_t>(got) : 0;
    record.file.af_Pos = record.base();
    record.file.af_End = record.base() + kept;
    record.fdOffset += static_cast<off_t>(kept);
    return got;
}

bool flush(AsyncRecord &record)
{
    size_t done = 0;
    while (done < record.pending) {
        const ssize_t put = write(record.fd, record.base() + done, record.pending - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put < 0)
                failWithErrno(true);
            else
                SetIoErr(ERROR_DISK_FULL);
            // What could not be written is kept at the front for a later try.
            memmove(record.base(), record.base() + done, record.pending - done);
            record.pending -= done;
            record.fdOffset += static_cast<off_t>(done);
            return false;
        }
        done += static_cast<size_t>(put);
    }
    record.fdOffset += static_cast<off_t>(done);
    record.pending = 0;
    return true;
}

int openFlags(LONG accessMode)
{
    switch (accessMode) {
    case MODE_READ: return O_RDONLY;
    case MODE_WRITE: return O_WRONLY | O_CREAT | O_TRUNC;
    case MODE_APPEND: return O_WRONLY | O_CREAT | O_APPEND;
    default: return -1;
    }
}

}  // namespace

struct AsyncFile *OpenAsync(CONST_STRPTR fileName, LONG accessMode, LONG bufferSize)
{
    const int flags = openFlags(accessMode);
    if (flags < 0) {
        SetIoErr(ERROR_ACTION_NOT_KNOWN);
        return nullptr;
    }
    char path[PATH_MAX];
    if (!MarshHostPath(fileName, path, sizeof path,
                       accessMode == MODE_READ ? MARSH_PATH_EXISTING : MARSH_PATH_MAY_BE_NEW))
        return nullptr;
    const int fd = MarshOpenWithoutWaiting(path, flags);
    if (fd < 0) {
        failWithErrno(accessMode != MODE_READ);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        SetIoErr(ERROR_OBJECT_WRONG_TYPE);
        return nullptr;
    }
    const size_t size = static_cast<size_t>(std::max(bufferSize, SMALLEST_BUFFER));
    auto *record = MarshNewRecord<AsyncRecord>();
    if (record && MarshAllocationAllowed(size))
        record->buffer.reset(new (std::nothrow) UBYTE[size]);
    if (!record || !record->buffer) {
        delete record;
        close(fd);
        SetIoErr(ERROR_NO_FREE_STORE);
        return nullptr;
    }
    record->fd = fd;
    record->writing = accessMode != MODE_READ;
    record->regular = S_ISREG(st.st_mode);
    record->size = size;
    record->file.af_Pos = record->file.af_End = record->base();
    record->file.af_Private = record;
    if (accessMode == MODE_APPEND)
        record->fdOffset = lseek(fd, 0, SEEK_END);
    return &record->file;
}

LONG CloseAsync(struct AsyncFile *file)
{
    AsyncRecord *record = recordOf(file);
    if (!record)
        return -1;
    const bool flushed = !record->writing || flush(*record);
    const bool closed = close(record->fd) == 0;
    if (!closed)
        failWithErrno(record->writing);
    delete record;
    return flushed && closed ? 0 : -1;
}

LONG MarshReadAsyncRefill(struct AsyncFile *file, APTR buffer, LONG numBytes)
{
    AsyncRecord *record = recordOf(file);
    if (!record)
        return -1;
    if (record->writing) {
        SetIoErr(ERROR_ACTION_NOT_KNOWN);
        return -1;
    }
    if (numBytes < 0 || (!buffer && numBytes > 0)) {
        SetIoErr(ERROR_BAD_NUMBER);
        return -1;
    }
    auto *dest = static_cast<UBYTE *>(buffer);
    const size_t wanted = static_cast<size_t>(numBytes);
    size_t total = std::min(wanted, record->unread());
    memcpy(dest, file->af_Pos, total);
    file->af_Pos += total;
    while (total < wanted) {
        const size_t remaining = wanted - total;
        ssize_t got;
        if (remaining >= record->size) {
            file->af_Pos = file->af_End = record->base();  // the buffer no longer lies just before fdOffset
            got = readRetrying(record->fd, dest + total, remaining);
            if (got > 0) {
                record->fdOffset += got;
                total += static_cast<size_t>(got);
            }
        } else {
            got = refill(*record);
            if (got > 0) {
                const size_t take = std::min(remaining, record->unread());
                memcpy(dest + total, file->af_Pos, take);
                file->af_Pos += take;
                total += take;
            }
        }
        if (got < 0)
            return total > 0 ? static_cast<LONG>(total) : -1;
        if (got == 0 || !record->regular)
            break;
    }
    return static_cast<LONG>(total);
}

LONG MarshReadCharAsyncRefill(struct AsyncFile *file)
{
    UBYTE byte;
    return MarshReadAsyncRefill(file, &byte, 1) == 1 ? byte : -1;
}

LONG SeekAsync(struct AsyncFile *file, LONG position, LONG mode)
{
    AsyncRecord *record = recordOf(file);
    if (!record)
        return -1;
    if (record->writing && !flush(*record))
        return -1;
    static_assert(LONG(MODE_START) == LONG(OFFSET_BEGINNING) && LONG(MODE_CURRENT) == LONG(OFFSET_CURRENT) &&
                  LONG(MODE_END) == LONG(OFFSET_END));
    const off_t old = record->position();
    // A short skip forward or back inside the buffer costs no system call: it lands on
    // bytes already read, so it needs no look at the file's size either.
    const off_t bufferStart = record->fdOffset - (file->af_End - record->base());
    auto inBuffer = [&](QUAD at) { return !record->writing && at >= bufferStart && at <= record->fdOffset; };
    if (record->regular && (mode == MODE_START || mode == MODE_CURRENT) && old <= LONG_MAX) {
        const QUAD wanted = (mode == MODE_CURRENT ? QUAD(old) : 0) + position;
        if (inBuffer(wanted)) {
            file->af_Pos = record->base() + (wanted - bufferStart);
            return static_cast<LONG>(old);
        }
    }
    QUAD target = 0;
    if (!MarshSeekTarget(record->fd, record->regular, old, position, mode, &target))
        return -1;
    if (inBuffer(target)) {
        file->af_Pos = record->base() + (target - bufferStart);
        return static_cast<LONG>(old);
    }
    if (lseek(record->fd, target, SEEK_SET) < 0) {
        SetIoErr(ERROR_SEEK_ERROR);
        return -1;
    }
    record->fdOffset = target;
    file->af_Pos = file->af_End = record->base();
    return static_cast<LONG>(old);
}

LONG WriteAsync(struct AsyncFile *file, CONST_APTR buffer, LONG numBytes)
{
    AsyncRecord *record = recordOf(file);
    if (!record)
        return -1;
    if (!record->writing) {
        SetIoErr(ERROR_ACTION_NOT_KNOWN);
        return -1;
    }
    if (numBytes < 0 || (!buffer && numBytes > 0)) {
        SetIoErr(ERROR_BAD_NUMBER);
        return -1;
    }
    const auto *src = static_cast<const UBYTE *>(buffer);
    size_t left = static_cast<size_t>(numBytes);
    while (left > 0) {
        if (record->pending == record->size && !flush(*record))
            return -1;
        const size_t take = std::min(left, record->size - record->pending);
        memcpy(record->base() + record->pending, src, take);
        record->pending += take;
        src += take;
        left -= take;
    }
    return numBytes;
}

LONG WriteCharAsync(struct AsyncFile *file, UBYTE ch) { return WriteAsync(file, &ch, 1) == 1 ? 1 : -1; }
