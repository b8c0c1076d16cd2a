// The view's side of the decoder: starting it on the view's source at set-up and ending
// it at clean-up, with the MVF_DECODING bit that says a final reply is still owed to the
// reply port. The decoder itself (gifdecode) is handed the share, the message and the
// reply port of the view's data, and nothing else of it. Start at startDecoder.
//
// The final reply is taken, and MVF_DECODING cleared, by takeDecoderReply (for
// MUIM_Mascot_DecoderReply when the decoder ends by itself, and for MUIM_Setup of a
// view that waits for the whole decode, which Ctrl-C ends too) or by stopDecoder.
#include "view/viewdata.h"

#include <marsh/exec.h>

struct Process *startDecoder(Object *view, struct MascotViewData *data)
{
    struct Process *proc = launchDecoder(view, &data->share, &data->decoderMsg, &data->replyPort);
    if (proc != nullptr)
        data->flags |= MVF_DECODING;
    return proc;
}

void stopDecoder(struct MascotViewData *data)
{
    if (data->flags & MVF_DECODING) {
        haltDecoder(&data->share, &data->replyPort);
        data->flags &= ~MVF_DECODING;
    }
    freeFrames(data);
}

namespace {

// The whole decode is waited for with Ctrl-C heard too: a GIF from a pipe that stalls
// would keep the reply from ever coming. Ctrl-C stops the decoder, which then replies
// at once, and is left pending for the input loop. Returns with the reply taken.
void waitForFinalReply(struct MascotViewData *data)
{
    const ULONG replied = 1UL << data->replyPort.mp_SigBit;
    while (GetMsg(&data->replyPort) == nullptr) {
        if (Wait(replied | SIGBREAKF_CTRL_C) & SIGBREAKF_CTRL_C) {
            haltDecoder(&data->share, &data->replyPort);
            SetSignal(SIGBREAKF_CTRL_C, SIGBREAKF_CTRL_C);
            return;
        }
    }
}

}  // namespace

BOOL takeDecoderReply(struct MascotViewData *data, BOOL wait)
{
    if (wait)
        waitForFinalReply(data);
    else if (GetMsg(&data->replyPort) == nullptr)
        return FALSE;
    data->flags &= ~MVF_DECODING;
    return TRUE;
}

void freeFrames(struct MascotViewData *data) { freeDecodedFrames(&data->share); }
