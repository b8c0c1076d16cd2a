// Reading the phrase file: the line rules (comments, empty lines, CR, LF, 510-byte
// pieces cut between characters), the block layout, the choice of the lists, what is
// not read at all (devices, pipes, anything past the bound), and the second pass's
// bounds when the file no longer matches what the first pass counted. Each case writes
// its own file into a fresh temporary directory.
#include "endssoon.h"
#include "phrases/phrases.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class TempDir : public ::testing::Test {
protected:
    pqtest::TempDir folder{"pq-phrasefile"};
    const std::string dir = folder.path();

    void TearDown() override { freePhrases(); }
    std::string write(const std::string &name, const std::string &content) { return folder.write(name, content); }
};

std::vector<std::string> fileList()
{
    std::vector<std::string> texts;
    STRPTR *list = (STRPTR *)phraseBlock;
    ULONG count = firstList == list ? firstCount : secondCount;
    for (ULONG i = 0; i < count; i++)
        texts.push_back(list[i]);
    return texts;
}

std::string lines(int count, const char *stem)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += stem + std::to_string(i) + "\n";
    return text;
}

using PhraseFileLines = TempDir;

TEST_F(PhraseFileLines, KeepsPhrasesByTheLineRules)
{
    struct Case {
        const char *name;
        std::string content;
        std::vector<std::string> want;
    };
    const std::string a510(510, 'a');
    const Case cases[] = {
        {"comment, empty line, two phrases", "# a comment\n\nab\nhello world\n", {"ab", "hello world"}},
        {"a blank before # is a phrase", " # not a comment\n#comment\n", {" # not a comment"}},
        {"CR LF endings lose both", "one\r\ntwo\r\n", {"one", "two"}},
        {"CR alone ends the phrase and drops the rest of the piece", "one\rtwo\rthree\nfour\n", {"one", "four"}},
        {"600 characters become 510 and 90",
         std::string(600, 'x') + "\n",
         {std::string(510, 'x'), std::string(90, 'x')}},
        {"510 characters exactly are one piece", a510 + "\nb\n", {a510, "b"}},
        {"no line feed at the end", "first\nlast", {"first", "last"}},
        {"a NUL cuts the phrase", std::string("ab\0cd\nef\n", 9), {"ab", "ef"}},
        {"CR-only lines read in 510-character pieces",
         std::string(300, 'p') + "\r" + std::string(300, 'q') + "\r",
         {std::string(300, 'p'), std::string(91, 'q')}},
    };
    for (const Case &c : cases) {
        const std::string path = write("phrases", c.content);
        loadPhraseFile(path.c_str());
        ASSERT_NE(phraseBlock, nullptr) << c.name;
        EXPECT_EQ(fileList(), c.want) << c.name;
        freePhrases();
    }
}

TEST_F(PhraseFileLines, BlockIsPointersThenTextsInFileOrder)
{
    const std::string path = write("two", "# comment\n\nab\nhello world\n");
    loadPhraseFile(path.c_str());
    ASSERT_NE(phraseBlock, nullptr);
    STRPTR *slots = (STRPTR *)phraseBlock;
    const char *texts = (const char *)(slots + 2);
    EXPECT_EQ(slots[0], texts);
    EXPECT_EQ(slots[1], texts + 3);
    // 3 + 12 bytes of text, each with its NUL, right behind the two slots.
    EXPECT_EQ(std::string(texts, 15), std::string("ab\0hello world\0", 15));
}

TEST_F(PhraseFileLines, ListsByLength)
{
    struct Case {
        const char *name;
        int count;
        bool fileFirst;
    };
    const Case cases[] = {
        {"one phrase", 1, true},
        {"106 phrases tie with the table: the file goes first", 106, true},
        {"107 phrases: the table goes first", 107, false},
    };
    for (const Case &c : cases) {
        const std::string path = write("n", lines(c.count, "phrase "));
        loadPhraseFile(path.c_str());
        ASSERT_NE(phraseBlock, nullptr) << c.name;
        STRPTR *fileSlots = (STRPTR *)phraseBlock;
        if (c.fileFirst) {
            EXPECT_EQ(firstList, fileSlots) << c.name;
            EXPECT_EQ(firstCount, ULONG(c.count)) << c.name;
            EXPECT_EQ(secondList, builtinPhrases) << c.name;
            EXPECT_EQ(secondCount, BUILTIN_PHRASE_COUNT) << c.name;
        } else {
            EXPECT_EQ(firstList, builtinPhrases) << c.name;
            EXPECT_EQ(firstCount, BUILTIN_PHRASE_COUNT) << c.name;
            EXPECT_EQ(secondList, fileSlots) << c.name;
            EXPECT_EQ(secondCount, ULONG(c.count)) << c.name;
        }
        EXPECT_STREQ(fileSlots[c.count - 1], ("phrase " + std::to_string(c.count - 1)).c_str()) << c.name;
        freePhrases();
    }
}

