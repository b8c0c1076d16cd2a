// The record file: a run with MARSH_RECORD set writes one line per record, in order,
// and every line parses back to the record the tests can read in memory. Memory keeps
// only the latest records unless a test asks for all; the file always gets every one.
#include <marsh/ext/display.h>
#include <marsh/intuition.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

// The display reads MARSH_RECORD once per program, so every test here shares one file.
const std::string &recordPath()
{
    static const std::string path = [] {
        std::string p = ::testing::TempDir() + "/records-" + std::to_string(getpid()) + ".txt";
        setenv("MARSH_RECORD", p.c_str(), 1);
        return p;
    }();
    return path;
}

TEST(RecordFile, EveryRecordIsALineThatParsesBack)
{
    const std::string &path = recordPath();
    MarshSelectDisplay("headless");
    MarshSetScreenKind(MARSH_SCREEN_TRUECOLOR, 200, 100);

    struct Window *w = OpenWindowTags(nullptr, WA_Left, 10, WA_Top, 10, WA_Width, 50, WA_Height, 40, WA_Borderless,
                                      TRUE, WA_MarshRole, "Main", TAG_DONE);
    ASSERT_NE(w, nullptr);
    MoveWindow(w, 5, 5);
    DisplayBeep(nullptr);
    MarshRecord("bubble", "text", "Hi \"there\"\nfriend", "x", 12, "y", -4);
    MarshOpenURL("https://example.org/a b");
    CloseWindow(w);

    std::vector<MarshRecordEntry> memory = MarshRecords();
    std::vector<std::string> kinds;
    for (const auto &r : memory)
        kinds.push_back(r.kind);
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"window-open", "window-move", "flash", "bubble", "url", "window-close"}));

    std::ifstream file(path);
    std::vector<MarshRecordEntry> written;
    for (std::string line; std::getline(file, line);) {
        MarshRecordEntry entry;
        ASSERT_TRUE(MarshParseRecord(line, &entry)) << line;
        written.push_back(entry);
    }
    ASSERT_EQ(written.size(), memory.size());
    for (std::size_t i = 0; i < written.size(); i++) {
        EXPECT_EQ(written[i].time, memory[i].time) << i;
        EXPECT_EQ(written[i].kind, memory[i].kind) << i;
        EXPECT_EQ(written[i].fields, memory[i].fields) << i;
    }
    EXPECT_EQ(*written[3].find("text"), "Hi \"there\"\nfriend");
    EXPECT_EQ(*written[4].find("address"), "https://example.org/a b");
    EXPECT_EQ(*written[0].find("role"), "Main");
}

std::vector<long> numbersInMemory()
{
    std::vector<long> numbers;
    for (const MarshRecordEntry &r : MarshRecords())
        numbers.push_back(std::atol(r.find("n")->c_str()));
    return numbers;
}

std::vector<long> countFrom(long first, long last)
{
    std::vector<long> numbers;
    for (long n = first; n <= last; n++)
        numbers.push_back(n);
    return numbers;
}

TEST(RecordFile, MemoryKeepsTheLatestRecordsUnlessAskedForAllAndTheFileGetsEveryOne)
{
    const std::string &path = recordPath();
    MarshSelectDisplay("headless");
    // A day of bubbles is thousands of records; memory must not grow with them.
    constexpr long KEPT = 256;
    constexpr long MANY = 3000;
    MarshClearRecords();
    for (long n = 1; n <= MANY; n++)
        MarshRecord("bubble", "n", n);
    EXPECT_EQ(numbersInMemory(), countFrom(MANY - KEPT + 1, MANY)) << "the latest, oldest first";

    MarshKeepRecords(TRUE);
    MarshClearRecords();
    for (long n = 1; n <= MANY; n++)
        MarshRecord("bubble", "n", n);
    EXPECT_EQ(numbersInMemory(), countFrom(1, MANY)) << "asked for: every record";

    MarshKeepRecords(FALSE);
    EXPECT_EQ(numbersInMemory(), countFrom(MANY - KEPT + 1, MANY)) << "back to the latest";

    std::ifstream file(path);
    long lastSeen = 0, lines = 0;
    for (std::string line; std::getline(file, line);) {
        MarshRecordEntry entry;
        ASSERT_TRUE(MarshParseRecord(line, &entry)) << line;
        if (entry.kind == "bubble" && entry.find("n"))
            lastSeen = std::atol(entry.find("n")->c_str()), lines++;
    }
    EXPECT_EQ(lines, 2 * MANY);
    EXPECT_EQ(lastSeen, MANY);
}

}  // namespace
