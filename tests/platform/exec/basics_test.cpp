// Tests of the single-threaded parts of exec and utility: lists, tag lists, memory
// with its fault injection, the formatter and the library registry.
#include <marsh/exec.h>
#include <marsh/ext/exec.h>
#include <marsh/ext/utility.h>
#include <marsh/utility.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// ---- Lists -------------------------------------------------------------------------

struct Named {
    Node node;
};

// GetHead and GetSucc return NULL at the end instead of a sentinel, so the loop sees real nodes
// only. One joined string makes a wrong link easy to spot.
std::string names(List *list)
{
    std::string out;
    for (Node *n = GetHead(list); n; n = GetSucc(n))
        out += n->ln_Name;
    return out;
}

std::string namesBackwards(List *list)
{
    std::string out;
    for (Node *n = GetTail(list); n; n = GetPred(n))
        out += n->ln_Name;
    return out;
}

struct ListFixture : ::testing::Test {
    List list;
    Node a{}, b{}, c{}, d{};
    void SetUp() override
    {
        NewList(&list);
        a.ln_Name = (char *)"a";
        b.ln_Name = (char *)"b";
        c.ln_Name = (char *)"c";
        d.ln_Name = (char *)"d";
    }
};

TEST_F(ListFixture, EmptyListHasFoldedSentinels)
{
    EXPECT_TRUE(IsListEmpty(&list));
    // The header holds two overlapping sentinel nodes. lh_Head points at lh_Tail, which serves as
    // the tail sentinel's NULL successor, and lh_TailPred points back at the header as the head
    // sentinel. A loop can so stop on a NULL link without a special case for the empty list.
    EXPECT_EQ(list.lh_Head, (Node *)&list.lh_Tail);
    EXPECT_EQ(list.lh_Tail, nullptr);
    EXPECT_EQ(list.lh_TailPred, (Node *)&list);
    EXPECT_EQ(GetHead(&list), nullptr);
    EXPECT_EQ(GetTail(&list), nullptr);
    EXPECT_EQ(RemHead(&list), nullptr);
    EXPECT_EQ(RemTail(&list), nullptr);
}

TEST_F(ListFixture, AddAndRemoveKeepOrderBothWays)
{
    AddTail(&list, &b);
    AddHead(&list, &a);
    AddTail(&list, &c);
    EXPECT_EQ(names(&list), "abc");
    EXPECT_EQ(namesBackwards(&list), "cba");
    // The real nodes' outer neighbours are the sentinels, whose links stay as built.
    EXPECT_EQ(a.ln_Pred, (Node *)&list);
    EXPECT_EQ(c.ln_Succ, (Node *)&list.lh_Tail);
    EXPECT_EQ(list.lh_Tail, nullptr);

    Remove(&b);
    EXPECT_EQ(names(&list), "ac");
    EXPECT_EQ(RemHead(&list), &a);
    EXPECT_EQ(RemTail(&list), &c);
    EXPECT_TRUE(IsListEmpty(&list));
    EXPECT_EQ(list.lh_TailPred, (Node *)&list);
}

TEST_F(ListFixture, InsertAtEveryPlace)
{
    AddTail(&list, &a);
    AddTail(&list, &b);
    Insert(&list, &c, nullptr);
    EXPECT_EQ(names(&list), "cab") << "NULL predecessor inserts at the head";
    Insert(&list, &d, &a);
    EXPECT_EQ(names(&list), "cadb") << "after a real node";
    // d has to leave the list before it is inserted again: a node has one pair of links, so it can
    // be in one place only.
    Remove(&d);
    // Seen as a node, the address of lh_Tail is the tail sentinel. Nothing may follow it, so the
    // call has to put d in front of it instead, which gives "cabd".
    Insert(&list, &d, (Node *)&list.lh_Tail);
    EXPECT_EQ(names(&list), "cabd") << "the tail sentinel as predecessor appends";
    EXPECT_EQ(namesBackwards(&list), "dbac");
}

