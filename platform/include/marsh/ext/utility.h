// utility, platform extension: reading UTF-8. Texts of this system are Latin-1 and
// Linux users' files are UTF-8; the platform reads a text that is valid UTF-8 throughout
// as UTF-8 and any other as Latin-1 (drawn text, bubbles, window names), so every library
// that decides it asks here.
#pragma once

#include <marsh/types.h>

// The length of the UTF-8 sequence at s (n bytes left, at least 1) with its character
// in *code, or 0 when it is not valid UTF-8 (overlong forms, surrogates and values past
// U+10FFFF included).
ULONG MarshUtf8Sequence(const UBYTE *s, ULONG n, ULONG *code);

// TRUE when the n bytes at s are valid UTF-8 throughout (an empty text is).
BOOL MarshIsUtf8(const UBYTE *s, ULONG n);
