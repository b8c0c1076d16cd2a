// libFuzzer target for phrase files: every input is loaded as the user's phrase file,
// phrases are chosen from both lists and the file's block is freed again.
#include "../fuzzfiles.h"
#include "../fuzzstart.h"
#include "phrases/phrases.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzStartPlatform();
    preparePhrases(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The generator starts afresh at every input, so that an input chooses the same
    // phrases whatever ran before it, in a run as in a replay of the input alone.
    randomSeed = 0;
    const std::string path = writeFuzzFile("phrases.txt", data, size);
    loadPhraseFile(path.c_str());
    for (int i = 0; i < 8; i++)
        if (!choosePhrase())
            __builtin_trap();
    freePhrases();
    return 0;
}
