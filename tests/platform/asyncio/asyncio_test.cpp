// asyncio against dos: the same calls on the same file give the same results (bytes,
// counts, 0 at the end, seek results and failures), whatever the buffer size; writes
// arrive in the file in order.
#include "endssoon.h"
#include "tempdir.h"

#include <marsh/asyncio.h>
#include <marsh/dos.h>
#include <marsh/ext/dos.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using pqtest::TempDir;

// The fixed seed makes the bytes the same on each run, so a failure can be repeated.
std::string randomBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    // The cast keeps the low eight bits of each random number, so zero bytes and bytes above 127
    // turn up as well as text.
    for (char &c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Whatever is neither OFFSET_BEGINNING nor OFFSET_CURRENT becomes MODE_END, so callers pass just
// the three dos modes.
LONG asyncMode(LONG dosMode)
{
    return dosMode == OFFSET_BEGINNING ? MODE_START : dosMode == OFFSET_CURRENT ? MODE_CURRENT : MODE_END;
}

TEST(AsyncIo, GivesWhatDosGivesForTheSameCalls)
{
    TempDir dir;
    const std::string bytes = randomBytes(100000, 7);
    const std::string path = dir.write("data.bin", bytes);
    // The sizes run from a buffer of a single byte to one that holds twice the 100000 bytes of the
    // file.
    for (const LONG bufferSize : {1, 512, 8192, 200000}) {
        SCOPED_TRACE("buffer " + std::to_string(bufferSize));
        const BPTR file = Open(path.c_str(), MODE_OLDFILE);
        struct AsyncFile *async = OpenAsync(path.c_str(), MODE_READ, bufferSize);
        ASSERT_NE(file, 0u);
        ASSERT_NE(async, nullptr);
        std::mt19937 random(static_cast<unsigned>(bufferSize));
        for (int step = 0; step < 3000; step++) {
            SCOPED_TRACE("step " + std::to_string(step));
            // Of the eight values, 0 to 2 read a block, 3 to 5 read one character and 6 and 7
            // seek. Both files go through the same steps, so a position that drifts apart in one
            // step shows up in a later read.
            const int op = static_cast<int>(random() % 8);
            if (op < 3) {
                // One read in four asks for up to 19999 bytes, more than the two middle buffer
                // sizes hold; the others ask for 0 to 4 bytes, so empty reads are covered too.
                const LONG n = static_cast<LONG>(random() % 4 == 0 ? random() % 20000 : random() % 5);
                std::string want(static_cast<size_t>(n), '\0'), got(static_cast<size_t>(n), '\0');
                const LONG wantCount = Read(file, want.data(), n);
                ASSERT_EQ(ReadAsync(async, got.data(), n), wantCount);
                // The whole strings are compared, not just the bytes counted, so after a short
                // read the tails have to agree as well.
                ASSERT_EQ(got, want);
            } else if (op < 6) {
                UBYTE want = 0;
                const LONG wantCount = Read(file, &want, 1);
                // The byte is unsigned, so 0xFF is expected as 255 and stays distinct from the -1
                // that means no character.
                ASSERT_EQ(ReadCharAsync(async), wantCount == 1 ? want : -1);
            } else {
                const LONG mode = static_cast<LONG>(random() % 3) - 1;
                // Offsets lie between -60000 and 59999 in a file of 100000 bytes, so many seeks
                // point before its start or past its end and have to fail alike.
                const LONG offset = static_cast<LONG>(random() % 120000) - 60000;
                SetIoErr(0);
                const LONG want = Seek(file, offset, mode);
                // The code is saved before the second SetIoErr and SeekAsync overwrite it, as both
                // libraries report through the same IoErr.
                const LONG wantError = IoErr();
                SetIoErr(0);
                ASSERT_EQ(SeekAsync(async, offset, asyncMode(mode)), want) << "offset " << offset << " mode " << mode;
                ASSERT_EQ(IoErr(), wantError);
            }
        }
        // Both at the end: 0 bytes, and -1 for a single character.
        Seek(file, 0, OFFSET_END);
        SeekAsync(async, 0, MODE_END);
        char c;
        EXPECT_EQ(Read(file, &c, 1), 0);
        EXPECT_EQ(ReadAsync(async, &c, 1), 0);
        EXPECT_EQ(ReadCharAsync(async), -1);
        Close(file);
        EXPECT_EQ(CloseAsync(async), 0);
    }
}

// Neither library waits in open for a FIFO's other end: one without a writer reads as
// empty, one with a writer gives its bytes, and neither can seek.
TEST(AsyncIo, FifosOpenAtOnceLikeDosFiles)
{
    TempDir dir;
    const std::string lonely = dir / "lonely", fed = dir / "fed";
    ASSERT_EQ(mkfifo(lonely.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(fed.c_str(), 0600), 0);
    // On Linux O_RDWR opens a FIFO at once, where a plain O_WRONLY would wait for a reader.
    const int writer = open(fed.c_str(), O_RDWR);  // a writer that stays: this test
    ASSERT_GE(writer, 0);
    struct Case {
        const char *name;
        // The reference binds to lonely or fed, which are declared before the array and outlive
        // it.
        const std::string &path;
        std::string want;
    } const cases[] = {{"no writer", lonely, ""}, {"a writer", fed, "abc"}};
    for (const Case &c : cases) {
        for (const bool async : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (async ? ", asyncio" : ", dos"));
            // The bytes are written anew for each library, because the first one's read takes them
            // out of the FIFO.
            if (!c.want.empty()) {
                ASSERT_EQ(write(writer, c.want.data(), c.want.size()), ssize_t(c.want.size()));
            }
            std::string got(8, '\0');
            // Neither start value is an expected result, so an open that fails and returns early
            // from the lambda is caught by the checks below.
            LONG count = -2, seek = 0;
            ASSERT_TRUE(endsWithin(std::chrono::seconds(10), [&] {
                if (async) {
                    struct AsyncFile *file = OpenAsync(c.path.c_str(), MODE_READ, 512);
                    if (file == nullptr)
                        return;
                    // This asks for one byte more than there is: with "abc" waiting, a request for
                    // 4 has to come back with 3 although the writer is still open and could send
                    // more.
                    count = ReadAsync(file, got.data(), LONG(c.want.size() + 1));
                    seek = SeekAsync(file, 1, MODE_CURRENT);
                    CloseAsync(file);
                } else {
                    const BPTR file = Open(c.path.c_str(), MODE_OLDFILE);
                    if (file == 0)
                        return;
                    count = Read(file, got.data(), LONG(c.want.size() + 1));
                    seek = Seek(file, 1, OFFSET_CURRENT);
                    Close(file);
                }
            })) << "waits in open";
            EXPECT_EQ(count, LONG(c.want.size()));
            EXPECT_EQ(got.substr(0, c.want.size()), c.want);
            EXPECT_EQ(seek, -1);
        }
    }
    close(writer);
}

TEST(AsyncIo, ByteByByteReadsTheWholeFile)
{
    TempDir dir;
    const std::string bytes = randomBytes(30000, 3);
    const std::string path = dir.write("Bytes.bin", bytes);
    // The file is written as Bytes.bin and opened as bytes.BIN, so this also needs PROGDIR: to
    // resolve and the name to match regardless of case.
    MarshSetProgDir(dir.path().c_str());
    struct AsyncFile *async = OpenAsync("PROGDIR:bytes.BIN", MODE_READ, 8192);
    // The folder is reset before the assertion, since a failed ASSERT leaves the test and would
    // keep it set for later ones.
    MarshSetProgDir(nullptr);
    ASSERT_NE(async, nullptr);
    std::string got;
    UBYTE byte;
    // 30000 bytes are more than three buffers of 8192, so single reads cross several refills. The
    // loop stops at 0 and at -1 alike; the comparison after it catches an early stop.
    while (ReadAsync(async, &byte, 1) == 1)
        got += static_cast<char>(byte);
    EXPECT_EQ(got, bytes);
    CloseAsync(async);
}

TEST(AsyncIo, FailuresGiveTheirErrorCodes)
{
    TempDir dir;
    const std::string name = dir / "missing.bin";
    SetIoErr(0);
    EXPECT_EQ(OpenAsync(name.c_str(), MODE_READ, 8192), nullptr);
    EXPECT_EQ(IoErr(), ERROR_OBJECT_NOT_FOUND);
    SetIoErr(0);
    EXPECT_EQ(OpenAsync(dir.path().c_str(), MODE_READ, 8192), nullptr);
    EXPECT_EQ(IoErr(), ERROR_OBJECT_WRONG_TYPE);
    SetIoErr(0);
    // The name is still missing here, yet the unknown mode 9 is what gets reported, not the absent
    // file.
    EXPECT_EQ(OpenAsync(name.c_str(), 9, 8192), nullptr);
    EXPECT_EQ(IoErr(), ERROR_ACTION_NOT_KNOWN);

    // MODE_WRITE creates the file, so this has to come after the checks that need it missing.
    struct AsyncFile *writer = OpenAsync(name.c_str(), MODE_WRITE, 512);
    ASSERT_NE(writer, nullptr);
    char c;
    EXPECT_EQ(ReadAsync(writer, &c, 1), -1) << "a file opened for writing is not read";
    EXPECT_EQ(ReadCharAsync(writer), -1);
    CloseAsync(writer);
}

TEST(AsyncIo, WritesArriveInOrderAndAppendsGoToTheEnd)
{
    TempDir dir;
    const std::string path = dir / "out.txt";
    std::string want;
    struct AsyncFile *writer = OpenAsync(path.c_str(), MODE_WRITE, 512);
    ASSERT_NE(writer, nullptr);
    for (int i = 0; i < 400; i++) {
        // Every seventh piece, starting with 0, is longer than the 512-byte buffer; the others are
        // 2 to 4 characters, such as "1,". Small writes thus leave the buffer partly filled when a
        // large one arrives.
        const std::string piece = std::to_string(i) + (i % 7 == 0 ? std::string(700, 'z') : ",");
        ASSERT_EQ(WriteAsync(writer, piece.data(), static_cast<LONG>(piece.size())), static_cast<LONG>(piece.size()));
        ASSERT_EQ(WriteCharAsync(writer, '.'), 1);
        want += piece + ".";
    }
    // A seek by 0 moves nothing and returns the position, which has to count bytes that may still
    // wait in the buffer.
    EXPECT_EQ(SeekAsync(writer, 0, MODE_CURRENT), static_cast<LONG>(want.size()));
    // The file is compared after the close, which has to write out whatever is still buffered.
    EXPECT_EQ(CloseAsync(writer), 0);
    EXPECT_EQ(dir.read("out.txt"), want);

    struct AsyncFile *appender = OpenAsync(path.c_str(), MODE_APPEND, 512);
    ASSERT_NE(appender, nullptr);
    EXPECT_EQ(WriteAsync(appender, "END", 3), 3);
    EXPECT_EQ(CloseAsync(appender), 0);
    EXPECT_EQ(dir.read("out.txt"), want + "END");
}

}  // namespace
