// Shared by the argument parser's fuzz targets: the arguments set up (as a line or as a
// vector) are parsed through the program's own reading of them (readSettings on the
// program's template, from a shell start) and against a template that uses every
// modifier. Start at parseWithBothTemplates.
#pragma once

#include "shell/globals.h"
#include "shell/settings.h"

#include <marsh/dos.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

inline void parseWithBothTemplates()
{
    struct Settings settings;
    std::memset(&settings, 0, sizeof settings);
    // A line that does not match is printed as a fault, as the program does.
    if (readSettings(&settings) && (settings.bubblePos < 0 || settings.bubblePos > 3 ||
                                    std::memchr(settings.gifName, 0, sizeof settings.gifName) == nullptr ||
                                    std::memchr(settings.phraseFile, 0, sizeof settings.phraseFile) == nullptr))
        __builtin_trap();
    IPTR slots[16] = {};
    if (struct RDArgs *args = ReadArgs("FROM/A/M,TO/A,Q=QUIET/S,N=NUMBERS/N/M,KEY/K,REST/F", slots, nullptr))
        FreeArgs(args);
}
