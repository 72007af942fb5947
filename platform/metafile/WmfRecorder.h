// The WMF recorder: device-context calls written as a placeable Windows metafile.
//
// The records work in sixteenths of a pixel (fewer for pictures over 1023 pixels, so that
// coordinates stay in 16 bits): the window is the picture's size in those units. The
// placeable header's box is that same window and its units per inch 96 times the units per
// pixel (1536 for sixteenths), so that every reader shows the picture at its size in pixels.
// A WMF has no world transform, Bezier curves or paths, so the recorder maps every point
// itself, writes curves, turned ellipses and paths as polygons and lines, and clips to the
// bounding box of a clipping path.
#pragma once

#include "platform/base/ByteWriter.h"
#include "platform/metafile/RecorderBase.h"

#include <memory>

namespace mirel {

class TWmfRecorder final : public TRecorderBase {
public:
    TWmfRecorder(int Width, int Height);
    ~TWmfRecorder() override;

    // The whole file: placeable header, header, the records so far, end of file.
    std::vector<std::uint8_t> Finish();

    void SetTransform(const TXForm& Value) override;
    void SetTextColor(TColor Value) override;
    void SetBkColor(TColor Value) override;
    void SetBkMode(TBkMode Value) override;
    void SetTextAlign(std::uint32_t Value) override;
    void SetTextCharExtra(int Value) override;
    void SetPolyFillMode(TFillMode Value) override;
    void SetROP2(int Value) override;
    void SetArcDirection(bool Clockwise) override;
    void SetMiterLimit(int Value) override;

    void MoveTo(TPoint P) override;
    void LineTo(TPoint P) override;
    void Polyline(std::span<const TPoint> Points) override;
    void PolylineTo(std::span<const TPoint> Points) override;
    void PolyBezier(std::span<const TPoint> Points) override;
    void PolyBezierTo(std::span<const TPoint> Points) override;
    void Polygon(std::span<const TPoint> Points) override;
    void PolyPolygon(std::span<const TPoint> Points, std::span<const int> Counts) override;
    void PolyPolyline(std::span<const TPoint> Points, std::span<const int> Counts) override;
    void Rectangle(const TRect& Box) override;
    void RoundRect(const TRect& Box, int CornerWidth, int CornerHeight) override;
    void Ellipse(const TRect& Box) override;
    void Arc(TArcKind Kind, const TRect& Box, TPoint Start, TPoint End) override;
    void SetPixel(TPoint P, TColor Color) override;
    void TextOut(const TTextRun& Run) override;
    void PatBlt(const TRect& Dest, std::uint32_t Rop) override;
    void StretchBitmap(const TRect& Dest, const TBitmap& Source, const TRect& SourceRect,
                       std::uint32_t Rop) override;
    void FillRegion(std::span<const TRect> Rects, const TLogBrush& Brush) override;
    void BeginPath() override;
    void EndPath() override;
    void AbortPath() override;
    void CloseFigure() override;
    void FillPath() override;
    void StrokePath() override;
    void StrokeAndFillPath() override;
    void SelectClipPath(TRegionMode Mode) override;
    void IntersectClipRect(const TRect& R) override;
    void ExcludeClipRect(const TRect& R) override;
    void SelectClipRegion(std::span<const TRect> Rects, TRegionMode Mode) override;

    // The recorder's output and path state (in the .cpp).
    struct TImpl;

private:
    void WriteCreate(TKind Kind, int Index) override;
    void WriteSelect(TKind Kind, int Index) override;
    void WriteDelete(int Index) override;
    void WriteSaveDC() override;
    void WriteRestoreDC() override;

    int FWidth, FHeight;
    std::unique_ptr<TImpl> F;
};

} // namespace mirel