TEST_F(PhraseFileLines, NothingUsableLeavesTheBuiltinPhrases)
{
    struct Case {
        const char *name;
        std::string content;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"comments and empty lines only", "#one\n\n#two\n\r\n"},
    };
    for (const Case &c : cases) {
        const std::string path = write("nothing", c.content);
        loadPhraseFile(path.c_str());
        EXPECT_EQ(phraseBlock, nullptr) << c.name;
        EXPECT_EQ(firstCount, 0u) << c.name;
        EXPECT_EQ(secondList, builtinPhrases) << c.name;
    }
}

TEST_F(PhraseFileLines, MissingFileDropsTheOldBlock)
{
    const std::string path = write("some", "a\nb\n");
    loadPhraseFile(path.c_str());
    ASSERT_NE(phraseBlock, nullptr);
    // A missing file frees the old block and leaves only the built-in phrases.
    loadPhraseFile((dir + "/no such file").c_str());
    EXPECT_EQ(phraseBlock, nullptr);
}

TEST_F(PhraseFileLines, BadInputNeverCrashes)
{
    std::string binary;
    unsigned state = 7;
    for (int i = 0; i < 20000; i++) {
        state = state * 1664525u + 1013904223u;
        binary.push_back(char(state >> 24));
    }
    const std::string binaryPath = write("binary", binary);
    loadPhraseFile(binaryPath.c_str());
    if (phraseBlock != nullptr) {
        for (const std::string &text : fileList()) {
            EXPECT_LE(text.size(), 510u);
            EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
            EXPECT_NE(text[0], '#');
        }
    }
    freePhrases();

    // A directory, and a file that cannot be read (unless the tests run as root).
    loadPhraseFile(dir.c_str());
    EXPECT_EQ(phraseBlock, nullptr);
    const std::string locked = write("locked", "secret\n");
    chmod(locked.c_str(), 0);
    loadPhraseFile(locked.c_str());
    if (geteuid() != 0) {
        EXPECT_EQ(phraseBlock, nullptr);
    }
}

// Every piece of a long line holds whole characters, and the pieces together give the
// line back: a character that would not fit at the end of a piece starts the next one.
TEST_F(PhraseFileLines, LongLinesAreCutBetweenCharacters)
{
    struct Case {
        const char *name;
        std::string line;
        std::vector<std::size_t> pieceBytes;
    };
    const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC", frog = "\xF0\x9F\x90\xB8";
    auto times = [](const std::string &text, int n) {
        std::string all;
        for (int i = 0; i < n; i++)
            all += text;
        return all;
    };
    const Case cases[] = {
        {"two-byte characters, one byte short at the end", "a" + times(e, 300), {509, 92}},
        {"two-byte characters that fill the piece", times(e, 300), {510, 90}},
        {"three-byte characters, two bytes short", "x" + times(euro, 200), {508, 93}},
        {"three-byte characters, one byte short", "xy" + times(euro, 200), {509, 93}},
        {"four-byte characters", "abc" + times(frog, 200), {507, 296}},
        {"a four-byte character right at the end", std::string(507, 'p') + frog + "q", {507, 5}},
        {"text in another encoding loses no byte", std::string(509, 'p') + "\xE9t\xE9", {509, 3}},
    };
    for (const Case &c : cases) {
        const std::string path = write("long", c.line + "\n");
        loadPhraseFile(path.c_str());
        ASSERT_NE(phraseBlock, nullptr) << c.name;
        const std::vector<std::string> pieces = fileList();
        std::vector<std::size_t> sizes;
        std::string joined;
        for (const std::string &piece : pieces) {
            sizes.push_back(piece.size());
            joined += piece;
        }
        EXPECT_EQ(sizes, c.pieceBytes) << c.name;
        EXPECT_EQ(joined, c.line) << c.name;
        freePhrases();
    }
}

