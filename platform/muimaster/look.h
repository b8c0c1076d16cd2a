// The look every visual class shares (look.cpp): colours by role, frames and bevels,
// the toolkit's fonts and its text escapes parsed into lines of runs.
#pragma once

#include <marsh/graphics.h>

#include <string>
#include <vector>

// ---- Look --------------------------------------------------------------------------
// Colours are 0x00RRGGBB; drawing picks the nearest pen on pen screens.
struct MuiLook {
    ULONG back;  // window and requester background
    ULONG text;
    ULONG shine;
    ULONG shadow;
    ULONG fill;  // selected and highlighted fill
    ULONG fillText;
    ULONG textBack;  // the background of text fields (MUII_TextBack)
    ULONG outline;   // the outermost line of buttons and popups
};
const struct MuiLook &muiLook(void);
ULONG muiBackgroundColor(LONG background);

void muiSetColor(struct RastPort *rp, ULONG rgb);
void muiFillBox(struct RastPort *rp, LONG left, LONG top, LONG width, LONG height, ULONG rgb);
void muiOutlineBox(struct RastPort *rp, LONG left, LONG top, LONG width, LONG height, ULONG rgb);
// A bevel of one pixel: raised (light from the top left) or recessed.
void muiBevel(struct RastPort *rp, LONG left, LONG top, LONG width, LONG height, bool raised);

// Line height and baseline of a font; a missing font (no text library, no font file)
// still gives a usable size so that layouts stay sane.
UWORD muiFontHeight(const struct TextFont *font);
UWORD muiFontBaseline(const struct TextFont *font);

// The toolkit's fonts, opened once per run and shared: the normal and the bold face of
// the default size, and any other size on request.
struct TextFont *muiFont(ULONG pixelSize, bool bold);

// Text with the toolkit's escapes: "\33b" bold, "\33n" normal, "\33c" "\33l" "\33r"
// alignment of the line (and the lines after it), "\n" a new line. Parsed into lines
// of runs; the alignment given before any text is the default of every line.
enum class MuiAlign { Left, Centre, Right };
struct MuiTextRun {
    std::string text;
    bool bold = false;
};
struct MuiTextLine {
    std::vector<MuiTextRun> runs;
    MuiAlign align = MuiAlign::Left;
};
std::vector<MuiTextLine> muiParseText(const std::string &text);
struct MuiTextSize {
    LONG width;
    LONG height;
};
MuiTextSize muiMeasureText(const std::vector<MuiTextLine> &lines, ULONG pixelSize);
// Draws the lines into the box; hiChar (0: none) is underlined at its first place,
// case ignored.
void muiDrawText(struct RastPort *rp, const std::vector<MuiTextLine> &lines, ULONG pixelSize, LONG left, LONG top,
                 LONG width, ULONG rgb, char hiChar);
