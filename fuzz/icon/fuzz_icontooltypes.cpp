// libFuzzer target for the icon's tool types as the program applies them: every input
// is the program's icon file, and the settings are read from it as at a start from the
// desktop (readSettings with a WBStartup naming the program). The record must come out
// whole: both names cut to their buffers with a NUL, a bubble position the view knows.
#include "../fuzzfiles.h"
#include "../fuzzstart.h"
#include "shell/globals.h"
#include "shell/settings.h"

#include <marsh/dos.h>

#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzStartPlatform();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    writeFuzzFile("Pondquill.info", data, size);
    std::string name = fuzzFolder() + "/Pondquill";
    struct WBArg program = {0, name.data()};
    struct WBStartup startup = {};
    startup.sm_NumArgs = 1;
    startup.sm_ArgList = &program;
    wbStartup = &startup;
    struct Settings settings;
    std::memset(&settings, 0, sizeof settings);
    const BOOL read = readSettings(&settings);
    wbStartup = nullptr;
    if (!read || !(settings.flags & SF_GIFFILE) || settings.bubblePos < 0 || settings.bubblePos > 3 ||
        std::memchr(settings.gifName, 0, sizeof settings.gifName) == nullptr ||
        std::memchr(settings.phraseFile, 0, sizeof settings.phraseFile) == nullptr)
        __builtin_trap();
    return 0;
}
