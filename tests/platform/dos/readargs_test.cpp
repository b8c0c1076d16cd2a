// ReadArgs: argument lines against the program's template and a few others, each with
// the slots it gives or its fault code; the argv form; "?" answered through a pipe;
// StrToLong.
#include <marsh/dos.h>
#include <marsh/ext/dos.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

// The slots follow this order: GIFFILE is 0, STRINGS 1, SCALE 2, TIMEFACTOR 3, BUBBLEPOS 4 and
// BACKDROP 5. Only GIFFILE has neither /K nor /S, so it alone can take a word without its keyword,
// and a second such word is one too many.
constexpr char PROGRAM_TEMPLATE[] = "GF=GIFFILE,STRINGS/K,SCALE/K/N,TF=TIMEFACTOR/K/N,BP=BUBBLEPOS/K,BD=BACKDROP/S";
// Written into each slot before a parse. It shows whether ReadArgs stored anything there, which a
// zero could not, since zero is also a value for an item that was not given.
constexpr IPTR UNTOUCHED = 0x5a5a5a5a;

// Names of the template's items and how their slots are read, from the template itself.
struct SlotKind {
    std::string name;
    bool number, isSwitch, multiple;
};

// Splits the template at its commas, one entry for each slot in the same order. The name reported
// is the last alias, so "A=ALPHA=FIRST/K/N" becomes FIRST with number set.
std::vector<SlotKind> kindsOf(const std::string &argTemplate)
{
    std::vector<SlotKind> kinds;
    size_t start = 0;
    // With <= an empty item after a final comma is still visited; the step past the comma then
    // puts start beyond the size and ends the loop.
    while (start <= argTemplate.size()) {
        auto comma = argTemplate.find(',', start);
        if (comma == std::string::npos)
            comma = argTemplate.size();
        const std::string item = argTemplate.substr(start, comma - start);
        std::string names = item.substr(0, item.find('/'));
        const std::string modifiers = item.find('/') == std::string::npos ? "" : item.substr(item.find('/'));
        kinds.push_back({names.substr(names.rfind('=') == std::string::npos ? 0 : names.rfind('=') + 1),
                         modifiers.find("/N") != std::string::npos, modifiers.find("/S") != std::string::npos,
                         modifiers.find("/M") != std::string::npos});
        start = comma + 1;
    }
    return kinds;
}

// The filled slots as "NAME=value" words, so that a failing case shows all of them.
std::string describe(const std::string &argTemplate, const IPTR *array)
{
    std::string out;
    const auto kinds = kindsOf(argTemplate);
    for (size_t i = 0; i < kinds.size(); i++) {
        // Both zero and the marker mean that the item was not given, so neither is printed. An
        // empty string is different: its slot holds a pointer, and the item appears as
        // "BUBBLEPOS=".
        if (array[i] == 0 || array[i] == UNTOUCHED)
            continue;
        const SlotKind &kind = kinds[i];
        out += (out.empty() ? "" : " ") + kind.name;
        if (kind.isSwitch)
            continue;
        // A slot never holds the number itself: for /N it is the address of a LONG, otherwise the
        // address of a C string.
        const auto value = [&](IPTR word) {
            return kind.number ? std::to_string(*reinterpret_cast<const LONG *>(word))
                               : std::string(reinterpret_cast<const char *>(word));
        };
        out += "=";
        // A /M slot points to an array of such words ended by a zero word. Its values are joined
        // with bars, as in "FILES=a|b|c".
        if (kind.multiple) {
            for (const IPTR *item = reinterpret_cast<const IPTR *>(array[i]); *item; item++)
                out += (item == reinterpret_cast<const IPTR *>(array[i]) ? "" : "|") + value(*item);
        } else {
            out += value(array[i]);
        }
    }
    return out;
}

// Either the slots or "error N".
std::string parse(const std::string &argTemplate)
{
    // Sixteen slots are more than the templates here use, the longest having six. A template with
    // more items would need a larger array.
    IPTR array[16];
    for (IPTR &slot : array)
        slot = UNTOUCHED;
    // A value no fault uses, so a failure that forgets to set its code shows up as "error -1".
    SetIoErr(-1);
    struct RDArgs *args = ReadArgs(argTemplate.c_str(), array, nullptr);
    if (!args) {
        // After a failure the array must be as it was before the call, with the marker in each
        // slot.
        for (IPTR slot : array)
            if (slot != UNTOUCHED)
                return "a failed parse wrote into the array";
        return "error " + std::to_string(IoErr());
    }
    // The slots point into memory that belongs to the parse, so they are turned into text before
    // FreeArgs releases it.
    std::string result = describe(argTemplate, array);
    FreeArgs(args);
    return result;
}

