// What a raster sink holds between calls (its device-context values, current position,
// clipping, open path, saved states) and how it maps each call's geometry to device pixels.
// The drawing (RasterSink.cpp) changes it; the meter of the drawing's work (MeteredSink.cpp)
// only reads it before each call, and builds the same outlines the drawing then draws, so
// that what is charged is what is drawn. Internal to the raster sink.
#pragma once

#include "platform/metafile/MetafileSink.h"
#include "platform/raster/PaintTarget.h"
#include "platform/raster/QtGeometry.h"

#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace mirel {

// Widest pen drawn, in device pixels: Qt keeps its old width for a wider one.
constexpr double MaxPenPixels = 32767;

// Largest font drawn, in device pixels: beyond this a glyph cache would only waste memory.
constexpr double MaxFontPixels = 4096;

struct TRasterState : TDcValues {
    QPointF Pos;
    QRegion Clip;
};

class TRasterDevice {
public:
    // The rows Origin.. Origin + Rows of a picture of Size, clipped to Clip (picture pixels).
    TRasterDevice(int Origin, int Rows, QSize Size, const TRect& Clip) : FOrigin(Origin) {
        // The clipping is kept for the whole picture, so that every band draws alike, and
        // narrowed to the band's rows on the painter.
        FBaseClip = QRegion(Clip.Left, Clip.Top, Clip.Width(), Clip.Height()) &
                    QRegion(0, 0, Size.width(), Size.height());
        FBand = QRegion(0, Origin, Size.width(), Rows);
        FPictureHeight = Size.height();
        FClipBox = (FBaseClip & FBand).boundingRect();
        S.Clip = FBaseClip;
        FT = ToQTransform(S.T);
    }
    virtual ~TRasterDevice() = default;
    TRasterDevice(const TRasterDevice&) = delete;
    TRasterDevice& operator=(const TRasterDevice&) = delete;

    // The outline the meter has built for the call under way (null: none), so that the
    // drawing takes it instead of building it again; lent only for the length of one call.
    void LendOutline(QPainterPath* Path) { FLent = Path; }

    // Whether a call would draw pixels now: a painter on an image, and a raster operation
    // that changes them.
    virtual bool Ready() const = 0;

    const TRasterState& State() const { return S; }
    const QTransform& Transform() const { return FT; }
    // The open path (device pixels) while InPath.
    const QPainterPath& OpenFigures() const { return FPath; }
    bool InPath() const { return FInPath; }
    // The box of the clipping within the rows drawn.
    const QRect& ClipBoxOfRows() const { return FClipBox; }

    QPointF Map(QPointF P) const { return FT.map(P); }
    QPointF Map(TPoint P) const { return FT.map(QPointF(P.X, P.Y)); }
    bool AxisAligned() const { return S.T.M12 == 0 && S.T.M21 == 0; }
    double Scale() const { return std::sqrt(std::fabs(S.T.M11 * S.T.M22 - S.T.M12 * S.T.M21)); }

    // The outlines of the drawing calls in device pixels.
    QPainterPath LinePath(TPoint To) const {
        QPainterPath Line;
        Line.moveTo(Map(S.Pos));
        Line.lineTo(Map(QPointF(To.X, To.Y)));
        return Line;
    }
    QPainterPath OpenPath(std::span<const TPoint> Points, std::size_t From, bool Close) const {
        QPainterPath Path;
        Path.moveTo(Map(Points[From]));
        for (std::size_t I = From + 1; I < Points.size(); ++I)
            Path.lineTo(Map(Points[I]));
        if (Close) Path.closeSubpath();
        return Path;
    }
    // From the current position through Points.
    QPainterPath PolylineToPath(std::span<const TPoint> Points) const {
        QPainterPath Path;
        Path.moveTo(Map(S.Pos));
        for (TPoint P : Points)
            Path.lineTo(Map(P));
        return Path;
    }
    QPainterPath PolyBezierPath(std::span<const TPoint> Points) const {
        QPainterPath Path;
        Path.moveTo(Map(Points[0]));
        Beziers(Path, Points.subspan(1));
        return Path;
    }
    QPainterPath PolyBezierToPath(std::span<const TPoint> Points) const {
        QPainterPath Path;
        Path.moveTo(Map(S.Pos));
        Beziers(Path, Points);
        return Path;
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
    QPainterPath RectanglePath(const TRect& Box) const {
        QPainterPath Path;
        if (AxisAligned())
            Path.addRect(DeviceBox(Box));
        else
            Path.addPolygon(FT.map(QPolygonF(ToQRectF(Box))));
        Path.closeSubpath();
        return Path;
    }
    QPainterPath RoundRectPath(const TRect& Box, int CornerWidth, int CornerHeight) const {
        QPainterPath Path;
        if (AxisAligned()) {
            const double Sx = std::fabs(S.T.M11), Sy = std::fabs(S.T.M22);
            Path.addRoundedRect(DeviceBox(Box), CornerWidth * Sx / 2, CornerHeight * Sy / 2);
        } else {
            Path.addRoundedRect(ToQRectF(Box), CornerWidth / 2.0, CornerHeight / 2.0);
            Path = FT.map(Path);
        }
        return Path;
    }
    QPainterPath EllipsePath(const TRect& Box) const {
        QPainterPath Path;
        if (AxisAligned()) {
            Path.addEllipse(DeviceBox(Box));
        } else {
            Path.addEllipse(ToQRectF(Box));
            Path = FT.map(Path);
        }
        return Path;
    }
    // An arc, chord or pie in logical units (empty when it draws nothing).
    QPainterPath LogicalArc(TArcKind Kind, const TRect& Box, TPoint Start, TPoint End) const {
        return ArcPath(Kind, Box, Start, End, S.Clockwise, S.Pos);
    }
    QPainterPath BoxPath(const TRect& Box) const {
        QPainterPath Path;
        Path.addPolygon(FT.map(QPolygonF(ToQRectF(Box))));
        Path.closeSubpath();
        return Path;
    }
    // A box in device pixels without its right and bottom edge (axis-aligned mappings).
    QRectF DeviceBox(const TRect& Box) const {
        const QPointF A = Map(TPoint{Box.Left, Box.Top}), B = Map(TPoint{Box.Right, Box.Bottom});
        QRectF R = QRectF(A, B).normalized();
        R.setWidth(std::max(0.0, R.width() - 1));
        R.setHeight(std::max(0.0, R.height() - 1));
        return R;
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

protected:
    // The outline lent for this call, or the one Build makes.
    template <class TBuild>
    QPainterPath Outline(TBuild Build) const {
        return FLent != nullptr ? std::move(*FLent) : Build();
    }
    void Beziers(QPainterPath& Path, std::span<const TPoint> Points) const {
        for (std::size_t I = 0; I + 2 < Points.size(); I += 3)
            Path.cubicTo(Map(Points[I]), Map(Points[I + 1]), Map(Points[I + 2]));
    }

    int FOrigin;
    QRegion FBaseClip;
    // The rows of the picture drawn; the box of the base clipping within them.
    QRegion FBand;
    int FPictureHeight = 0;
    QRect FClipBox;
    TRasterState S;
    QTransform FT;
    std::vector<TRasterState> FStack;
    QPainterPath FPath;
    bool FInPath = false;
    QPainterPath* FLent = nullptr;
};

} // namespace mirel
