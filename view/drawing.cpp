// The view's display stages: what it does when the toolkit sets it up, sizes it, shows,
// draws, hides and cleans it up, and the scaled copies of frames. Start at viewSetup
// (which starts the decoder) and viewDraw (the see-through picture).
//
// Each phase releases exactly what its partner made: Setup/Cleanup the decoder with
// its frames, the input handlers, the event handler and the bubble cycle; Show/Hide the
// two window-sized bitmaps and the drag gadget. A decoder that refuses the file leaves
// its reason for the start-up error; one that the frame budget stops has the user told
// once, in viewShortened. The see-through look comes from one
// copy of the screen under the window, taken at the first draw after each show, before
// the window has drawn anything of its own. The frame lock is held only to read the
// current frame, never around a blit.
#include "view/viewmethods.h"

#include "shell/format.h"
#include "shell/globals.h"
#include "shell/objects.h"
#include "shell/requesttext.h"
#include "shell/strings.h"

#include <marsh/cybergraphics.h>
#include <marsh/graphics.h>
#include <marsh/intuition.h>

namespace {

constexpr ULONG WINDOW_BITMAP_DEPTH = 24;
// With this minterm the source replaces the destination. MINTERM_MASKED is the cookie-cut value
// for BltMaskBitMapRastPort: the picture lands where the mask has a 1, and the destination
// survives where it has a 0.
constexpr UBYTE MINTERM_COPY = 0xC0;
constexpr UBYTE MINTERM_MASKED = 0xE0;
// Scale factors are percentages over this base, so a scalePercent of 50 halves both sides.
constexpr UWORD SCALE_BASE = 100;

// Reads MVF_RTG, which viewSetup sets and viewCleanup clears, so the answer holds only for bitmaps
// made between those two.
ULONG bitMapFlags(const struct MascotViewData *data)
{
    ULONG flags = 0;
    if (data->flags & MVF_RTG)
        flags |= BMF_MINPLANES;
    return flags;
}

void addInputHandler(Object *obj, struct MUI_InputHandlerNode *node)
{
    DoMethod(_app(obj), MUIM_Application_AddInputHandler, node);
}

void remInputHandler(Object *obj, struct MUI_InputHandlerNode *node)
{
    DoMethod(_app(obj), MUIM_Application_RemInputHandler, node);
}

// The node lives in the view's data because the application keeps it linked until remInputHandler.
// Zero in ihn_Flags makes it a signal handler and not a timer. ihn_Signals wants a mask, so signal
// bit 20 becomes 0x100000.
void installDecoderHandler(Object *obj, struct MascotViewData *data)
{
    data->decoderIhn = MUI_InputHandlerNode{};
    data->decoderIhn.ihn_Object = obj;
    data->decoderIhn.ihn_Signals = 1u << data->sigBit;
    data->decoderIhn.ihn_Flags = 0;
    data->decoderIhn.ihn_Method = MUIM_Mascot_DecoderReply;
    addInputHandler(obj, &data->decoderIhn);
}

// Must run before startDecoder, which hands this share to the decoder; that is why the fields are
// written without the lock. Index -1 with a null frame means there is nothing to show yet, and
// viewDraw then leaves the picture out.
void resetFrameState(Object *obj, struct MascotViewData *data)
{
    struct Screen *screen = _screen(obj);
    data->share.currentIndex = -1;
    data->share.currentFrame = nullptr;
    data->share.frameCount = 0;
    data->share.colorMap = screen->ViewPort.ColorMap;
    data->share.friendBitMap = screen->RastPort.BitMap;
}

// The sizes BitMapScale will give the frames, so that the view and its pictures agree.
void computeScaledSize(struct MascotViewData *data)
{
    const UWORD percent = UWORD(data->scalePercent);
    // ScalerDiv is used instead of plain division because it rounds as BitMapScale does. A GIF 320
    // wide at 50 percent gives 320 * 50 / 100 = 160.
    data->scaledWidth = ScalerDiv(UWORD(data->share.gifWidth), percent, SCALE_BASE) & 0xFFFF;
    data->scaledHeight = ScalerDiv(UWORD(data->share.gifHeight), percent, SCALE_BASE) & 0xFFFF;
}

// The library base is tested first, since IsCyberModeID cannot be called without it; such a system
// counts as having no RTG screen.
BOOL isCyberScreen(Object *obj)
{
    if (CyberGfxBase == nullptr)
        return FALSE;
    return IsCyberModeID(GetVPModeID(&_screen(obj)->ViewPort));
}

// ehn_Class makes the toolkit deliver events to this class's own handler. MVF_EVENTS records that
// the node is linked, so viewCleanup removes it only if set-up got this far.
void installEventHandler(struct IClass *cl, Object *obj, struct MascotViewData *data)
{
    data->eventNode = MUI_EventHandlerNode{};
    data->eventNode.ehn_Object = obj;
    data->eventNode.ehn_Class = cl;
    data->eventNode.ehn_Events = IDCMP_GADGETUP;
    data->eventNode.ehn_Priority = 0;
    data->eventNode.ehn_Flags = 0;
    DoMethod(_win(obj), MUIM_Window_AddEventHandler, &data->eventNode);
    data->flags |= MVF_EVENTS;
}

// As the user gives it: whole megabytes, the nearest.
LONG budgetMegabytes(const struct MascotViewData *data)
{
    // Adding half a unit before the truncating division rounds to the nearest: 1.5 units become 2,
    // while 1.4 units become 1.
    return LONG((data->share.frameBudget + FRAME_BUDGET_UNIT / 2) / FRAME_BUDGET_UNIT);
}

// Undoes the set-up after the decoder could not start on a view that must not stay
// empty: the window then cannot open, and the start-up error names the file and why.
IPTR refuseSetup(struct IClass *cl, Object *obj, struct MascotViewData *data)
{
    // Only the superclass's set-up and the decoder handler have to be undone here: viewSetup calls
    // this before it adds the event handler or starts the bubbles. The superclass needs the
    // explicit MUIM_Cleanup because the toolkit sends none to an object whose set-up returned
    // FALSE.
    noteStartupProblem(data->decoderMsg.reason, data->share.gifFile, budgetMegabytes(data));
    SetAttrs(obj, MUIA_Mascot_Run, FALSE, TAG_DONE);
    DoSuperMethod(cl, obj, MUIM_Cleanup);
    remInputHandler(obj, &data->decoderIhn);
    return FALSE;
}

// FreeBitMap accepts null, and the pointers are cleared afterwards, so this may be called with
// both, one or neither bitmap present, and called again.
void freeWindowBitMaps(struct MascotViewData *data)
{
    FreeBitMap(data->backBitMap);
    FreeBitMap(data->composeBitMap);
    data->backBitMap = nullptr;
    data->composeBitMap = nullptr;
}

// A GTYP_WDRAGGING gadget over the whole view lets Intuition move the window when the picture is
// dragged. It is added at the end of the window's gadget list (position -1). If it cannot be made,
// the view still shows but has no drag area, and viewHide copes with the null pointer.
void addDragGadget(Object *obj, struct MascotViewData *data)
{
    data->dragGadget = newObject(nullptr, "buttongclass",
                                 GA_Left, _left(obj),
                                 GA_Top, _top(obj),
                                 GA_Width, _width(obj),
                                 GA_Height, _height(obj),
                                 GA_SysGType, GTYP_WDRAGGING,
                                 GA_Immediate, TRUE,
                                 TAG_DONE);
    if (data->dragGadget != nullptr)
        AddGList(_window(obj), G(data->dragGadget), UWORD(-1), -1, nullptr);
}

// The plane geometry of a frame's scaled mask; FALSE when none can be made.
BOOL scaledMaskGeometry(const struct AnimFrame *frame, ULONG *bytesPerRow, ULONG *rows)
{
    // A standard bitmap's fields may be read directly. A CyberGraphX bitmap's may not, so its size
    // is asked for and the row rounded up to whole bytes: a scaled width of 101 gives (101 + 7) /
    // 8 = 13.
    if (GetBitMapAttr(frame->bitMap, BMA_FLAGS) & BMF_STANDARD) {
        *bytesPerRow = frame->scaledBitMap->BytesPerRow;
        *rows = frame->scaledBitMap->Rows;
    } else if (CyberGfxBase != nullptr && GetCyberMapAttr(frame->bitMap, CYBRMATTR_ISCYBERGFX)) {
        *bytesPerRow = (GetCyberMapAttr(frame->scaledBitMap, CYBRMATTR_WIDTH) + 7) / 8;
        *rows = GetCyberMapAttr(frame->scaledBitMap, CYBRMATTR_HEIGHT);
    } else {
        return FALSE;
    }
    return *bytesPerRow != 0;
}

// A one-plane header over a mask, shaped like one plane of the bitmap it belongs to.
void maskHeader(struct BitMap *header, PLANEPTR plane, const struct BitMap *owner, BOOL planar)
{
    *header = BitMap{};
    header->Depth = 1;
    header->Planes[0] = plane;
    if (planar) {
        header->BytesPerRow = owner->BytesPerRow;
        header->Rows = owner->Rows;
    } else if (CyberGfxBase != nullptr && GetCyberMapAttr(owner, CYBRMATTR_ISCYBERGFX)) {
        // When neither branch applies, the header keeps the zero BytesPerRow from its clearing,
        // which scaleMask takes as the sign not to scale.
        header->BytesPerRow = UWORD((GetCyberMapAttr(owner, CYBRMATTR_WIDTH) + 7) / 8);
        header->Rows = UWORD(GetCyberMapAttr(owner, CYBRMATTR_HEIGHT));
    }
}

// Picture and mask both get their factors here, so they scale alike and the mask keeps matching
// the picture's edges. The factors are also those of computeScaledSize; change them together, or
// BitMapScale will write a size other than the one allocated.
void scaleArgs(struct BitScaleArgs *args, const struct MascotViewData *data, struct BitMap *src, struct BitMap *dest)
{
    *args = BitScaleArgs{};
    args->bsa_SrcWidth = UWORD(data->share.gifWidth);
    args->bsa_SrcHeight = UWORD(data->share.gifHeight);
    args->bsa_XSrcFactor = SCALE_BASE;
    args->bsa_YSrcFactor = SCALE_BASE;
    args->bsa_XDestFactor = UWORD(data->scalePercent);
    args->bsa_YDestFactor = UWORD(data->scalePercent);
    args->bsa_SrcBitMap = src;
    args->bsa_DestBitMap = dest;
}

void scaleMask(struct MascotViewData *data, struct AnimFrame *frame)
{
    ULONG bytesPerRow = 0, rows = 0;
    if (!scaledMaskGeometry(frame, &bytesPerRow, &rows))
        return;
    const BOOL planar = (GetBitMapAttr(frame->bitMap, BMA_FLAGS) & BMF_STANDARD) != 0;
    // The blitter can reach only chip memory, so a planar mask must be there; a mask for a
    // CyberGraphX bitmap can be in any public memory.
    const ULONG memFlags = planar ? (MEMF_CHIP | MEMF_CLEAR) : (MEMF_PUBLIC | MEMF_CLEAR);
    frame->scaledMask = (PLANEPTR)AllocVec(bytesPerRow * rows, memFlags);
    // Without a scaled mask the frame is still drawn, but as an opaque rectangle, and the next
    // draw tries again.
    if (frame->scaledMask == nullptr)
        return;
    struct BitMap source, dest;
    maskHeader(&source, frame->mask, frame->bitMap, planar);
    maskHeader(&dest, frame->scaledMask, frame->scaledBitMap, planar);
    if (source.BytesPerRow == 0 || dest.BytesPerRow == 0)
        return;
    struct BitScaleArgs args;
    scaleArgs(&args, data, &source, &dest);
    BitMapScale(&args);
}

// Copies from the screen's own bitmap, at the window's screen position, because the window's
// RastPort would not give what lies beneath. MVF_BACKSAVED keeps later draws from copying the
// view's own picture into the background.
void saveBackground(Object *obj, struct MascotViewData *data)
{
    struct Window *window = _window(obj);
    BltBitMap(_screen(obj)->RastPort.BitMap, window->LeftEdge, window->TopEdge, data->backBitMap, 0, 0, window->Width,
              window->Height, MINTERM_COPY, 0xFF, nullptr);
    data->flags |= MVF_BACKSAVED;
}

// The caller goes on using the frame after the lock is released, so frames must not be freed while
// a draw is under way. viewCleanup frees them through stopDecoder.
struct AnimFrame *lockedCurrentFrame(struct MascotViewData *data)
{
    ObtainSemaphore(&data->share.lock);
    struct AnimFrame *frame = data->share.currentFrame;
    ReleaseSemaphore(&data->share.lock);
    return frame;
}

// Builds the whole image off screen, background first and picture over it, then sends it to the
// window in one blit, so the bare background never flickers through. The bitmaps are window-sized,
// so the view's window coordinates serve for both.
void composeAndShow(Object *obj, struct MascotViewData *data, struct BitMap *picture, PLANEPTR mask)
{
    struct Window *window = _window(obj);
    struct RastPort rp;
    InitRastPort(&rp);
    rp.BitMap = data->composeBitMap;
    BltBitMapRastPort(data->backBitMap, 0, 0, &rp, 0, 0, window->Width, window->Height, MINTERM_COPY);
    // Both conditions are needed: an opaque view ignores a mask, and a frame without one is copied
    // whole.
    if ((data->flags & MVF_TRANSPARENT) && mask != nullptr)
        BltMaskBitMapRastPort(picture, 0, 0, &rp, _mleft(obj), _mtop(obj), _mwidth(obj), _mheight(obj), MINTERM_MASKED,
                              mask);
    else
        BltBitMapRastPort(picture, 0, 0, &rp, _mleft(obj), _mtop(obj), _mwidth(obj), _mheight(obj), MINTERM_COPY);
    BltBitMapRastPort(data->composeBitMap, 0, 0, _rp(obj), 0, 0, window->Width, window->Height, MINTERM_COPY);
    // Blits may still be running when the calls return; waiting here means the bitmaps are no
    // longer in use once the draw ends.
    WaitBlit();
}

}  // namespace

