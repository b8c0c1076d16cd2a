// dos files: Open, Close, Read, Write, Seek and FGets over host descriptors. A file
// handle is a BPTR to a FileRecord; start reading there. Every handle has one read
// buffer (the platform's BufferedReader) that Read, FGets and Seek all go through, so
// mixing them on one handle gives the bytes in file order (the phrase loader reads
// lines, seeks back and reads them again; the decoder reads single bytes and skips
// blocks). Writes go straight to the descriptor after the read buffer has been given
// back. Seeking outside the file fails, as the program's decoder expects a skip past
// the end to fail.
//
// Open never waits for another program: a FIFO is opened as it stands, so one that no
// program writes to reads as empty instead of holding the caller in open() for good.
// A file opened to be read may be a stream (a GIF comes through a pipe); its reads wait
// for data in a way that Ctrl-C of the reading task ends, with ERROR_BREAK.
#include "private.h"

#include <files/reader.h>
#include <marsh/ext/dos.h>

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
    UBYTE *pos = nullptr;  // the unread bytes of buffer, up to end
    UBYTE *end = nullptr;
    marsh::files::BufferedReader reader;

    void attach(int descriptor, bool plain)
    {
        fd = descriptor;
        regular = plain;
        reader.attach(fd, plain, buffer.get(), BUFFER_SIZE, &pos, &end);
    }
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

void setErrorFromWhy(int why) { setError(errorFromErrno(marsh::files::errnoOf(why))); }

// Gives unread buffered bytes back to the descriptor, so that it stands where the
// caller thinks the file stands.
bool dropReadBuffer(FileRecord &file)
{
    const off_t logical = file.reader.position();
    if (file.reader.unread() > 0 && lseek(file.fd, logical, SEEK_SET) < 0) {
        setError(errorFromErrno(errno));
        return false;
    }
    file.reader.reset(logical);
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

// A file to be read goes through the platform's reader, which may take a stream; one
// to be written is opened without waiting too, and only a folder is refused.
bool openDescriptor(const std::string &path, LONG accessMode, int &fd, bool &plain)
{
    if (accessMode == MODE_OLDFILE) {
        const auto opened = marsh::files::openForReading(path.c_str(), marsh::files::Accept::Stream);
        if (opened.fd < 0) {
            setErrorFromWhy(opened.why);
            return false;
        }
        fd = opened.fd;
        plain = opened.plain;
        return true;
    }
    fd = MarshOpenForWriting(path.c_str(), openFlags(accessMode), &plain);
    return fd >= 0;
}

}  // namespace

int MarshOpenForWriting(const char *path, int flags, bool *plain)
{
    const int fd = open(path, flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        setError(errorFromErrno(errno, true));
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        setError(ERROR_OBJECT_WRONG_TYPE);
        return -1;
    }
    *plain = S_ISREG(st.st_mode);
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
    int fd = -1;
    bool plain = false;
    if (!openDescriptor(*path, accessMode, fd, plain))
        return 0;
    auto *record = MarshNewRecord<FileRecord>();
    if (!record) {
        close(fd);
        setError(ERROR_NO_FREE_STORE);
        return 0;
    }
    record->attach(fd, plain);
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
    if (length == 1 && buffer && record->pos < record->end) {
        *static_cast<UBYTE *>(buffer) = *record->pos++;
        return 1;
    }
    if (length < 0 || (!buffer && length > 0)) {
        setError(ERROR_BAD_NUMBER);
        return -1;
    }
    int why = 0;
    const ssize_t got = record->reader.read(static_cast<UBYTE *>(buffer), size_t(length), &why);
    if (got < 0)
        setErrorFromWhy(why);
    return static_cast<LONG>(got);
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
        record->reader.fdOffset += put;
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
    const off_t old = record->reader.position();
    QUAD target = 0;
    if (!MarshSeekTarget(record->fd, record->regular, old, position, mode, &target))
        return -1;
    if (target >= record->reader.bufferStart() && target <= record->reader.fdOffset) {
        record->reader.moveTo(target);
        return static_cast<LONG>(old);
    }
    if (lseek(record->fd, target, SEEK_SET) < 0) {
        setError(errorFromErrno(errno));
        return -1;
    }
    record->reader.reset(target);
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
        if (record->pos == record->end) {
            int why = 0;
            const ssize_t got = record->reader.refill(&why);
            if (got < 0)
                setErrorFromWhy(why);
            if (got < 0 && stored == 0)
                return nullptr;
            if (got <= 0)
                break;
        }
        const char c = static_cast<char>(*record->pos++);
        buffer[stored++] = c;
        if (c == '\n')
            break;
    }
    buffer[stored] = '\0';
    return stored == 0 ? nullptr : buffer;
}
