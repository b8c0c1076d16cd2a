// x11shot: saves what an X display shows (its root window, so every window on it) as a
// PNG file. Usage: x11shot OUTPUT.png, with DISPLAY naming the display. The demo uses it
// on machines without a desktop; any X display will do.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <vector>

namespace {

// Takes tightly packed rows of three bytes per pixel, top row first, with no padding; rgb must
// hold width * height * 3 bytes. True means the picture was encoded and the file also closed
// without error.
bool writePng(const char *path, int width, int height, const std::vector<unsigned char> &rgb)
{
    FILE *out = std::fopen(path, "wb");
    if (!out)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back here with a nonzero value, which makes ok false and
    // skips to the clean-up. The jump runs no destructors, so keep C++ objects that need one out
    // of the block below.
    bool ok = png && info && !setjmp(png_jmpbuf(png));
    if (ok) {
        png_init_io(png, out);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; y++)
            png_write_row(png, &rgb[std::size_t(y) * std::size_t(width) * 3]);
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    // The close comes first in the test so that it also happens after a failed encode; it can
    // itself fail when buffered bytes are flushed.
    return std::fclose(out) == 0 && ok;
}

}  // namespace

// Exits 2 on wrong usage, 1 when the display or the output fails, 0 once the PNG is written.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: x11shot OUTPUT.png\n");
        return 2;
    }
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "x11shot: cannot open the X display (is DISPLAY set?)\n");
        return 1;
    }
    XWindowAttributes root;
    XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &root);
    XImage *image = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, unsigned(root.width), unsigned(root.height), AllPlanes,
                              ZPixmap);
    if (!image) {
        std::fprintf(stderr, "x11shot: the display's picture cannot be read\n");
        XCloseDisplay(dpy);
        return 1;
    }
    std::vector<unsigned char> rgb(std::size_t(root.width) * std::size_t(root.height) * 3);
    for (int y = 0; y < root.height; y++)
        for (int x = 0; x < root.width; x++) {
            unsigned long pixel = XGetPixel(image, x, y);
            unsigned char *p = &rgb[(std::size_t(y) * std::size_t(root.width) + std::size_t(x)) * 3];
            // The mask picks the channel and its trailing zero bits give the shift: mask 0xFF0000
            // shifts by 16, so pixel 0x336699 yields 0x33.
            p[0] = (unsigned char)((pixel & image->red_mask) >> __builtin_ctzl(image->red_mask));
            p[1] = (unsigned char)((pixel & image->green_mask) >> __builtin_ctzl(image->green_mask));
            p[2] = (unsigned char)((pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
        }
    // The pixels are now in rgb, so the X side can go before the file is written.
    XDestroyImage(image);
    XCloseDisplay(dpy);
    if (!writePng(argv[1], root.width, root.height, rgb)) {
        std::fprintf(stderr, "x11shot: %s cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