// These types carry the links without type, priority or name, so the order is checked by address.
// The list calls have to return the matching node type as well.
TEST(MinList, WorksThroughTheSameCalls)
{
    MinList list;
    MinNode n[3];
    NewList(&list);
    EXPECT_TRUE(IsListEmpty(&list));
    for (MinNode &node : n)
        AddTail(&list, &node);
    int count = 0;
    for (MinNode *m = GetHead(&list); m; m = GetSucc(m))
        EXPECT_EQ(m, &n[count++]);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(GetPred(&n[0]), nullptr);
    EXPECT_EQ(GetSucc(&n[2]), nullptr);
    EXPECT_EQ(RemHead(&list), &n[0]);
    EXPECT_EQ(RemTail(&list), &n[2]);
    EXPECT_EQ(RemHead(&list), &n[1]);
    EXPECT_EQ(RemHead(&list), nullptr);
}

// ---- Tag lists ---------------------------------------------------------------------

constexpr Tag T1 = TAG_USER + 1, T2 = TAG_USER + 2, T3 = TAG_USER + 3, T4 = TAG_USER + 4;

// Collects the tags a caller would see. NextTagItem moves the cursor past the item it returns and
// resolves control tags on the way, so none of them appears in the result. At the end the cursor
// itself becomes NULL, which is what lets a further call return NULL again.
std::vector<Tag> walk(const TagItem *list)
{
    std::vector<Tag> seen;
    TagItem *cursor = (TagItem *)list;
    while (TagItem *item = NextTagItem(&cursor))
        seen.push_back(item->ti_Tag);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(NextTagItem(&cursor), nullptr) << "a finished walk stays finished";
    return seen;
}

