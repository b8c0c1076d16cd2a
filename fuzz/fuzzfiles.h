// Shared by the fuzz targets of the text formats: each input is written to a file in a
// private temporary folder, because the libraries under test read files by name. The
// folder goes when the process ends normally (a fault's input is kept by libFuzzer),
// so that replaying the kept inputs in every test run leaves nothing behind.
#pragma once

#include "tempdir.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// A temporary folder of the tests' kind, made at the first call and removed with all
// it holds when the static objects go at the end.
inline const std::string &fuzzFolder()
{
    static const pqtest::TempDir folder("pondquill-fuzz");
    return folder.path();
}

// Writes the input to folder/relative (the sub-folders must exist) and returns the path.
// Not TempDir::write, which makes the folders on the way at every input and lets a
// failed write pass: an input that was not stored whole must stop the run.
inline std::string writeFuzzFile(const std::string &relative, const uint8_t *data, size_t size)
{
    std::string path = fuzzFolder() + "/" + relative;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || (size && fwrite(data, 1, size, f) != size))
        abort();
    fclose(f);
    return path;
}
