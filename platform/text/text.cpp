// Text: fonts opened through fontconfig and FreeType, glyphs rendered by our own code
// into any bitmap kind (blended on true colour, thresholded on pens), so the same
// words give the same pixels on every display. Start at Text(); fonts and their glyph
// caches are below it, the UTF-8/Latin-1 decoding at the top.
//
// The font files are found and read into memory once, by MarshPrepareFonts when the
// first screen opens, and every face is made from those bytes, its bold one with it:
// a program that later fills its memory (a decoder keeping frames) still has what it
// needs to draw its texts. When a font cannot be opened the message says why; only a
// font that is not there at all sends the user to its package.
//
// A character the font lacks comes from the installed font that fontconfig sorts first
// among those that have it, found when the character is first drawn (so a run that
// meets none never starts fontconfig); colour fonts (emoji) keep their colours on true
// colour bitmaps and are plain glyphs on pens.
//
// FreeType objects are not safe to share between tasks, so one lock covers every use of
// them and of the glyph caches. Nothing here may draw outside the port's bitmap.
#include "graphics/private.h"

#include <marsh/ext/exec.h>
#include <marsh/ext/utility.h>

#include <files/reader.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace marsh::gfx;

namespace {

constexpr const char *FAMILY = "DejaVu Sans";
constexpr const char *FONT_PACKAGE = "fonts-dejavu-core";
constexpr ULONG MAX_PIXEL_SIZE = 512;
constexpr int INK_THRESHOLD = 128;  // coverage from which a pen pixel is drawn
constexpr ULONG MIN_TEXT_SCALE = 50, MAX_TEXT_SCALE = 400;

// ---- Decoding -----------------------------------------------------------------------

// Texts of this system are Latin-1 and Linux users' files are UTF-8: a text that is
// valid UTF-8 throughout is read as UTF-8, any other as Latin-1.
std::vector<uint32_t> decodeText(CONST_STRPTR string, ULONG count)
{
    std::vector<uint32_t> out;
    if (!string)
        return out;
    const auto *s = reinterpret_cast<const UBYTE *>(string);
    bool utf8 = true;
    for (size_t i = 0; i < count;) {
        ULONG cp;
        const ULONG len = MarshUtf8Sequence(s + i, count - i, &cp);
        if (len == 0) {
            utf8 = false;
            break;
        }
        out.push_back(cp);
        i += len;
    }
    if (!utf8)
        out.assign(s, s + count);
    return out;
}

// ---- Fonts --------------------------------------------------------------------------

std::mutex gLock;

struct FontFile {
    std::string path;
    const FT_Byte *bytes = nullptr;  // the whole file, mapped for the process; NULL when unread
    std::size_t size = 0;
    std::string unread;  // why it could not be read
};

// The largest fonts in use (whole scripts of East Asia) are some 30 MB.
constexpr std::size_t LARGEST_FONT_FILE = std::size_t{256} * 1024 * 1024;

struct FontFiles {
    FontFile regular, bold;
};

// Mapped and kept for the whole run: the faces are made from it, so a later shortage of
// memory cannot keep the texts from being drawn (the mapping is made while there is room
// for it; its pages are the file's, which the system reads in as glyphs need them and
// may drop again, so only the parts of the font in use are resident: reading both whole
// held 1.4 MB). Growing a buffer chunk by chunk took 4.5 ms for the two files, the
// mapping 0.2 ms, and the first screen waits for this.
// Only a plain file of a font's size: the fonts' configuration may name anything, and
// a FIFO would hold the first screen, a huge file fill the memory with its pages.
void readFontFile(FontFile &file)
{
    const auto opened = file.path.empty()
                            ? marsh::files::Opened{-1, false, ENOENT}
                            : marsh::files::openForReading(file.path.c_str(), marsh::files::Accept::PlainFile);
    const int fd = opened.fd;
    struct stat st {};
    void *at = MAP_FAILED;
    const bool fits = fd >= 0 && fstat(fd, &st) == 0 && std::size_t(st.st_size) <= LARGEST_FONT_FILE;
    if (fits && st.st_size > 0)
        at = mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (fd < 0) {
        file.unread = marsh::files::describe(opened.why);
    } else if (!fits) {
        file.unread = marsh::files::describe(marsh::files::WHY_TOO_LARGE, LARGEST_FONT_FILE);
    } else if (at == MAP_FAILED) {
        file.unread = st.st_size > 0 ? std::strerror(errno) : "the file is empty";
    } else {
        file.bytes = static_cast<const FT_Byte *>(at);
        file.size = std::size_t(st.st_size);
    }
    if (fd >= 0)
        close(fd);
}

std::string matchFile(FcConfig *config, bool bold, std::string &family)
{
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(FAMILY));
    if (!pattern)
        return {};
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern *match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    std::string file;
    if (match) {
        FcChar8 *value = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch && value)
            file = reinterpret_cast<const char *>(value);
        if (FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch && value)
            family = reinterpret_cast<const char *>(value);
        FcPatternDestroy(match);
    }
    return file;
}

