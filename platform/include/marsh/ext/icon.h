// icon: the picture an icon names ("image" in the .info file, do_ImageFile), read as
// pixels for whoever shows the icon (the toolkit's icon of a hidden application). Not
// part of the classic library surface, where the picture lives inside the DiskObject.
#pragma once

#include <marsh/icon.h>

// Pictures wider or higher than this are not read: an icon is small, and a file's
// stated size must not decide how much memory is taken.
constexpr ULONG MARSH_ICON_IMAGE_MAX_SIDE = 256;

struct MarshIconImage {
    ULONG width;
    ULONG height;
    ULONG *pixels;  // width x height words, rows top down, 0xAARRGGBB (alpha 0: clear)
};

// The picture of the icon, a PNG file of any colour type. NULL with IoErr set when the
// icon names none (ERROR_OBJECT_NOT_FOUND, as for a missing file), the file is no
// readable PNG or is larger than MARSH_ICON_IMAGE_MAX_SIDE (ERROR_OBJECT_WRONG_TYPE),
// or memory runs out (ERROR_NO_FREE_STORE).
struct MarshIconImage *MarshReadIconImage(const struct DiskObject *icon);
void MarshFreeIconImage(struct MarshIconImage *image);  // NULL is allowed
