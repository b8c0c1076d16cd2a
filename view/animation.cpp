// The view's animation: the one timer (animIhn) whose tick moves the current frame
// along the shared frame list, the first-frame announcement that starts it, the
// collection of the decoder's final reply, play/pause/rewind/once, and the four step
// methods. Start at viewTick.
//
// Times are hundredths of a second (the GIF delay unit) everywhere here; only the
// period handed to the toolkit is milliseconds (tickPeriod). A period is never 0: a
// frame's delay of 0 or 1 is taken as SHORTEST_DELAY (frameDelay), the time factor is
// applied in 64 bits, and a period longer than the toolkit's 16-bit timer takes is
// waited out in several runs of the timer (periodLeft). The frame list, the
// current frame and the decoder's flags are read and changed only under the share's
// lock; making a frame current announces its index through SetAttrs while the lock is
// held, which is why that lock must be re-entrant. The timer is removed and installed
// afresh at every tick, so each frame gets its own period.
#include "view/viewmethods.h"

#include <marsh/utility.h>

namespace {

constexpr ULONG POLL_DELAY = 10;  // hundredths: how often to look for a frame the decoder owes
constexpr UQUAD HUNDREDTHS_TO_MS = 10;
constexpr ULONG LONGEST_TIMER = 0xFFFF;  // ms: the toolkit's timer period is 16 bits wide
// Hundredths that a frame with a delay of 0 or 1 is shown for. Web browsers show such
// frames this long, so a GIF made for the web plays here at the speed its maker saw;
// shown as fast as the machine can, it would take a whole core for nothing.
constexpr ULONG SHORTEST_DELAY = 10;

// A GIF delay is an unsigned 16-bit number, kept in a WORD.
ULONG frameDelay(const struct AnimFrame *frame)
{
    const ULONG delay = UWORD(frame->delay);
    return delay <= 1 ? SHORTEST_DELAY : delay;
}

struct AnimFrame *firstFrame(struct MascotViewData *data) { return (struct AnimFrame *)GetHead(&data->share.frames); }

struct AnimFrame *lastFrame(struct MascotViewData *data) { return (struct AnimFrame *)GetTail(&data->share.frames); }

struct AnimFrame *nextFrame(struct AnimFrame *frame) { return (struct AnimFrame *)GetSucc(&frame->node); }

struct AnimFrame *previousFrame(struct AnimFrame *frame) { return (struct AnimFrame *)GetPred(&frame->node); }

BOOL finished(const struct MascotViewData *data) { return (data->share.decodeFlags & DSF_FINISHED) != 0; }

BOOL complete(const struct AnimFrame *frame) { return (frame->flags & AFF_COMPLETE) != 0; }

// Called with the lock held.
void makeCurrent(Object *obj, struct MascotViewData *data, struct AnimFrame *frame)
{
    data->share.currentFrame = frame;
    SetAttrs(obj, MUIA_Mascot_CurrentFrame, frame->index, MUIA_Mascot_NoSeek, TRUE, TAG_DONE);
}

// What one tick decided: the frame to switch to, and the next period (none: the timer
// goes).
struct TickPlan {
    struct AnimFrame *target = NULL;
    BOOL hasPeriod = FALSE;
    ULONG period = 0;
};

void planPeriod(struct TickPlan *plan, ULONG period)
{
    plan->hasPeriod = TRUE;
    plan->period = period;
}

void hold(struct MascotViewData *data, struct TickPlan *plan, ULONG wait)
{
    data->heldTime += wait;
    planPeriod(plan, wait);
    data->flags |= MVF_HOLD;
}

// The frame after the current one is complete: show it, unless a hold is still short
// of the current frame's own delay.
void advanceOrWaitOut(struct MascotViewData *data, struct TickPlan *plan, struct AnimFrame *current,
                      struct AnimFrame *next)
{
    if (!(data->flags & MVF_HOLD)) {
        plan->target = next;
        return;
    }
    const ULONG delay = frameDelay(current);
    if (delay > data->heldTime) {
        planPeriod(plan, delay - data->heldTime);
        data->heldTime = delay;
        return;
    }
    data->flags &= ~MVF_HOLD;
    data->heldTime = 0;
    plan->target = next;
}

void planStep(struct MascotViewData *data, struct TickPlan *plan)
{
    struct AnimFrame *current = data->share.currentFrame;
    if (current == NULL) {
        if (!finished(data)) {
            data->heldTime += POLL_DELAY;
            planPeriod(plan, POLL_DELAY);
        }
        return;
    }
    struct AnimFrame *next = nextFrame(current);
    if (next == NULL) {
        if (!finished(data)) {
            hold(data, plan, POLL_DELAY);
            return;
        }
        next = firstFrame(data);
        if (complete(next))
            plan->target = next;
        else
            hold(data, plan, frameDelay(current));
        return;
    }
    if (!complete(next)) {
        hold(data, plan, frameDelay(current));
        return;
    }
    advanceOrWaitOut(data, plan, current, next);
}

// Called with the lock held; returns TRUE (a redraw is due).
BOOL switchTo(Object *obj, struct MascotViewData *data, struct TickPlan *plan)
{
    struct AnimFrame *target = plan->target;
    planPeriod(plan, frameDelay(target));
    if ((data->flags & MVF_STOPAT) && target == data->stopFrame) {
        data->flags &= ~MVF_STOPAT;
        plan->hasPeriod = FALSE;
        SetAttrs(obj, MUIA_Mascot_Run, FALSE, TAG_DONE);
    }
    makeCurrent(obj, data, target);
    return TRUE;
}

// The step methods' common end: TRUE when a target was made current.
IPTR stepTo(Object *obj, struct MascotViewData *data, struct AnimFrame *target)
{
    if (target == NULL) {
        ReleaseSemaphore(&data->share.lock);
        return FALSE;
    }
    makeCurrent(obj, data, target);
    scheduleTick(obj, data, frameDelay(target));
    ReleaseSemaphore(&data->share.lock);
    MUI_Redraw(obj, MADF_DRAWUPDATE);
    return TRUE;
}

// Installs the timer for the next run of at most LONGEST_TIMER of the period left.
void armTimer(Object *obj, struct MascotViewData *data)
{
    const ULONG run = data->periodLeft < LONGEST_TIMER ? data->periodLeft : LONGEST_TIMER;
    data->periodLeft -= run;
    data->animIhn = MUI_InputHandlerNode{};
    data->animIhn.ihn_Object = obj;
    data->animIhn.ihn_Millis = UWORD(run);
    data->animIhn.ihn_Flags = MUIIHNF_TIMER;
    data->animIhn.ihn_Method = MUIM_Mascot_Tick;
    DoMethod(_app(obj), MUIM_Application_AddInputHandler, &data->animIhn);
    data->flags |= MVF_ANIMTIMER;
}

}  // namespace

