// showError's ways of reporting by what is open: the toolkit's requester, the system's
// simple requester (both write their texts to standard error without a display; the
// simple one also leaves a record), or standard error and the secondary result when
// neither intuition nor dos is open. Each way adds the noted start-up problem (the
// file or library and the reason) as a second line.
#include "shell/showerror.h"
#include "shell/globals.h"
#include "shell/strings.h"

#include <marsh/dos.h>
#include <marsh/ext/display.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stand-ins for open bases: showError only tests whether they are set.
struct Library fakeIntuition;
struct Library fakeDos;
struct Library fakeToolkit;

class ShowError : public ::testing::Test {
protected:
    void TearDown() override
    {
        IntuitionBase = nullptr;
        DOSBase = nullptr;
        MUIMasterBase = nullptr;
        startupProblem = StartupProblem{};
    }
};

TEST_F(ShowError, WithoutIntuitionOrDosStandardErrorAndTheSecondaryResult)
{
    struct Case {
        const char *name;
        struct Library *intuition;
        struct Library *dos;
    };
    const Case cases[] = {
        {"neither", nullptr, nullptr},
        {"dos only", nullptr, &fakeDos},
        {"intuition only", &fakeIntuition, nullptr},
    };
    for (const Case &c : cases) {
        IntuitionBase = c.intuition;
        DOSBase = c.dos;
        SetIoErr(0);
        ::testing::internal::CaptureStderr();
        showError(MSG_ERROR_LIBRARY);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Pondquill error\nSome system library can't be opened.\n")
            << c.name;
        EXPECT_EQ(IoErr(), ERROR_INVALID_RESIDENT_LIBRARY) << c.name;
    }
}

// The body as each way shows it, with the problem noted first.
std::string bodyShown(const char *way, LONG code)
{
    ::testing::internal::CaptureStderr();
    const std::size_t before = MarshRecords().size();
    showError(code);
    const std::string said = ::testing::internal::GetCapturedStderr();
    if (std::string(way) == "system requester") {
        const std::vector<MarshRecordEntry> records = MarshRecords();
        return records.size() > before ? *records.back().find("body") : "<no requester>";
    }
    // "TITLE\nBODY\n" on standard error, the toolkit's buttons after it.
    const std::size_t start = said.find('\n') + 1;
    const std::size_t end = std::string(way) == "standard error" ? said.size() - 1 : said.rfind('\n', said.size() - 2);
    return said.substr(start, end - start);
}

TEST_F(ShowError, EveryWayAddsTheNotedProblemOnASecondLine)
{
    struct Way {
        const char *name;
        struct Library *toolkit, *intuition, *dos;
    };
    const Way ways[] = {
        {"toolkit requester", &fakeToolkit, &fakeIntuition, &fakeDos},
        {"system requester", nullptr, &fakeIntuition, &fakeDos},
        {"standard error", nullptr, nullptr, nullptr},
    };
    struct Problem {
        LONG code, reason;
        const char *subject;
        LONG number;
        const char *shown;
    };
    const Problem problems[] = {
        {MSG_ERROR_LIBRARY, MSG_REASON_NOTFOUND, "intuition.library", 0,
         "Some system library can't be opened.\nintuition.library: not found."},
        {MSG_ERROR_LIBRARY, MSG_REASON_TOOOLD, "muimaster.library", 19,
         "Some system library can't be opened.\nmuimaster.library: too old: version 19 or later is needed."},
        {MSG_ERROR_WINDOW, MSG_REASON_TOOLARGE, "big.gif", 512,
         "Can't open Pondquill window.\nbig.gif: too large: one frame needs more than the 512 MB of memory set "
         "aside for frames."},
        {MSG_ERROR_WINDOW, MSG_REASON_NOTGIF, "100%s.gif", 0,
         "Can't open Pondquill window.\n100%s.gif: not a GIF picture."},
        {MSG_ERROR_WINDOW, 0, "", 0, "Can't open Pondquill window."},
    };
    for (const Way &way : ways)
        for (const Problem &p : problems) {
            MUIMasterBase = way.toolkit;
            IntuitionBase = way.intuition;
            DOSBase = way.dos;
            startupProblem = StartupProblem{};
            noteStartupProblem(p.reason, p.subject, p.number);
            EXPECT_EQ(bodyShown(way.name, p.code), p.shown) << way.name << ", " << p.subject;
        }
}

TEST_F(ShowError, TheFirstNoteStands)
{
    noteStartupProblem(MSG_REASON_NOTFOUND, "first.gif", 0);
    noteStartupProblem(MSG_REASON_NOTGIF, "second.gif", 0);
    EXPECT_EQ(startupProblem.reason, MSG_REASON_NOTFOUND);
    EXPECT_STREQ(startupProblem.subject, "first.gif");
    // A subject longer than the record keeps its first 255 characters.
    startupProblem = StartupProblem{};
    const std::string longName(400, 'n');
    noteStartupProblem(MSG_REASON_NOTFOUND, longName.c_str(), 0);
    EXPECT_EQ(std::string(startupProblem.subject), longName.substr(0, 255));
}

TEST_F(ShowError, SystemRequesterShowsThePreparedTexts)
{
    IntuitionBase = &fakeIntuition;
    DOSBase = &fakeDos;
    SetIoErr(0);
    const std::size_t before = MarshRecords().size();
    ::testing::internal::CaptureStderr();
    showError(MSG_ERROR_LIBRARY);
    ::testing::internal::GetCapturedStderr();
    const std::vector<MarshRecordEntry> records = MarshRecords();
    ASSERT_EQ(records.size(), before + 1);
    const MarshRecordEntry &shown = records.back();
    ASSERT_EQ(shown.kind, "requester");
    struct Field {
        const char *key;
        const char *want;
    };
    for (const Field &f : {Field{"title", "Pondquill error"}, Field{"body", "Some system library can't be opened."},
                           Field{"buttons", "_OK"}}) {
        const std::string *got = shown.find(f.key);
        ASSERT_NE(got, nullptr) << f.key;
        EXPECT_EQ(*got, f.want) << f.key;
    }
    EXPECT_EQ(IoErr(), 0) << "the secondary result is only for the silent way";
}

// The toolkit's requester keeps the style escapes and the default-button mark, which
// it understands itself.
TEST_F(ShowError, ToolkitRequesterWhenTheToolkitIsOpen)
{
    MUIMasterBase = &fakeToolkit;
    IntuitionBase = &fakeIntuition;
    DOSBase = &fakeDos;
    SetIoErr(0);
    const std::size_t before = MarshRecords().size();
    ::testing::internal::CaptureStderr();
    showError(MSG_ERROR_WINDOW);
    const std::string shown = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown.rfind("Pondquill error\nCan't open Pondquill window.\n", 0), 0u) << shown;
    EXPECT_NE(shown.find("OK"), std::string::npos) << shown;
    EXPECT_EQ(MarshRecords().size(), before) << "the simple requester was used as well";
    EXPECT_EQ(IoErr(), 0);
}

}  // namespace
