// dos files: Read, FGets, Seek and Write on one handle must agree with a plain model
// of the file whatever order they come in (they share one read buffer), and every
// failure must come back as its error code.
#include "tempdir.h"

#include <marsh/dos.h>
#include <marsh/ext/dos.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using pqtest::TempDir;

std::string numberedLines(size_t bytes)
{
    std::string text;
    for (int line = 0; text.size() < bytes; line++)
        text += "line " + std::to_string(line) + std::string(static_cast<size_t>(line % 37), 'x') + "\n";
    text.resize(bytes);
    return text;
}

// What a file does, in memory: the reference the handle is checked against.
struct FileModel {
    std::string bytes;
    size_t pos = 0;

    // substr clamps n to what is left, so a read at the end gives an empty string and 0. It would
    // throw if pos lay beyond the end; seek and write keep pos at or below bytes.size().
    LONG read(std::string &out, LONG n)
    {
        out = bytes.substr(pos, static_cast<size_t>(n));
        pos += out.size();
        return static_cast<LONG>(out.size());
    }
    // len counts the terminating NUL as FGets does, so at most len - 1 characters are taken. A
    // newline is kept and ends the line. The result is false only when nothing was taken, which
    // for len of 2 or more means the end of the file.
    bool fgets(std::string &out, ULONG len)
    {
        out.clear();
        while (out.size() < len - 1 && pos < bytes.size()) {
            out += bytes[pos++];
            if (out.back() == '\n')
                break;
        }
        return !out.empty();
    }
    // Returns the old position, not the new one, and leaves pos alone when it returns -1. The end
    // itself is a valid target. A mode that is neither of the two named ones counts from the end,
    // so an unknown mode has to be tested elsewhere.
    LONG seek(LONG offset, LONG mode)
    {
        const long long base = mode == OFFSET_BEGINNING ? 0
                               : mode == OFFSET_CURRENT ? static_cast<long long>(pos)
                                                        : static_cast<long long>(bytes.size());
        const long long target = base + offset;
        if (target < 0 || target > static_cast<long long>(bytes.size()))
            return -1;
        const LONG old = static_cast<LONG>(pos);
        pos = static_cast<size_t>(target);
        return old;
    }
    void write(const std::string &data)
    {
        // Growing first keeps the replaced range inside the string: 5 bytes written at 19998 of
        // 20000 make the size 20003. In the middle of the file, replace swaps equal lengths and
        // the size stays as it is.
        if (pos + data.size() > bytes.size())
            bytes.resize(pos + data.size());
        bytes.replace(pos, data.size(), data);
        pos += data.size();
    }
};