IPTR viewSetup(struct IClass *cl, Object *obj, struct MUIP_Setup *msg)
{
    // The superclass goes first because _screen, _app and _win are usable only after its set-up.
    if (!DoSuperMethodA(cl, obj, (Msg)msg))
        return FALSE;
    struct MascotViewData *data = viewData(cl, obj);
    resetFrameState(obj, data);
    // The handler is in place before the decoder starts, so a reply signal cannot come before
    // anyone listens for it.
    installDecoderHandler(obj, data);
    if (startDecoder(obj, data) == nullptr) {
        if (!(data->flags & MVF_KEEPONERROR))
            return refuseSetup(cl, obj, data);
        // A view allowed to stay empty completes its set-up without a picture; viewDraw shows no
        // frame while MVF_FAILED is set.
        SetAttrs(obj, MUIA_Mascot_Failed, TRUE, MUIA_Mascot_Run, FALSE, TAG_DONE);
    }
    if (!(data->flags & MVF_FAILED)) {
        if (data->flags & MVF_WAITDECODE)
            takeDecoderReply(data, TRUE);
        // viewCleanup leaves MVF_RESUME behind when it interrupts a playing view. It is used up
        // here, so playback restarts once for each such interruption.
        if (data->flags & MVF_RESUME) {
            data->flags &= ~MVF_RESUME;
            SetAttrs(obj, MUIA_Mascot_Run, TRUE, TAG_DONE);
        }
    }
    // Fitting comes before computing, so that the sizes follow the percentage it leaves. Both must
    // be done before the toolkit asks for viewAskMinMax.
    if (data->flags & MVF_SCALED) {
        fitScaleToMonitor(obj, data);
        computeScaledSize(data);
    }
    if (isCyberScreen(obj))
        data->flags |= MVF_RTG;
    installEventHandler(cl, obj, data);
    // No bubble exists yet, so this only starts the first pause, or does nothing more when
    // bubblePos is MUIV_Mascot_BubblePos_None.
    DoMethod(obj, MUIM_Mascot_HideBubble);
    data->flags |= MVF_SETUP;
    return TRUE;
}

