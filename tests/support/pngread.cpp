// libpng's simplified reading interface does the colour conversions.
#include "pngread.h"

#include <png.h>

#include <cstring>

namespace pngread {

bool readRGBA(const std::string &path, Image &out, std::string &error)
{
    png_image image;
    // The simplified interface expects a zeroed structure with its version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = image.message;
        return false;
    }
    // Must be set before PNG_IMAGE_SIZE, which works out the buffer from it: four bytes per pixel.
    // The row stride of 0 below means rows without gaps.
    image.format = PNG_FORMAT_RGBA;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace pngread