#if defined(__SANITIZE_ADDRESS__)
// fontconfig (2.14) loses a block while it parses its configuration, once per process,
// whatever its caller does; LeakSanitizer sees it only where no stale copy of the
// pointer is left on a reused stack (a window reopened before a normal end, say). Its
// frames have no frame pointers, so the block is known by the library alone; this
// file's own few fontconfig objects are freed right where they are made.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

// Where distributions put the two faces (Debian and its children, Fedora, Arch,
// openSUSE). Looking there first spares the start-up fontconfig's, which reads its whole
// configuration and font cache (6 to 9 ms here) before the first window can show.
// clang-format off
constexpr const char *FONT_FOLDERS[] = {
    "/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/dejavu-sans-fonts/", "/usr/share/fonts/TTF/",
    "/usr/share/fonts/truetype/",        "/usr/local/share/fonts/truetype/dejavu/",
};
// clang-format on

bool readable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

// A user who points fontconfig at a configuration of their own is asked through it.
bool knownFontPaths(FontFiles &f)
{
    if (std::getenv("FONTCONFIG_FILE") || std::getenv("FONTCONFIG_PATH"))
        return false;
    for (const char *folder : FONT_FOLDERS) {
        const std::string regular = std::string(folder) + "DejaVuSans.ttf";
        const std::string bold = std::string(folder) + "DejaVuSans-Bold.ttf";
        if (readable(regular)) {
            f.regular.path = regular;
            f.bold.path = readable(bold) ? bold : regular;
            return true;
        }
    }
    return false;
}

bool fontconfigPaths(FontFiles &f)
{
    FcConfig *config = FcInitLoadConfigAndFonts();
    if (!config)
        return false;
    std::string family, boldFamily;
    f.regular.path = matchFile(config, false, family);
    f.bold.path = matchFile(config, true, boldFamily);
    FcConfigDestroy(config);
    if (!f.regular.path.empty() && family != FAMILY)
        std::fprintf(stderr, "%s: font \"%s\" not found, using \"%s\" (install the package %s)\n",
                     program_invocation_short_name, FAMILY, family.c_str(), FONT_PACKAGE);
    return true;
}

// Looked up and read once per process; an empty regular path means there is no font.
const FontFiles &fontFiles()
{
    static const FontFiles files = [] {
        FontFiles f;
        if (!knownFontPaths(f) && !fontconfigPaths(f))
            return f;
        readFontFile(f.regular);
        if (f.bold.path != f.regular.path)
            readFontFile(f.bold);
        return f;
    }();
    return files;
}

// Once a run: the package is named only when no font is installed at all.
void reportNoFont(const FontFile &file, FT_Error error)
{
    static bool reported = false;
    if (reported)
        return;
    reported = true;
    if (file.path.empty())
        std::fprintf(stderr, "%s: no font found for \"%s\" (install the package %s)\n", program_invocation_short_name,
                     FAMILY, FONT_PACKAGE);
    else if (!file.unread.empty())
        std::fprintf(stderr, "%s: cannot read the font %s: %s\n", program_invocation_short_name, file.path.c_str(),
                     file.unread.c_str());
    else
        std::fprintf(stderr, "%s: cannot open the font %s: %s\n", program_invocation_short_name, file.path.c_str(),
                     error == FT_Err_Out_Of_Memory ? "not enough memory" : "FreeType cannot read it");
}

struct FtLibrary {
    FT_Library lib = nullptr;
    FtLibrary() { FT_Init_FreeType(&lib); }
    ~FtLibrary() { FT_Done_FreeType(lib); }
};

FT_Library freetype()
{
    static FtLibrary library;
    return library.lib;
}

struct Glyph {
    int left = 0, top = 0;  // bitmap origin relative to the pen on the baseline
    int width = 0, rows = 0;
    FT_Pos advance = 0;  // 26.6 pixels
    std::vector<UBYTE> coverage;
    // A colour font's picture, premultiplied 0xAARRGGBB; its alpha is the coverage,
    // which is what a target without colour draws.
    std::vector<uint32_t> colour;
    // For a colour glyph, what a target without colour draws in its place: a plain
    // font's glyph of the character, centred in the colour one's advance.
    std::unique_ptr<Glyph> plain;
};

