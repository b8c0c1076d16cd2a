// The decoder's input layers over each of the three sources: memory, a file through dos
// and a file through asyncio (chosen by whether the asyncio library is open), the last
// two also over a pipe, which cannot seek and hands over what it has at each read; the
// stop signal polled before every read, sub-block crossing and LSB-first code assembly.
#include "harness.h"
#include "tempdir.h"

#include "shell/globals.h"

#include <marsh/dos.h>
#include <marsh/exec.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The parameter of the InputLayers tests. It combines two choices, the library that reads and the
// kind of thing read, and Reader turns it into an open decoder.
enum class Source { Memory, Dos, AsyncIO, DosPipe, AsyncIOPipe };

const char *sourceName(Source s)
{
    switch (s) {
    case Source::Memory: return "memory";
    case Source::Dos: return "dos";
    case Source::AsyncIO: return "asyncio";
    case Source::DosPipe: return "dosPipe";
    case Source::AsyncIOPipe: return "asyncioPipe";
    }
    return "";
}

// This and throughPipe are independent questions: AsyncIOPipe answers yes to both, Memory to
// neither.
bool throughAsyncIO(Source s) { return s == Source::AsyncIO || s == Source::AsyncIOPipe; }
bool throughPipe(Source s) { return s == Source::DosPipe || s == Source::AsyncIOPipe; }

