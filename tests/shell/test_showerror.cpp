// showError's ways of reporting by what is open: the toolkit's requester, the system's
// simple requester (both write their texts to standard error without a display; the
// simple one also leaves a record), or only the secondary result when neither
// intuition nor dos is open.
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
    }
};

TEST_F(ShowError, WithoutIntuitionOrDosOnlyTheSecondaryResult)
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
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_EQ(IoErr(), ERROR_INVALID_RESIDENT_LIBRARY) << c.name;
    }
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
