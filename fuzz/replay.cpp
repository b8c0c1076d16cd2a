// The replay driver of the builds without libFuzzer (gcc, or clang without PQ_FUZZ): a
// fuzz target linked with it runs its LLVMFuzzerTestOneInput once on each file named
// on the command line, as a libFuzzer build does when it is given files, so that the
// inputs kept in regressions/ are tests in every build. A fault shows as the build's
// sanitizers or the target's own checks make it show; a file that cannot be read is a
// failure too, so that a test never passes on an input it did not run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

bool readWholeFile(const char *path, std::string &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The input goes to the target in a block of exactly its size, as libFuzzer hands it
// over, so that a read past its end is a read past the block for AddressSanitizer.
void runInput(const std::string &bytes)
{
    const std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
    std::memcpy(data.get(), bytes.data(), bytes.size());
    LLVMFuzzerTestOneInput(data.get(), bytes.size());
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s INPUT...\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] == '-') {
            std::fprintf(stderr,
                         "%s: %s: this build only replays inputs; fuzzing needs the clang build of make fuzz-build\n",
                         argv[0], argv[i]);
            return 2;
        }
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    for (int i = 1; i < argc; i++) {
        std::string bytes;
        if (!readWholeFile(argv[i], bytes)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 1;
        }
        std::printf("Running: %s (%zu bytes)\n", argv[i], bytes.size());
        std::fflush(stdout);
        runInput(bytes);
    }
    return 0;
}
