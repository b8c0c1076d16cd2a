// libFuzzer target for the argument parser: every input is an argument line parsed
// against the program's template and against one that uses every modifier.
#include <marsh/dos.h>
#include <marsh/ext/dos.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void parseWith(CONST_STRPTR argTemplate)
{
    IPTR slots[16] = {};
    struct RDArgs *args = ReadArgs(argTemplate, slots, nullptr);
    if (args)
        FreeArgs(args);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string line(reinterpret_cast<const char *>(data), size < 4096 ? size : 4096);
    // "?" asks for a new line on standard input, which a fuzzer must not wait for.
    for (char &c : line)
        if (c == '?' || c == '\0')
            c = ' ';
    MarshSetArgumentLine(line.c_str());
    parseWith("GF=GIFFILE,STRINGS/K,SCALE/K/N,TF=TIMEFACTOR/K/N,BP=BUBBLEPOS/K,BD=BACKDROP/S");
    parseWith("FROM/A/M,TO/A,Q=QUIET/S,N=NUMBERS/N/M,KEY/K,REST/F");
    return 0;
}