ULONG tickPeriod(ULONG delay, LONG timeFactor)
{
    // In 64 bits: a delay of 65535 under the slowest factor is about 2^50 ms, and the
    // factor -2^31 has no positive counterpart in 32 bits.
    UQUAD ms = UQUAD(delay) * HUNDREDTHS_TO_MS;
    if (timeFactor >= 2)
        ms /= UQUAD(timeFactor);
    else if (timeFactor < 0)
        ms *= UQUAD(-QUAD(timeFactor));
    if (ms == 0)
        return 1;
    return ms < 0xFFFFFFFFu ? ULONG(ms) : 0xFFFFFFFFu;
}

BOOL scheduleTick(Object *obj, struct MascotViewData *data, ULONG delay)
{
    removeTick(obj, data);
    if (!(data->flags & MVF_PLAYING))
        return FALSE;
    data->periodLeft = tickPeriod(delay, data->timeFactor);
    armTimer(obj, data);
    return TRUE;
}

void removeTick(Object *obj, struct MascotViewData *data)
{
    data->periodLeft = 0;
    if (!(data->flags & MVF_ANIMTIMER))
        return;
    DoMethod(_app(obj), MUIM_Application_RemInputHandler, &data->animIhn);
    data->flags &= ~MVF_ANIMTIMER;
}

IPTR viewTick(struct IClass *cl, Object *obj)
{
    struct MascotViewData *data = viewData(cl, obj);
    if (!(data->flags & MVF_PLAYING) || (data->flags & MVF_FAILED))
        return 0;
    // A period longer than one run of the timer: this tick only starts the next run.
    if (data->periodLeft > 0) {
        DoMethod(_app(obj), MUIM_Application_RemInputHandler, &data->animIhn);
        armTimer(obj, data);
        return 0;
    }
    struct TickPlan plan;
    BOOL redraw = FALSE;
    ObtainSemaphore(&data->share.lock);
    if (finished(data) && data->share.frameCount <= 1)
        SetAttrs(obj, MUIA_Mascot_Run, FALSE, TAG_DONE);
    else
        planStep(data, &plan);
    if (plan.target != NULL)
        redraw = switchTo(obj, data, &plan);
    ReleaseSemaphore(&data->share.lock);
    if (redraw)
        MUI_Redraw(obj, MADF_DRAWUPDATE);
    if (plan.hasPeriod)
        scheduleTick(obj, data, plan.period);
    else
        removeTick(obj, data);
    return 0;
}

