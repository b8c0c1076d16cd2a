// utility, platform extension: reading UTF-8, and breaking lines to a width. Texts of
// this system are Latin-1 and Linux users' files are UTF-8; the platform reads a text
// that is valid UTF-8 throughout as UTF-8 and any other as Latin-1 (drawn text,
// bubbles, window names), so every library that decides it asks here.
#pragma once

#include <marsh/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// The length of the UTF-8 sequence at s (n bytes left, at least 1) with its character
// in *code, or 0 when it is not valid UTF-8 (overlong forms, surrogates and values past
// U+10FFFF included).
ULONG MarshUtf8Sequence(const UBYTE *s, ULONG n, ULONG *code);

// TRUE when the n bytes at s are valid UTF-8 throughout (an empty text is).
BOOL MarshIsUtf8(const UBYTE *s, ULONG n);

// The byte ranges of the lines that one line of text (no line feeds) breaks into so
// that none is wider than width, as measure tells the width of a byte range: at spaces
// (which are dropped at the break), else after a '/' or '\\', else between two UTF-8
// characters. A line holds at least one character, however narrow width is.
std::vector<std::pair<std::size_t, std::size_t>>
MarshBreakLine(const std::string &text, LONG width, const std::function<LONG(std::size_t, std::size_t)> &measure);
