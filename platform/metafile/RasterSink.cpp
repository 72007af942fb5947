// The raster sink: device-context calls drawn with QPainter on a 32-bit working image.
//
// Geometry is mapped to device pixels here, and drawn with an identity painter transform,
// so that pens, fonts and pattern brushes are sized in device pixels as a classic device
// context sizes them: a pen narrower than a pixel still draws one pixel, a font is set at
// its size on the device (however small or large the logical units), patterns are aligned
// to the device. Clipping is kept as a region of device pixels. Rectangles and ellipses lose
// their right and bottom edge, lines are aliased.
//
// Each call is charged to the drawing's work (TDrawWork) before it is drawn; a large bitmap
// that is not drawn in place is drawn band by band (DrawBanded), each band on a 32-bit image
// of its rows with the painter moved up by the band's first row.
#include "platform/metafile/RasterSink.h"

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

void TDrawWork::Charge(double Units) {
    FSpent += Units;
    if (!(FSpent <= Limit)) // a charge that is not a number trips it too
        throw ETooComplex("drawing it at " + std::to_string(FWidth) + " x " +
                          std::to_string(FHeight) + " pixels needs more than " +
                          std::to_string(std::llround(Limit / 1e6)) + " million units of work");
}

namespace {

// Widest pen drawn, in device pixels: Qt keeps its old width for a wider one.
constexpr double MaxPenPixels = 32767;

// Largest font drawn, in device pixels: beyond this a glyph cache would only waste memory.
constexpr double MaxFontPixels = 4096;

// What a drawing call costs, in work units (TDrawWork): measured on this kind of machine for
// the slowest case of each kind, so that the charge is never much below the real cost.
constexpr double CallWork = 100;        // any drawing call
constexpr double PointWork = 100;       // a point given to a call (mapped, kept in a path)
constexpr double CurveWork = 400;       // a curve flattened
constexpr double RowWork = 4;           // a scan line an edge crosses
constexpr double PairWork = 0.5;        // the square of the edges crossing a scan line
constexpr double PixelWork = 2;         // a pixel filled with a solid colour
constexpr double ThinPixelWork = 16;    // a pixel of a one-pixel line
constexpr double WideSegmentWork = 600; // a segment of a wide pen's outline, with its join
// A dash of a wide pen costs about 8 microseconds for each pixel of the pen's width (its
// caps), and 2 to 3 kilobytes until the whole outline is filled.
constexpr double DashWork = 20000;
constexpr double DashWidthWork = 8000;
constexpr double FarDashWork = 20;    // a dash outside the clipping, skipped by Qt
constexpr double BitmapPixelWork = 4; // a pixel of a bitmap decoded or converted
constexpr double TextWork = 20000;    // a font made and measured
constexpr double GlyphWork = 400;     // a character laid out

// How a path's outline is drawn: Qt fills it scan line by scan line, keeping the edges that
// cross each line in order, which costs about the square of their number on each line (a
// zigzag of a thousand wide segments crosses every line two thousand times).
struct TOutline {
    double Widen = 0;            // rows an edge reaches beyond its segment (half a pen's width)
    double Edges = 1;            // edges along each segment
    double JoinEdges = 0;        // edges at each point (joins of a wide pen)
    double DashRowsPerPixel = 0; // rows crossed by dash edges per pixel of length
};

// The figures of a path that its drawing costs: its length, the part of it inside a box,
// the scan lines its edges cross in that box and the sum of their squares on each line, its
// points and curves.
struct TPathFigures {
    double Length = 0, Inside = 0, Rows = 0, Crowd = 0, Points = 0, Curves = 0;
};
// The part of the segment A-B inside Box (Liang-Barsky), as a fraction range; false if none.
bool ClipSegment(QPointF A, QPointF B, const QRectF& Box, double& T0, double& T1) {
    T0 = 0;
    T1 = 1;
    const double Dx = B.x() - A.x(), Dy = B.y() - A.y();
    const double P[4] = {-Dx, Dx, -Dy, Dy};
    const double Q[4] = {A.x() - Box.left(), Box.right() - A.x(), A.y() - Box.top(),
                         Box.bottom() - A.y()};
    for (int I = 0; I < 4; ++I) {
        if (P[I] == 0) {
            if (Q[I] < 0) return false;
            continue;
        }
        const double T = Q[I] / P[I];
        if (P[I] < 0)
            T0 = std::max(T0, T);
        else
            T1 = std::min(T1, T);
        if (T0 > T1) return false;
    }
    return true;
}

TPathFigures Measure(const QPainterPath& Path, const QRectF& Box, const TOutline& O = {}) {
    TPathFigures F;
    // Edges crossing each row of the box (as differences from row to row), for rows the path
    // may reach; none for a box without bounds (regions are made without clipping).
    const QRectF Reach =
        Path.controlPointRect().adjusted(-O.Widen, -O.Widen, O.Widen, O.Widen) & Box;
    const bool Counted = Reach.isValid() && Reach.height() < 1 << 20;
    const double Top = Counted ? std::floor(Reach.top()) : 0;
    std::vector<double> Diff(Counted ? std::size_t(std::ceil(Reach.bottom()) - Top) + 2 : 0);
    auto Spread = [&](double Y0, double Y1, double Weight) {
        if (!Counted || Weight <= 0) return;
        const double Last = double(Diff.size() - 2);
        const double A = std::clamp(std::floor(std::min(Y0, Y1) - O.Widen) - Top, 0.0, Last);
        const double B = std::clamp(std::floor(std::max(Y0, Y1) + O.Widen) - Top, 0.0, Last);
        Diff[std::size_t(A)] += Weight;
        Diff[std::size_t(B) + 1] -= Weight;
    };
    QPointF At;
    auto Segment = [&](QPointF To) {
        const double Length = std::hypot(To.x() - At.x(), To.y() - At.y());
        F.Length += Length;
        double T0 = 0, T1 = 0;
        if (std::isfinite(Length) && ClipSegment(At, To, Box, T0, T1)) {
            const double Y0 = At.y() + (To.y() - At.y()) * T0;
            const double Y1 = At.y() + (To.y() - At.y()) * T1;
            const double Inside = Length * (T1 - T0);
            F.Inside += Inside;
            const double Rows = std::fabs(Y1 - Y0) + 2 * O.Widen + 1;
            Spread(Y0, Y1, O.Edges + O.DashRowsPerPixel * Inside / Rows);
            if (Box.contains(To)) Spread(To.y(), To.y(), O.JoinEdges);
        }
        At = To;
    };
    const int Count = Path.elementCount();
    F.Points = Count;
    for (int I = 0; I < Count; ++I) {
        const QPainterPath::Element E = Path.elementAt(I);
        if (E.isMoveTo()) {
            At = E;
        } else if (E.isCurveTo() && I + 2 < Count) {
            // The control polygon is never shorter than the curve.
            ++F.Curves;
            Segment(E);
            Segment(Path.elementAt(I + 1));
            Segment(Path.elementAt(I + 2));
            I += 2;
        } else {
            Segment(E);
        }
    }
    double Crossing = 0;
    for (std::size_t Row = 0; Row + 1 < Diff.size(); ++Row) {
        Crossing += Diff[Row];
        F.Rows += Crossing;
        F.Crowd += Crossing * Crossing;
    }
    return F;
}

double Area(const QRectF& R) {
    return R.isValid() ? R.width() * R.height() : 0;
}

struct TState : TDcValues {
    QPointF Pos;
    QRegion Clip;
};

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

class TRasterSink final : public TMetafileSink {
public:
    // Draws the rows Origin.. Origin + Rows of the picture (of Size) on Image, whose first
    // row is row Origin, or only charges Work without an image. Clip in picture pixels.
    TRasterSink(QImage* Image, int Origin, int Rows, QSize Size, const TRect& Clip, TDrawWork& Work)
        : FImage(Image), FOrigin(Origin), FWork(Work) {
        // The clipping is kept for the whole picture, so that every band draws alike, and
        // narrowed to the band's rows on the painter.
        FBaseClip = QRegion(Clip.Left, Clip.Top, Clip.Width(), Clip.Height()) &
                    QRegion(0, 0, Size.width(), Size.height());
        FBand = QRegion(0, Origin, Size.width(), Rows);
        FPictureHeight = Size.height();
        FClipBox = (FBaseClip & FBand).boundingRect();
        if (FImage != nullptr && !FImage->isNull()) BeginPainting();
        S.Clip = FBaseClip;
        ApplyClip();
        FT = ToQTransform(S.T);
    }
    ~TRasterSink() override {
        if (FPainter.isActive()) FPainter.end();
    }
    void Keep(std::unique_ptr<TPaintTarget> Target, std::unique_ptr<TDrawWork> Work) {
        FKeptTarget = std::move(Target);
        FKeptWork = std::move(Work);
    }

