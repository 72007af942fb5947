// The meter of the raster sink: what each drawing call is charged before it is drawn.
//
// A call is charged for the pixels it may touch (its outline's box clipped to the rows
// drawn), the scan lines its edges cross and how crowded they are, the dashes a wide pen cuts
// it into, its points, and the bitmaps it converts; the figures come from the raster sink's
// own outlines (RasterDevice.h), measured before the call is passed on. Charges are made in
// the order the drawing would need them, so that the same calls run out of work at the same
// place whether the picture is drawn or only measured.
#include "platform/metafile/MeteredSink.h"

#include "platform/metafile/RasterDevice.h"
#include "platform/raster/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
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

// Pattern and hatched brushes, and raster operations, cost more a pixel than a colour.
double BrushFactor(const TLogBrush& B) {
    return B.Style == TBrushStyle::Pattern || B.Style == TBrushStyle::Hatched ? 4 : 1;
}

// The outline measured for a call lent to the drawing while the call is passed on.
class TLending {
public:
    TLending(TRasterDevice& Device, std::optional<QPainterPath>& Path) : FDevice(Device) {
        if (Path) FDevice.LendOutline(&*Path);
    }
    ~TLending() { FDevice.LendOutline(nullptr); }
    TLending(const TLending&) = delete;
    TLending& operator=(const TLending&) = delete;

private:
    TRasterDevice& FDevice;
};

} // namespace

void TMeteredSink::ChargePoints(std::size_t Count) {
    FWork.Charge(CallWork + double(Count) * PointWork);
}

void TMeteredSink::ChargeFill(const QPainterPath& Path, bool WithBrush) {
    const TRasterState& S = FDevice.State();
    if (WithBrush && S.Brush.Style == TBrushStyle::Null) return;
    const QRect& ClipBox = FDevice.ClipBoxOfRows();
    const TPathFigures F = Measure(Path, QRectF(ClipBox));
    const QRectF Box = Path.controlPointRect() & QRectF(ClipBox);
    FWork.Charge(F.Curves * CurveWork + F.Rows * RowWork + F.Crowd * PairWork +
                 Area(Box) * PixelWork * (WithBrush ? BrushFactor(S.Brush) : 1) *
                     (S.Rop2 == R2CopyPen ? 1 : 2));
}

// The pen's width in device pixels as the drawing sets it (0: a one-pixel line).
double TMeteredSink::PenPixels() const {
    const TLogPen& Pen = FDevice.State().Pen;
    const double Width = Pen.Width * FDevice.Scale();
    return Pen.Width == 0 || Width < 1.5 ? 0 : std::min(Width, MaxPenPixels);
}

void TMeteredSink::ChargeStroke(const QPainterPath& Path) {
    const TLogPen& P = FDevice.State().Pen;
    if (P.Style == TPenStyle::Null) return;
    const double W = PenPixels();
    const QRect& ClipBox = FDevice.ClipBoxOfRows();
    const QRectF Clip = QRectF(ClipBox).adjusted(-W - 1, -W - 1, W + 1, W + 1);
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
        // As the drawing makes the pattern: in widths, at least a tenth, of even length.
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
    const QRectF Box = Path.controlPointRect().adjusted(-W, -W, W, W) & QRectF(ClipBox);
    double Work = F.Points * WideSegmentWork + F.Curves * CurveWork * (1 + W / 16) +
                  F.Rows * RowWork + F.Crowd * PairWork +
                  std::min(F.Inside * W, Area(Box)) * PixelWork;
    if (Period > 0)
        Work += (F.Length - F.Inside) / Period * Pieces * FarDashWork +
                F.Inside / Period * Pieces * (DashWork + DashWidthWork * W);
    FWork.Charge(Work);
}

void TMeteredSink::ChargeBrush(const TLogBrush& B) {
    if (!FDevice.Ready() || B.Style != TBrushStyle::Pattern) return;
    if (!B.Pattern || B.Pattern->Empty()) return;
    FWork.Charge(double(B.Pattern->Width()) * B.Pattern->Height() * BitmapPixelWork);
}

void TMeteredSink::ChargeShape(const QPainterPath& Path) {
    if (FDevice.InPath()) return;
    ChargeFill(Path, true);
    ChargeStroke(Path);
    ChargeBrush(FDevice.State().Brush);
}

void TMeteredSink::ChargeLines(const QPainterPath& Path) {
    if (FDevice.InPath()) return;
    ChargeStroke(Path);
}

void TMeteredSink::ChargeOpenPath(bool Fill, bool Stroke) {
    const QPainterPath& Path = FDevice.OpenFigures();
    FWork.Charge(CallWork);
    if (Fill) ChargeFill(Path, true);
    if (Stroke) ChargeStroke(Path);
    if (Fill) ChargeBrush(FDevice.State().Brush);
}

void TMeteredSink::MoveTo(TPoint P) {
    FWork.Charge(CallWork);
    FInner.MoveTo(P);
}

