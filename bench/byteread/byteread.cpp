// The decoder's input loop: one stop-signal poll and one one-byte read per byte, over
// a file of several megabytes, through asyncio (the 8192-byte buffer the decoder asks
// for) and through dos Read. The asyncio loop is the one that must stay fast.
#include "tempdir.h"

#include <marsh/asyncio.h>
#include <marsh/dos.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr size_t FILE_SIZE = size_t{8} * 1024 * 1024;

std::string fileBytes()
{
    std::string bytes(FILE_SIZE, '\0');
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<char>(i * 131 + (i >> 9));
    return bytes;
}

// Made at the first call, removed at the end with the other static objects.
const std::string &testFile()
{
    static const pqtest::TempFile file("marsh-byteread", fileBytes());
    return file.path();
}

void asyncByteLoop(benchmark::State &state)
{
    const std::string &path = testFile();
    for ([[maybe_unused]] auto _ : state) {
        struct AsyncFile *file = OpenAsync(path.c_str(), MODE_READ, 8192);
        unsigned sum = 0;
        UBYTE byte;
        while (true) {
            if (CheckSignal(SIGBREAKF_CTRL_C))
                break;
            if (ReadAsync(file, &byte, 1) != 1)
                break;
            sum += byte;
        }
        CloseAsync(file);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(FILE_SIZE));
}
BENCHMARK(asyncByteLoop)->Unit(benchmark::kMillisecond);

// The same loop without the poll: how much of the time is the read itself.
void asyncByteLoopWithoutPoll(benchmark::State &state)
{
    const std::string &path = testFile();
    for ([[maybe_unused]] auto _ : state) {
        struct AsyncFile *file = OpenAsync(path.c_str(), MODE_READ, 8192);
        unsigned sum = 0;
        UBYTE byte;
        while (ReadAsync(file, &byte, 1) == 1)
            sum += byte;
        CloseAsync(file);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(FILE_SIZE));
}
BENCHMARK(asyncByteLoopWithoutPoll)->Unit(benchmark::kMillisecond);

// The poll alone, once per byte of the file.
void pollOnly(benchmark::State &state)
{
    for ([[maybe_unused]] auto _ : state) {
        unsigned seen = 0;
        for (size_t i = 0; i < FILE_SIZE; i++)
            seen |= CheckSignal(SIGBREAKF_CTRL_C);
        benchmark::DoNotOptimize(seen);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(FILE_SIZE));
}
BENCHMARK(pollOnly)->Unit(benchmark::kMillisecond);

void dosByteLoop(benchmark::State &state)
{
    const std::string &path = testFile();
    for ([[maybe_unused]] auto _ : state) {
        const BPTR file = Open(path.c_str(), MODE_OLDFILE);
        unsigned sum = 0;
        UBYTE byte;
        while (true) {
            if (CheckSignal(SIGBREAKF_CTRL_C))
                break;
            if (Read(file, &byte, 1) != 1)
                break;
            sum += byte;
        }
        Close(file);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(FILE_SIZE));
}
BENCHMARK(dosByteLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