// Loading runs on the main task before its input loop: a name that would make it wait
// or read for ever would keep Ctrl-C from ending the program. Each load must end soon
// and leave only the built-in phrases.
TEST_F(PhraseFileLines, DevicesAndPipesAreNotRead)
{
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string fed = dir + "/fed";
    ASSERT_EQ(mkfifo(fed.c_str(), 0600), 0);
    // A FIFO that has a writer with phrases in it, held open by this test.
    const int writer = open(fed.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "a phrase\n", 9), 9);
    for (const std::string &name : {std::string("/dev/zero"), fifo, fed}) {
        ASSERT_TRUE(endsWithin(std::chrono::seconds(10), [name] { loadPhraseFile(name.c_str()); }))
            << name << " is read for ever";
        EXPECT_EQ(phraseBlock, nullptr) << name;
    }
    close(writer);
}

// A file is read up to PHRASE_FILE_LIMIT bytes; the line that starts before the bound
// is read whole, and nothing after it.
TEST_F(PhraseFileLines, ReadingStopsAtTheBound)
{
    const std::string line64 = std::string(63, 'b') + "\n";
    const ULONG before = ULONG(PHRASE_FILE_LIMIT / 64 - 1);
    std::string content;
    for (ULONG i = 0; i < before; i++)
        content += line64;
    const std::string across(100, 'c');  // starts 64 bytes short of the bound
    content += across + "\n";
    for (int i = 0; i < 50; i++)
        content += "after the bound\n";
    const std::string path = write("large", content);
    loadPhraseFile(path.c_str());
    ASSERT_NE(phraseBlock, nullptr);
    const std::vector<std::string> phrases = fileList();
    ASSERT_EQ(phrases.size(), std::size_t(before) + 1);
    EXPECT_EQ(phrases.back(), across);
}

// The second pass on its own, over a file that differs from the one that was counted:
// it stores no more phrases than counted and no byte past the texts' room.
TEST_F(PhraseFileLines, SecondPassNeverOverrunsTheBlock)
{
    struct Case {
        const char *name;
        std::string counted;
        std::string changed;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"unchanged", "aa\nbb\n", "aa\nbb\n", {"aa", "bb"}},
        {"more lines than counted", "aa\nbb\n", "aa\nbb\ncc\ndd\n", {"aa", "bb"}},
        {"a longer first line", "aa\nbb\n", "a much longer line\nbb\n", {}},
        {"the second line no longer fits", "aa\nbb\n", "a\nbbbbb\n", {"a"}},
        {"fewer lines than counted", "aa\nbb\ncc\n", "aa\n", {"aa"}},
    };
    constexpr unsigned char GUARD = 0xEE;
    for (const Case &c : cases) {
        const std::string countedPath = write("counted", c.counted);
        BPTR file = Open(countedPath.c_str(), MODE_OLDFILE);
        ASSERT_NE(file, 0u) << c.name;
        ULONG count;
        UQUAD total;
        countPhrases(file, &count, &total);
        Close(file);

        std::vector<STRPTR> slots(count + 4, nullptr);
        std::vector<char> texts(total + 16, char(GUARD));
        const std::string changedPath = write("changed", c.changed);
        file = Open(changedPath.c_str(), MODE_OLDFILE);
        ASSERT_NE(file, 0u) << c.name;
        const ULONG stored = storePhrases(file, slots.data(), count, texts.data(), total);
        Close(file);

        std::vector<std::string> got;
        for (ULONG i = 0; i < stored; i++)
            got.push_back(slots[i]);
        EXPECT_EQ(got, c.want) << c.name;
        for (std::size_t i = count; i < slots.size(); i++)
            EXPECT_EQ(slots[i], nullptr) << c.name << ": slot " << i << " written";
        for (std::size_t i = total; i < texts.size(); i++)
            EXPECT_EQ((unsigned char)texts[i], GUARD) << c.name << ": byte " << i << " past the texts written";
    }
}

}  // namespace
