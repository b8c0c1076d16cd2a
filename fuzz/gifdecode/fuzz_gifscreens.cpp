// libFuzzer target over the GIF decoder's compositions for the screens other than 32-bit
// true colour: every input is decoded from memory on a 24-bit true-colour screen (rows
// through a row buffer and the pixel-array calls, with read-back), an 8-bit chunky pen
// screen (pens obtained per image, 8-bit row calls) and a planar screen with the
// true-colour library absent (a row bitmap of its own), one after the other.
#include "../fuzzgif.h"
#include "../fuzzstart.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzStartPlatform();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (FuzzScreen kind : {FuzzScreen::TrueColor24, FuzzScreen::Chunky8, FuzzScreen::Planar8})
        decodeMemoryForFuzzing(data, size, kind);
    return 0;
}
