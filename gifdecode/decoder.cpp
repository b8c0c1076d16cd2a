// The decoder process and the frame list it fills. The view launches it from its set-up
// and halts it from its clean-up; in between, decoderMain runs on its own process,
// decodes frame after frame into the shared list and tells the main task about the
// first complete frame and the end of the run through the application's pushed
// methods. Start reading at launchDecoder, then decoderMain.
//
// The handshake: the start request is answered once the header is read and the first
// frame is complete (result 1), or when the run has failed (result 0 with the reason's
// string id; the request is then the final reply): a file that yields no frame at all
// is refused like one that is no GIF, and the window never opens on an empty figure.
// After a success the view sends the same message back as the go message, which is
// replied when the decoder has released everything. The lock in DecodeShare is held
// only for the few field updates listed there. The decoder never calls the view's
// methods directly, and knows of the view only the share, the message and the reply
// port it was handed, and the ids it pushes (view/fromdecoder.h).
//
// The frame budget: before an image's surfaces are made, roomForFrame counts what the
// frame will take (with the view's scaled copy of it) and stops the run when that
// would pass the budget, keeping one frame's worth for the canvas the next image is
// drawn on. The frames decoded until then are all complete and are played; the view
// is told once that the animation is shorter than the file.
#include "gifdecoder.h"

#include "shell/globals.h"
#include "shell/strings.h"
#include "view/fromdecoder.h"

#include <marsh/classes.h>
#include <marsh/cybergraphics.h>
#include <marsh/dos.h>
#include <marsh/exec.h>
#include <marsh/graphics.h>
#include <marsh/muimaster.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The default budget: a quarter of the memory, at most half of what is free now, never
// more than DEFAULT_BUDGET_MOST (a mascot is not worth more) nor less than
// DEFAULT_BUDGET_LEAST (a figure of a few frames must always play). A budget that is
// set is held below what is free by KEPT_FREE, which the rest of the program (windows,
// fonts, bubbles) lives on: frames that took that would leave it unable to draw.
constexpr UQUAD DEFAULT_BUDGET_MOST = 1024 * FRAME_BUDGET_UNIT;
constexpr UQUAD DEFAULT_BUDGET_LEAST = 16 * FRAME_BUDGET_UNIT;
constexpr UQUAD KEPT_FREE = 128 * FRAME_BUDGET_UNIT;
constexpr UQUAD BUDGET_SETTING_MOST = UQUAD(1024) * 1024;  // megabytes: a terabyte
constexpr UQUAD TRUECOLOR_PIXEL_BYTES = 4;
constexpr UQUAD PERCENT_SQUARED = UQUAD(100) * 100;

constexpr LONG DECODER_PPC_STACK = 64000;
constexpr LONG DECODER_STACK = 48000;

const struct TagItem DECODER_PROC_TAGS[] = {
    {NP_Entry, 0},
    {NP_CodeType, CODETYPE_PPC},
    {NP_PPCStackSize, DECODER_PPC_STACK},
    {NP_StackSize, DECODER_STACK},
    {NP_Name, (IPTR) "Pondquill - decoder"},
    {NP_CopyVars, FALSE},
    {NP_Input, 0},
    {NP_CloseInput, FALSE},
    {NP_Output, 0},
    {NP_CloseOutput, FALSE},
    {NP_Error, 0},
    {NP_CloseError, FALSE},
    {TAG_DONE, 0},
};
constexpr int DECODER_TAG_COUNT = sizeof DECODER_PROC_TAGS / sizeof DECODER_PROC_TAGS[0];

void prepareMessage(struct DecoderMsg *dm, struct MsgPort *replyPort, Object *view, struct DecodeShare *share)
{
    *dm = DecoderMsg{};
    dm->msg.mn_Node.ln_Type = NT_MESSAGE;
    dm->msg.mn_ReplyPort = replyPort;
    dm->msg.mn_Length = sizeof(struct DecoderMsg);
    dm->view = view;
    dm->share = share;
}

// The view's application, or NULL when it has none (then nobody is told).
Object *applicationOf(Object *view)
{
    if (view == NULL || muiGlobalInfo(view) == NULL)
        return NULL;
    return _app(view);
}

