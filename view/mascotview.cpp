// The MascotView class: its creation at start-up, its dispatcher, and the four object
// methods OM_NEW, OM_DISPOSE, OM_SET and OM_GET. Start reading at mascotViewDispatcher;
// every method it names lives in the file of its stage (viewmethods.h lists them).
//
// What is made here lives from OM_NEW to OM_DISPOSE: the reply port's signal, the
// frame-list lock and the Hotlist menustrip. Nothing of the set-up phase (decoder,
// frames, timers, bitmaps) may be touched in OM_DISPOSE: the toolkit has already taken
// the view through MUIM_Hide and MUIM_Cleanup by then. OM_SET never lets a tag through
// that changes nothing, so notifications fire only on real changes.
#include "view/viewmethods.h"

#include "phrases/phrases.h"
#include "shell/globals.h"
#include "shell/objects.h"
#include "shell/settings.h"

#include <marsh/utility.h>

namespace {

constexpr LONG SCALE_MIN = 10;
constexpr LONG SCALE_MAX = 400;
constexpr LONG SCALE_NONE = 100;

// The picture source from the init tags: FALSE when there is none (no file name, or
// memory data without its size tag).
BOOL takeSource(struct MascotViewData *data, const struct TagItem *tags)
{
    APTR gifData = (APTR)GetTagData(MUIA_Mascot_GifData, 0, tags);
    if (gifData != NULL) {
        data->share.gifData = gifData;
        data->share.gifSize = (ULONG)GetTagData(MUIA_Mascot_GifSize, 0, tags);
        data->share.decodeFlags |= DSF_MEMORY;
        return TRUE;
    }
    CONST_STRPTR gifFile = (CONST_STRPTR)GetTagData(MUIA_Mascot_GifFile, 0, tags);
    if (gifFile == NULL)
        return FALSE;
    copyBounded(data->share.gifFile, gifFile, sizeof data->share.gifFile);
    return TRUE;
}

BOOL hasSource(const struct TagItem *tags)
{
    if (GetTagData(MUIA_Mascot_GifData, 0, tags) != 0)
        return FindTagItem(MUIA_Mascot_GifSize, tags) != NULL;
    return GetTagData(MUIA_Mascot_GifFile, 0, tags) != 0;
}

// The reply port is never made public: only the decoder, which is handed its address
// in the message, ever replies to it.
void initReplyPort(struct MascotViewData *data, BYTE sigBit)
{
    initPrivatePort(&data->replyPort, sigBit, FindTask(NULL));
    data->sigBit = sigBit;
}

ULONG flagIf(const struct TagItem *tags, Tag tag, IPTR fallback, ULONG flag)
{
    return GetTagData(tag, fallback, tags) != 0 ? flag : 0;
}

void takeScale(struct MascotViewData *data, const struct TagItem *tags)
{
    const struct TagItem *scale = FindTagItem(MUIA_Mascot_Scale, tags);
    if (scale == NULL)
        return;
    const LONG percent = (LONG)scale->ti_Data;
    if (percent < SCALE_MIN || percent > SCALE_MAX || percent == SCALE_NONE)
        return;
    data->scalePercent = data->askedPercent = percent;
    data->flags |= MVF_SCALED;
    data->share.frameScale = percent;
}

void takeFrameBudget(struct MascotViewData *data, const struct TagItem *tags)
{
    const IPTR kilobytes = GetTagData(MUIA_Mascot_FrameMemory, 0, tags);
    data->share.frameBudget = kilobytes != 0 ? UQUAD(kilobytes) * 1024 : defaultFrameBudget();
}

IPTR viewNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    struct TagItem *tags = msg->ops_AttrList;
    if (!hasSource(tags))
        return 0;
    const BYTE sigBit = AllocSignal(-1);
    if (sigBit == -1)
        return 0;
    // MUIA_ContextMenu TRUE only makes the toolkit ask MUIM_ContextMenuBuild for the menu.
    struct TagItem ownTags[] = {
        {MUIA_ContextMenu, TRUE},
        {MUIA_FillArea, FALSE},
        {TAG_MORE, (IPTR)tags},
    };
    obj = doSuperNewA(cl, obj, ownTags);
    if (obj == NULL) {
        FreeSignal(sigBit);
        return 0;
    }
    struct MascotViewData *data = viewData(cl, obj);
    initReplyPort(data, sigBit);
    takeSource(data, tags);
    initDecodeShare(&data->share);
    data->timeFactor = (LONG)GetTagData(MUIA_Mascot_TimeFactor, 1, tags);
    data->bubblePos = (LONG)GetTagData(MUIA_Mascot_BubblePos, MUIV_Mascot_BubblePos_Centre, tags);
    data->flags = flagIf(tags, MUIA_Mascot_Playing, TRUE, MVF_PLAYING) |
                  flagIf(tags, MUIA_Mascot_Transparent, TRUE, MVF_TRANSPARENT) |
                  flagIf(tags, MUIA_Mascot_KeepOnError, TRUE, MVF_KEEPONERROR) |
                  flagIf(tags, MUIA_Mascot_WaitDecode, FALSE, MVF_WAITDECODE);
    takeScale(data, tags);
    takeFrameBudget(data, tags);
    data->share.penPrecision = (LONG)GetTagData(MUIA_Mascot_PenPrecision, 0, tags);
    data->contextMenu = MUI_MakeObject(MUIO_MenustripNM, hotlistMenu, 0);
    seedRandom();
    return (IPTR)obj;
}