    void SaveDC() override { FStack.push_back(S); }
    void RestoreDC() override {
        if (FStack.empty()) return;
        S = FStack.back();
        FStack.pop_back();
        FT = ToQTransform(S.T);
        ApplyClip();
    }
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
        FWork.Charge(CallWork);
        S.Pos = QPointF(P.X, P.Y);
        if (FInPath) FPath.moveTo(Map(S.Pos));
    }
    void LineTo(TPoint P) override {
        FWork.Charge(CallWork);
        const QPointF To(P.X, P.Y);
        QPainterPath Line;
        Line.moveTo(Map(S.Pos));
        Line.lineTo(Map(To));
        S.Pos = To;
        AddOrStroke(Line, true);
    }
    void Polyline(std::span<const TPoint> Points) override {
        ChargePoints(Points.size());
        if (Points.size() < 2) return;
        AddOrStroke(OpenPath(Points, 0, false), false);
    }
    void PolylineTo(std::span<const TPoint> Points) override {
        ChargePoints(Points.size());
        if (Points.empty()) return;
        QPainterPath Path;
        Path.moveTo(Map(S.Pos));
        for (TPoint P : Points)
            Path.lineTo(Map(P));
        S.Pos = QPointF(Points.back().X, Points.back().Y);
        AddOrStroke(Path, true);
    }
    void PolyBezier(std::span<const TPoint> Points) override {
        ChargePoints(Points.size());
        if (Points.size() < 4) return;
        QPainterPath Path;
        Path.moveTo(Map(Points[0]));
        Beziers(Path, Points.subspan(1));
        AddOrStroke(Path, false);
    }
    void PolyBezierTo(std::span<const TPoint> Points) override {
        ChargePoints(Points.size());
        if (Points.size() < 3) return;
        QPainterPath Path;
        Path.moveTo(Map(S.Pos));
        Beziers(Path, Points);
        const TPoint Last = Points[Points.size() / 3 * 3 - 1];
        S.Pos = QPointF(Last.X, Last.Y);
        AddOrStroke(Path, true);
    }
    void Polygon(std::span<const TPoint> Points) override {
        ChargePoints(Points.size());
        if (Points.size() < 2) return;
        QPainterPath Path = OpenPath(Points, 0, true);
        FillAndStroke(Path);
    }
    // The figures of a poly-polygon or poly-polyline: Counts points each, as far as the
    // points go; figures of fewer than two points left out.
    QPainterPath Figures(std::span<const TPoint> Points, std::span<const int> Counts,
                         bool Closed) const {
        QPainterPath Path;
        std::size_t At = 0;
        for (int N : Counts) {
            if (std::size_t(N) > Points.size() - At) break;
            if (N >= 2) Path.addPath(OpenPath(Points.subspan(At, std::size_t(N)), 0, Closed));
            At += std::size_t(N);
        }
        return Path;
    }
    void PolyPolygon(std::span<const TPoint> Points, std::span<const int> Counts) override {
        ChargePoints(Points.size() + Counts.size());
        FillAndStroke(Figures(Points, Counts, true));
    }
    void PolyPolyline(std::span<const TPoint> Points, std::span<const int> Counts) override {
        ChargePoints(Points.size() + Counts.size());
        AddOrStroke(Figures(Points, Counts, false), false);
    }
    void Rectangle(const TRect& Box) override {
        ChargePoints(4);
        QPainterPath Path;
        if (AxisAligned())
            Path.addRect(DeviceBox(Box));
        else
            Path.addPolygon(FT.map(QPolygonF(ToQRectF(Box))));
        Path.closeSubpath();
        FillAndStroke(Path);
    }
    void RoundRect(const TRect& Box, int CornerWidth, int CornerHeight) override {
        ChargePoints(16);
        QPainterPath Path;
        if (AxisAligned()) {
            const double Sx = std::fabs(S.T.M11), Sy = std::fabs(S.T.M22);
            Path.addRoundedRect(DeviceBox(Box), CornerWidth * Sx / 2, CornerHeight * Sy / 2);
        } else {
            Path.addRoundedRect(ToQRectF(Box), CornerWidth / 2.0, CornerHeight / 2.0);
            Path = FT.map(Path);
        }
        FillAndStroke(Path);
    }
    void Ellipse(const TRect& Box) override {
        ChargePoints(16);
        QPainterPath Path;
        if (AxisAligned()) {
            Path.addEllipse(DeviceBox(Box));
        } else {
            Path.addEllipse(ToQRectF(Box));
            Path = FT.map(Path);
        }
        FillAndStroke(Path);
    }
    void Arc(TArcKind Kind, const TRect& Box, TPoint Start, TPoint End) override {
        ChargePoints(16);
        const QPainterPath Path = ArcPath(Kind, Box, Start, End, S.Clockwise, S.Pos);
        if (Path.isEmpty()) return;
        if (Kind == TArcKind::ArcTo) S.Pos = Path.currentPosition();
        QPainterPath Device = FT.map(Path);
        if (Kind == TArcKind::Chord || Kind == TArcKind::Pie) {
            FillAndStroke(Device);
        } else {
            AddOrStroke(Device, Kind == TArcKind::ArcTo);
        }
    }
    void SetPixel(TPoint P, TColor Color) override {
        FWork.Charge(CallWork);
        if (!Ready()) return;
        const QPointF D = Map(P);
        FPainter.fillRect(QRectF(std::floor(D.x()), std::floor(D.y()), 1, 1), ToQColor(Color));
    }
    void TextOut(const TTextRun& Run) override;