struct LineCase {
    const char *name;
    const char *argTemplate;
    const char *line;
    std::string want;
};

// Builds the same text as parse does for a failure, so slots and faults can share one expected
// string.
std::string error(LONG code) { return "error " + std::to_string(code); }

// The argument line is state shared by the whole process. TearDown removes the override after each
// case, so that later tests see the program's own arguments again.
class ArgumentLines : public ::testing::TestWithParam<LineCase> {
protected:
    void TearDown() override { MarshSetArgumentLine(nullptr); }
};

TEST_P(ArgumentLines, GiveTheirSlotsOrTheirFault)
{
    const LineCase &c = GetParam();
    MarshSetArgumentLine(c.line);
    EXPECT_EQ(parse(c.argTemplate), c.want) << c.name << ": line [" << c.line << "]";
}

const char *const P = PROGRAM_TEMPLATE;

// The asterisk is the escape sign inside quotes: *" gives a quote, *n a line feed and ** one
// asterisk. Quoting also stops a word from being a keyword, so "SCALE" in quotes becomes the file
// name. An empty value must be quoted: bp="" is accepted, while TF= with nothing after it lacks
// its argument.
INSTANTIATE_TEST_SUITE_P(
    ProgramTemplate, ArgumentLines,
    ::testing::Values(
        LineCase{"nothing", P, "", ""},
        LineCase{"file by position then keyword and number", P, "x.gif SCALE 50", "GIFFILE=x.gif SCALE=50"},
        LineCase{"keywords in any case, KEY=value", P, "scale=50 Tf=3 x.gif", "GIFFILE=x.gif SCALE=50 TIMEFACTOR=3"},
        LineCase{"alias with equals", P, "GF=a.gif", "GIFFILE=a.gif"},
        LineCase{"full name as keyword", P, "giffile a.gif", "GIFFILE=a.gif"},
        LineCase{"aliases and a switch", P, "tf 3 bp right bd", "TIMEFACTOR=3 BUBBLEPOS=right BACKDROP"},
        LineCase{"switch by full name", P, "BACKDROP", "BACKDROP"},
        LineCase{"quoted values", P, "\"my file.gif\" STRINGS \"a b.txt\"", "GIFFILE=my file.gif STRINGS=a b.txt"},
        LineCase{"quoted value after equals", P, "STRINGS=\"a b.txt\" bp=\"\"", "STRINGS=a b.txt BUBBLEPOS="},
        LineCase{"a quoted keyword is a value", P, "\"SCALE\"", "GIFFILE=SCALE"},
        LineCase{"quote escapes", P, "\"a*\"b*nc**\"", "GIFFILE=a\"b\nc*"},
        LineCase{"negative number", P, "SCALE -20", "SCALE=-20"},
        LineCase{"a keyword repeated: the last counts", P, "SCALE 10 SCALE 20", "SCALE=20"},
        LineCase{"an unknown key=value is a positional value", P, "size=3", "GIFFILE=size=3"},
        LineCase{"two positional values", P, "a.gif b.gif", error(ERROR_TOO_MANY_ARGS)},
        LineCase{"unknown word after the file", P, "a.gif WIDTH", error(ERROR_TOO_MANY_ARGS)},
        LineCase{"keyword at the end", P, "x.gif SCALE", error(ERROR_KEY_NEEDS_ARG)},
        LineCase{"text keyword at the end", P, "STRINGS", error(ERROR_KEY_NEEDS_ARG)},
        LineCase{"empty value after equals at the end", P, "TF=", error(ERROR_KEY_NEEDS_ARG)},
        LineCase{"not a number", P, "SCALE abc", error(ERROR_BAD_NUMBER)},
        LineCase{"number with a tail", P, "SCALE 50x", error(ERROR_BAD_NUMBER)},
        LineCase{"number too large", P, "SCALE 99999999999", error(ERROR_BAD_NUMBER)},
        LineCase{"empty quoted number", P, "SCALE \"\"", error(ERROR_BAD_NUMBER)},
        LineCase{"a value for a switch", P, "BD=yes", error(ERROR_TOO_MANY_ARGS)},
        LineCase{"unmatched quote", P, "\"unterminated", error(ERROR_UNMATCHED_QUOTES)},
        LineCase{"unmatched quote after equals", P, "STRINGS=\"open", error(ERROR_UNMATCHED_QUOTES)}));

