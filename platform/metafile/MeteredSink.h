// The meter of a raster sink's drawing: a sink wrapped around the raster sink that charges
// each call to the drawing's work (TDrawWork) for what it may cost, then passes it on. The
// charge is worked out from the raster sink's state before the call (its mapping, pen, brush,
// clipping, current position, open path) and from the same device outlines it draws, so a
// call too costly is refused before any of its work is done. Internal to the raster sink.
#pragma once

#include "platform/metafile/MetafileSink.h"
#include "platform/metafile/RasterSink.h"

#include <QPainterPath>

namespace mirel {

class TRasterDevice;

class TMeteredSink : public TMetafileSink {
public:
    // Inner is the raster sink, Device the state it draws with (the same object), to which
    // the meter lends the outline it measured for the call it passes on; both and Work must
    // outlive the meter.
    TMeteredSink(TMetafileSink& Inner, TRasterDevice& Device, TDrawWork& Work)
        : FInner(Inner), FDevice(Device), FWork(Work) {}

    void SaveDC() override { FInner.SaveDC(); }
    void RestoreDC() override { FInner.RestoreDC(); }
    void SetTransform(const TXForm& Value) override { FInner.SetTransform(Value); }
    void SelectPen(const TLogPen& Value) override { FInner.SelectPen(Value); }
    void SelectBrush(const TLogBrush& Value) override { FInner.SelectBrush(Value); }
    void SelectFont(const TLogFont& Value) override { FInner.SelectFont(Value); }
    void SetTextColor(TColor Value) override { FInner.SetTextColor(Value); }
    void SetBkColor(TColor Value) override { FInner.SetBkColor(Value); }
    void SetBkMode(TBkMode Value) override { FInner.SetBkMode(Value); }
    void SetTextAlign(std::uint32_t Value) override { FInner.SetTextAlign(Value); }
    void SetTextCharExtra(int Value) override { FInner.SetTextCharExtra(Value); }
    void SetPolyFillMode(TFillMode Value) override { FInner.SetPolyFillMode(Value); }
    void SetROP2(int Value) override { FInner.SetROP2(Value); }
    void SetArcDirection(bool Clockwise) override { FInner.SetArcDirection(Clockwise); }
    void SetMiterLimit(int Value) override { FInner.SetMiterLimit(Value); }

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

    void BeginPath() override { FInner.BeginPath(); }
    void EndPath() override { FInner.EndPath(); }
    void AbortPath() override { FInner.AbortPath(); }
    void CloseFigure() override { FInner.CloseFigure(); }
    void FillPath() override;
    void StrokePath() override;
    void StrokeAndFillPath() override;
    void SelectClipPath(TRegionMode Mode) override;

    void IntersectClipRect(const TRect& R) override;
    void ExcludeClipRect(const TRect& R) override;
    void SelectClipRegion(std::span<const TRect> Rects, TRegionMode Mode) override;

    void Decoded(double Pixels) override;

private:
    void ChargePoints(std::size_t Count);
    // A closed shape: filled with the brush and outlined with the pen, unless it goes into
    // the open path.
    void ChargeShape(const QPainterPath& Path);
    // Lines drawn with the pen, unless they go into the open path.
    void ChargeLines(const QPainterPath& Path);
    void ChargeFill(const QPainterPath& Path, bool WithBrush);
    void ChargeStroke(const QPainterPath& Path);
    // The conversion of a pattern brush's tile, done whenever a call fills with it.
    void ChargeBrush(const TLogBrush& Brush);
    // The open path filled and or stroked.
    void ChargeOpenPath(bool Fill, bool Stroke);
    double PenPixels() const;

    TMetafileSink& FInner;
    TRasterDevice& FDevice;
    TDrawWork& FWork;
};

} // namespace mirel
