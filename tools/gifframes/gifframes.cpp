// gifframes FILE OUTDIR [--screen truecolor|chunky8|planar8]
//
// Decodes a GIF with the program's own decoder, launched and halted the way the view
// does it, on a screen of the headless display, and writes every frame as an RGBA
// PNG (OUTDIR/frame-NNN.png; alpha from the frame's opacity plane, opaque where it has
// none) plus OUTDIR/frames.txt, one line per frame: index, delay in hundredths of a
// second, and whether the frame has a mask. Exits 0 when the file was decoded to its
// end; otherwise it still writes what was decoded and exits 1 with a one-line reason.
// Ctrl-C (SIGINT or SIGTERM) while the decoder runs stops it, also before its first
// frame (a FIFO that stalls), and the tool exits 1 without writing frames; so does a
// lack of memory for a frame's pixels. The frames are held to the program's own frame
// budget (PONDQUILL_FRAME_MEMORY, or the default), so an endless stream or a small
// file of huge frames ends where the program would end it, told in the program's words.
//
// Start reading at main. The tool stands in for the view: it owns the share, the
// decoder's message, its reply port and the screen lock, and gives them back before it
// ends.
#include "gifdecode/decodeshare.h"
#include "shell/format.h"
#include "shell/globals.h"
#include "shell/strings.h"

#include <marsh/cybergraphics.h>
#include <marsh/exec.h>
#include <marsh/ext/display.h>
#include <marsh/graphics.h>
#include <marsh/intuition.h>

#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct ScreenChoice {
    const char *name;
    ULONG kind;
};
constexpr ScreenChoice SCREEN_CHOICES[] = {
    {"truecolor", MARSH_SCREEN_TRUECOLOR},
    {"chunky8", MARSH_SCREEN_CHUNKY8},
    {"planar8", MARSH_SCREEN_PLANAR8},
};

// What the view keeps for a run of the decoder.
struct StandIn {
    struct DecodeShare share;
    struct DecoderMsg decoderMsg;
    struct MsgPort replyPort;
    LONG sigBit;
    bool decoding;  // launched, and its final reply not yet taken
};

int fail(const char *file, const std::string &reason)
{
    std::fprintf(stderr, "gifframes: %s: %s\n", file, reason.c_str());
    return 1;
}

// The budget as the program names it: whole megabytes, the nearest.
LONG budgetMegabytes(const struct DecodeShare *share)
{
    return LONG((share->frameBudget + FRAME_BUDGET_UNIT / 2) / FRAME_BUDGET_UNIT);
}

// One of the program's texts on one line; its texts name the file themselves.
int failInProgramWords(const std::string &text)
{
    std::string line = text;
    for (char &c : line)
        if (c == '\n')
            c = ' ';
    std::fprintf(stderr, "gifframes: %s\n", line.c_str());
    return 1;
}

// Why the decoder refused the file, as the program's start-up error says it.
int failToStart(const struct StandIn *data, const char *file)
{
    const LONG reason = data->decoderMsg.reason;
    if (reason == 0 || (SetSignal(0, 0) & SIGBREAKF_CTRL_C))
        return fail(file, "stopped by Ctrl-C before the first frame; nothing written");
    char text[512];
    formatBounded(text, sizeof text, getString(reason), file, budgetMegabytes(&data->share));
    return failInProgramWords(text);
}

int failShortened(const struct StandIn *data, const char *file)
{
    char text[512];
    formatBounded(text, sizeof text, getString(MSG_FRAMES_SHORTENED), data->share.frameCount, file,
                  budgetMegabytes(&data->share));
    return failInProgramWords(text);
}

// RGBA rows of a frame as the screen shows its pixels.
std::vector<UBYTE> frameRGBA(const struct AnimFrame *frame, struct ColorMap *cm, LONG width, LONG height)
{
    std::vector<UBYTE> rgba(std::size_t(width) * height * 4, 0xFF);
    struct RastPort rp;
    InitRastPort(&rp);
    rp.BitMap = frame->bitMap;
    const bool chunky = CyberGfxBase != nullptr && GetCyberMapAttr(frame->bitMap, CYBRMATTR_ISCYBERGFX);
    if (chunky && GetBitMapAttr(frame->bitMap, BMA_DEPTH) > 8) {
        std::vector<UBYTE> rgb(std::size_t(width) * 3);
        for (LONG y = 0; y < height; y++) {
            ReadPixelArray(rgb.data(), 0, 0, UWORD(width * 3), &rp, 0, UWORD(y), UWORD(width), 1, RECTFMT_RGB);
            for (LONG x = 0; x < width; x++)
                std::memcpy(&rgba[(std::size_t(y) * width + x) * 4], &rgb[std::size_t(x) * 3], 3);
        }
    } else {
        ULONG table[256 * 3];
        GetRGB32(cm, 0, 256, table);
        std::vector<UBYTE> pens(std::size_t(width) + 16);
        for (LONG y = 0; y < height; y++) {
            ReadPixelLine8(&rp, 0, UWORD(y), UWORD(width), pens.data(), nullptr);
            for (LONG x = 0; x < width; x++) {
                UBYTE *px = &rgba[(std::size_t(y) * width + x) * 4];
                for (int c = 0; c < 3; c++)
                    px[c] = UBYTE(table[pens[std::size_t(x)] * 3 + c] >> 24);
            }
        }
    }
    if (frame->mask != nullptr) {
        LONG modulo = chunky ? LONG((GetCyberMapAttr(frame->bitMap, CYBRMATTR_WIDTH) + 7) / 8)
                             : LONG(frame->bitMap->BytesPerRow);
        for (LONG y = 0; y < height; y++)
            for (LONG x = 0; x < width; x++) {
                const bool opaque = frame->mask[y * modulo + x / 8] & (0x80 >> (x & 7));
                rgba[(std::size_t(y) * width + x) * 4 + 3] = opaque ? 0xFF : 0;
            }
    }
    return rgba;
}

