// locale and mkcatalog: the language from the environment (a name, never a path),
// catalogs built by the tool and found under PROGDIR: or the current directory, texts
// with NULs and escapes, the platform's own texts in the shape of their originals, and
// broken catalogs (every truncation, malformed chunks, random damage) never opening or
// crashing; the tool's refusals of bad translation files.
#include "tempdir.h"

#include <marsh/dos.h>
#include <marsh/ext/dos.h>
#include <marsh/ext/locale.h>
#include <marsh/locale.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Checks the catalog library and the tool that feeds it as a pair. The fixture's build() writes a
// translation source into a scratch folder and runs the tool on it as a child process, then open()
// asks the library for the result with the language taken from LANG. The tests lean on state that
// belongs to the whole process: the environment variables, the folder behind PROGDIR:, the current
// directory and IoErr. SetUp therefore has to run before build() and open(), and what a test
// changes is put back at its end. Broken catalogs are assembled byte by byte instead, with
// bigEndian() and form().
extern char **environ;

namespace {

using namespace std::string_literals;
using pqtest::TempDir;

// Each entry exercises one rule of the source format. Entry 301 ends in a carriage return and
// newline, and the carriage return must not reach the text. Entry 7 has a blank after its id and
// nothing else. Entry 8 runs over three source lines, so the "#" that starts its second line is
// text, and its closing double backslash is one literal backslash that must not swallow entry 9.
constexpr char TRANSLATION[] =
    "## language deutsch\n"
    "## version 2.3\n"
    "# Menüs\n"
    "100 Pondquill-Fehler\n"
    "204 Q\\0Beenden\n"
    "301 \\33b%s\\n\\33n\\n\\tÜber \\\\ alles\r\n"
    "7 \n"
    "8 Eine Zeile\\n\\\n"
    "# kein Kommentar, \\\n"
    "und weiter\\\\\n"
    "9 zwei\n";

// The status is the tool's exit code, or -1 when it could not be started or was ended by a signal,
// so -1 never equals an expected 0 or 1.
struct ToolRun {
    int status;
    std::string errors;
};

// The tool's stderr goes to a file in the scratch folder and is read back after the child has
// ended, so no pipe can fill up and block it. The file is truncated at each run, which keeps an
// earlier run's messages out of the result.
ToolRun runMkcatalog(const TempDir &dir, const std::vector<std::string> &args)
{
    const std::string errorsFile = dir / "mkcatalog.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The array borrows the character data of args, which outlives the call, and posix_spawn needs
    // the null pointer at its end. The casts only satisfy its signature.
    std::vector<char *> argv = {const_cast<char *>(MKCATALOG)};
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child;
    // A failed posix_spawn leaves -1 here. WIFEXITED is false for that value, so the caller gets
    // -1 rather than a made-up exit code.
    int status = -1;
    if (posix_spawn(&child, MKCATALOG, &actions, nullptr, argv.data(), environ) == 0)
        waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.read("mkcatalog.err")};
}

