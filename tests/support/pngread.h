// Reads a PNG file as 8-bit RGBA, whatever its colour type, for comparing decoded
// frames with pictures checked in as expectations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pngread {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // 4 bytes per pixel, top row first
};

// False (with the reason in error) when the file cannot be read as a PNG.
bool readRGBA(const std::string &path, Image &out, std::string &error);

}  // namespace pngread
