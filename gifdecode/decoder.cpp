// The decoder process and the frame list it fills. The view calls startDecoder from its
// set-up and stopDecoder from its clean-up; in between, decoderMain runs on its own
// process, decodes frame after frame into the shared list and tells the main task about
// the first complete frame and the end of the run through the application's pushed
// methods. Start reading at startDecoder, then decoderMain.
//
// The handshake: the start request is answered once the header is read (result 1) or
// the run has failed (result 0, the request is then the final reply); after a success
// the view sends the same message back as the go message, which is replied when the
// decoder has released everything. The lock in DecodeShare is held only for the few
// field updates listed there. The decoder never calls the view's methods directly.
#include "gifdecoder.h"

#include "view/mascotview.h"

#include <marsh/classes.h>
#include <marsh/dos.h>
#include <marsh/exec.h>
#include <marsh/graphics.h>
#include <marsh/muimaster.h>

namespace {

constexpr LONG DECODER_PPC_STACK = 64000;
constexpr LONG DECODER_STACK = 48000;

const struct TagItem decoderProcTags[] = {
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
constexpr int DECODER_TAG_COUNT = sizeof decoderProcTags / sizeof decoderProcTags[0];

void prepareMessage(struct MascotViewData *data, Object *view, struct DecodeShare *share)
{
    struct DecoderMsg *dm = &data->decoderMsg;
    *dm = DecoderMsg{};
    dm->msg.mn_Node.ln_Type = NT_MESSAGE;
    dm->msg.mn_ReplyPort = &data->replyPort;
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

void initPrivatePort(struct MsgPort *port, BYTE sigBit, struct Task *task)
{
    *port = MsgPort{};
    port->mp_Flags = PA_SIGNAL;
    port->mp_SigBit = UBYTE(sigBit);
    port->mp_SigTask = task;
    NewList(&port->mp_MsgList);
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

}  // namespace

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

struct Process *startDecoder(Object *view, struct MascotViewData *data)
{
    struct TagItem tags[DECODER_TAG_COUNT];
    CopyMem(decoderProcTags, tags, sizeof tags);
    tags[0].ti_Data = (IPTR)decoderMain;

    prepareMessage(data, view, &data->share);
    struct Process *proc = CreateNewProc(tags);
    if (proc == NULL) {
        data->share.decoderProc = NULL;
        return NULL;
    }
    PutMsg(&proc->pr_MsgPort, &data->decoderMsg.msg);
    WaitPort(&data->replyPort);
    GetMsg(&data->replyPort);
    if (data->decoderMsg.result == 0) {
        data->share.decoderProc = NULL;
        return NULL;
    }
    struct MsgPort *decoderPort = data->decoderMsg.decoderPort;
    ObtainSemaphore(&data->share.lock);
    data->share.decoderProc = proc;
    ReleaseSemaphore(&data->share.lock);
    prepareMessage(data, NULL, NULL);
    PutMsg(decoderPort, &data->decoderMsg.msg);
    data->flags |= MVF_DECODING;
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

    LONG result = 0;
    BOOL wholeFile = FALSE;
    // Without a signal for the private port the go message could never be waited for.
    if (sigBit >= 0 && openSource(&gd, share)) {
        gd.share = share;
        result = readScreen(&gd) ? 1 : 0;
    }
    request->result = result;
    if (result == 1) {
        request->decoderPort = &port;
        ReplyMsg(&request->msg);
        WaitPort(&port);
        finalReply = (struct DecoderMsg *)GetMsg(&port);
        wholeFile = decodeFrames(&gd, view);
    }

    ObtainSemaphore(&share->lock);
    share->decoderProc = NULL;
    share->decodeFlags |= wholeFile ? ULONG(DSF_FINISHED | DSF_WHOLEFILE) : ULONG(DSF_FINISHED);
    ReleaseSemaphore(&share->lock);

    freeBackup(&gd);
    closeSource(&gd);
    announceDecoded(view);
    if (sigBit >= 0)
        FreeSignal(sigBit);
    Forbid();
    ReplyMsg(&finalReply->msg);
}

void stopDecoder(struct MascotViewData *data)
{
    if (data->flags & MVF_DECODING) {
        ObtainSemaphore(&data->share.lock);
        if (data->share.decoderProc != NULL)
            Signal(&data->share.decoderProc->pr_Task, SIGBREAKF_CTRL_C);
        ReleaseSemaphore(&data->share.lock);
        WaitPort(&data->replyPort);
        GetMsg(&data->replyPort);
        data->flags &= ~MVF_DECODING;
    }
    freeFrames(data);
}

void freeFrames(struct MascotViewData *data)
{
    struct DecodeShare *share = &data->share;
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
    share->decodeFlags &= ~(DSF_FINISHED | DSF_WHOLEFILE);
}
