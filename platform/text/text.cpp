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
// FreeType objects are not safe to share between tasks, so one lock covers every use of
// them and of the glyph caches. Nothing here may draw outside the port's bitmap.
#include "graphics/private.h"

#include <marsh/ext/exec.h>
#include <marsh/ext/utility.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

struct FontFiles {
    FontFile regular, bold;
};

// Mapped, its pages read in at once, and kept for the whole run: the faces are made
// from it, so a later shortage of memory cannot keep the texts from being drawn. Growing
// a buffer chunk by chunk took 4.5 ms for the two files, the mapping 0.2 ms, and the
// first screen waits for this.
void readFontFile(FontFile &file)
{
    const int fd = file.path.empty() ? -1 : open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    void *at = MAP_FAILED;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0)
        at = mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (at == MAP_FAILED) {
        file.unread = fd < 0 || st.st_size > 0 ? std::strerror(errno) : "the file is empty";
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
};

struct Face {
    FT_Face face = nullptr;
    bool synthesizeBold = false;
    std::unordered_map<uint32_t, Glyph> glyphs;
};

struct FontData {
    TextFont pub{};
    ULONG pixelSize = 0;
    Face faces[2];  // regular, bold (opened on first use)
    bool boldTried = false;

    ~FontData()
    {
        for (Face &f : faces)
            if (f.face)
                FT_Done_Face(f.face);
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

// A glyph the cache has no room for is drawn as nothing this time and asked for again
// the next time.
const Glyph &glyphFor(Face &face, uint32_t cp)
{
    auto found = face.glyphs.find(cp);
    if (found != face.glyphs.end())
        return found->second;
    static const Glyph NO_GLYPH;
    if (!MarshAllocationAllowed(sizeof(Glyph)))
        return NO_GLYPH;
    Glyph g;
    if (FT_Load_Char(face.face, cp, FT_LOAD_TARGET_LIGHT) == 0) {
        FT_GlyphSlot slot = face.face->glyph;
        if (face.synthesizeBold && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            const FT_Pos strength = FT_MulFix(face.face->units_per_EM, face.face->size->metrics.y_scale) / 24;
            FT_Outline_EmboldenXY(&slot->outline, strength, 0);
            slot->advance.x += strength;
        }
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap &bm = slot->bitmap;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = int(bm.width);
            g.rows = int(bm.rows);
            g.coverage.resize(size_t(g.width) * size_t(g.rows));
            for (int y = 0; y < g.rows; ++y)
                for (int x = 0; x < g.width; ++x)
                    g.coverage[size_t(y) * size_t(g.width) + size_t(x)] = bm.buffer[y * bm.pitch + x];
        }
        g.advance = slot->advance.x;
    }
    return face.glyphs.emplace(cp, std::move(g)).first->second;
}

TextFont *openFont(ULONG pixelSize, ULONG style)
{
    pixelSize = std::clamp<ULONG>(pixelSize ? pixelSize : MARSH_DEFAULT_FONT_SIZE, 1, MAX_PIXEL_SIZE);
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
    for (uint32_t cp : decodeText(string, count)) {
        const Glyph &g = glyphFor(*out.face, cp);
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

Rect drawGlyph(RastPort *rp, Surface &s, const Glyph &g, LONG penX, LONG baseline, const Palette &pal)
{
    const LONG gx = penX + g.left, gy = baseline - g.top;
    const Rect r = clipRect(gx, gy, g.width, g.rows, s.width, s.height);
    for (LONG y = r.y; y < r.y + r.h; ++y)
        drawCoverage(rp, s, r.x, y, r.w, &g.coverage[size_t(y - gy) * size_t(g.width) + size_t(r.x - gx)], pal);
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