IPTR viewCleanup(struct IClass *cl, Object *obj, Msg msg)
{
    struct MascotViewData *data = viewData(cl, obj);
    // The handler goes before the decoder is stopped: stopDecoder takes the final reply itself,
    // and its signal must not also set off MUIM_Mascot_DecoderReply.
    remInputHandler(obj, &data->decoderIhn);
    stopDecoder(data);
    removeTick(obj, data);
    // Noted before MUIA_Mascot_Run is set to FALSE below, while the flag still tells whether the
    // view was playing.
    if (data->flags & MVF_PLAYING)
        data->flags |= MVF_RESUME;
    SetAttrs(obj, MUIA_Mascot_Run, FALSE, MUIA_Mascot_Decoded, FALSE, MUIA_Mascot_CurrentFrame, -1,
             MUIA_Mascot_NoSeek, TRUE, TAG_DONE);
    if (data->flags & MVF_EVENTS)
        DoMethod(_win(obj), MUIM_Window_RemEventHandler, &data->eventNode);
    // The bubble is deleted directly and not through MUIM_Mascot_HideBubble, which would install a
    // new pause timer on a view that is going away.
    if (data->bubble != nullptr) {
        DoSuperMethod(cl, obj, MUIM_DeleteBubble, data->bubble);
        data->bubble = nullptr;
    }
    if (data->flags & MVF_BUBBLETIMER)
        remInputHandler(obj, &data->bubbleIhn);
    // MVF_RESUME and MVF_TOLDSHORT are deliberately not in this list: they must outlive the
    // clean-up for the next set-up. The superclass comes last, since the removals above still need
    // _app and _win.
    data->flags &= ~(MVF_EVENTS | MVF_BUBBLETIMER | MVF_RTG | MVF_STOPAT | MVF_SETUP);
    return DoSuperMethodA(cl, obj, msg);
}

