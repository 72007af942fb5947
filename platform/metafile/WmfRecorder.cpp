/*
 * Writes drawing calls as WMF records. Since no transform is recorded, points are mapped through
 * S.T and multiplied by Units before they are stored, and pens and fonts are sized when they are
 * created. Records are appended to one buffer between Begin and End, and Finish, called last, puts
 * the headers in front of them. Shapes that WMF cannot express, such as curves and turned boxes,
 * are flattened to polygons or polylines. Between BeginPath and EndPath most shapes gather in Path
 * instead, and the fill, stroke and clip calls then turn it into records and empty it.
 */
#include "platform/metafile/WmfRecorder.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Charsets.h"
#include "platform/formats/BmpCodec.h"
#include "platform/metafile/WmfRecords.h"
#include "platform/raster/Bitmap.h"
#include "platform/raster/PaintTarget.h"

#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace mirel {

// The buffer and drawing state behind the recorder. Pos is kept in logical units but Path in WMF
// units, so a point must be mapped on its way from one to the other and never twice.
struct TWmfRecorder::TImpl {
    TByteWriter Out;
    // Where the open record's size field lies. There is one such field, so a record must be ended
    // before the next begins.
    std::size_t RecordStart = 0;
    // The longest record so far in 16-bit words, which the file header has to state.
    std::uint32_t MaxRecord = 0;
    // WMF units per picture pixel.
    int Units = 16;
    // The current position before mapping, so that it follows a later change of the transform.
    QPointF Pos;
    QPainterPath Path;
    bool InPath = false;

    // The size is written as zero and patched by End, when the length is known.
    void Begin(TWmfRecord Function) {
        RecordStart = Out.Size();
        Out.U32(0);
        Out.U16(std::uint16_t(Function));
    }
    // Pads the record to a whole word, then stores its size in words, header included: a LineTo
    // has 6 bytes of header and 4 of parameters, so its size is 5.
    void End() {
        Out.Align(2);
        const auto Words = std::uint32_t((Out.Size() - RecordStart) / 2);
        Out.Patch32(RecordStart, Words);
        MaxRecord = std::max(MaxRecord, Words);
    }
    // Writes a record made only of 16-bit numbers. Params go out in the order given, so callers
    // list them as the format stores them, usually last to first, with y before x.
    void Simple(TWmfRecord Function, std::initializer_list<int> Params) {
        Begin(Function);
        for (int P : Params)
            Out.I16(P);
        End();
    }
    // Rounds to a whole unit and holds the result in the 16-bit range, so a far point lands on the
    // edge, 40000 becoming 32767, rather than wrapping to the other side.
    static int Clamp(double V) { return int(std::clamp(std::nearbyint(V), -32768.0, 32767.0)); }
    void Point(QPointF P) { // x then y
        Out.I16(Clamp(P.x()));
        Out.I16(Clamp(P.y()));
    }
};

namespace {

constexpr double Pi = 3.14159265358979323846;

QTransform ToQTransform(const TXForm& X) {
    return QTransform(X.M11, X.M12, X.M21, X.M22, X.Dx, X.Dy);
}

} // namespace

TWmfRecorder::TWmfRecorder(int Width, int Height)
    : TRecorderBase(0, false), FWidth(std::clamp(Width, 0, 32767)),
      FHeight(std::clamp(Height, 0, 32767)), F(std::make_unique<TImpl>()) {
    // Units is halved until the longer side takes at most 16383 units, which leaves room in 16
    // bits for points outside the picture. A side of 1000 keeps 16 (16000 units), 1920 gets 8
    // (15360), and a side above 8191 ends at 1.
    while (F->Units > 1 && std::max(FWidth, FHeight) * F->Units > 16383)
        F->Units /= 2;
    // The window extent has an effect only in a mapping mode that lets it be set, so the mode
    // comes first.
    F->Simple(TWmfRecord::SetMapMode, {MmAnisotropic});
    F->Simple(TWmfRecord::SetWindowOrg, {0, 0});
    // The height comes first, as in other records that store y before x.
    F->Simple(TWmfRecord::SetWindowExt, {FHeight * F->Units, FWidth * F->Units});
}

TWmfRecorder::~TWmfRecorder() = default;

