// Settings from the shell line and from the icon's tool types, the bubble keyword
// table and copyBounded. Shell cases go through the real argument parser with a line
// set for the test; tool-type cases through an icon file in a temporary directory
// made current, as a desktop start finds it.
#include "shell/settings.h"
#include "shell/globals.h"

#include "tempdir.h"

#include <marsh/dos.h>
#include <marsh/ext/dos.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// What one readSettings call must leave behind. The two names are std::string, so a case can own a
// text built at run time and is compared by content, not by pointer.
struct Want {
    std::string gifName;
    std::string phraseFile;
    LONG scale;
    LONG timeFactor;
    LONG bubblePos;
    ULONG flags;
};

// The result when nothing is given. SF_GIFFILE is already set here, so a case that names a picture
// changes gifName alone, while SCALE, a phrase file and a backdrop must each add their own flag.
const Want DEFAULTS = {"PROGDIR:Fernook.gif", "", 0, 1, 0, SF_GIFFILE};

// Works on a copy, so DEFAULTS stays as it is for the next case. A plain function pointer takes
// only lambdas without captures: the cases with an overlong name can't reach longName and build
// the 255 characters they expect themselves.
Want with(Want want, void (*change)(Want &))
{
    change(want);
    return want;
}

// Every check is an EXPECT, so a case with several wrong fields reports all of them and the table
// goes on; the name in each message tells which case it was.
void expectSettings(const char *name, const struct Settings &got, const Want &want)
{
    EXPECT_EQ(std::string(got.gifName), want.gifName) << name << ": gifName";
    EXPECT_EQ(std::string(got.phraseFile), want.phraseFile) << name << ": phraseFile";
    EXPECT_EQ(got.scale, want.scale) << name << ": scale";
    EXPECT_EQ(got.timeFactor, want.timeFactor) << name << ": timeFactor";
    EXPECT_EQ(got.bubblePos, want.bubblePos) << name << ": bubblePos";
    EXPECT_EQ(got.flags, want.flags) << name << ": flags";
}

class ShellArguments : public ::testing::Test {
protected:
    // The argument line is shared by the whole process. Resetting it here works after a failed
    // test too, so the last case's line isn't left for the next test.
    void TearDown() override { MarshSetArgumentLine(nullptr); }
};