void announceFirstFrame(Object *view)
{
    Object *app = applicationOf(view);
    if (app != NULL)
        DoMethod(app, MUIM_Application_PushMethod, view, 1, MUIM_Mascot_FirstReady);
}

void announceDecoded(Object *view)
{
    Object *app = applicationOf(view);
    if (app != NULL)
        DoMethod(app, MUIM_Application_PushMethod, view, 3, MUIM_Set, MUIA_Mascot_Decoded, TRUE);
}

void announceShortened(Object *view, LONG frames)
{
    Object *app = applicationOf(view);
    if (app != NULL)
        DoMethod(app, MUIM_Application_PushMethod, view, 2, MUIM_Mascot_Shortened, frames);
}

// TRUE when the run ended at the trailer.
BOOL decodeFrames(struct GifDecoder *gd, Object *view)
{
    while (!(gd->flags & GDF_STOPPED)) {
        if (!decodeFrame(gd))
            return FALSE;
        if (gd->flags & GDF_STOPPED)
            return (gd->flags & GDF_ABORT) == 0;
        if (!(gd->flags & GDF_ANNOUNCED)) {
            announceFirstFrame(view);
            gd->flags |= GDF_ANNOUNCED;
        }
    }
    return FALSE;
}

// Why a source could not be opened, from dos's secondary result.
LONG openFailure(LONG error)
{
    switch (error) {
    case ERROR_OBJECT_NOT_FOUND:
    case ERROR_DIR_NOT_FOUND: return MSG_REASON_NOTFOUND;
    case ERROR_OBJECT_WRONG_TYPE: return MSG_REASON_FOLDER;
    default: return MSG_REASON_UNREADABLE;
    }
}

// A stream that stopped: a read that failed says so in the secondary result, which
// was cleared when the source opened. A seek past the end is only a stream that ends
// early; that, and anything else, is what the stream held.
LONG streamFailure(LONG otherwise)
{
    const LONG error = IoErr();
    return error != 0 && error != ERROR_SEEK_ERROR ? LONG(MSG_REASON_UNREADABLE) : otherwise;
}

// 0 when the source opened, the header was accepted and the first frame is complete;
// else the reason.
LONG beginRun(struct GifDecoder *gd, struct DecodeShare *share)
{
    if (!openSource(gd, share))
        return (share->decodeFlags & DSF_MEMORY) ? LONG(MSG_REASON_NOTGIF) : openFailure(IoErr());
    gd->share = share;
    SetIoErr(0);
    if (!readScreen(gd)) {
        if (gd->screenWidth > GIF_MAX_SCREEN_WIDTH)
            return MSG_REASON_TOOWIDE;
        return streamFailure(MSG_REASON_NOTGIF);
    }
    // TRUE with GDF_EOF is the trailer: a GIF without any image.
    if (decodeFrame(gd) && !(gd->flags & GDF_STOPPED))
        return 0;
    if (gd->flags & GDF_BUDGET)
        return MSG_REASON_TOOLARGE;
    if (gd->flags & GDF_OUTSIDE)
        return MSG_REASON_OUTSIDE;
    return streamFailure(MSG_REASON_NOPICTURE);
}

UQUAD pixelBytes(const struct GifDecoder *gd)
{
    // Without the true-colour library frames are 8 planes; with it, what the screen has.
    if (CyberGfxBase == NULL)
        return 1;
    if (gd->share->friendBitMap == NULL)
        return TRUECOLOR_PIXEL_BYTES;
    return GetBitMapAttr(gd->share->friendBitMap, BMA_DEPTH) > 8 ? TRUECOLOR_PIXEL_BYTES : 1;
}

// A frame's bitmap and, for an image with a transparent colour, its plane.
UQUAD frameSurfaceBytes(const struct GifDecoder *gd)
{
    const UQUAD width = UQUAD(gd->screenWidth), height = UQUAD(gd->screenHeight);
    UQUAD bytes = width * height * pixelBytes(gd);
    if (gd->flags & GDF_TRANSPARENT)
        bytes += (width + 15) / 16 * 2 * height;
    return bytes;
}

