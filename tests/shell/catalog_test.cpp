// Translations: the German catalog built from its translation file by mkcatalog into a
// temporary program folder and opened as the user's language, the version check of
// openCatalog, and the guards that keep a translation with other % conversions, or a
// menu text that is not "key, NUL, label", from being used (down to the menu strip
// the toolkit makes of them).
#include "shell/format.h"
#include "shell/globals.h"
#include "shell/localizemenu.h"
#include "shell/showerror.h"
#include "shell/strings.h"

#include "tempdir.h"

#include <marsh/dos.h>
#include <marsh/ext/display.h>
#include <marsh/ext/dos.h>
#include <marsh/locale.h>
#include <marsh/muimaster.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Gives the expected value for a text that was refused, taken from the table itself. It returns
// null for an id the table lacks, and the caller makes a std::string of the result, so it must
// pass an id that is in the table.
CONST_STRPTR builtinText(LONG id)
{
    for (const struct StringEntry &entry : stringTable)
        if (entry.id == id)
            return entry.text;
    return nullptr;
}

// Fixture that makes a temporary program folder with Catalogs/deutsch in it and sets the language
// to German. A test first builds a catalog there, then opens it into the global catalog, which
// getString reads. TearDown closes it and clears the pointer, so that the next test does not read
// through a closed catalog.
class GermanUser : public ::testing::Test {
protected:
    // Members are initialised in the order of declaration, so folder must stay ahead of progDir,
    // which takes its path.
    pqtest::TempDir folder{"pq-catalog"};
    std::string progDir = folder.path();
    std::string catalogDir;

