// The text form of records: every value survives a round trip, and lines that are not
// records are refused. The record file itself is checked by record_file_test.cpp.
#include <marsh/ext/display.h>

#include <gtest/gtest.h>

namespace {

TEST(Records, EveryValueSurvivesTheTextForm)
{
    struct Case {
        const char *name;
        std::string value;
        const char *written;  // how the field appears in the line
    };
    const Case cases[] = {
        {"number", "1500", "v=1500"},
        {"negative number", "-12", "v=-12"},
        {"number with a tail", "12a", "v=\"12a\""},
        {"empty", "", "v=\"\""},
        {"spaces", "Hello there", "v=\"Hello there\""},
        {"quotes and backslashes", "say \"hi\" \\o/", "v=\"say \\\"hi\\\" \\\\o/\""},
        {"line ends and tabs", "a\nb\tc", "v=\"a\\nb\\tc\""},
        {"control bytes", std::string("x\x01y\x7F", 4), "v=\"x\\x01y\\x7F\""},
        {"UTF-8 text", "Gr\303\274\303\237e", "v=\"Gr\303\274\303\237e\""},
        {"Latin-1 byte", "caf\xE9", "v=\"caf\xE9\""},
        {"equals sign", "a=b c=d", "v=\"a=b c=d\""},
    };
    for (const Case &c : cases) {
        MarshRecordEntry entry;
        entry.time = 42;
        entry.kind = "bubble";
        entry.fields = {{"v", c.value}, {"x", "7"}};
        std::string line = MarshFormatRecord(entry);
        EXPECT_NE(line.find(c.written), std::string::npos) << c.name << ": " << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << c.name;
        MarshRecordEntry back;
        ASSERT_TRUE(MarshParseRecord(line, &back)) << c.name << ": " << line;
        EXPECT_EQ(back.time, 42u) << c.name;
        EXPECT_EQ(back.kind, "bubble") << c.name;
        EXPECT_EQ(back.fields, entry.fields) << c.name;
    }
}

TEST(Records, LinesThatAreNotRecordsAreRefused)
{
    const char *bad[] = {
        "",
        "window-open id=1",         // no time
        "15 ",                      // no kind
        "15 url address=\"open",    // unterminated quote
        "15 url address=\"a\\q\"",  // unknown escape
        "15 url address=\"\\x4\"",  // short hex escape
        "15 url address=plain",     // a bare value must be a number
        "15 url =3",                // no key
        "15 url x=1  y=2",          // two spaces
        "15 url x",                 // no value
    };
    MarshRecordEntry entry;
    for (const char *line : bad)
        EXPECT_FALSE(MarshParseRecord(line, &entry)) << "'" << line << "'";
    EXPECT_TRUE(MarshParseRecord("1500 window-open id=1 x=10 y=-3 kind=\"normal\" role=\"Main\"", &entry));
    EXPECT_EQ(entry.kind, "window-open");
    ASSERT_NE(entry.find("role"), nullptr);
    EXPECT_EQ(*entry.find("role"), "Main");
    EXPECT_EQ(*entry.find("y"), "-3");
    EXPECT_EQ(entry.find("w"), nullptr);
}

TEST(Records, KeysThatWouldBreakALineAreMadePlain)
{
    MarshRecordEntry entry;
    entry.kind = "item";
    entry.fields = {{"my key=", "1"}, {"", "2"}};
    MarshRecordEntry back;
    ASSERT_TRUE(MarshParseRecord(MarshFormatRecord(entry), &back));
    ASSERT_EQ(back.fields.size(), 2u);
    EXPECT_EQ(back.fields[0].first, "my_key_");
    EXPECT_EQ(back.fields[1].first, "_");
}

}  // namespace