TEST(TagLists, WalkHonoursControlTags)
{
    TagItem tail[] = {{T3, 30}, {TAG_IGNORE, 0}, {T4, 40}, {TAG_DONE, 0}};
    // The count 2 covers the pairs behind the TAG_SKIP item, here T2 and T3, so the walk goes from
    // T1 straight to T4.
    TagItem skipped[] = {{T1, 1}, {TAG_SKIP, 2}, {T2, 2}, {T3, 3}, {T4, 4}, {TAG_DONE, 0}};
    // The pair {T1, 666} after TAG_MORE is a trap: a walk that came back to this array would
    // report a second T1. The expected order is T1 and T2 from here, then T3 and T4 from tail.
    TagItem chained[] = {{T1, 10}, {TAG_IGNORE, 99}, {T2, 20}, {TAG_MORE, (IPTR)tail}, {T1, 666}};
    TagItem moreToNull[] = {{T1, 1}, {TAG_MORE, 0}};
    TagItem empty[] = {{TAG_DONE, 0}};
    struct Case {
        const char *name;
        const TagItem *list;
        std::vector<Tag> want;
    } cases[] = {
        {"TAG_MORE continues in the next list and never returns", chained, {T1, T2, T3, T4}},
        {"TAG_SKIP skips itself and the given number of pairs", skipped, {T1, T4}},
        {"TAG_MORE with NULL ends the list", moreToNull, {T1}},
        {"TAG_DONE alone", empty, {}},
        {"NULL list", nullptr, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(walk(c.list), c.want) << c.name;
}

TEST(TagLists, FindAndGetLookThroughChains)
{
    TagItem tail[] = {{T3, 30}, {T1, 111}, {TAG_DONE, 0}};
    // T2 stands here twice without being visible: once as the data of TAG_IGNORE, which must not
    // be taken for a tag, and once in the pair that TAG_SKIP passes over. T1 is in both arrays, so
    // a search that ran on would end at tail's 111.
    TagItem head[] = {{TAG_IGNORE, T2}, {T1, 10}, {TAG_SKIP, 1}, {T2, 20}, {TAG_MORE, (IPTR)tail}};
    EXPECT_EQ(FindTagItem(T1, head), &head[1]) << "first match wins";
    EXPECT_EQ(FindTagItem(T3, head), &tail[0]);
    EXPECT_EQ(FindTagItem(T2, head), nullptr) << "tags hidden by TAG_SKIP and TAG_IGNORE are not found";
    EXPECT_EQ(GetTagData(T3, 7, head), 30u);
    EXPECT_EQ(GetTagData(T4, 7, head), 7u);
    EXPECT_EQ(GetTagData(T4, 7, nullptr), 7u);
    auto built = makeTagList(T1, 5, T2, (void *)head, TAG_DONE);
    EXPECT_EQ(GetTagData(T2, 0, built.data()), (IPTR)head);
}

// Every library decides with these whether a text is UTF-8 or Latin-1, so a sequence
// taken wrongly here would draw, wrap and name windows with other letters.
TEST(Utf8, SequencesAreReadAsTheStandardHasThem)
{
    // The refused rows break one rule each: a code above 0x10FFFF, a longer form than the code
    // needs, a surrogate, a missing lead byte or a missing continuation. For example C0 AF would
    // decode to 0x2F, the slash, which has the one-byte form 2F.
    struct Case {
        const char *name;
        std::string bytes;
        ULONG length;  // of the first sequence; 0 = not UTF-8
        ULONG code;
    } cases[] = {
        {"ASCII", "A", 1, 'A'},
        {"the first two-byte character", "\xC2\x80", 2, 0x80},
        {"the last of Latin-1", "\xC3\xBF", 2, 0xFF},
        {"a Euro sign", "\xE2\x82\xAC", 3, 0x20AC},
        {"the last character", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"past the last character", "\xF4\x90\x80\x80", 0, 0},
        {"an overlong slash", "\xC0\xAF", 0, 0},
        {"an overlong three-byte form", "\xE0\x80\xAF", 0, 0},
        {"a surrogate", "\xED\xA0\x80", 0, 0},
        {"a lone continuation byte", "\x80", 0, 0},
        {"a sequence cut short", "\xE2\x82", 0, 0},
        {"a lead byte where a continuation belongs", "\xC3\xC3", 0, 0},
        {"Latin-1 e acute", "caf\xE9", 1, 'c'},
    };
    for (const Case &c : cases) {
        const auto *bytes = reinterpret_cast<const UBYTE *>(c.bytes.data());
        ULONG code = 0;
        // Only the first sequence is measured. So "caf\xE9" gives length 1 and the code of 'c'
        // here, though the text as a whole is not UTF-8; the MarshIsUtf8 checks further down judge
        // whole texts.
        const ULONG length = MarshUtf8Sequence(bytes, ULONG(c.bytes.size()), &code);
        EXPECT_EQ(length, c.length) << c.name;
        if (c.length) {
            EXPECT_EQ(code, c.code) << c.name;
        }
    }
    const auto isUtf8 = [](const std::string &text) {
        return MarshIsUtf8(reinterpret_cast<const UBYTE *>(text.data()), ULONG(text.size()));
    };
    EXPECT_TRUE(isUtf8(""));
    // Octal escapes end after three digits. A hex escape in front of "ber" would swallow the b and
    // the e as further digits.
    EXPECT_TRUE(isUtf8("\303\234ber \342\202\254"));
    EXPECT_FALSE(isUtf8("caf\xE9")) << "Latin-1";
    EXPECT_FALSE(isUtf8("ok \xE2\x82")) << "cut at the end";
}

// Requesters break their lines with this to fit a monitor: a break inside a word or a
// UTF-8 character, or one that never ends, would show a text nobody can read.
TEST(BreakLine, BreaksAtSpacesThenSeparatorsThenCharacters)
{
    // The rows follow the order of preference. With width 12, "in /var/lib/" would just fit, yet
    // the break goes to the space and gives "in" first. Without a space the line ends after the
    // last separator that fits: "/home/user/" is 11 wide and "a/very/long/" exactly 12.
    struct Case {
        const char *name;
        std::string text;
        LONG width;  // in characters: every character is one unit wide
        std::vector<std::string> want;
    } cases[] = {
        {"fits", "short", 5, {"short"}},
        {"at spaces, which go", "the quick  brown fox", 10, {"the quick", "brown fox"}},
        {"after separators", "/home/user/a/very/long/path.gif", 12, {"/home/user/", "a/very/long/", "path.gif"}},
        {"a space before a separator", "in /var/lib/pondquill/x", 12, {"in", "/var/lib/", "pondquill/x"}},
        {"between characters", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"never inside a UTF-8 character",
         "\303\244\303\244\303\244\303\244\303\244",
         2,
         {"\303\244\303\244", "\303\244\303\244", "\303\244"}},
        {"no width: a character a line", "ab c", 0, {"a", "b", "c"}},
        {"empty", "", 3, {""}},
    };
    for (const Case &c : cases) {
        // Measures the bytes from begin up to, but not including, end. Continuation bytes have the
        // form 10xxxxxx and add nothing, so the two bytes 303 244 count as one character.
        const auto measure = [&](std::size_t begin, std::size_t end) {
            LONG characters = 0;
            for (std::size_t at = begin; at < end; at++)
                characters += (UBYTE(c.text[at]) & 0xC0) != 0x80;
            return characters;
        };
        std::vector<std::string> got;
        // The lines come back as byte offsets into the text, end not included, so substr needs the
        // difference. Spaces at a break lie between two ranges: "the quick" ends at 9 and "brown
        // fox" begins at 11.
        for (const auto &[begin, end] : MarshBreakLine(c.text, c.width, measure))
            got.push_back(c.text.substr(begin, end - begin));
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// ---- Memory ------------------------------------------------------------------------

struct MemoryFixture : ::testing::Test {
    // Fault injection is global, so it is switched off here even when a failed ASSERT has left a
    // test early. Otherwise allocations of the next test could be refused.
    void TearDown() override
    {
        MarshFailAllocation(0);
        MarshFailAllocationsOfSize(0);
    }
};

TEST_F(MemoryFixture, ClearFlagZeroFillsAndCountsFollowBlocks)
{
    ULONG blocks = MarshLiveBlocks();
    UQUAD bytes = MarshLiveBytes();
    // Dirty a block and give it back, so that a reused block would show old bytes.
    auto *dirty = (UBYTE *)AllocVec(4096, MEMF_ANY);
    ASSERT_NE(dirty, nullptr);
    memset(dirty, 0xAB, 4096);
    FreeVec(dirty);
    for (ULONG flags : {ULONG(MEMF_CLEAR), MEMF_CLEAR | MEMF_PUBLIC, MEMF_CLEAR | MEMF_CHIP}) {
        auto *p = (UBYTE *)AllocVec(4096, flags);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((IPTR)p % 16, 0u);
        EXPECT_EQ(MarshLiveBlocks(), blocks + 1);
        EXPECT_EQ(MarshLiveBytes(), bytes + 4096);
        int nonZero = 0;
        for (int i = 0; i < 4096; i++)
            nonZero += p[i] != 0;
        EXPECT_EQ(nonZero, 0) << "flags " << flags;
        FreeVec(p);
    }
    EXPECT_EQ(MarshLiveBlocks(), blocks);
    EXPECT_EQ(MarshLiveBytes(), bytes);
    FreeVec(nullptr);
}

TEST_F(MemoryFixture, NthAllocationFailsOnce)
{
    // Counting starts at this call: allocations 1 and 2 succeed, the third gives NULL, and the
    // fourth and fifth succeed again because the failure is used up.
    MarshFailAllocation(3);
    std::vector<bool> got;
    std::vector<APTR> blocks;
    for (int i = 0; i < 5; i++) {
        APTR p = AllocVec(32, MEMF_ANY);
        got.push_back(p != nullptr);
        blocks.push_back(p);
    }
    EXPECT_EQ(got, (std::vector<bool>{true, true, false, true, true}));
    for (APTR p : blocks)
        FreeVec(p);
}

// AllocVec and the records the libraries make for a caller draw from one count, so the
// n-th of an operation is the n-th whatever kind it is.
TEST_F(MemoryFixture, OneCountNumbersAllocationsOfEveryKind)
{
    struct Record {
        // The initial value shows that MarshNewRecord constructs the object; bare memory from an
        // allocator would not hold 7.
        int value = 7;
    };
    const ULONG start = MarshAllocationCount();
    MarshFailAllocation(3);
    APTR first = AllocVec(16, MEMF_ANY);
    std::unique_ptr<Record> second(MarshNewRecord<Record>());
    // Asks whether an allocation of 64 bytes may go ahead, without getting a block. The question
    // itself takes a number, so this call, the third of five, meets the armed failure.
    const BOOL third = MarshAllocationAllowed(64);
    APTR fourth = AllocVec(16, MEMF_ANY);
    std::unique_ptr<Record> fifth(MarshNewRecord<Record>());
    EXPECT_EQ(MarshAllocationCount() - start, 5u) << "refused ones count too";
    EXPECT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->value, 7);
    EXPECT_FALSE(third);
    EXPECT_NE(fourth, nullptr);
    EXPECT_NE(fifth, nullptr) << "a failure comes once";

    MarshFailAllocation(1);
    EXPECT_EQ(MarshNewRecord<Record>(), nullptr) << "a record is refused as a block is";
    MarshFailAllocationsOfSize(sizeof(Record));
    EXPECT_EQ(MarshNewRecord<Record>(), nullptr);
    EXPECT_FALSE(MarshAllocationAllowed(sizeof(Record)));
    EXPECT_TRUE(MarshAllocationAllowed(sizeof(Record) + 1));
    FreeVec(first);
    FreeVec(fourth);
}

TEST_F(MemoryFixture, FailingOneSizeSparesOthersUntilSwitchedOff)
{
    ULONG blocks = MarshLiveBlocks();
    MarshFailAllocationsOfSize(100);
    EXPECT_EQ(AllocVec(100, MEMF_CLEAR), nullptr);
    EXPECT_EQ(AllocVec(100, MEMF_ANY), nullptr);
    APTR other = AllocVec(101, MEMF_ANY);
    EXPECT_NE(other, nullptr);
    EXPECT_EQ(MarshLiveBlocks(), blocks + 1) << "failed allocations are not counted";
    MarshFailAllocationsOfSize(0);
    APTR now = AllocVec(100, MEMF_ANY);
    EXPECT_NE(now, nullptr);
    FreeVec(other);
    FreeVec(now);
    EXPECT_EQ(MarshLiveBlocks(), blocks);
}

TEST_F(MemoryFixture, CopyMemHandlesOverlap)
{
    char buf[] = "abcdefgh";
    // The target overlaps the source from above, so copying upwards byte by byte would overwrite
    // c, d and e before they are read and give "abababah". The second copy has the target below
    // the source, where copying downwards would do the same damage.
    CopyMem(buf, buf + 2, 5);
    EXPECT_STREQ(buf, "ababcdeh");
    CopyMem(buf + 2, buf, 5);
    EXPECT_STREQ(buf, "abcdedeh");
    CopyMem(nullptr, nullptr, 0);
}

TEST(MemoryDeathTest, FreeingForeignMemoryStopsWithAMessage)
{
    // The pointer is aligned to 16 and has 16 bytes of the same array in front of it. EXPECT_DEATH
    // runs the call in a child process and looks for the text in its error output.
    alignas(16) static UQUAD fake[4] = {0, 0, 0, 0};
    EXPECT_DEATH(FreeVec(&fake[2]), "not allocated by AllocVec");
}

}  // namespace

namespace {

// ---- The formatter -----------------------------------------------------------------

void collect(UBYTE ch, APTR data) { static_cast<std::string *>(data)->push_back(char(ch)); }

// The whole output including the NUL, so that a missing or doubled terminator shows.
std::string format(const char *fmt, std::vector<IPTR> args)
{
    std::string out;
    // The count goes along with the arguments so that a format asking for more finds nothing
    // instead of reading past the vector.
    RawDoFmt(fmt, args.data(), ULONG(args.size()), collect, &out);
    return out;
}

TEST(RawDoFmt, ClassicFormatLanguage)
{
    const char *text = "Fernook";
    // Precision cuts first and width pads afterwards: %6.3s makes "Fer" and then puts three spaces
    // in front. Numbers use the low 32 bits of an argument, so 0x1ffffffff becomes 0xffffffff and
    // prints as -1. A sign counts towards the width, which is why -42 in %05ld is "-0042". An
    // unknown conversion takes no argument: in "%q %5y %s" the %s still gets the first one.
    struct Case {
        const char *name;
        const char *format;
        std::vector<IPTR> args;
        std::string want;
    } cases[] = {
        {"plain text", "no conversions", {}, "no conversions"},
        {"string", "<%s>", {(IPTR)text}, "<Fernook>"},
        {"string width", "<%10s>", {(IPTR)text}, "<   Fernook>"},
        {"string left", "<%-10s>", {(IPTR)text}, "<Fernook   >"},
        {"string precision", "<%.4s>", {(IPTR)text}, "<Fern>"},
        {"precision and width", "<%6.3s>", {(IPTR)text}, "<   Fer>"},
        {"precision past the end", "<%.20s>", {(IPTR)text}, "<Fernook>"},
        {"NULL string is empty", "<%s|%3s>", {0, 0}, "<|   >"},
        {"signed long", "%ld %ld", {42, (IPTR)-42}, "42 -42"},
        {"plain d is 32 bits too", "%d", {(IPTR)100000}, "100000"},
        {"low 32 bits taken as signed", "%ld", {(IPTR)0x1ffffffffull}, "-1"},
        {"most negative", "%ld", {(IPTR)(ULONG)0x80000000u}, "-2147483648"},
        {"unsigned", "%lu %u", {(IPTR)(ULONG)-1, 7}, "4294967295 7"},
        {"hex", "%lx %X %x", {0xbeef, 0xbeef, 0}, "beef BEEF 0"},
        {"zero pad", "%05ld|%08lx", {42, 0xabc}, "00042|00000abc"},
        {"zero pad negative", "%05ld", {(IPTR)-42}, "-0042"},
        {"left wins over zero", "%-05ld|", {42}, "42   |"},
        {"width narrower than number", "%2ld", {123456}, "123456"},
        {"char", "%c%c%3c", {'o', 'k', '!'}, "ok  !"},
        {"percent takes no argument", "100%% %s", {(IPTR)text}, "100% Fernook"},
        {"unknown conversion shown as written", "%q %5y %s", {(IPTR)text}, "%q %5y Fernook"},
        {"lone percent at the end", "end%", {}, "end%"},
        {"missing arguments print nothing", "[%s][%ld][%lx][%c]", {}, "[][][][]"},
        {"only the given arguments are read", "%ld %ld %ld", {1, 2}, "1 2 "},
        {"bold first line of the about text", "\33b%s\n\33n\n", {(IPTR) "Pondquill"}, "\33bPondquill\n\33n\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(format(c.format, c.args), c.want + '\0') << c.name << " (format \"" << c.format << "\")";
}

TEST(RawDoFmt, HugeWidthIsClippedAndNullFormatGivesOnlyTheTerminator)
{
    // The width is far too big for 32 bits, so it has to be limited while it is read. The result
    // is 65534 spaces, the digit 1 and the NUL, 65536 characters together.
    std::string out = format("%99999999999999999999d", {1});
    EXPECT_EQ(out.size(), 0xffffu + 1) << "one field of the clipped width and the NUL";
    EXPECT_EQ(out.substr(out.size() - 2), std::string("1") + '\0');
    std::string none;
    RawDoFmt(nullptr, nullptr, 0, collect, &none);
    EXPECT_EQ(none, std::string(1, '\0'));
}

// ---- The library registry ----------------------------------------------------------

struct LibraryFixture : ::testing::Test {
    // Overrides are global as well. The empty string drops them, while nullptr would read the
    // variable again.
    void TearDown() override
    {
        unsetenv("MARSH_LIBS");
        MarshSetLibraryOverrides("");
    }
};

TEST_F(LibraryFixture, VersionsDecideWhatOpens)
{
    MarshSetLibraryOverrides("");
    // clang-format off
    struct Case {
        // Names match with their case, so "DOS.LIBRARY" does not open even at version 0, which
        // would accept any version.
        const char *name;
        ULONG version;
        bool opens;
    } cases[] = {
        {"exec.library", 50, true},       {"dos.library", 50, true},        {"dos.library", 51, false},
        {"utility.library", 37, true},    {"locale.library", 37, true},     {"icon.library", 37, true},
        {"graphics.library", 37, true},   {"layers.library", 37, true},     {"iffparse.library", 37, true},
        {"datatypes.library", 37, true},  {"rexxsyslib.library", 37, true}, {"asyncio.library", 45, true},
        {"asyncio.library", 46, false},   {"cybergraphics.library", 41, true},
        {"nonesuch.library", 0, false},   {"DOS.LIBRARY", 0, false},
    };
    // clang-format on
    for (const Case &c : cases) {
        Library *base = OpenLibrary(c.name, c.version);
        EXPECT_EQ(base != nullptr, c.opens) << c.name << " version " << c.version;
        if (base) {
            EXPECT_STREQ(base->lib_Node.ln_Name, c.name);
            EXPECT_GE(base->lib_Version, c.version);
            EXPECT_EQ(base->lib_Node.ln_Type, NT_LIBRARY);
        }
        CloseLibrary(base);
    }
    EXPECT_EQ(OpenLibrary(nullptr, 0), nullptr);
}

TEST_F(LibraryFixture, OpenCountsAndExecBase)
{
    Library *first = OpenLibrary("graphics.library", 37);
    Library *second = OpenLibrary("graphics.library", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // Taken as a starting value, since others may hold the library too; the checks look only at
    // the difference.
    LONG count = first->lib_OpenCnt;
    CloseLibrary(second);
    EXPECT_EQ(first->lib_OpenCnt, count - 1);
    CloseLibrary(first);
    EXPECT_EQ(first->lib_OpenCnt, count - 2);
    Library *exec = OpenLibrary("exec.library", 0);
    EXPECT_EQ(exec, &AbsExecBase->LibNode);
    CloseLibrary(exec);
    EXPECT_EQ(AbsExecBase->LibNode.lib_Version, 50);
}

int openHooksRun = 0;
void countOpenHook() { openHooksRun++; }

// The hook runs when the library is opened while nobody holds it: not for a second
// opener, not for an open that fails, again once every opener has closed it.
TEST_F(LibraryFixture, AHookRunsWhenALibraryIsOpenedThatNobodyHolds)
{
    MarshWhenLibraryOpens("rexxsyslib.library", countOpenHook);
    openHooksRun = 0;
    Library *first = OpenLibrary("rexxsyslib.library", 37);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(openHooksRun, 1) << "the first open";
    Library *second = OpenLibrary("rexxsyslib.library", 0);
    EXPECT_EQ(openHooksRun, 1) << "a second opener";
    EXPECT_EQ(OpenLibrary("rexxsyslib.library", 99), nullptr);
    EXPECT_EQ(openHooksRun, 1) << "an open that failed";
    Library *other = OpenLibrary("layers.library", 0);
    EXPECT_EQ(openHooksRun, 1) << "another library";
    CloseLibrary(other);
    CloseLibrary(second);
    CloseLibrary(first);
    // No opener is left at this point, so this counts as a first open again; the outer call closes
    // the library at once.
    CloseLibrary(OpenLibrary("rexxsyslib.library", 0));
    EXPECT_EQ(openHooksRun, 2) << "an open after every opener closed it";
    MarshWhenLibraryOpens("rexxsyslib.library", nullptr);
    CloseLibrary(OpenLibrary("rexxsyslib.library", 0));
    EXPECT_EQ(openHooksRun, 2) << "a hook taken away";
}

TEST_F(LibraryFixture, OverridesMakeLibrariesMissingOrOld)
{
    // Spaces around names, signs and commas do not matter, and an entry that cannot be read is
    // passed over without losing those after it: with
    // "garbage,dos.library=old,icon.library=missing" dos.library keeps version 50 and icon.library
    // still goes missing. A number can raise a version as well, so dos.library=60 opens for 55.
    struct Case {
        const char *settings;
        const char *name;
        ULONG version;
        bool opens;
    } cases[] = {
        {"iffparse.library=missing", "iffparse.library", 0, false},
        {"iffparse.library=missing", "datatypes.library", 37, true},
        {"iffparse.library=missing,muimaster.library=18", "graphics.library", 37, true},
        {" graphics.library = 36 , layers.library=missing ", "graphics.library", 37, false},
        {" graphics.library = 36 , layers.library=missing ", "graphics.library", 36, true},
        {" graphics.library = 36 , layers.library=missing ", "layers.library", 37, false},
        {"dos.library=60", "dos.library", 55, true},
        {"garbage,dos.library=old,icon.library=missing", "dos.library", 50, true},
        {"garbage,dos.library=old,icon.library=missing", "icon.library", 37, false},
        {"", "iffparse.library", 37, true},
    };
    for (const Case &c : cases) {
        // Each call replaces the settings of the row before, so the last row, with an empty text,
        // finds iffparse.library back again.
        MarshSetLibraryOverrides(c.settings);
        Library *base = OpenLibrary(c.name, c.version);
        EXPECT_EQ(base != nullptr, c.opens) << "\"" << c.settings << "\": " << c.name << " " << c.version;
        CloseLibrary(base);
    }
    MarshSetLibraryOverrides("asyncio.library=41");
    Library *async = OpenLibrary("asyncio.library", 0);
    ASSERT_NE(async, nullptr);
    EXPECT_EQ(async->lib_Version, 41) << "the base reports the version it was made to have";
    CloseLibrary(async);
}

TEST_F(LibraryFixture, EnvironmentIsReadAgainOnRequest)
{
    // setenv only changes the variable. The call with nullptr after it makes the registry take up
    // the new value, and the second such call, after unsetenv, drops the override again.
    setenv("MARSH_LIBS", "cybergraphics.library=missing", 1);
    MarshSetLibraryOverrides(nullptr);
    EXPECT_EQ(OpenLibrary("cybergraphics.library", 0), nullptr);
    unsetenv("MARSH_LIBS");
    MarshSetLibraryOverrides(nullptr);
    Library *base = OpenLibrary("cybergraphics.library", 41);
    EXPECT_NE(base, nullptr);
    CloseLibrary(base);
}

}  // namespace
