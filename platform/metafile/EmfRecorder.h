// The EMF recorder: device-context calls written as enhanced-metafile records.
//
// The recording's device is a 96-dpi screen (1920 x 1440 pixels, 508 x 381 mm, also given in
// micrometres), mapping mode MM_TEXT: logical units are the picture's pixels until a
// transform is set, which is written as a world transform. The frame is the picture's size
// in hundredths of a millimetre, inclusive as the format has it.
#pragma once

#include "platform/base/ByteWriter.h"
#include "platform/metafile/EmfRecords.h"
#include "platform/metafile/RecorderBase.h"

namespace mirel {

class TEmfRecorder final : public TRecorderBase {
public:
    TEmfRecorder(int Width, int Height);

    // The whole file: header, the records so far, end of file.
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

private:
    void WriteCreate(TKind Kind, int Index) override;
    void WriteSelect(TKind Kind, int Index) override;
    void WriteDelete(int Index) override;
    void WriteSaveDC() override;
    void WriteRestoreDC() override;

    // Starts a record; End fills in its size.
    void Begin(TEmfRecord Type);
    void End();
    void Simple(TEmfRecord Type, std::uint32_t Value);
    void Poly(TEmfRecord Type, std::span<const TPoint> Points);
    void PolyPoly(TEmfRecord Type, std::span<const TPoint> Points, std::span<const int> Counts);
    void BoxRecord(TEmfRecord Type, const TRect& Box);
    void Point(TPoint P);
    void Bounds(std::span<const TPoint> Points);
    void RegionData(std::span<const TRect> Rects);
    void Dib(const TBitmap& Bitmap, std::size_t RecordStart, std::size_t OffsetsAt);

    int FWidth, FHeight;
    TByteWriter FOut;
    std::size_t FRecordStart = 0;
    std::uint32_t FRecords = 0;
};

} // namespace mirel
