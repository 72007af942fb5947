// The raster sink: device-context calls drawn with QPainter on a 32-bit working image.
//
// Geometry is mapped to device pixels here, and drawn with an identity painter transform,
// so that pens, fonts and pattern brushes are sized in device pixels as a classic device
// context sizes them: a pen narrower than a pixel still draws one pixel, a font is set at
// its size on the device (however small or large the logical units), patterns are aligned
// to the device. Clipping is kept as a region of device pixels. Rectangles and ellipses lose
// their right and bottom edge, lines are aliased.
#include "platform/metafile/RasterSink.h"

#include "platform/raster/Bitmap.h"
#include "platform/raster/PaintTarget.h"
#include "platform/raster/QtGeometry.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <cmath>
#include <numbers>
#include <vector>

namespace mirel {
namespace {

// Largest font drawn, in device pixels: beyond this a glyph cache would only waste memory.
constexpr double MaxFontPixels = 4096;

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
    TRasterSink(TBitmap& Target, const TRect& Clip) : FTarget(Target, true) {
        if (!FTarget.Valid()) return;
        FPainter.begin(&FTarget.Image());
        FBaseClip = QRegion(Clip.Left, Clip.Top, Clip.Width(), Clip.Height()) &
                    QRegion(0, 0, FTarget.Image().width(), FTarget.Image().height());
        S.Clip = FBaseClip;
        FPainter.setClipRegion(S.Clip);
        FT = ToQTransform(S.T);
    }
    ~TRasterSink() override {
        if (FPainter.isActive()) FPainter.end();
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
        S.Pos = QPointF(P.X, P.Y);
        if (FInPath) FPath.moveTo(Map(S.Pos));
    }
    void LineTo(TPoint P) override {
        const QPointF To(P.X, P.Y);
        QPainterPath Line;
        Line.moveTo(Map(S.Pos));
        Line.lineTo(Map(To));
        S.Pos = To;
        AddOrStroke(Line, true);
    }
    void Polyline(std::span<const TPoint> Points) override {
        if (Points.size() < 2) return;
        AddOrStroke(OpenPath(Points, 0, false), false);
    }
    void PolylineTo(std::span<const TPoint> Points) override {
        if (Points.empty()) return;
        QPainterPath Path;
        Path.moveTo(Map(S.Pos));
        for (TPoint P : Points)
            Path.lineTo(Map(P));
        S.Pos = QPointF(Points.back().X, Points.back().Y);
        AddOrStroke(Path, true);
    }
    void PolyBezier(std::span<const TPoint> Points) override {
        if (Points.size() < 4) return;
        QPainterPath Path;
        Path.moveTo(Map(Points[0]));
        Beziers(Path, Points.subspan(1));
        AddOrStroke(Path, false);
    }
    void PolyBezierTo(std::span<const TPoint> Points) override {
        if (Points.size() < 3) return;
        QPainterPath Path;
        Path.moveTo(Map(S.Pos));
        Beziers(Path, Points);
        const TPoint Last = Points[Points.size() / 3 * 3 - 1];
        S.Pos = QPointF(Last.X, Last.Y);
        AddOrStroke(Path, true);
    }
    void Polygon(std::span<const TPoint> Points) override {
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
        FillAndStroke(Figures(Points, Counts, true));
    }
    void PolyPolyline(std::span<const TPoint> Points, std::span<const int> Counts) override {
        AddOrStroke(Figures(Points, Counts, false), false);
    }
    void Rectangle(const TRect& Box) override {
        QPainterPath Path;
        if (AxisAligned())
            Path.addRect(DeviceBox(Box));
        else
            Path.addPolygon(FT.map(QPolygonF(ToQRectF(Box))));
        Path.closeSubpath();
        FillAndStroke(Path);
    }
    void RoundRect(const TRect& Box, int CornerWidth, int CornerHeight) override {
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
        if (!Ready()) return;
        const QPointF D = Map(P);
        FPainter.fillRect(QRectF(std::floor(D.x()), std::floor(D.y()), 1, 1), ToQColor(Color));
    }
    void TextOut(const TTextRun& Run) override;

