// TMetafileSink: the device-context calls a metafile is made of, as the record player makes
// them and as canvases take them. Three sinks exist: the raster sink (drawing on a bitmap),
// the EMF recorder and the WMF recorder. The player knows only this interface, the
// recorders know nothing of the player.
//
// A sink is a device context: it holds the selected pen, brush and font (as values, not
// handles: who keeps object tables is the sink's own business), the colours and modes, a
// current position, an open path, a clipping area and a stack of saved states. Geometry is
// given in logical units and mapped by the transform last set (logical -> sink space); sink
// space is the pixel grid of the picture a sink draws or records. A fresh sink holds the
// defaults below, which are those of a new device context.
#pragma once

#include "platform/base/Exceptions.h"
#include "platform/raster/Drawing.h"
#include "platform/raster/Types.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace mirel {

class TBitmap;

// Raised by a sink when drawing would cost more than it allows; the player names the file
// ("Metafile file "x" is too complex to draw: ..."). Not an EInvalidGraphic, which the
// player takes for one bad record and skips: this ends the drawing.
class ETooComplex : public Exception {
public:
    using Exception::Exception;
};

// TXForm, TFillMode and TArcKind come from raster/Drawing.h.

// Numbered as the files number them (PS_SOLID 0 ... PS_USERSTYLE 7).
enum class TPenStyle : std::uint8_t {
    Solid,
    Dash,
    Dot,
    DashDot,
    DashDotDot,
    Null,
    InsideFrame,
    User
};

// A pen's style as both formats store it: the dash kind (a TPenStyle, or PsAlternate, drawn
// dotted) in the low bits, then the end cap, the join, and whether the pen is geometric.
constexpr std::uint32_t PsStyleMask = 0x0F, PsAlternate = 8;
constexpr std::uint32_t PsEndcapMask = 0xF00, PsEndcapSquare = 0x100, PsEndcapFlat = 0x200;
constexpr std::uint32_t PsJoinMask = 0xF000, PsJoinBevel = 0x1000, PsJoinMiter = 0x2000;
constexpr std::uint32_t PsTypeMask = 0xF0000, PsGeometric = 0x10000;

// Brush styles as both formats store them; the pattern kinds carry a bitmap.
constexpr std::uint32_t BsSolid = 0, BsNull = 1, BsHatched = 2, BsPattern = 3, BsDibPattern = 5,
                        BsDibPatternPt = 6;
enum class TPenCap : std::uint8_t { Round, Square, Flat };
enum class TPenJoin : std::uint8_t { Round, Bevel, Miter };

struct TLogPen {
    TPenStyle Style = TPenStyle::Solid;
    // In logical units; 0 draws one pixel wide.
    int Width = 0;
    TColor Color = clBlack;
    // Geometric pens have width, caps and joins; cosmetic ones are one pixel wide.
    bool Geometric = false;
    TPenCap Cap = TPenCap::Round;
    TPenJoin Join = TPenJoin::Round;
    // Dash and gap lengths of a TPenStyle::User pen, in logical units.
    std::vector<std::uint32_t> Dashes;
    friend bool operator==(const TLogPen&, const TLogPen&) = default;
};

enum class TBrushStyle : std::uint8_t { Solid, Null, Hatched, Pattern };
enum class THatch : std::uint8_t { Horizontal, Vertical, FDiagonal, BDiagonal, Cross, DiagCross };

struct TLogBrush {
    TBrushStyle Style = TBrushStyle::Solid;
    TColor Color = clWhite;
    THatch Hatch = THatch::Horizontal;
    // The tile of a pattern brush. A 1-bit pattern without palette colours is drawn in the
    // text colour (0 bits) and background colour (1 bits).
    std::shared_ptr<const TBitmap> Pattern;
    bool MonoPattern = false;
    friend bool operator==(const TLogBrush&, const TLogBrush&) = default;
};

