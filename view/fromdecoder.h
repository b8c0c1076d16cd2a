// What the decoder process tells a view: that the first frame is complete, that the
// frame budget cut the animation short, and that the run has ended. The decoder pushes
// them through the view's application (MUIM_Application_PushMethod), so that they run
// on the main task; it never calls the view itself. These are the only ids of the view
// that the decoder knows. Everybody else reads them in mascotview.h, which includes
// this file beside the view's other ids.
#pragma once

#include <marsh/types.h>

// Attributes
enum : ULONG {
    MUIA_Mascot_Decoded = 0x80000018,  // BOOL, S G N, FALSE: pushed TRUE at the end of every run
};

// Methods
enum : ULONG {
    MUIM_Mascot_FirstReady = 0x80000015,
    // Pushed when the frame budget stopped the decoder: the frames decoded are all the
    // animation will have.
    MUIM_Mascot_Shortened = 0x8000001e,
};

struct MUIP_Mascot_Shortened {
    STACKED ULONG MethodID;
    STACKED LONG frames;
};
