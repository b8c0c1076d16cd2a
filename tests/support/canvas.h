// Test fixtures for graphics and text: a Canvas is a bitmap of one kind whose pixels the tests
// read and write straight in memory (bit planes, chunky bytes), never through the
// library, so a fault in the library's own pixel code cannot hide itself. The test
// palette gives every pen a colour of its own (red = pen), so colours convert back to
// the same pens.
#pragma once

#include <marsh/cybergraphics.h>
#include <marsh/ext/graphics.h>
#include <marsh/graphics.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace gfxtest {

enum class Kind { Planar, HandMade, Lut8, Rgb24, Bgra32 };

inline const char *kindName(Kind k)
{
    switch (k) {
    case Kind::Planar: return "planar";
    case Kind::HandMade: return "hand-made";
    case Kind::Lut8: return "lut8";
    case Kind::Rgb24: return "rgb24";
    case Kind::Bgra32: return "bgra32";
    }
    return "?";
}

constexpr Kind ALL_KINDS[] = {Kind::Planar, Kind::HandMade, Kind::Lut8, Kind::Rgb24, Kind::Bgra32};

inline bool isPens(Kind k) { return k == Kind::Planar || k == Kind::HandMade || k == Kind::Lut8; }

inline ULONG testColour(ULONG pen)
{
    pen &= 0xFF;
    return pen << 16 | (255 - pen) << 8 | ((pen * 7) & 0xFF);
}

inline ColorMap *makeTestMap()
{
    ColorMap *cm = GetColorMap(256);
    for (ULONG n = 0; n < 256; ++n) {
        const ULONG c = testColour(n);
        SetRGB32CM(cm, n, (c >> 16) * 0x01010101u, ((c >> 8) & 0xFF) * 0x01010101u, (c & 0xFF) * 0x01010101u);
    }
    return cm;
}

// Installs the test palette as the default map for the duration of a test.
class TestPalette : public ::testing::Test {
protected:
    void SetUp() override
    {
        map = makeTestMap();
        MarshSetDefaultColorMap(map);
    }
    void TearDown() override
    {
        MarshSetDefaultColorMap(nullptr);
        FreeColorMap(map);
    }
    ColorMap *map = nullptr;
};

class Canvas {
public:
    // Hand-made headers get an odd BytesPerRow (no whole 16-bit words) on purpose.
    Canvas(Kind kind, LONG width, LONG height, UBYTE depth = 8) : kind_(kind), width_(width), height_(height)
    {
        switch (kind) {
        case Kind::Planar: bm_ = AllocBitMap(ULONG(width), ULONG(height), depth, BMF_CLEAR, nullptr); break;
        case Kind::HandMade: {
            hand_ = BitMap{};
            hand_.BytesPerRow = UWORD(((width + 7) / 8) | 1);
            hand_.Rows = UWORD(height);
            hand_.Depth = depth;
            planes_.assign(size_t(depth) * hand_.BytesPerRow * height, 0);
            for (UBYTE p = 0; p < depth; ++p)
                hand_.Planes[p] = planes_.data() + size_t(p) * hand_.BytesPerRow * height;
            bm_ = &hand_;
            break;
        }
        case Kind::Lut8: bm_ = MarshAllocChunkyBitMap(ULONG(width), ULONG(height), PIXFMT_LUT8); break;
        case Kind::Rgb24: bm_ = MarshAllocChunkyBitMap(ULONG(width), ULONG(height), PIXFMT_RGB24); break;
        case Kind::Bgra32: bm_ = MarshAllocChunkyBitMap(ULONG(width), ULONG(height), PIXFMT_BGRA32); break;
        }
        if (kind != Kind::HandMade && bm_)
            pixels_ = MarshBitMapPixels(bm_, &stride_);
        InitRastPort(&rp);
        rp.BitMap = bm_;
    }
    ~Canvas()
    {
        if (kind_ != Kind::HandMade)
            FreeBitMap(bm_);
    }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    BitMap *bm() const { return bm_; }
    Kind kind() const { return kind_; }
    LONG width() const { return width_; }
    // The width that calls clip at: BytesPerRow * 8 for planar headers.
    LONG clipWidth() const { return LONG(GetBitMapAttr(bm_, BMA_WIDTH)); }
    LONG height() const { return height_; }
    RastPort rp{};

