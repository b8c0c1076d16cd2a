// The random generator, the scrambled built-in table and the choice of a phrase.
// The environment below keeps a copy of every built-in entry as it stands in the
// program, before anything unscrambles it, and then prepares the phrases once, as the
// program does; the tests compare both with the plain phrase list of the source tree.
#include "phrases/phrases.h"
#include "phrases/phrasekey.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::string> sourcePhrases()
{
    std::ifstream in(PQ_PHRASES_TXT);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::vector<UBYTE>> scrambledEntries;

class PreparedPhrases : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (STRPTR entry : builtinPhrases) {
            const UBYTE *bytes = (const UBYTE *)entry;
            scrambledEntries.emplace_back(bytes, bytes + bytes[0] + 2);
        }
        preparePhrases(nullptr);
    }
};

[[maybe_unused]] const auto *const environment = ::testing::AddGlobalTestEnvironment(new PreparedPhrases);

// ---- The generator -----------------------------------------------------------------

TEST(RandomGenerator, FollowsTheKnownSequenceFromASeed)
{
    struct Case {
        const char *name;
        ULONG seed;
        std::vector<ULONG> want;
    };
    const Case cases[] = {
        {"seed 1", 1, {1103527590u, 377401576u, 662824084u, 1147902782u}},
        {"seed 0 (before any seeding)", 0, {12345u}},
        // The state passes 2^31 here: the result is taken from it as unsigned.
        {"seed 0xFFFFFFFF", 0xFFFFFFFFu, {1043980749u}},
    };
    for (const Case &c : cases) {
        randomSeed = c.seed;
        for (std::size_t i = 0; i < c.want.size(); i++)
            EXPECT_EQ(nextRandom(), c.want[i]) << c.name << ", draw " << i;
    }
}

TEST(RandomGenerator, StaysBelowTheModulusAndBelowN)
{
    randomSeed = 12345;
    bool seen[3] = {};
    for (int i = 0; i < 3000; i++) {
        ASSERT_EQ(randomBelow(1), 0u) << "draw " << i;
        ULONG r = randomBelow(3);
        ASSERT_LT(r, 3u) << "draw " << i;
        seen[r] = true;
        ASSERT_LT(nextRandom(), 2147483647u) << "draw " << i;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]) << "randomBelow(3) never gave one of 0, 1, 2";
}

TEST(RandomGenerator, SeedsFromMinutesTimesTicks)
{
    // The clock may tick between the stamps; the seed must match one side of it.
    struct DateStamp before, after;
    DateStamp(&before);
    seedRandom();
    DateStamp(&after);
    const ULONG fromBefore = ULONG(before.ds_Minute) * ULONG(before.ds_Tick);
    const ULONG fromAfter = ULONG(after.ds_Minute) * ULONG(after.ds_Tick);
    EXPECT_TRUE(randomSeed == fromBefore || randomSeed == fromAfter)
        << "got " << randomSeed << ", wanted " << fromBefore << " or " << fromAfter;
}

// ---- The built-in table ------------------------------------------------------------

TEST(BuiltinPhrases, UnscrambleToThePhraseList)
{
    const std::vector<std::string> want = sourcePhrases();
    ASSERT_EQ(want.size(), BUILTIN_PHRASE_COUNT) << "phrases.txt";
    for (ULONG i = 0; i < BUILTIN_PHRASE_COUNT; i++)
        EXPECT_STREQ(builtinPhrases[i], want[i].c_str()) << "entry " << i;
}

TEST(BuiltinPhrases, StoredScrambledWithOneKey)
{
    const std::vector<std::string> want = sourcePhrases();
    ASSERT_EQ(scrambledEntries.size(), want.size());
    for (std::size_t i = 0; i < want.size(); i++) {
        const std::vector<UBYTE> &entry = scrambledEntries[i];
        ASSERT_EQ(entry[0], want[i].size()) << "entry " << i << ": length byte";
        EXPECT_EQ(UBYTE(entry[1] ^ PHRASE_KEY), UBYTE(want[i][0])) << "entry " << i << ": first byte";
        // A copy unscrambles the same way as the table did.
        std::vector<UBYTE> copy = entry;
        descramblePhrase((STRPTR)copy.data());
        EXPECT_STREQ((const char *)copy.data(), want[i].c_str()) << "entry " << i;
        EXPECT_NE(std::string((const char *)entry.data() + 1, want[i].size()), want[i])
            << "entry " << i << " stands in plain form";
    }
}

