// Temporary folders and files for tests: every test, fixture, harness and benchmark
// that needs a folder or a file of its own makes it here, as a fresh <stem>-XXXXXX
// under the temporary directory ($TMPDIR, else /tmp). TempDir removes its folder with
// everything in it at the end and has small helpers to fill it; TempFile is one file
// with the given bytes, for a caller that needs a file but no folder, and goes at the
// end too. readFile reads a whole file. makeTempFolder is for the few callers that decide themselves when (or
// whether) the folder goes, such as a run kept for inspection.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

#include <unistd.h>

namespace pqtest {

// A whole file's bytes; empty when it cannot be read.
inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The name mkdtemp and mkstemp fill in: <stem>-XXXXXX under the temporary directory.
inline std::string tempPattern(const std::string &stem)
{
    return (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
}

// The folder's path is canonical, so that it compares equal to the names the platform
// gives back (PROGDIR:, a lock's name) even where the temporary directory is a link.
inline std::string makeTempFolder(const std::string &stem)
{
    std::string pattern = tempPattern(stem);
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    return std::filesystem::canonical(pattern).string();
}

class TempDir {
public:
    explicit TempDir(const std::string &stem = "pq-test") : path_(makeTempFolder(stem)) {}
    // A test may have taken the folder away itself; that is no reason to end the program.
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string operator/(const std::string &relative) const { return path_ + "/" + relative; }

    // Writes bytes to a file below the folder, making the folders on the way.
    std::string write(const std::string &relative, const std::string &bytes) const
    {
        const std::filesystem::path file = path_ + "/" + relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }

    std::string read(const std::string &relative) const { return readFile(path_ + "/" + relative); }

private:
    std::string path_;
};

class TempFile {
public:
    // Any container of bytes (gifenc::Bytes, std::string) that holds them in one piece.
    template <typename Bytes>
    TempFile(const std::string &stem, const Bytes &bytes) : TempFile(stem, bytes.data(), bytes.size())
    {
        static_assert(sizeof(*bytes.data()) == 1, "a file is written from bytes");
    }
    TempFile(const std::string &stem, const void *data, std::size_t size)
    {
        std::string pattern = tempPattern(stem);
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
            throw std::runtime_error("mkstemp failed for " + pattern);
        const char *at = static_cast<const char *>(data);
        std::size_t left = size;
        while (left > 0) {
            const ssize_t n = write(fd, at, left);
            if (n <= 0)
                break;
            at += n;
            left -= std::size_t(n);
        }
        close(fd);
        const bool written = left == 0;
        // Made canonical, like a folder's path, so that it compares equal to the names
        // the platform gives back.
        path_ = std::filesystem::canonical(pattern).string();
        if (!written) {
            std::filesystem::remove(path_);
            throw std::runtime_error("could not write " + path_);
        }
    }
    ~TempFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    const std::string &path() const { return path_; }

private:
    std::string path_;
};

}  // namespace pqtest
