// What the display shows, for tests and the script's "snapshot": the backend's own
// picture (not intuition's screen bitmap, so that comparing the two checks that every
// drawing reached the display), as rows of words or as an RGBA PNG file, and the
// opening of web addresses through the backend.
#include "backend.h"

#include <png.h>

#include <cerrno>
#include <cstring>

using marsh::display::Hub;

// An empty vector with both sizes 0 is the one sign that there is no picture, whether no backend
// exists or its call failed. Either size pointer may be null.
std::vector<ULONG> MarshDisplayedPixels(ULONG *width, ULONG *height)
{
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    marsh::display::Backend *backend = Hub::get().backend();
    // A backend may have set the sizes and filled the vector before it fails, as the X11 one does
    // when the root window cannot be read, so all three are reset together.
    if (!backend || !backend->displayedPixels(pixels, w, h))
        w = h = 0, pixels.clear();
    if (width)
        *width = ULONG(w);
    if (height)
        *height = ULONG(h);
    return std::vector<ULONG>(pixels.begin(), pixels.end());
}

// Fails in the same way as MarshDisplayedPixels: empty, with both sizes 0.
std::vector<UBYTE> MarshWindowCoverage(ULONG windowId, ULONG *width, ULONG *height)
{
    std::vector<uint8_t> bits;
    int w = 0, h = 0;
    marsh::display::Backend *backend = Hub::get().backend();
    if (!backend || !backend->windowCoverage(windowId, bits, w, h))
        w = h = 0, bits.clear();
    if (width)
        *width = ULONG(w);
    if (height)
        *height = ULONG(h);
    return std::vector<UBYTE>(bits.begin(), bits.end());
}

BOOL MarshWindowAlpha(ULONG windowId)
{
    marsh::display::Backend *backend = Hub::get().backend();
    return backend && backend->windowAlpha(windowId);
}

namespace {

// Owns the file and the encoder's state through writePNG's early returns. Members stay null until
// obtained, so the destructor releases just what exists; info can be null while png is not.
struct PngFile {
    std::FILE *file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngFile()
    {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file)
            std::fclose(file);
    }
};

// The encoder reports failures by longjmp, so this frame holds nothing that has a
// destructor or that changes after setjmp.
bool encodePNG(std::FILE *file, png_structp png, png_infop info, png_bytep *rows, ULONG width, ULONG height)
{
    // setjmp returns 0 at first; an error in a libpng call below comes back here with a nonzero
    // value. It must therefore stay ahead of those calls.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

bool writePNG(const char *path, const std::vector<ULONG> &pixels, ULONG width, ULONG height)
{
    // The product is worked out in size_t, not ULONG: 1920 by 1080 needs 8294400 bytes.
    std::vector<png_byte> rows(std::size_t(width) * 4 * height);
    for (std::size_t i = 0; i < pixels.size(); i++) {
        // Shifts pick the bytes whatever the machine's order: 0x00123456 becomes 12 34 56 FF. The
        // word's top byte is dropped and alpha is written full.
        rows[4 * i + 0] = png_byte(pixels[i] >> 16);
        rows[4 * i + 1] = png_byte(pixels[i] >> 8);
        rows[4 * i + 2] = png_byte(pixels[i]);
        rows[4 * i + 3] = 0xFF;
    }
    // These point into rows, which must not be resized until the encoder has finished. At width
    // 640, row 2 starts at byte 5120.
    std::vector<png_bytep> rowPointers(height);
    for (ULONG y = 0; y < height; y++)
        rowPointers[y] = &rows[std::size_t(y) * width * 4];

    PngFile out;
    out.file = std::fopen(path, "wb");
    if (!out.file) {
        std::fprintf(stderr, "marsh: cannot write the snapshot %s: %s\n", path, std::strerror(errno));
        return false;
    }
    // With no handlers given, libpng's default error handler prints its message and jumps to the
    // setjmp in encodePNG.
    out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (out.png)
        out.info = png_create_info_struct(out.png);
    if (!out.png || !out.info) {
        std::fprintf(stderr, "marsh: cannot write the snapshot %s: out of memory\n", path);
        return false;
    }
    if (!encodePNG(out.file, out.png, out.info, rowPointers.data(), width, height)) {
        std::fprintf(stderr, "marsh: cannot write the snapshot %s: the PNG encoder failed\n", path);
        return false;
    }
    // Bytes may still sit in stdio's buffer after encoding, so a full disk may show only at this
    // flush, while failure can still be returned.
    if (std::fflush(out.file) != 0 || std::ferror(out.file)) {
        std::fprintf(stderr, "marsh: cannot write the snapshot %s: %s\n", path, std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

BOOL MarshSaveScreenPNG(CONST_STRPTR path)
{
    ULONG width = 0, height = 0;
    std::vector<ULONG> pixels = MarshDisplayedPixels(&width, &height);
    // Stopping on an empty picture also means writePNG is never called with a width or height of
    // 0.
    if (!path || pixels.empty()) {
        std::fprintf(stderr, "marsh: no snapshot of %s: no display is showing anything\n", path ? path : "(no file)");
        return FALSE;
    }
    return writePNG(path, pixels, width, height) ? TRUE : FALSE;
}

BOOL MarshOpenURL(CONST_STRPTR address)
{
    Hub &hub = Hub::get();
    // The queries above take the backend as it is; this one calls ensureBackend first, and only
    // for an address that is not null.
    if (!address || !hub.ensureBackend())
        return FALSE;
    return hub.backend()->openURL(address) ? TRUE : FALSE;
}