// With FROM/A/M,TO/A the words a b c first all suit FROM, but TO is required and gets the last
// one, leaving a and b. A single word cannot serve both. /F takes the rest as it stands, with
// quotes and inner blanks, and drops only the blanks at the end. The bad templates are tried with
// an empty line, so the fault comes from the template alone.
INSTANTIATE_TEST_SUITE_P(
    OtherTemplates, ArgumentLines,
    ::testing::Values(
        LineCase{"several values", "FILES/M", "a b c", "FILES=a|b|c"},
        LineCase{"several values, none given", "FILES/M", "", ""},
        LineCase{"a later required slot takes the last value", "FROM/A/M,TO/A", "a b c", "FROM=a|b TO=c"},
        LineCase{"required slot missing", "FROM/A/M,TO/A", "a", error(ERROR_REQUIRED_ARG_MISSING)},
        LineCase{"required missing", "NAME/A,QUIET/S", "quiet", error(ERROR_REQUIRED_ARG_MISSING)},
        LineCase{"required given by keyword", "NAME/A/K,QUIET/S", "NAME=x quiet", "NAME=x QUIET"},
        LineCase{"several numbers", "N/N/M", "1 2 -3", "N=1|2|-3"},
        LineCase{"rest of the line, raw", "CMD/F", "run this \"quoted\"  now  ", "CMD=run this \"quoted\"  now"},
        LineCase{"keyword then rest of the line", "KEY/K,REST/F", "key v the rest", "KEY=v REST=the rest"},
        LineCase{"rest keeps keywords", "REST/F,KEY/K", "a KEY b", "REST=a KEY b"},
        LineCase{"several aliases", "A=ALPHA=FIRST/K/N", "alpha 2", "FIRST=2"},
        LineCase{"first alias", "A=ALPHA=FIRST/K/N", "A=3", "FIRST=3"},
        LineCase{"unknown modifier", "X/Q", "", error(ERROR_BAD_TEMPLATE)},
        LineCase{"empty item", "A,,B", "", error(ERROR_BAD_TEMPLATE)},
        LineCase{"switch with a number", "X/S/N", "", error(ERROR_BAD_TEMPLATE)}));

// The elements arrive already separated, so blanks and quotes in them are plain characters.
// KEY=value is still split when the part before the equals sign is a keyword: SCALE=50 fills
// SCALE, but x=y.gif is a file name since the template has no x.
TEST(ArgumentVector, EachElementIsOneItemWithoutQuotingRules)
{
    struct {
        const char *name;
        std::vector<const char *> items;
        std::string want;
    } const cases[] = {
        {"a name with a blank", {"my file.gif", "SCALE=50"}, "GIFFILE=my file.gif SCALE=50"},
        {"a keyword and its value apart", {"STRINGS", "a b.txt"}, "STRINGS=a b.txt"},
        {"quotes are part of the name", {"\"q\""}, "GIFFILE=\"q\""},
        {"an equals sign in a file name", {"x=y.gif"}, "GIFFILE=x=y.gif"},
        {"too many", {"a", "b"}, error(ERROR_TOO_MANY_ARGS)},
    };
    for (const auto &c : cases) {
        // The call gets a pointer to the vector's own array, which stays alive in the table until
        // the parse below is over.
        MarshSetArgumentVector(static_cast<LONG>(c.items.size()), c.items.data());
        EXPECT_EQ(parse(PROGRAM_TEMPLATE), c.want) << c.name;
    }
    MarshSetArgumentLine(nullptr);
}

TEST(ArgumentVector, DefaultsToTheProcessArguments)
{
    // This test program runs with gtest's own arguments at most; none of them is a
    // value for this template, and no template item is required.
    MarshSetArgumentLine(nullptr);
    IPTR array[2] = {};
    struct RDArgs *args = ReadArgs("REST/F", array, nullptr);
    ASSERT_NE(args, nullptr) << IoErr();
    FreeArgs(args);
}

