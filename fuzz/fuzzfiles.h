// Shared by the fuzz targets of the text formats: each input is written to a file in a
// private temporary folder, because the libraries under test read files by name. The
// folder goes when the process ends normally (a fault's input is kept by libFuzzer),
// so that replaying the kept inputs in every test run leaves nothing behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

inline const std::string &fuzzFolder()
{
    static const std::string folder = [] {
        char name[] = "/tmp/pondquill-fuzz-XXXXXX";
        if (!mkdtemp(name))
            abort();
        return std::string(name);
    }();
    // Registered once the name is made, so that it is removed before the name is.
    [[maybe_unused]] static const int removal = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(fuzzFolder(), ignored);
    });
    return folder;
}

// Writes the input to folder/relative (the sub-folders must exist) and returns the path.
inline std::string writeFuzzFile(const std::string &relative, const uint8_t *data, size_t size)
{
    std::string path = fuzzFolder() + "/" + relative;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || (size && fwrite(data, 1, size, f) != size))
        abort();
    fclose(f);
    return path;
}
