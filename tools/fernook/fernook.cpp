// Draws Fernook, the Pondquill team's pond creature, and writes it as an animated GIF
// (with its own LZW encoder) and, optionally, a small PNG picture for the icon of the
// hidden application and a square one for the desktop's icon theme. Start at main:
// every frame is drawn from the same list of shapes, with the breath, the blink and
// the wave of the frame's moment; drawFrame paints them back to front into 16 palette
// entries, entry 0 being see-through.
//
//   fernook OUT.gif [ICON.png [THEME.png]]
//
// The figure must stay legible on light and on dark desktops: every shape has a dark
// rim and a bright fill, and the outer edge is ringed by a light halo.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int WIDTH = 168;
constexpr int HEIGHT = 208;
constexpr int FRAMES = 16;
constexpr int FRAME_DELAY = 9;   // hundredths of a second
constexpr int BLINK_FRAME = 11;  // the eyes are shut for this frame and the next

// clang-format off
enum Colour : uint8_t {
    CLEAR = 0, RIM, HALO, SKIN, SKIN_LIGHT, BELLY, PAD, PAD_DARK,
    EYE, PUPIL, CHEEK, MOUTH, FROND, FROND_DARK, WATER, SPARKLE,
};
// clang-format on

constexpr std::array<uint32_t, 16> PALETTE = {
    0x000000, 0x1c3a2a, 0xf4fbf2, 0x4fb36a, 0x86d38f, 0xf3e7b4, 0x3f9a55, 0x24693a,
    0xffffff, 0x17202a, 0xf29aa4, 0x7a2f3a, 0x6cc24a, 0x2f7a2b, 0x9fd3e8, 0xfff7c2,
};

struct Moment {
    double breath;  // 0 .. 1: how far the chest has risen
    double wave;    // angle of the waving arm, in radians
    bool blink;
};

using Canvas = std::vector<uint8_t>;

// An ellipse, optionally turned by an angle around its own centre; the rim is drawn
// `rim` pixels wide inside its edge.
struct Ellipse {
    double cx, cy, rx, ry, angle = 0;
};

double ellipseDistance(const Ellipse &e, double x, double y)
{
    const double dx = x - e.cx, dy = y - e.cy;
    const double c = std::cos(e.angle), s = std::sin(e.angle);
    const double u = (dx * c + dy * s) / e.rx, v = (-dx * s + dy * c) / e.ry;
    return std::sqrt(u * u + v * v);
}

void fillEllipse(Canvas &canvas, const Ellipse &e, uint8_t fill, uint8_t rim, double rimWidth)
{
    const double reach = std::max(e.rx, e.ry) + 1;
    for (int y = std::max(0, int(e.cy - reach)); y < std::min(HEIGHT, int(e.cy + reach) + 1); y++)
        for (int x = std::max(0, int(e.cx - reach)); x < std::min(WIDTH, int(e.cx + reach) + 1); x++) {
            const double d = ellipseDistance(e, x + 0.5, y + 0.5);
            if (d > 1)
                continue;
            const double edge = rimWidth / std::min(e.rx, e.ry);
            canvas[y * WIDTH + x] = d > 1 - edge ? rim : fill;
        }
}

// A band of an ellipse's edge below its centre line: smiles and shut eyelids.
void arc(Canvas &canvas, const Ellipse &e, double width, uint8_t colour)
{
    for (int y = int(e.cy); y <= int(e.cy + e.ry + 1) && y < HEIGHT; y++)
        for (int x = int(e.cx - e.rx - 1); x <= int(e.cx + e.rx + 1); x++) {
            if (x < 0 || x >= WIDTH)
                continue;
            const double d = ellipseDistance(e, x + 0.5, y + 0.5);
            if (d <= 1 && d >= 1 - width / e.ry)
                canvas[y * WIDTH + x] = colour;
        }
}

void drawEye(Canvas &canvas, double cx, double cy, double lookX, bool blink)
{
    fillEllipse(canvas, {cx, cy, 17, 16}, SKIN, RIM, 2.2);
    if (blink) {
        arc(canvas, {cx, cy - 2, 9, 6}, 2.4, RIM);
        return;
    }
    fillEllipse(canvas, {cx, cy, 11.5, 11.5}, EYE, RIM, 1.6);
    fillEllipse(canvas, {cx + lookX, cy + 1.5, 5.5, 6.5}, PUPIL, PUPIL, 0);
    fillEllipse(canvas, {cx + lookX - 2, cy - 1.5, 1.8, 1.8}, EYE, EYE, 0);
}