TEST(Files, MixedCallsAgreeWithTheModelAcrossBufferBoundaries)
{
    TempDir dir;
    FileModel model{numberedLines(20000)};
    const std::string path = dir.write("data.txt", model.bytes);
    const BPTR file = Open(path.c_str(), MODE_READWRITE);
    ASSERT_NE(file, 0u) << IoErr();

    // The fixed seed gives the same sequence on every run, so a step number from a failure trace
    // can be reached again. Adding or removing a draw changes all the steps after it.
    std::mt19937 random(1234);
    for (int step = 0; step < 4000; step++) {
        // Of the ten values, 0 to 3 read, 4 to 6 fetch a line, 7 and 8 seek and 9 writes.
        const int op = static_cast<int>(random() % 10);
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op) + " at " + std::to_string(model.pos));
        if (op < 4) {
            // About a third of the reads ask for up to 8999 bytes, the others for at most 39. Zero
            // is possible in both ranges and must give 0 as in the model.
            const LONG n = static_cast<LONG>(random() % 3 == 0 ? random() % 9000 : random() % 40);
            std::string want;
            const LONG wantCount = model.read(want, n);
            std::string got(static_cast<size_t>(n), '\0');
            ASSERT_EQ(Read(file, got.data(), n), wantCount);
            got.resize(static_cast<size_t>(wantCount));
            ASSERT_EQ(got, want);
        } else if (op < 7) {
            // From 2 to 61, so the NUL still fits into the 64 bytes below. With lines of 7 to
            // about 45 characters this gives both whole lines and lines cut in pieces.
            const ULONG len = 2 + random() % 60;
            std::string want;
            const bool wantLine = model.fgets(want, len);
            char buffer[64];
            STRPTR got = FGets(file, buffer, len);
            ASSERT_EQ(got != nullptr, wantLine);
            if (got) {
                ASSERT_EQ(std::string(got), want);
            }
        } else if (op < 9) {
            const LONG mode = static_cast<LONG>(random() % 3) - 1;
            // The range -12000 to 11999 makes many targets fall outside the file, for instance
            // every negative offset from the beginning. Those must return -1, and the following
            // steps show whether the position stayed where it was.
            const LONG offset = static_cast<LONG>(random() % 24000) - 12000;
            ASSERT_EQ(Seek(file, offset, mode), model.seek(offset, mode));
        } else {
            // The step number marks who wrote the bytes, and its 3 to 6 characters overwrite text
            // that may already have been read ahead. Later reads must see the new bytes.
            const std::string data = "<" + std::to_string(step) + ">";
            ASSERT_EQ(Write(file, data.data(), static_cast<LONG>(data.size())), static_cast<LONG>(data.size()));
            model.write(data);
        }
    }
    // Closing comes before the comparison so that the file on disk is judged after the handle has
    // finished with it. Comparing all the bytes also finds a write that landed in the wrong place.
    ASSERT_NE(Close(file), 0);
    EXPECT_EQ(dir.read("data.txt"), model.bytes);
}

