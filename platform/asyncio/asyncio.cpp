// asyncio: buffered reading and writing with a caller-chosen buffer. An AsyncFile is
// the public head of an AsyncRecord; start reading at OpenAsync(). In read mode the
// public window (af_Pos, af_End) lies inside the record's buffer and the inline reads
// of asyncio.h take bytes from it; everything here runs only when that window is
// empty. In write mode the window stays empty and the buffer collects the bytes to
// write. The host's page cache already reads ahead, so the buffer is filled
// synchronously; what the program relies on is the results, which equal dos's. Reads
// go through the platform's BufferedReader, which dos's handles use too, so a stream
// (a GIF through a pipe) is read the same way: files open without waiting for a
// FIFO's writer, and a wait for data ends at Ctrl-C of the reading task.
#include <marsh/asyncio.h>
#include <marsh/ext/dos.h>
#include <marsh/ext/exec.h>

#include <files/reader.h>

#include <fcntl.h>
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
    off_t fdOffset = 0;  // where the descriptor stands while writing
    marsh::files::BufferedReader reader;

    UBYTE *base() const { return buffer.get(); }
    off_t position() const { return writing ? fdOffset + static_cast<off_t>(pending) : reader.position(); }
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
void failWithWhy(int why) { SetIoErr(MarshErrorFromErrno(marsh::files::errnoOf(why), FALSE)); }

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
    int fd = -1;
    bool plain = false;
    if (accessMode == MODE_READ) {
        const auto opened = marsh::files::openForReading(path, marsh::files::Accept::Stream);
        if (opened.fd < 0) {
            failWithWhy(opened.why);
            return nullptr;
        }
        fd = opened.fd;
        plain = opened.plain;
    } else {
        fd = MarshOpenForWriting(path, flags, &plain);
        if (fd < 0)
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
    record->regular = plain;
    record->size = size;
    record->reader.attach(fd, plain, record->base(), size, &record->file.af_Pos, &record->file.af_End);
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
    int why = 0;
    const ssize_t got = record->reader.read(static_cast<UBYTE *>(buffer), size_t(numBytes), &why);
    if (got < 0)
        failWithWhy(why);
    return static_cast<LONG>(got);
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
    auto inBuffer = [&](QUAD at) {
        return !record->writing && at >= record->reader.bufferStart() && at <= record->reader.fdOffset;
    };
    if (record->regular && (mode == MODE_START || mode == MODE_CURRENT) && old <= LONG_MAX) {
        const QUAD wanted = (mode == MODE_CURRENT ? QUAD(old) : 0) + position;
        if (inBuffer(wanted)) {
            record->reader.moveTo(wanted);
            return static_cast<LONG>(old);
        }
    }
    QUAD target = 0;
    if (!MarshSeekTarget(record->fd, record->regular, old, position, mode, &target))
        return -1;
    if (inBuffer(target)) {
        record->reader.moveTo(target);
        return static_cast<LONG>(old);
    }
    if (lseek(record->fd, target, SEEK_SET) < 0) {
        SetIoErr(ERROR_SEEK_ERROR);
        return -1;
    }
    if (record->writing)
        record->fdOffset = target;
    else
        record->reader.reset(target);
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
