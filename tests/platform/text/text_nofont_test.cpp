// Without any font (run with a fontconfig set-up that knows none): opening fails with a
// message that names the package to install, and text calls draw and measure nothing.
#include <marsh/ext/graphics.h>
#include <marsh/graphics.h>

#include <gtest/gtest.h>

namespace {

TEST(NoFont, OpeningFailsAndSaysWhatToInstall)
{
    testing::internal::CaptureStderr();
    TextFont *font = MarshOpenFont(13, 0);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(font, nullptr);
    EXPECT_NE(message.find("fonts-dejavu-core"), std::string::npos) << message;

    BitMap *bm = AllocBitMap(40, 20, 24, 0, nullptr);
    RastPort rp;
    InitRastPort(&rp);
    rp.BitMap = bm;
    Move(&rp, 2, 12);
    EXPECT_EQ(Text(&rp, "hello", 5), 0);
    EXPECT_EQ(rp.cp_x, 2);
    EXPECT_EQ(TextLength(&rp, "hello", 5), 0);
    ULONG stride;
    const UBYTE *px = MarshBitMapPixels(bm, &stride);
    for (size_t i = 0; i < size_t(stride) * 20; ++i)
        ASSERT_EQ(px[i], 0) << "byte " << i;
    FreeBitMap(bm);
}

}  // namespace
