// The text renderer: font metrics, lengths and extents, bold, drawing on every bitmap
// kind (blended on true colour, two pens only on pen bitmaps), identical pixels for the
// same call, UTF-8 versus Latin-1, and the damage report.
#include "canvas.h"

#include <map>
#include <set>

using namespace gfxtest;

namespace {

// Each test gets a plain and a bold font of the same size, 16, so differences between the two come
// from the weight alone. Tests that need another size open and close their own font.
class TextRendering : public TestPalette {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the fonts are opened and torn down after they are
        // closed.
        TestPalette::SetUp();
        font = MarshOpenFont(16, 0);
        ASSERT_NE(font, nullptr) << "the fonts-dejavu-core package provides the font";
        bold = MarshOpenFont(16, FSF_BOLD);
        ASSERT_NE(bold, nullptr);
    }
    void TearDown() override
    {
        MarshCloseFont(font);
        MarshCloseFont(bold);
        TestPalette::TearDown();
    }
    // Both start as null because TearDown still runs after a failed ASSERT in SetUp, and then
    // hands whatever was not opened to MarshCloseFont.
    TextFont *font = nullptr;
    TextFont *bold = nullptr;
};

// Measures on a fresh port that has no bitmap, so nothing is drawn and no state carries over from
// a canvas. The count comes from strlen, so a text ends at its first NUL.
WORD lengthOf(TextFont *f, const char *s, UBYTE softStyle = 0)
{
    RastPort rp;
    InitRastPort(&rp);
    SetFont(&rp, f);
    SetSoftStyle(&rp, softStyle, FSF_BOLD);
    return TextLength(&rp, s, ULONG(strlen(s)));
}

// Every pixel of a canvas, for comparing two renderings.
std::vector<ULONG> pixelsOf(const Canvas &c)
{
    // Row by row from the top left; two results are equal only if the canvases have the same
    // number of pixels and agree in each of them.
    std::vector<ULONG> out;
    for (LONG y = 0; y < c.height(); ++y)
        for (LONG x = 0; x < c.width(); ++x)
            out.push_back(c.rgb(x, y));
    return out;
}

// The common way to draw here: pen 0xC8 in JAM1, which leaves the background alone, so any pixel
// that differs from the cleared canvas belongs to a glyph. SetFont has to come before Move, as it
// sets the TxBaseline that places the text: with a baseline of 15 the pen goes to row 16 and the
// line's cell starts at row 1.
void render(Canvas &c, TextFont *f, const char *s, UBYTE softStyle = 0)
{
    SetFont(&c.rp, f);
    SetSoftStyle(&c.rp, softStyle, FSF_BOLD);
    SetAPen(&c.rp, 0xC8);
    SetDrMd(&c.rp, JAM1);
    Move(&c.rp, 2, WORD(c.rp.TxBaseline + 1));
    Text(&c.rp, s, ULONG(strlen(s)));
}

TEST_F(TextRendering, MetricsGrowWithTheSize)
{
    // Starting from 0, the smallest size only has to be positive; each later size must beat the
    // one before it.
    WORD previousLength = 0;
    UWORD previousHeight = 0;
    for (ULONG size : {8u, 13u, 24u, 40u}) {
        SCOPED_TRACE(size);
        TextFont *f = MarshOpenFont(size, 0);
        ASSERT_NE(f, nullptr);
        EXPECT_GT(f->tf_YSize, f->tf_Baseline);
        EXPECT_GE(f->tf_YSize, size) << "a line is at least as high as the size asked for";
        EXPECT_LE(f->tf_YSize, 2 * size);
        EXPECT_GT(f->tf_YSize, previousHeight);
        const WORD len = lengthOf(f, "Pondquill");
        EXPECT_GT(len, previousLength);
        previousLength = len;
        previousHeight = f->tf_YSize;
        RastPort rp;
        InitRastPort(&rp);
        SetFont(&rp, f);
        EXPECT_EQ(rp.TxHeight, f->tf_YSize);
        EXPECT_EQ(rp.TxBaseline, f->tf_Baseline);
        MarshCloseFont(f);
    }
    // Closing no font at all must be harmless.
    MarshCloseFont(nullptr);
}

