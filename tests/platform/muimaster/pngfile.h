// Test pictures for icons: writes a PNG of the chosen colour type, bit depth and
// interlacing from 0xAARRGGBB pixels, so that the icon reader meets the kinds of file
// a user's picture may be. Palette files keep one entry per distinct colour (with its
// alpha in tRNS); grey files take the green channel.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace pngfile {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;  // rows top down
    uint32_t at(int x, int y) const { return argb[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// libpng's error jump lands here, where nothing needs a destructor.
inline bool encode(std::FILE *file, const Picture &picture, int colorType, int bitDepth, bool interlaced,
                   std::vector<png_color> &colors, std::vector<png_byte> &alphas, std::vector<png_bytep> &rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), bitDepth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, colors.data(), int(colors.size()));
        png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    }
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

inline bool write(const std::string &path, const Picture &picture, int colorType, int bitDepth = 8,
                  bool interlaced = false)
{
    const int channels = colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                         : colorType == PNG_COLOR_TYPE_RGB     ? 3
                         : colorType == PNG_COLOR_TYPE_GA      ? 2
                                                               : 1;
    const int bytes = bitDepth == 16 ? 2 : 1;
    std::vector<std::vector<png_byte>> rows(std::size_t(picture.height),
                                            std::vector<png_byte>(std::size_t(picture.width * channels * bytes)));
    std::map<uint32_t, int> palette;
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++) {
            const uint32_t c = picture.at(x, y);
            const png_byte a = png_byte(c >> 24), r = png_byte(c >> 16), g = png_byte(c >> 8), b = png_byte(c);
            std::vector<png_byte> values;
            switch (colorType) {
            case PNG_COLOR_TYPE_RGB_ALPHA: values = {r, g, b, a}; break;
            case PNG_COLOR_TYPE_RGB: values = {r, g, b}; break;
            case PNG_COLOR_TYPE_GA: values = {g, a}; break;
            case PNG_COLOR_TYPE_GRAY: values = {g}; break;
            default: values = {png_byte(palette.emplace(c, int(palette.size())).first->second)}; break;
            }
            png_byte *out = rows[std::size_t(y)].data() + std::size_t(x * channels * bytes);
            for (png_byte v : values) {
                *out++ = v;
                if (bytes == 2)
                    *out++ = v;  // 0xAB becomes 0xABAB: the same level in 16 bits
            }
        }
    std::vector<png_color> colors(palette.size());
    std::vector<png_byte> alphas(palette.size());
    for (const auto &[c, index] : palette) {
        colors[std::size_t(index)] = {png_byte(c >> 16), png_byte(c >> 8), png_byte(c)};
        alphas[std::size_t(index)] = png_byte(c >> 24);
    }
    std::vector<png_bytep> pointers;
    for (auto &row : rows)
        pointers.push_back(row.data());
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = encode(file, picture, colorType, bitDepth, interlaced, colors, alphas, pointers);
    return std::fclose(file) == 0 && ok;
}

}  // namespace pngfile