// A whole number of megabytes from 1 up, or 0 for a setting that is none.
UQUAD budgetSetting(const char *text)
{
    if (text == NULL || *text == '\0')
        return 0;
    UQUAD megabytes = 0;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9')
            return 0;
        megabytes = megabytes * 10 + UQUAD(*p - '0');
        if (megabytes > BUDGET_SETTING_MOST)
            return 0;
    }
    return megabytes * FRAME_BUDGET_UNIT;
}

}  // namespace

UQUAD defaultFrameBudget(void)
{
    const UQUAD free = AvailMem(MEMF_ANY);
    const UQUAD set = budgetSetting(std::getenv("PONDQUILL_FRAME_MEMORY"));
    if (set != 0)
        return std::min(set, std::max(free > KEPT_FREE ? free - KEPT_FREE : 0, DEFAULT_BUDGET_LEAST));
    const UQUAD quarter = UQUAD(AvailMem(MEMF_TOTAL)) / 4;
    return std::max(std::min({quarter, free / 2, DEFAULT_BUDGET_MOST}), DEFAULT_BUDGET_LEAST);
}

BOOL roomForFrame(struct GifDecoder *gd)
{
    const UQUAD budget = gd->share->frameBudget;
    if (budget == 0)
        return TRUE;
    const UQUAD surfaces = frameSurfaceBytes(gd);
    const UQUAD scale = gd->share->frameScale > 0 ? UQUAD(gd->share->frameScale) : 0;
    const UQUAD cost = surfaces + surfaces * scale * scale / PERCENT_SQUARED + sizeof(struct AnimFrame);
    // The canvas the next image is drawn on may need a frame's surfaces of its own.
    if (gd->frameBytes + cost + surfaces > budget) {
        gd->flags |= GDF_BUDGET;
        return FALSE;
    }
    gd->frameBytes += cost;
    return TRUE;
}

struct AnimFrame *appendFrame(struct GifDecoder *gd, WORD delay)
{
    struct AnimFrame *frame = (struct AnimFrame *)AllocVec(sizeof(struct AnimFrame), MEMF_PUBLIC | MEMF_CLEAR);
    if (frame == NULL) {
        // The surfaces belong to no frame yet: give them back here or they are lost.
        FreeBitMap(gd->frameBitMap);
        FreeVec(gd->frameMask);
        gd->frameBitMap = NULL;
        gd->frameMask = NULL;
        return NULL;
    }
    frame->bitMap = gd->frameBitMap;
    frame->mask = gd->frameMask;
    frame->delay = delay;
    struct DecodeShare *share = gd->share;
    ObtainSemaphore(&share->lock);
    frame->index = share->frameCount;
    AddTail(&share->frames, &frame->node);
    share->frameCount++;
    ReleaseSemaphore(&share->lock);
    return frame;
}

void markFrameComplete(struct GifDecoder *gd, struct AnimFrame *frame)
{
    ObtainSemaphore(&gd->share->lock);
    frame->flags |= AFF_COMPLETE;
    ReleaseSemaphore(&gd->share->lock);
}

struct Process *launchDecoder(Object *view, struct DecodeShare *share, struct DecoderMsg *msg,
                              struct MsgPort *replyPort)
{
    struct TagItem tags[DECODER_TAG_COUNT];
    CopyMem(DECODER_PROC_TAGS, tags, sizeof tags);
    tags[0].ti_Data = (IPTR)decoderMain;

    prepareMessage(msg, replyPort, view, share);
    struct Process *proc = CreateNewProc(tags);
    if (proc == NULL) {
        share->decoderProc = NULL;
        return NULL;
    }
    PutMsg(&proc->pr_MsgPort, &msg->msg);
    WaitPort(replyPort);
    GetMsg(replyPort);
    if (msg->result == 0) {
        // The decoder has ended; a first frame it could not finish goes with it.
        share->decoderProc = NULL;
        freeDecodedFrames(share);
        return NULL;
    }
    struct MsgPort *decoderPort = msg->decoderPort;
    ObtainSemaphore(&share->lock);
    share->decoderProc = proc;
    ReleaseSemaphore(&share->lock);
    prepareMessage(msg, replyPort, NULL, NULL);
    PutMsg(decoderPort, &msg->msg);
    return proc;
}

