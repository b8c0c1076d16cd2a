// A GIF writer for test fixtures. Every fixture is described by what it contains (screen
// size, colour tables, and per image its rectangle, interlace, code size, control block,
// pixel indices and the shape of its LZW stream), and describe() says it back in words so
// that a failing test can name the input it choked on.
//
// Start at GifBuilder. The LZW encoder is a real one (variable width, growth to 12 bits,
// a Clear when the table is full or a full table kept, as chosen); its width follows the
// reader's rule exactly, so deliberately odd streams (raw code lists, replaced codes,
// missing Clear or End codes) stay readable up to the point where they are meant to break.
// Nothing here knows about the decoder under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gifenc {

using Bytes = std::vector<uint8_t>;
using Palette = std::vector<uint32_t>;  // 0xRRGGBB per entry

struct Control {
    int delay = 0;         // hundredths of a second, written as 16 bits
    int disposal = 0;      // 0..7
    int transparent = -1;  // index, or -1 for none
};

struct LzwOptions {
    bool leadingClear = true;
    bool endCode = true;
    bool clearWhenFull = true;  // false: keep coding with the full table
    int subBlockSize = 255;     // 1..255 bytes of data per sub-block
    // (index of emitted code, new value)
    std::vector<std::pair<std::size_t, int>> replaceCodes;
    std::vector<int> rawCodes;          // when not empty: these codes instead of encoding pixels
    std::vector<int> extraCodes;        // codes after the End code
    std::vector<Bytes> extraSubBlocks;  // sub-blocks after the data, before the terminator
    bool terminator = true;             // false: the chain ends without its 0 byte
};

struct Image {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int minCodeSize = 0;  // 0: the smallest valid size for the colour count; written as given
    Palette local;        // empty: no local table
    std::optional<Control> control;
    Bytes pixels;  // width x height indices, top row first (interlacing is the writer's job)
    LzwOptions lzw;
};

class GifBuilder {
public:
    GifBuilder(int width, int height);

    GifBuilder &signature(std::string sig);  // default "GIF89a"
    GifBuilder &globalTable(Palette palette);
    GifBuilder &background(int index);
    GifBuilder &image(Image img);
    GifBuilder &comment(std::string text);
    GifBuilder &application(std::string identifier, Bytes data);
    GifBuilder &extension(uint8_t label, std::vector<Bytes> subBlocks);
    GifBuilder &stray(Bytes bytes);  // bytes between blocks that belong to no block
    GifBuilder &noTrailer();

    Bytes bytes() const;
    std::string describe() const;

private:
    struct Block {
        enum Kind { ImageBlock, Extension, Stray } kind;
        Image img;
        uint8_t label = 0;
        std::vector<Bytes> subBlocks;
        std::string what;
    };
    int width_, height_;
    std::string signature_ = "GIF89a";
    Palette global_;
    int background_ = 0;
    bool trailer_ = true;
    std::vector<Block> blocks_;
};

// The LZW stream of one image as sub-blocks with the leading code-size byte.
// codes, when given, receives every code written in order.
Bytes encodeImageData(const Bytes &pixels, int minCodeSize, const LzwOptions &options,
                      std::vector<int> *codes = nullptr);
// Packs codes least significant bit first with the reader's width rule.
Bytes packCodes(const std::vector<int> &codes, int minCodeSize);
// Pixel rows of an image in the order an interlaced stream carries them.
Bytes interlaceRows(const Bytes &pixels, int width, int height);
// The first n bytes of a stream.
Bytes truncated(const Bytes &stream, std::size_t n);
// A palette of n distinct colours, usable wherever the colour values do not matter.
Palette rampPalette(int n);
// The smallest minimum code size that covers n colours (at least 2).
int minCodeSizeFor(int colours);

}  // namespace gifenc