struct Face {
    FT_Face face = nullptr;
    bool synthesizeBold = false;
    // A font of fixed bitmap sizes (colour emoji) is drawn at its nearest size and
    // scaled to the text's: its glyphs are multiplied by this.
    double scale = 1;
    std::unordered_map<uint32_t, Glyph> glyphs;
};

struct FontData {
    TextFont pub{};
    ULONG pixelSize = 0;
    Face faces[2];  // regular, bold (opened on first use)
    bool boldTried = false;
    // Faces of other fonts for the characters this one lacks, by the fallback's number
    // and boldness; NULL where that font cannot be opened at this size.
    std::map<std::pair<int, bool>, std::unique_ptr<Face>> fallbacks;

    ~FontData()
    {
        for (Face &f : faces)
            if (f.face)
                FT_Done_Face(f.face);
        for (auto &[key, f] : fallbacks)
            if (f && f->face)
                FT_Done_Face(f->face);
    }
};

FontData *dataOf(const TextFont *font) { return font ? static_cast<FontData *>(font->tf_Private) : nullptr; }

// A face from the file's bytes in memory, which outlive it; NULL with the error.
FT_Face openFace(const FontFile &file, ULONG pixelSize, FT_Error *error)
{
    FT_Face face = nullptr;
    *error = FT_Err_Cannot_Open_Resource;
    if (!file.bytes)
        return nullptr;
    *error = FT_New_Memory_Face(freetype(), file.bytes, FT_Long(file.size), 0, &face);
    if (*error != 0)
        return nullptr;
    *error = FT_Set_Pixel_Sizes(face, 0, pixelSize);
    if (*error != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    return face;
}

// The bold face, else the regular one made bold by thickening its outlines.
Face &faceFor(FontData &font, bool bold)
{
    if (!bold)
        return font.faces[0];
    if (!font.boldTried) {
        font.boldTried = true;
        const FontFiles &files = fontFiles();
        FT_Error error = 0;
        if (files.bold.path != files.regular.path)
            font.faces[1].face = openFace(files.bold, font.pixelSize, &error);
        if (!font.faces[1].face) {
            font.faces[1].face = openFace(files.regular, font.pixelSize, &error);
            font.faces[1].synthesizeBold = true;
        }
    }
    return font.faces[1].face ? font.faces[1] : font.faces[0];
}

// ---- Fallback fonts -----------------------------------------------------------------

// A character the font lacks is taken from the first font that has it in the order
// fontconfig sorts the installed fonts for ours (its families, then by likeness and the
// user's language), as the desktop's toolkits do. fontconfig is started only when the
// first such character comes: most runs never meet one, and its start-up reads its
// whole configuration and cache.
struct Fallback {
    std::string path;
    int index = 0;                       // of the face in its file
    const FcCharSet *charset = nullptr;  // the sorted set's, kept with it
    bool colour = false;                 // its glyphs are pictures in colour (emoji)
};

class Fallbacks {
public:
    // The number of the first fallback after `after` (-1: from the start) that has the
    // character, only among colour fonts if so asked; -1 when none has.
    int fontFor(uint32_t cp, int after, bool colourOnly = false)
    {
        const uint32_t key = cp | (colourOnly ? COLOUR_KEY : 0);
        if (after < 0)
            if (auto found = chosen_.find(key); found != chosen_.end())
                return found->second;
        if (!loaded_)
            load();
        int n = after + 1;
        while (n < int(fonts_.size()) &&
               ((colourOnly && !fonts_[size_t(n)].colour) || !FcCharSetHasChar(fonts_[size_t(n)].charset, cp)))
            n++;
        const int font = n < int(fonts_.size()) ? n : -1;
        if (after < 0)
            chosen_.emplace(key, font);
        return font;
    }
    const Fallback &font(int n) const { return fonts_[size_t(n)]; }

private:
    void load()
    {
        loaded_ = true;
        config_ = FcInitLoadConfigAndFonts();
        FcPattern *pattern = config_ ? FcNameParse(reinterpret_cast<const FcChar8 *>(FAMILY)) : nullptr;
        if (!pattern)
            return;
        FcConfigSubstitute(config_, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        // Trimmed: a font that adds no character to those before it is never chosen.
        sorted_ = FcFontSort(config_, pattern, FcTrue, nullptr, &result);
        FcPatternDestroy(pattern);
        for (int i = 0; sorted_ && i < sorted_->nfont; i++) {
            FcChar8 *file = nullptr;
            FcCharSet *charset = nullptr;
            int index = 0;
            if (FcPatternGetString(sorted_->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
                FcPatternGetCharSet(sorted_->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch)
                continue;
            FcBool colour = FcFalse;
            FcPatternGetInteger(sorted_->fonts[i], FC_INDEX, 0, &index);
            FcPatternGetBool(sorted_->fonts[i], FC_COLOR, 0, &colour);
            fonts_.push_back({reinterpret_cast<const char *>(file), index, charset, colour == FcTrue});
        }
    }

    static constexpr uint32_t COLOUR_KEY = 0x80000000u;  // above every code point
    bool loaded_ = false;
    FcConfig *config_ = nullptr;
    FcFontSet *sorted_ = nullptr;
    std::vector<Fallback> fonts_;
    std::unordered_map<uint32_t, int> chosen_;
};

// Never destroyed, like the fonts that use it: a text may still be drawn while the
// process ends. Caller holds gLock.
Fallbacks &fallbacks()
{
    static Fallbacks *all = new Fallbacks;
    return *all;
}

// A scalable face at the pixel size; a face of fixed sizes at the smallest that is at
// least as large (else its largest), to be scaled down to it.
bool sizeFace(Face &f, ULONG pixelSize)
{
    FT_Face face = f.face;
    if (FT_IS_SCALABLE(face))
        return FT_Set_Pixel_Sizes(face, 0, pixelSize) == 0;
    if (face->num_fixed_sizes <= 0)
        return false;
    const FT_Pos wanted = FT_Pos(pixelSize) << 6;
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; i++) {
        const FT_Pos size = face->available_sizes[i].y_ppem, bestSize = face->available_sizes[best].y_ppem;
        if (bestSize < wanted ? size > bestSize : size >= wanted && size < bestSize)
            best = i;
    }
    if (FT_Select_Size(face, best) != 0 || face->available_sizes[best].y_ppem <= 0)
        return false;
    f.scale = double(wanted) / double(face->available_sizes[best].y_ppem);
    return true;
}

// The fallback's face at the font's size, opened on first use; NULL when it cannot be
// (the next fallback with the character is tried then).
Face *fallbackFace(FontData &font, int n, bool bold)
{
    const auto key = std::make_pair(n, bold);
    if (auto found = font.fallbacks.find(key); found != font.fallbacks.end())
        return found->second.get();
    if (!MarshAllocationAllowed(sizeof(Face)))
        return nullptr;
    auto face = std::make_unique<Face>();
    const Fallback &file = fallbacks().font(n);
    if (FT_New_Face(freetype(), file.path.c_str(), file.index, &face->face) != 0) {
        face.reset();
    } else if (!sizeFace(*face, font.pixelSize)) {
        FT_Done_Face(face->face);
        face.reset();
    } else {
        face->synthesizeBold = bold && !(face->face->style_flags & FT_STYLE_FLAG_BOLD);
    }
    return font.fallbacks.emplace(key, std::move(face)).first->second.get();
}

// Marks that join or vary the characters around them (variation selectors, joiners,
// the byte order mark): where no font has them they are drawn as nothing, not as a box.
bool invisibleMark(uint32_t cp)
{
    return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0xFE00 && cp <= 0xFE0F) ||
           cp == 0xFEFF || (cp >= 0xE0100 && cp <= 0xE01EF);
}

// Control characters never send us looking through other fonts.
bool control(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

// Pictographs that are shown as emoji unless asked otherwise: a colour font that has
// them goes before the font's own plain glyphs (DejaVu Sans has the faces, say).
bool emojiByDefault(uint32_t cp)
{
    return (cp >= 0x1F1E6 && cp <= 0x1F1FF) || (cp >= 0x1F300 && cp <= 0x1F64F) || (cp >= 0x1F680 && cp <= 0x1F6FF) ||
           (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x1FA70 && cp <= 0x1FAFF);
}

// ---- Glyphs ---------------------------------------------------------------------------

// A picture of fixed size brought to the text's by averaging the pixels each new one
// covers (the colours are premultiplied, so the average is the right colour).
void scaleColour(std::vector<uint32_t> &pixels, int &width, int &rows, double scale)
{
    const int w = std::max(1, int(std::lround(width * scale))), h = std::max(1, int(std::lround(rows * scale)));
    std::vector<uint32_t> out(size_t(w) * size_t(h));
    for (int y = 0; y < h; y++) {
        const int y0 = y * rows / h, y1 = std::max(y0 + 1, (y + 1) * rows / h);
        for (int x = 0; x < w; x++) {
            const int x0 = x * width / w, x1 = std::max(x0 + 1, (x + 1) * width / w);
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; sy++)
                for (int sx = x0; sx < x1; sx++) {
                    const uint32_t p = pixels[size_t(sy) * size_t(width) + size_t(sx)];
                    for (int c = 0; c < 4; c++)
                        sum[c] += (p >> (8 * c)) & 0xFF;
                }
            const uint32_t n = uint32_t((y1 - y0) * (x1 - x0));
            uint32_t p = 0;
            for (int c = 0; c < 4; c++)
                p |= ((sum[c] + n / 2) / n) << (8 * c);
            out[size_t(y) * size_t(w) + size_t(x)] = p;
        }
    }
    pixels = std::move(out);
    width = w;
    rows = h;
}

// A glyph of a font of fixed sizes at the text's size; a plain one is scaled as a
// picture of its coverage alone.
void scaleGlyph(Glyph &g, double scale)
{
    const bool plain = g.colour.empty();
    if (plain)
        for (UBYTE c : g.coverage)
            g.colour.push_back(uint32_t(c) << 24);
    if (!g.colour.empty())
        scaleColour(g.colour, g.width, g.rows, scale);
    if (plain) {
        g.coverage.resize(g.colour.size());
        for (size_t i = 0; i < g.colour.size(); i++)
            g.coverage[i] = UBYTE(g.colour[i] >> 24);
        g.colour.clear();
    }
    g.left = int(std::lround(g.left * scale));
    g.top = int(std::lround(g.top * scale));
    g.advance = FT_Pos(std::lround(double(g.advance) * scale));
}

void takeBitmap(const FT_Bitmap &bm, Glyph &g)
{
    g.width = int(bm.width);
    g.rows = int(bm.rows);
    const size_t count = size_t(g.width) * size_t(g.rows);
    if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
        g.colour.resize(count);
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.width; ++x) {
                const UBYTE *p = bm.buffer + std::ptrdiff_t(y) * bm.pitch + std::ptrdiff_t(4) * x;
                g.colour[size_t(y) * size_t(g.width) + size_t(x)] = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 |
                                                                    uint32_t(p[1]) << 8 | p[0];
            }
        return;
    }
    g.coverage.resize(count);
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.width; ++x) {
            const UBYTE *row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
            g.coverage[size_t(y) * size_t(g.width) + size_t(x)] = bm.pixel_mode == FT_PIXEL_MODE_MONO
                                                                      ? ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0)
                                                                      : row[x];
        }
}

