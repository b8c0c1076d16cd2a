// The platform's one way to read a file, for its libraries only (the program reads
// through dos and asyncio, which stand on this). Three parts, used together or alone:
//
// openForReading opens a name without ever waiting for a FIFO's writer, then looks at
// what it opened: a folder is always refused, and a FIFO, device or socket is refused
// unless the caller's format may come as a stream (a GIF given through a pipe).
// readSome reads from what was opened; on a stream it waits for data in a way that
// Ctrl-C of the calling task ends (MarshWaitForDescriptor), so no read holds a task
// that is asked to stop. BufferedReader is the read buffer that dos and asyncio
// handles read through. readWholeFile is the short form for small files of a known
// format: a plain file, no larger than the format's bound, or nothing.
//
// Refusals of this layer are told as the Why values below; a host error is its errno
// value. describe() turns either into the words a user reads.
#pragma once

#include <marsh/types.h>

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace marsh::files {

enum class Accept : UBYTE {
    PlainFile,  // a settings file, catalog, icon, script: a stream there is a mistake
    Stream,     // the format can be read from a pipe or device as it comes
};

// Negative, so that they never meet an errno value.
enum Why : int {
    WHY_FOLDER = -1,
    WHY_FIFO = -2,
    WHY_DEVICE = -3,
    WHY_SOCKET = -4,
    WHY_TOO_LARGE = -5,
    WHY_INTERRUPTED = -6,  // Ctrl-C came while waiting for a stream
};

struct Opened {
    int fd = -1;         // -1 when refused
    bool plain = false;  // a plain file: seekable, and a short read only at its end
    int why = 0;         // with fd -1: a Why or an errno value
};

// Opens path read-only (close-on-exec). A stream is left non-blocking: readSome waits.
Opened openForReading(const char *path, Accept accept);

// Up to count bytes from fd: fewer only at the end of a plain file, or as a stream
// hands them over. 0 at the end, -1 with *why set on an error or a Ctrl-C.
ssize_t readSome(int fd, bool plain, void *dest, std::size_t count, int *why);

// The whole of a plain file of at most limit bytes into contents. FALSE with *why
// (ENOENT when there is none); a file larger than limit is WHY_TOO_LARGE whether it
// says so in its size or grows while it is read, and is never read past limit + 1.
bool readWholeFile(const char *path, std::size_t limit, std::string &contents, int *why);

// The errno value nearest to a Why, for callers that speak errno (EISDIR for every
// "not a plain file", EFBIG, EINTR); an errno value stays as it is.
int errnoOf(int why);
// "is a FIFO (named pipe), not a plain file" and the like; limit for WHY_TOO_LARGE.
std::string describe(int why, std::size_t limit = 0);

// A read buffer over an opened descriptor, shared by dos's and asyncio's handles. The
// unread bytes lie between *pos and *end inside [base, base + size); the window's
// pointers belong to the holder (asyncio's are its handle's public fields), so the
// holder's own fast path can take bytes from it directly.
class BufferedReader {
public:
    void attach(int fd, bool plain, UBYTE *base, std::size_t size, UBYTE **pos, UBYTE **end);

    // Fills the buffer afresh: the bytes now buffered, 0 at the end, -1 with *why.
    ssize_t refill(int *why);
    // Up to count bytes, as readSome hands them (the buffer first, then the
    // descriptor; a large read goes straight into dest). -1 only when nothing came.
    ssize_t read(UBYTE *dest, std::size_t count, int *why);

    std::size_t unread() const { return std::size_t(*end_ - *pos_); }
    // Where the holder stands in the file, and where the buffered bytes begin.
    off_t position() const { return fdOffset - off_t(unread()); }
    off_t bufferStart() const { return fdOffset - off_t(*end_ - base_); }
    // Empties the window (the descriptor has been moved to newOffset).
    void reset(off_t newOffset);
    // Moves the window's start to an offset inside the buffered bytes.
    void moveTo(off_t offset) { *pos_ = base_ + (offset - bufferStart()); }

    off_t fdOffset = 0;  // where the descriptor stands

private:
    int fd_ = -1;
    bool plain_ = false;
    UBYTE *base_ = nullptr;
    std::size_t size_ = 0;
    UBYTE **pos_ = nullptr;
    UBYTE **end_ = nullptr;
};

}  // namespace marsh::files
