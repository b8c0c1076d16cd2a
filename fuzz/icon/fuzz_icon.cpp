// libFuzzer target for icon files: every input is read as "probe.info" and its tool
// types are looked up.
#include "../fuzzfiles.h"
#include "../fuzzstart.h"

#include <marsh/icon.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzStartPlatform();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    writeFuzzFile("probe.info", data, size);
    const std::string name = fuzzFolder() + "/probe";
    struct DiskObject *icon = GetDiskObject(name.c_str());
    if (icon) {
        for (CONST_STRPTR type : {"GIFFILE", "SCALE", "BACKDROP", "", "="})
            (void)FindToolType(icon->do_ToolTypes, type);
        FreeDiskObject(icon);
    }
    return 0;
}