Glyph renderGlyph(Face &face, uint32_t cp)
{
    Glyph g;
    const FT_Int32 flags = FT_LOAD_TARGET_LIGHT | (FT_HAS_COLOR(face.face) ? FT_LOAD_COLOR : 0);
    if (FT_Load_Char(face.face, cp, flags) != 0)
        return g;
    FT_GlyphSlot slot = face.face->glyph;
    if (face.synthesizeBold && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        const FT_Pos strength = FT_MulFix(face.face->units_per_EM, face.face->size->metrics.y_scale) / 24;
        FT_Outline_EmboldenXY(&slot->outline, strength, 0);
        slot->advance.x += strength;
    }
    if (slot->format == FT_GLYPH_FORMAT_BITMAP || FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        takeBitmap(slot->bitmap, g);
    }
    g.advance = slot->advance.x;
    if (face.scale != 1)
        scaleGlyph(g, face.scale);
    if (!g.colour.empty()) {
        g.coverage.resize(g.colour.size());
        for (size_t i = 0; i < g.colour.size(); i++)
            g.coverage[i] = UBYTE(g.colour[i] >> 24);
    }
    return g;
}

// The glyph of the font, else of the first plain fallback that has the character;
// NULL where only colour fonts have it (their shape is drawn then).
std::unique_ptr<Glyph> plainGlyph(FontData &font, Face &face, bool bold, uint32_t cp, FT_Pos advance)
{
    std::unique_ptr<Glyph> plain;
    Fallbacks &others = fallbacks();
    if (FT_Get_Char_Index(face.face, cp) != 0)
        plain = std::make_unique<Glyph>(renderGlyph(face, cp));
    for (int n = plain ? -1 : others.fontFor(cp, -1); n >= 0 && !plain; n = others.fontFor(cp, n))
        if (Face *other = others.font(n).colour ? nullptr : fallbackFace(font, n, bold))
            plain = std::make_unique<Glyph>(renderGlyph(*other, cp));
    if (plain)
        plain->left += int(((advance - plain->advance) / 2 + 32) >> 6);
    return plain;
}