void TMeteredSink::LineTo(TPoint P) {
    FWork.Charge(CallWork);
    std::optional<QPainterPath> Path;
    if (!FDevice.InPath()) {
        Path = FDevice.LinePath(P);
        ChargeLines(*Path);
    }
    const TLending Lend(FDevice, Path);
    FInner.LineTo(P);
}

void TMeteredSink::Polyline(std::span<const TPoint> Points) {
    ChargePoints(Points.size());
    std::optional<QPainterPath> Path;
    if (Points.size() >= 2 && !FDevice.InPath()) {
        Path = FDevice.OpenPath(Points, 0, false);
        ChargeLines(*Path);
    }
    const TLending Lend(FDevice, Path);
    FInner.Polyline(Points);
}

void TMeteredSink::PolylineTo(std::span<const TPoint> Points) {
    ChargePoints(Points.size());
    std::optional<QPainterPath> Path;
    if (!Points.empty() && !FDevice.InPath()) {
        Path = FDevice.PolylineToPath(Points);
        ChargeLines(*Path);
    }
    const TLending Lend(FDevice, Path);
    FInner.PolylineTo(Points);
}

void TMeteredSink::PolyBezier(std::span<const TPoint> Points) {
    ChargePoints(Points.size());
    std::optional<QPainterPath> Path;
    if (Points.size() >= 4 && !FDevice.InPath()) {
        Path = FDevice.PolyBezierPath(Points);
        ChargeLines(*Path);
    }
    const TLending Lend(FDevice, Path);
    FInner.PolyBezier(Points);
}

void TMeteredSink::PolyBezierTo(std::span<const TPoint> Points) {
    ChargePoints(Points.size());
    std::optional<QPainterPath> Path;
    if (Points.size() >= 3 && !FDevice.InPath()) {
        Path = FDevice.PolyBezierToPath(Points);
        ChargeLines(*Path);
    }
    const TLending Lend(FDevice, Path);
    FInner.PolyBezierTo(Points);
}

void TMeteredSink::Polygon(std::span<const TPoint> Points) {
    ChargePoints(Points.size());
    std::optional<QPainterPath> Path;
    if (Points.size() >= 2 && !FDevice.InPath()) {
        Path = FDevice.OpenPath(Points, 0, true);
        ChargeShape(*Path);
    }
    const TLending Lend(FDevice, Path);
    FInner.Polygon(Points);
}

void TMeteredSink::PolyPolygon(std::span<const TPoint> Points, std::span<const int> Counts) {
    ChargePoints(Points.size() + Counts.size());
    std::optional<QPainterPath> Path;
    if (!FDevice.InPath()) {
        Path = FDevice.Figures(Points, Counts, true);
        ChargeShape(*Path);
    }
    const TLending Lend(FDevice, Path);
    FInner.PolyPolygon(Points, Counts);
}

void TMeteredSink::PolyPolyline(std::span<const TPoint> Points, std::span<const int> Counts) {
    ChargePoints(Points.size() + Counts.size());
    std::optional<QPainterPath> Path;
    if (!FDevice.InPath()) {
        Path = FDevice.Figures(Points, Counts, false);
        ChargeLines(*Path);
    }
    const TLending Lend(FDevice, Path);
    FInner.PolyPolyline(Points, Counts);
}

void TMeteredSink::Rectangle(const TRect& Box) {
    ChargePoints(4);
    std::optional<QPainterPath> Path;
    if (!FDevice.InPath()) {
        Path = FDevice.RectanglePath(Box);
        ChargeShape(*Path);
    }
    const TLending Lend(FDevice, Path);
    FInner.Rectangle(Box);
}

void TMeteredSink::RoundRect(const TRect& Box, int CornerWidth, int CornerHeight) {
    ChargePoints(16);
    std::optional<QPainterPath> Path;
    if (!FDevice.InPath()) {
        Path = FDevice.RoundRectPath(Box, CornerWidth, CornerHeight);
        ChargeShape(*Path);
    }
    const TLending Lend(FDevice, Path);
    FInner.RoundRect(Box, CornerWidth, CornerHeight);
}

void TMeteredSink::Ellipse(const TRect& Box) {
    ChargePoints(16);
    std::optional<QPainterPath> Path;
    if (!FDevice.InPath()) {
        Path = FDevice.EllipsePath(Box);
        ChargeShape(*Path);
    }
    const TLending Lend(FDevice, Path);
    FInner.Ellipse(Box);
}

void TMeteredSink::Arc(TArcKind Kind, const TRect& Box, TPoint Start, TPoint End) {
    ChargePoints(16);
    if (!FDevice.InPath()) {
        const QPainterPath Path = FDevice.LogicalArc(Kind, Box, Start, End);
        if (!Path.isEmpty()) {
            const QPainterPath Device = FDevice.Transform().map(Path);
            if (Kind == TArcKind::Chord || Kind == TArcKind::Pie)
                ChargeShape(Device);
            else
                ChargeLines(Device);
        }
    }
    FInner.Arc(Kind, Box, Start, End);
}

