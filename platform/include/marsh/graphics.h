// graphics: bitmaps, drawing ports, blits, scaling, colour maps and pens.
//
// Two kinds of bitmap exist. Standard planar bitmaps (depth 1 to 8) are exactly the
// public BitMap header: Depth planes of Rows rows of BytesPerRow bytes, bit 7 of a
// row's first byte being pixel 0. A header filled in by hand (all zero but Depth,
// BytesPerRow, Rows and Planes) is a valid planar bitmap for every call here, whatever
// its BytesPerRow. Chunky bitmaps (8-bit pens, 24- or 32-bit true colour) come only
// from AllocBitMap and answer the cybergraphics attributes.
#pragma once

#include <marsh/exec.h>

struct BitMap {
    UWORD BytesPerRow;
    UWORD Rows;
    UBYTE Flags;
    UBYTE Depth;
    UWORD pad;
    PLANEPTR Planes[8];
};

struct Rectangle {
    WORD MinX, MinY, MaxX, MaxY;
};

struct IBox {
    WORD Left, Top, Width, Height;
};

// A layer ties a drawing port to a window on a screen. After any drawing through a
// RastPort whose Layer is set, graphics calls DamageHook with the touched rectangle in
// the port's (window-relative) coordinates, so that the window system can bring what
// the user sees up to date.
struct Layer {
    struct Window *Window;
    struct Rectangle bounds;  // the layer's place on its screen
    void (*DamageHook)(struct Layer *layer, const struct Rectangle *rect);
    APTR lr_Private;
};

// A font opened by MarshOpenFont (ext/graphics.h). tf_YSize is the line height in
// pixels and tf_Baseline the distance from a line's top to its baseline.
struct TextFont {
    UWORD tf_YSize;
    UWORD tf_Baseline;
    UBYTE tf_Style;  // FSF_* the font was opened with
    APTR tf_Private;
};

enum : UBYTE {
    FSF_UNDERLINED = 1u << 0,
    FSF_BOLD = 1u << 1,
    FSF_ITALIC = 1u << 2,
};

enum : UBYTE {
    JAM1 = 0,
    JAM2 = 1,
    COMPLEMENT = 2,
};

struct RastPort {
    struct Layer *Layer;
    struct BitMap *BitMap;
    UBYTE Mask;  // planes that drawing may change
    UBYTE FgPen;
    UBYTE BgPen;
    UBYTE DrawMode;
    WORD cp_x, cp_y;  // the pen position of Move/Draw/Text
    ULONG FgColor;    // 0xRRGGBB drawn on true-colour bitmaps when RPF_FGCOLOR is set
    ULONG BgColor;
    UWORD Flags;
    struct TextFont *Font;
    UWORD TxHeight;
    UWORD TxBaseline;
    APTR rp_User;
    UBYTE AlgoStyle;  // soft styles (FSF_*) that Text adds to the font's own
};

enum : UWORD {
    RPF_FGCOLOR = 1u << 0,  // FgColor overrides FgPen on true-colour bitmaps
    RPF_BGCOLOR = 1u << 1,
};

// ---- Colour maps and view ports ----------------------------------------------------
struct ColorMap {
    UWORD Count;  // number of colour registers (pens)
    APTR cm_Private;
};

struct ViewPort {
    struct ColorMap *ColorMap;
    WORD DWidth, DHeight;
    WORD DxOffset, DyOffset;
    ULONG vp_ModeID;
};

constexpr ULONG INVALID_ID = 0xFFFFFFFFu;

struct ColorMap *GetColorMap(LONG entries);
void FreeColorMap(struct ColorMap *colorMap);
// Colour components are 32 bits each, the byte repeated (0xFFFFFFFF is full intensity).
void SetRGB32CM(struct ColorMap *cm, ULONG n, ULONG r, ULONG g, ULONG b);
void GetRGB32(const struct ColorMap *cm, ULONG firstColor, ULONG nColors, ULONG *table);

enum : Tag {
    OBP_Precision = 0x84000000,
    OBP_FailIfBad = 0x84000001,
};

enum : LONG {
    PRECISION_EXACT = -1,
    PRECISION_IMAGE = 0,
    PRECISION_ICON = 16,
    PRECISION_GUI = 32,
};

// The best pen for a colour: an exact or close shared pen (its use is counted), else a
// free register set to the colour, else (without OBP_FailIfBad) the nearest colour.
LONG ObtainBestPenA(struct ColorMap *cm, ULONG r, ULONG g, ULONG b, const struct TagItem *tags);
void ReleasePen(struct ColorMap *cm, ULONG n);
ULONG GetVPModeID(const struct ViewPort *vp);

// ---- Bitmaps -----------------------------------------------------------------------
enum : ULONG {
    BMF_CLEAR = 1u << 0,
    BMF_DISPLAYABLE = 1u << 1,
    BMF_INTERLEAVED = 1u << 2,
    BMF_STANDARD = 1u << 3,
    BMF_MINPLANES = 1u << 4,
};

enum : ULONG {
    BMA_HEIGHT = 0,
    BMA_DEPTH = 4,
    BMA_WIDTH = 8,
    BMA_FLAGS = 12,
};