    void PatBlt(const TRect& Dest, std::uint32_t Rop) override {
        ChargePoints(4);
        const QPainterPath Path = BoxPath(Dest);
        ChargeFill(Path, Rop == RopPatCopy || Rop == RopPatInvert);
        if (!Ready()) return;
        switch (Rop) {
        case RopBlackness:
            FPainter.fillPath(Path, Qt::black);
            break;
        case RopWhiteness:
            FPainter.fillPath(Path, Qt::white);
            break;
        case RopDstInvert:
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
        ChargePoints(Rects.size());
        const QRegion Area = Region(Rects);
        FWork.Charge(mirel::Area(QRectF(Area.boundingRect() & FClipBox)) * PixelWork *
                     BrushFactor(Brush));
        if (!Ready()) return;
        const TLogBrush Saved = S.Brush;
        S.Brush = Brush;
        FPainter.setClipRegion(S.Clip & Area & FBand);
        FPainter.fillRect(QRect(0, FOrigin, FImage->width(), FImage->height()), this->Brush());
        ApplyClip();
        S.Brush = Saved;
    }

    void BeginPath() override {
        FPath = QPainterPath();
        FPath.moveTo(Map(S.Pos));
        FInPath = true;
    }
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
    void SelectClipPath(TRegionMode Mode) override {
        FInPath = false;
        // A region is made of the whole polygon, not only of its part on the picture.
        const TPathFigures F = Measure(FPath, QRectF(-1e300, -1e300, 2e300, 2e300));
        FWork.Charge(CallWork + F.Points * PointWork + F.Curves * CurveWork + F.Rows * RowWork);
        QPainterPath Path = FPath;
        Path.setFillRule(ToQFillRule(S.Fill));
        FPath = QPainterPath();
        Combine(QRegion(Path.toFillPolygon().toPolygon(), ToQFillRule(S.Fill)), Mode);
    }
    void Decoded(double Pixels) override { FWork.Charge(Pixels * BitmapPixelWork); }
    void IntersectClipRect(const TRect& R) override { Combine(ClipBox(R), TRegionMode::And); }
    void ExcludeClipRect(const TRect& R) override { Combine(ClipBox(R), TRegionMode::Diff); }
    void SelectClipRegion(std::span<const TRect> Rects, TRegionMode Mode) override {
        ChargePoints(Rects.size());
        if (Rects.empty() && Mode == TRegionMode::Copy) {
            S.Clip = FBaseClip;
            ApplyClip();
            return;
        }
        Combine(Region(Rects), Mode);
    }

private:
    bool Ready() { return FPainter.isActive() && S.Rop2 != R2Nop; }
    // The painter on the image, moved up to the band's rows.
    void BeginPainting() {
        FPainter.begin(FImage);
        if (FOrigin != 0) FPainter.translate(0, -FOrigin);
    }

    void ChargePoints(std::size_t Count) { FWork.Charge(CallWork + double(Count) * PointWork); }
    // Pattern and hatched brushes, and raster operations, cost more a pixel than a colour.
    static double BrushFactor(const TLogBrush& B) {
        return B.Style == TBrushStyle::Pattern || B.Style == TBrushStyle::Hatched ? 4 : 1;
    }
    void ChargeFill(const QPainterPath& Path, bool WithBrush) {
        if (WithBrush && S.Brush.Style == TBrushStyle::Null) return;
        const TPathFigures F = Measure(Path, QRectF(FClipBox));
        const QRectF Box = Path.controlPointRect() & QRectF(FClipBox);
        FWork.Charge(F.Curves * CurveWork + F.Rows * RowWork + F.Crowd * PairWork +
                     Area(Box) * PixelWork * (WithBrush ? BrushFactor(S.Brush) : 1) *
                         (S.Rop2 == R2CopyPen ? 1 : 2));
    }
    // The pen's width in device pixels as Pen() sets it (0: a one-pixel line).
    double PenPixels() const {
        const double Width = S.Pen.Width * Scale();
        return S.Pen.Width == 0 || Width < 1.5 ? 0 : std::min(Width, MaxPenPixels);
    }
    void ChargeStroke(const QPainterPath& Path) {
        const TLogPen& P = S.Pen;
        if (P.Style == TPenStyle::Null) return;
        const double W = PenPixels();
        const QRectF Clip = QRectF(FClipBox).adjusted(-W - 1, -W - 1, W + 1, W + 1);
        if (W == 0) {
            const TPathFigures F = Measure(Path, Clip, TOutline{0, 0, 0, 0});
            FWork.Charge(F.Curves * CurveWork + F.Inside * ThinPixelWork);
            return;
        }
        // The length of one round of the dash pattern in device pixels, and its dashes.
        double Period = 0, Pieces = 1;
        switch (P.Style) {
        case TPenStyle::Dash:
            Period = 4 * W;
            break;
        case TPenStyle::Dot:
            Period = 2 * W;
            break;
        case TPenStyle::DashDot:
            Period = 6 * W;
            Pieces = 2;
            break;
        case TPenStyle::DashDotDot:
            Period = 8 * W;
            Pieces = 3;
            break;
        case TPenStyle::User: {
            // As Pen() makes the pattern: in widths, at least a tenth, of even length.
            auto Length = [&](std::uint32_t D) {
                return std::max(0.1, double(D) / std::max(1, P.Width)) * W;
            };
            for (std::uint32_t D : P.Dashes)
                Period += Length(D);
            if (P.Dashes.size() % 2) Period += Length(P.Dashes.back());
            Pieces = double(P.Dashes.size() + 1) / 2;
            FWork.Charge(double(P.Dashes.size()) * PointWork);
            break;
        }
        default:
            break;
        }
        TOutline O{W / 2, 2, 4 + std::min(32.0, W / 4), 0};
        if (Period > 0) O = TOutline{W / 2, 0, 0, Pieces / Period * (4 * W + Period)};
        const TPathFigures F = Measure(Path, Clip, O);
        const QRectF Box = Path.controlPointRect().adjusted(-W, -W, W, W) & QRectF(FClipBox);
        double Work = F.Points * WideSegmentWork + F.Curves * CurveWork * (1 + W / 16) +
                      F.Rows * RowWork + F.Crowd * PairWork +
                      std::min(F.Inside * W, Area(Box)) * PixelWork;
        if (Period > 0)
            Work += (F.Length - F.Inside) / Period * Pieces * FarDashWork +
                    F.Inside / Period * Pieces * (DashWork + DashWidthWork * W);
        FWork.Charge(Work);
    }
    QPointF Map(QPointF P) const { return FT.map(P); }
    QPointF Map(TPoint P) const { return FT.map(QPointF(P.X, P.Y)); }
    bool AxisAligned() const { return S.T.M12 == 0 && S.T.M21 == 0; }
    double Scale() const { return std::sqrt(std::fabs(S.T.M11 * S.T.M22 - S.T.M12 * S.T.M21)); }

    // A box in device pixels without its right and bottom edge (axis-aligned mappings).
    QRectF DeviceBox(const TRect& Box) const {
        const QPointF A = Map(TPoint{Box.Left, Box.Top}), B = Map(TPoint{Box.Right, Box.Bottom});
        QRectF R = QRectF(A, B).normalized();
        R.setWidth(std::max(0.0, R.width() - 1));
        R.setHeight(std::max(0.0, R.height() - 1));
        return R;
    }
    QPainterPath BoxPath(const TRect& Box) const {
        QPainterPath Path;
        Path.addPolygon(FT.map(QPolygonF(ToQRectF(Box))));
        Path.closeSubpath();
        return Path;
    }
    QRegion ClipBox(const TRect& R) {
        FWork.Charge(CallWork);
        // Beyond the picture's pixels a clipping rectangle changes nothing, and its corners
        // would not fit a QRect.
        const QRectF Reach = QRectF(FBaseClip.boundingRect()).adjusted(-2, -2, 2, 2);
        if (AxisAligned()) {
            const QPointF A = Map(TPoint{R.Left, R.Top}), B = Map(TPoint{R.Right, R.Bottom});
            const QRectF D = QRectF(A, B).normalized() & Reach;
            if (D.isEmpty()) return QRegion();
            return QRegion(
                QRect(QPoint(int(std::lround(D.left())), int(std::lround(D.top()))),
                      QPoint(int(std::lround(D.right())) - 1, int(std::lround(D.bottom())) - 1)));
        }
        const QPainterPath Path = BoxPath(R);
        if (Reach.contains(Path.controlPointRect()))
            return QRegion(Path.toFillPolygon().toPolygon());
        QPainterPath Box;
        Box.addRect(Reach);
        return QRegion(Path.intersected(Box).toFillPolygon().toPolygon());
    }
    static QRegion Region(std::span<const TRect> Rects) {
        QRegion Result;
        std::vector<QRect> List;
        List.reserve(Rects.size());
        for (const TRect& R : Rects)
            if (R.Width() > 0 && R.Height() > 0)
                List.emplace_back(R.Left, R.Top, R.Width(), R.Height());
        Result.setRects(List.data(), int(List.size()));
        return Result;
    }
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
        if (FPainter.isActive()) FPainter.setClipRegion(FOrigin == 0 ? S.Clip : S.Clip & FBand);
    }