// Ends the records and returns the whole file: placeable header, standard header, records. It
// appends the end record to the buffer, so nothing may be recorded afterwards.
std::vector<std::uint8_t> TWmfRecorder::Finish() {
    F->Begin(TWmfRecord::Eof);
    F->End();
    TByteWriter H;
    H.U32(WmfPlaceableKey);
    H.U16(0);
    // The bounds are in picture pixels, with the resolution after them, while the window extent
    // covers the same area in the finer WMF units.
    H.I16(0);
    H.I16(0);
    H.I16(FWidth);
    H.I16(FHeight);
    H.U16(ScreenPixelsPerInch);
    H.U32(0);
    // The placeable header's checksum: its first ten words XORed.
    std::uint16_t Sum = 0;
    // Exactly the 20 bytes written so far are summed, so this has to happen before the checksum or
    // anything after it is added.
    TByteReader Words(H.Data(), "", "");
    for (int I = 0; I < 10; ++I)
        Sum ^= Words.U16();
    H.U16(Sum);
    H.U16(WmfMemoryMetafile);
    H.U16(WmfHeaderWords);
    H.U16(0x300);
    // The size in words of the standard header and the records, without the placeable header. With
    // nothing drawn, the three setup records take 4, 5 and 5 words and the end record 3, which
    // makes 26.
    H.U32(std::uint32_t(9 + F->Out.Size() / 2));
    H.U16(std::uint16_t(std::max(1, HandleCount())));
    H.U32(F->MaxRecord);
    H.U16(0);
    H.Bytes(F->Out.Data());
    return std::move(H.Data());
}

namespace {

// Points of the picture's grid in WMF units.
QPointF Unit(const TXForm& T, int Units, double X, double Y) {
    // Maps a logical point to the picture's pixels and then to WMF units. The result keeps its
    // fraction, and rounding waits until the value is written.
    double Dx, Dy;
    T.Map(X, Y, Dx, Dy);
    return QPointF(Dx * Units, Dy * Units);
}
QPointF Unit(const TXForm& T, int Units, TPoint P) {
    return Unit(T, Units, P.X, P.Y);
}

} // namespace

void TWmfRecorder::WriteCreate(TKind Kind, int Index) {
    (void)Index; // the reader puts each object in the lowest free slot, as the base does
    // The square root of the determinant is the mean scale of both axes and is not changed by
    // turning. With M11 = 2, M22 = 8 and 16 units the scale is 64, so a pen 3 wide becomes 192.
    const double Scale = std::sqrt(std::fabs(S.T.M11 * S.T.M22 - S.T.M12 * S.T.M21)) * F->Units;
    if (Kind == TKind::Pen) {
        const TLogPen& P = S.Pen;
        std::uint16_t Style = P.Style == TPenStyle::User ? 1 : std::uint16_t(P.Style);
        if (P.Cap == TPenCap::Square) Style |= 0x100;
        if (P.Cap == TPenCap::Flat) Style |= 0x200;
        if (P.Join == TPenJoin::Bevel) Style |= 0x1000;
        if (P.Join == TPenJoin::Miter) Style |= 0x2000;
        F->Begin(TWmfRecord::CreatePenIndirect);
        F->Out.U16(Style);
        // Width 0 stays 0, but a wider pen never shrinks below 1, or scaling down would change it
        // into a zero-width pen.
        F->Out.I16(P.Width == 0 ? 0 : std::max(1, TImpl::Clamp(P.Width * Scale)));
        // The width is stored as a point, of which readers use only x.
        F->Out.I16(0);
        F->Out.U32(std::uint32_t(P.Color));
    } else if (Kind == TKind::Brush) {
        const TLogBrush& B = S.Brush;
        // A pattern brush without a usable bitmap falls to the other branch and is written as a
        // solid brush of its colour.
        if (B.Style == TBrushStyle::Pattern && B.Pattern && !B.Pattern->Empty()) {
            std::size_t InfoSize = 0;
            const auto Dib = EncodePackedDib(*B.Pattern, InfoSize);
            F->Begin(TWmfRecord::DibCreatePatternBrush);
            F->Out.U16(5);
            F->Out.U16(0);
            F->Out.Bytes(Dib);
        } else {
            F->Begin(TWmfRecord::CreateBrushIndirect);
            F->Out.U16(B.Style == TBrushStyle::Null ? 1 : B.Style == TBrushStyle::Hatched ? 2 : 0);
            F->Out.U32(std::uint32_t(B.Color));
            F->Out.U16(std::uint16_t(B.Hatch));
        }
    } else {
        const TLogFont& Fo = S.Font;
        // Height and width are scaled by the lengths of the mapped y and x axes, which also holds
        // when the text is turned. A negative height keeps its sign and a width of 0 stays 0.
        const double ScaleY = std::hypot(S.T.M21, S.T.M22) * F->Units;
        const double ScaleX = std::hypot(S.T.M11, S.T.M12) * F->Units;
        // The turn of the x axis in tenths of a degree. Font angles run counter-clockwise while y
        // grows downwards, hence the minus: M11 = 0 with M12 = 1 is a clockwise quarter turn and
        // gives -900.
        const int Turn = int(std::lround(-std::atan2(S.T.M12, S.T.M11) * 1800 / Pi));
        F->Begin(TWmfRecord::CreateFontIndirect);
        // The font as the picture's grid sizes and turns it.
        TLogFont Mapped = Fo;
        Mapped.Height = TImpl::Clamp(Fo.Height * ScaleY);
        Mapped.Width = TImpl::Clamp(Fo.Width * ScaleX);
        Mapped.Escapement = Fo.Escapement + Turn;
        Mapped.Orientation = Fo.Orientation + Turn;
        WriteLogFont(F->Out, Mapped, false);
    }
    F->End();
}

