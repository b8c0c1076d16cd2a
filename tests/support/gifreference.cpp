// The reference composition over giflib's DGifSlurp; see gifreference.h for the rules.
// Written for clarity, not speed, except that it works a row at a time so the benchmark
// does not flatter the program by comparison with a needlessly slow rival.
#include "gifreference.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace gifref {

namespace {

// Decodes a GIF held in memory with giflib and composes its images into full-screen frames.
// slurpFromMemory feeds giflib through a Reader and hands over the open file, which
// composeWithGiflib walks and closes. A frame is built on the backup canvas, and disposal acts on
// that backup rather than on the finished frame. Since backup and savePrev carry over from image
// to image, the images must be taken in stream order.
struct Reader {
    const uint8_t *data;
    std::size_t size, at;
};

int readFromMemory(GifFileType *gif, GifByteType *buf, int n)
{
    Reader *r = static_cast<Reader *>(gif->UserData);
    // At the end of the data this shrinks to what is left, then 0; the short count is how giflib
    // learns that the stream ran out.
    std::size_t k = std::min<std::size_t>(std::size_t(n), r->size - r->at);
    std::memcpy(buf, r->data + r->at, k);
    r->at += k;
    return int(k);
}

struct Canvas {
    std::vector<uint32_t> rgb;
    std::optional<std::vector<uint8_t>> mask;  // absent: the canvas has no plane
};

}  // namespace

GifFileType *slurpFromMemory(const uint8_t *data, std::size_t size, std::string &error)
{
    // The reader is needed only while DGifSlurp runs: giflib reads nothing afterwards.
    Reader reader{data, size, 0};
    int err = 0;
    GifFileType *gif = DGifOpen(&reader, readFromMemory, &err);
    if (gif == nullptr) {
        error = GifErrorString(err);
        return nullptr;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        // The message is fetched before the close, which frees gif.
        error = GifErrorString(gif->Error);
        DGifCloseFile(gif, &err);
        return nullptr;
    }
    // The file outlives the local reader, so the pointer to it must not stay behind.
    gif->UserData = nullptr;
    return gif;
}

Animation composeWithGiflib(const uint8_t *data, std::size_t size)
{
    Animation out;
    GifFileType *gif = slurpFromMemory(data, size, out.error);
    if (gif == nullptr)
        return out;
    int err = 0;
    const int W = gif->SWidth, H = gif->SHeight;
    out.width = W;
    out.height = H;
    uint32_t global[256] = {};
    if (gif->SColorMap)
        for (int i = 0; i < gif->SColorMap->ColorCount && i < 256; i++) {
            const GifColorType &c = gif->SColorMap->Colors[i];
            global[i] = uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
        }
    std::optional<Canvas> backup;
    bool savePrev = false;
    for (int n = 0; n < gif->ImageCount; n++) {
        const SavedImage &img = gif->SavedImages[n];
        const GifImageDesc &d = img.ImageDesc;
        // Our rule, and the only safe one for the rows below: such an image ends the run.
        if (d.Left < 0 || d.Top < 0 || d.Left + d.Width > W || d.Top + d.Height > H) {
            out.error = "image " + std::to_string(n) + " reaches outside the logical screen";
            break;
        }
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = 0;
        // These defaults stand when the image has no graphic control block, as the call below then
        // leaves gcb alone; that is why its result is not checked.
        gcb.DelayTime = 100;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, n, &gcb);
        uint32_t palette[256];
        // A local table is laid over the global one, so indices past its end keep the global
        // colours.
        std::memcpy(palette, global, sizeof palette);
        if (d.ColorMap)
            for (int i = 0; i < d.ColorMap->ColorCount && i < 256; i++) {
                const GifColorType &c = d.ColorMap->Colors[i];
                palette[i] = uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
            }
        const bool transparentColour = gcb.TransparentColor != NO_TRANSPARENT_COLOR;
        const int t = gcb.TransparentColor;  // -1 without one: no pixel is transparent
        // Looked up after the local table is applied, so the background may differ from image to
        // image.
        const uint32_t bg = palette[gif->SBackGroundColor & 0xFF];
        const bool smaller = d.Width < W || d.Height < H;

        // The copy asked for by the previous image's disposal 0 or 1 is made only now. After any
        // other disposal the older backup remains.
        if (savePrev && !out.frames.empty()) {
            const Frame &prev = out.frames.back();
            backup = Canvas{prev.rgb, prev.hasMask ? std::optional(prev.opaque) : std::nullopt};
        }
        savePrev = false;
        // Without a backup the canvas is background, which is see-through.
        const bool canvasSeeThrough = !backup || backup->mask;
        const bool hasMask = transparentColour || (smaller && canvasSeeThrough);

        Frame f;
        f.hasMask = hasMask;
        f.delay = gcb.DelayTime;
        f.rgb.assign(std::size_t(W) * H, 0);
        f.opaque.assign(std::size_t(W) * H, hasMask ? 0 : 1);
        bool readBack = false;
        // An image that fills the screen without a transparent colour overwrites every pixel, so
        // it needs no starting canvas.
        if (smaller || hasMask) {
            if (backup) {
                f.rgb = backup->rgb;
                // A backup without a plane is opaque everywhere, hence the 1s.
                if (hasMask) {
                    if (backup->mask)
                        f.opaque = *backup->mask;
                    else
                        f.opaque.assign(f.opaque.size(), 1);
                }
                readBack = transparentColour;
            } else {
                f.rgb.assign(f.rgb.size(), bg);
            }
        }
        for (int y = 0; y < d.Height; y++) {
            const GifByteType *row = img.RasterBits + std::size_t(y) * d.Width;
            uint32_t *dst = f.rgb.data() + std::size_t(d.Top + y) * W + d.Left;
            uint8_t *op = f.opaque.data() + std::size_t(d.Top + y) * W + d.Left;
            for (int x = 0; x < d.Width; x++) {
                int p = row[x];
                // With t at -1 every pixel of the image passes and is marked opaque.
                if (hasMask && p != t)
                    op[x] = 1;
                // Transparent pixels keep the canvas colour only over a backup. Without one they
                // take the palette colour of t, though their opaque value stays 0.
                if (!(readBack && p == t))
                    dst[x] = palette[p];
            }
        }
        if (gcb.DisposalMode == 2) {
            // Without a backup there is nothing to repaint: the canvas still counts as background.
            if (backup) {
                if (!backup->mask)
                    backup->mask.emplace(std::size_t(W) * H, 1);
                for (int y = d.Top; y < d.Top + d.Height; y++) {
                    std::fill_n(backup->rgb.begin() + long(y) * W + d.Left, d.Width, bg);
                    std::fill_n(backup->mask->begin() + long(y) * W + d.Left, d.Width, 0);
                }
            }
        } else if (gcb.DisposalMode == 0 || gcb.DisposalMode == 1) {
            savePrev = true;
        }
        out.frames.push_back(std::move(f));
    }
    // Also reached after an image outside the screen; the frames composed before it are returned
    // along with the error.
    DGifCloseFile(gif, &err);
    return out;
}

}  // namespace gifref