// How the character before a variation selector asks to be shown.
enum class Presentation {
    Default,
    Emoji,  // U+FE0F follows: in colour where a colour font has it
    Text,   // U+FE0E follows: a plain glyph even for an emoji
};
constexpr uint32_t COLOUR_FIRST_KEY = 1u << 30;  // above every code point

Presentation presentationBefore(uint32_t next)
{
    return next == 0xFE0F ? Presentation::Emoji : next == 0xFE0E ? Presentation::Text : Presentation::Default;
}

// The font's glyph, else the first fallback's that has the character, else the
// font's own (its box: the character is in no installed font); an emoji from a colour
// font first. A glyph the cache has no room for is drawn as nothing this time and
// asked for again the next time.
const Glyph &glyphFor(FontData &font, Face &face, bool bold, uint32_t cp, Presentation presentation)
{
    const bool colourFirst = presentation == Presentation::Emoji ||
                             (presentation == Presentation::Default && emojiByDefault(cp));
    const uint32_t key = cp | (colourFirst ? COLOUR_FIRST_KEY : 0);
    auto found = face.glyphs.find(key);
    if (found != face.glyphs.end())
        return found->second;
    static const Glyph NO_GLYPH;
    if (!MarshAllocationAllowed(sizeof(Glyph)))
        return NO_GLYPH;
    Glyph g;
    bool taken = false;
    Fallbacks &others = fallbacks();
    auto takeFrom = [&](int n) {
        if (Face *other = fallbackFace(font, n, bold)) {
            g = renderGlyph(*other, cp);
            taken = true;
        }
    };
    if (colourFirst)
        for (int n = others.fontFor(cp, -1, true); n >= 0 && !taken; n = others.fontFor(cp, n, true))
            takeFrom(n);
    if (taken)
        g.plain = plainGlyph(font, face, bold, cp, g.advance);
    if (!taken && !control(cp) && FT_Get_Char_Index(face.face, cp) == 0) {
        for (int n = others.fontFor(cp, -1); n >= 0 && !taken; n = others.fontFor(cp, n))
            takeFrom(n);
        taken = taken || invisibleMark(cp);
    }
    if (!taken)
        g = renderGlyph(face, cp);
    return face.glyphs.emplace(key, std::move(g)).first->second;
}

