// Writes a GIF that asks for a lot of memory from very few bytes: a logical screen of
// WIDTH x HEIGHT and FRAMES images of one pixel each, so that every frame a decoder
// keeps as a full picture of the screen costs WIDTH x HEIGHT pixels. Built by
// bench/memory/run.sh with the tests' GIF encoder.
//
// Usage: biggif OUT.gif WIDTH HEIGHT FRAMES
#include "gifencoder.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: biggif OUT.gif WIDTH HEIGHT FRAMES\n");
        return 2;
    }
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]), frames = std::atoi(argv[4]);
    gifenc::GifBuilder gif(width, height);
    gif.globalTable(gifenc::rampPalette(4));
    for (int i = 0; i < frames; i++) {
        gifenc::Image image;
        image.left = i % width;
        image.width = image.height = 1;
        image.pixels = {uint8_t(1 + i % 3)};
        image.control = gifenc::Control{10, 1, -1};
        gif.image(image);
    }
    const gifenc::Bytes bytes = gif.bytes();
    std::FILE *out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "biggif: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