bool writePNG(const std::string &path, const std::vector<UBYTE> &rgba, LONG width, LONG height)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// The view's part of the set-up: an empty share and a reply port on this task.
bool prepareView(struct StandIn *data, struct Screen *screen, const char *file)
{
    initDecodeShare(&data->share);
    std::snprintf(data->share.gifFile, sizeof data->share.gifFile, "%s", file);
    data->share.friendBitMap = screen->RastPort.BitMap;
    data->share.colorMap = screen->ViewPort.ColorMap;
    data->share.frameBudget = defaultFrameBudget();
    data->sigBit = AllocSignal(-1);
    if (data->sigBit < 0)
        return false;
    initPrivatePort(&data->replyPort, BYTE(data->sigBit), FindTask(nullptr));
    return true;
}

// The decoder's final reply; FALSE when Ctrl-C came first (SIGINT and SIGTERM are
// Ctrl-C of the main task).
bool waitForDecoder(struct StandIn *data)
{
    const ULONG replied = 1UL << data->replyPort.mp_SigBit;
    for (;;) {
        if (GetMsg(&data->replyPort) != nullptr) {
            data->decoding = false;
            return true;
        }
        if (Wait(replied | SIGBREAKF_CTRL_C) & SIGBREAKF_CTRL_C)
            return false;
    }
}

int writeFrames(struct StandIn *data, struct ColorMap *cm, const char *file, const std::string &outDir)
{
    std::string listPath = outDir + "/frames.txt";
    FILE *list = std::fopen(listPath.c_str(), "w");
    if (list == nullptr)
        return fail(file, "cannot write " + listPath);
    int status = 0;
    const LONG w = data->share.gifWidth, h = data->share.gifHeight;
    for (struct MinNode *n = GetHead(&data->share.frames); n != nullptr && status == 0; n = GetSucc(n)) {
        const struct AnimFrame *frame = (const struct AnimFrame *)n;
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%03ld.png", long(frame->index));
        // The decoded frames may have taken nearly all the memory there is.
        try {
            if (!writePNG(outDir + name, frameRGBA(frame, cm, w, h), w, h))
                status = fail(file, "cannot write " + outDir + name);
        } catch (const std::bad_alloc &) {
            status = fail(file, std::string("not enough memory to write ") + (name + 1));
        }
        std::fprintf(list, "%ld %d %s\n", long(frame->index), int(frame->delay), frame->mask ? "yes" : "no");
    }
    if (std::fclose(list) != 0 && status == 0)
        status = fail(file, "cannot write " + listPath);
    return status;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *file = nullptr, *outDir = nullptr;
    ULONG kind = MARSH_SCREEN_TRUECOLOR;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--screen") == 0 && i + 1 < argc) {
            const char *want = argv[++i];
            bool known = false;
            for (const ScreenChoice &c : SCREEN_CHOICES)
                if (std::strcmp(c.name, want) == 0) {
                    kind = c.kind;
                    known = true;
                }
            if (!known)
                return fail(want, "unknown screen kind (truecolor, chunky8 or planar8)");
        } else if (file == nullptr) {
            file = argv[i];
        } else if (outDir == nullptr) {
            outDir = argv[i];
        } else {
            file = nullptr;
            break;
        }
    }
    if (file == nullptr || outDir == nullptr) {
        std::fprintf(stderr, "usage: gifframes FILE OUTDIR [--screen truecolor|chunky8|planar8]\n");
        return 2;
    }
    struct stat st;
    if (stat(outDir, &st) != 0 && mkdir(outDir, 0777) != 0)
        return fail(file, std::string("cannot make the folder ") + outDir);

    MarshSelectDisplay("headless");
    MarshSetScreenKind(kind, 0, 0);
    // The planar screen is the system without the true-colour library.
    CyberGfxBase = kind == MARSH_SCREEN_PLANAR8 ? nullptr : OpenLibrary("cybergraphics.library", 41);
    AsyncIOBase = OpenLibrary("asyncio.library", 41);
    struct Screen *screen = LockPubScreen(nullptr);
    int status = 0;
    if (screen == nullptr) {
        status = fail(file, "no screen to decode for");
    } else {
        struct StandIn data = {};
        struct ColorMap *cm = screen->ViewPort.ColorMap;
        if (!prepareView(&data, screen, file)) {
            status = fail(file, "no free signal");
        } else {
            data.decoding = launchDecoder(nullptr, &data.share, &data.decoderMsg, &data.replyPort) != nullptr;
            if (!data.decoding) {
                status = failToStart(&data, file);
            } else if (!waitForDecoder(&data)) {
                status = fail(file, "stopped by Ctrl-C before the end of decoding; nothing written");
            } else {
                status = writeFrames(&data, cm, file, outDir);
                if (status == 0 && (data.share.decodeFlags & DSF_SHORTENED))
                    status = failShortened(&data, file);
                else if (status == 0 && !(data.share.decodeFlags & DSF_WHOLEFILE))
                    status = fail(file, "decoding stopped before the end of the file (damaged or cut short)");
            }
            if (data.decoding)
                haltDecoder(&data.share, &data.replyPort);
            freeDecodedFrames(&data.share);
            FreeSignal(data.sigBit);
        }
        UnlockPubScreen(nullptr, screen);
    }
    if (AsyncIOBase)
        CloseLibrary(AsyncIOBase);
    if (CyberGfxBase)
        CloseLibrary(CyberGfxBase);
    return status;
}
