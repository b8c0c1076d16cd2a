// libFuzzer target for the argument parser on an argument vector as a shell hands it
// over: every input is split at its NUL bytes into items (as the kernel lists a
// process's arguments), which no quoting rule joins or splits, and parsed like the line
// of fuzz_readargs.
#include "../fuzzstart.h"
#include "readargsfuzz.h"

#include <marsh/ext/dos.h>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzStartPlatform();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string all(reinterpret_cast<const char *>(data), size < 4096 ? size : 4096);
    std::vector<std::string> items;
    for (std::size_t start = 0; start <= all.size();) {
        const std::size_t end = std::min(all.find('\0', start), all.size());
        items.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    // "?" alone asks for a new line on standard input, which a fuzzer must not wait for.
    if (items.size() == 1 && items[0] == "?")
        return 0;
    std::vector<CONST_STRPTR> vector;
    vector.reserve(items.size());
    for (const std::string &item : items)
        vector.push_back(item.c_str());
    MarshSetArgumentVector(LONG(vector.size()), vector.data());
    parseWithBothTemplates();
    MarshSetArgumentLine(nullptr);
    return 0;
}
