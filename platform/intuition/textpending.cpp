// Temporary: stands in for the text library while it is not yet part of the build, so
// that intuition links. Texts are measured with a fixed advance and drawn as nothing;
// no font is ever opened. Removed from the build as soon as marsh_text exists.
#include <marsh/ext/graphics.h>

#include <cstring>

namespace {
constexpr WORD PENDING_ADVANCE = 7;
}

struct TextFont *MarshOpenFont(ULONG, ULONG) { return nullptr; }
void MarshCloseFont(struct TextFont *) {}
void SetFont(struct RastPort *rp, struct TextFont *font) { rp->Font = font; }
WORD TextLength(struct RastPort *, CONST_STRPTR, ULONG count) { return WORD(count * PENDING_ADVANCE); }
LONG Text(struct RastPort *rp, CONST_STRPTR, ULONG count)
{
    rp->cp_x = WORD(rp->cp_x + WORD(count) * PENDING_ADVANCE);
    return 0;
}