// Environment variables set for one test and put back afterwards.
class Environment {
public:
    void set(const char *name, const char *value)
    {
        // Only the first change of a name saves the old value. A second set() in the same test
        // would otherwise save the test's own value and restore that.
        if (!saved_.count(name)) {
            // The text is copied at once because a later setenv or unsetenv may invalidate the
            // pointer from getenv. A variable that was not set is kept as nullopt, which is
            // different from one set to an empty string.
            const char *old = getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Environment()
    {
        for (const auto &[name, value] : saved_)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class Catalogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // LC_ALL and LC_MESSAGES come before LANG, so both are removed. A test then picks the
        // language by changing LANG alone, whatever the machine's own settings are.
        MarshSetProgDir(dir.path().c_str());
        environment.set("LC_ALL", nullptr);
        environment.set("LC_MESSAGES", nullptr);
        environment.set("LANG", "de_DE.UTF-8");
    }
    // Runs before the members are destroyed, so PROGDIR: no longer names the scratch folder when
    // dir goes away.
    void TearDown() override { MarshSetProgDir(nullptr); }

    std::string build(const std::string &source, const std::string &output)
    {
        const std::string sourcePath = dir.write("source.ct", source);
        const std::string outputPath = dir / output;
        // The output exists, empty, before the tool runs, so the tool has to fill a file that is
        // already there. An empty return value means that it wrote nothing.
        dir.write(output, "");
        const ToolRun run = runMkcatalog(dir, {sourcePath, outputPath});
        // EXPECT rather than ASSERT, because a function that returns a value cannot use gtest's
        // ASSERT macros. The test goes on after a failed build.
        EXPECT_EQ(run.status, 0) << run.errors;
        return dir.read(output);
    }

    // The null locale stands for the user's language. With "english" as the built-in language the
    // result is null for an English user too, so a test that expects null has to look at IoErr to
    // tell the two cases apart.
    struct Catalog *open(const char *name = "Pondquill.catalog")
    {
        return OpenCatalog(nullptr, name, OC_BuiltInLanguage, "english", TAG_DONE);
    }

    TempDir dir;
    Environment environment;
};

TEST(Languages, ComeFromTheEnvironmentInOrder)
{
    // The first variable that is set and not empty decides: with sv_SE, it_IT and de_DE together
    // the answer is "svenska", while two empty strings let nb_NO through. The territory, the
    // character set and the "@x" suffix play no part.
    struct {
        const char *lcAll, *lcMessages, *lang;
        const char *want;
    } const cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "deutsch"},
        {nullptr, nullptr, "fr_CA", "français"},
        {nullptr, "it_IT.UTF-8", "de_DE.UTF-8", "italiano"},
        {"sv_SE.UTF-8", "it_IT.UTF-8", "de_DE.UTF-8", "svenska"},
        {"", "", "nb_NO.UTF-8@x", "norsk"},
        {nullptr, nullptr, "C", "english"},
        {nullptr, nullptr, "C.UTF-8", "english"},
        {nullptr, nullptr, "POSIX", "english"},
        {nullptr, nullptr, nullptr, "english"},
        {nullptr, nullptr, "en_GB.UTF-8", "english"},
    };
    for (const auto &c : cases) {
        // One object per row, so each row's settings are undone before the next, even when the
        // ASSERT leaves the test early.
        Environment environment;
        environment.set("LC_ALL", c.lcAll);
        environment.set("LC_MESSAGES", c.lcMessages);
        environment.set("LANG", c.lang);
        struct Locale *locale = OpenLocale(nullptr);
        ASSERT_NE(locale, nullptr);
        EXPECT_STREQ(locale->loc_LanguageName, c.want) << (c.lang ? c.lang : "(no LANG)");
        EXPECT_STREQ(locale->loc_PrefLanguages[0], c.want);
        EXPECT_EQ(locale->loc_PrefLanguages[1], nullptr);
        CloseLocale(locale);
    }
    struct Locale *named = OpenLocale("de_AT.UTF-8");
    EXPECT_STREQ(named->loc_LanguageName, "deutsch");
    CloseLocale(named);
    CloseLocale(nullptr);
}

TEST_F(Catalogs, BuiltByTheToolAndFoundUnderProgDir)
{
    build(TRANSLATION, "Catalogs/deutsch/Pondquill.catalog");
    struct Catalog *catalog = open();
    ASSERT_NE(catalog, nullptr) << IoErr();
    EXPECT_STREQ(catalog->cat_Language, "deutsch");
    EXPECT_EQ(catalog->cat_Version, 2);
    EXPECT_EQ(catalog->cat_Revision, 3);
    EXPECT_STREQ(GetCatalogStr(catalog, 100, "Pondquill error"), "Pondquill-Fehler");
    const char *quit = GetCatalogStr(catalog, 204, "Q\0Quit");
    // Compared by length, since a string comparison would stop at the NUL after "Q". The 10 bytes
    // are "Q", a NUL, the seven letters of "Beenden" and the closing NUL.
    EXPECT_EQ(std::string(quit, 10), std::string("Q\0Beenden\0", 10));
    EXPECT_STREQ(GetCatalogStr(catalog, 301, ""), "\33b%s\n\33n\n\tÜber \\ alles");
    EXPECT_STREQ(GetCatalogStr(catalog, 7, "seven"), "") << "an empty translation is a translation";
    EXPECT_STREQ(GetCatalogStr(catalog, 8, ""), "Eine Zeile\n# kein Kommentar, und weiter\\")
        << "a backslash at a line's end goes on at the next; an escaped one does not";
    EXPECT_STREQ(GetCatalogStr(catalog, 9, ""), "zwei");
    EXPECT_STREQ(GetCatalogStr(catalog, 101, "*_OK"), "*_OK") << "a missing id gives the default";
    EXPECT_STREQ(GetCatalogStr(nullptr, 100, "Pondquill error"), "Pondquill error");
    CloseCatalog(catalog);
    CloseCatalog(nullptr);
}