IPTR viewDispose(struct IClass *cl, Object *obj, Msg msg)
{
    struct MascotViewData *data = viewData(cl, obj);
    FreeSignal(data->sigBit);
    if (data->contextMenu != NULL)
        MUI_DisposeObject(data->contextMenu);
    return DoSuperMethodA(cl, obj, msg);
}

// A boolean tag against its flag: a real change flips the flag and stays in the list,
// anything else becomes TAG_IGNORE so that the superclass sees (and announces) nothing.
BOOL changeFlag(struct MascotViewData *data, struct TagItem *tag, ULONG flag)
{
    const BOOL wanted = tag->ti_Data != 0;
    const BOOL now = (data->flags & flag) != 0;
    if (wanted == now) {
        tag->ti_Tag = TAG_IGNORE;
        return FALSE;
    }
    data->flags ^= flag;
    return TRUE;
}

void announcePlaying(struct IClass *cl, Object *obj, BOOL playing)
{
    struct TagItem playingTags[] = {{MUIA_Mascot_Playing, (IPTR)playing}, {TAG_DONE, 0}};
    struct opSet set = {OM_SET, playingTags, NULL};
    DoSuperMethodA(cl, obj, (Msg)&set);
}

struct AnimFrame *frameWithIndex(struct MascotViewData *data, LONG index)
{
    for (struct MinNode *n = GetHead(&data->share.frames); n != NULL; n = GetSucc(n))
        if (((struct AnimFrame *)n)->index == index)
            return (struct AnimFrame *)n;
    return NULL;
}

// A seek; returns TRUE when a redraw is due. noSeek: the caller has already made the
// frame current and only the index is recorded (and announced).
BOOL seekFrame(struct MascotViewData *data, struct TagItem *tag, BOOL noSeek)
{
    BOOL redraw = FALSE;
    ObtainSemaphore(&data->share.lock);
    const LONG count = data->share.frameCount;
    LONG index = (LONG)tag->ti_Data;
    if (index >= count)
        index = count - 1;
    if (index < 0)
        index = 0;
    if (count <= 1 || index == data->share.currentIndex) {
        ReleaseSemaphore(&data->share.lock);
        tag->ti_Tag = TAG_IGNORE;
        return FALSE;
    }
    BOOL found = TRUE;
    if (!noSeek) {
        struct AnimFrame *frame = frameWithIndex(data, index);
        found = frame != NULL;
        if (found) {
            data->share.currentFrame = frame;
            redraw = TRUE;
        }
    }
    if (found)
        data->share.currentIndex = index;
    ReleaseSemaphore(&data->share.lock);
    return redraw;
}

IPTR viewSet(struct IClass *cl, Object *obj, struct opSet *msg)
{
    struct MascotViewData *data = viewData(cl, obj);
    const BOOL noSeek = GetTagData(MUIA_Mascot_NoSeek, FALSE, msg->ops_AttrList) != 0;
    BOOL redraw = FALSE;
    struct TagItem *state = msg->ops_AttrList;
    while (struct TagItem *tag = NextTagItem(&state)) {
        switch (tag->ti_Tag) {
        case MUIA_Mascot_Run:
            if (changeFlag(data, tag, MVF_PLAYING))
                announcePlaying(cl, obj, (data->flags & MVF_PLAYING) != 0);
            break;
        case MUIA_Mascot_Decoded: changeFlag(data, tag, MVF_DECODED); break;
        case MUIA_Mascot_Transparent: redraw |= changeFlag(data, tag, MVF_TRANSPARENT); break;
        case MUIA_Mascot_Failed: changeFlag(data, tag, MVF_FAILED); break;
        case MUIA_Mascot_CurrentFrame: redraw |= seekFrame(data, tag, noSeek); break;
        default: break;
        }
    }
    if (redraw)
        MUI_Redraw(obj, MADF_DRAWUPDATE);
    return DoSuperMethodA(cl, obj, (Msg)msg);
}

