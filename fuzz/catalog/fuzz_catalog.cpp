// libFuzzer target for catalog files: every input is installed as the German catalog of
// a program folder and opened, read and closed again.
#include "../fuzzfiles.h"
#include "../fuzzstart.h"

#include <marsh/ext/dos.h>
#include <marsh/locale.h>

#include <sys/stat.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzStartPlatform();
    const std::string &folder = fuzzFolder();
    mkdir((folder + "/Catalogs").c_str(), 0700);
    mkdir((folder + "/Catalogs/deutsch").c_str(), 0700);
    MarshSetProgDir(folder.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    writeFuzzFile("Catalogs/deutsch/Pondquill.catalog", data, size);
    struct Catalog *catalog = OpenCatalog(nullptr, "Pondquill.catalog", OC_Language, "deutsch", TAG_DONE);
    if (catalog) {
        for (LONG id : {1, 100, 201, 301, 401, 0x7FFFFFFF})
            (void)GetCatalogStr(catalog, id, "built-in");
        CloseCatalog(catalog);
    }
    return 0;
}