TEST_F(Catalogs, WhichCatalogOpens)
{
    build(TRANSLATION, "Catalogs/Deutsch/pondquill.catalog");
    TempDir elsewhere;
    // build() leaves fr.catalog at the top of this test's own folder, outside Catalogs, where no
    // lookup finds it. Only the copy in the other folder can satisfy a French request.
    elsewhere.write("Catalogs/français/Pondquill.catalog", build("## language français\n100 Erreur\n", "fr.catalog"));

    struct Catalog *catalog = open();
    ASSERT_NE(catalog, nullptr) << "found without regard to case";
    CloseCatalog(catalog);

    environment.set("LANG", "en_US.UTF-8");
    // A value that open() must overwrite: null with IoErr 0 means that no catalog was needed, null
    // with an error code means that one was wanted and not found.
    SetIoErr(-1);
    EXPECT_EQ(open(), nullptr) << "the built-in language needs no catalog";
    EXPECT_EQ(IoErr(), 0);

    environment.set("LANG", "fr_FR.UTF-8");
    SetIoErr(0);
    EXPECT_EQ(open(), nullptr) << "no French catalog in PROGDIR: nor here";
    EXPECT_EQ(IoErr(), ERROR_OBJECT_NOT_FOUND);
    const BPTR there = Lock(elsewhere.path().c_str(), SHARED_LOCK);
    const BPTR old = CurrentDir(there);
    catalog = open();
    // The old directory comes back before the lock on the new one is released, as a locked
    // directory must not be freed while it is current. Both happen before the ASSERT, so a failure
    // cannot leave the process in the wrong folder.
    CurrentDir(old);
    UnLock(there);
    ASSERT_NE(catalog, nullptr) << "found under the current directory";
    EXPECT_STREQ(GetCatalogStr(catalog, 100, ""), "Erreur");
    CloseCatalog(catalog);

    // LANG is still French from here to the end of the test, so a German catalog can open only
    // because the tag or the locale asks for it.
    catalog = OpenCatalog(nullptr, "Pondquill.catalog", OC_Language, "deutsch", TAG_DONE);
    ASSERT_NE(catalog, nullptr) << "the language asked for wins over the user's";
    CloseCatalog(catalog);
    // The file carries version 2.3, so a request for version 3 gets null and the request for
    // version 2 below succeeds.
    EXPECT_EQ(OpenCatalog(nullptr, "Pondquill.catalog", OC_Language, "deutsch", OC_Version, 3, TAG_DONE), nullptr);
    catalog = OpenCatalog(nullptr, "Pondquill.catalog", OC_Language, "deutsch", OC_Version, 2, TAG_DONE);
    EXPECT_NE(catalog, nullptr);
    CloseCatalog(catalog);

    struct Locale *locale = OpenLocale("deutsch");
    catalog = OpenCatalog(locale, "Pondquill.catalog", OC_BuiltInLanguage, "english", TAG_DONE);
    EXPECT_NE(catalog, nullptr) << "a locale given by the caller chooses the language";
    CloseCatalog(catalog);
    CloseLocale(locale);
}