TEST_F(TextRendering, LengthsAndExtents)
{
    EXPECT_EQ(lengthOf(font, ""), 0);
    EXPECT_LT(lengthOf(font, "iiii"), lengthOf(font, "WWWW"));
    EXPECT_GT(lengthOf(font, "ab"), lengthOf(font, "a"));
    EXPECT_GT(lengthOf(bold, "Hello, world"), lengthOf(font, "Hello, world")) << "the bold face is wider";
    EXPECT_GT(lengthOf(font, "Hello, world", FSF_BOLD), lengthOf(font, "Hello, world")) << "soft bold is wider";
    EXPECT_EQ(lengthOf(font, "Hello, world", FSF_ITALIC), lengthOf(font, "Hello, world"))
        << "styles not rendered change nothing";

    RastPort rp;
    InitRastPort(&rp);
    SetFont(&rp, font);
    // TextExtent is a function as well as a type, so the word struct is needed to name the type.
    struct TextExtent te;
    TextExtent(&rp, "Hg", 2, &te);
    EXPECT_EQ(te.te_Width, UWORD(TextLength(&rp, "Hg", 2)));
    EXPECT_EQ(te.te_Height, font->tf_YSize);
    // Extents are relative to the pen on the baseline, so the cell's top is negative: with a
    // baseline of 15, MinY may be -14 at most.
    EXPECT_LE(te.te_Extent.MinY, -WORD(font->tf_Baseline) + 1) << "the line cell starts at the top";
    EXPECT_GE(te.te_Extent.MaxY, 2) << "the g descends below the baseline";
    EXPECT_LE(te.te_Extent.MinX, 1);
    // MaxX is the last column itself, so a width of 20 would give 19; one pixel less is accepted.
    EXPECT_GE(te.te_Extent.MaxX, WORD(te.te_Width) - 2);
    // A port without a font uses the default one.
    RastPort bare;
    InitRastPort(&bare);
    EXPECT_GT(TextLength(&bare, "abc", 3), 0);
    // A null text measures as nothing even with a count of 3.
    EXPECT_EQ(TextLength(&bare, nullptr, 3), 0);
}

TEST_F(TextRendering, DrawsOnEveryKindAdvancingThePenAndReportingOnce)
{
    for (Kind k : ALL_KINDS) {
        SCOPED_TRACE(kindName(k));
        Canvas cv(k, 120, 24);
        DamageLog log;
        log.attach(cv.rp);
        render(cv, font, "Quill 42");
        // The pen started at column 2, so it must end there plus the length measured on a separate
        // port.
        EXPECT_EQ(cv.rp.cp_x, 2 + lengthOf(font, "Quill 42"));
        // One call gives one report, not one for each glyph. This has to stop the test, since
        // log.last is read below and means nothing without a report.
        ASSERT_EQ(log.calls, 1);
        // Every changed pixel lies in the reported rectangle, and something changed.
        int changed = 0;
        std::set<ULONG> colours;
        for (LONG y = 0; y < 24; ++y)
            for (LONG x = 0; x < 120; ++x) {
                const ULONG v = cv.rgb(x, y);
                colours.insert(v);
                if (v == cv.cleared())
                    continue;
                ++changed;
                EXPECT_TRUE(x >= log.last.MinX && x <= log.last.MaxX && y >= log.last.MinY && y <= log.last.MaxY)
                    << "pixel " << x << "," << y << " outside the damage";
            }
        EXPECT_GT(changed, 40);
        // On pen bitmaps the set must hold exactly the background and the text pen, so a blended
        // edge pixel fails, and so does an empty picture.
        if (isPens(k)) {
            EXPECT_EQ(colours, (std::set<ULONG>{cv.cleared(), testColour(0xC8)})) << "pens are drawn whole";
        } else {
            EXPECT_GT(colours.size(), 4u) << "true colour edges are blended";
        }
    }
}

TEST_F(TextRendering, SameCallSamePixels)
{
    // One true colour and one pen kind, each with two separate canvases, so the second rendering
    // does not start on top of the first.
    for (Kind k : {Kind::Bgra32, Kind::Planar}) {
        SCOPED_TRACE(kindName(k));
        Canvas a(k, 100, 24), b(k, 100, 24);
        render(a, font, "Hello there");
        render(b, font, "Hello there");
        EXPECT_EQ(pixelsOf(a), pixelsOf(b));
        Canvas c(k, 100, 24);
        render(c, font, "Hello there", FSF_BOLD);
        EXPECT_NE(pixelsOf(a), pixelsOf(c)) << "bold draws differently";
    }
}