// The record names only the slot, since the object in it tells the reader what is being selected.
void TWmfRecorder::WriteSelect(TKind Kind, int Index) {
    (void)Kind;
    F->Simple(TWmfRecord::SelectObject, {Index});
}
void TWmfRecorder::WriteDelete(int Index) {
    F->Simple(TWmfRecord::DeleteObject, {Index});
}
void TWmfRecorder::WriteSaveDC() {
    F->Simple(TWmfRecord::SaveDC, {});
}
void TWmfRecorder::WriteRestoreDC() {
    // A negative number counts back from the current level, so -1 undoes the latest SaveDC,
    // matching the single state the base takes from its stack.
    F->Simple(TWmfRecord::RestoreDC, {-1});
}

// Writes no record for the transform itself. Brushes are left alone because WriteCreate does not
// scale them. A saved state needs no such work when restored, since it brings back its transform
// together with the objects made under it.
void TWmfRecorder::SetTransform(const TXForm& Value) {
    // Objects are sized through the transform when created: a new transform makes the
    // selected ones anew.
    if (!Changed(S.T, Value)) return;
    const TLogPen Pen = S.Pen;
    const TLogFont Font = S.Font;
    if (!(Pen == TLogPen{})) {
        // Makes the stored pen differ from Pen; otherwise SelectPen would see no change and keep
        // the object sized for the old transform. SelectPen then puts the real value back.
        S.Pen.Width = -1;
        SelectPen(Pen);
    }
    if (!(Font == TLogFont{})) {
        // The same step for the font, with a height that no real font has.
        S.Font.Height = INT32_MIN;
        SelectFont(Font);
    }
}

void TWmfRecorder::SetTextColor(TColor Value) {
    if (Changed(S.TextColor, Value)) {
        F->Begin(TWmfRecord::SetTextColor);
        F->Out.U32(std::uint32_t(Value));
        F->End();
    }
}
void TWmfRecorder::SetBkColor(TColor Value) {
    if (Changed(S.BkColor, Value)) {
        F->Begin(TWmfRecord::SetBkColor);
        F->Out.U32(std::uint32_t(Value));
        F->End();
    }
}
void TWmfRecorder::SetBkMode(TBkMode Value) {
    if (Changed(S.BkMode, Value)) F->Simple(TWmfRecord::SetBkMode, {int(Value)});
}
void TWmfRecorder::SetTextAlign(std::uint32_t Value) {
    // The field has 16 bits, so only the low half is stored, though S keeps the whole value for
    // comparison.
    if (Changed(S.Align, Value)) F->Simple(TWmfRecord::SetTextAlign, {int(Value & 0xFFFF)});
}
void TWmfRecorder::SetTextCharExtra(int Value) {
    if (Changed(S.CharExtra, Value))
        F->Simple(TWmfRecord::SetTextCharExtra,
                  {TImpl::Clamp(Value * std::hypot(S.T.M11, S.T.M12) * F->Units)});
}
void TWmfRecorder::SetPolyFillMode(TFillMode Value) {
    if (Changed(S.Fill, Value)) F->Simple(TWmfRecord::SetPolyFillMode, {int(Value)});
}
void TWmfRecorder::SetROP2(int Value) {
    if (Changed(S.Rop2, Value)) F->Simple(TWmfRecord::SetROP2, {Value});
}
// WMF has no record for the direction, so it is only remembered, and Arc consults it to decide
// between an arc record and an outline.
void TWmfRecorder::SetArcDirection(bool Clockwise) {
    S.Clockwise = Clockwise;
}
void TWmfRecorder::SetMiterLimit(int Value) {
    S.MiterLimit = Value;
}

// Inside a path this starts a new figure and writes nothing. Pos is updated either way, because
// the To calls and BeginPath start from it.
void TWmfRecorder::MoveTo(TPoint P) {
    F->Pos = QPointF(P.X, P.Y);
    if (F->InPath) {
        F->Path.moveTo(Unit(S.T, F->Units, P));
        return;
    }
    const QPointF D = Unit(S.T, F->Units, P);
    F->Simple(TWmfRecord::MoveTo, {TImpl::Clamp(D.y()), TImpl::Clamp(D.x())});
}

void TWmfRecorder::LineTo(TPoint P) {
    F->Pos = QPointF(P.X, P.Y);
    const QPointF D = Unit(S.T, F->Units, P);
    if (F->InPath) {
        F->Path.lineTo(D);
        return;
    }
    F->Simple(TWmfRecord::LineTo, {TImpl::Clamp(D.y()), TImpl::Clamp(D.x())});
}

