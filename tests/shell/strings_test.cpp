// The built-in string table (the shape of each kind of text) and its lookup without a
// catalog (catalog_test.cpp has the translations), the comparison of
// format conversions that guards translations, the bounded formatter and the text
// preparation of the error requester's simple form.
#include "shell/strings.h"
#include "shell/format.h"
#include "shell/globals.h"
#include "shell/localizemenu.h"
#include "shell/requesttext.h"

#include <marsh/muimaster.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Strictly rising ids rule out duplicates as well as disorder. The second loop then finds every
// entry through getString and compares pointers, so the table's own text must come back, not a
// copy.
TEST(StringTable, SortedWithUniqueIds)
{
    // The lookup halves the table: one entry out of order hides others.
    for (int i = 1; i < STRING_COUNT; i++)
        EXPECT_LT(stringTable[i - 1].id, stringTable[i].id) << "entries " << i - 1 << " and " << i;
    for (int i = 0; i < STRING_COUNT; i++)
        EXPECT_EQ(getString(stringTable[i].id), stringTable[i].text) << "id " << stringTable[i].id;
}

// What each kind of text must be for its use, whatever its words: the menus read a key,
// a NUL and a label from an item and show a title as it is; a button text marks its key
// with an underscore; nothing is empty. The words themselves are the table's.
TEST(StringTable, EveryTextHasTheShapeItsUseNeeds)
{
    // With a catalog open, getString could return a translation, and the comparison with the
    // built-in text would fail for no fault of the table.
    ASSERT_EQ(catalog, nullptr);
    for (const StringEntry &entry : stringTable) {
        SCOPED_TRACE("id " + std::to_string(entry.id));
        // The conversion stops at the first NUL. For an item such as "K", NUL, "Label" this string
        // is just "K", and the label starts two bytes into entry.text.
        const std::string text = entry.text;
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(getString(entry.id), entry.text) << "without a catalog the built-in text";
        // Menu texts are known by their id range alone. A new menu text outside it would go
        // unchecked, and any other text inside it would be held to the shape of an item.
        const bool menu = entry.id >= MSG_MENU_PROJECT && entry.id < MSG_ABOUT_TITLE;
        const bool title = entry.id == MSG_MENU_PROJECT || entry.id == MSG_MENU_PREFERENCES;
        if (menu && !title) {
            // Fatal on purpose: only when the first string is one character long does entry.text +
            // 2 point just past its NUL.
            ASSERT_EQ(text.size(), 1u) << "an item is a key, a NUL and a label";
            EXPECT_TRUE(text[0] > ' ' && text[0] < 0x7F) << "the key is one visible ASCII character";
            EXPECT_GT(std::strlen(entry.text + 2), 0u) << "the label";
        } else if (menu) {
            EXPECT_GT(text.size(), 1u) << "a title has no key";
        }
    }
    for (LONG button : {MSG_ERROR_GADGETS, MSG_ABOUT_OK}) {
        const std::string text = getString(button);
        const std::size_t mark = text.find('_');
        // Must stop the test here: npos + 1 wraps round to 0, and the next check would pass for a
        // text without an underscore.
        ASSERT_NE(mark, std::string::npos) << "button " << button << ": " << text;
        EXPECT_LT(mark + 1, text.size()) << "the underscore marks the key after it";
    }
}

// A caller gets an empty text, never a null pointer, for an id below, between or above those in
// the table. Giving a new text one of these ids makes this test fail.
TEST(GetString, MissingIdsGiveTheEmptyText)
{
    for (LONG id : {0, -1, 4, 99, 106, 150, 212, 303, 402, 0x7FFFFFFF}) {
        CONST_STRPTR got = getString(id);
        ASSERT_NE(got, nullptr) << "id " << id;
        EXPECT_STREQ(got, "") << "id " << id;
    }
}

TEST(GetString, OwnTextsHaveTheirShape)
{
    const std::string description = getString(MSG_APP_DESCRIPTION);
    const std::string author = getString(MSG_APP_AUTHOR);
    const std::string about = getString(MSG_ABOUT_TEXT);
    EXPECT_EQ(description.back(), '!');
    EXPECT_EQ(description.find('\n'), std::string::npos);
    EXPECT_EQ(author.back(), '.');
    EXPECT_NE(author.find("the Pondquill team"), std::string::npos);
    // rfind with position 0 can match only at the very start, so this checks the prefix. In it the
    // '%' has index 2, which is why the search for another one below starts at 3.
    EXPECT_EQ(about.rfind("\33b%s\n\33n\n", 0), 0u) << about;
    EXPECT_NE(about.find("the Pondquill team"), std::string::npos);
    EXPECT_EQ(about.find('%', 3), std::string::npos) << "one conversion only";
}