IPTR viewFirstReady(struct IClass *cl, Object *obj)
{
    struct MascotViewData *data = viewData(cl, obj);
    BOOL redraw = FALSE;
    ObtainSemaphore(&data->share.lock);
    struct AnimFrame *first = firstFrame(data);
    // The announcement of a decoder that was stopped by a reopen can arrive after the
    // next decoder has started; its first frame may then still be being drawn. Only a
    // complete frame is shown: the running decoder announces its own in time.
    if (data->share.currentFrame == NULL && first != NULL && (first->flags & AFF_COMPLETE)) {
        makeCurrent(obj, data, first);
        scheduleTick(obj, data, frameDelay(first));
        if (data->flags & MVF_ONCEPENDING) {
            DoMethod(obj, MUIM_Mascot_Play, MUIV_Mascot_Play_Run | MUIV_Mascot_Play_Rewind | MUIV_Mascot_Play_Once);
            data->flags &= ~MVF_ONCEPENDING;
        }
        redraw = TRUE;
    }
    ReleaseSemaphore(&data->share.lock);
    if (redraw)
        MUI_Redraw(obj, MADF_DRAWUPDATE);
    return 0;
}

IPTR viewDecoderReply(struct IClass *cl, Object *obj) { return takeDecoderReply(viewData(cl, obj), FALSE); }

IPTR viewPlay(struct IClass *cl, Object *obj, struct MUIP_Mascot_Play *msg)
{
    struct MascotViewData *data = viewData(cl, obj);
    if (data->flags & MVF_FAILED)
        return 0;
    removeTick(obj, data);
    data->flags &= ~MVF_STOPAT;
    if (!(msg->flags & MUIV_Mascot_Play_Run)) {
        SetAttrs(obj, MUIA_Mascot_Run, FALSE, TAG_DONE);
        return TRUE;
    }
    if (msg->flags & MUIV_Mascot_Play_Rewind) {
        data->flags |= MVF_HOLD;
        DoMethod(obj, MUIM_Mascot_GotoFirst);
    }
    if (msg->flags & MUIV_Mascot_Play_Once) {
        ObtainSemaphore(&data->share.lock);
        data->stopFrame = data->share.currentFrame;
        data->flags |= data->stopFrame != NULL ? MVF_STOPAT : MVF_ONCEPENDING;
        ReleaseSemaphore(&data->share.lock);
    }
    SetAttrs(obj, MUIA_Mascot_Run, TRUE, TAG_DONE);
    return DoMethod(obj, MUIM_Mascot_Tick);
}

namespace {

enum class Step { NEXT, PREVIOUS, FIRST, LAST };

// The neighbour of the current frame in one direction; past either end of a finished
// list it wraps round to the other end. Called under the lock.
struct AnimFrame *neighbourFrame(struct MascotViewData *data, BOOL forward)
{
    struct AnimFrame *current = data->share.currentFrame;
    if (current == NULL)
        return NULL;
    struct AnimFrame *target = forward ? nextFrame(current) : previousFrame(current);
    if (target == NULL && finished(data))
        target = forward ? firstFrame(data) : lastFrame(data);
    return target;
}

// Where a step goes: a neighbour, or an end of the list, which is known only once the
// decoder has finished. Called under the lock.
struct AnimFrame *stepTarget(struct MascotViewData *data, Step step)
{
    switch (step) {
    case Step::NEXT: return neighbourFrame(data, TRUE);
    case Step::PREVIOUS: return neighbourFrame(data, FALSE);
    case Step::FIRST: return finished(data) ? firstFrame(data) : NULL;
    case Step::LAST: return finished(data) ? lastFrame(data) : NULL;
    }
    return NULL;
}

// The four stepping methods: nothing moves in a view that has failed; stepTo releases
// the lock.
IPTR gotoFrame(struct IClass *cl, Object *obj, Step step)
{
    struct MascotViewData *data = viewData(cl, obj);
    if (data->flags & MVF_FAILED)
        return FALSE;
    ObtainSemaphore(&data->share.lock);
    return stepTo(obj, data, stepTarget(data, step));
}

}  // namespace

IPTR viewGotoNext(struct IClass *cl, Object *obj) { return gotoFrame(cl, obj, Step::NEXT); }

IPTR viewGotoPrev(struct IClass *cl, Object *obj) { return gotoFrame(cl, obj, Step::PREVIOUS); }

IPTR viewGotoFirst(struct IClass *cl, Object *obj) { return gotoFrame(cl, obj, Step::FIRST); }

IPTR viewGotoLast(struct IClass *cl, Object *obj) { return gotoFrame(cl, obj, Step::LAST); }