    QPainterPath OpenPath(std::span<const TPoint> Points, std::size_t From, bool Close) const {
        QPainterPath Path;
        Path.moveTo(Map(Points[From]));
        for (std::size_t I = From + 1; I < Points.size(); ++I)
            Path.lineTo(Map(Points[I]));
        if (Close) Path.closeSubpath();
        return Path;
    }
    void Beziers(QPainterPath& Path, std::span<const TPoint> Points) const {
        for (std::size_t I = 0; I + 2 < Points.size(); I += 3)
            Path.cubicTo(Map(Points[I]), Map(Points[I + 1]), Map(Points[I + 2]));
    }

    QColor RopColor(QColor C) const {
        if (S.Rop2 == R2Black) return Qt::black;
        if (S.Rop2 == R2White || S.Rop2 == R2Not) return Qt::white;
        return C;
    }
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
            for (std::uint32_t D : P.Dashes)
                Dashes.push_back(
                    std::max(0.1, Thin ? D * Scale() : double(D) / std::max(1, P.Width)));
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
            static const Qt::BrushStyle Styles[] = {Qt::HorPattern,   Qt::VerPattern,
                                                    Qt::FDiagPattern, Qt::BDiagPattern,
                                                    Qt::CrossPattern, Qt::DiagCrossPattern};
            return QBrush(RopColor(ToQColor(B.Color)), Styles[int(B.Hatch)]);
        }
        case TBrushStyle::Pattern: {
            if (!B.Pattern || B.Pattern->Empty()) return QBrush(ToQColor(B.Color));
            FWork.Charge(double(B.Pattern->Width()) * B.Pattern->Height() * BitmapPixelWork);
            QImage Tile = ToQImage(*B.Pattern);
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

    void FillAndStroke(QPainterPath Path) {
        if (FInPath) {
            FPath.addPath(Path);
            return;
        }
        ChargeFill(Path, true);
        ChargeStroke(Path);
        if (!Ready()) return;
        Path.setFillRule(ToQFillRule(S.Fill));
        SetRop();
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
        ChargeStroke(Path);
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
        if (S.Rop2 != R2CopyPen || S.Clip.rectCount() != 1) return false;
        if (P.Style != TPenStyle::Solid && P.Style != TPenStyle::InsideFrame) return false;
        if (!(P.Width == 0 || P.Width * Scale() < 1.5)) return false;
        for (int I = 0; I < Path.elementCount(); ++I)
            if (Path.elementAt(I).isCurveTo()) return false;
        const QColor Color = ToQColor(P.Color);
        const QRect Clip = S.Clip.boundingRect();
        auto Round = [](const QPointF& F) {
            return QPoint(int(std::clamp(std::floor(F.x() + 0.5), -1e9, 1e9)),
                          int(std::clamp(std::floor(F.y() + 0.5), -1e9, 1e9)));
        };
        FPainter.end();
        bool Done = true;
        for (int I = 1; I < Path.elementCount() && Done; ++I) {
            const auto E = Path.elementAt(I);
            if (!E.isLineTo()) continue;
            const auto Prev = Path.elementAt(I - 1);
            Done = ThinLine(*FImage, Round(Prev), Round(E), Color, Clip, FOrigin, FPictureHeight);
        }
        BeginPainting();
        ApplyClip();
        return Done;
    }
    void UsePath(bool Fill, bool Stroke) {
        FInPath = false;
        QPainterPath Path = FPath;
        FPath = QPainterPath();
        FWork.Charge(CallWork);
        if (Fill) ChargeFill(Path, true);
        if (Stroke) ChargeStroke(Path);
        if (!Ready()) return;
        Path.setFillRule(ToQFillRule(S.Fill));
        SetRop();
        if (Fill) FPainter.fillPath(Path, Brush());
        if (Stroke) FPainter.strokePath(Path, Pen());
        FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    std::unique_ptr<TPaintTarget> FKeptTarget;
    std::unique_ptr<TDrawWork> FKeptWork;
    QImage* FImage;
    int FOrigin;
    TDrawWork& FWork;
    QPainter FPainter;
    QRegion FBaseClip;
    // The rows of the picture this sink draws; the box of the base clipping within them.
    QRegion FBand;
    int FPictureHeight = 0;
    QRect FClipBox;
    TState S;
    QTransform FT;
    std::vector<TState> FStack;
    QPainterPath FPath;
    bool FInPath = false;
};

void TRasterSink::TextOut(const TTextRun& Run) {
    FWork.Charge(CallWork + double(Run.Text.size() + Run.Dx.size()) * PointWork);
    if (Run.Text.empty()) return;
    const TLogFont& F = S.Font;
    // The font at its size on the device, turned by the escapement and the mapping.
    const double ScaleY = std::hypot(S.T.M21, S.T.M22), ScaleX = std::hypot(S.T.M11, S.T.M12);
    double Height = F.Height == 0 ? -16 : F.Height * ScaleY;
    if (std::fabs(Height) < 1 || std::fabs(Height) > MaxFontPixels) return;
    // Each character may cover a square of the font's size (large glyphs are drawn as paths),
    // and the opaque box may cover the picture.
    const double Clip = Area(QRectF(FClipBox));
    FWork.Charge(TextWork +
                 double(Run.Text.size()) * (GlyphWork + std::min(Height * Height, Clip)) +
                 (Run.Options & EtoOpaque || S.BkMode == TBkMode::Opaque ? Clip * PixelWork : 0));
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
    for (qsizetype I = 0; I < Text.size(); ++I) {
        double Advance = I < qsizetype(Run.Dx.size())
                             ? Run.Dx[std::size_t(I)] * ScaleX
                             : M.horizontalAdvance(Text.at(I)) + S.CharExtra * ScaleX;
        X[std::size_t(I) + 1] = X[std::size_t(I)] + Advance;
    }
    const double Width = X.back();
    const bool UpdateCp = S.Align & TaUpdateCp;
    const QPointF Ref = UpdateCp ? Map(S.Pos) : Map(Run.Reference);
    double X0 = 0;
    if ((S.Align & TaHorizontalMask) == TaCenter)
        X0 = -Width / 2;
    else if ((S.Align & TaHorizontalMask) == TaRight)
        X0 = -Width;
    double Base = M.ascent();
    if ((S.Align & TaVerticalMask) == TaBaseline)
        Base = 0;
    else if ((S.Align & TaVerticalMask) == TaBottom)
        Base = -M.descent();
    const double Angle =
        -F.Escapement / 10.0 + std::atan2(S.T.M12, S.T.M11) * 180 / std::numbers::pi;

    FPainter.save();
    if (Run.Options & (EtoOpaque | EtoClipped)) {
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
            qsizetype N = Text.at(I).isHighSurrogate() && I + 1 < Text.size() ? 2 : 1;
            FPainter.drawText(QPointF(X0 + X[std::size_t(I)], Base), Text.mid(I, N));
            I += N - 1;
        }
    }
    FPainter.restore();
    if (UpdateCp) {
        const double Rad = Angle * std::numbers::pi / 180;
        const QPointF End = Ref + QPointF(Width * std::cos(Rad), Width * std::sin(Rad));
        bool Invertible = false;
        const QTransform Back = FT.inverted(&Invertible);
        if (Invertible) S.Pos = Back.map(End);
    }
}