void drawFrond(Canvas &canvas, double sway)
{
    // A young fern frond curling out of the head: a stem of small leaflets.
    for (int i = 0; i < 7; i++) {
        const double t = i / 6.0;
        const double x = 84 + sway * t * 6 + 10 * t * t;
        const double y = 44 - 26 * t;
        fillEllipse(canvas, {x, y, 3.2, 3.2}, FROND, FROND_DARK, 1.2);
        if (i > 0 && i < 6) {
            fillEllipse(canvas, {x - 6, y + 1, 5, 2.6, -0.5}, FROND, FROND_DARK, 1.1);
            fillEllipse(canvas, {x + 6, y + 1, 5, 2.6, 0.5}, FROND, FROND_DARK, 1.1);
        }
    }
    fillEllipse(canvas, {97 + sway * 6, 17, 5, 5}, FROND, FROND_DARK, 1.4);
    fillEllipse(canvas, {96 + sway * 6, 17, 2, 2}, FROND_DARK, FROND_DARK, 0);
}

void addHalo(Canvas &canvas)
{
    Canvas ringed = canvas;
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) {
            if (canvas[y * WIDTH + x] != CLEAR)
                continue;
            bool touches = false;
            for (int dy = -1; dy <= 1 && !touches; dy++)
                for (int dx = -1; dx <= 1 && !touches; dx++) {
                    const int nx = x + dx, ny = y + dy;
                    touches = nx >= 0 && ny >= 0 && nx < WIDTH && ny < HEIGHT && canvas[ny * WIDTH + nx] != CLEAR &&
                              canvas[ny * WIDTH + nx] != HALO;
                }
            if (touches)
                ringed[y * WIDTH + x] = HALO;
        }
    canvas.swap(ringed);
}

Canvas drawFrame(const Moment &m)
{
    Canvas canvas(size_t(WIDTH) * HEIGHT, CLEAR);
    const double lift = 2.5 * m.breath;

    // The lily pad it sits on, with the notch of a real pad, and a ripple.
    fillEllipse(canvas, {84, 186, 74, 16}, PAD, PAD_DARK, 2.5);
    for (int y = 170; y < 190; y++)
        for (int x = 80; x < 100; x++)
            if (y > 186 && std::abs(x - 90) < (y - 186) * 0.9)
                canvas[y * WIDTH + x] = CLEAR;
    arc(canvas, {84, 184, 60, 11}, 1.2, PAD_DARK);

    // Feet, body, belly and the arm that stays down.
    fillEllipse(canvas, {58, 176, 16, 8}, SKIN, RIM, 2.2);
    fillEllipse(canvas, {110, 176, 16, 8}, SKIN, RIM, 2.2);
    fillEllipse(canvas, {84, 134 - lift, 50 + lift * 0.6, 46 + lift}, SKIN, RIM, 2.5);
    fillEllipse(canvas, {84, 142 - lift, 32 + lift * 0.5, 32 + lift * 0.8}, BELLY, SKIN_LIGHT, 2.0);
    fillEllipse(canvas, {40, 142 - lift, 9, 20, 0.25}, SKIN, RIM, 2.2);

    // The waving arm turns around its shoulder.
    const double shoulderX = 126, shoulderY = 122 - lift;
    const double armLength = 22;
    const double ax = shoulderX + std::sin(m.wave) * armLength * 0.9;
    const double ay = shoulderY - std::cos(m.wave) * armLength * 0.9;
    fillEllipse(canvas, {(shoulderX + ax) / 2, (shoulderY + ay) / 2, 9, armLength * 0.75, m.wave}, SKIN, RIM, 2.2);
    fillEllipse(canvas, {ax, ay, 8, 8}, SKIN_LIGHT, RIM, 2.0);

    // Head, eyes, cheeks and a smile.
    fillEllipse(canvas, {84, 80 - lift * 0.8, 48, 36}, SKIN, RIM, 2.5);
    fillEllipse(canvas, {84, 92 - lift * 0.8, 30, 14}, SKIN_LIGHT, SKIN_LIGHT, 0);
    drawFrond(canvas, std::sin(m.wave) * 0.8);
    const double lookX = 2.0 * std::sin(m.wave * 0.7);
    drawEye(canvas, 60, 52 - lift * 0.8, lookX, m.blink);
    drawEye(canvas, 108, 52 - lift * 0.8, lookX, m.blink);
    fillEllipse(canvas, {54, 88 - lift * 0.8, 7, 4.5}, CHEEK, CHEEK, 0);
    fillEllipse(canvas, {114, 88 - lift * 0.8, 7, 4.5}, CHEEK, CHEEK, 0);
    arc(canvas, {84, 84 - lift * 0.8, 17, 10}, 2.6, MOUTH);
    fillEllipse(canvas, {70, 120 - lift, 3, 2}, SPARKLE, SPARKLE, 0);
    fillEllipse(canvas, {24, 190, 6, 2.5}, WATER, WATER, 0);
    fillEllipse(canvas, {150, 192, 5, 2}, WATER, WATER, 0);

    addHalo(canvas);
    return canvas;
}

