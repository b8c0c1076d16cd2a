// libFuzzer target over the GIF decoder: every input is decoded from a memory source
// into full frames on a 32-bit true-colour screen, where rows are stored straight into
// the frames' memory, and every frame is given back (fuzzgif.h). The other screens'
// compositions have fuzz_gifscreens, the file sources fuzz_gifsources.
#include "../fuzzgif.h"
#include "../fuzzstart.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzStartPlatform();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    decodeMemoryForFuzzing(data, size, FuzzScreen::TrueColor32);
    return 0;
}