namespace {

// Figures in WMF units: closed ones as one poly-polygon, open ones as polylines.
void WriteFigures(TWmfRecorder::TImpl& F, const QList<QPolygonF>& Figures, bool Closed) {
    // Without figures no record is written, not even an empty one.
    if (Figures.isEmpty()) return;
    if (Closed) {
        // All closed figures share one record so that the fill mode applies to them together: an
        // inner figure can leave a hole, which separate polygons would paint over.
        F.Begin(TWmfRecord::PolyPolygon);
        F.Out.U16(std::uint16_t(Figures.size()));
        // The counts are capped at the same 32767 as the points below. The two limits must stay
        // equal, or a reader would split the points in the wrong places.
        for (const QPolygonF& P : Figures)
            F.Out.U16(std::uint16_t(std::min<qsizetype>(P.size(), 32767)));
        for (const QPolygonF& P : Figures)
            for (qsizetype I = 0; I < P.size() && I < 32767; ++I)
                F.Point(P[I]);
        F.End();
        return;
    }
    for (const QPolygonF& P : Figures) {
        F.Begin(TWmfRecord::Polyline);
        // Readers take this count as a signed number, so 32767 is the most one record can hold.
        F.Out.U16(std::uint16_t(std::min<qsizetype>(P.size(), 32767)));
        for (qsizetype I = 0; I < P.size() && I < 32767; ++I)
            F.Point(P[I]);
        F.End();
    }
}

// A shape given by its box is written as itself while the mapping keeps boxes upright, else
// (and inside a path) as the polygon of its outline; true when done here.
bool Outlined(TWmfRecorder::TImpl& F, const TXForm& T, const QPainterPath& Shape) {
    // A mirrored or stretched box is still upright; only the turning and shearing terms matter
    // here.
    if (!F.InPath && T.M12 == 0 && T.M21 == 0) return false;
    // The shape goes through the transform first and the unit scale second. Curves are flattened
    // after that, in WMF units, so their segments are finer than they would be in pixels.
    const QPainterPath Path =
        QTransform::fromScale(F.Units, F.Units).map(ToQTransform(T).map(Shape));
    if (F.InPath)
        F.Path.addPath(Path);
    else
        WriteFigures(F, Path.toSubpathPolygons(), true);
    return true;
}

// Builds a box's outline in logical units: Kind 0 is a rectangle, 1 an ellipse, anything else a
// rounded rectangle. Corner sizes are full diameters while Qt takes radii, so corners of 10 by 6
// are passed as 5 and 3.
QPainterPath Shape(const TRect& Box, int Kind, int CornerWidth = 0, int CornerHeight = 0) {
    QPainterPath Path;
    const QRectF R(Box.Left, Box.Top, Box.Width(), Box.Height());
    if (Kind == 0)
        Path.addRect(R);
    else if (Kind == 1)
        Path.addEllipse(R);
    else
        Path.addRoundedRect(R, CornerWidth / 2.0, CornerHeight / 2.0);
    return Path;
}

} // namespace

// Draws an open line without moving the current position. In a path it is added as a figure of its
// own, not joined to the one before.
void TWmfRecorder::Polyline(std::span<const TPoint> Points) {
    QPainterPath Path;
    if (Points.empty()) return;
    Path.moveTo(Unit(S.T, F->Units, Points[0]));
    for (TPoint P : Points.subspan(1))
        Path.lineTo(Unit(S.T, F->Units, P));
    if (F->InPath)
        F->Path.addPath(Path);
    else
        WriteFigures(*F, Path.toSubpathPolygons(), false);
}

void TWmfRecorder::PolylineTo(std::span<const TPoint> Points) {
    if (Points.empty()) return;
    if (F->InPath) {
        for (TPoint P : Points)
            F->Path.lineTo(Unit(S.T, F->Units, P));
    } else {
        // A polyline record does not start from the current position, so that point is put in
        // front of the others.
        std::vector<TPoint> All{TPoint{int(F->Pos.x()), int(F->Pos.y())}};
        All.insert(All.end(), Points.begin(), Points.end());
        Polyline(All);
    }
    F->Pos = QPointF(Points.back().X, Points.back().Y);
    // Nor does the record move the reader's position. Without this MoveTo a following LineTo would
    // start from the old point.
    if (!F->InPath) MoveTo(Points.back());
}

// Takes a start point and then three points for each curve. WMF has no curve record, so outside a
// path the curves are written as polylines.
void TWmfRecorder::PolyBezier(std::span<const TPoint> Points) {
    if (Points.size() < 4) return;
    QPainterPath Path;
    Path.moveTo(Unit(S.T, F->Units, Points[0]));
    // Points left over after the last full three are dropped: of 9 points, 0 to 6 make two curves
    // and the last two go unused.
    for (std::size_t I = 1; I + 2 < Points.size(); I += 3)
        Path.cubicTo(Unit(S.T, F->Units, Points[I]), Unit(S.T, F->Units, Points[I + 1]),
                     Unit(S.T, F->Units, Points[I + 2]));
    if (F->InPath)
        F->Path.addPath(Path);
    else
        WriteFigures(*F, Path.toSubpathPolygons(), false);
}