TEST(BuiltinPhrases, ShortEntriesUnscramble)
{
    struct Case {
        const char *name;
        std::vector<UBYTE> entry;
        const char *want;
    };
    const Case cases[] = {
        {"one character", {1, UBYTE('Q' ^ PHRASE_KEY), 0x55}, "Q"},
        {"two characters", {2, UBYTE('H' ^ PHRASE_KEY), UBYTE('H' ^ PHRASE_KEY ^ 'i'), 0xEE}, "Hi"},
    };
    for (const Case &c : cases) {
        std::vector<UBYTE> entry = c.entry;
        descramblePhrase((STRPTR)entry.data());
        EXPECT_STREQ((const char *)entry.data(), c.want) << c.name;
    }
}

TEST(BuiltinPhrases, PreparingAgainKeepsTheTexts)
{
    const std::vector<std::string> want = sourcePhrases();
    preparePhrases(nullptr);
    for (ULONG i = 0; i < BUILTIN_PHRASE_COUNT; i++)
        EXPECT_STREQ(builtinPhrases[i], want[i].c_str()) << "entry " << i;
}

// No phrase of more than a few characters may be found in the built library.
TEST(BuiltinPhrases, NotInTheBinaryAsText)
{
    for (const char *path : {PQ_PHRASES_LIB, PQ_TEST_EXE}) {
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::string binary((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(binary.size(), 1000u) << path;
        for (const std::string &phrase : sourcePhrases()) {
            if (phrase.size() < 8)
                continue;
            EXPECT_EQ(binary.find(phrase), std::string::npos) << path << " holds \"" << phrase << "\"";
        }
    }
}

// ---- Choosing ----------------------------------------------------------------------

// Two draws with a file, one without: the bubble timing shares the generator, so the
// number of draws per choice is part of the behaviour.
ULONG seedAfterDraws(ULONG seed, int draws)
{
    randomSeed = seed;
    while (draws-- > 0)
        nextRandom();
    return randomSeed;
}

bool isBuiltin(CONST_STRPTR text)
{
    for (STRPTR entry : builtinPhrases)
        if (entry == text)
            return true;
    return false;
}

TEST(ChoosePhrase, WithoutAFileOneDrawAmongTheBuiltinPhrases)
{
    ASSERT_EQ(phraseBlock, nullptr);
    for (ULONG seed : {1u, 77u, 0xDEADBEEFu}) {
        const ULONG want = seedAfterDraws(seed, 1);
        randomSeed = seed;
        CONST_STRPTR text = choosePhrase();
        EXPECT_TRUE(isBuiltin(text)) << "seed " << seed;
        EXPECT_EQ(randomSeed, want) << "seed " << seed << ": not exactly one draw";
    }
}

class PhraseFile : public ::testing::Test {
protected:
    pqtest::TempDir dir{"pq-phrases"};
    std::string path = dir / "phrases.txt";

    void TearDown() override { freePhrases(); }
    void write(const std::string &content) { std::ofstream(path, std::ios::binary) << content; }
};

TEST_F(PhraseFile, EveryPhraseAboutEquallyLikely)
{
    write("From the file\n");
    preparePhrases(path.c_str());
    ASSERT_NE(phraseBlock, nullptr);
    randomSeed = 4242;
    const int draws = 107 * 2000;
    int fromFile = 0, first = 0;
    for (int i = 0; i < draws; i++) {
        CONST_STRPTR text = choosePhrase();
        ASSERT_NE(text, nullptr);
        if (std::strcmp(text, "From the file") == 0)
            fromFile++;
        else
            ASSERT_TRUE(isBuiltin(text)) << "draw " << i;
        if (text == builtinPhrases[0])
            first++;
    }
    // Each of the 107 phrases is expected 2000 times; allow for chance.
    EXPECT_NEAR(fromFile, 2000, 300);
    EXPECT_NEAR(first, 2000, 300);
}

TEST_F(PhraseFile, WithAFileTwoDraws)
{
    write("one\ntwo\n");
    preparePhrases(path.c_str());
    ASSERT_NE(phraseBlock, nullptr);
    for (ULONG seed : {1u, 77u, 0xDEADBEEFu}) {
        const ULONG want = seedAfterDraws(seed, 2);
        randomSeed = seed;
        ASSERT_NE(choosePhrase(), nullptr);
        EXPECT_EQ(randomSeed, want) << "seed " << seed << ": not exactly two draws";
    }
}

TEST_F(PhraseFile, FreedMeansBuiltinOnly)
{
    write("only me\n");
    preparePhrases(path.c_str());
    freePhrases();
    EXPECT_EQ(phraseBlock, nullptr);
    randomSeed = 9;
    for (int i = 0; i < 500; i++)
        ASSERT_TRUE(isBuiltin(choosePhrase())) << "draw " << i;
}

}  // namespace