// Gives both bitmaps or neither. Old ones are freed first, so a repeated call does not leak. The
// screen's bitmap is the friend, which keeps the layouts alike for quick blits.
BOOL allocWindowBitMaps(struct MascotViewData *data, Object *obj)
{
    freeWindowBitMaps(data);
    struct Window *window = _window(obj);
    struct BitMap *screenBitMap = _screen(obj)->RastPort.BitMap;
    data->backBitMap = AllocBitMap(window->Width, window->Height, WINDOW_BITMAP_DEPTH, bitMapFlags(data), screenBitMap);
    if (data->backBitMap == nullptr)
        return FALSE;
    data->composeBitMap = AllocBitMap(window->Width, window->Height, WINDOW_BITMAP_DEPTH, bitMapFlags(data),
                                      screenBitMap);
    if (data->composeBitMap == nullptr) {
        freeWindowBitMaps(data);
        return FALSE;
    }
    // The new background bitmap holds nothing useful yet; clearing the flag makes the next
    // viewDraw fill it.
    data->flags &= ~MVF_BACKSAVED;
    return TRUE;
}

IPTR viewShow(struct IClass *cl, Object *obj, Msg msg)
{
    if (!DoSuperMethodA(cl, obj, msg))
        return FALSE;
    struct MascotViewData *data = viewData(cl, obj);
    if (!allocWindowBitMaps(data, obj)) {
        // The superclass has already been shown, so it is hidden again before the failure is
        // reported.
        DoSuperMethod(cl, obj, MUIM_Hide);
        return FALSE;
    }
    addDragGadget(obj, data);
    data->flags |= MVF_SHOWN;
    return TRUE;
}