void TWmfRecorder::PolyBezierTo(std::span<const TPoint> Points) {
    if (Points.size() < 3) return;
    // Rounds down to whole curves, so 8 points count as 6. The new position must come from point N
    // - 1, the end of the last curve drawn, not from the last point passed.
    const std::size_t N = Points.size() / 3 * 3;
    if (F->InPath) {
        for (std::size_t I = 0; I + 2 < N; I += 3)
            F->Path.cubicTo(Unit(S.T, F->Units, Points[I]), Unit(S.T, F->Units, Points[I + 1]),
                            Unit(S.T, F->Units, Points[I + 2]));
        F->Pos = QPointF(Points[N - 1].X, Points[N - 1].Y);
        return;
    }
    std::vector<TPoint> All{TPoint{int(F->Pos.x()), int(F->Pos.y())}};
    All.insert(All.end(), Points.begin(), Points.begin() + std::ptrdiff_t(N));
    // With the current position in front there are N + 1 points, the start and threes that
    // PolyBezier expects.
    PolyBezier(All);
    MoveTo(Points[N - 1]);
}

void TWmfRecorder::Polygon(std::span<const TPoint> Points) {
    if (Points.size() < 2) return;
    QPolygonF P;
    for (TPoint X : Points)
        P << Unit(S.T, F->Units, X);
    if (F->InPath) {
        F->Path.addPolygon(P);
        // Adding a polygon to a path leaves it open, so the closing side has to be requested.
        F->Path.closeSubpath();
        return;
    }
    F->Begin(TWmfRecord::Polygon);
    F->Out.U16(std::uint16_t(std::min<qsizetype>(P.size(), 32767)));
    for (qsizetype I = 0; I < P.size() && I < 32767; ++I)
        F->Point(P[I]);
    F->End();
}

void TWmfRecorder::PolyPolygon(std::span<const TPoint> Points, std::span<const int> Counts) {
    QList<QPolygonF> Figures;
    std::size_t At = 0;
    for (int N : Counts) {
        // At never exceeds the number of points, so the subtraction cannot wrap. A count that is
        // negative or too large ends the list but keeps the figures before it: 7 points with
        // counts 3 and 5 give just the first triangle.
        if (N < 0 || std::size_t(N) > Points.size() - At) break;
        QPolygonF P;
        for (int I = 0; I < N; ++I)
            P << Unit(S.T, F->Units, Points[At + std::size_t(I)]);
        At += std::size_t(N);
        Figures << P;
    }
    if (F->InPath) {
        for (const QPolygonF& P : Figures) {
            F->Path.addPolygon(P);
            F->Path.closeSubpath();
        }
        return;
    }
    WriteFigures(*F, Figures, true);
}

// Each part goes through Polyline, which also handles paths and skips a part with no points.
void TWmfRecorder::PolyPolyline(std::span<const TPoint> Points, std::span<const int> Counts) {
    std::size_t At = 0;
    for (int N : Counts) {
        if (N < 0 || std::size_t(N) > Points.size() - At) break;
        Polyline(Points.subspan(At, std::size_t(N)));
        At += std::size_t(N);
    }
}

void TWmfRecorder::Rectangle(const TRect& Box) {
    if (Outlined(*F, S.T, Shape(Box, 0))) return;
    const QPointF A = Unit(S.T, F->Units, TPoint{Box.Left, Box.Top}),
                  B = Unit(S.T, F->Units, TPoint{Box.Right, Box.Bottom});
    // Boxes are stored bottom, right, top, left.
    F->Simple(TWmfRecord::Rectangle,
              {TImpl::Clamp(B.y()), TImpl::Clamp(B.x()), TImpl::Clamp(A.y()), TImpl::Clamp(A.x())});
}

void TWmfRecorder::RoundRect(const TRect& Box, int CornerWidth, int CornerHeight) {
    if (Outlined(*F, S.T, Shape(Box, 2, CornerWidth, CornerHeight))) return;
    const QPointF A = Unit(S.T, F->Units, TPoint{Box.Left, Box.Top}),
                  B = Unit(S.T, F->Units, TPoint{Box.Right, Box.Bottom});
    // The corner's height and width precede the box. They are sizes, so a mirroring transform must
    // not make them negative.
    F->Simple(TWmfRecord::RoundRect,
              {TImpl::Clamp(CornerHeight * std::fabs(S.T.M22) * F->Units),
               TImpl::Clamp(CornerWidth * std::fabs(S.T.M11) * F->Units), TImpl::Clamp(B.y()),
               TImpl::Clamp(B.x()), TImpl::Clamp(A.y()), TImpl::Clamp(A.x())});
}