void decoderMain(void)
{
    struct Process *self = (struct Process *)FindTask(NULL);
    WaitPort(&self->pr_MsgPort);
    struct DecoderMsg *request = (struct DecoderMsg *)GetMsg(&self->pr_MsgPort);
    Object *view = request->view;
    struct DecodeShare *share = request->share;
    struct DecoderMsg *finalReply = request;

    struct MsgPort port;
    BYTE sigBit = AllocSignal(-1);
    initPrivatePort(&port, sigBit, &self->pr_Task);

    struct GifDecoder gd = {};
    InitRastPort(&gd.backupRp);

    // Without a signal for the private port the go message could never be waited for.
    const LONG reason = sigBit >= 0 ? beginRun(&gd, share) : 0;
    const LONG result = sigBit >= 0 && reason == 0 ? 1 : 0;
    request->result = result;
    request->reason = reason;
    BOOL wholeFile = FALSE;
    if (result == 1) {
        announceFirstFrame(view);
        gd.flags |= GDF_ANNOUNCED;
        request->decoderPort = &port;
        ReplyMsg(&request->msg);
        WaitPort(&port);
        finalReply = (struct DecoderMsg *)GetMsg(&port);
        wholeFile = decodeFrames(&gd, view);
    }
    const BOOL shortened = result == 1 && (gd.flags & GDF_BUDGET) != 0;

    ObtainSemaphore(&share->lock);
    share->decoderProc = NULL;
    share->decodeFlags |= DSF_FINISHED;
    if (wholeFile)
        share->decodeFlags |= DSF_WHOLEFILE;
    if (shortened)
        share->decodeFlags |= DSF_SHORTENED;
    const LONG frames = share->frameCount;
    ReleaseSemaphore(&share->lock);

    freeBackup(&gd);
    closeSource(&gd);
    if (shortened)
        announceShortened(view, frames);
    announceDecoded(view);
    if (sigBit >= 0)
        FreeSignal(sigBit);
    Forbid();
    ReplyMsg(&finalReply->msg);
}

void initDecodeShare(struct DecodeShare *share)
{
    InitSemaphore(&share->lock);
    NewList(&share->frames);
    share->currentIndex = -1;
}

void initPrivatePort(struct MsgPort *port, BYTE sigBit, struct Task *task)
{
    *port = MsgPort{};
    port->mp_Flags = PA_SIGNAL;
    port->mp_SigBit = UBYTE(sigBit);
    port->mp_SigTask = task;
    NewList(&port->mp_MsgList);
}

void haltDecoder(struct DecodeShare *share, struct MsgPort *replyPort)
{
    ObtainSemaphore(&share->lock);
    if (share->decoderProc != NULL)
        Signal(&share->decoderProc->pr_Task, SIGBREAKF_CTRL_C);
    ReleaseSemaphore(&share->lock);
    WaitPort(replyPort);
    GetMsg(replyPort);
}

void freeDecodedFrames(struct DecodeShare *share)
{
    // Every frame's pixels go before any pen: a later frame may carry an earlier one's pens.
    for (struct MinNode *n = GetHead(&share->frames); n != NULL; n = GetSucc(n)) {
        struct AnimFrame *frame = (struct AnimFrame *)n;
        FreeBitMap(frame->bitMap);
        FreeBitMap(frame->scaledBitMap);
        FreeVec(frame->mask);
        FreeVec(frame->scaledMask);
        frame->bitMap = frame->scaledBitMap = NULL;
        frame->mask = frame->scaledMask = NULL;
    }
    while (struct AnimFrame *frame = (struct AnimFrame *)RemHead(&share->frames)) {
        for (UWORD i = 0; i < frame->keptPenCount; i++)
            ReleasePen(share->colorMap, frame->keptPens[i]);
        FreeVec(frame);
    }
    share->currentFrame = NULL;
    for (int i = 0; i < 256; i++) {
        if (share->penValid[i])
            ReleasePen(share->colorMap, share->pens[i]);
        share->penValid[i] = 0;
    }
    share->colorMap = NULL;
    share->decodeFlags &= ~(DSF_FINISHED | DSF_WHOLEFILE | DSF_SHORTENED);
}
