// The MascotView class's instance data and its state bits, which only the view's own
// sources (and its tests) see; everybody else knows the class by the ids of
// mascotview.h. Also the view's side of the decoder's handshake (decoding.cpp), since it
// works on this record: the decoder itself is handed the DecodeShare block, the message
// and the reply port, never the record.
//
// MascotViewData begins with the DecodeShare block, which the decoder process shares;
// everything behind `share` belongs to the main task.
#pragma once

#include "gifdecode/decodeshare.h"
#include "view/mascotview.h"

#include <marsh/classes.h>
#include <marsh/exec.h>
#include <marsh/graphics.h>
#include <marsh/muimaster.h>

struct MascotViewData {
    struct DecodeShare share;
    struct AnimFrame *stopFrame;
    struct DecoderMsg decoderMsg;
    struct MsgPort replyPort;
    LONG sigBit;
    struct MUI_InputHandlerNode decoderIhn;
    struct MUI_InputHandlerNode animIhn;
    struct MUI_InputHandlerNode bubbleIhn;
    ULONG heldTime;
    ULONG periodLeft;   // ms of the animation timer's period beyond its current run
    LONG scalePercent;  // as shown: askedPercent, or less where the monitor is smaller
    LONG askedPercent;  // as the SCALE setting gave it
    LONG scaledWidth, scaledHeight;
    Object *contextMenu;
    APTR bubble;
    LONG bubblePos;
    LONG timeFactor;
    struct BitMap *backBitMap;
    struct BitMap *composeBitMap;
    struct MUI_EventHandlerNode eventNode;
    WORD lastLeft, lastTop;
    Object *dragGadget;
    ULONG flags;
};

enum : ULONG {
    MVF_FAILED = 0x1,
    MVF_SETUP = 0x2,
    MVF_SHOWN = 0x4,
    MVF_KEEPONERROR = 0x8,
    MVF_TRANSPARENT = 0x10,
    MVF_PLAYING = 0x20,
    MVF_RESUME = 0x40,
    MVF_DECODED = 0x80,
    MVF_ANIMTIMER = 0x100,
    MVF_STOPAT = 0x200,
    MVF_ONCEPENDING = 0x400,
    MVF_HOLD = 0x800,
    MVF_WAITDECODE = 0x1000,
    MVF_SCALED = 0x2000,
    MVF_DECODING = 0x4000,
    MVF_RTG = 0x8000,
    MVF_BUBBLETIMER = 0x10000,
    MVF_BACKSAVED = 0x20000,
    MVF_EVENTS = 0x40000,
    // The user has been told that the frame budget cut the animation short; once a
    // run, however often the window reopens.
    MVF_TOLDSHORT = 0x80000,
    // The user has been told that SCALE was cut down to fit the monitor; once a run.
    MVF_TOLDSCALE = 0x100000,
};

// decoding.cpp, main task only. startDecoder runs the decoder for the view's source and
// sets MVF_DECODING once it has accepted the source; NULL when none could be started or
// it refused the source (the reason is in decoderMsg). stopDecoder ends a running
// decoder, collects its final reply and frees the frames; safe when none runs.
// takeDecoderReply collects the final reply of a decoder that ends by itself, waiting
// for it when wait is TRUE; TRUE when it was there. freeFrames gives back every frame
// and pen; only when no decoder runs.
struct Process *startDecoder(Object *view, struct MascotViewData *data);
void stopDecoder(struct MascotViewData *data);
BOOL takeDecoderReply(struct MascotViewData *data, BOOL wait);
void freeFrames(struct MascotViewData *data);