TEST_F(Catalogs, ALanguageIsANameNotAPath)
{
    // PROGDIR: is a folder below the scratch folder; a catalog waits one level up, where
    // "Catalogs/../../outside" would lead.
    const std::string progDir = dir / "program";
    std::filesystem::create_directories(progDir + "/Catalogs");
    MarshSetProgDir(progDir.c_str());
    dir.write("outside/Pondquill.catalog", build("## language x\n100 Falsch\n", "x.catalog"));
    // This copy sits where the plain language name "outside" leads and serves the last check. It
    // also catches "/outside" if that were simply appended to "Catalogs/", because POSIX paths
    // read a doubled slash as one.
    dir.write("program/Catalogs/outside/Pondquill.catalog", dir.read("x.catalog"));

    // Each name is tried by every way a language comes in: LANG through open() and
    // MarshSystemText, the OC_Language tag, and a locale opened by that name.
    for (const char *lang : {"../../outside", "../outside", "..", ".", "de:x", "/outside"}) {
        environment.set("LANG", lang);
        SetIoErr(0);
        struct Catalog *catalog = open();
        EXPECT_EQ(catalog, nullptr) << "LANG=" << lang;
        EXPECT_EQ(IoErr(), ERROR_OBJECT_NOT_FOUND) << "LANG=" << lang;
        CloseCatalog(catalog);
        EXPECT_STREQ(MarshSystemText("Pondquill.catalog", 100, "Right"), "Right") << "LANG=" << lang;
        EXPECT_EQ(OpenCatalog(nullptr, "Pondquill.catalog", OC_Language, lang, TAG_DONE), nullptr) << lang;
        struct Locale *locale = OpenLocale(lang);
        EXPECT_EQ(OpenCatalog(locale, "Pondquill.catalog", TAG_DONE), nullptr) << lang;
        CloseLocale(locale);
    }
    environment.set("LANG", "outside");
    struct Catalog *catalog = open();
    EXPECT_NE(catalog, nullptr) << "a plain name is still a language";
    CloseCatalog(catalog);
}

TEST_F(Catalogs, EveryTextEndsWithTwoNuls)
{
    build("## language deutsch\n1 Q\n2 \n3 ab\\0\n4 abcd\n", "Catalogs/deutsch/Pondquill.catalog");
    struct Catalog *catalog = open();
    ASSERT_NE(catalog, nullptr);
    // The lengths are 1, 0, 3 and 4 bytes. For 0 and 4, rounding up to a multiple of four adds no
    // byte, so padding alone would not supply the two NULs.
    const struct {
        LONG id;
        std::string text;
    } cases[] = {{1, "Q"}, {2, ""}, {3, "ab\0"s}, {4, "abcd"}};
    for (const auto &c : cases) {
        // The default "x" matches none of the four texts, so a missing entry shows up as a
        // failure.
        CONST_STRPTR text = GetCatalogStr(catalog, c.id, "x");
        EXPECT_EQ(std::string(text, c.text.size() + 2), c.text + "\0\0"s) << c.id;
    }
    CloseCatalog(catalog);
}

// The platform's libraries translate their own texts with the user's language, and
// only with translations shaped like the built-in text.
TEST_F(Catalogs, SystemTextsKeepTheShapeOfTheBuiltInText)
{
    build(
        "## language deutsch\n"
        "1 Zahl %ld von %s\n"
        "2 Zahl %s\n"
        "3 \n"
        "4 ab\\0cd\n"
        "5 nur Text\n"
        "6 100%% sicher\n"
        "7 Rest %\n"
        "9 Zahl %2147483647ld von %s\n"
        "10 Zahl %.99ld von %s\n",
        "Catalogs/deutsch/test.catalog");
    // Entry 1 takes a number and then a string, as the built-in text does, so it is used. Entry 2
    // would make a formatter read a number as a string pointer, so the built-in text stays. A lone
    // "%", an embedded NUL and an empty text are turned down too, while the precision in entry 10
    // leaves the arguments alike and passes.
    const struct {
        LONG id;
        const char *builtIn, *want;
    } cases[] = {
        {1, "number %ld of %s", "Zahl %ld von %s"},
        {2, "number %ld", "number %ld"},
        {3, "empty", "empty"},
        {4, "with a NUL", "with a NUL"},
        {5, "plain text", "nur Text"},
        {6, "100%% sure", "100%% sicher"},
        {7, "rest", "rest"},
        {8, "not in the catalog", "not in the catalog"},
        {9, "number %ld of %s", "number %ld of %s"},  // a width that no text needs
        {10, "number %ld of %s", "Zahl %.99ld von %s"},
    };
    // An arbitrary value that has to survive the whole loop, the lookups that fall back to the
    // built-in text included.
    SetIoErr(1234);
    for (const auto &c : cases)
        EXPECT_STREQ(MarshSystemText("test.catalog", c.id, c.builtIn), c.want) << c.id;
    EXPECT_EQ(IoErr(), 1234) << "a looked-up text leaves IoErr alone";
    EXPECT_STREQ(MarshSystemText("missing.catalog", 1, "built in"), "built in");
    environment.set("LANG", "C");
    EXPECT_STREQ(MarshSystemText("test.catalog", 5, "plain text"), "plain text");
}