void TWmfRecorder::Ellipse(const TRect& Box) {
    if (Outlined(*F, S.T, Shape(Box, 1))) return;
    const QPointF A = Unit(S.T, F->Units, TPoint{Box.Left, Box.Top}),
                  B = Unit(S.T, F->Units, TPoint{Box.Right, Box.Bottom});
    F->Simple(TWmfRecord::Ellipse,
              {TImpl::Clamp(B.y()), TImpl::Clamp(B.x()), TImpl::Clamp(A.y()), TImpl::Clamp(A.x())});
}

void TWmfRecorder::Arc(TArcKind Kind, const TRect& Box, TPoint Start, TPoint End) {
    // WMF arc records run counter-clockwise, so a clockwise arc has to be written as an outline,
    // like a turned one.
    const bool Upright = S.T.M12 == 0 && S.T.M21 == 0 && !S.Clockwise;
    if (Upright && !F->InPath && Kind != TArcKind::ArcTo) {
        const QPointF A = Unit(S.T, F->Units, TPoint{Box.Left, Box.Top}),
                      B = Unit(S.T, F->Units, TPoint{Box.Right, Box.Bottom});
        const QPointF P0 = Unit(S.T, F->Units, Start), P1 = Unit(S.T, F->Units, End);
        const TWmfRecord Function = Kind == TArcKind::Arc     ? TWmfRecord::Arc
                                    : Kind == TArcKind::Chord ? TWmfRecord::Chord
                                                              : TWmfRecord::Pie;
        // End point, start point, then the box, with y before x throughout.
        F->Simple(Function, {TImpl::Clamp(P1.y()), TImpl::Clamp(P1.x()), TImpl::Clamp(P0.y()),
                             TImpl::Clamp(P0.x()), TImpl::Clamp(B.y()), TImpl::Clamp(B.x()),
                             TImpl::Clamp(A.y()), TImpl::Clamp(A.x())});
        return;
    }
    // Otherwise the arc's outline, in logical units first.
    QPainterPath Path = ArcPath(Kind, Box, Start, End, S.Clockwise, F->Pos);
    if (Path.isEmpty()) return;
    // This has to precede the mapping below: the path is still in logical units here, as Pos must
    // be.
    if (Kind == TArcKind::ArcTo) F->Pos = Path.currentPosition();
    Path = QTransform::fromScale(F->Units, F->Units).map(ToQTransform(S.T).map(Path));
    if (F->InPath)
        F->Path.addPath(Path);
    else
        WriteFigures(*F, Path.toSubpathPolygons(),
                     Kind == TArcKind::Chord || Kind == TArcKind::Pie);
    // The outline was written as a polyline, which leaves the reader's position behind, so it is
    // moved to the arc's end.
    if (Kind == TArcKind::ArcTo && !F->InPath)
        MoveTo(TPoint{int(std::lround(F->Pos.x())), int(std::lround(F->Pos.y()))});
}

void TWmfRecorder::SetPixel(TPoint P, TColor Color) {
    const QPointF D = Unit(S.T, F->Units, P);
    F->Begin(TWmfRecord::SetPixel);
    F->Out.U32(std::uint32_t(Color));
    F->Out.I16(TImpl::Clamp(D.y()));
    F->Out.I16(TImpl::Clamp(D.x()));
    F->End();
}

void TWmfRecorder::TextOut(const TTextRun& Run) {
    // Text adds nothing to a path.
    if (F->InPath) return;
    const QPointF D = Unit(S.T, F->Units, Run.Reference);
    const double ScaleX = std::hypot(S.T.M11, S.T.M12) * F->Units;
    std::string Bytes;
    std::vector<int> Dx;
    // Characters are encoded one at a time to learn how many bytes each takes, since a WMF stores
    // an advance for every byte. The first byte carries the whole advance and the rest zero: 10 at
    // a scale of 16 becomes 160 and 0 for a double-byte character.
    for (std::size_t I = 0; I < Run.Text.size(); ++I) {
        const std::string Char =
            EncodeCharset(std::u16string_view(&Run.Text[I], 1), S.Font.CharSet);
        Bytes += Char;
        if (!Run.Dx.empty()) {
            Dx.push_back(I < Run.Dx.size() ? TImpl::Clamp(Run.Dx[I] * ScaleX) : 0);
            for (std::size_t K = 1; K < Char.size(); ++K)
                Dx.push_back(0);
        }
    }
    // Longer text is left out entirely. The test stands before Begin, so no half-written record
    // remains.
    if (Bytes.size() > 8192) return;
    F->Begin(TWmfRecord::ExtTextOut);
    F->Out.I16(TImpl::Clamp(D.y()));
    F->Out.I16(TImpl::Clamp(D.x()));
    // The count is of bytes, not of characters.
    F->Out.U16(std::uint16_t(Bytes.size()));
    // A reader decides by these two bits whether a rectangle follows, so the same masked value
    // must be written and tested.
    const std::uint16_t Options = std::uint16_t(Run.Options & (EtoOpaque | EtoClipped));
    F->Out.U16(Options);
    if (Options) {
        const QPointF A = Unit(S.T, F->Units, TPoint{Run.Rect.Left, Run.Rect.Top}),
                      B = Unit(S.T, F->Units, TPoint{Run.Rect.Right, Run.Rect.Bottom});
        // Unlike in the shape records the order is left, top, right, bottom. The minimum and
        // maximum keep it so when the transform mirrors.
        F->Out.I16(TImpl::Clamp(std::min(A.x(), B.x())));
        F->Out.I16(TImpl::Clamp(std::min(A.y(), B.y())));
        F->Out.I16(TImpl::Clamp(std::max(A.x(), B.x())));
        F->Out.I16(TImpl::Clamp(std::max(A.y(), B.y())));
    }
    F->Out.Bytes({reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size()});
    // An odd number of bytes is padded, because the advances start on a word.
    F->Out.Align(2);
    for (int V : Dx)
        F->Out.I16(V);
    F->End();
}