struct TLogFont {
    // Logical units: negative is the height of the characters, positive that of the cell,
    // 0 a default size.
    int Height = 0;
    int Width = 0;
    // Tenths of a degree, counterclockwise.
    int Escapement = 0;
    int Orientation = 0;
    int Weight = 400;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    std::uint8_t CharSet = 1; // DEFAULT_CHARSET
    std::uint8_t OutPrecision = 0;
    std::uint8_t ClipPrecision = 0;
    std::uint8_t Quality = 0;
    std::uint8_t PitchAndFamily = 0;
    std::u16string FaceName;
    friend bool operator==(const TLogFont&, const TLogFont&) = default;
};

enum class TBkMode : std::uint8_t { Transparent = 1, Opaque = 2 };
enum class TRegionMode : std::uint8_t { And = 1, Or = 2, Xor = 3, Diff = 4, Copy = 5 };

// Mapping modes.
constexpr int MmText = 1, MmLoMetric = 2, MmHiMetric = 3, MmLoEnglish = 4, MmHiEnglish = 5,
              MmTwips = 6, MmIsotropic = 7, MmAnisotropic = 8;

// Text alignment bits.
constexpr std::uint32_t TaUpdateCp = 1;
constexpr std::uint32_t TaRight = 2;
constexpr std::uint32_t TaCenter = 6;
constexpr std::uint32_t TaHorizontalMask = 6;
constexpr std::uint32_t TaBottom = 8;
constexpr std::uint32_t TaBaseline = 24;
constexpr std::uint32_t TaVerticalMask = 24;

// Text output options: the rectangle fills the background, clips the text; the text is glyph
// indices, not characters; the advances come in pairs, horizontal and vertical.
constexpr std::uint32_t EtoOpaque = 2;
constexpr std::uint32_t EtoClipped = 4;
constexpr std::uint32_t EtoGlyphIndex = 0x10;
constexpr std::uint32_t EtoPdy = 0x2000;

// Line raster operations (SetROP2).
constexpr int R2Black = 1;
constexpr int R2Not = 6;
constexpr int R2XorPen = 7;
constexpr int R2MaskPen = 9;
constexpr int R2Nop = 11;
constexpr int R2MergePen = 15;
constexpr int R2CopyPen = 13;
constexpr int R2White = 16;

// Ternary raster operations of block transfers.
constexpr std::uint32_t RopSrcCopy = 0x00CC0020;
constexpr std::uint32_t RopSrcPaint = 0x00EE0086;
constexpr std::uint32_t RopSrcAnd = 0x008800C6;
constexpr std::uint32_t RopSrcInvert = 0x00660046;
constexpr std::uint32_t RopNotSrcCopy = 0x00330008;
constexpr std::uint32_t RopPatCopy = 0x00F00021;
constexpr std::uint32_t RopPatInvert = 0x005A0049;
constexpr std::uint32_t RopDstInvert = 0x00550009;
constexpr std::uint32_t RopBlackness = 0x00000042;
constexpr std::uint32_t RopWhiteness = 0x00FF0062;

struct TTextRun {
    TPoint Reference;
    std::u16string Text;
    std::uint32_t Options = 0;
    // The opaque or clipping rectangle (EtoOpaque, EtoClipped), logical units.
    TRect Rect;
    // Advance of each character in logical units; empty: the font's own.
    std::vector<int> Dx;
};

// The values a device context holds, as a new one has them.
struct TDcValues {
    TLogPen Pen;
    TLogBrush Brush;
    TLogFont Font;
    TColor TextColor = clBlack;
    TColor BkColor = clWhite;
    TBkMode BkMode = TBkMode::Opaque;
    std::uint32_t Align = 0;
    int CharExtra = 0;
    TFillMode Fill = TFillMode::Alternate;
    int Rop2 = R2CopyPen;
    bool Clockwise = false;
    int MiterLimit = 10;
    TXForm T;
};

class TMetafileSink {
public:
    virtual ~TMetafileSink() = default;