// dos's fault texts come from its platform catalog: every text of the German one is
// used as it stands, a number without a text of its own keeps its number.
TEST_F(Catalogs, FaultTextsAreInTheUsersLanguage)
{
    std::ifstream source(DOS_GERMAN_CT);
    ASSERT_TRUE(source) << DOS_GERMAN_CT;
    const std::string text((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    build(text, "Catalogs/deutsch/dos.catalog");
    std::istringstream lines(text);
    int checked = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] < '1' || line[0] > '9')
            continue;  // settings, comments and the text for other numbers (0)
        // stol stops at the blank after the id, and the rest of the line is compared as written.
        // Escapes are not decoded here, so an entry that uses one would not match.
        const LONG code = std::stol(line);
        const std::string want = line.substr(line.find(' ') + 1);
        char buffer[200];
        Fault(code, nullptr, buffer, sizeof buffer);
        EXPECT_EQ(buffer, want) << code;
        Fault(code, "Pondquill", buffer, sizeof buffer);
        EXPECT_EQ(buffer, "Pondquill: " + want) << code;
        checked++;
    }
    // Without this the test would pass on a file in which the loop found no entry at all.
    EXPECT_GT(checked, 0);
    char buffer[200];
    Fault(999, nullptr, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Fehler 999");
    // The switch comes after many German lookups, so the next texts must follow the new language
    // and not one remembered from before.
    environment.set("LANG", "C");
    Fault(ERROR_BAD_NUMBER, "Pondquill", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Pondquill: bad number");
    Fault(999, nullptr, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "error 999");
}

// Shifts give the same bytes on any host: 12 becomes 0, 0, 0, 12. The braces build a string of
// exactly four characters, so zero bytes are kept.
std::string bigEndian(uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// The size field counts the four bytes of "CTLG" and the chunks, but not "FORM" or itself. A STRS
// chunk with 12 bytes of data is 20 bytes long, which gives a size of 24 and a file of 32 bytes.
std::string form(const std::string &chunks)
{
    return "FORM" + bigEndian(static_cast<uint32_t>(chunks.size() + 4)) + "CTLG" + chunks;
}

TEST_F(Catalogs, BrokenCatalogsNeverOpen)
{
    const std::string good = build(TRANSLATION, "good.catalog");
    const std::string path = dir / "Catalogs/deutsch/Pondquill.catalog";
    // Runs from the empty file to one byte short of the whole; the complete catalog is left out
    // because it would open.
    for (size_t length = 0; length < good.size(); length++) {
        dir.write("Catalogs/deutsch/Pondquill.catalog", good.substr(0, length));
        struct Catalog *catalog = open();
        EXPECT_EQ(catalog, nullptr) << "cut to " << length << " bytes";
        CloseCatalog(catalog);
    }
    // One entry of 12 bytes: id 1, length 2, then "ab" padded to four bytes. The length does not
    // count the padding.
    const std::string strings = bigEndian(1) + bigEndian(2) + "ab\0\0"s;
    // Each row breaks one thing. In "text beyond its chunk" the chunk honestly holds 12 bytes
    // while its entry claims 50 bytes of text; in "entry header cut" 6 bytes hold the id and only
    // half of the length.
    struct {
        const char *name;
        std::string bytes;
    } const malformed[] = {
        {"not a FORM", "LIST" + good.substr(4)},
        {"not a catalog", good.substr(0, 8) + "ILBM" + good.substr(12)},
        {"FORM larger than the file", "FORM" + bigEndian(0x7fffffff) + good.substr(8)},
        {"FORM too small", "FORM" + bigEndian(2) + "CTLG"},
        {"chunk beyond the FORM", form("STRS" + bigEndian(100) + strings)},
        {"text beyond its chunk", form("STRS" + bigEndian(12) + bigEndian(1) + bigEndian(50) + "ab\0\0"s)},
        {"entry header cut", form("STRS" + bigEndian(6) + bigEndian(1) + "ab")},
        {"chunk header cut", form("STRS" + bigEndian(12) + strings + "LA")},
    };
    for (const auto &m : malformed) {
        dir.write("Catalogs/deutsch/Pondquill.catalog", m.bytes);
        // Cleared so that the code checked below comes from this open(). It also shows that the
        // file was found and rejected, not missed.
        SetIoErr(0);
        struct Catalog *catalog = open();
        EXPECT_EQ(catalog, nullptr) << m.name;
        EXPECT_EQ(IoErr(), ERROR_OBJECT_WRONG_TYPE) << m.name;
        CloseCatalog(catalog);
    }
    // Hand-made but sound: odd chunk padding, an unknown chunk, no LANG, no version.
    dir.write("Catalogs/deutsch/Pondquill.catalog",
              form("XTRA" + bigEndian(3) + "abc\0"s + "STRS" + bigEndian(12) + strings));
    // The unknown chunk has 3 bytes of data and a pad byte that its size leaves out. A reader that
    // skips 3 bytes instead of 4 misses the STRS header and finds no texts.
    struct Catalog *catalog = open();
    ASSERT_NE(catalog, nullptr);
    EXPECT_STREQ(GetCatalogStr(catalog, 1, ""), "ab");
    // With no LANG chunk to read, the language is the one that was asked for.
    EXPECT_STREQ(catalog->cat_Language, "deutsch");
    EXPECT_EQ(catalog->cat_Version, 0);
    CloseCatalog(catalog);
}

TEST_F(Catalogs, RandomDamageNeverCrashes)
{
    const std::string good = build(TRANSLATION, "good.catalog");
    // A fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 random(99);
    for (int round = 0; round < 500; round++) {
        std::string bytes = good;
        // One to four bytes are replaced. A replacement may equal the old byte or strike only a
        // text, so the catalog may still open, and both outcomes are accepted.
        for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; flips--)
            bytes[random() % bytes.size()] = static_cast<char>(random());
        dir.write("Catalogs/deutsch/Pondquill.catalog", bytes);
        struct Catalog *catalog = open();
        if (catalog) {
            // A damaged id or length may lose an entry, and then the default comes back. Null is
            // wrong in either case.
            for (LONG id : {7, 100, 204, 301})
                ASSERT_NE(GetCatalogStr(catalog, id, "x"), nullptr);
        }
        CloseCatalog(catalog);
    }
}

TEST(Mkcatalog, RefusesBadTranslationFilesWithOneLine)
{
    // The reasons name the source as plain "source.ct", since its folder is known only when the
    // case runs.
    struct {
        const char *name;
        std::string source;
        std::string wantReason;
    } const cases[] = {
        {"unknown escape", "## language x\n12 a\\q\n", "source.ct:2: unknown escape \\q"},
        {"backslash at the end", "## language x\n12 a\\\n", "source.ct:2: a backslash ends the line"},
        {"id twice", "## language x\n12 a\n12 b\n", "source.ct:3: id 12 appears twice"},
        {"no id", "## language x\nhello\n", "source.ct:2: an entry starts with its decimal id"},
        {"id glued to text", "## language x\n12abc\n", "source.ct:2: the id must be followed by a blank"},
        {"no language", "12 a\n", "source.ct: no \"## language\" line"},
        {"bad version", "## language x\n## version 1.x\n", "source.ct:2: bad version \"1.x\""},
        {"unknown setting", "## colour red\n", "source.ct:1: unknown setting \"colour\""},
        {"not UTF-8", "## language x\n12 \xff\n", "source.ct:2: not UTF-8"},
    };
    for (const auto &c : cases) {
        TempDir dir;
        const std::string source = dir.write("source.ct", c.source);
        const ToolRun run = runMkcatalog(dir, {source, dir / "out.catalog"});
        EXPECT_EQ(run.status, 1) << c.name;
        // The full path replaces that leading "source.ct" and the rest, such as ":2: unknown
        // escape \q", is kept. Comparing the whole output also rules out a second message.
        EXPECT_EQ(run.errors, "mkcatalog: " + source + c.wantReason.substr(strlen("source.ct")) + "\n") << c.name;
        // Nothing creates the output beforehand here, unlike in build(), so a file at this path
        // could only come from the tool.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.catalog")) << c.name << ": no output";
    }
}

}  // namespace
