// libFuzzer target for the argument parser: every input is an argument line parsed
// against the program's template and against one that uses every modifier.
#include "../fuzzstart.h"
#include "readargsfuzz.h"

#include <marsh/ext/dos.h>

#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzStartPlatform();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string line(reinterpret_cast<const char *>(data), size < 4096 ? size : 4096);
    // "?" asks for a new line on standard input, which a fuzzer must not wait for.
    for (char &c : line)
        if (c == '?' || c == '\0')
            c = ' ';
    MarshSetArgumentLine(line.c_str());
    parseWithBothTemplates();
    MarshSetArgumentLine(nullptr);
    return 0;
}