void TWmfRecorder::PatBlt(const TRect& Dest, std::uint32_t Rop) {
    if (S.T.M12 != 0 || S.T.M21 != 0) {
        // A turned block: its outline filled with the brush and no pen.
        SaveDC();
        TLogPen Null;
        Null.Style = TPenStyle::Null;
        SelectPen(Null);
        Rectangle(Dest);
        // Brings back the earlier pen without creating it again, as the saved state kept its slot,
        // and deletes a null pen made for this block.
        RestoreDC();
        return;
    }
    const QPointF A = Unit(S.T, F->Units, TPoint{Dest.Left, Dest.Top}),
                  B = Unit(S.T, F->Units, TPoint{Dest.Right, Dest.Bottom});
    F->Begin(TWmfRecord::PatBlt);
    F->Out.U32(Rop);
    F->Out.I16(TImpl::Clamp(B.y() - A.y()));
    F->Out.I16(TImpl::Clamp(B.x() - A.x()));
    F->Out.I16(TImpl::Clamp(A.y()));
    F->Out.I16(TImpl::Clamp(A.x()));
    F->End();
}

void TWmfRecorder::StretchBitmap(const TRect& Dest, const TBitmap& Source, const TRect& SourceRect,
                                 std::uint32_t Rop) {
    // Turned bitmaps are drawn upright in their bounding box.
    const QRectF Box =
        ToQTransform(S.T).mapRect(QRectF(Dest.Left, Dest.Top, Dest.Width(), Dest.Height()));
    // A mirrored bitmap starts at the far edge and has a negative size. With M11 = -1, Dx = 40 and
    // 16 units, a box from 10 to 30 maps onto itself and is written as x 480, width -320.
    const bool FlipX = S.T.M11 < 0 || Dest.Width() < 0, FlipY = S.T.M22 < 0 || Dest.Height() < 0;
    std::size_t InfoSize = 0;
    const auto Dib = EncodePackedDib(Source, InfoSize);
    const double U = F->Units;
    const int X = TImpl::Clamp((FlipX ? Box.right() : Box.left()) * U);
    const int Y = TImpl::Clamp((FlipY ? Box.bottom() : Box.top()) * U);
    const int W = TImpl::Clamp(Box.width() * U * (FlipX ? -1 : 1));
    const int H = TImpl::Clamp(Box.height() * U * (FlipY ? -1 : 1));
    F->Begin(TWmfRecord::StretchDib);
    F->Out.U32(Rop);
    F->Out.U16(0);
    F->Out.I16(SourceRect.Height());
    F->Out.I16(SourceRect.Width());
    // Source rows are counted from the bottom of the bitmap: rows 10 to 30 of 100 start at 70.
    F->Out.I16(Source.Height() - SourceRect.Bottom);
    F->Out.I16(SourceRect.Left);
    F->Out.I16(H);
    F->Out.I16(W);
    F->Out.I16(Y);
    F->Out.I16(X);
    // The bitmap comes last because it has no length of its own: it takes the rest of the record.
    F->Out.Bytes(Dib);
    F->End();
}

void TWmfRecorder::FillRegion(std::span<const TRect> Rects, const TLogBrush& Brush) {
    // Rectangles of the picture's grid, each a block filled with the brush.
    SaveDC();
    SelectBrush(Brush);
    for (const TRect& R : Rects) {
        F->Begin(TWmfRecord::PatBlt);
        F->Out.U32(RopPatCopy);
        // Only Units is applied here, not S.T. At 16 units a block 20 wide and 3 high at left 10,
        // top 5 is written as 48, 320, 80, 160.
        F->Out.I16(R.Height() * F->Units);
        F->Out.I16(R.Width() * F->Units);
        F->Out.I16(R.Top * F->Units);
        F->Out.I16(R.Left * F->Units);
        F->End();
    }
    RestoreDC();
}