TEST_F(ShellArguments, LinesThatMatchTheTemplate)
{
    const std::string longName(300, 'n');
    // Some cases hang on how words are split. In STRINGS my phrases.txt the blank ends the value:
    // "my" becomes the phrase file and the word left over falls to the picture's name by position.
    // Quotes keep a blank, so "RIGHT " is no keyword, and an unknown bubble position gives 0
    // without making the line fail.
    struct Case {
        const char *name;
        std::string line;
        Want want;
    };
    // clang-format off
    const Case cases[] = {
        {"no arguments", "", DEFAULTS},
        {"a name by position and SCALE 50", "figure.gif SCALE 50",
         with(DEFAULTS, [](Want &w) { w.gifName = "figure.gif"; w.scale = 50; w.flags |= SF_SCALE; })},
        {"the alias GF with =", "GF=other.gif", with(DEFAULTS, [](Want &w) { w.gifName = "other.gif"; })},
        {"STRINGS names the phrase file", "STRINGS my phrases.txt",
         with(DEFAULTS, [](Want &w) { w.gifName = "phrases.txt"; w.phraseFile = "my"; w.flags |= SF_PHRASES; })},
        {"a quoted phrase file", "STRINGS \"my phrases.txt\"",
         with(DEFAULTS, [](Want &w) { w.phraseFile = "my phrases.txt"; w.flags |= SF_PHRASES; })},
        {"TF and a negative factor", "TF=-2", with(DEFAULTS, [](Want &w) { w.timeFactor = -2; })},
        {"TIMEFACTOR in full", "TIMEFACTOR 3", with(DEFAULTS, [](Want &w) { w.timeFactor = 3; })},
        {"a scale that the view will refuse is kept", "SCALE=5000",
         with(DEFAULTS, [](Want &w) { w.scale = 5000; w.flags |= SF_SCALE; })},
        {"BP right", "BP right", with(DEFAULTS, [](Want &w) { w.bubblePos = 1; })},
        {"BP Right", "BP Right", with(DEFAULTS, [](Want &w) { w.bubblePos = 1; })},
        {"BUBBLEPOS=RIGHT", "BUBBLEPOS=RIGHT", with(DEFAULTS, [](Want &w) { w.bubblePos = 1; })},
        {"BP bottom", "BP bottom", with(DEFAULTS, [](Want &w) { w.bubblePos = 2; })},
        {"BP NoNe", "BP NoNe", with(DEFAULTS, [](Want &w) { w.bubblePos = 3; })},
        {"BP Middle", "BP Middle", DEFAULTS},
        {"BP \"RIGHT \"", "BP \"RIGHT \"", DEFAULTS},
        {"BP with an empty value", "BP \"\"", DEFAULTS},
        {"BD", "BD", with(DEFAULTS, [](Want &w) { w.flags |= SF_BACKDROP; })},
        {"BACKDROP among others", "SCALE 200 BACKDROP x.gif",
         with(DEFAULTS, [](Want &w) { w.gifName = "x.gif"; w.scale = 200; w.flags |= SF_SCALE | SF_BACKDROP; })},
        {"a 300-character name is cut to 255", longName,
         with(DEFAULTS, [](Want &w) { w.gifName = std::string(255, 'n'); })},
    };
    // clang-format on
    for (const Case &c : cases) {
        MarshSetArgumentLine(c.line.c_str());
        struct Settings settings;
        // Zeros make each case start alike. They also prove that the default name, the time factor
        // of 1 and SF_GIFFILE come from readSettings, as the zero fill can't supply them.
        std::memset(&settings, 0, sizeof settings);
        EXPECT_TRUE(readSettings(&settings)) << c.name;
        expectSettings(c.name, settings, c.want);
    }
}

// A refused line must show in three ways: a false result, the code in IoErr and the text on
// standard error. Only the form of a number is judged here: "fifty" is refused, while 5000 passes
// in the test above. A keyword that isn't in the template counts as one more plain word, and
// one.gif has already taken the place for it.
TEST_F(ShellArguments, LinesThatDoNotMatchPrintTheFault)
{
    struct Case {
        const char *name;
        const char *line;
        LONG fault;
    };
    const Case cases[] = {
        {"SCALE not a number", "SCALE fifty", ERROR_BAD_NUMBER},
        {"SCALE far too large", "SCALE 99999999999999", ERROR_BAD_NUMBER},
        {"SCALE without its value", "SCALE", ERROR_KEY_NEEDS_ARG},
        {"two names", "one.gif two.gif", ERROR_TOO_MANY_ARGS},
        {"a keyword the template does not hold", "one.gif COLOUR=green", ERROR_TOO_MANY_ARGS},
        {"a switch given a value", "BD=YES", ERROR_TOO_MANY_ARGS},
    };
    for (const Case &c : cases) {
        MarshSetArgumentLine(c.line);
        struct Settings settings;
        std::memset(&settings, 0, sizeof settings);
        ::testing::internal::CaptureStderr();
        const BOOL ok = readSettings(&settings);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(IoErr(), c.fault) << c.name;
        char text[200];
        // The expected text is made by Fault from the same code and heading, so the system's
        // wording isn't repeated here. What readSettings prints has a line feed after it.
        Fault(c.fault, "Pondquill", text, sizeof text);
        EXPECT_EQ(printed, std::string(text) + "\n") << c.name;
    }
}

// A desktop start: the program's icon lies in the directory that start-up made current,
// and the first argument of the start-up message names the program without a path.
class WorkbenchToolTypes : public ::testing::Test {
protected:
    // The order of these members matters: dir is initialised from folder. Members are destroyed
    // after TearDown, so the directory is no longer current and its lock is given back before
    // folder goes.
    pqtest::TempDir folder{"pq-icon"};
    std::string dir = folder.path();
    BPTR dirLock = 0;
    BPTR previousDir = 0;
    struct WBArg programArg = {};
    struct WBStartup startup = {};

