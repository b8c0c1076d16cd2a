// What the view and the decoder process share: the DecodeShare block (the view keeps it
// at the start of its instance data), the AnimFrame records of the frame list, and the
// one DecoderMsg that serves as start request and then as go message.
//
// Start reading at DecodeShare. Its lock guards the list, the counters, decoderProc,
// decodeFlags and every frame's flags; it is held only for a few field updates, never
// while decoding or drawing and never together with another lock. Fields the view fixes
// before a start (file, data, friend bitmap, colour map, precision, the frame budget and
// scale) are read without it.
//
// The start request is answered once the first frame is complete, so that a file that
// yields no frame at all is refused like one that is no GIF; the refusal names its
// reason, and a run that stops at the frame budget says so in decodeFlags.
#pragma once

#include <marsh/dos.h>
#include <marsh/exec.h>
#include <marsh/graphics.h>

#include <marsh/classes.h>

// decodeFlags
enum : ULONG {
    DSF_MEMORY = 0x1,    // decode from gifData/gifSize instead of gifFile
    DSF_FINISHED = 0x2,  // the decoder has ended; every frame it could make is listed
    // Set with DSF_FINISHED when the run reached the trailer, so that a caller can tell
    // a whole file from one that broke off; cleared with it.
    DSF_WHOLEFILE = 0x4,
    // Set with DSF_FINISHED when the next frame would have passed frameBudget, so that
    // the frames decoded are all there will be; cleared with it.
    DSF_SHORTENED = 0x8,
};

// The unit of frame budgets as users give and read them: PONDQUILL_FRAME_MEMORY and
// the texts that name a budget count in megabytes.
constexpr UQUAD FRAME_BUDGET_UNIT = UQUAD(1024) * 1024;

// AnimFrame flags
enum : ULONG {
    AFF_COMPLETE = 0x1,  // composition has ended (also when it ended early)
};

struct AnimFrame {
    struct MinNode node;
    struct BitMap *bitMap;        // logical-screen size; owned by the frame
    PLANEPTR mask;                // opacity plane, a set bit is opaque; or NULL
    struct BitMap *scaledBitMap;  // the view's scaled copy, or NULL
    PLANEPTR scaledMask;
    WORD delay;  // hundredths of a second
    LONG index;
    ULONG flags;
    // Pens obtained while this frame's image was composed. Later frames may carry the
    // same pen numbers (copied through the backup canvas), so they are given back only
    // when all frames go, in freeDecodedFrames.
    UWORD keptPenCount;
    UBYTE keptPens[256];
};

struct DecodeShare {
    struct SignalSemaphore lock;
    struct Process *decoderProc;
    char gifFile[256];
    APTR gifData;
    ULONG gifSize;
    struct MinList frames;
    struct AnimFrame *currentFrame;
    LONG frameCount;
    LONG currentIndex;
    LONG gifWidth, gifHeight;
    struct BitMap *friendBitMap;
    struct ColorMap *colorMap;
    UBYTE pens[256];
    UBYTE penValid[256];
    LONG penPrecision;
    ULONG decodeFlags;
    // Bytes the frames may take, with the scaled copies the view will make of them and
    // one frame's canvas besides; 0 sets no limit. frameScale is the view's scale in
    // percent (0: unscaled), for what a scaled copy costs.
    UQUAD frameBudget;
    LONG frameScale;
};

struct DecoderMsg {
    struct Message msg;
    Object *view;               // start request only
    struct DecodeShare *share;  // start request only
    struct MsgPort *decoderPort;
    LONG result;  // 1: source open, header accepted, first frame complete
    LONG reason;  // with result 0: why, as the string id of its text; 0 when Ctrl-C stopped it
};

// The main task's side of the handshake, for whoever holds the share (the view): msg is
// the one message of the run and replyPort the port on which the decoder answers it,
// both the holder's and both kept until the run has ended; view is told about the
// frames through its application, or nobody when it is NULL.
//
// initDecodeShare makes an empty share with no frame current, once, before the first
// launch; the source, the screen and the budget are the holder's to fill in.
// initPrivatePort makes a port on signal sigBit of task that is never made public: the
// reply port, which only the decoder handed its address replies to.
//
// launchDecoder starts a decoder on the share's source and waits for the start request
// to be answered: the process, which then decodes on, or NULL when none could be
// started or it refused the source (the reason is in msg; its frames are gone).
void initDecodeShare(struct DecodeShare *share);
void initPrivatePort(struct MsgPort *port, BYTE sigBit, struct Task *task);
struct Process *launchDecoder(Object *view, struct DecodeShare *share, struct DecoderMsg *msg,
                              struct MsgPort *replyPort);
// Stops a launched decoder that has not yet ended by itself, or finds it ended, and
// takes its final reply from replyPort.
void haltDecoder(struct DecodeShare *share, struct MsgPort *replyPort);
// Frees every frame and gives back the pens; only when no decoder runs.
void freeDecodedFrames(struct DecodeShare *share);
// The decoder process's entry.
void decoderMain(void);
// The frame budget of a view made without one, in bytes: PONDQUILL_FRAME_MEMORY
// megabytes when that is set to a whole number from 1 up (held to what is free now
// less 128 MB, or 16 MB when less is free), else a quarter of the machine's memory, at
// most half of what is free now and at most 1 GB, and never less than 16 MB.
UQUAD defaultFrameBudget(void);