// Drops any earlier path and starts at the current position, so a LineTo that comes first has a
// point to start from.
void TWmfRecorder::BeginPath() {
    F->Path = QPainterPath();
    F->Path.moveTo(Unit(S.T, F->Units, F->Pos.x(), F->Pos.y()));
    F->InPath = true;
}
// Path is kept for the fill, stroke or clip call that follows, while shapes drawn from now on
// become records again.
void TWmfRecorder::EndPath() {
    F->InPath = false;
}
void TWmfRecorder::AbortPath() {
    F->Path = QPainterPath();
    F->InPath = false;
}
void TWmfRecorder::CloseFigure() {
    if (F->InPath) F->Path.closeSubpath();
}

// A poly-polygon record draws outlines as well as interiors, so a null pen is selected for its
// duration. Figures left open are closed by the record.
void TWmfRecorder::FillPath() {
    F->InPath = false;
    SaveDC();
    TLogPen Null;
    Null.Style = TPenStyle::Null;
    SelectPen(Null);
    WriteFigures(*F, F->Path.toSubpathPolygons(), true);
    RestoreDC();
    F->Path = QPainterPath();
}

// Written as open lines, so the brush is not used and no closing side is added, except where
// CloseFigure already put one into the path.
void TWmfRecorder::StrokePath() {
    F->InPath = false;
    WriteFigures(*F, F->Path.toSubpathPolygons(), false);
    F->Path = QPainterPath();
}

void TWmfRecorder::StrokeAndFillPath() {
    F->InPath = false;
    WriteFigures(*F, F->Path.toSubpathPolygons(), true);
    F->Path = QPainterPath();
}

void TWmfRecorder::SelectClipPath(TRegionMode Mode) {
    F->InPath = false;
    // The path is already in WMF units, so unlike the other clipping calls this one multiplies by
    // nothing. It is emptied whatever the mode.
    const QRectF B = F->Path.boundingRect();
    F->Path = QPainterPath();
    if (Mode != TRegionMode::And && Mode != TRegionMode::Copy) return;
    F->Simple(TWmfRecord::IntersectClipRect, {TImpl::Clamp(B.bottom()), TImpl::Clamp(B.right()),
                                              TImpl::Clamp(B.top()), TImpl::Clamp(B.left())});
}

void TWmfRecorder::IntersectClipRect(const TRect& R) {
    // A turned rectangle is replaced by the upright box around it, as the record can hold no other
    // shape.
    const QRectF B = ToQTransform(S.T).mapRect(QRectF(R.Left, R.Top, R.Width(), R.Height()));
    const double U = F->Units;
    F->Simple(TWmfRecord::IntersectClipRect,
              {TImpl::Clamp(B.bottom() * U), TImpl::Clamp(B.right() * U), TImpl::Clamp(B.top() * U),
               TImpl::Clamp(B.left() * U)});
}

void TWmfRecorder::ExcludeClipRect(const TRect& R) {
    const QRectF B = ToQTransform(S.T).mapRect(QRectF(R.Left, R.Top, R.Width(), R.Height()));
    const double U = F->Units;
    F->Simple(TWmfRecord::ExcludeClipRect,
              {TImpl::Clamp(B.bottom() * U), TImpl::Clamp(B.right() * U), TImpl::Clamp(B.top() * U),
               TImpl::Clamp(B.left() * U)});
}

void TWmfRecorder::SelectClipRegion(std::span<const TRect> Rects, TRegionMode Mode) {
    // A WMF can narrow the clipping but not widen it again: regions that narrow it are
    // written as their bounding box, the others are left out.
    if (Rects.empty() || (Mode != TRegionMode::And && Mode != TRegionMode::Copy)) return;
    // Grows to the box around all the rectangles, gaps included: 0 to 10 and 20 to 30 give 0 to
    // 30.
    TRect B = Rects[0];
    for (const TRect& R : Rects)
        B = Rect(std::min(B.Left, R.Left), std::min(B.Top, R.Top), std::max(B.Right, R.Right),
                 std::max(B.Bottom, R.Bottom));
    const int U = F->Units;
    // The rectangles are in picture pixels and need only Units. Multiplying as double lets Clamp
    // see a large product before it could overflow an int.
    F->Simple(TWmfRecord::IntersectClipRect,
              {TImpl::Clamp(double(B.Bottom) * U), TImpl::Clamp(double(B.Right) * U),
               TImpl::Clamp(double(B.Top) * U), TImpl::Clamp(double(B.Left) * U)});
}

} // namespace mirel
