// The raster sink: device-context calls drawn with QPainter on a 32-bit working image.
//
// Geometry is mapped to device pixels here, and drawn with an identity painter transform,
// so that pens, fonts and pattern brushes are sized in device pixels as a classic device
// context sizes them: a pen narrower than a pixel still draws one pixel, a font is set at
// its size on the device (however small or large the logical units), patterns are aligned
// to the device. Clipping is kept as a region of device pixels. Rectangles and ellipses lose
// their right and bottom edge, lines are aliased.
//
// Nothing here counts the work: each sink is wrapped in a meter (MeteredSink.h) that charges
// every call to the drawing's work (TDrawWork) before it reaches the sink. A large bitmap
// that is not drawn in place is drawn band by band (DrawBanded), each band on a 32-bit image
// of its rows with the painter moved up by the band's first row.
#include "platform/metafile/RasterSink.h"

#include "platform/metafile/MeteredSink.h"
#include "platform/metafile/RasterDevice.h"

#include "platform/raster/Bitmap.h"
#include "platform/raster/PaintTarget.h"
#include "platform/raster/QtGeometry.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace mirel {

namespace {

// Any raster operation code without a case here, a plain source copy included, is drawn with
// SourceOver, so an unknown code still shows the bitmap.
QPainter::CompositionMode BlitMode(std::uint32_t Rop) {
    switch (Rop) {
    case RopSrcPaint:
        return QPainter::RasterOp_SourceOrDestination;
    case RopSrcAnd:
        return QPainter::RasterOp_SourceAndDestination;
    case RopSrcInvert:
        return QPainter::RasterOp_SourceXorDestination;
    case RopNotSrcCopy:
        return QPainter::RasterOp_NotSource;
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

// A shape is built by Outline as a path in device pixels and handed to FillAndStroke or
// AddOrStroke. These add it to FPath while a path is open, and otherwise draw it at once. Pens,
// brushes and fonts are not cached on the painter but built from S at each draw, so the Select and
// Set calls only store values. What the painter does hold, the clip, must be refreshed through
// ApplyClip when S.Clip changes.
class TRasterSink final : public TMetafileSink, public TRasterDevice {
public:
    // Draws the rows Origin.. Origin + Rows of the picture (of Size) on Image, whose first
    // row is row Origin, or keeps only the state (for a meter) without an image. Clip in
    // picture pixels.
    TRasterSink(QImage* Image, int Origin, int Rows, QSize Size, const TRect& Clip)
        : TRasterDevice(Origin, Rows, Size, Clip), FImage(Image) {
        // The painter has to be started before ApplyClip, which does nothing on an inactive one.
        // With a null image it stays inactive for the sink's whole life, Ready is false, and the
        // calls only keep state.
        if (FImage != nullptr && !FImage->isNull()) BeginPainting();
        ApplyClip();
    }
    ~TRasterSink() override {
        if (FPainter.isActive()) FPainter.end();
    }
    // R2Nop counts as not ready, since a drawing under it would leave the pixels unchanged. State
    // such as the position, the clip and an open path is still kept.
    bool Ready() const override { return FPainter.isActive() && S.Rop2 != R2Nop; }

    void SaveDC() override { FStack.push_back(S); }
    // A restore without a matching save is ignored. FT is not part of S, so it is worked out again
    // from the restored S.T, and the painter gets the restored clip. An open path is not part of S
    // either and goes on unchanged.
    void RestoreDC() override {
        if (FStack.empty()) return;
        S = FStack.back();
        FStack.pop_back();
        FT = ToQTransform(S.T);
        ApplyClip();
    }
    // S.T and FT must change together: TextOut takes its scale and angle from S.T, while arcs and
    // bitmaps are mapped with FT. Points already in FPath are device pixels and keep the mapping
    // they were added under.
    void SetTransform(const TXForm& Value) override {
        S.T = Value;
        FT = ToQTransform(Value);
    }
    void SelectPen(const TLogPen& Value) override { S.Pen = Value; }
    void SelectBrush(const TLogBrush& Value) override { S.Brush = Value; }
    void SelectFont(const TLogFont& Value) override { S.Font = Value; }
    void SetTextColor(TColor Value) override { S.TextColor = Value; }
    void SetBkColor(TColor Value) override { S.BkColor = Value; }
    void SetBkMode(TBkMode Value) override { S.BkMode = Value; }
    void SetTextAlign(std::uint32_t Value) override { S.Align = Value; }
    void SetTextCharExtra(int Value) override { S.CharExtra = Value; }
    void SetPolyFillMode(TFillMode Value) override { S.Fill = Value; }
    void SetROP2(int Value) override { S.Rop2 = Value; }
    void SetArcDirection(bool Clockwise) override { S.Clockwise = Clockwise; }
    void SetMiterLimit(int Value) override { S.MiterLimit = Value; }

    void MoveTo(TPoint P) override {
        S.Pos = QPointF(P.X, P.Y);
        if (FInPath) FPath.moveTo(Map(S.Pos));
    }
    void LineTo(TPoint P) override {
        // With nothing to build the outline is skipped, but the position still has to move,
        // because later calls start from it and a measuring sink must follow the same positions.
        if (Idle()) {
            S.Pos = QPointF(P.X, P.Y);
            return;
        }
        // LinePath is given only the end point, so the outline must be built while S.Pos still
        // holds the start. Moving S.Pos first would give a line of no length. PolylineTo and
        // PolyBezierTo keep the same order.
        const QPainterPath Line = Outline([&] { return LinePath(P); });
        S.Pos = QPointF(P.X, P.Y);
        AddOrStroke(Line, true);
    }
    void Polyline(std::span<const TPoint> Points) override {
        if (Points.size() < 2 || Idle()) return;
        AddOrStroke(Outline([&] { return OpenPath(Points, 0, false); }), false);
    }
    void PolylineTo(std::span<const TPoint> Points) override {
        if (Points.empty()) return;
        const QPointF Last(Points.back().X, Points.back().Y);
        if (Idle()) {
            S.Pos = Last;
            return;
        }
        const QPainterPath Path = Outline([&] { return PolylineToPath(Points); });
        S.Pos = Last;
        AddOrStroke(Path, true);
    }
    void PolyBezier(std::span<const TPoint> Points) override {
        if (Points.size() < 4 || Idle()) return;
        AddOrStroke(Outline([&] { return PolyBezierPath(Points); }), false);
    }
    void PolyBezierTo(std::span<const TPoint> Points) override {
        if (Points.size() < 3) return;
        // Only whole curves of three points count, and points left over do not move the position.
        // With 7 points, 7 / 3 * 3 - 1 = 5, the end of the second curve.
        const TPoint Last = Points[Points.size() / 3 * 3 - 1];
        if (Idle()) {
            S.Pos = QPointF(Last.X, Last.Y);
            return;
        }
        const QPainterPath Path = Outline([&] { return PolyBezierToPath(Points); });
        S.Pos = QPointF(Last.X, Last.Y);
        AddOrStroke(Path, true);
    }
    void Polygon(std::span<const TPoint> Points) override {
        if (Points.size() < 2 || Idle()) return;
        FillAndStroke(Outline([&] { return OpenPath(Points, 0, true); }));
    }
    void PolyPolygon(std::span<const TPoint> Points, std::span<const int> Counts) override {
        if (Idle()) return;
        FillAndStroke(Outline([&] { return Figures(Points, Counts, true); }));
    }
    void PolyPolyline(std::span<const TPoint> Points, std::span<const int> Counts) override {
        if (Idle()) return;
        AddOrStroke(Outline([&] { return Figures(Points, Counts, false); }), false);
    }
    void Rectangle(const TRect& Box) override {
        if (Idle()) return;
        FillAndStroke(Outline([&] { return RectanglePath(Box); }));
    }
    void RoundRect(const TRect& Box, int CornerWidth, int CornerHeight) override {
        if (Idle()) return;
        FillAndStroke(Outline([&] { return RoundRectPath(Box, CornerWidth, CornerHeight); }));
    }
    void Ellipse(const TRect& Box) override {
        if (Idle()) return;
        FillAndStroke(Outline([&] { return EllipsePath(Box); }));
    }
    void Arc(TArcKind Kind, const TRect& Box, TPoint Start, TPoint End) override {
        // ArcTo goes on even when there is nothing to draw, because it moves the current position;
        // the other kinds leave it alone and can stop here.
        if (Kind != TArcKind::ArcTo && Idle()) return;
        const QPainterPath Path = LogicalArc(Kind, Box, Start, End);
        if (Path.isEmpty()) return;
        // S.Pos is in logical units, so it is taken from the arc before FT maps the path to device
        // pixels.
        if (Kind == TArcKind::ArcTo) S.Pos = Path.currentPosition();
        if (Idle()) return;
        QPainterPath Device = FT.map(Path);
        if (Kind == TArcKind::Chord || Kind == TArcKind::Pie) {
            FillAndStroke(Device);
        } else {
            AddOrStroke(Device, Kind == TArcKind::ArcTo);
        }
    }
    void SetPixel(TPoint P, TColor Color) override {
        if (!Ready()) return;
        // The pixel that contains the mapped point is painted: floor turns (3.7, -0.2) into column
        // 3, row -1, where a cast to int would give row 0. The colour replaces the pixel whatever
        // S.Rop2 holds, apart from R2Nop.
        const QPointF D = Map(P);
        FPainter.fillRect(QRectF(std::floor(D.x()), std::floor(D.y()), 1, 1), ToQColor(Color));
    }
    void TextOut(const TTextRun& Run) override;

    void PatBlt(const TRect& Dest, std::uint32_t Rop) override {
        if (!Ready()) return;
        const QPainterPath Path = Outline([&] { return BoxPath(Dest); });
        // These cases draw at once, even while a path is open, and no pen is used. The cases that
        // change the composition mode put SourceOver back, because SetPixel, FillRegion and
        // TextOut draw without setting a mode. Codes not listed here fill with the current brush.
        switch (Rop) {
        case RopBlackness:
            FPainter.fillPath(Path, Qt::black);
            break;
        case RopWhiteness:
            FPainter.fillPath(Path, Qt::white);
            break;
        case RopDstInvert:
            // The inverted result comes from the destination alone; white is only there to give
            // the fill a brush.
            FPainter.setCompositionMode(QPainter::RasterOp_NotDestination);
            FPainter.fillPath(Path, Qt::white);
            FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            break;
        case RopPatInvert:
            FPainter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            FPainter.fillPath(Path, Brush());
            FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            break;
        default:
            FPainter.fillPath(Path, Brush());
            break;
        }
    }
    void StretchBitmap(const TRect& Dest, const TBitmap& Source, const TRect& SourceRect,
                       std::uint32_t Rop) override;
    void FillRegion(std::span<const TRect> Rects, const TLogBrush& Brush) override {
        if (!Ready()) return;
        const QRegion Area = Region(Rects);
        // Brush() reads S.Brush, so the brush given is swapped in for this one fill and the
        // selected one put back afterwards. The parameter hides the method of the same name, hence
        // the this-> in the call.
        const TLogBrush Saved = S.Brush;
        S.Brush = Brush;
        // The region is painted by narrowing the clip to it and filling the whole band, so its
        // rectangles are filled in one call. The painter is moved up by FOrigin, so the rectangle
        // starts at row FOrigin to land on the image's row 0. ApplyClip must follow, or later
        // drawing would stay confined to the region.
        FPainter.setClipRegion(S.Clip & Area & FBand);
        FPainter.fillRect(QRect(0, FOrigin, FImage->width(), FImage->height()), this->Brush());
        ApplyClip();
        S.Brush = Saved;
    }

    void BeginPath() override {
        // A path left from before is dropped. The new one starts at the current position, so a
        // LineTo straight after BeginPath has a point to start from.
        FPath = QPainterPath();
        FPath.moveTo(Map(S.Pos));
        FInPath = true;
    }
    // FPath is kept here, closed to further shapes, until UsePath or SelectClipPath consumes it or
    // BeginPath or AbortPath clears it.
    void EndPath() override { FInPath = false; }
    void AbortPath() override {
        FPath = QPainterPath();
        FInPath = false;
    }
    void CloseFigure() override {
        if (FInPath) FPath.closeSubpath();
    }
    void FillPath() override { UsePath(true, false); }
    void StrokePath() override { UsePath(false, true); }
    void StrokeAndFillPath() override { UsePath(true, true); }
    // The path is used up by this call. It needs no painter, so a sink that only measures ends
    // with the same S.Clip as one that draws. toPolygon rounds the flattened outline to whole
    // pixels, as a QRegion needs.
    void SelectClipPath(TRegionMode Mode) override {
        FInPath = false;
        QPainterPath Path = FPath;
        Path.setFillRule(ToQFillRule(S.Fill));
        FPath = QPainterPath();
        Combine(QRegion(Path.toFillPolygon().toPolygon(), ToQFillRule(S.Fill)), Mode);
    }
    void IntersectClipRect(const TRect& R) override { Combine(ClipBox(R), TRegionMode::And); }
    void ExcludeClipRect(const TRect& R) override { Combine(ClipBox(R), TRegionMode::Diff); }
    void SelectClipRegion(std::span<const TRect> Rects, TRegionMode Mode) override {
        // Copying an empty list removes the clipping, which means going back to FBaseClip and not
        // to an empty region. With another mode an empty list is combined as it stands.
        if (Rects.empty() && Mode == TRegionMode::Copy) {
            S.Clip = FBaseClip;
            ApplyClip();
            return;
        }
        Combine(Region(Rects), Mode);
    }

private:
    // Nothing to build: no path open and nothing to draw on.
    bool Idle() const { return !FInPath && !Ready(); }
    // The painter on the image, moved up to the band's rows.
    void BeginPainting() {
        FPainter.begin(FImage);
        // After this shift the drawing code can keep using picture coordinates: with FOrigin 512,
        // picture row 512 lands on row 0 of the image.
        if (FOrigin != 0) FPainter.translate(0, -FOrigin);
    }

    QRegion ClipBox(const TRect& R) {
        // Beyond the picture's pixels a clipping rectangle changes nothing, and its corners
        // would not fit a QRect.
        const QRectF Reach = QRectF(FBaseClip.boundingRect()).adjusted(-2, -2, 2, 2);
        // The edges are rounded to whole pixels, and the right and bottom ones are left out. A box
        // from 2.6 to 10.4 rounds to 3 and 10 and covers columns 3 to 9, since a QRect made from
        // two points includes the second.
        if (AxisAligned()) {
            const QPointF A = Map(TPoint{R.Left, R.Top}), B = Map(TPoint{R.Right, R.Bottom});
            const QRectF D = QRectF(A, B).normalized() & Reach;
            if (D.isEmpty()) return QRegion();
            return QRegion(
                QRect(QPoint(int(std::lround(D.left())), int(std::lround(D.top()))),
                      QPoint(int(std::lround(D.right())) - 1, int(std::lround(D.bottom())) - 1)));
        }
        const QPainterPath Path = BoxPath(R);
        // An outline that stays within Reach can be turned into integer points directly. A larger
        // one is first cut to Reach, so that its corners fit the integers; the cut runs two pixels
        // outside the base clip and so is not seen in the picture.
        if (Reach.contains(Path.controlPointRect()))
            return QRegion(Path.toFillPolygon().toPolygon());
        QPainterPath Box;
        Box.addRect(Reach);
        return QRegion(Path.intersected(Box).toFillPolygon().toPolygon());
    }
    // S.Clip never leaves FBaseClip: And and Diff can only shrink it, and the modes that could let
    // it grow are cut back to FBaseClip.
    void Combine(const QRegion& R, TRegionMode Mode) {
        switch (Mode) {
        case TRegionMode::And:
            S.Clip &= R;
            break;
        case TRegionMode::Or:
            S.Clip = (S.Clip | R) & FBaseClip;
            break;
        case TRegionMode::Xor:
            S.Clip = (S.Clip ^ R) & FBaseClip;
            break;
        case TRegionMode::Diff:
            S.Clip -= R;
            break;
        case TRegionMode::Copy:
            S.Clip = R & FBaseClip;
            break;
        }
        ApplyClip();
    }
    void ApplyClip() {
        // The band is cut out only on the painter, never in S.Clip, so the saved and combined
        // clips come out the same in whichever band the records are played. In a band that starts
        // at row 0 the image's own edge does the cutting.
        if (FPainter.isActive()) FPainter.setClipRegion(FOrigin == 0 ? S.Clip : S.Clip & FBand);
    }

    // R2Black and R2White have no composition mode of their own in SetRop; they work by forcing
    // the colour and drawing it with SourceOver. For R2Not the mode ignores the source, so white
    // is only a filler.
    QColor RopColor(QColor C) const {
        if (S.Rop2 == R2Black) return Qt::black;
        if (S.Rop2 == R2White || S.Rop2 == R2Not) return Qt::white;
        return C;
    }
    // A caller must set SourceOver again when it has drawn. Values of S.Rop2 without a branch here
    // draw as a plain copy.
    void SetRop() {
        QPainter::CompositionMode Mode = QPainter::CompositionMode_SourceOver;
        if (S.Rop2 == R2XorPen)
            Mode = QPainter::RasterOp_SourceXorDestination;
        else if (S.Rop2 == R2Not)
            Mode = QPainter::RasterOp_NotDestination;
        else if (S.Rop2 == R2MaskPen)
            Mode = QPainter::RasterOp_SourceAndDestination;
        else if (S.Rop2 == R2MergePen)
            Mode = QPainter::RasterOp_SourceOrDestination;
        FPainter.setCompositionMode(Mode);
    }

    QPen Pen() const {
        const TLogPen& P = S.Pen;
        if (P.Style == TPenStyle::Null) return Qt::NoPen;
        QPen Q(RopColor(ToQColor(P.Color)));
        const double Width = P.Width * Scale();
        // Below 1.5 device pixels the width becomes 0, which Qt draws as one pixel under any
        // transform. A width of 2 at a scale of 0.6 gives 1.2 and is thin; at a scale of 1 it
        // stays 2. Wide pens are capped at MaxPenPixels.
        const bool Thin = P.Width == 0 || Width < 1.5;
        Q.setWidthF(Thin ? 0 : std::min(Width, MaxPenPixels));
        Q.setCapStyle(P.Cap == TPenCap::Round    ? Qt::RoundCap
                      : P.Cap == TPenCap::Square ? Qt::SquareCap
                                                 : Qt::FlatCap);
        Q.setJoinStyle(P.Join == TPenJoin::Round   ? Qt::RoundJoin
                       : P.Join == TPenJoin::Bevel ? Qt::BevelJoin
                                                   : Qt::MiterJoin);
        Q.setMiterLimit(S.MiterLimit);
        // Dashes of thin pens in pixels, of wide ones in widths.
        QList<qreal> Dashes;
        switch (P.Style) {
        case TPenStyle::Dash:
            Dashes = Thin ? QList<qreal>{18, 6} : QList<qreal>{3, 1};
            break;
        case TPenStyle::Dot:
            Dashes = Thin ? QList<qreal>{3, 3} : QList<qreal>{1, 1};
            break;
        case TPenStyle::DashDot:
            Dashes = Thin ? QList<qreal>{9, 6, 3, 6} : QList<qreal>{3, 1, 1, 1};
            break;
        case TPenStyle::DashDotDot:
            Dashes = Thin ? QList<qreal>{9, 3, 3, 3, 3, 3} : QList<qreal>{3, 1, 1, 1, 1, 1};
            break;
        case TPenStyle::User:
            // Qt measures dashes in pen widths, and a pen of width 0 counts as one pixel. So a
            // dash of 12 becomes 3 for a wide pen of width 4, and 6 for a thin pen at a scale of
            // 0.5. The floor of 0.1 keeps a zero length from reaching Qt.
            for (std::uint32_t D : P.Dashes)
                Dashes.push_back(
                    std::max(0.1, Thin ? D * Scale() : double(D) / std::max(1, P.Width)));
            // Qt expects dashes and gaps in pairs, so the last length is used again as the closing
            // gap: {4, 2, 1} becomes {4, 2, 1, 1}.
            if (Dashes.size() % 2) Dashes.push_back(Dashes.back());
            break;
        default:
            break;
        }
        if (!Dashes.isEmpty()) Q.setDashPattern(Dashes);
        return Q;
    }
    QBrush Brush() const {
        const TLogBrush& B = S.Brush;
        switch (B.Style) {
        case TBrushStyle::Null:
            return Qt::NoBrush;
        case TBrushStyle::Hatched: {
            // The table is indexed by the value of B.Hatch, so its order has to follow that
            // enumeration.
            static const Qt::BrushStyle Styles[] = {Qt::HorPattern,   Qt::VerPattern,
                                                    Qt::FDiagPattern, Qt::BDiagPattern,
                                                    Qt::CrossPattern, Qt::DiagCrossPattern};
            return QBrush(RopColor(ToQColor(B.Color)), Styles[int(B.Hatch)]);
        }
        case TBrushStyle::Pattern: {
            if (!B.Pattern || B.Pattern->Empty()) return QBrush(ToQColor(B.Color));
            QImage Tile = ToQImage(*B.Pattern);
            // A monochrome pattern takes its colours when it is used, not when it is selected:
            // pixels darker than 128 get the text colour and the rest the background colour, so a
            // later SetTextColor changes the brush.
            if (B.MonoPattern) {
                const QRgb Fore = ToQColor(S.TextColor).rgb(), Back = ToQColor(S.BkColor).rgb();
                for (int Y = 0; Y < Tile.height(); ++Y) {
                    auto* Row = reinterpret_cast<QRgb*>(Tile.scanLine(Y));
                    for (int X = 0; X < Tile.width(); ++X)
                        Row[X] = qGray(Row[X]) < 128 ? Fore : Back;
                }
            }
            return QBrush(Tile);
        }
        default:
            return QBrush(RopColor(ToQColor(B.Color)));
        }
    }

    // The path comes by value because its fill rule is set here. Added to an open path it is
    // neither filled nor stroked, and the fill rule is then chosen when that path is used.
    void FillAndStroke(QPainterPath Path) {
        if (FInPath) {
            FPath.addPath(Path);
            return;
        }
        if (!Ready()) return;
        Path.setFillRule(ToQFillRule(S.Fill));
        SetRop();
        // A Qt hatch paints only its lines, so in opaque mode the background is filled first, then
        // the hatch over it, and the outline last so that the fill does not cover it.
        if (S.Brush.Style == TBrushStyle::Hatched && S.BkMode == TBkMode::Opaque)
            FPainter.fillPath(Path, ToQColor(S.BkColor));
        FPainter.fillPath(Path, Brush());
        FPainter.strokePath(Path, Pen());
        FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // Lines: into the path, continuing its figure when Continues, or drawn with the pen.
    void AddOrStroke(const QPainterPath& Path, bool Continues) {
        if (FInPath) {
            if (Continues) {
                for (int I = 1; I < Path.elementCount(); ++I) {
                    const auto E = Path.elementAt(I);
                    if (E.type == QPainterPath::CurveToElement) {
                        const auto C2 = Path.elementAt(I + 1), E2 = Path.elementAt(I + 2);
                        FPath.cubicTo(E, C2, E2);
                        I += 2;
                    } else {
                        FPath.lineTo(E);
                    }
                }
            } else {
                FPath.addPath(Path);
            }
            return;
        }
        if (!Ready()) return;
        if (ThinLines(Path)) return;
        SetRop();
        FPainter.strokePath(Path, Pen());
        FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // Straight one-pixel solid lines are drawn as the bitmap canvas draws them, so that a
    // recording plays back as the drawing it recorded; false when the path is anything else.
    bool ThinLines(const QPainterPath& Path) {
        const TLogPen& P = S.Pen;
        // ThinLine is given one clip rectangle and a plain colour, so a clip of several rectangles
        // or another drawing mode is left to the painter.
        if (S.Rop2 != R2CopyPen || S.Clip.rectCount() != 1) return false;
        if (P.Style != TPenStyle::Solid && P.Style != TPenStyle::InsideFrame) return false;
        if (!(P.Width == 0 || P.Width * Scale() < 1.5)) return false;
        for (int I = 0; I < Path.elementCount(); ++I)
            if (Path.elementAt(I).isCurveTo()) return false;
        const QColor Color = ToQColor(P.Color);
        const QRect Clip = S.Clip.boundingRect();
        // Rounds halves upwards on both sides of zero, 2.5 to 3 and -0.5 to 0, so a line does not
        // shift when it crosses the origin. The clamp keeps huge coordinates within what an int
        // can hold.
        auto Round = [](const QPointF& F) {
            return QPoint(int(std::clamp(std::floor(F.x() + 0.5), -1e9, 1e9)),
                          int(std::clamp(std::floor(F.y() + 0.5), -1e9, 1e9)));
        };
        // ThinLine writes to the image itself, so the painter is ended first and started anew
        // afterwards. A new painter has neither the band's shift nor the clip, which is why
        // BeginPainting and ApplyClip both follow.
        FPainter.end();
        bool Done = true;
        for (int I = 1; I < Path.elementCount() && Done; ++I) {
            const auto E = Path.elementAt(I);
            if (!E.isLineTo()) continue;
            const auto Prev = Path.elementAt(I - 1);
            // Points and clip are in picture pixels, and FOrigin tells ThinLine where the image's
            // rows begin. When a segment is refused the loop stops, and AddOrStroke then strokes
            // the whole path with the painter.
            Done = ThinLine(*FImage, Round(Prev), Round(E), Color, Clip, FOrigin, FPictureHeight);
        }
        BeginPainting();
        ApplyClip();
        return Done;
    }
    // The path is taken and cleared before the check for Ready, so it is used up even when nothing
    // can be drawn, and a later call cannot draw it again.
    void UsePath(bool Fill, bool Stroke) {
        FInPath = false;
        QPainterPath Path = FPath;
        FPath = QPainterPath();
        if (!Ready()) return;
        Path.setFillRule(ToQFillRule(S.Fill));
        SetRop();
        if (Fill) FPainter.fillPath(Path, Brush());
        if (Stroke) FPainter.strokePath(Path, Pen());
        FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    // Not owned, and null in a sink that only measures. Code that reads it must come after a check
    // of Ready.
    QImage* FImage;
    // Between calls its composition mode is SourceOver and its transform is just the band's shift;
    // methods that change either put it back.
    QPainter FPainter;
};

// The text is laid out along a level baseline in device pixels, with its start at X0 and its
// baseline at Base. The painter is then moved to the reference point and turned, so alignment and
// spacing need no trigonometry.
void TRasterSink::TextOut(const TTextRun& Run) {
    if (Run.Text.empty()) return;
    const TLogFont& F = S.Font;
    // The font at its size on the device, turned by the escapement and the mapping.
    const double ScaleY = std::hypot(S.T.M21, S.T.M22), ScaleX = std::hypot(S.T.M11, S.T.M12);
    // The scales are the lengths of the mapped unit axes, so a rotation alone does not change the
    // font's size. A height of -12 under a vertical scale of 2 becomes -24; a height of 0 means 16
    // pixels and is not scaled.
    double Height = F.Height == 0 ? -16 : F.Height * ScaleY;
    if (std::fabs(Height) < 1 || std::fabs(Height) > MaxFontPixels) return;
    if (!Ready()) return;
    QFont Font = MakeQFont(QString::fromStdU16String(F.FaceName), int(std::lround(Height)));
    Font.setWeight(QFont::Weight(std::clamp(F.Weight == 0 ? 400 : F.Weight, 1, 1000)));
    Font.setItalic(F.Italic);
    Font.setUnderline(F.Underline);
    Font.setStrikeOut(F.StrikeOut);
    const QFontMetricsF M(Font);
    const QString Text = QString::fromStdU16String(Run.Text);

    // Pen positions of the characters, in device pixels along the baseline.
    std::vector<double> X(Text.size() + 1, 0);
    // X holds running sums, one more than there are UTF-16 units, so the last is the width of the
    // text. Dx of {10, 8} at a scale of 1.5 gives {0, 15, 27}. A given Dx replaces both the font's
    // advance and the extra spacing.
    for (qsizetype I = 0; I < Text.size(); ++I) {
        double Advance = I < qsizetype(Run.Dx.size())
                             ? Run.Dx[std::size_t(I)] * ScaleX
                             : M.horizontalAdvance(Text.at(I)) + S.CharExtra * ScaleX;
        X[std::size_t(I) + 1] = X[std::size_t(I)] + Advance;
    }
    const double Width = X.back();
    const bool UpdateCp = S.Align & TaUpdateCp;
    const QPointF Ref = UpdateCp ? Map(S.Pos) : Map(Run.Reference);
    // X0 is where the text starts relative to the reference point: a width of 27 gives -13.5 when
    // centred and -27 when aligned right.
    double X0 = 0;
    if ((S.Align & TaHorizontalMask) == TaCenter)
        X0 = -Width / 2;
    else if ((S.Align & TaHorizontalMask) == TaRight)
        X0 = -Width;
    // Base is the distance from the reference point down to the baseline. Top alignment, the
    // default, moves it down by the ascent, baseline alignment leaves it, and bottom alignment
    // raises it by the descent.
    double Base = M.ascent();
    if ((S.Align & TaVerticalMask) == TaBaseline)
        Base = 0;
    else if ((S.Align & TaVerticalMask) == TaBottom)
        Base = -M.descent();
    // The escapement is in tenths of a degree counterclockwise, while the painter turns clockwise
    // for positive angles, hence the minus: 900 gives -90, text running upwards. The turn of the
    // mapping's horizontal axis is added.
    const double Angle =
        -F.Escapement / 10.0 + std::atan2(S.T.M12, S.T.M11) * 180 / std::numbers::pi;

    FPainter.save();
    if (Run.Options & (EtoOpaque | EtoClipped)) {
        // BoxPath already gives device pixels, so the box has to be filled and clipped before the
        // painter is moved and turned for the text. The save above lets the restore undo this clip
        // too.
        const QPainterPath Box = BoxPath(Run.Rect);
        if (Run.Options & EtoOpaque) FPainter.fillPath(Box, ToQColor(S.BkColor));
        if (Run.Options & EtoClipped) FPainter.setClipPath(Box, Qt::IntersectClip);
    }
    FPainter.translate(Ref);
    FPainter.rotate(Angle);
    if (S.BkMode == TBkMode::Opaque)
        FPainter.fillRect(QRectF(X0, Base - M.ascent(), Width, M.ascent() + M.descent()),
                          ToQColor(S.BkColor));
    FPainter.setFont(Font);
    FPainter.setPen(ToQColor(S.TextColor));
    if (Run.Dx.empty()) {
        FPainter.drawText(QPointF(X0, Base), Text);
    } else {
        for (qsizetype I = 0; I < Text.size(); ++I) {
            // The two halves of a surrogate pair are drawn as one character at the first half's
            // position; drawn separately, neither would be a valid character.
            qsizetype N = Text.at(I).isHighSurrogate() && I + 1 < Text.size() ? 2 : 1;
            FPainter.drawText(QPointF(X0 + X[std::size_t(I)], Base), Text.mid(I, N));
            I += N - 1;
        }
    }
    FPainter.restore();
    if (UpdateCp) {
        const double Rad = Angle * std::numbers::pi / 180;
        // The end of the baseline is found in device pixels: a width of 30 at -90 degrees moves
        // the point 30 pixels up. S.Pos is logical, so the point goes back through the inverse
        // mapping, and a mapping without an inverse leaves the position as it was.
        const QPointF End = Ref + QPointF(Width * std::cos(Rad), Width * std::sin(Rad));
        bool Invertible = false;
        const QTransform Back = FT.inverted(&Invertible);
        if (Invertible) S.Pos = Back.map(End);
    }
}

void TRasterSink::StretchBitmap(const TRect& Dest, const TBitmap& Source, const TRect& SourceRect,
                                std::uint32_t Rop) {
    // The bitmap is converted whole, then drawn over its box on the picture.
    if (!Ready() || Source.Empty()) return;
    // The source rectangle inside the bitmap, worked out in 64 bits (a record may give any).
    const long long L = std::max(0, std::min(SourceRect.Left, SourceRect.Right));
    const long long T = std::max(0, std::min(SourceRect.Top, SourceRect.Bottom));
    const long long R = std::min(Source.Width(), std::max(SourceRect.Left, SourceRect.Right));
    const long long B = std::min(Source.Height(), std::max(SourceRect.Top, SourceRect.Bottom));
    if (L >= R || T >= B) return;
    const QRect Src(int(L), int(T), int(R - L), int(B - T));
    QImage Image = ToQImage(Source).copy(Src);
    // Reversed edges on one side only mean a mirrored picture; reversed on both they cancel out. A
    // destination width of -100 with a source width of 50 flips, with -50 it does not.
    const bool FlipX = (Dest.Width() < 0) != (SourceRect.Width() < 0);
    const bool FlipY = (Dest.Height() < 0) != (SourceRect.Height() < 0);
    if (FlipX || FlipY) Image = Image.mirrored(FlipX, FlipY);
    const TRect Box = Normalized(Dest.Left, Dest.Top, Dest.Right, Dest.Bottom);
    FPainter.setCompositionMode(BlitMode(Rop));
    if (AxisAligned()) {
        // Whole device pixels, so that a bitmap drawn at its size is copied pixel for pixel.
        const QPointF A = Map(TPoint{Box.Left, Box.Top}), B = Map(TPoint{Box.Right, Box.Bottom});
        const QRectF D = QRectF(A, B).normalized();
        // The second corner of a QRect is included, hence the -1: edges at 10.2 and 20.4 round to
        // 10 and 20 and cover columns 10 to 19, ten pixels.
        const QRect Target(
            QPoint(int(std::lround(D.left())), int(std::lround(D.top()))),
            QPoint(int(std::lround(D.right())) - 1, int(std::lround(D.bottom())) - 1));
        if (!Target.isEmpty() && Target.width() <= 1 << 20 && Target.height() <= 1 << 20) {
            QImage Out = Image;
            // Normalizing the target drops the direction of the axes, so where the mapping runs
            // backwards the image itself has to be mirrored.
            if (S.T.M11 < 0 || S.T.M22 < 0) Out = Image.mirrored(S.T.M11 < 0, S.T.M22 < 0);
            FPainter.drawImage(Target, Out);
        }
    } else {
        FPainter.save();
        // setTransform replaces the band's shift instead of adding to it, so the shift is appended
        // after FT. The restore brings back the shift alone, which the other methods count on.
        FPainter.setTransform(FT * QTransform::fromTranslate(0, -FOrigin));
        FPainter.drawImage(ToQRectF(Box), Image);
        FPainter.restore();
    }
    FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Rows of 32-bit pixels in one band: 64 MB, so that pictures up to 4096 x 4096 are drawn
// whole and the largest (32768 pixels wide) in 512 rows.
constexpr qsizetype BandBytes = qsizetype(64) << 20;

} // namespace

namespace {

// What a raster sink of its own bitmap keeps: its work (when none is given), the bitmap's paint
// target, which writes the pixels back after the sink's painter has ended, and the sink.
struct TRasterParts {
    // Members are destroyed in reverse order of declaration: first the sink, whose painter ends,
    // then the paint target, and the work last. Reordering them would let the target write back
    // while the painter is still active.
    std::unique_ptr<TDrawWork> Own;
    std::unique_ptr<TPaintTarget> Paint;
    std::unique_ptr<TRasterSink> Sink;
};

// The sink metered; the parts outlive the meter and end in the order above, reversed.
class TKeptRasterSink final : private TRasterParts, public TMeteredSink {
public:
    // TRasterParts must stay the first base: it is then built before TMeteredSink, which binds to
    // *Sink, and destroyed after it. Sink here is the moved-in member; Parts.Sink is already empty
    // by then.
    TKeptRasterSink(TRasterParts Parts, TDrawWork& Work)
        : TRasterParts(std::move(Parts)), TMeteredSink(*Sink, *Sink, Work) {}
};

} // namespace

std::unique_ptr<TMetafileSink> CreateRasterSink(TBitmap& Target, const TRect& Clip,
                                                TDrawWork* Work) {
    TRasterParts Parts;
    Parts.Own = std::make_unique<TDrawWork>(Target.Width(), Target.Height());
    Parts.Paint = std::make_unique<TPaintTarget>(Target, true);
    Parts.Sink =
        std::make_unique<TRasterSink>(&Parts.Paint->Image(), Parts.Paint->Row(),
                                      Parts.Paint->Image().height(),
                                      QSize(Target.Width(), Target.Height()), Clip);
    // The reference is taken before Parts is moved. It stays valid because moving a unique_ptr
    // leaves the object it owns at the same address.
    TDrawWork& Charged = Work != nullptr ? *Work : *Parts.Own;
    return std::make_unique<TKeptRasterSink>(std::move(Parts), Charged);
}

namespace {

// Calls Band(first row, rows) for each band a picture of Size is drawn in, clipped to Clip:
// one for a bitmap drawn in place or small enough, else bands of BandBytes over Clip's rows.
void ForEachBand(QSize Size, const TRect& Clip, bool InPlace,
                 const std::function<void(int, int)>& Band) {
    // A picture 10000 pixels wide gets 67108864 / 40000 = 1677 rows to a band; if it is 5000 high
    // and the clip covers it, the bands have 1677, 1677 and 1646 rows. The max guards against
    // dividing by a width of 0.
    const qsizetype BandRows = BandBytes / (qsizetype(std::max(1, Size.width())) * 4);
    if (InPlace || BandRows >= Size.height()) {
        Band(0, Size.height());
        return;
    }
    // Bands start at the clip's first row, and rows above it are skipped. The last band may reach
    // below the clip but not below the picture. If the clip holds no rows, Band is not called
    // here.
    const int Top = std::clamp(Clip.Top, 0, Size.height());
    const int Bottom = std::clamp(Clip.Bottom, Top, Size.height());
    // A row that alone is larger than BandBytes still gets a band of one row; with 0 rows the loop
    // below would not advance.
    const int Rows = int(std::max<qsizetype>(1, BandRows));
    for (int Row = Top; Row < Bottom; Row += Rows)
        Band(Row, std::min(Rows, Size.height() - Row));
}

} // namespace

void MeterBanded(int Width, int Height, const TRect& Clip, TDrawWork& Work,
                 const std::function<void(TMetafileSink&)>& Play) {
    const QSize Size(Width, Height);
    // Play runs once for each band with a new sink, so state starts afresh while the charges add
    // up in the one Work. Without an image the sink only follows positions, mapping and clip,
    // which it also hands to the meter as its device.
    ForEachBand(Size, Clip, false, [&](int Row, int Rows) {
        TRasterSink Sink(nullptr, Row, Rows, Size, Clip);
        TMeteredSink Meter(Sink, Sink, Work);
        Play(Meter);
    });
}

void DrawBanded(TBitmap& Target, const TRect& Clip, TDrawWork& Work,
                const std::function<void(TMetafileSink&)>& Play) {
    if (Target.Empty()) return;
    const QSize Size(Target.Width(), Target.Height());
    // One buffer for all bands.
    std::vector<std::uint8_t> Memory;
    ForEachBand(Size, Clip, TPaintTarget::InPlace(Target, true), [&](int Row, int Rows) {
        // The first band is never smaller than those after it, so the buffer is sized once and
        // then reused.
        if (Memory.empty()) Memory.resize(std::size_t(Size.width()) * 4 * std::size_t(Rows));
        // The sink ends (and its painter with it) before the band is written back.
        TPaintTarget Band(Target, true, Row, Rows, Memory.data());
        TRasterSink Sink(&Band.Image(), Band.Row(), Band.Image().height(), Size, Clip);
        TMeteredSink Meter(Sink, Sink, Work);
        Play(Meter);
    });
}

} // namespace mirel