void TMeteredSink::SetPixel(TPoint P, TColor Color) {
    FWork.Charge(CallWork);
    FInner.SetPixel(P, Color);
}

void TMeteredSink::TextOut(const TTextRun& Run) {
    FWork.Charge(CallWork + double(Run.Text.size() + Run.Dx.size()) * PointWork);
    if (!Run.Text.empty()) {
        const TRasterState& S = FDevice.State();
        // The font at its size on the device, as the drawing sets it.
        const double ScaleY = std::hypot(S.T.M21, S.T.M22);
        const double Height = S.Font.Height == 0 ? -16 : S.Font.Height * ScaleY;
        if (std::fabs(Height) >= 1 && std::fabs(Height) <= MaxFontPixels) {
            // Each character may cover a square of the font's size (large glyphs are drawn
            // as paths), and the opaque box may cover the picture.
            const double Clip = Area(QRectF(FDevice.ClipBoxOfRows()));
            FWork.Charge(
                TextWork + double(Run.Text.size()) * (GlyphWork + std::min(Height * Height, Clip)) +
                (Run.Options & EtoOpaque || S.BkMode == TBkMode::Opaque ? Clip * PixelWork : 0));
        }
    }
    FInner.TextOut(Run);
}

void TMeteredSink::PatBlt(const TRect& Dest, std::uint32_t Rop) {
    ChargePoints(4);
    std::optional<QPainterPath> Path = FDevice.BoxPath(Dest);
    ChargeFill(*Path, Rop == RopPatCopy || Rop == RopPatInvert);
    // Black, white and inverting need no brush.
    if (Rop != RopBlackness && Rop != RopWhiteness && Rop != RopDstInvert)
        ChargeBrush(FDevice.State().Brush);
    const TLending Lend(FDevice, Path);
    FInner.PatBlt(Dest, Rop);
}

void TMeteredSink::StretchBitmap(const TRect& Dest, const TBitmap& Source,
                                 const TRect& SourceRect, std::uint32_t Rop) {
    // The bitmap is converted whole, then drawn over its box on the picture.
    const QRectF Covered =
        FDevice.Transform().mapRect(QRectF(Dest.Left, Dest.Top, double(Dest.Right) - Dest.Left,
                                           double(Dest.Bottom) - Dest.Top)
                                        .normalized()) &
        QRectF(FDevice.ClipBoxOfRows());
    FWork.Charge(CallWork + double(Source.Width()) * Source.Height() * BitmapPixelWork +
                 Area(Covered) * PixelWork * (FDevice.AxisAligned() ? 4 : 8));
    FInner.StretchBitmap(Dest, Source, SourceRect, Rop);
}

void TMeteredSink::FillRegion(std::span<const TRect> Rects, const TLogBrush& Brush) {
    ChargePoints(Rects.size());
    const QRegion Area = TRasterDevice::Region(Rects);
    FWork.Charge(mirel::Area(QRectF(Area.boundingRect() & FDevice.ClipBoxOfRows())) * PixelWork *
                 BrushFactor(Brush));
    ChargeBrush(Brush);
    FInner.FillRegion(Rects, Brush);
}

void TMeteredSink::FillPath() {
    ChargeOpenPath(true, false);
    FInner.FillPath();
}

void TMeteredSink::StrokePath() {
    ChargeOpenPath(false, true);
    FInner.StrokePath();
}

void TMeteredSink::StrokeAndFillPath() {
    ChargeOpenPath(true, true);
    FInner.StrokeAndFillPath();
}

void TMeteredSink::SelectClipPath(TRegionMode Mode) {
    // A region is made of the whole polygon, not only of its part on the picture.
    const TPathFigures F =
        Measure(FDevice.OpenFigures(), QRectF(-1e300, -1e300, 2e300, 2e300));
    FWork.Charge(CallWork + F.Points * PointWork + F.Curves * CurveWork + F.Rows * RowWork);
    FInner.SelectClipPath(Mode);
}

void TMeteredSink::IntersectClipRect(const TRect& R) {
    FWork.Charge(CallWork);
    FInner.IntersectClipRect(R);
}

void TMeteredSink::ExcludeClipRect(const TRect& R) {
    FWork.Charge(CallWork);
    FInner.ExcludeClipRect(R);
}

void TMeteredSink::SelectClipRegion(std::span<const TRect> Rects, TRegionMode Mode) {
    ChargePoints(Rects.size());
    FInner.SelectClipRegion(Rects, Mode);
}

void TMeteredSink::Decoded(double Pixels) {
    FWork.Charge(Pixels * BitmapPixelWork);
    FInner.Decoded(Pixels);
}

} // namespace mirel