// With a friend bitmap the new bitmap takes the friend's kind and pixel format.
// Without one, depths 1 to 8 give a planar bitmap and deeper ones a 32-bit chunky
// true-colour bitmap.
struct BitMap *AllocBitMap(ULONG sizex, ULONG sizey, ULONG depth, ULONG flags, const struct BitMap *friendBitmap);
void FreeBitMap(struct BitMap *bm);  // NULL is allowed
ULONG GetBitMapAttr(const struct BitMap *bm, ULONG attribute);

// A cleared port: every plane writable (Mask 0xFF), FgPen 1, BgPen 0, JAM2, no bitmap,
// no layer, no font (Text then uses the default font).
void InitRastPort(struct RastPort *rp);
// Both also switch the port back from a true colour (RPF_FGCOLOR / RPF_BGCOLOR) to pens.
void SetAPen(struct RastPort *rp, ULONG pen);
void SetBPen(struct RastPort *rp, ULONG pen);
void SetDrMd(struct RastPort *rp, ULONG drawMode);
void RectFill(struct RastPort *rp, LONG xMin, LONG yMin, LONG xMax, LONG yMax);
void SetRast(struct RastPort *rp, ULONG pen);
void Move(struct RastPort *rp, WORD x, WORD y);
void Draw(struct RastPort *rp, LONG x, LONG y);  // a line from the pen position

// Minterm 0xC0 copies; others are accepted as a copy too. mask selects the planes of a
// planar destination. Returns the number of planes copied (1 for chunky bitmaps).
LONG BltBitMap(const struct BitMap *srcBitMap, LONG xSrc, LONG ySrc, struct BitMap *destBitMap, LONG xDest, LONG yDest,
               LONG xSize, LONG ySize, ULONG minterm, ULONG mask, PLANEPTR tempA);
void BltBitMapRastPort(const struct BitMap *srcBitMap, LONG xSrc, LONG ySrc, struct RastPort *destRP, LONG xDest,
                       LONG yDest, LONG xSize, LONG ySize, ULONG minterm);
// Copies only where the one-bit mask is set (minterm 0xE0). The mask has the layout of
// one plane of the source: BytesPerRow bytes a row for a planar source, (width + 7) / 8
// for a chunky one; bit 7 of a row's first byte is pixel 0.
void BltMaskBitMapRastPort(const struct BitMap *srcBitMap, LONG xSrc, LONG ySrc, struct RastPort *destRP, LONG xDest,
                           LONG yDest, LONG xSize, LONG ySize, ULONG minterm, const UBYTE *bltMask);
void WaitBlit(void);

struct BitScaleArgs {
    UWORD bsa_SrcX, bsa_SrcY;
    UWORD bsa_SrcWidth, bsa_SrcHeight;
    UWORD bsa_XSrcFactor, bsa_YSrcFactor;
    UWORD bsa_DestX, bsa_DestY;
    UWORD bsa_DestWidth, bsa_DestHeight;  // filled in by BitMapScale
    UWORD bsa_XDestFactor, bsa_YDestFactor;
    struct BitMap *bsa_SrcBitMap;
    struct BitMap *bsa_DestBitMap;
    ULONG bsa_Flags;
    UWORD bsa_XDDA, bsa_YDDA;
    LONG bsa_Reserved1, bsa_Reserved2;
};

// Nearest-pixel scaling by the factors DestFactor / SrcFactor in each direction.
void BitMapScale(struct BitScaleArgs *bitScaleArgs);
// The size BitMapScale gives a source size of factor: factor * numerator / denominator,
// rounded to the nearest integer and at least 1 (0 stays 0).
UWORD ScalerDiv(UWORD factor, UWORD numerator, UWORD denominator);

// Rows of 8-bit pens: read from or written to the port's bitmap at (xstart, ystart).
// tempRP may be NULL or a port whose bitmap is at least width pixels wide.
LONG ReadPixelLine8(struct RastPort *rp, UWORD xstart, UWORD ystart, UWORD width, UBYTE *array,
                    struct RastPort *tempRP);
LONG WritePixelLine8(struct RastPort *rp, UWORD xstart, UWORD ystart, UWORD width, const UBYTE *array,
                     struct RastPort *tempRP);
LONG ReadPixel(struct RastPort *rp, LONG x, LONG y);   // the pen, or -1 outside / on true colour
LONG WritePixel(struct RastPort *rp, LONG x, LONG y);  // with the foreground pen

// ---- Text (library marsh_text) ------------------------------------------------------
// Texts are bytes: valid UTF-8 is read as UTF-8, anything else as Latin-1. A port without
// a font uses the platform's default font. Text draws at the pen position with the
// baseline at cp_y (JAM1: glyphs only; JAM2: on a BgPen box as high as the font) and
// advances cp_x by the text's length.
struct TextExtent {
    UWORD te_Width;              // the advance, as TextLength gives it
    UWORD te_Height;             // the font's line height
    struct Rectangle te_Extent;  // the line cell and any ink beyond it, relative to the start on the baseline
};

void SetFont(struct RastPort *rp, struct TextFont *font);
// The soft styles named in enable take their value from style; the others stay.
// Returns the port's soft styles afterwards; only FSF_BOLD is rendered.
ULONG SetSoftStyle(struct RastPort *rp, ULONG style, ULONG enable);
LONG Text(struct RastPort *rp, CONST_STRPTR string, ULONG count);
WORD TextLength(struct RastPort *rp, CONST_STRPTR string, ULONG count);
void TextExtent(struct RastPort *rp, CONST_STRPTR string, ULONG count, struct TextExtent *textExtent);