TEST_F(TextRendering, Utf8WhenValidLatin1Otherwise)
{
    // Both texts of a case must give the same picture. The choice is made for the whole string:
    // one invalid byte turns even a valid C3 A9 elsewhere in it into two Latin-1 characters. The
    // octal \200 is deliberate syntax, as \x80b would take the b as another hex digit.
    struct Case {
        const char *name;
        const char *text, *sameAs;
    } const cases[] = {
        {"é as UTF-8 and as Latin-1", "caf\xC3\xA9", "caf\xE9"},
        {"invalid UTF-8 is Latin-1 throughout", "\xE9t\xE9 \xC3\xA9", "\xC3\xA9t\xC3\xA9 \xC3\x83\xC2\xA9"},
        {"a lone continuation byte", "a\200b", "a\302\200b"},
        {"an overlong slash is not a slash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Canvas a(Kind::Bgra32, 140, 24), b(Kind::Bgra32, 140, 24);
        render(a, font, c.text);
        render(b, font, c.sameAs);
        EXPECT_EQ(pixelsOf(a), pixelsOf(b));
        EXPECT_EQ(lengthOf(font, c.text), lengthOf(font, c.sameAs));
    }
    // Shows that the matches above are not reached by dropping the accented character from both
    // sides.
    Canvas e(Kind::Bgra32, 60, 24), plain(Kind::Bgra32, 60, 24);
    render(e, font, "caf\xE9");
    render(plain, font, "cafe");
    EXPECT_NE(pixelsOf(e), pixelsOf(plain)) << "the accent is drawn";
}

TEST_F(TextRendering, Jam2PaintsTheCellAndClippedTextIsSafe)
{
    Canvas cv(Kind::Bgra32, 80, 30);
    SetFont(&cv.rp, font);
    SetAPen(&cv.rp, 1);
    SetBPen(&cv.rp, 2);
    SetDrMd(&cv.rp, JAM2);
    // Puts the top of the cell on row 5, so the cell covers columns 5 to 5 + len - 1 and rows 5 to
    // 5 + tf_YSize - 1. The checks look at two opposite corners and at the pixels just left and
    // right of it.
    Move(&cv.rp, 5, WORD(5 + font->tf_Baseline));
    Text(&cv.rp, "  ", 2);  // spaces: only the background cell
    const WORD len = lengthOf(font, "  ");
    EXPECT_EQ(hex(cv.rgb(5, 5)), hex(testColour(2)));
    EXPECT_EQ(hex(cv.rgb(5 + len - 1, 5 + font->tf_YSize - 1)), hex(testColour(2)));
    EXPECT_EQ(hex(cv.rgb(5 + len, 5)), "000000");
    EXPECT_EQ(hex(cv.rgb(4, 5)), "000000");
    // Off every edge: nothing outside is touched, no crash, no report without pixels.
    DamageLog log;
    // Attached only now, so the background cell drawn above is not counted.
    log.attach(cv.rp);
    Move(&cv.rp, -30, 3);
    Text(&cv.rp, "Wide text", 9);
    Move(&cv.rp, 70, 40);
    SetDrMd(&cv.rp, JAM1);
    // Taken before the text at 500,500, which lies wholly outside the 80 by 30 canvas and so must
    // add no report.
    const int before = log.calls;
    Move(&cv.rp, 500, 500);
    Text(&cv.rp, "gone", 4);
    EXPECT_EQ(log.calls, before);
    EXPECT_EQ(Text(nullptr, "x", 1), 0);
}

}  // namespace