std::atomic<ULONG> gTextScale{100};  // percent

// The size a font of this size on a 96 dpi screen has on the desktop.
ULONG scaledSize(ULONG pixelSize)
{
    const uint64_t scaled = (uint64_t(pixelSize) * gTextScale + 50) / 100;
    return ULONG(std::clamp<uint64_t>(scaled, 1, MAX_PIXEL_SIZE));
}

TextFont *openFont(ULONG pixelSize, ULONG style)
{
    pixelSize = scaledSize(std::min<ULONG>(pixelSize ? pixelSize : MARSH_DEFAULT_FONT_SIZE, MAX_PIXEL_SIZE));
    const FontFiles &files = fontFiles();
    if (!MarshAllocationAllowed(sizeof(FontData)))
        return nullptr;  // no memory is no reason to tell the user to install a font
    auto font = std::make_unique<FontData>();
    font->pixelSize = pixelSize;
    FT_Error error = 0;
    font->faces[0].face = openFace(files.regular, pixelSize, &error);
    if (!font->faces[0].face) {
        reportNoFont(files.regular, error);
        return nullptr;
    }
    // The bold face too, now: a bold text may first come when memory is short.
    faceFor(*font, true);
    const FT_Size_Metrics &m = font->faces[0].face->size->metrics;
    const LONG ascent = LONG((m.ascender + 63) >> 6);
    const LONG descent = LONG((-m.descender + 63) >> 6);
    font->pub.tf_Baseline = UWORD(std::max<LONG>(ascent, 1));
    font->pub.tf_YSize = UWORD(std::max<LONG>(ascent + descent, 1));
    font->pub.tf_Style = UBYTE(style & FSF_BOLD);
    font->pub.tf_Private = font.get();
    return &font.release()->pub;
}

// Ports without a font of their own share one, kept until the process ends. One that
// could not be opened is tried again when next asked for: memory may have come back.
// Caller holds gLock.
TextFont *defaultFont()
{
    struct Holder {
        // Made first, the library is ended after the face it holds.
        Holder() { freetype(); }
        ~Holder() { delete dataOf(font); }
        TextFont *font = nullptr;
    };
    static Holder holder;
    // Made anew when the text scale changed: no port keeps it, they ask for it each time.
    if (holder.font && dataOf(holder.font)->pixelSize != scaledSize(MARSH_DEFAULT_FONT_SIZE)) {
        delete dataOf(holder.font);
        holder.font = nullptr;
    }
    if (!holder.font)
        holder.font = openFont(MARSH_DEFAULT_FONT_SIZE, 0);
    return holder.font;
}

// ---- Layout and drawing -------------------------------------------------------------