void TRasterSink::StretchBitmap(const TRect& Dest, const TBitmap& Source, const TRect& SourceRect,
                                std::uint32_t Rop) {
    // The bitmap is converted whole, then drawn over its box on the picture.
    const QRectF Covered = FT.mapRect(QRectF(Dest.Left, Dest.Top, double(Dest.Right) - Dest.Left,
                                             double(Dest.Bottom) - Dest.Top)
                                          .normalized()) &
                           QRectF(FClipBox);
    FWork.Charge(CallWork + double(Source.Width()) * Source.Height() * BitmapPixelWork +
                 Area(Covered) * PixelWork * (AxisAligned() ? 4 : 8));
    if (!Ready() || Source.Empty()) return;
    // The source rectangle inside the bitmap, worked out in 64 bits (a record may give any).
    const long long L = std::max(0, std::min(SourceRect.Left, SourceRect.Right));
    const long long T = std::max(0, std::min(SourceRect.Top, SourceRect.Bottom));
    const long long R = std::min(Source.Width(), std::max(SourceRect.Left, SourceRect.Right));
    const long long B = std::min(Source.Height(), std::max(SourceRect.Top, SourceRect.Bottom));
    if (L >= R || T >= B) return;
    const QRect Src(int(L), int(T), int(R - L), int(B - T));
    QImage Image = ToQImage(Source).copy(Src);
    const bool FlipX = (Dest.Width() < 0) != (SourceRect.Width() < 0);
    const bool FlipY = (Dest.Height() < 0) != (SourceRect.Height() < 0);
    if (FlipX || FlipY) Image = Image.mirrored(FlipX, FlipY);
    const TRect Box = Normalized(Dest.Left, Dest.Top, Dest.Right, Dest.Bottom);
    FPainter.setCompositionMode(BlitMode(Rop));
    if (AxisAligned()) {
        // Whole device pixels, so that a bitmap drawn at its size is copied pixel for pixel.
        const QPointF A = Map(TPoint{Box.Left, Box.Top}), B = Map(TPoint{Box.Right, Box.Bottom});
        const QRectF D = QRectF(A, B).normalized();
        const QRect Target(
            QPoint(int(std::lround(D.left())), int(std::lround(D.top()))),
            QPoint(int(std::lround(D.right())) - 1, int(std::lround(D.bottom())) - 1));
        if (!Target.isEmpty() && Target.width() <= 1 << 20 && Target.height() <= 1 << 20) {
            QImage Out = Image;
            if (S.T.M11 < 0 || S.T.M22 < 0) Out = Image.mirrored(S.T.M11 < 0, S.T.M22 < 0);
            FPainter.drawImage(Target, Out);
        }
    } else {
        FPainter.save();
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

std::unique_ptr<TMetafileSink> CreateRasterSink(TBitmap& Target, const TRect& Clip,
                                                TDrawWork* Work) {
    // The sink keeps the bitmap's paint target (and its own work when none is given), which
    // writes the pixels back after the painter has ended.
    auto Own = std::make_unique<TDrawWork>(Target.Width(), Target.Height());
    auto Paint = std::make_unique<TPaintTarget>(Target, true);
    auto Sink = std::make_unique<TRasterSink>(
        &Paint->Image(), Paint->Row(), Paint->Image().height(),
        QSize(Target.Width(), Target.Height()), Clip, Work != nullptr ? *Work : *Own);
    Sink->Keep(std::move(Paint), std::move(Own));
    return Sink;
}

namespace {

// Calls Band(first row, rows) for each band a picture of Size is drawn in, clipped to Clip:
// one for a bitmap drawn in place or small enough, else bands of BandBytes over Clip's rows.
void ForEachBand(QSize Size, const TRect& Clip, bool InPlace,
                 const std::function<void(int, int)>& Band) {
    const qsizetype BandRows = BandBytes / (qsizetype(std::max(1, Size.width())) * 4);
    if (InPlace || BandRows >= Size.height()) {
        Band(0, Size.height());
        return;
    }
    const int Top = std::clamp(Clip.Top, 0, Size.height());
    const int Bottom = std::clamp(Clip.Bottom, Top, Size.height());
    const int Rows = int(std::max<qsizetype>(1, BandRows));
    for (int Row = Top; Row < Bottom; Row += Rows)
        Band(Row, std::min(Rows, Size.height() - Row));
}

} // namespace

void MeterBanded(int Width, int Height, const TRect& Clip, TDrawWork& Work,
                 const std::function<void(TMetafileSink&)>& Play) {
    const QSize Size(Width, Height);
    ForEachBand(Size, Clip, false, [&](int Row, int Rows) {
        TRasterSink Sink(nullptr, Row, Rows, Size, Clip, Work);
        Play(Sink);
    });
}

void DrawBanded(TBitmap& Target, const TRect& Clip, TDrawWork& Work,
                const std::function<void(TMetafileSink&)>& Play) {
    if (Target.Empty()) return;
    const QSize Size(Target.Width(), Target.Height());
    // One buffer for all bands.
    std::vector<std::uint8_t> Memory;
    ForEachBand(Size, Clip, TPaintTarget::InPlace(Target, true), [&](int Row, int Rows) {
        if (Memory.empty()) Memory.resize(std::size_t(Size.width()) * 4 * std::size_t(Rows));
        // The sink ends (and its painter with it) before the band is written back.
        TPaintTarget Band(Target, true, Row, Rows, Memory.data());
        TRasterSink Sink(&Band.Image(), Band.Row(), Band.Image().height(), Size, Clip, Work);
        Play(Sink);
    });
}

} // namespace mirel
