// Fonts made ready before the program fills its memory: once MarshPrepareFonts has run,
// fonts of any size, bold ones included, open and draw from what was read then, even
// when the font files can no longer be opened (which is what a process whose memory a
// decoder has taken meets: mapping a font file fails). The test runs its own
// fontconfig set-up over copies of the system's font files, and takes the copies away.
#include "tempdir.h"

#include <marsh/ext/graphics.h>
#include <marsh/graphics.h>

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The file the system's fontconfig gives for the family and weight.
std::string systemFontFile(int weight)
{
    FcConfig *config = FcInitLoadConfigAndFonts();
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("DejaVu Sans"));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern *match = FcFontMatch(config, pattern, &result);
    std::string file;
    FcChar8 *value = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch)
        file = reinterpret_cast<const char *>(value);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return file;
}

// Bytes of a black picture that a white text has touched.
LONG inkedBytes(TextFont *font, const char *text)
{
    struct ColorMap *cm = GetColorMap(256);
    SetRGB32CM(cm, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    struct BitMap *bm = AllocBitMap(200, 60, 24, BMF_CLEAR, nullptr);
    MarshSetBitMapColorMap(bm, cm);
    struct RastPort rp;
    InitRastPort(&rp);
    rp.BitMap = bm;
    SetFont(&rp, font);
    SetAPen(&rp, 1);
    SetDrMd(&rp, JAM1);
    Move(&rp, 2, WORD(rp.TxBaseline + 2));
    Text(&rp, text, ULONG(std::strlen(text)));
    ULONG bytesPerRow = 0;
    const UBYTE *pixels = MarshBitMapPixels(bm, &bytesPerRow);
    LONG inked = 0;
    for (ULONG i = 0; i < bytesPerRow * 60; i++)
        inked += pixels[i] != 0;
    FreeBitMap(bm);
    FreeColorMap(cm);
    return inked;
}

TEST(PreparedFonts, OpenAndDrawAtAnySizeWhenTheFilesAreGone)
{
    const std::string regular = systemFontFile(FC_WEIGHT_REGULAR), bold = systemFontFile(FC_WEIGHT_BOLD);
    if (regular.empty())
        GTEST_SKIP() << "no DejaVu Sans installed (the fonts-dejavu-core package provides it)";
    const std::filesystem::path dir = pqtest::makeTempFolder("pq-prepared-fonts");
    std::filesystem::create_directories(dir / "fonts");
    std::filesystem::copy_file(regular, dir / "fonts" / "regular.ttf");
    if (bold != regular)
        std::filesystem::copy_file(bold, dir / "fonts" / "bold.ttf");
    std::ofstream(dir / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (dir / "fonts").string()
                                      << "</dir><cachedir>" << (dir / "cache").string() << "</cachedir></fontconfig>\n";
    setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);

    MarshPrepareFonts();
    std::filesystem::remove_all(dir);

    testing::internal::CaptureStderr();
    TextFont *big = MarshOpenFont(27, 0);
    TextFont *strong = MarshOpenFont(19, FSF_BOLD);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(big, nullptr) << said;
    ASSERT_NE(strong, nullptr) << said;
    EXPECT_EQ(said, "");
    EXPECT_GT(inkedBytes(big, "Pondquill"), 50);
    EXPECT_GT(inkedBytes(strong, "Pondquill"), 50);
    MarshCloseFont(big);
    MarshCloseFont(strong);
}

}  // namespace
