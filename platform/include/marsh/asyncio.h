// asyncio: buffered file access with a buffer size chosen by the caller. Reads give
// the same results as dos Read and Seek (bytes read, 0 at the end, -1 on an error with
// IoErr set; a seek gives the old position, or -1 when the new one lies outside the
// file). Names are resolved as dos resolves them (PROGDIR:, current directory,
// case-insensitive lookup).
//
// Reading one byte at a time is the common case (a decoder takes its input byte by
// byte), so the one-byte reads are inline: while bytes are buffered they cost a
// compare and a copy, and only an empty buffer calls into the library.
#pragma once

#include <marsh/dos.h>

enum : LONG {
    MODE_READ = 0,    // an existing file, for reading
    MODE_WRITE = 1,   // a new (or emptied) file, for writing
    MODE_APPEND = 2,  // an existing file or a new one, written at its end
};

enum : LONG {
    MODE_START = -1,   // from the beginning of the file
    MODE_CURRENT = 0,  // from the current position
    MODE_END = 1,      // from the end of the file
};

// The public part of an open file: the window of buffered bytes not yet read. Only
// the inline reads below touch it; everything else belongs to the library.
struct AsyncFile {
    UBYTE *af_Pos;  // next buffered byte
    UBYTE *af_End;  // one past the last buffered byte (af_Pos == af_End: none left)
    APTR af_Private;
};

struct AsyncFile *OpenAsync(CONST_STRPTR fileName, LONG accessMode, LONG bufferSize);  // NULL on failure
LONG CloseAsync(struct AsyncFile *file);  // 0, or -1 when buffered writes could not be written
LONG SeekAsync(struct AsyncFile *file, LONG position, LONG mode);
LONG WriteAsync(struct AsyncFile *file, CONST_APTR buffer, LONG numBytes);  // bytes written or -1
LONG WriteCharAsync(struct AsyncFile *file, UBYTE ch);                      // 1 or -1

// The library's side of the reads, for when the buffer is empty or more is asked for.
LONG MarshReadAsyncRefill(struct AsyncFile *file, APTR buffer, LONG numBytes);
LONG MarshReadCharAsyncRefill(struct AsyncFile *file);

inline LONG ReadAsync(struct AsyncFile *file, APTR buffer, LONG numBytes)
{
    if (numBytes == 1 && file && file->af_Pos < file->af_End) {
        *static_cast<UBYTE *>(buffer) = *file->af_Pos++;
        return 1;
    }
    return MarshReadAsyncRefill(file, buffer, numBytes);
}

// The next byte (0-255), or -1 at the end of the file or on an error.
inline LONG ReadCharAsync(struct AsyncFile *file)
{
    if (file && file->af_Pos < file->af_End)
        return *file->af_Pos++;
    return MarshReadCharAsyncRefill(file);
}
