// Without any display: screens and windows cannot open, standard error says why in
// one line, and the simple requester still reaches the user on standard error.
#include <marsh/ext/display.h>
#include <marsh/intuition.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class NoDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        unsetenv("MARSH_DISPLAY");
        unsetenv("DISPLAY");
        MarshSelectDisplay(nullptr);
    }
};

TEST_F(NoDisplay, NothingOpensAndStandardErrorSaysWhyOnce)
{
    EXPECT_EQ(MarshDisplayName(), nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LockPubScreen(nullptr), nullptr);
    EXPECT_EQ(OpenWindowTags(nullptr, WA_Width, 10, WA_Height, 10, TAG_DONE), nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no display"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.find("MARSH_"), std::string::npos) << "no advice to use a setting meant for tests: " << err;
    EXPECT_EQ(err.rfind("marsh", 0), std::string::npos) << "said in the program's name: " << err;
    EXPECT_EQ(MarshInputSignal(), 0u);
    EXPECT_FALSE(MarshOpenURL("https://example.org/"));
}

TEST_F(NoDisplay, TheRequesterGoesToStandardErrorAndAnswersZero)
{
    struct EasyStruct es = {20, 0, "Pondquill error", "%s", "_OK|_Cancel"};
    const IPTR args[] = {(IPTR) "Some system library can't be opened."};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(EasyRequestArgs(nullptr, &es, nullptr, args, 1), 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Pondquill error\nSome system library can't be opened.\n[OK] [Cancel]\n"), std::string::npos)
        << err;
}

TEST_F(NoDisplay, AnUnknownDisplayNameIsReported)
{
    MarshSelectDisplay("vga");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LockPubScreen(nullptr), nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vga"), std::string::npos) << err;
    MarshSelectDisplay(nullptr);
}

TEST_F(NoDisplay, DisplayBeepIsStillCounted)
{
    ULONG before = MarshBeepCount();
    DisplayBeep(nullptr);
    EXPECT_EQ(MarshBeepCount(), before + 1);
}

}  // namespace
