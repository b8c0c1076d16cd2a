// A second opinion on whole animations: giflib decodes the stream and this code puts
// the frames together in true colour by the program's own composition rules (the canvas
// starts in the background colour, see-through; disposal 2 repaints the rectangle of
// the backup in the background colour and clears it in the backup's plane, giving an
// opaque backup a plane; disposal 3 and above keep the backup; a frame has a plane when
// its image has a transparent colour or leaves part of a see-through canvas uncovered;
// a local colour table applies to its own image; under a transparent colour, pixels
// keep what the backup canvas held). Tests compare the decoder with it pixel for pixel;
// the benchmark checks its own lean giflib composition against it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gifref {

struct Frame {
    std::vector<uint32_t> rgb;    // 0x00RRGGBB, width x height, top row first
    std::vector<uint8_t> opaque;  // 1 per pixel; all 1 when the frame has no plane
    bool hasMask = false;
    int delay = 100;
};

struct Animation {
    int width = 0, height = 0;
    std::vector<Frame> frames;
    std::string error;  // empty when giflib read the whole stream
};

Animation composeWithGiflib(const uint8_t *data, std::size_t size);

}  // namespace gifref

struct GifFileType;

namespace gifref {

// giflib's reading of a whole stream from memory (DGifSlurp): the file to close with
// DGifCloseFile, or NULL with giflib's words for what went wrong in error.
GifFileType *slurpFromMemory(const uint8_t *data, std::size_t size, std::string &error);

}  // namespace gifref
