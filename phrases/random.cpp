// The one random generator of the process, a linear congruential generator with the
// classic constants. Start with nextRandom. Its sequence from a given seed is fixed:
// nothing may draw from it except through nextRandom, so that each phrase choice
// makes a known number of draws.
#include "phrases/phrases.h"

ULONG randomSeed = 0;

void seedRandom(void)
{
    struct DateStamp now;
    DateStamp(&now);
    // The product of minutes and ticks is 0 in the first tick of every minute; that
    // seed is as good as any other.
    randomSeed = ULONG(now.ds_Minute) * ULONG(now.ds_Tick);
}

ULONG nextRandom(void)
{
    randomSeed = randomSeed * 1103515245u + 12345u;
    return randomSeed % 2147483647u;
}

ULONG randomBelow(ULONG n) { return nextRandom() % n; }
