// The MascotView class's own methods, one group per source file, as the dispatcher in
// mascotview.cpp hands them out, plus the few helpers that more than one stage uses.
// Only the view's sources include this; everybody else sees mascotview.h.
#pragma once

#include "view/viewdata.h"

#include <marsh/classes.h>
#include <marsh/muimaster.h>

inline struct MascotViewData *viewData(struct IClass *cl, Object *obj)
{
    return (struct MascotViewData *)INST_DATA(cl, obj);
}

// drawing.cpp
IPTR viewSetup(struct IClass *cl, Object *obj, struct MUIP_Setup *msg);
IPTR viewCleanup(struct IClass *cl, Object *obj, Msg msg);
IPTR viewShow(struct IClass *cl, Object *obj, Msg msg);
IPTR viewHide(struct IClass *cl, Object *obj, Msg msg);
IPTR viewAskMinMax(struct IClass *cl, Object *obj, struct MUIP_AskMinMax *msg);
IPTR viewDraw(struct IClass *cl, Object *obj, struct MUIP_Draw *msg);
BOOL allocWindowBitMaps(struct MascotViewData *data, Object *obj);
void scaleFrame(Object *obj, struct MascotViewData *data, struct AnimFrame *frame);
IPTR viewShortened(struct IClass *cl, Object *obj, struct MUIP_Mascot_Shortened *msg);

// animation.cpp
IPTR viewTick(struct IClass *cl, Object *obj);
IPTR viewFirstReady(struct IClass *cl, Object *obj);
IPTR viewDecoderReply(struct IClass *cl, Object *obj);
IPTR viewPlay(struct IClass *cl, Object *obj, struct MUIP_Mascot_Play *msg);
IPTR viewGotoNext(struct IClass *cl, Object *obj);
IPTR viewGotoPrev(struct IClass *cl, Object *obj);
IPTR viewGotoFirst(struct IClass *cl, Object *obj);
IPTR viewGotoLast(struct IClass *cl, Object *obj);
BOOL scheduleTick(Object *obj, struct MascotViewData *data, ULONG delay);
void removeTick(Object *obj, struct MascotViewData *data);
// The period in milliseconds for a delay (hundredths) under a time factor: at least
// 1, at most 0xFFFFFFFF. scheduleTick hands it to the toolkit's 16-bit timer in runs.
ULONG tickPeriod(ULONG delay, LONG timeFactor);

// bubbles.cpp
IPTR viewShowBubble(struct IClass *cl, Object *obj);
IPTR viewHideBubble(struct IClass *cl, Object *obj);

// scalefit.cpp: before the scaled size is computed at set-up, the percentage shown
// (scalePercent) is the one asked for (askedPercent), or the largest that the monitor
// holds, which the user is then told once.
void fitScaleToMonitor(Object *obj, struct MascotViewData *data);
IPTR viewTellScaleFitted(struct IClass *cl, Object *obj);

// userinput.cpp
IPTR viewHandleEvent(struct IClass *cl, Object *obj, struct MUIP_HandleEvent *msg);
IPTR viewContextMenuBuild(struct IClass *cl, Object *obj, struct MUIP_ContextMenuBuild *msg);
IPTR viewContextMenuChoice(struct IClass *cl, Object *obj, struct MUIP_ContextMenuChoice *msg);
// The Hotlist menu table (localized by createMascotViewClass) and the address that a
// menu item's user data stands for, or NULL for the title and the bar.
extern struct NewMenu hotlistMenu[];
void localizeHotlist(void);
CONST_STRPTR siteUrls(IPTR userData);