    void SetUp() override
    {
        dirLock = Lock(dir.c_str(), SHARED_LOCK);
        // A fatal failure in SetUp keeps the test body from running, so no case reads an icon from
        // some other current directory.
        ASSERT_NE(dirLock, 0u);
        previousDir = CurrentDir(dirLock);
        programArg.wa_Lock = dirLock;
        // Must match the file that writeIcon creates: this name plus ".info". The cast only drops
        // the const of the literal; nothing may write through it.
        programArg.wa_Name = (char *)"Pondquill";
        startup.sm_NumArgs = 1;
        startup.sm_ArgList = &programArg;
        // This global makes readSettings take the icon instead of the shell line. It points into
        // the fixture, so it must not outlive the test.
        wbStartup = &startup;
    }
    void TearDown() override
    {
        wbStartup = nullptr;
        // The old directory becomes current again before the lock is released, because the lock of
        // the current directory must not be freed.
        CurrentDir(previousDir);
        UnLock(dirLock);
    }
    void writeIcon(const std::string &toolTypes)
    {
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before readSettings looks. Opening it also empties the file, and each case replaces the
        // icon of the one before.
        std::ofstream(dir + "/Pondquill.info") << "#icon 1\ntype tool\n" << toolTypes;
    }
};

// Tool types are read more leniently than the shell line: readSettings succeeds in every case.
// SCALE=big leaves the scale at 0 but still sets SF_SCALE, whereas a bad TIMEFACTOR leaves the 1
// and no trace.
TEST_F(WorkbenchToolTypes, ToolTypesOfTheProgramsIcon)
{
    const std::string longName(300, 'g');
    struct Case {
        const char *name;
        std::string toolTypes;
        Want want;
    };
    const Case cases[] = {
        {"an icon without tool types", "", DEFAULTS},
        {"all six",
         "tooltype GIFFILE=a.gif\ntooltype STRINGS=p.txt\ntooltype SCALE=50\n"
         "tooltype TIMEFACTOR=2\ntooltype BUBBLEPOS=bottom\ntooltype BACKDROP\n",
         {"a.gif", "p.txt", 50, 2, 2, SF_GIFFILE | SF_SCALE | SF_BACKDROP | SF_PHRASES}},
        {"BACKDROP=NO still asks for a backdrop", "tooltype BACKDROP=NO\n",
         with(DEFAULTS, [](Want &w) { w.flags |= SF_BACKDROP; })},
        {"a switched-off BACKDROP", "tooltype (BACKDROP)\n", DEFAULTS},
        {"SCALE not a number still counts as given", "tooltype SCALE=big\n",
         with(DEFAULTS, [](Want &w) { w.flags |= SF_SCALE; })},
        {"an absurd SCALE", "tooltype SCALE=99999999999999999999\n",
         with(DEFAULTS, [](Want &w) { w.flags |= SF_SCALE; })},
        {"TIMEFACTOR not a number leaves the default", "tooltype TIMEFACTOR=fast\n", DEFAULTS},
        {"the aliases are no tool types", "tooltype GF=alias.gif\ntooltype TF=9\ntooltype BP=RIGHT\ntooltype BD\n",
         DEFAULTS},
        {"an empty GIFFILE is a given name", "tooltype GIFFILE=\n", with(DEFAULTS, [](Want &w) { w.gifName = ""; })},
        {"a 300-character name is cut to 255", "tooltype GIFFILE=" + longName + "\n",
         with(DEFAULTS, [](Want &w) { w.gifName = std::string(255, 'g'); })},
        {"BUBBLEPOS only as a whole word", "tooltype BUBBLEPOS=RIGHTMOST\n", DEFAULTS},
        {"BUBBLEPOS none", "tooltype BUBBLEPOS=None\n", with(DEFAULTS, [](Want &w) { w.bubblePos = 3; })},
    };
    for (const Case &c : cases) {
        writeIcon(c.toolTypes);
        struct Settings settings;
        std::memset(&settings, 0, sizeof settings);
        EXPECT_TRUE(readSettings(&settings)) << c.name;
        expectSettings(c.name, settings, c.want);
    }
}