struct Layout {
    FontData *font = nullptr;
    Face *face = nullptr;
    std::vector<const Glyph *> glyphs;
    std::vector<LONG> penX;  // where each glyph's pen stands, relative to the start
    LONG width = 0;
};

// Caller holds gLock.
bool layOut(RastPort *rp, CONST_STRPTR string, ULONG count, Layout &out)
{
    TextFont *tf = rp && rp->Font ? rp->Font : defaultFont();
    out.font = dataOf(tf);
    if (!out.font)
        return false;
    const bool bold = ((tf->tf_Style | (rp ? rp->AlgoStyle : 0)) & FSF_BOLD) != 0;
    out.face = &faceFor(*out.font, bold);
    FT_Pos pen = 0;
    const std::vector<uint32_t> text = decodeText(string, count);
    for (size_t i = 0; i < text.size(); i++) {
        const uint32_t next = i + 1 < text.size() ? text[i + 1] : 0;
        const Glyph &g = glyphFor(*out.font, *out.face, bold, text[i], presentationBefore(next));
        out.glyphs.push_back(&g);
        out.penX.push_back(LONG((pen + 32) >> 6));
        pen += g.advance;
    }
    out.width = LONG((pen + 32) >> 6);
    return true;
}

Rect unite(const Rect &a, const Rect &b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    const LONG x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const LONG x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

ULONG blend(ULONG fg, ULONG bg, unsigned a)
{
    ULONG out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned f = (fg >> shift) & 0xFF, b = (bg >> shift) & 0xFF;
        out |= ULONG((f * a + b * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

// One glyph row segment [x, x + n) of coverage onto the surface.
void drawCoverage(RastPort *rp, Surface &s, LONG x, LONG y, LONG n, const UBYTE *cov, const Palette &pal)
{
    if (rp->DrawMode & COMPLEMENT) {
        for (LONG i = 0; i < n; ++i)
            if (cov[i] >= INK_THRESHOLD)
                invertRun(s, x + i, y, 1, rp->Mask);
        return;
    }
    if (s.isPens()) {
        std::vector<UBYTE> row(static_cast<size_t>(n));
        readPens(s, x, y, n, row.data(), &pal);
        const UBYTE pen = foregroundPen(rp, s);
        for (LONG i = 0; i < n; ++i)
            if (cov[i] >= INK_THRESHOLD)
                row[size_t(i)] = pen;
        writePens(s, x, y, n, row.data(), rp->Mask, &pal);
        return;
    }
    std::vector<ULONG> row(static_cast<size_t>(n));
    readRGB(s, x, y, n, row.data(), &pal);
    const ULONG fg = foregroundRGB(rp, s);
    for (LONG i = 0; i < n; ++i)
        row[size_t(i)] = blend(fg, row[size_t(i)], cov[i]);
    writeRGB(s, x, y, n, row.data(), rp->Mask, &pal);
}

// A row of a colour glyph laid over the surface (premultiplied "over").
void drawColour(RastPort *rp, Surface &s, LONG x, LONG y, LONG n, const uint32_t *colour, const Palette &pal)
{
    std::vector<ULONG> row(static_cast<size_t>(n));
    readRGB(s, x, y, n, row.data(), &pal);
    for (LONG i = 0; i < n; ++i) {
        const uint32_t p = colour[i];
        const unsigned keep = 255 - (p >> 24);
        ULONG out = 0;
        for (int shift = 0; shift <= 16; shift += 8)
            out |= ULONG(std::min<unsigned>(255, ((p >> shift) & 0xFF) +
                                                     (((row[size_t(i)] >> shift) & 0xFF) * keep + 127) / 255))
                   << shift;
        row[size_t(i)] = out;
    }
    writeRGB(s, x, y, n, row.data(), rp->Mask, &pal);
}

// Colour glyphs keep their colours where the target is true colour with coverage;
// elsewhere (pens, complement) they are drawn as a plain glyph of their shape.
Rect drawGlyph(RastPort *rp, Surface &s, const Glyph &g, LONG penX, LONG baseline, const Palette &pal)
{
    const bool colour = !g.colour.empty() && s.kind == Kind::Bgra32 && !(rp->DrawMode & COMPLEMENT);
    if (!colour && g.plain)
        return drawGlyph(rp, s, *g.plain, penX, baseline, pal);
    const LONG gx = penX + g.left, gy = baseline - g.top;
    const Rect r = clipRect(gx, gy, g.width, g.rows, s.width, s.height);
    for (LONG y = r.y; y < r.y + r.h; ++y) {
        const size_t at = size_t(y - gy) * size_t(g.width) + size_t(r.x - gx);
        if (colour)
            drawColour(rp, s, r.x, y, r.w, &g.colour[at], pal);
        else
            drawCoverage(rp, s, r.x, y, r.w, &g.coverage[at], pal);
    }
    return r;
}

}  // namespace

void MarshPrepareFonts(void)
{
    fontFiles();
    std::lock_guard guard(gLock);
    defaultFont();
}

struct TextFont *MarshOpenFont(ULONG pixelSize, ULONG style)
{
    std::lock_guard guard(gLock);
    return openFont(pixelSize, style);
}

void MarshSetTextScale(ULONG percent) { gTextScale = std::clamp<ULONG>(percent, MIN_TEXT_SCALE, MAX_TEXT_SCALE); }

ULONG MarshTextScale(void) { return gTextScale; }

void MarshCloseFont(struct TextFont *font)
{
    std::lock_guard guard(gLock);
    delete dataOf(font);
}

void SetFont(struct RastPort *rp, struct TextFont *font)
{
    if (!rp)
        return;
    rp->Font = font;
    std::lock_guard guard(gLock);
    const TextFont *tf = font ? font : defaultFont();
    rp->TxHeight = tf ? tf->tf_YSize : 0;
    rp->TxBaseline = tf ? tf->tf_Baseline : 0;
}

ULONG SetSoftStyle(struct RastPort *rp, ULONG style, ULONG enable)
{
    if (!rp)
        return 0;
    const ULONG change = enable & FSF_BOLD;
    rp->AlgoStyle = UBYTE((rp->AlgoStyle & ~change) | (style & change));
    return rp->AlgoStyle;
}

WORD TextLength(struct RastPort *rp, CONST_STRPTR string, ULONG count)
{
    std::lock_guard guard(gLock);
    Layout layout;
    if (!layOut(rp, string, count, layout))
        return 0;
    return WORD(std::min<LONG>(layout.width, 0x7FFF));
}

void TextExtent(struct RastPort *rp, CONST_STRPTR string, ULONG count, struct TextExtent *te)
{
    if (!te)
        return;
    *te = {};
    std::lock_guard guard(gLock);
    Layout layout;
    if (!layOut(rp, string, count, layout))
        return;
    const TextFont &tf = layout.font->pub;
    // The line's cell, grown by any ink that reaches beyond it.
    Rect box{0, -LONG(tf.tf_Baseline), layout.width, LONG(tf.tf_YSize)};
    for (size_t i = 0; i < layout.glyphs.size(); ++i) {
        const Glyph &g = *layout.glyphs[i];
        if (g.width > 0 && g.rows > 0)
            box = unite(box, Rect{layout.penX[i] + g.left, -g.top, g.width, g.rows});
    }
    te->te_Width = UWORD(std::min<LONG>(layout.width, 0xFFFF));
    te->te_Height = tf.tf_YSize;
    te->te_Extent = Rectangle{WORD(box.x), WORD(box.y), WORD(box.x + box.w - 1), WORD(box.y + box.h - 1)};
}

LONG Text(struct RastPort *rp, CONST_STRPTR string, ULONG count)
{
    if (!rp)
        return 0;
    std::unique_lock guard(gLock);
    Layout layout;
    if (!layOut(rp, string, count, layout))
        return 0;
    const LONG startX = rp->cp_x, baseline = rp->cp_y;
    rp->cp_x = WORD(std::clamp<LONG>(startX + layout.width, -32768, 32767));
    Surface s;
    if (!describe(rp->BitMap, s))
        return LONG(layout.glyphs.size());
    const TextFont &tf = layout.font->pub;
    const Palette pal(mapFor(&s, nullptr));
    Rect touched;
    if ((rp->DrawMode & JAM2) && !(rp->DrawMode & COMPLEMENT)) {
        const Rect cell = clipRect(startX, baseline - tf.tf_Baseline, layout.width, tf.tf_YSize, s.width, s.height);
        const UBYTE pen = backgroundPen(rp, s);
        const ULONG rgb = s.isPens() ? 0 : backgroundRGB(rp, s);
        for (LONG y = cell.y; y < cell.y + cell.h; ++y)
            fillRun(s, cell.x, y, cell.w, pen, rgb, rp->Mask);
        touched = cell;
    }
    for (size_t i = 0; i < layout.glyphs.size(); ++i)
        touched = unite(touched, drawGlyph(rp, s, *layout.glyphs[i], startX + layout.penX[i], baseline, pal));
    const LONG drawn = LONG(layout.glyphs.size());
    // The damage hook takes the window system's locks, which in turn may open fonts:
    // it must never run under the font lock.
    guard.unlock();
    reportDamage(rp, touched);
    return drawn;
}