IPTR viewHide(struct IClass *cl, Object *obj, Msg msg)
{
    struct MascotViewData *data = viewData(cl, obj);
    if (data->dragGadget != nullptr) {
        // The gadget must leave the window's list before it is disposed of, or Intuition would
        // follow a pointer to freed memory.
        RemoveGadget(_window(obj), G(data->dragGadget));
        DisposeObject(data->dragGadget);
        data->dragGadget = nullptr;
    }
    freeWindowBitMaps(data);
    data->flags &= ~MVF_SHOWN;
    return DoSuperMethodA(cl, obj, msg);
}

// Minimum, maximum and default are set equal, replacing the superclass's values, so the layout
// cannot stretch the view away from its picture. A 200 by 100 GIF at 50 percent asks for exactly
// 100 by 50.
IPTR viewAskMinMax(struct IClass *cl, Object *obj, struct MUIP_AskMinMax *msg)
{
    DoSuperMethodA(cl, obj, (Msg)msg);
    struct MascotViewData *data = viewData(cl, obj);
    const BOOL scaled = (data->flags & MVF_SCALED) != 0;
    const WORD width = WORD(scaled ? data->scaledWidth : data->share.gifWidth);
    const WORD height = WORD(scaled ? data->scaledHeight : data->share.gifHeight);
    struct MUI_MinMax *mm = msg->MinMaxInfo;
    mm->MinWidth = mm->MaxWidth = mm->DefWidth = width;
    mm->MinHeight = mm->MaxHeight = mm->DefHeight = height;
    return 0;
}

