// The view's speech bubbles: a pause of 1 to 19 seconds, a bubble with a random phrase
// for 1 to 3 seconds (always 3 for a long phrase, and longer still for one that cannot
// be read in 3), and again. The two methods schedule
// each other through the one timer node bubbleIhn, which is always removed before it is
// filled again. Start at viewHideBubble, which MUIM_Setup sends to begin the cycle.
//
// A bubble is the toolkit's own help bubble, asked of the superclass; when it cannot be
// made the view stays silent until its next set-up rather than retrying on a timer.
#include "view/viewmethods.h"

#include "phrases/phrases.h"

#include <marsh/ext/utility.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr ULONG MILLIS_PER_SECOND = 1000;
constexpr ULONG LONGEST_PAUSE = 19;      // seconds; pauses are 1 .. this
constexpr ULONG LONGEST_SHOWING = 3;     // seconds; showings are 1 .. this
constexpr std::size_t LONG_PHRASE = 16;  // longer phrases always get the longest showing
// A phrase file may hold a paragraph: beyond what the longest showing was made for
// (every built-in phrase, the longest of 74 characters, keeps its showing), it stays
// as long as a reader needs for the rest at this pace, up to the ceiling.
constexpr ULONG HELD_BY_LONGEST_SHOWING = 80;  // characters
constexpr ULONG READ_PER_SECOND = 15;          // characters
constexpr ULONG LONGEST_READING = 20;          // seconds; the timer's period holds up to 65

struct BubblePoint {
    UWORD x, y;
};

// FALSE for a position that shows no bubbles.
BOOL bubblePoint(Object *obj, LONG position, struct BubblePoint *point)
{
    switch (position) {
    case MUIV_Mascot_BubblePos_Centre:
        *point = {UWORD(_left(obj) + _width(obj) / 2), UWORD(_top(obj) + _height(obj) / 2)};
        return TRUE;
    case MUIV_Mascot_BubblePos_Right: *point = {UWORD(_left(obj) + _width(obj) - 1), UWORD(_top(obj))}; return TRUE;
    case MUIV_Mascot_BubblePos_Bottom:
        *point = {UWORD(_left(obj) + _width(obj) / 2), UWORD(_top(obj) + _height(obj) - 1)};
        return TRUE;
    default: return FALSE;
    }
}

void removeBubbleTimer(Object *obj, struct MascotViewData *data)
{
    if (!(data->flags & MVF_BUBBLETIMER))
        return;
    DoMethod(_app(obj), MUIM_Application_RemInputHandler, &data->bubbleIhn);
    data->flags &= ~MVF_BUBBLETIMER;
}

void installBubbleTimer(Object *obj, struct MascotViewData *data, ULONG seconds, ULONG method)
{
    data->bubbleIhn = MUI_InputHandlerNode{};
    data->bubbleIhn.ihn_Object = obj;
    data->bubbleIhn.ihn_Millis = UWORD(seconds * MILLIS_PER_SECOND);
    data->bubbleIhn.ihn_Flags = MUIIHNF_TIMER;
    data->bubbleIhn.ihn_Method = method;
    DoMethod(_app(obj), MUIM_Application_AddInputHandler, &data->bubbleIhn);
    data->flags |= MVF_BUBBLETIMER;
}

// Characters as a reader meets them: a UTF-8 text counts its characters, any other
// its bytes (which the bubble draws as Latin-1).
ULONG characterCount(CONST_STRPTR text)
{
    const auto *p = reinterpret_cast<const UBYTE *>(text);
    const ULONG bytes = ULONG(std::strlen(text));
    if (!MarshIsUtf8(p, bytes))
        return bytes;
    ULONG count = 0;
    for (ULONG at = 0, code = 0; at < bytes; count++)
        at += MarshUtf8Sequence(p + at, bytes - at, &code);
    return count;
}

// Whole seconds beyond the longest showing for what a reader cannot take in within it.
ULONG readingSeconds(CONST_STRPTR phrase)
{
    const ULONG characters = characterCount(phrase);
    if (characters <= HELD_BY_LONGEST_SHOWING)
        return LONGEST_SHOWING;
    const ULONG extra = (characters - HELD_BY_LONGEST_SHOWING + READ_PER_SECOND - 1) / READ_PER_SECOND;
    return std::min(LONGEST_SHOWING + extra, LONGEST_READING);
}

// The random draw happens for every bubble, so the generator's sequence does not
// depend on the phrase that was chosen.
ULONG showingSeconds(CONST_STRPTR phrase)
{
    ULONG seconds = randomBelow(LONGEST_SHOWING) + 1;
    if (std::strlen(phrase) > LONG_PHRASE)
        seconds = readingSeconds(phrase);
    return seconds;
}

}  // namespace

IPTR viewShowBubble(struct IClass *cl, Object *obj)
{
    struct MascotViewData *data = viewData(cl, obj);
    removeBubbleTimer(obj, data);
    struct BubblePoint point;
    if (!bubblePoint(obj, data->bubblePos, &point))
        return 0;
    CONST_STRPTR phrase = choosePhrase();
    data->bubble = (APTR)DoSuperMethod(cl, obj, MUIM_CreateBubble, point.x, point.y, phrase, 0);
    if (data->bubble == NULL)
        return 0;
    installBubbleTimer(obj, data, showingSeconds(phrase), MUIM_Mascot_HideBubble);
    return 0;
}

IPTR viewHideBubble(struct IClass *cl, Object *obj)
{
    struct MascotViewData *data = viewData(cl, obj);
    removeBubbleTimer(obj, data);
    if (data->bubble != NULL) {
        DoSuperMethod(cl, obj, MUIM_DeleteBubble, data->bubble);
        data->bubble = NULL;
    }
    if (data->bubblePos == MUIV_Mascot_BubblePos_None)
        return 0;
    installBubbleTimer(obj, data, randomBelow(LONGEST_PAUSE) + 1, MUIM_Mascot_ShowBubble);
    return 0;
}