// A menu table holds ids where texts will be; a bar and an empty key hold none.
TEST(LocalizeMenu, IdsBecomeTextsUpToTheEnd)
{
    // Goes through IPTR so that the number is as wide as a pointer before it becomes one.
    auto id = [](LONG number) { return (CONST_STRPTR)(IPTR)number; };
    struct NewMenu menu[] = {
        {NM_TITLE, id(MSG_MENU_PROJECT), nullptr, 0, 0, nullptr},
        {NM_ITEM, id(MSG_MENU_ABOUT), nullptr, 0, 0, nullptr},
        {NM_ITEM, NM_BARLABEL, nullptr, 0, 0, nullptr},
        {NM_ITEM, id(MSG_MENU_QUIT), id(MSG_APP_TITLE), 0, 0, nullptr},
        {NM_ITEM, id(402), nullptr, 0, 0, nullptr},
        {NM_END, nullptr, nullptr, 0, 0, nullptr},
        {NM_ITEM, id(MSG_MENU_HIDE), nullptr, 0, 0, nullptr},
    };
    // Changes the table in place. The pointers compared below show that labels are getString's own
    // texts, so an item's key and label stay together in one text and nm_CommKey remains null
    // unless it held an id.
    localizeMenu(menu);
    EXPECT_EQ(menu[0].nm_Label, getString(MSG_MENU_PROJECT));
    EXPECT_EQ(menu[1].nm_Label, getString(MSG_MENU_ABOUT));
    EXPECT_EQ(menu[1].nm_CommKey, nullptr);
    // The bar's label is a marker value, not an id; looking it up would turn the bar into an item
    // with an empty text.
    EXPECT_EQ(menu[2].nm_Label, NM_BARLABEL);
    EXPECT_EQ(menu[3].nm_Label, getString(MSG_MENU_QUIT));
    EXPECT_EQ(menu[3].nm_CommKey, getString(MSG_APP_TITLE));
    EXPECT_STREQ(menu[4].nm_Label, "") << "an unknown id becomes the empty text";
    EXPECT_EQ(menu[5].nm_Label, nullptr);
    EXPECT_EQ(menu[6].nm_Label, id(MSG_MENU_HIDE)) << "an entry after NM_END was touched";
}