    void PatBlt(const TRect& Dest, std::uint32_t Rop) override {
        if (!Ready()) return;
        const QPainterPath Path = BoxPath(Dest);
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
        if (!Ready()) return;
        const TLogBrush Saved = S.Brush;
        S.Brush = Brush;
        FPainter.setClipRegion(S.Clip & Region(Rects));
        FPainter.fillRect(FTarget.Image().rect(), this->Brush());
        FPainter.setClipRegion(S.Clip);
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
        QPainterPath Path = FPath;
        Path.setFillRule(ToQFillRule(S.Fill));
        FPath = QPainterPath();
        Combine(QRegion(Path.toFillPolygon().toPolygon(), ToQFillRule(S.Fill)), Mode);
    }
    void IntersectClipRect(const TRect& R) override { Combine(ClipBox(R), TRegionMode::And); }
    void ExcludeClipRect(const TRect& R) override { Combine(ClipBox(R), TRegionMode::Diff); }
    void SelectClipRegion(std::span<const TRect> Rects, TRegionMode Mode) override {
        if (Rects.empty() && Mode == TRegionMode::Copy) {
            S.Clip = FBaseClip;
            ApplyClip();
            return;
        }
        Combine(Region(Rects), Mode);
    }

private:
    bool Ready() { return FPainter.isActive() && S.Rop2 != R2Nop; }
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
    QRegion ClipBox(const TRect& R) const {
        if (AxisAligned()) {
            const QPointF A = Map(TPoint{R.Left, R.Top}), B = Map(TPoint{R.Right, R.Bottom});
            const QRectF D = QRectF(A, B).normalized();
            return QRegion(
                QRect(QPoint(int(std::lround(D.left())), int(std::lround(D.top()))),
                      QPoint(int(std::lround(D.right())) - 1, int(std::lround(D.bottom())) - 1)));
        }
        return QRegion(BoxPath(R).toFillPolygon().toPolygon());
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
        if (FPainter.isActive()) FPainter.setClipRegion(S.Clip);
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
        Q.setWidthF(Thin ? 0 : std::min(Width, 1e5));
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
            Done = ThinLine(FTarget.Image(), Round(Prev), Round(E), Color, Clip);
        }
        FPainter.begin(&FTarget.Image());
        FPainter.setClipRegion(S.Clip);
        return Done;
    }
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

    TPaintTarget FTarget;
    QPainter FPainter;
    QRegion FBaseClip;
    TState S;
    QTransform FT;
    std::vector<TState> FStack;
    QPainterPath FPath;
    bool FInPath = false;
};

void TRasterSink::TextOut(const TTextRun& Run) {
    if (!Ready() || Run.Text.empty()) return;
    const TLogFont& F = S.Font;
    // The font at its size on the device, turned by the escapement and the mapping.
    const double ScaleY = std::hypot(S.T.M21, S.T.M22), ScaleX = std::hypot(S.T.M11, S.T.M12);
    double Height = F.Height == 0 ? -16 : F.Height * ScaleY;
    if (std::fabs(Height) < 1 || std::fabs(Height) > MaxFontPixels) return;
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
    if (!Ready() || Source.Empty()) return;
    const QRect Src =
        ToQRect(SourceRect).normalized().intersected(QRect(0, 0, Source.Width(), Source.Height()));
    if (Src.isEmpty()) return;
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
        FPainter.setTransform(FT);
        FPainter.drawImage(ToQRectF(Box), Image);
        FPainter.restore();
    }
    FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

} // namespace

std::unique_ptr<TMetafileSink> CreateRasterSink(TBitmap& Target, const TRect& Clip) {
    return std::make_unique<TRasterSink>(Target, Clip);
}

} // namespace mirel