    // State. RestoreDC goes back one saved level; without one it does nothing.
    virtual void SaveDC() = 0;
    virtual void RestoreDC() = 0;
    virtual void SetTransform(const TXForm& Value) = 0;
    virtual void SelectPen(const TLogPen& Value) = 0;
    virtual void SelectBrush(const TLogBrush& Value) = 0;
    virtual void SelectFont(const TLogFont& Value) = 0;
    virtual void SetTextColor(TColor Value) = 0;
    virtual void SetBkColor(TColor Value) = 0;
    virtual void SetBkMode(TBkMode Value) = 0;
    virtual void SetTextAlign(std::uint32_t Value) = 0;
    virtual void SetTextCharExtra(int Value) = 0;
    virtual void SetPolyFillMode(TFillMode Value) = 0;
    virtual void SetROP2(int Value) = 0;
    virtual void SetArcDirection(bool Clockwise) = 0;
    virtual void SetMiterLimit(int Value) = 0;

    // Lines and shapes, in logical units. Rectangles exclude their right and bottom edge.
    virtual void MoveTo(TPoint P) = 0;
    virtual void LineTo(TPoint P) = 0;
    virtual void Polyline(std::span<const TPoint> Points) = 0;
    virtual void PolylineTo(std::span<const TPoint> Points) = 0;
    // 1 + 3n points from the first; 3n points from the current position.
    virtual void PolyBezier(std::span<const TPoint> Points) = 0;
    virtual void PolyBezierTo(std::span<const TPoint> Points) = 0;
    virtual void Polygon(std::span<const TPoint> Points) = 0;
    virtual void PolyPolygon(std::span<const TPoint> Points, std::span<const int> Counts) = 0;
    virtual void PolyPolyline(std::span<const TPoint> Points, std::span<const int> Counts) = 0;
    virtual void Rectangle(const TRect& Box) = 0;
    virtual void RoundRect(const TRect& Box, int CornerWidth, int CornerHeight) = 0;
    virtual void Ellipse(const TRect& Box) = 0;
    // From the radial through Start to the radial through End, in the arc direction.
    virtual void Arc(TArcKind Kind, const TRect& Box, TPoint Start, TPoint End) = 0;
    virtual void SetPixel(TPoint P, TColor Color) = 0;
    virtual void TextOut(const TTextRun& Run) = 0;

    // Block transfers. Dest in logical units; SourceRect in the bitmap's pixels.
    virtual void PatBlt(const TRect& Dest, std::uint32_t Rop) = 0;
    virtual void StretchBitmap(const TRect& Dest, const TBitmap& Source, const TRect& SourceRect,
                               std::uint32_t Rop) = 0;
    // A region (rectangles in sink space) filled with a brush.
    virtual void FillRegion(std::span<const TRect> Rects, const TLogBrush& Brush) = 0;

    // Paths: between BeginPath and EndPath the drawing calls build the path instead of
    // drawing; the path calls then use it up.
    virtual void BeginPath() = 0;
    virtual void EndPath() = 0;
    virtual void AbortPath() = 0;
    virtual void CloseFigure() = 0;
    virtual void FillPath() = 0;
    virtual void StrokePath() = 0;
    virtual void StrokeAndFillPath() = 0;
    virtual void SelectClipPath(TRegionMode Mode) = 0;

    // Clipping: rectangles in logical units; regions in sink space. An empty region with
    // TRegionMode::Copy removes the clipping.
    virtual void IntersectClipRect(const TRect& R) = 0;
    virtual void ExcludeClipRect(const TRect& R) = 0;
    virtual void SelectClipRegion(std::span<const TRect> Rects, TRegionMode Mode) = 0;

    // Work done for the sink outside it: a bitmap of Pixels decoded from a record for a
    // brush. A sink that draws counts it (blits are counted when drawn).
    virtual void Decoded(double Pixels) { (void)Pixels; }
};

} // namespace mirel