// Scaled copies are made at a frame's first draw and kept with it, so later loops of the animation
// only blit. An existing copy is reused whatever the percentage now is. A failed allocation leaves
// null, and the next draw tries again.
void scaleFrame(Object *obj, struct MascotViewData *data, struct AnimFrame *frame)
{
    if (frame->scaledBitMap == nullptr) {
        struct BitMap *windowBitMap = _rp(obj)->BitMap;
        const ULONG depth = GetBitMapAttr(windowBitMap, BMA_DEPTH);
        frame->scaledBitMap = AllocBitMap(ULONG(data->scaledWidth), ULONG(data->scaledHeight), depth, bitMapFlags(data),
                                          windowBitMap);
        if (frame->scaledBitMap != nullptr) {
            struct BitScaleArgs args;
            scaleArgs(&args, data, frame->bitMap, frame->scaledBitMap);
            BitMapScale(&args);
        }
    }
    // The mask waits for the scaled picture because scaledMaskGeometry reads its dimensions from
    // that bitmap.
    if (frame->mask != nullptr && frame->scaledMask == nullptr && frame->scaledBitMap != nullptr)
        scaleMask(data, frame);
}

IPTR viewDraw(struct IClass *cl, Object *obj, struct MUIP_Draw *msg)
{
    struct MascotViewData *data = viewData(cl, obj);
    // Has to come before the superclass draws, which may already paint into the window and so
    // spoil the copy.
    if ((data->flags & MVF_SHOWN) && !(data->flags & MVF_BACKSAVED))
        saveBackground(obj, data);
    const IPTR result = DoSuperMethodA(cl, obj, (Msg)msg);
    const BOOL drawable = (data->flags & MVF_SHOWN) && !(data->flags & MVF_FAILED);
    if (!drawable || !(msg->flags & (MADF_DRAWOBJECT | MADF_DRAWUPDATE)))
        return result;
    struct AnimFrame *frame = lockedCurrentFrame(data);
    if (frame == nullptr)
        return result;
    struct BitMap *picture = frame->bitMap;
    PLANEPTR mask = frame->mask;
    if (data->flags & MVF_SCALED) {
        scaleFrame(obj, data, frame);
        picture = frame->scaledBitMap;
        mask = frame->scaledMask;
    }
    // Null here means that the scaled copy could not be allocated; this draw leaves the picture
    // out.
    if (picture == nullptr)
        return result;
    composeAndShow(obj, data, picture, mask);
    return result;
}

IPTR viewShortened(struct IClass *cl, Object *obj, struct MUIP_Mascot_Shortened *msg)
{
    struct MascotViewData *data = viewData(cl, obj);
    // Without global info the view belongs to no application, and _app below would fail.
    // MVF_TOLDSHORT stays clear in that case, so a later message can still tell the user.
    if ((data->flags & MVF_TOLDSHORT) || muiGlobalInfo(obj) == nullptr)
        return 0;
    // Set before the requester opens, so that another such message arriving while it waits for an
    // answer returns at once.
    data->flags |= MVF_TOLDSHORT;
    char text[REQUEST_BODY_SIZE];
    formatBounded(text, sizeof text, getString(MSG_FRAMES_SHORTENED), msg->frames, data->share.gifFile,
                  budgetMegabytes(data));
    // As in the error requester, the text is an argument, never the format.
    const IPTR args[] = {(IPTR)text};
    // _win is valid only between set-up and clean-up; outside that the requester opens without a
    // parent window.
    Object *window = (data->flags & MVF_SETUP) ? _win(obj) : nullptr;
    MUI_RequestA(_app(obj), window, 0, getString(MSG_APP_TITLE), getString(MSG_ERROR_GADGETS), "%s", args, 1);
    return 0;
}