namespace {

// Characters that no installed font has are drawn as the font's box; a character of
// another script or an emoji must come from a font that has it, so it looks like
// neither the box nor nothing.
class OtherScripts : public TextRendering {
protected:
    static constexpr const char *NO_FONT_HAS_IT = "\xF4\x8F\xBF\xBD";  // U+10FFFD, private use
    std::vector<ULONG> drawn(Kind k, const char *s)
    {
        Canvas cv(k, 48, 32);
        render(cv, font, s);
        return pixelsOf(cv);
    }
};

TEST_F(OtherScripts, AreDrawnFromFontsThatHaveThemNotAsBoxes)
{
    struct Case {
        const char *name, *text, *package;
    } const cases[] = {
        {"a Chinese and Japanese character", "\xE6\x97\xA5", "fonts-wqy-microhei"},
        {"a second one", "\xE8\xAA\x9E", "fonts-wqy-microhei"},
        {"hiragana", "\xE3\x81\xB2", "fonts-wqy-microhei"},
        {"an emoji", "\xF0\x9F\x98\x80", "fonts-noto-color-emoji"},
    };
    for (Kind k : {Kind::Bgra32, Kind::Lut8}) {
        // The box is drawn anew for each kind, because the same glyph gives different pixels on
        // true colour and on pens.
        const std::vector<ULONG> box = drawn(k, NO_FONT_HAS_IT);
        Canvas empty(k, 48, 32);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + kindName(k));
            const std::vector<ULONG> seen = drawn(k, c.text);
            EXPECT_NE(seen, box) << "drawn as the box; is the package " << c.package << " installed?";
            EXPECT_NE(seen, pixelsOf(empty)) << "drawn as nothing";
            // A real glyph of these scripts is wide; more than half the line height rules out a
            // missing or very narrow one.
            EXPECT_GT(lengthOf(font, c.text), font->tf_YSize / 2);
        }
    }
}

// Whether a canvas shows some of the yellow of an emoji's face or sun.
bool showsYellow(const Canvas &cv)
{
    for (LONG y = 0; y < cv.height(); ++y)
        for (LONG x = 0; x < cv.width(); ++x) {
            const ULONG c = cv.rgb(x, y);
            // Colours are packed as 0xRRGGBB. FFCC33 passes, while white fails on its blue part
            // and pure red on its green part.
            if (((c >> 16) & 0xFF) > 0xC0 && ((c >> 8) & 0xFF) > 0x80 && (c & 0xFF) < 0x60)
                return true;
        }
    return false;
}

TEST_F(OtherScripts, EmojiKeepTheirColoursOnlyWhereTheTargetHasThem)
{
    // The last three bytes of two of the texts are variation selectors: EF B8 8E (U+FE0E) asks for
    // the text form, EF B8 8F (U+FE0F) for the emoji form. Without one, the face defaults to
    // colour and the sun to a plain glyph.
    struct Case {
        const char *name, *text;
        bool colour;  // on true colour
    } const cases[] = {
        {"an emoji", "\xF0\x9F\x98\x80", true},
        {"an emoji asked for as text", "\xF0\x9F\x98\x80\xEF\xB8\x8E", false},
        {"a symbol", "\xE2\x98\x80", false},
        {"a symbol asked for as emoji", "\xE2\x98\x80\xEF\xB8\x8F", true},
    };
    for (const Case &c : cases)
        for (Kind k : {Kind::Bgra32, Kind::Lut8, Kind::Planar}) {
            SCOPED_TRACE(std::string(c.name) + " on " + kindName(k));
            Canvas cv(k, 48, 32);
            render(cv, font, c.text);
            // Checked both ways: yellow must appear where it is expected, and must be absent on
            // the other kinds even for a colour emoji.
            EXPECT_EQ(showsYellow(cv), c.colour && k == Kind::Bgra32);
            if (isPens(k)) {
                std::set<ULONG> colours;
                for (LONG y = 0; y < cv.height(); ++y)
                    for (LONG x = 0; x < cv.width(); ++x)
                        colours.insert(cv.rgb(x, y));
                EXPECT_EQ(colours, (std::set<ULONG>{cv.cleared(), testColour(0xC8)})) << "a plain glyph in the pen";
            }
            // As high as the text, not as the colour font's own pictures.
            EXPECT_LE(lengthOf(font, c.text), 2 * font->tf_YSize);
        }
}

// A variation selector that no font has is no box either.
TEST_F(OtherScripts, InvisibleMarksTakeNoRoom)
{
    // The letter after the escape must not be a hex digit, or it would become part of \x81; z ends
    // it.
    const char *selected = "a\xF3\xA0\x84\x81z";  // U+E0101 between two letters
    EXPECT_EQ(lengthOf(font, selected), lengthOf(font, "az"));
}

}  // namespace
