// How many holders the pens of a colour map have in all, for tests that must show that
// every pen obtained was given back.
#pragma once

#include <marsh/ext/graphics.h>
#include <marsh/graphics.h>

namespace pqtest {

inline LONG pensInUse(struct ColorMap *cm)
{
    LONG total = 0;
    for (ULONG pen = 0; pen < cm->Count; pen++)
        total += MarshPenUseCount(cm, pen);
    return total;
}

}  // namespace pqtest
