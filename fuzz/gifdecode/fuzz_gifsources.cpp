// libFuzzer target over the GIF decoder's file sources: every input is written to a file
// and decoded from it through asyncio (its buffer refilled every 8 KiB, skips inside and
// beyond the buffer) and then through dos, on a 32-bit true-colour screen.
#include "../fuzzfiles.h"
#include "../fuzzgif.h"
#include "../fuzzstart.h"

#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzStartPlatform();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = writeFuzzFile("input.gif", data, size);
    for (bool asyncIO : {true, false}) {
        struct DecodeShare share = {};
        std::snprintf(share.gifFile, sizeof share.gifFile, "%s", path.c_str());
        decodeForFuzzing(&share, FuzzScreen::TrueColor32, asyncIO);
    }
    return 0;
}