// Only the kinds of argument and their order count. Flags, width, precision and the 'l' may
// differ, and %% takes no argument, so it matches a text without conversions. A lone '%' at the
// end is refused. A width of 99 passes and one of 100 doesn't.
TEST(FormatConversions, SameSequenceOnly)
{
    struct Case {
        const char *a;
        const char *b;
        bool want;
    };
    const Case cases[] = {
        {"no conversions", "keine", true},
        {"\33b%s\n\33n\n", "\33b%s\n\33n\nanders", true},
        {"%s", "%-20.5s", true},
        {"%ld and %s", "%d und %s", true},
        {"100%% sure", "ganz sicher", true},
        {"%s", "", false},
        {"%s", "%ld", false},
        {"%s %ld", "%ld %s", false},
        {"%s", "%s %s", false},
        {"%s", "%%s", false},
        {"%s", "%s%", false},
        {"%lx", "%lX", false},
        // A field no text needs would pad past every buffer and cut what follows.
        {"%ld", "%99ld", true},
        {"%ld", "%2147483647ld", false},
        {"%s", "%.1000s", false},
        {"%s of %s", "%s von %0100s", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(bool(sameFormatConversions(c.a, c.b)), c.want) << '"' << c.a << "\" vs \"" << c.b << '"';
        // The answer must not depend on which text is the original, so an oversized field is
        // refused on either side.
        EXPECT_EQ(bool(sameFormatConversions(c.b, c.a)), c.want) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

// The result counts the characters stored, without the NUL, not those the full text would need as
// snprintf does: 20 characters into size 8 give 7.
TEST(FormatBounded, AlwaysEndsWithANulInsideTheBuffer)
{
    const char *twenty = "abcdefghijklmnopqrst";
    const char *thirty = "abcdefghijklmnopqrstuvwxyz0123";
    struct Case {
        const char *name;
        LONG size;
        const char *format;
        const char *argument;
        std::string want;
        LONG returned;
    };
    const Case cases[] = {
        {"size 1", 1, "%s", twenty, "", 0},
        {"size 8, 20 characters", 8, "%s", twenty, "abcdefg", 7},
        {"size 512, 30 characters", 512, "%s", thirty, thirty, 30},
        {"size 21 fits 20 exactly", 21, "%s", twenty, twenty, 20},
        {"size 20 drops the last", 20, "%s", twenty, "abcdefghijklmnopqrs", 19},
        {"text around the argument", 512, "<%s>", "x", "<x>", 3},
    };
    for (const Case &c : cases) {
        char buffer[600];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(formatBounded(buffer, c.size, c.format, c.argument), c.returned) << c.name;
        EXPECT_STREQ(buffer, c.want.c_str()) << c.name;
        // Starts at the given size, not after the NUL: formatBounded may use its whole buffer. The
        // largest size is 512 of 600 bytes, so at least 88 bytes stand guard.
        for (std::size_t i = std::size_t(c.size); i < sizeof buffer; i++)
            ASSERT_EQ(buffer[i], '#') << c.name << ": byte " << i << " written";
    }
}

TEST(FormatBounded, NumbersAndMissingArguments)
{
    char buffer[64];
    EXPECT_EQ(formatBounded(buffer, sizeof buffer, "%ld/%ld", LONG(-12), LONG(34)), 6);
    EXPECT_STREQ(buffer, "-12/34");
    // A format asking for more than was given never reads past the arguments.
    EXPECT_EQ(formatBounded(buffer, sizeof buffer, "%s|%s", "one"), 4);
    // The missing second argument counts as an empty text: three letters and the bar make 4.
    EXPECT_STREQ(buffer, "one|");
    EXPECT_EQ(formatBounded(buffer, 0, "%s", "nothing"), 0);
}

// An escape takes the next character with it whatever that is, so in "\33*x*" the first star goes
// with the escape and the second only because dropStars is set. The limit applies to what is kept:
// 10 stars and 45 letters into 40 bytes still give 39 letters.
TEST(RequestText, DropsEscapesAndStars)
{
    struct Case {
        const char *name;
        std::string source;
        LONG size;
        bool dropStars;
        std::string want;
    };
    const Case cases[] = {
        {"plain", "Some text.", 1024, false, "Some text."},
        {"an escape takes the next character along", "\33bBold\33n text", 1024, false, "Bold text"},
        {"an escape takes a second escape along", "a\33\33bc", 1024, false, "abc"},
        {"an escape at the very end goes alone", "end\33", 1024, false, "end"},
        {"stars stay in the body", "*_OK", 1024, false, "*_OK"},
        {"stars go from the button", "*_OK", 40, true, "_OK"},
        {"star after an escape", "\33*x*", 40, true, "x"},
        {"the body keeps 1023 characters", std::string(2000, 'b'), 1024, false, std::string(1023, 'b')},
        {"the button keeps 39 characters", std::string(60, 'k'), 40, true, std::string(39, 'k')},
        {"dropped characters do not count", std::string(10, '*') + std::string(45, 'k'), 40, true,
         std::string(39, 'k')},
    };
    for (const Case &c : cases) {
        // Eight bytes more than copyRequestText is told of; they must still be '#' afterwards.
        std::string buffer(std::size_t(c.size) + 8, '#');
        copyRequestText(buffer.data(), c.source.c_str(), c.size, c.dropStars);
        // Through c_str, so the comparison ends at the NUL; the string itself still has its full
        // length with the filling.
        EXPECT_EQ(std::string(buffer.c_str()), c.want) << c.name;
        EXPECT_EQ(buffer.substr(std::size_t(c.size)), std::string(8, '#')) << c.name << ": wrote past the buffer";
    }
}

TEST(RequestText, TheLibraryErrorWithoutACatalog)
{
    ASSERT_EQ(catalog, nullptr);
    struct SystemRequestTexts texts;
    // Fills all three texts from the error code alone. The underscore that marks the button's key
    // is kept.
    prepareSystemRequest(&texts, MSG_ERROR_LIBRARY);
    EXPECT_STREQ(texts.title, "Pondquill error");
    EXPECT_STREQ(texts.body, "Some system library can't be opened.");
    EXPECT_STREQ(texts.button, "_OK");
}

}  // namespace