TEST_F(WorkbenchToolTypes, WithoutIconOrArgumentsTheDefaultsStand)
{
    struct Settings settings;
    std::memset(&settings, 0, sizeof settings);
    EXPECT_TRUE(readSettings(&settings));
    expectSettings("no icon", settings, DEFAULTS);

    writeIcon("tooltype SCALE=50\n");
    // The icon now asks for a scale of 50, so a result of 0 shows that it wasn't read. sm_NumArgs
    // is still 1: the count alone doesn't prove that there is a list.
    startup.sm_ArgList = nullptr;
    std::memset(&settings, 0, sizeof settings);
    EXPECT_TRUE(readSettings(&settings));
    expectSettings("no argument list", settings, DEFAULTS);
}

// The shell line is not looked at when started from the desktop.
TEST_F(WorkbenchToolTypes, TheShellLineIsIgnored)
{
    writeIcon("tooltype SCALE=70\n");
    // A line that the parser refuses: if it were read, readSettings would return false instead of
    // giving the icon's 70.
    MarshSetArgumentLine("SCALE fifty");
    struct Settings settings;
    std::memset(&settings, 0, sizeof settings);
    EXPECT_TRUE(readSettings(&settings));
    // This fixture's TearDown leaves the argument line alone, so the test resets it itself.
    MarshSetArgumentLine(nullptr);
    Want want = DEFAULTS;
    want.scale = 70;
    want.flags |= SF_SCALE;
    expectSettings("icon", settings, want);
}

// Unknown and empty texts both give 0. The byte 0xD2 is 'R' (0x52) with the top bit set, so a
// comparison that drops that bit would wrongly take the last text for RIGHT.
TEST(BubbleKeyword, WholeTextWithoutRegardToCase)
{
    struct Case {
        const char *text;
        LONG want;
    };
    // clang-format off
    const Case cases[] = {
        {"RIGHT", 1}, {"right", 1}, {"rIgHt", 1}, {"BOTTOM", 2}, {"Bottom", 2}, {"NONE", 3}, {"none", 3},
        {"", 0}, {"Middle", 0}, {"RIGHT ", 0}, {" RIGHT", 0}, {"RIGH", 0}, {"RIGHTS", 0}, {"NON", 0},
        {"CENTRE", 0}, {"BOTTOM\xC0", 0}, {"\xD2IGHT", 0},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(bubblePosFromKeyword(c.text), c.want) << '"' << c.text << '"';
}

TEST(CopyBounded, CopiesAtMostSizeMinusOneAndANul)
{
    struct Case {
        const char *name;
        const char *source;
        LONG size;
        const char *want;     // NULL: nothing may be written
        std::size_t written;  // bytes that may change
    };
    const Case cases[] = {
        {"size 0 writes nothing", "abc", 0, nullptr, 0},
        {"size 1 stores only the NUL", "abc", 1, "", 1},
        {"size 2", "abc", 2, "a", 2},
        {"exactly fits", "abc", 4, "abc", 4},
        {"shorter than the buffer", "abc", 10, "abc", 4},
        {"empty source", "", 5, "", 1},
    };
    for (const Case &c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        copyBounded(buffer, c.source, c.size);
        // With size 0 the buffer holds no NUL at all, and a string comparison would run past its
        // end.
        if (c.want != nullptr) {
            EXPECT_STREQ(buffer, c.want) << c.name;
        }
        // Bytes after the NUL must keep their '#' even inside the given size: "abc" into 10
        // changes 4 bytes, so the rest isn't padded as strncpy would do.
        for (std::size_t i = c.written; i < sizeof buffer; i++)
            EXPECT_EQ(buffer[i], '#') << c.name << ": byte " << i << " written";
    }
}

}  // namespace
