// Basic types of the system. Fixed-width names keep their width on every host; IPTR
// is the pointer-sized word that the original design calls a "32-bit word" wherever
// such a word may hold a pointer (tag values, method message fields, user data,
// formatter arguments).
#pragma once

#include <cstddef>
#include <cstdint>

typedef int8_t BYTE;
typedef uint8_t UBYTE;
typedef int16_t WORD;
typedef uint16_t UWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t QUAD;
typedef uint64_t UQUAD;
typedef uintptr_t IPTR;
typedef intptr_t SIPTR;
typedef void *APTR;
typedef const void *CONST_APTR;
typedef char *STRPTR;
typedef const char *CONST_STRPTR;
typedef short BOOL;
typedef UBYTE *PLANEPTR;
typedef IPTR BPTR;  // a file handle or lock; 0 is none

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// A field of a message that is built from an array of pointer-sized words: it takes a
// whole word even when its type is narrower.
#define STACKED alignas(sizeof(IPTR))

// Four characters packed big-endian into one 32-bit id, as window ids and IFF chunk ids are.
constexpr ULONG MAKE_ID(char a, char b, char c, char d)
{
    return (ULONG(UBYTE(a)) << 24) | (ULONG(UBYTE(b)) << 16) | (ULONG(UBYTE(c)) << 8) | ULONG(UBYTE(d));
}
