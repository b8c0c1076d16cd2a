// The record file: a run with MARSH_RECORD set writes one line per record, in order,
// and every line parses back to the record the tests can read in memory.
#include <marsh/ext/display.h>
#include <marsh/intuition.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

// Causes one record of each of six kinds through display calls, then compares the file with the
// list in memory, entry by entry. The variable is set before the display is selected, and the
// process number in the path keeps parallel runs apart.
TEST(RecordFile, EveryRecordIsALineThatParsesBack)
{
    std::string path = ::testing::TempDir() + "/records-" + std::to_string(getpid()) + ".txt";
    setenv("MARSH_RECORD", path.c_str(), 1);
    MarshSelectDisplay("headless");
    MarshSetScreenKind(MARSH_SCREEN_TRUECOLOR, 200, 100);

    struct Window *w = OpenWindowTags(nullptr, WA_Left, 10, WA_Top, 10, WA_Width, 50, WA_Height, 40, WA_Borderless,
                                      TRUE, WA_MarshRole, "Main", TAG_DONE);
    ASSERT_NE(w, nullptr);
    MoveWindow(w, 5, 5);
    DisplayBeep(nullptr);
    // The quotes and the line break must be escaped in the file: a raw line break would split the
    // record in two for getline below.
    MarshRecord("bubble", "text", "Hi \"there\"\nfriend", "x", 12, "y", -4);
    MarshOpenURL("https://example.org/a b");
    CloseWindow(w);

    std::vector<MarshRecordEntry> memory = MarshRecords();
    std::vector<std::string> kinds;
    for (const auto &r : memory)
        kinds.push_back(r.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"window-open", "window-move", "flash", "bubble", "url", "window-close"}));

    // Nothing closes the record file first, so each record must already have reached it by now.
    std::ifstream file(path);
    std::vector<MarshRecordEntry> written;
    for (std::string line; std::getline(file, line);) {
        MarshRecordEntry entry;
        ASSERT_TRUE(MarshParseRecord(line, &entry)) << line;
        written.push_back(entry);
    }
    // Stops the test on a difference, since the loop uses one index for both lists.
    ASSERT_EQ(written.size(), memory.size());
    for (std::size_t i = 0; i < written.size(); i++) {
        EXPECT_EQ(written[i].time, memory[i].time) << i;
        EXPECT_EQ(written[i].kind, memory[i].kind) << i;
        EXPECT_EQ(written[i].fields, memory[i].fields) << i;
    }
    // The indices follow the order of kinds checked above: 0 is window-open, 3 bubble and 4 url.
    EXPECT_EQ(*written[3].find("text"), "Hi \"there\"\nfriend");
    EXPECT_EQ(*written[4].find("address"), "https://example.org/a b");
    EXPECT_EQ(*written[0].find("role"), "Main");
    std::remove(path.c_str());
}

}  // namespace