TEST(Files, FGetsSplitsLongLinesAndEndsWithNull)
{
    TempDir dir;
    const std::string path = dir.write("lines.txt", "abcdefgh\n\nlast");
    const BPTR file = Open(path.c_str(), MODE_OLDFILE);
    ASSERT_NE(file, 0u);
    char buffer[16];
    // With a length of 6, five characters fit beside the NUL, so the first line of eight comes in
    // two pieces and only the second has the newline. The empty line is a lone newline, and the
    // last piece has none because the file ends there.
    const char *want[] = {"abcde", "fgh\n", "\n", "last"};
    for (const char *line : want) {
        ASSERT_EQ(FGets(file, buffer, 6), buffer) << "wanted " << line;
        EXPECT_STREQ(buffer, line);
    }
    EXPECT_EQ(FGets(file, buffer, 6), nullptr);
    EXPECT_STREQ(buffer, "");
    // Seek returns the position it left, here 14, the full length of the text. The rewind also
    // lets the Read below prove that FGets with a length of 1 consumed nothing.
    EXPECT_EQ(Seek(file, 0, OFFSET_BEGINNING), 14);
    // A buffer with room for the NUL alone reads nothing and says so.
    EXPECT_EQ(FGets(file, buffer, 1), nullptr);
    EXPECT_EQ(Read(file, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    Close(file);
}

TEST(Files, NewFileEmptiesAndReadWriteKeeps)
{
    TempDir dir;
    const std::string path = dir.write("f.bin", "0123456789");
    BPTR file = Open(path.c_str(), MODE_READWRITE);
    ASSERT_NE(file, 0u);
    // 0 is the old position, just after opening; the seek itself goes to the end, so "ab" is
    // appended.
    EXPECT_EQ(Seek(file, 0, OFFSET_END), 0);
    EXPECT_EQ(Write(file, "ab", 2), 2);
    Close(file);
    EXPECT_EQ(dir.read("f.bin"), "0123456789ab");

    file = Open(path.c_str(), MODE_NEWFILE);
    ASSERT_NE(file, 0u);
    // Again the old position, which would be 0 for a file of any length. What shows that the file
    // was emptied is the final content: without it, "new" would stand after, or on top of, the
    // earlier twelve bytes.
    EXPECT_EQ(Seek(file, 0, OFFSET_END), 0);
    EXPECT_EQ(Write(file, "new", 3), 3);
    Close(file);
    EXPECT_EQ(dir.read("f.bin"), "new");
}

// One row of the table below: a path relative to the test's folder, the mode to open it with and
// the code IoErr must then give.
struct OpenFailure {
    const char *name;
    const char *relative;
    LONG mode;
    LONG wantError;
};

TEST(Files, FailuresGiveTheirErrorCodes)
{
    TempDir dir;
    dir.write("sub/file.txt", "x");
    const OpenFailure cases[] = {
        {"missing file", "nothing.txt", MODE_OLDFILE, ERROR_OBJECT_NOT_FOUND},
        {"missing folder on the way", "nowhere/file.txt", MODE_OLDFILE, ERROR_DIR_NOT_FOUND},
        {"new file in a missing folder", "nowhere/new.txt", MODE_NEWFILE, ERROR_DIR_NOT_FOUND},
        {"a folder is no file", "sub", MODE_OLDFILE, ERROR_OBJECT_WRONG_TYPE},
        {"a file is no folder", "sub/file.txt/inner", MODE_OLDFILE, ERROR_DIR_NOT_FOUND},
        {"unknown mode", "sub/file.txt", 4711, ERROR_ACTION_NOT_KNOWN},
    };
    for (const OpenFailure &c : cases) {
        // Cleared for each case, so a code left by the case before cannot pass for this one.
        SetIoErr(0);
        const std::string name = dir / c.relative;
        const BPTR file = Open(name.c_str(), c.mode);
        EXPECT_EQ(file, 0u) << c.name;
        EXPECT_EQ(IoErr(), c.wantError) << c.name;
        if (file)
            Close(file);
    }
}

TEST(Files, SeeksOutsideTheFileFailAndLeaveThePositionAlone)
{
    TempDir dir;
    const std::string path = dir.write("ten.bin", "0123456789");
    const BPTR file = Open(path.c_str(), MODE_OLDFILE);
    ASSERT_NE(file, 0u);
    char c;
    // Moves the position to 1, so that a failed seek which resets it to 0 is noticed. It also sets
    // the sums in the table: 10 from here is 11, one past the ten bytes, and -2 from here is -1.
    ASSERT_EQ(Read(file, &c, 1), 1);
    struct {
        const char *name;
        LONG offset, mode;
    } const cases[] = {
        {"past the end from the start", 11, OFFSET_BEGINNING},
        {"past the end from here", 10, OFFSET_CURRENT},
        {"past the end from the end", 1, OFFSET_END},
        {"before the start", -2, OFFSET_CURRENT},
        {"unknown mode", 0, 7},
    };
    for (const auto &s : cases) {
        SetIoErr(0);
        EXPECT_EQ(Seek(file, s.offset, s.mode), -1) << s.name;
        EXPECT_EQ(IoErr(), ERROR_SEEK_ERROR) << s.name;
        EXPECT_EQ(Seek(file, 0, OFFSET_CURRENT), 1) << s.name << ": the position moved";
    }
    // Returns the 1 kept through all the failures and moves to 10, which is still allowed. The
    // later seek by -10 returns that 10 and lands on the first byte.
    EXPECT_EQ(Seek(file, 0, OFFSET_END), 1);
    EXPECT_EQ(Read(file, &c, 1), 0) << "exactly at the end there is nothing to read";
    EXPECT_EQ(Seek(file, -10, OFFSET_END), 10);
    EXPECT_EQ(Read(file, &c, 1), 1);
    EXPECT_EQ(c, '0');
    Close(file);
}

TEST(Files, CallsOnNoHandleFail)
{
    char buffer[4];
    SetIoErr(0);
    // Handle 0 is what a failed Open returns. Each call reports it in its own way: -1 from Read,
    // Write and Seek, a null pointer from FGets.
    EXPECT_EQ(Read(0, buffer, 4), -1);
    EXPECT_EQ(IoErr(), ERROR_INVALID_LOCK);
    EXPECT_EQ(Write(0, buffer, 4), -1);
    EXPECT_EQ(Seek(0, 0, OFFSET_BEGINNING), -1);
    EXPECT_EQ(FGets(0, buffer, 4), nullptr);
    EXPECT_NE(Close(0), 0) << "closing no file is allowed";
}

}  // namespace