    // The pen at (x, y) on pen kinds.
    UBYTE pen(LONG x, LONG y) const
    {
        if (kind_ == Kind::Lut8)
            return pixels_[size_t(y) * stride_ + size_t(x)];
        UBYTE v = 0;
        for (int p = 0; p < bm_->Depth; ++p)
            if (bm_->Planes[p][size_t(y) * bm_->BytesPerRow + size_t(x / 8)] & (0x80 >> (x % 8)))
                v |= UBYTE(1 << p);
        return v;
    }
    // The colour at (x, y): pens seen through the test palette.
    ULONG rgb(LONG x, LONG y) const
    {
        if (isPens(kind_))
            return testColour(pen(x, y));
        const UBYTE *p = pixels_ + size_t(y) * stride_ + size_t(x) * (kind_ == Kind::Rgb24 ? 3 : 4);
        if (kind_ == Kind::Rgb24)
            return ULONG(p[0]) << 16 | ULONG(p[1]) << 8 | p[2];
        return ULONG(p[2]) << 16 | ULONG(p[1]) << 8 | p[0];
    }
    void setPen(LONG x, LONG y, UBYTE v)
    {
        if (!isPens(kind_)) {
            setRGB(x, y, testColour(v));
            return;
        }
        if (kind_ == Kind::Lut8) {
            pixels_[size_t(y) * stride_ + size_t(x)] = v;
            return;
        }
        for (int p = 0; p < bm_->Depth; ++p) {
            UBYTE &byte = bm_->Planes[p][size_t(y) * bm_->BytesPerRow + size_t(x / 8)];
            const UBYTE m = UBYTE(0x80 >> (x % 8));
            byte = (v >> p) & 1 ? UBYTE(byte | m) : UBYTE(byte & ~m);
        }
    }
    void setRGB(LONG x, LONG y, ULONG c)
    {
        UBYTE *p = pixels_ + size_t(y) * stride_ + size_t(x) * (kind_ == Kind::Rgb24 ? 3 : 4);
        if (kind_ == Kind::Rgb24) {
            p[0] = UBYTE(c >> 16);
            p[1] = UBYTE(c >> 8);
            p[2] = UBYTE(c);
        } else {
            p[0] = UBYTE(c);
            p[1] = UBYTE(c >> 8);
            p[2] = UBYTE(c >> 16);
            p[3] = 0;
        }
    }

    // What a pixel of a freshly allocated (cleared) bitmap reads as.
    ULONG cleared() const { return isPens(kind_) ? testColour(0) : 0; }

    // Every pixel a pen of its own position, so misplaced pixels show.
    void fillPattern(UBYTE salt = 0)
    {
        for (LONG y = 0; y < height_; ++y)
            for (LONG x = 0; x < width_; ++x)
                setPen(x, y, patternPen(x, y, salt));
    }
    UBYTE patternPen(LONG x, LONG y, UBYTE salt = 0) const
    {
        const UBYTE v = UBYTE((x * 7 + y * 13 + salt) & 0xFF);
        return bm_->Depth < 8 && isPens(kind_) ? UBYTE(v & ((1 << bm_->Depth) - 1)) : v;
    }

private:
    Kind kind_;
    LONG width_, height_;
    BitMap *bm_ = nullptr;
    BitMap hand_{};
    std::vector<UBYTE> planes_;
    UBYTE *pixels_ = nullptr;
    ULONG stride_ = 0;
};

// Counts layer damage reports and keeps the last rectangle.
struct DamageLog {
    Layer layer{};
    int calls = 0;
    Rectangle last{};

    static void hook(Layer *layer, const Rectangle *rect)
    {
        auto *log = static_cast<DamageLog *>(layer->lr_Private);
        ++log->calls;
        log->last = *rect;
    }
    void attach(RastPort &rp)
    {
        layer.DamageHook = &DamageLog::hook;
        layer.lr_Private = this;
        rp.Layer = &layer;
    }
};

inline std::string hex(ULONG v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06X", v);
    return buf;
}

}  // namespace gfxtest