    void SetUp() override
    {
        catalogDir = progDir + "/Catalogs/deutsch";
        // mkdir makes one level at a time, so Catalogs has to exist before deutsch.
        ASSERT_EQ(mkdir((progDir + "/Catalogs").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(catalogDir.c_str(), 0700), 0);
        MarshSetProgDir(progDir.c_str());
        // LC_ALL and LC_MESSAGES take precedence over LANG, so a value left in the environment
        // would defeat the German setting below.
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "de_DE.UTF-8", 1);
    }
    void TearDown() override
    {
        CloseCatalog(catalog);
        catalog = nullptr;
        MarshSetProgDir(nullptr);
        setenv("LANG", "C", 1);
    }
    // Builds Catalogs/deutsch/Pondquill.catalog from a translation file.
    void buildCatalog(const std::string &source)
    {
        // The quotes keep a path with blanks in one piece for the shell; the paths must hold no
        // single quote themselves.
        const std::string command = std::string("'") + PQ_MKCATALOG + "' '" + source + "' '" + catalogDir +
                                    "/Pondquill.catalog'";
        // In a helper, ASSERT leaves only the helper. The test goes on and stops at its own check
        // that the catalog opened.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    void buildCatalogFrom(const std::string &text)
    {
        const std::string source = progDir + "/source.ct";
        // The unnamed stream is destroyed at the end of the statement, which writes out and closes
        // the file before mkcatalog reads it.
        std::ofstream(source, std::ios::binary) << text;
        buildCatalog(source);
    }
};

TEST_F(GermanUser, EveryTextIsTranslated)
{
    buildCatalog(PQ_GERMAN_CT);
    catalog = openCatalog("Pondquill.catalog", 0, 0);
    ASSERT_NE(catalog, nullptr);
    struct Case {
        LONG id;
        std::string want;
    };
    // clang-format off
    const Case cases[] = {
        {MSG_ERROR_TITLE, "Pondquill-Fehler"},
        {MSG_MENU_PROJECT, "Projekt"},
        {MSG_MENU_ABOUT, std::string("?\0Über...", 10)},
        {MSG_MENU_QUIT, std::string("Q\0Beenden", 9)},
        {MSG_MENU_PAUSE, std::string("P\0Pause", 7)},
        {MSG_MENU_AUTOSTART, std::string("L\0Beim Anmelden starten", 23)},
        {MSG_MENU_STAYINFRONT, std::string("F\0Im Vordergrund bleiben", 24)},
        {MSG_ABOUT_TITLE, "Über Pondquill"},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(std::string(getString(c.id), c.want.size() + 1), c.want + '\0') << "id " << c.id;
    // Every id has its own translation, and none was refused for its conversions.
    for (const struct StringEntry &entry : stringTable) {
        CONST_STRPTR translated = GetCatalogStr(catalog, entry.id, nullptr);
        ASSERT_NE(translated, nullptr) << "id " << entry.id << " is not translated";
        EXPECT_EQ(getString(entry.id), translated) << "id " << entry.id << " was refused";
    }
    EXPECT_STREQ(getString(402), "");
}

TEST_F(GermanUser, FormatsTheAboutTextWithItsOneArgument)
{
    buildCatalog(PQ_GERMAN_CT);
    catalog = openCatalog("Pondquill.catalog", 0, 0);
    ASSERT_NE(catalog, nullptr);
    char buffer[512];
    const LONG length = formatBounded(buffer, sizeof buffer, getString(MSG_ABOUT_TEXT), "Pondquill 0.8");
    EXPECT_EQ(LONG(std::strlen(buffer)), length);
    // rfind with position 0 tests whether the text starts with the given one. \33 is the escape
    // character in octal.
    EXPECT_EQ(std::string(buffer).rfind("\33bPondquill 0.8\n\33n\n", 0), 0u) << buffer;
}

TEST_F(GermanUser, FormatsWithOtherConversionsFallBackToTheBuiltinText)
{
    buildCatalogFrom(
        "## language deutsch\n"
        "100 Fehler in %s\n"
        "102 Speicher %ld\n"
        "103 Ganz 100%% kaputt.\n"
        "204 Q\\0Beenden\n"
        "301 \\33b%s %s\\n\n"
        "302 %\n");
    catalog = openCatalog("Pondquill.catalog", 0, 0);
    ASSERT_NE(catalog, nullptr);
    struct Case {
        const char *name;
        LONG id;
        std::string want;
    };
    // Only texts that are formats (their built-in one has conversions) must keep the
    // built-in's conversions; the others are never formatted, so a % in them is text.
    const Case cases[] = {
        {"a text that is no format may hold a %s", MSG_ERROR_TITLE, "Fehler in %s"},
        {"or a %ld", MSG_ERROR_NOMEMORY, "Speicher %ld"},
        {"a literal percent sign is no conversion", MSG_ERROR_LIBRARY, "Ganz 100%% kaputt."},
        {"a menu text", MSG_MENU_QUIT, std::string("Q\0Beenden", 9)},
        {"a format with a second %s", MSG_ABOUT_TEXT, builtinText(MSG_ABOUT_TEXT)},
        {"a lone % in a text that is no format", MSG_ABOUT_OK, "%"},
        {"an id the catalog lacks", MSG_ERROR_CLASSES, "Can't create MUI classes."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(std::string(getString(c.id), c.want.size()), c.want) << c.name;
}

TEST_F(GermanUser, MisshapenTextsFallBackToTheBuiltinText)
{
    // The lone key is the catalog's last text, so nothing of the catalog lies behind it.
    buildCatalogFrom(
        "## language deutsch\n"
        "200 \n"
        "201 Über...\n"
        "202 !\\0\n"
        "203 \\0Verbergen\n"
        "204 Q\\0Beenden\n"
        "205 \\0Einstellungen\n"
        "206 SX\\0Position merken\n"
        "207 Ü\\0Position vergessen\n"
        "208  \\0MUI...\n"
        "209 P\n");
    catalog = openCatalog("Pondquill.catalog", 0, 0);
    ASSERT_NE(catalog, nullptr);
    const auto item = [](const char *key, const char *label) { return key + std::string(1, '\0') + label; };
    struct Case {
        const char *name;
        LONG id;
        std::string want;
    };
    const Case cases[] = {
        {"an empty title", MSG_MENU_PROJECT, "Project"},
        {"a label without its key", MSG_MENU_ABOUT, item("?", "About...")},
        {"a key without its label", MSG_MENU_ABOUTMUI, item("!", "About MUI...")},
        {"an empty key", MSG_MENU_HIDE, item("H", "Hide")},
        {"a sound item", MSG_MENU_QUIT, item("Q", "Beenden")},
        {"a title that starts with a NUL", MSG_MENU_PREFERENCES, "Preferences"},
        {"a key of two characters", MSG_MENU_SNAPSHOT, item("S", "Snapshot")},
        {"a key no ASCII key gives", MSG_MENU_UNSNAPSHOT, item("U", "Unsnapshot")},
        {"a blank key", MSG_MENU_MUIPREFS, item("M", "MUI...")},
        {"a lone key", MSG_MENU_PAUSE, item("P", "Pause")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(std::string(getString(c.id), c.want.size() + 1), c.want + '\0') << c.name;

    // The toolkit splits the texts of a localized table into keys and labels.
    struct NewMenu menu[] = {
        {NM_TITLE, (CONST_STRPTR)MSG_MENU_PROJECT, nullptr, 0, 0, nullptr},
        {NM_ITEM, (CONST_STRPTR)MSG_MENU_QUIT, nullptr, 0, 0, (APTR)MSG_MENU_QUIT},
        {NM_ITEM, (CONST_STRPTR)MSG_MENU_PAUSE, nullptr, 0, 0, (APTR)MSG_MENU_PAUSE},
        {NM_ITEM, (CONST_STRPTR)MSG_MENU_ABOUTMUI, nullptr, 0, 0, (APTR)MSG_MENU_ABOUTMUI},
        {NM_END, nullptr, nullptr, 0, 0, nullptr},
    };
    localizeMenu(menu);
    Object *strip = MUI_MakeObject(MUIO_MenustripNM, menu, MUIO_MenustripNM_CommandKeyCheck);
    ASSERT_NE(strip, nullptr);
    const struct {
        LONG id;
        const char *label, *key;
    } items[] = {{MSG_MENU_QUIT, "Beenden", "Q"},
                 {MSG_MENU_PAUSE, "Pause", "P"},
                 {MSG_MENU_ABOUTMUI, "About MUI...", "!"}};
    for (const auto &item : items) {
        auto *found = (Object *)DoMethod(strip, MUIM_FindUData, IPTR(item.id));
        ASSERT_NE(found, nullptr) << item.id;
        IPTR label = 0, key = 0;
        GetAttr(MUIA_Menuitem_Title, found, &label);
        GetAttr(MUIA_Menuitem_Shortcut, found, &key);
        EXPECT_STREQ((CONST_STRPTR)label, item.label) << item.id;
        EXPECT_STREQ((CONST_STRPTR)key, item.key) << item.id;
    }
    MUI_DisposeObject(strip);
}

// The simple requester drops the toolkit's escapes from a translated message and shows
// a "%" in it as it stands: the message is never used as a format.
TEST_F(GermanUser, SystemRequesterShowsTheTranslationAsItStands)
{
    buildCatalogFrom(
        "## language deutsch\n"
        "100 Pondquill-Fehler\n"
        "101 *_Gut\n"
        "103 \\33bFett\\33n und 100%% sicher\\33\n");
    catalog = openCatalog("Pondquill.catalog", 0, 0);
    ASSERT_NE(catalog, nullptr);
    struct Library stand = {};
    IntuitionBase = &stand;
    DOSBase = &stand;
    ::testing::internal::CaptureStderr();
    showError(MSG_ERROR_LIBRARY);
    ::testing::internal::GetCapturedStderr();
    IntuitionBase = nullptr;
    DOSBase = nullptr;
    const std::vector<MarshRecordEntry> records = MarshRecords();
    ASSERT_FALSE(records.empty());
    ASSERT_EQ(records.back().kind, "requester");
    const std::string *title = records.back().find("title");
    const std::string *body = records.back().find("body");
    const std::string *buttons = records.back().find("buttons");
    ASSERT_TRUE(title && body && buttons);
    EXPECT_EQ(*title, "Pondquill-Fehler");
    EXPECT_EQ(*body, "Fett und 100%% sicher");
    EXPECT_EQ(*buttons, "_Gut");

    // The toolkit's requester takes the translation whole; without a display it shows
    // it as text, as a user reads it: no escapes, no default or shortcut marks.
    MUIMasterBase = &stand;
    ::testing::internal::CaptureStderr();
    showError(MSG_ERROR_LIBRARY);
    const std::string toolkit = ::testing::internal::GetCapturedStderr();
    MUIMasterBase = nullptr;
    EXPECT_EQ(toolkit, "Pondquill-Fehler\nFett und 100%% sicher\n[Gut]\n");
}

TEST_F(GermanUser, VersionCheck)
{
    buildCatalogFrom("## language deutsch\n## version 2.3\n100 Fehler\n");
    struct Case {
        LONG version;
        LONG revision;
        bool opens;
    };
    // The version decides first and the revision only on a tie. Catalog 2.3 meets a minimum of 1.9
    // although 3 is less than 9, but not 2.4 or 3.0.
    const Case cases[] = {{0, 0, true}, {2, 3, true}, {1, 9, true}, {2, 2, true}, {2, 4, false}, {3, 0, false}};
    for (const Case &c : cases) {
        struct Catalog *opened = openCatalog("Pondquill.catalog", c.version, c.revision);
        EXPECT_EQ(opened != nullptr, c.opens) << "minimum " << c.version << "." << c.revision;
        // For a refused version this passes null, which CloseCatalog has to accept.
        CloseCatalog(opened);
    }
}

TEST_F(GermanUser, EnglishUsersGetNoCatalog)
{
    // The German catalog is built all the same, so that the language alone explains why none is
    // opened.
    buildCatalog(PQ_GERMAN_CT);
    setenv("LANG", "C", 1);
    catalog = openCatalog("Pondquill.catalog", 0, 0);
    EXPECT_EQ(catalog, nullptr);
    EXPECT_STREQ(getString(MSG_ERROR_TITLE), "Pondquill error");
}

}  // namespace
