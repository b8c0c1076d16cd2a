// The MascotView class as others see it: the attribute, method and special-value ids
// that the application and the start-up use, and the making of the class. Its instance
// data and state bits are the view's own (viewdata.h); the ids the decoder pushes are
// in fromdecoder.h. The class itself lives beside this file, split by stage:
// mascotview.cpp (creation, dispatcher, attributes), decoding.cpp (the decoder's
// start and end), drawing.cpp (set-up, drawing, scaling), animation.cpp (timing),
// bubbles.cpp and userinput.cpp (drag, context menu, web links); viewmethods.h joins
// them.
//
// Attribute ids and method ids are separate name spaces: the numbers 0x80000014 to
// 0x8000001e name an attribute and a method each (tests/app/ids_test.cpp holds every
// program id unique in its own space).
#pragma once

#include "view/fromdecoder.h"

#include <marsh/types.h>

// Attributes, as the toolkit's own are described: type, when they may be used (I at
// creation, S with OM_SET, G with OM_GET, N: notifications fire on a change), default.
enum : ULONG {
    MUIA_Mascot_Run = 0x80000014,      // BOOL, S: starts or stops the animation (MUIA_Mascot_Playing follows)
    MUIA_Mascot_NoSeek = 0x80000015,   // BOOL, S, FALSE: with MUIA_Mascot_CurrentFrame in the same list,
                                       // the caller has made the frame current; only the index changes
    MUIA_Mascot_GifFile = 0x80000016,  // STRPTR, I: the GIF to show (copied, at most 255 characters);
                                       // required unless MUIA_Mascot_GifData is given
    MUIA_Mascot_Playing = 0x80000017,  // BOOL, I G N, TRUE: whether the animation runs
    // MUIA_Mascot_Decoded = 0x80000018 is in fromdecoder.h (BOOL, S G N, FALSE).
    MUIA_Mascot_KeepOnError = 0x80000019,   // BOOL, I, TRUE: a decoder that cannot start leaves the view set
                                            // up but empty (MUIA_Mascot_Failed) instead of failing MUIM_Setup
    MUIA_Mascot_Transparent = 0x8000001a,   // BOOL, I S G N, TRUE: frames drawn through their mask
    MUIA_Mascot_FrameCount = 0x8000001b,    // LONG, G: the frames decoded so far
    MUIA_Mascot_CurrentFrame = 0x8000001c,  // LONG, S G N, -1: the frame shown (-1: none); setting it seeks
    MUIA_Mascot_Failed = 0x8000001d,        // BOOL, S G, FALSE: the view has no animation
    MUIA_Mascot_WaitDecode = 0x8000001e,    // BOOL, I, FALSE: MUIM_Setup waits for the whole file
    MUIA_Mascot_GifData = 0x8000001f,       // APTR, I, NULL: a whole GIF file in memory, instead of a name
    MUIA_Mascot_GifSize = 0x80000020,       // ULONG, I: its size in bytes, required with MUIA_Mascot_GifData
    MUIA_Mascot_Scale = 0x80000021,         // LONG, I, 100: percent, taken from 10 to 400 (not 100)
    MUIA_Mascot_PenPrecision = 0x80000022,  // LONG, I, 0: OBP_Precision of the pens the decoder obtains
    MUIA_Mascot_BubblePos = 0x80000023,     // LONG, I, MUIV_Mascot_BubblePos_Centre: where bubbles point
    MUIA_Mascot_TimeFactor = 0x80000024,    // LONG, I, 1: delays divided (2 up) or multiplied (-2 down)
    // LONG, I: kilobytes the frames may take (DecodeShare's frameBudget); default
    // defaultFrameBudget(), which PONDQUILL_FRAME_MEMORY sets.
    MUIA_Mascot_FrameMemory = 0x80000025,
};

// Methods
enum : ULONG {
    MUIM_Mascot_Tick = 0x80000014,
    // MUIM_Mascot_FirstReady = 0x80000015 is in fromdecoder.h.
    MUIM_Mascot_DecoderReply = 0x80000016,
    MUIM_Mascot_Play = 0x80000017,
    MUIM_Mascot_GotoNext = 0x80000018,
    MUIM_Mascot_GotoPrev = 0x80000019,
    MUIM_Mascot_GotoFirst = 0x8000001a,
    MUIM_Mascot_GotoLast = 0x8000001b,
    MUIM_Mascot_ShowBubble = 0x8000001c,
    MUIM_Mascot_HideBubble = 0x8000001d,
    // MUIM_Mascot_Shortened = 0x8000001e is in fromdecoder.h.
    // Pushed by the set-up when SCALE had to be cut down to fit the monitor.
    MUIM_Mascot_TellScaleFitted = 0x8000001f,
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