IPTR viewGet(struct IClass *cl, Object *obj, struct opGet *msg)
{
    struct MascotViewData *data = viewData(cl, obj);
    IPTR *store = msg->opg_Storage;
    switch (msg->opg_AttrID) {
    case MUIA_Mascot_Playing: *store = (data->flags & MVF_PLAYING) ? 1 : 0; return TRUE;
    case MUIA_Mascot_Decoded: *store = (data->flags & MVF_DECODED) ? 1 : 0; return TRUE;
    case MUIA_Mascot_Transparent: *store = (data->flags & MVF_TRANSPARENT) ? 1 : 0; return TRUE;
    case MUIA_Mascot_Failed: *store = (data->flags & MVF_FAILED) ? 1 : 0; return TRUE;
    case MUIA_Mascot_FrameCount:
        ObtainSemaphore(&data->share.lock);
        *store = (IPTR)(SIPTR)data->share.frameCount;
        ReleaseSemaphore(&data->share.lock);
        return TRUE;
    case MUIA_Mascot_CurrentFrame:
        ObtainSemaphore(&data->share.lock);
        *store = (IPTR)(SIPTR)(data->share.currentFrame ? data->share.currentFrame->index : -1);
        ReleaseSemaphore(&data->share.lock);
        return TRUE;
    default: return DoSuperMethodA(cl, obj, (Msg)msg);
    }
}

IPTR mascotViewDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: return viewNew(cl, obj, (struct opSet *)msg);
    case OM_DISPOSE: return viewDispose(cl, obj, msg);
    case OM_SET: return viewSet(cl, obj, (struct opSet *)msg);
    case OM_GET: return viewGet(cl, obj, (struct opGet *)msg);
    case MUIM_Mascot_Tick: return viewTick(cl, obj);
    case MUIM_Mascot_FirstReady: return viewFirstReady(cl, obj);
    case MUIM_Mascot_DecoderReply: return viewDecoderReply(cl, obj);
    case MUIM_Mascot_Play: return viewPlay(cl, obj, (struct MUIP_Mascot_Play *)msg);
    case MUIM_Mascot_GotoNext: return viewGotoNext(cl, obj);
    case MUIM_Mascot_GotoPrev: return viewGotoPrev(cl, obj);
    case MUIM_Mascot_GotoFirst: return viewGotoFirst(cl, obj);
    case MUIM_Mascot_GotoLast: return viewGotoLast(cl, obj);
    case MUIM_Mascot_ShowBubble: return viewShowBubble(cl, obj);
    case MUIM_Mascot_HideBubble: return viewHideBubble(cl, obj);
    case MUIM_Mascot_Shortened: return viewShortened(cl, obj, (struct MUIP_Mascot_Shortened *)msg);
    case MUIM_Mascot_TellScaleFitted: return viewTellScaleFitted(cl, obj);
    case MUIM_Setup: return viewSetup(cl, obj, (struct MUIP_Setup *)msg);
    case MUIM_Cleanup: return viewCleanup(cl, obj, msg);
    case MUIM_Show: return viewShow(cl, obj, msg);
    case MUIM_Hide: return viewHide(cl, obj, msg);
    case MUIM_AskMinMax: return viewAskMinMax(cl, obj, (struct MUIP_AskMinMax *)msg);
    case MUIM_Draw: return viewDraw(cl, obj, (struct MUIP_Draw *)msg);
    case MUIM_HandleEvent: return viewHandleEvent(cl, obj, (struct MUIP_HandleEvent *)msg);
    case MUIM_ContextMenuBuild: return viewContextMenuBuild(cl, obj, (struct MUIP_ContextMenuBuild *)msg);
    case MUIM_ContextMenuChoice: return viewContextMenuChoice(cl, obj, (struct MUIP_ContextMenuChoice *)msg);
    default: return DoSuperMethodA(cl, obj, msg);
    }
}

}  // namespace

BOOL createMascotViewClass(void)
{
    mascotViewClass = MUI_CreateCustomClass(NULL, MUIC_Area, NULL, sizeof(struct MascotViewData), mascotViewDispatcher);
    if (mascotViewClass == NULL)
        return FALSE;
    localizeHotlist();
    return TRUE;
}

void deleteMascotViewClass(void) { MUI_DeleteCustomClass(mascotViewClass); }
