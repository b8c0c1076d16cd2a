// The fixture writer behind gifencoder.h. The one subtle piece is the code width: the
// writer simulates the reader's string table (an entry per code after a first code,
// growth when the next entry no longer fits, 12 bits at most) rather than its own
// dictionary, so raw code lists and streams without Clear codes get the widths a
// reader expects.
#include "gifencoder.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace gifenc {

namespace {

// Codes fill each byte from its low end. The three-bit codes 4, 1 and 5 gather as 4 + (1 << 3) +
// (5 << 6) = 0x14C, so put() writes 0x4C and finish() writes the left-over bit as 0x01.
class BitWriter {
public:
    void put(int code, int width)
    {
        // The mask keeps a code too large for its width from spilling into the bits of the codes
        // after it. At most 7 bits wait here from the call before, so a 12-bit code fits in the 32
        // bits with room to spare.
        acc_ |= uint32_t(code & ((1 << width) - 1)) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            out_.push_back(uint8_t(acc_));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    Bytes finish()
    {
        if (bits_ > 0)
            out_.push_back(uint8_t(acc_));
        acc_ = 0;
        bits_ = 0;
        return std::move(out_);
    }

private:
    Bytes out_;
    uint32_t acc_ = 0;
    int bits_ = 0;
};

// The reader's view of the table: it decides how wide the next code is.
class CodeWidth {
public:
    explicit CodeWidth(int minCodeSize) : clear_(1 << minCodeSize), initWidth_(minCodeSize + 1) { reset(); }
    int width() const { return width_; }
    // With a minimum code size of 2, Clear is 4, End is 5 and entries start at 6. The first code
    // after a Clear adds no entry, because the reader has no earlier string to extend; the second
    // takes entry 6 and the third entry 7. Then next_ is 8, which needs four bits, so the fourth
    // code is written one bit wider.
    void after(int code)
    {
        if (code == clear_) {
            reset();
        } else if (code == clear_ + 1) {
            // the End code adds nothing
        } else if (first_) {
            first_ = false;
        } else if (next_ <= 4095) {
            // next_ stops at 4096 and the width at 12, so codes that follow a full table keep 12
            // bits until a Clear.
            next_++;
            if (next_ >= (1 << width_) && width_ <= 11)
                width_++;
        }
    }

private:
    // The constructor runs this too, so a stream without a leading Clear starts from the same
    // state as one with it.
    void reset()
    {
        width_ = initWidth_;
        next_ = clear_ + 2;
        first_ = true;
    }
    int clear_, initWidth_;
    int width_ = 0, next_ = 0;
    bool first_ = true;
};

class CodeSink {
public:
    // The options are held by reference and read on each emit(), so they must outlive the sink.
    CodeSink(int minCodeSize, const LzwOptions &options, std::vector<int> *log)
        : width_(minCodeSize), options_(options), log_(log)
    {
    }
    void emit(int code)
    {
        // The index counts every code that passes through here, a leading Clear (index 0) and the
        // End code included. The width rule and the log below see the replacement, since that is
        // what a reader will meet.
        for (const auto &[index, value] : options_.replaceCodes)
            if (index == count_)
                code = value;
        count_++;
        bits_.put(code, width_.width());
        // Comes after the put: a code is written at the width that held before its own effect on
        // the table.
        width_.after(code);
        if (log_)
            log_->push_back(code);
    }
    Bytes finish() { return bits_.finish(); }

private:
    CodeWidth width_;
    const LzwOptions &options_;
    std::vector<int> *log_;
    BitWriter bits_;
    std::size_t count_ = 0;
};

// Extends the current string while the table knows it, then emits its code and starts again from
// the pixel that did not fit. Pixels 1 1 1 1 at m = 2 give 4, 1, 6, 1: entry 6 (1 1) is made when
// the first 1 is emitted and used at once. Single pixels are emitted as their own values, so each
// must lie below 1 << m.
void lzwEncode(const Bytes &pixels, int m, const LzwOptions &options, CodeSink &sink)
{
    const int clear = 1 << m, end = clear + 1;
    // child[code * 256 + pixel] is the entry for string(code) + pixel, -1 when absent.
    std::vector<int16_t> child(4096 * 256, -1);
    int next = end + 1;
    if (options.leadingClear)
        sink.emit(clear);
    int cur = -1;
    for (uint8_t p : pixels) {
        if (cur < 0) {
            cur = p;
            continue;
        }
        int16_t &slot = child[std::size_t(cur) * 256 + p];
        if (slot >= 0) {
            cur = slot;
            continue;
        }
        sink.emit(cur);
        // With clearWhenFull off, a full table falls through both branches: matching goes on with
        // the entries there are and none is added.
        if (next < 4096) {
            slot = int16_t(next++);
        } else if (options.clearWhenFull) {
            sink.emit(clear);
            std::fill(child.begin(), child.end(), int16_t(-1));
            next = end + 1;
        }
        cur = p;
    }
    // The last string is still pending when the pixels run out. Without pixels there is none.
    if (cur >= 0)
        sink.emit(cur);
}

Bytes toSubBlocks(const Bytes &data, int size)
{
    // A size of 0 would keep the loop from advancing, and one above 255 does not fit the length
    // byte.
    size = std::clamp(size, 1, 255);
    Bytes out;
    for (std::size_t at = 0; at < data.size(); at += std::size_t(size)) {
        std::size_t n = std::min(data.size() - at, std::size_t(size));
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
    }
    return out;
}

// Low byte first: 300 becomes 0x2C 0x01. Bits above the sixteenth are dropped.
void putWord(Bytes &out, int v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}

// Tables are written at a power-of-two size; the packed field's N says which.
int tableSizeBits(std::size_t entries)
{
    // The size is 2 << n, so 5 entries give n = 2, a table of 8. The limit of 7 stands for 256
    // entries.
    int n = 0;
    while ((std::size_t(2) << n) < entries && n < 7)
        n++;
    return n;
}

void putTable(Bytes &out, const Palette &palette)
{
    // Black fills the table up to the size the packed field announces, as a reader skips exactly
    // that many entries; colours past 256 are left out.
    std::size_t size = std::size_t(2) << tableSizeBits(palette.size());
    for (std::size_t i = 0; i < size; i++) {
        uint32_t c = i < palette.size() ? palette[i] : 0;
        out.push_back(uint8_t(c >> 16));
        out.push_back(uint8_t(c >> 8));
        out.push_back(uint8_t(c));
    }
}

int effectiveMinCodeSize(const Image &img, std::size_t colours)
{
    int m = img.minCodeSize ? img.minCodeSize : minCodeSizeFor(int(colours));
    return std::clamp(m, 2, 11);  // the coder itself needs a sane size even when the byte lies
}

}  // namespace

int minCodeSizeFor(int colours)
{
    int m = 2;
    while ((1 << m) < colours && m < 8)
        m++;
    return m;
}

// 37 is odd, so the red byte alone does not repeat within 256 entries, and colours stay distinct
// up to that count.
Palette rampPalette(int n)
{
    Palette p;
    for (int i = 0; i < n; i++)
        p.push_back(uint32_t((i * 37 + 11) & 0xFF) << 16 | uint32_t((i * 91 + 7) & 0xFF) << 8 |
                    uint32_t((255 - i * 13) & 0xFF));
    return p;
}

// Gives the bare packed bytes: no sub-block lengths, and no Clear or End beyond those in the list.
Bytes packCodes(const std::vector<int> &codes, int minCodeSize)
{
    LzwOptions none;
    CodeSink sink(minCodeSize, none, nullptr);
    for (int c : codes)
        sink.emit(c);
    return sink.finish();
}

Bytes encodeImageData(const Bytes &pixels, int minCodeSize, const LzwOptions &options, std::vector<int> *codes)
{
    CodeSink sink(minCodeSize, options, codes);
    // Raw codes stand for the whole stream, so leadingClear and endCode have no effect on them.
    if (!options.rawCodes.empty()) {
        for (int c : options.rawCodes)
            sink.emit(c);
    } else {
        lzwEncode(pixels, minCodeSize, options, sink);
        if (options.endCode)
            sink.emit((1 << minCodeSize) + 1);
    }
    // These go through the same sink, so the width and the replacement index carry on from the
    // codes before.
    for (int c : options.extraCodes)
        sink.emit(c);
    Bytes out = toSubBlocks(sink.finish(), options.subBlockSize);
    // The length is a single byte, so an extra block can hold at most 255 bytes. An empty one
    // writes a 0, which a reader takes for the end of the chain.
    for (const Bytes &extra : options.extraSubBlocks) {
        out.push_back(uint8_t(extra.size()));
        out.insert(out.end(), extra.begin(), extra.end());
    }
    if (options.terminator)
        out.push_back(0);
    return out;
}

// For a height of 10 the rows come out as 0 8, then 4, then 2 6, then 1 3 5 7 9.
Bytes interlaceRows(const Bytes &pixels, int width, int height)
{
    static constexpr int PASS_START[4] = {0, 4, 2, 1};
    static constexpr int PASS_STEP[4] = {8, 8, 4, 2};
    Bytes out;
    out.reserve(pixels.size());
    for (int pass = 0; pass < 4; pass++)
        for (int y = PASS_START[pass]; y < height; y += PASS_STEP[pass])
            out.insert(out.end(), pixels.begin() + long(y) * width, pixels.begin() + long(y + 1) * width);
    return out;
}

Bytes truncated(const Bytes &stream, std::size_t n)
{
    return Bytes(stream.begin(), stream.begin() + long(std::min(n, stream.size())));
}

GifBuilder::GifBuilder(int width, int height) : width_(width), height_(height) {}

GifBuilder &GifBuilder::signature(std::string sig)
{
    signature_ = std::move(sig);
    return *this;
}

GifBuilder &GifBuilder::globalTable(Palette palette)
{
    global_ = std::move(palette);
    return *this;
}

GifBuilder &GifBuilder::background(int index)
{
    background_ = index;
    return *this;
}

GifBuilder &GifBuilder::image(Image img)
{
    // Pixels are not encoded when raw codes are given, so their count is not checked then.
    if (img.pixels.size() != std::size_t(img.width) * std::size_t(img.height) && img.lzw.rawCodes.empty())
        throw std::invalid_argument("image pixels do not match its size");
    blocks_.push_back(Block{Block::ImageBlock, std::move(img), 0, {}, "image"});
    return *this;
}

GifBuilder &GifBuilder::comment(std::string text) { return extension(0xFE, {Bytes(text.begin(), text.end())}); }

GifBuilder &GifBuilder::application(std::string identifier, Bytes data)
{
    // The identifier block of an application extension is 11 bytes long; shorter names are padded
    // and longer ones cut.
    identifier.resize(11, ' ');
    blocks_.push_back(Block{
        Block::Extension, {}, 0xFF, {Bytes(identifier.begin(), identifier.end()), std::move(data)}, "application"});
    return *this;
}

GifBuilder &GifBuilder::extension(uint8_t label, std::vector<Bytes> subBlocks)
{
    blocks_.push_back(
        Block{Block::Extension, {}, label, std::move(subBlocks), label == 0xFE ? "comment" : "extension"});
    return *this;
}

GifBuilder &GifBuilder::stray(Bytes bytes)
{
    blocks_.push_back(Block{Block::Stray, {}, 0, {std::move(bytes)}, "stray"});
    return *this;
}

GifBuilder &GifBuilder::noTrailer()
{
    trailer_ = false;
    return *this;
}

Bytes GifBuilder::bytes() const
{
    Bytes out(signature_.begin(), signature_.end());
    putWord(out, width_);
    putWord(out, height_);
    // 0x80 says a global table follows and the low three bits give its size: 4 colours make 0xF1.
    uint8_t packed = global_.empty() ? 0 : uint8_t(0x80 | 0x70 | tableSizeBits(global_.size()));
    out.push_back(packed);
    out.push_back(uint8_t(background_));
    out.push_back(0);
    if (!global_.empty())
        putTable(out, global_);
    for (const Block &b : blocks_) {
        if (b.kind == Block::Stray) {
            out.insert(out.end(), b.subBlocks[0].begin(), b.subBlocks[0].end());
        } else if (b.kind == Block::Extension) {
            out.push_back(0x21);
            out.push_back(b.label);
            for (const Bytes &s : b.subBlocks) {
                // Data over 255 bytes is split, 300 becoming 255 and 45. An empty sub-block writes
                // nothing, since a 0 length would end the chain early.
                for (std::size_t at = 0; at < s.size() || (at == 0 && s.empty()); at += 255) {
                    std::size_t n = std::min<std::size_t>(255, s.size() - at);
                    if (n == 0)
                        break;
                    out.push_back(uint8_t(n));
                    out.insert(out.end(), s.begin() + long(at), s.begin() + long(at + n));
                }
            }
            out.push_back(0);
        } else {
            const Image &img = b.img;
            // The control block applies to the image that follows it, so it must precede the
            // descriptor.
            if (img.control) {
                const Control &c = *img.control;
                out.insert(out.end(), {0x21, 0xF9, 0x04});
                // Disposal sits in bits 2 to 4 and the transparency flag in bit 0: disposal 2 with
                // a transparent index gives 0x09.
                out.push_back(uint8_t(((c.disposal & 7) << 2) | (c.transparent >= 0 ? 1 : 0)));
                putWord(out, c.delay);
                out.push_back(uint8_t(c.transparent >= 0 ? c.transparent : 0));
                out.push_back(0);
            }
            out.push_back(0x2C);
            putWord(out, img.left);
            putWord(out, img.top);
            putWord(out, img.width);
            putWord(out, img.height);
            uint8_t ipacked = uint8_t(img.interlaced ? 0x40 : 0);
            if (!img.local.empty())
                ipacked |= uint8_t(0x80 | tableSizeBits(img.local.size()));
            out.push_back(ipacked);
            if (!img.local.empty())
                putTable(out, img.local);
            // An image without a local table is coded for the global one; with neither, two
            // colours are assumed.
            std::size_t colours = img.local.empty() ? std::max<std::size_t>(global_.size(), 2) : img.local.size();
            int m = effectiveMinCodeSize(img, colours);
            // A given size is written unchanged even where m was clamped, so the byte can disagree
            // with the codes on purpose.
            out.push_back(uint8_t(img.minCodeSize ? img.minCodeSize : m));
            Bytes rows = img.interlaced ? interlaceRows(img.pixels, img.width, img.height) : img.pixels;
            Bytes data = encodeImageData(rows, m, img.lzw);
            out.insert(out.end(), data.begin(), data.end());
        }
    }
    if (trailer_)
        out.push_back(0x3B);
    return out;
}

std::string GifBuilder::describe() const
{
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s %dx%d, global %zu colours, background %d", signature_.c_str(), width_, height_,
                  global_.size(), background_);
    std::string s = buf;
    int n = 0;
    for (const Block &b : blocks_) {
        // Other blocks do not advance n, so the numbers count images from 0.
        if (b.kind != Block::ImageBlock) {
            s += "; " + b.what;
            continue;
        }
        const Image &img = b.img;
        std::snprintf(buf, sizeof buf, "; image %d: %dx%d at %d,%d%s, code size %d", n++, img.width, img.height,
                      img.left, img.top, img.interlaced ? ", interlaced" : "", img.minCodeSize);
        s += buf;
        if (!img.local.empty())
            s += ", local " + std::to_string(img.local.size()) + " colours";
        if (img.control) {
            std::snprintf(buf, sizeof buf, ", delay %d disposal %d transparent %d", img.control->delay,
                          img.control->disposal, img.control->transparent);
            s += buf;
        }
        // From here on, only departures from the default stream are named.
        const LzwOptions &o = img.lzw;
        if (!o.leadingClear)
            s += ", no leading Clear";
        if (!o.endCode)
            s += ", no End";
        if (!o.clearWhenFull)
            s += ", full table kept";
        if (!o.rawCodes.empty())
            s += ", " + std::to_string(o.rawCodes.size()) + " raw codes";
        if (!o.replaceCodes.empty())
            s += ", replaced codes";
        if (!o.terminator)
            s += ", no terminator";
    }
    if (!trailer_)
        s += "; no trailer";
    return s;
}

}  // namespace gifenc