Moment momentOf(int frame)
{
    const double phase = 2 * M_PI * frame / FRAMES;
    Moment m;
    m.breath = 0.5 - 0.5 * std::cos(phase);
    m.wave = 0.35 + 0.55 * std::sin(2 * phase);
    m.blink = frame == BLINK_FRAME || frame == BLINK_FRAME + 1;
    return m;
}

// ---- GIF writing -------------------------------------------------------------------

struct ByteSink {
    std::vector<uint8_t> bytes;
    void put(uint8_t b) { bytes.push_back(b); }
    // clang-format off
    void put16(unsigned v) { put(uint8_t(v & 0xff)); put(uint8_t(v >> 8)); }
    void putText(const char *text) { while (*text) put(uint8_t(*text++)); }
    // clang-format on
};

// Variable-width LZW codes packed least significant bit first into 255-byte blocks.
class CodeWriter {
public:
    explicit CodeWriter(ByteSink &out) : out_(out) {}
    void write(unsigned code, int width)
    {
        bits_ |= uint32_t(code) << count_;
        count_ += width;
        while (count_ >= 8) {
            block_.push_back(uint8_t(bits_ & 0xff));
            bits_ >>= 8;
            count_ -= 8;
            if (block_.size() == 255)
                flushBlock();
        }
    }
    void finish()
    {
        if (count_ > 0)
            block_.push_back(uint8_t(bits_ & 0xff));
        bits_ = 0;
        count_ = 0;
        flushBlock();
        out_.put(0);
    }

private:
    void flushBlock()
    {
        if (block_.empty())
            return;
        out_.put(uint8_t(block_.size()));
        for (uint8_t b : block_)
            out_.put(b);
        block_.clear();
    }
    ByteSink &out_;
    std::vector<uint8_t> block_;
    uint32_t bits_ = 0;
    int count_ = 0;
};

void writeImageData(ByteSink &out, const Canvas &pixels, int minCodeSize)
{
    const unsigned clear = 1u << minCodeSize, end = clear + 1;
    out.put(uint8_t(minCodeSize));
    CodeWriter codes(out);
    std::unordered_map<uint32_t, unsigned> table;
    unsigned next = end + 1;
    int width = minCodeSize + 1;
    codes.write(clear, width);
    unsigned prefix = pixels[0];
    for (size_t i = 1; i < pixels.size(); i++) {
        const uint8_t c = pixels[i];
        const uint32_t key = (prefix << 8) | c;
        auto found = table.find(key);
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        codes.write(prefix, width);
        if (next < 4096) {
            table[key] = next++;
            if (next > (1u << width) && width < 12)
                width++;
        } else {
            codes.write(clear, width);
            table.clear();
            next = end + 1;
            width = minCodeSize + 1;
        }
        prefix = c;
    }
    codes.write(prefix, width);
    codes.write(end, width);
    codes.finish();
}

std::vector<uint8_t> encodeGif(const std::vector<Canvas> &frames)
{
    ByteSink out;
    out.putText("GIF89a");
    out.put16(WIDTH);
    out.put16(HEIGHT);
    out.put(0xF3);  // a global table of 16 entries, 8 bits per primary
    out.put(0);     // background entry
    out.put(0);     // no aspect ratio
    for (uint32_t rgb : PALETTE) {
        out.put(uint8_t(rgb >> 16));
        out.put(uint8_t(rgb >> 8));
        out.put(uint8_t(rgb));
    }
    // Loop for ever.
    // clang-format off
    out.put(0x21); out.put(0xFF); out.put(11); out.putText("NETSCAPE2.0");
    out.put(3); out.put(1); out.put16(0); out.put(0);
    for (const Canvas &frame : frames) {
        // Graphic control: restore to background after each frame, entry 0 see-through.
        out.put(0x21); out.put(0xF9); out.put(4);
        out.put(0x09);
        out.put16(FRAME_DELAY);
        out.put(CLEAR);
        out.put(0);
        out.put(0x2C);
        out.put16(0); out.put16(0); out.put16(WIDTH); out.put16(HEIGHT);
        out.put(0);
        writeImageData(out, frame, 4);
    }
    // clang-format on
    out.put(0x3B);
    return out.bytes;
}

