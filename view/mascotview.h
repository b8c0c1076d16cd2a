// The MascotView class's data model: its instance data MascotViewData, the MVF_ state
// bits, and the attribute, method and special-value ids that the view, the decoder and
// the application share. The class itself lives beside this file, split by stage:
// mascotview.cpp (creation, dispatcher, attributes), display.cpp (set-up, drawing,
// scaling), animation.cpp (timing), bubbles.cpp and input.cpp; viewmethods.h joins them.
//
// MascotViewData begins with the DecodeShare block, so the pointer the decoder process
// receives is also the view's data; everything behind `share` belongs to the main task.
// The ids 0x80000014..0x8000001d name both attributes and methods: separate name spaces.
#pragma once

#include "gifdecode/decodeshare.h"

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
    ULONG periodLeft;  // ms of the animation timer's period beyond its current run
    LONG scalePercent;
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
};

// Attributes
enum : ULONG {
    MUIA_Mascot_Run = 0x80000014,
    MUIA_Mascot_NoSeek = 0x80000015,
    MUIA_Mascot_GifFile = 0x80000016,
    MUIA_Mascot_Playing = 0x80000017,
    MUIA_Mascot_Decoded = 0x80000018,
    MUIA_Mascot_KeepOnError = 0x80000019,
    MUIA_Mascot_Transparent = 0x8000001a,
    MUIA_Mascot_FrameCount = 0x8000001b,
    MUIA_Mascot_CurrentFrame = 0x8000001c,
    MUIA_Mascot_Failed = 0x8000001d,
    MUIA_Mascot_WaitDecode = 0x8000001e,
    MUIA_Mascot_GifData = 0x8000001f,
    MUIA_Mascot_GifSize = 0x80000020,
    MUIA_Mascot_Scale = 0x80000021,
    MUIA_Mascot_PenPrecision = 0x80000022,
    MUIA_Mascot_BubblePos = 0x80000023,
    MUIA_Mascot_TimeFactor = 0x80000024,
    // I: kilobytes the frames may take (DecodeShare's frameBudget); default
    // defaultFrameBudget(), which PONDQUILL_FRAME_MEMORY sets.
    MUIA_Mascot_FrameMemory = 0x80000025,
};

// Methods
enum : ULONG {
    MUIM_Mascot_Tick = 0x80000014,
    MUIM_Mascot_FirstReady = 0x80000015,
    MUIM_Mascot_DecoderReply = 0x80000016,
    MUIM_Mascot_Play = 0x80000017,
    MUIM_Mascot_GotoNext = 0x80000018,
    MUIM_Mascot_GotoPrev = 0x80000019,
    MUIM_Mascot_GotoFirst = 0x8000001a,
    MUIM_Mascot_GotoLast = 0x8000001b,
    MUIM_Mascot_ShowBubble = 0x8000001c,
    MUIM_Mascot_HideBubble = 0x8000001d,
    // Pushed by the decoder when the frame budget stopped it: the frames decoded are
    // all the animation will have.
    MUIM_Mascot_Shortened = 0x8000001e,
};

// MUIM_Mascot_Play flags
enum : ULONG {
    MUIV_Mascot_Play_Run = 1,
    MUIV_Mascot_Play_Rewind = 2,
    MUIV_Mascot_Play_Once = 4,
};

struct MUIP_Mascot_Play {
    STACKED ULONG MethodID;
    STACKED ULONG flags;
};

struct MUIP_Mascot_Shortened {
    STACKED ULONG MethodID;
    STACKED LONG frames;
};

// Bubble positions (MUIA_Mascot_BubblePos)
enum : LONG {
    MUIV_Mascot_BubblePos_Centre = 0,
    MUIV_Mascot_BubblePos_Right = 1,
    MUIV_Mascot_BubblePos_Bottom = 2,
    MUIV_Mascot_BubblePos_None = 3,
};

// The class, made once at start-up into the global mascotViewClass (shell/globals.h).
BOOL createMascotViewClass(void);
void deleteMascotViewClass(void);
