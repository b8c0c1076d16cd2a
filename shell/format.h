// The bounded formatter: the system's format rules (RawDoFmt) into a buffer of a given
// size, which always ends with a NUL. A format, translated or not, never makes it read
// an argument that was not given, nor write past the buffer.
#pragma once

#include <marsh/exec.h>

#include <type_traits>

struct FormatSink {
    STRPTR pos;  // next byte of the buffer to be written
    LONG size;   // size of the buffer in bytes
    LONG count;  // characters handed over so far, the final NUL included
    LONG full;   // non-zero once the buffer is full; later characters are dropped
};

void putFormatChar(UBYTE ch, APTR sink);

// Formats with an argument array already packed; see formatBounded.
LONG formatBoundedArgs(STRPTR buffer, LONG size, CONST_STRPTR format, const IPTR *args, ULONG argCount);

// Formats by the system's format rules into buffer, which always ends with a NUL and
// holds at most size - 1 characters. Each argument takes one pointer-sized word.
// Returns the number of characters stored, without the NUL.
template <typename... Args>
LONG formatBounded(STRPTR buffer, LONG size, CONST_STRPTR format, Args... args)
{
    static_assert((... && (std::is_integral_v<Args> || std::is_pointer_v<Args> || std::is_enum_v<Args>)),
                  "every argument must fit one pointer-sized word");
    const IPTR words[sizeof...(Args) + 1] = {(IPTR)args..., 0};
    return formatBoundedArgs(buffer, size, format, words, sizeof...(Args));
}