// Standard input and output replaced by pipes for the length of one test.
class Console {
public:
    // closedInput: standard input is closed instead, as when a program is started
    // without one.
    explicit Console(const std::string &input, bool closedInput = false)
    {
        // The whole input goes into the pipe before anyone reads from it, so it has to fit into
        // the pipe's buffer. The short answers used here do; a very long one would block in write.
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            throw std::runtime_error("pipe");
        if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            throw std::runtime_error("write");
        // With the write end closed, the reader meets the end of the input after the last byte.
        // The case with no answer at all depends on this, as it would otherwise wait forever.
        close(in[1]);
        savedIn_ = dup(STDIN_FILENO);
        savedOut_ = dup(STDOUT_FILENO);
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[0]);
        // Leaves standard output as the only write end of the second pipe, so that restoring it
        // later is enough to end the stream for output().
        close(out[1]);
        output_ = out[0];
        if (closedInput)
            close(STDIN_FILENO);
    }
    ~Console()
    {
        restore();
        close(output_);
    }

    // Puts the real streams back first: while standard output still holds the write end, the loop
    // below would wait for more instead of getting 0. What was written is consumed, so a second
    // call returns an empty string.
    std::string output()
    {
        restore();
        std::string text;
        char buffer[512];
        ssize_t got;
        while ((got = read(output_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(got));
        return text;
    }

private:
    // May run twice, from output() and then from the destructor. The -1 in savedIn_ marks that the
    // streams are already back, which keeps the second run from closing descriptors that may by
    // then belong to something else.
    void restore()
    {
        if (savedIn_ < 0)
            return;
        dup2(savedIn_, STDIN_FILENO);
        dup2(savedOut_, STDOUT_FILENO);
        close(savedIn_);
        close(savedOut_);
        savedIn_ = savedOut_ = -1;
    }
    int savedIn_ = -1, savedOut_ = -1, output_ = -1;
};

TEST(QuestionMark, ShowsTheTemplateAndReadsANewLine)
{
    // Only the first line counts as the answer; the text after it is ignored. Another "?" shows
    // the template again and reads once more, hence the doubled prompt. An end of input, or no
    // standard input at all, acts like an empty line and leaves all slots empty, which this
    // template allows.
    struct {
        const char *name;
        std::string input;
        std::string want;
        std::string wantPrompt;
        bool closedInput = false;
    } const cases[] = {
        {"an answer", "\"a b.gif\" SCALE 40\nnot read\n", "GIFFILE=a b.gif SCALE=40",
         std::string(PROGRAM_TEMPLATE) + ": "},
        {"asked twice", "?\nbd\n", "BACKDROP", std::string(PROGRAM_TEMPLATE) + ": " + PROGRAM_TEMPLATE + ": "},
        {"no answer at all", "", "", std::string(PROGRAM_TEMPLATE) + ": "},
        {"a bad answer", "SCALE\n", error(ERROR_KEY_NEEDS_ARG), std::string(PROGRAM_TEMPLATE) + ": "},
        {"an answer without a line feed", "bd", "BACKDROP", std::string(PROGRAM_TEMPLATE) + ": "},
        {"standard input closed", "", "", std::string(PROGRAM_TEMPLATE) + ": ", true},
    };
    for (const auto &c : cases) {
        MarshSetArgumentLine("?");
        Console console(c.input, c.closedInput);
        const std::string got = parse(PROGRAM_TEMPLATE);
        // Collected before anything is compared, because output() restores standard output. A
        // failure message printed earlier would go into the pipe and be lost.
        EXPECT_EQ(console.output(), c.wantPrompt) << c.name;
        EXPECT_EQ(got, c.want) << c.name;
    }
    MarshSetArgumentLine(nullptr);
}

TEST(ReadArgsRecord, ACallersRecordIsFilledAndKept)
{
    MarshSetArgumentLine("x.gif");
    struct RDArgs mine = {};
    // One slot for each of the template's six items.
    IPTR array[6] = {};
    EXPECT_EQ(ReadArgs(PROGRAM_TEMPLATE, array, &mine), &mine);
    EXPECT_STREQ(reinterpret_cast<const char *>(array[0]), "x.gif");
    // The record lives on the stack, so FreeArgs may release only what ReadArgs attached to it.
    // The cleared rda_Private shows that this was done and that the record itself is still there.
    // The text in array[0] is checked before this call because it belongs to the parse.
    FreeArgs(&mine);
    EXPECT_EQ(mine.rda_Private, nullptr);
    MarshSetArgumentLine(nullptr);
}

// The result counts all characters consumed, with leading blanks and the sign: "  -7x" uses two
// blanks, the minus and one digit, so 4. Without digits straight after the sign, or outside the
// 32-bit range, it is -1 and the value is not written.
TEST(StrToLong, ReadsTheLeadingNumber)
{
    struct {
        const char *text;
        LONG wantUsed;
        LONG wantValue;  // the value stays 77 when no number was read
    } const cases[] = {
        {"42", 2, 42},
        {"  -7x", 4, -7},
        {"\t+3", 3, 3},
        {"2147483647", 10, 2147483647},
        {"-2147483648", 11, -2147483647 - 1},
        {"2147483648", -1, 77},
        {"-2147483649", -1, 77},
        {"", -1, 77},
        {"-", -1, 77},
        {"abc", -1, 77},
        {"- 5", -1, 77},
    };
    for (const auto &c : cases) {
        LONG value = 77;
        EXPECT_EQ(StrToLong(c.text, &value), c.wantUsed) << "[" << c.text << "]";
        EXPECT_EQ(value, c.wantValue) << "[" << c.text << "]";
    }
}

}  // namespace