// A pipe whose reading end is named by a path, as a GIF given as /dev/stdin is.
struct NamedPipe {
    // Minus one means not open, because 0 is a valid descriptor.
    int readEnd = -1, writeEnd = -1;
    // A failure is reported without throwing and leaves both ends at -1, so the destructor then
    // closes nothing.
    NamedPipe()
    {
        int ends[2];
        if (pipe(ends) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        readEnd = ends[0];
        writeEnd = ends[1];
    }
    ~NamedPipe()
    {
        closeWriter();
        if (readEnd >= 0)
            close(readEnd);
    }
    // Opening this path gives the decoder a descriptor of its own on the same pipe. The path works
    // only while readEnd stays open.
    std::string path() const { return "/proc/self/fd/" + std::to_string(readEnd); }
    // A reader meets the end of the data only once the writing end is closed. Resetting the field
    // lets the destructor call this again without closing a descriptor number that has been
    // reused.
    void closeWriter()
    {
        if (writeEnd >= 0)
            close(writeEnd);
        writeEnd = -1;
    }
};

// One decoder over one source holding the given bytes.
class Reader {
public:
    Reader(Source source, const gifenc::Bytes &bytes) : source_(source), bytes_(bytes)
    {
        InitSemaphore(&share_.lock);
        NewList(&share_.frames);
        setAsyncIO(throughAsyncIO(source));
        if (source == Source::Memory) {
            share_.gifData = bytes_.data();
            share_.gifSize = ULONG(bytes_.size());
            share_.decodeFlags = DSF_MEMORY;
        } else if (throughPipe(source)) {
            // The fixtures are small: all of them fits into the pipe at once.
            if (write(pipe_.writeEnd, bytes_.data(), bytes_.size()) != ssize_t(bytes_.size()))
                ADD_FAILURE() << "could not fill the pipe";
            pipe_.closeWriter();
            std::snprintf(share_.gifFile, sizeof share_.gifFile, "%s", pipe_.path().c_str());
        } else {
            file_.emplace("pq-gifinput", bytes_);
            std::snprintf(share_.gifFile, sizeof share_.gifFile, "%s", file_->path().c_str());
        }
        opened = openSource(&gd, &share_);
        gd.share = &share_;
    }
    // The file goes with the members, after the source is closed.
    ~Reader()
    {
        // The library choice must be the one the file was opened with.
        setAsyncIO(throughAsyncIO(source_));
        closeSource(&gd);
    }
    struct GifDecoder gd = {};
    bool opened = false;

private:
    Source source_;
    gifenc::Bytes bytes_;
    struct DecodeShare share_ = {};
    std::optional<pqtest::TempFile> file_;
    // Constructed for every source, though only the two pipe sources use it.
    NamedPipe pipe_;
};

class InputLayers : public ::testing::TestWithParam<Source> {
protected:
    void SetUp() override { CheckSignal(SIGBREAKF_CTRL_C); }  // no stale stop request
    // Runs after the test body, when its Readers are gone, and keeps the choice from leaking into
    // later tests.
    void TearDown() override { setAsyncIO(false); }
};

// A data byte of 0 and the end of the data both return 0, so the flag alone tells them apart.
// Reading the last byte must not raise it; only the read after that does.
TEST_P(InputLayers, ReadByteReturnsEveryByteThenEndOfData)
{
    Reader r(GetParam(), {0x00, 0x07, 0xFF});
    ASSERT_TRUE(r.opened);
    const UBYTE want[] = {0x00, 0x07, 0xFF};
    for (UBYTE w : want) {
        EXPECT_EQ(readByte(&r.gd), w);
        EXPECT_EQ(r.gd.flags & GDF_STOPPED, 0u) << "a byte of value " << int(w) << " raised a flag";
    }
    EXPECT_EQ(readByte(&r.gd), 0);
    EXPECT_EQ(r.gd.flags & GDF_STOPPED, ULONG(GDF_EOF));
}

TEST_P(InputLayers, BlockEndingAtTheEndIsReadOneByteLongerFails)
{
    Reader r(GetParam(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_TRUE(r.opened);
    UBYTE buf[9] = {};
    EXPECT_TRUE(readBlock(&r.gd, buf, 4));
    EXPECT_TRUE(readBlock(&r.gd, buf, 5));
    EXPECT_EQ(buf[4], 9);
    // No bit other than GDF_MEMORY may be set: 4 + 5 uses up the nine bytes exactly, and that is
    // not yet an end.
    EXPECT_EQ(r.gd.flags, ULONG(r.gd.flags & GDF_MEMORY));

    // Asks for 9 bytes where 5 exist, so part of the block is there and the call must still fail.
    Reader s(GetParam(), {1, 2, 3, 4, 5});
    const UBYTE *before = s.gd.memCur;
    EXPECT_FALSE(readBlock(&s.gd, buf, 9)) << "a short read inside a block must fail";
    EXPECT_TRUE(s.gd.flags & GDF_EOF);
    EXPECT_EQ(s.gd.memCur, before) << "a failed block must not move the memory source";
}

TEST_P(InputLayers, SkippingPastTheEndFails)
{
    Reader r(GetParam(), gifenc::Bytes(10, 0xAA));
    ASSERT_TRUE(r.opened);
    // A null buffer means skip. Four of the ten bytes go here and one in the next read, which
    // leaves 5 for a skip of 100.
    EXPECT_TRUE(readBlock(&r.gd, nullptr, 4));
    EXPECT_EQ(readByte(&r.gd), 0xAA);
    EXPECT_FALSE(readBlock(&r.gd, nullptr, 100));
    EXPECT_TRUE(r.gd.flags & GDF_EOF);
}

TEST_P(InputLayers, DataBytesCrossSubBlocksAndStopAtTheTerminator)
{
    // Two sub-blocks, of 3 and 2 bytes. Reading 'd' has to take in the length byte 2 without
    // returning it as data.
    Reader r(GetParam(), {3, 'a', 'b', 'c', 2, 'd', 'e', 0});
    ASSERT_TRUE(r.opened);
    for (char c : std::string("abcde"))
        EXPECT_EQ(readDataByte(&r.gd), UBYTE(c));
    EXPECT_EQ(r.gd.flags & GDF_STOPPED, 0u);
    EXPECT_EQ(readDataByte(&r.gd), 0);
    EXPECT_EQ(r.gd.flags & GDF_STOPPED, ULONG(GDF_EOF)) << "the terminator inside image data is an early end";
}

TEST_P(InputLayers, CodesArePackedLeastSignificantBitFirst)
{
    // Low byte first, the two data bytes form 0x2D8C. Taking three bits at a time from the bottom
    // gives 4, 1, 6 and 6. The third code spans both bytes, and 16 - 12 leaves 4 bits.
    Reader r(GetParam(), {2, 0x8C, 0x2D, 0});
    ASSERT_TRUE(r.opened);
    r.gd.codeSize = 3;
    const UWORD want[] = {4, 1, 6, 6};
    for (UWORD w : want)
        EXPECT_EQ(readCode(&r.gd), w);
    EXPECT_EQ(r.gd.bitsLeft, 4);
    EXPECT_EQ(r.gd.flags & GDF_STOPPED, 0u);

    // 12-bit codes take up to two bytes beyond the one in hand.
    Reader t(GetParam(), {5, 0xFF, 0x0F, 0x21, 0x43, 0x65, 0});
    t.gd.codeSize = 12;
    // The first code is 0xFF plus the low half of 0x0F. The second joins the remaining 0 with 0x21
    // to make 0x210, and the third takes 0x43 and the low half of 0x65.
    EXPECT_EQ(readCode(&t.gd), 0xFFF);
    EXPECT_EQ(readCode(&t.gd), 0x210);
    EXPECT_EQ(readCode(&t.gd), 0x543);
}

TEST_P(InputLayers, StopSignalEndsEveryReadBeforeItTouchesTheSource)
{
    // The functions differ in signature and result, so each is wrapped in a lambda without
    // captures, which converts to a plain function pointer. The readByte wrapper returns false
    // because a byte carries no success value.
    struct Case {
        const char *name;
        bool (*read)(struct GifDecoder *);
    };
    // clang-format off
    const Case cases[] = {
        {"readByte", [](struct GifDecoder *gd) { readByte(gd); return false; }},
        {"readBlock", [](struct GifDecoder *gd) { UBYTE b[2]; return bool(readBlock(gd, b, 2)); }},
        {"skip", [](struct GifDecoder *gd) { return bool(readBlock(gd, nullptr, 2)); }},
        {"skipSubBlocks", [](struct GifDecoder *gd) { return bool(skipSubBlocks(gd)); }},
    };
    // clang-format on
    for (const Case &c : cases) {
        // A complete chain of sub-blocks, so each call would succeed but for the signal. A new
        // reader per case starts at the first byte again.
        Reader r(GetParam(), {2, 9, 9, 2, 9, 9, 0});
        ASSERT_TRUE(r.opened);
        // Sent to the calling task after the source is open, so it stays pending until the read
        // under test polls for it.
        Signal(FindTask(nullptr), SIGBREAKF_CTRL_C);
        EXPECT_FALSE(c.read(&r.gd)) << c.name;
        EXPECT_EQ(r.gd.flags & GDF_STOPPED, ULONG(GDF_ABORT)) << c.name;
        EXPECT_EQ(CheckSignal(SIGBREAKF_CTRL_C), 0u) << c.name << ": the poll must take the signal";
        // The source is untouched: the first byte is still the first length byte.
        r.gd.flags &= ~GDF_ABORT;
        // The abort flag is cleared first so that this read can go ahead and show the position.
        EXPECT_EQ(readByte(&r.gd), 2) << c.name;
    }
}

TEST(FileSources, MissingFileGivesNoSource)
{
    for (bool async : {false, true}) {
        setAsyncIO(async);
        struct DecodeShare share = {};
        std::snprintf(share.gifFile, sizeof share.gifFile, "/nonexistent/pq/none.gif");
        struct GifDecoder gd = {};
        EXPECT_FALSE(openSource(&gd, &share)) << (async ? "asyncio" : "dos");
        // Closing must also be possible after a failed open, with nothing to release.
        closeSource(&gd);
    }
    setAsyncIO(false);
}

// A writer slower than the reader: every block still arrives whole, and skips read
// past what they skip.
TEST(FileSources, APipeThatTricklesGivesWholeBlocksAndSkips)
{
    // Each value equals its position counted from 1, so a byte read shows how far the source has
    // moved.
    const gifenc::Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (bool async : {false, true}) {
        SCOPED_TRACE(async ? "asyncio" : "dos");
        CheckSignal(SIGBREAKF_CTRL_C);
        setAsyncIO(async);
        NamedPipe pipe;
        // One byte every 2 ms or slower, so a request for five bytes usually finds fewer waiting
        // and has to go on reading.
        std::thread writer([&] {
            for (UBYTE b : bytes) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (write(pipe.writeEnd, &b, 1) != 1)
                    return;
            }
            // Ends the data after 16 bytes. The last block read would otherwise wait for a byte
            // that never comes.
            pipe.closeWriter();
        });
        struct DecodeShare share = {};
        std::snprintf(share.gifFile, sizeof share.gifFile, "%s", pipe.path().c_str());
        struct GifDecoder gd = {};
        ASSERT_TRUE(openSource(&gd, &share));
        UBYTE block[5] = {};
        EXPECT_TRUE(readBlock(&gd, block, 5));
        EXPECT_EQ(block[4], 5);
        // Five bytes read and six skipped make 11, so the next byte must be 12. Bytes 13 to 16
        // then remain for the failing read of five.
        EXPECT_TRUE(readBlock(&gd, nullptr, 6));
        EXPECT_EQ(readByte(&gd), 12);
        EXPECT_FALSE(readBlock(&gd, block, 5)) << "four bytes are left";
        EXPECT_EQ(gd.flags & GDF_STOPPED, ULONG(GDF_EOF));
        // The thread uses the pipe by reference, so it must finish before the pipe goes out of
        // scope.
        writer.join();
        closeSource(&gd);
    }
    setAsyncIO(false);
}

// Runs each TEST_P once per source. The names become part of the test names, where gtest accepts
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sources, InputLayers,
                         ::testing::Values(Source::Memory, Source::Dos, Source::AsyncIO, Source::DosPipe,
                                           Source::AsyncIOPipe),
                         [](const auto &info) { return std::string(sourceName(info.param)); });

}  // namespace
