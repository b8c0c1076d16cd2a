// A bench for the decoder's stages without the decoder process: a view data block with
// its share made ready the way the view makes it, a screen of one of the four kinds
// (32-bit true colour, whose frames are written straight into their memory; 24-bit true
// colour, whose frames go through the pixel-array calls; 8-bit chunky pens; planar pens
// with the true-colour library absent), a
// synchronous decode of a whole memory stream on the calling thread, and a read-back of
// every frame as 0x00RRGGBB pixels plus opacity.
#pragma once

#include "gifdecode/gifdecoder.h"
#include "view/viewdata.h"

#include "gifencoder.h"
#include "gifreference.h"

#include <marsh/graphics.h>

#include <string>
#include <vector>

enum class ScreenKind { TrueColor, TrueColor24, Chunky8, Planar8 };

const char *screenName(ScreenKind kind);
constexpr ScreenKind ALL_SCREENS[] = {ScreenKind::TrueColor, ScreenKind::TrueColor24, ScreenKind::Chunky8,
                                      ScreenKind::Planar8};
constexpr bool isTrueColor(ScreenKind kind) { return kind == ScreenKind::TrueColor || kind == ScreenKind::TrueColor24; }

struct FramePixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    std::vector<uint8_t> opaque;  // all 1 when the frame has no plane
    bool hasMask = false;
    uint32_t at(int x, int y) const { return rgb[std::size_t(y) * width + x]; }
    bool opaqueAt(int x, int y) const { return opaque[std::size_t(y) * width + x] != 0; }
};

struct DecodeOutcome {
    bool header = false;      // readScreen accepted the stream
    bool lastResult = false;  // what the last decodeFrame returned
    ULONG flags = 0;          // GifDecoder flags at the end
    int calls = 0;            // decodeFrame calls made
};

class DecodeHarness {
public:
    explicit DecodeHarness(ScreenKind kind);
    ~DecodeHarness();
    DecodeHarness(const DecodeHarness &) = delete;
    DecodeHarness &operator=(const DecodeHarness &) = delete;

    // Runs readScreen and then decodeFrame until the run ends, as decoderMain does.
    DecodeOutcome decode(const gifenc::Bytes &gif);
    // The same over the first size bytes of a buffer that outlives the decode, uncopied.
    DecodeOutcome decode(const uint8_t *gif, std::size_t size);
    // The same from a file, through asyncio or dos as setAsyncIO chose.
    DecodeOutcome decodeFile(const std::string &path);
    std::vector<struct AnimFrame *> frames();
    FramePixels capture(const struct AnimFrame *frame);
    // Frees the frames and pens (freeFrames) and makes the share ready for another run.
    void reset();

    ScreenKind kind;
    struct MascotViewData data = {};
    struct ColorMap *colorMap = nullptr;
    struct BitMap *friendBitMap = nullptr;
    gifenc::Bytes source;

private:
    DecodeOutcome run();
};

// Library bases as the program sees them: present (a record of our own) or absent.
void setCyberGraphics(bool present);
void setAsyncIO(bool present);

// A readable difference between a decoded frame and the reference, or "" when none:
// pixel-exact where the reference is opaque, the same opacity everywhere.
std::string compareFrame(const FramePixels &got, const gifref::Frame &want, int width, int height);
