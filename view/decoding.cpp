// The view's side of the decoder: starting it on the view's source at set-up and ending
// it at clean-up, with the MVF_DECODING bit that says a final reply is still owed to the
// reply port. The decoder itself (gifdecode) is handed the share, the message and the
// reply port of the view's data, and nothing else of it. Start at startDecoder.
//
// The final reply is taken in one of three places, and MVF_DECODING cleared there:
// MUIM_Mascot_DecoderReply when the decoder ends by itself, MUIM_Setup of a view that
// waits for the whole decode, or stopDecoder.
#include "view/viewdata.h"

#include <marsh/exec.h>

struct Process *startDecoder(Object *view, struct MascotViewData *data)
{
    struct Process *proc = launchDecoder(view, &data->share, &data->decoderMsg, &data->replyPort);
    if (proc != NULL)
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

void freeFrames(struct MascotViewData *data) { freeDecodedFrames(&data->share); }