// ---- PNG writing (stored, uncompressed deflate blocks) -----------------------------

uint32_t crc32(const uint8_t *data, size_t size, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void putBig32(std::vector<uint8_t> &v, uint32_t x)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        v.push_back(uint8_t(x >> shift));
}

void putChunk(std::vector<uint8_t> &png, const char *type, const std::vector<uint8_t> &data)
{
    putBig32(png, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    putBig32(png, crc32(body.data(), body.size()));
}

std::vector<uint8_t> encodePng(const std::vector<uint8_t> &rgba, int width, int height)
{
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; y++) {
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + size_t(y) * width * 4, rgba.begin() + size_t(y + 1) * width * 4);
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    for (size_t pos = 0; pos < raw.size() || pos == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        // clang-format off
        z.push_back(uint8_t(n)); z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n)); z.push_back(uint8_t(~n >> 8));
        // clang-format on
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
        if (last)
            break;
    }
    putBig32(z, (b << 16) | a);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putBig32(header, uint32_t(width));
    putBig32(header, uint32_t(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", z);
    putChunk(png, "IEND", {});
    return png;
}

// The first frame shrunk by an integer factor, for the icon: a pixel is opaque when
// most of the pixels it stands for are.
std::vector<uint8_t> iconPixels(const Canvas &frame, int factor, int *width, int *height)
{
    *width = WIDTH / factor;
    *height = HEIGHT / factor;
    std::vector<uint8_t> rgba;
    for (int y = 0; y < *height; y++)
        for (int x = 0; x < *width; x++) {
            unsigned r = 0, g = 0, bl = 0, opaque = 0;
            for (int dy = 0; dy < factor; dy++)
                for (int dx = 0; dx < factor; dx++) {
                    const uint8_t c = frame[(y * factor + dy) * WIDTH + x * factor + dx];
                    if (c == CLEAR)
                        continue;
                    opaque++;
                    r += PALETTE[c] >> 16 & 0xff;
                    g += PALETTE[c] >> 8 & 0xff;
                    bl += PALETTE[c] & 0xff;
                }
            const bool shown = opaque * 2 >= unsigned(factor * factor);
            rgba.push_back(uint8_t(opaque ? r / opaque : 0));
            rgba.push_back(uint8_t(opaque ? g / opaque : 0));
            rgba.push_back(uint8_t(opaque ? bl / opaque : 0));
            rgba.push_back(shown ? 255 : 0);
        }
    return rgba;
}

// Icon themes keep square pictures of a fixed size: the figure stands in the middle of
// a clear square of THEME_ICON_SIZE, shrunk as little as fits.
constexpr int THEME_ICON_SIZE = 128;

std::vector<uint8_t> themeIconPixels(const Canvas &frame)
{
    const int factor = (std::max(WIDTH, HEIGHT) + THEME_ICON_SIZE - 1) / THEME_ICON_SIZE;
    int w = 0, h = 0;
    const std::vector<uint8_t> figure = iconPixels(frame, factor, &w, &h);
    std::vector<uint8_t> square(std::size_t(THEME_ICON_SIZE) * THEME_ICON_SIZE * 4, 0);
    const int left = (THEME_ICON_SIZE - w) / 2, top = (THEME_ICON_SIZE - h) / 2;
    for (int y = 0; y < h; y++)
        std::copy_n(&figure[std::size_t(y) * w * 4], std::size_t(w) * 4,
                    &square[(std::size_t(top + y) * THEME_ICON_SIZE + std::size_t(left)) * 4]);
    return square;
}

bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "fernook: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: fernook OUT.gif [ICON.png [THEME.png]]\n");
        return 2;
    }
    std::vector<Canvas> frames;
    frames.reserve(FRAMES);
    for (int i = 0; i < FRAMES; i++)
        frames.push_back(drawFrame(momentOf(i)));
    if (!writeFile(argv[1], encodeGif(frames)))
        return 1;
    if (argc >= 3) {
        int w = 0, h = 0;
        const std::vector<uint8_t> icon = iconPixels(frames[0], 3, &w, &h);
        if (!writeFile(argv[2], encodePng(icon, w, h)))
            return 1;
    }
    if (argc == 4 && !writeFile(argv[3], encodePng(themeIconPixels(frames[0]), THEME_ICON_SIZE, THEME_ICON_SIZE)))
        return 1;
    return 0;
}
