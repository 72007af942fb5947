/*
 * Builds an enhanced metafile in memory by turning drawing calls into EMF records appended to
 * FOut. A record is opened by Begin, filled field by field and closed by End, which patches in its
 * size and counts it; the helpers for points, boxes, bitmaps and regions write into the record
 * that is open. State setters compare against the tracked state S and write a record only on a
 * change, while pens, brushes and fonts go through the WriteCreate, WriteSelect and WriteDelete
 * hooks. Finish closes the stream and puts a header in front, because the header holds totals
 * known only at the end.
 */
#include "platform/metafile/EmfRecorder.h"

#include "platform/formats/BmpCodec.h"
#include "platform/raster/Bitmap.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace mirel {
namespace {

// The recording device: 96 dpi, whole millimetres.
constexpr int DeviceWidth = 1920, DeviceHeight = 1440, DeviceMmWidth = 508, DeviceMmHeight = 381;

// Combines line style, cap, join and pen type into one EMF pen style word. Round caps and joins
// add no bits, since zero means round. A geometric pen of style 0 with square caps and miter joins
// gives 0x10000 + 0x100 + 0x2000 = 0x12100. The style value indexes the table directly, so it must
// lie in 0 to 7.
std::uint32_t PenStyleBits(const TLogPen& P) {
    static const std::uint32_t Styles[] = {0, 1, 2, 3, 4, 5, 6, 7};
    std::uint32_t Bits = Styles[int(P.Style)];
    if (P.Cap == TPenCap::Square) Bits |= 0x100;
    if (P.Cap == TPenCap::Flat) Bits |= 0x200;
    if (P.Join == TPenJoin::Bevel) Bits |= 0x1000;
    if (P.Join == TPenJoin::Miter) Bits |= 0x2000;
    if (P.Geometric) Bits |= 0x10000;
    return Bits;
}

} // namespace

// Negative sizes are clamped to zero. The size is used only for the header's bounds and frame;
// drawing is not clipped to it.
TEmfRecorder::TEmfRecorder(int Width, int Height)
    : TRecorderBase(1, true), FWidth(std::max(Width, 0)), FHeight(std::max(Height, 0)) {}

// Call once, after the last drawing call: the closing record is appended to FOut and stays there.
// The header goes into a separate writer, and the recorded bytes are then copied in behind it.
std::vector<std::uint8_t> TEmfRecorder::Finish() {
    Begin(TEmfRecord::Eof); // EOF
    FOut.U32(0);
    // With no palette entries the record is 20 bytes long: 8 for type and size, then these three
    // fields. The last field repeats the record size, so that a reader can find the record from
    // the end of the file.
    FOut.U32(16);
    FOut.U32(20);
    End();
    TByteWriter H;
    const std::uint32_t HeaderSize = 108;
    H.U32(std::uint32_t(TEmfRecord::Header));
    H.U32(HeaderSize);
    H.I32(0);
    H.I32(0);
    // Bounds are inclusive, so a width of 100 is stored as 0 to 99, and a width of zero as 0 to
    // -1, an empty box.
    H.I32(FWidth - 1);
    H.I32(FHeight - 1);
    // The frame, inclusive, in hundredths of a millimetre.
    H.I32(0);
    H.I32(0);
    // At 96 pixels per inch, 960 pixels are 10 inches, or 25400 hundredths of a millimetre, stored
    // as 25399.
    H.I32(int(std::lround(FWidth * 2540.0 / ScreenPixelsPerInch)) - 1);
    H.I32(int(std::lround(FHeight * 2540.0 / ScreenPixelsPerInch)) - 1);
    H.U32(EmfSignature);
    H.U32(0x10000);
    H.U32(std::uint32_t(HeaderSize + FOut.Size()));
    // The header does not pass through Begin and End, so it is added to the count here. The end
    // record is already in FRecords.
    H.U32(FRecords + 1);
    // EMF reserves handle 0 for the metafile itself, so the count is at least 1 even when no
    // object was created.
    H.U16(std::uint16_t(std::max(1, HandleCount())));
    H.U16(0);
    H.U32(0); // description
    H.U32(0);
    H.U32(0); // palette entries
    H.I32(DeviceWidth);
    H.I32(DeviceHeight);
    H.I32(DeviceMmWidth);
    H.I32(DeviceMmHeight);
    H.U32(0); // pixel format
    H.U32(0);
    H.U32(0); // OpenGL
    // The device size again, in micrometres: 508 mm becomes 508000.
    H.I32(DeviceMmWidth * 1000);
    H.I32(DeviceMmHeight * 1000);
    H.Bytes(FOut.Data());
    return std::move(H.Data());
}

// Opens a record and leaves a zero where its size belongs. FRecordStart remembers one record only,
// so records must not nest: anything that writes records of its own has to run before Begin or
// after End.
void TEmfRecorder::Begin(TEmfRecord Type) {
    FRecordStart = FOut.Size();
    FOut.U32(std::uint32_t(Type));
    FOut.U32(0);
}

void TEmfRecorder::End() {
    // Pad before measuring, because an EMF record size must be a multiple of four and includes the
    // padding. This also keeps the start of the next record aligned.
    FOut.Align(4);
    FOut.Patch32(FRecordStart + 4, std::uint32_t(FOut.Size() - FRecordStart));
    ++FRecords;
}

void TEmfRecorder::Simple(TEmfRecord Type, std::uint32_t Value) {
    Begin(Type);
    FOut.U32(std::uint32_t(Value));
    End();
}

// Writes the inclusive bounding box of the points, which comes before the point data in the poly
// records.
void TEmfRecorder::Bounds(std::span<const TPoint> Points) {
    int L = INT_MAX, T = INT_MAX, R = INT_MIN, B = INT_MIN;
    for (TPoint P : Points) {
        L = std::min(L, P.X);
        T = std::min(T, P.Y);
        R = std::max(R, P.X);
        B = std::max(B, P.Y);
    }
    // Without points the loop leaves the INT_MAX and INT_MIN start values in place; write a zero
    // box instead.
    if (Points.empty()) L = T = R = B = 0;
    FOut.I32(L);
    FOut.I32(T);
    FOut.I32(R);
    FOut.I32(B);
}

void TEmfRecorder::Point(TPoint P) {
    FOut.I32(P.X);
    FOut.I32(P.Y);
}

void TEmfRecorder::Poly(TEmfRecord Type, std::span<const TPoint> Points) {
    Begin(Type);
    Bounds(Points);
    FOut.U32(std::uint32_t(Points.size()));
    for (TPoint P : Points)
        Point(P);
    End();
}

// Counts gives the number of points in each figure, and the points of all figures follow one
// another in a single list. The counts must add up to Points.size(); nothing here checks it.
void TEmfRecorder::PolyPoly(TEmfRecord Type, std::span<const TPoint> Points,
                            std::span<const int> Counts) {
    Begin(Type);
    Bounds(Points);
    FOut.U32(std::uint32_t(Counts.size()));
    FOut.U32(std::uint32_t(Points.size()));
    for (int N : Counts)
        FOut.U32(std::uint32_t(N));
    for (TPoint P : Points)
        Point(P);
    End();
}

// Leaves the record open so that callers can append further fields, such as corner sizes or arc
// ends. Each caller must call End itself.
void TEmfRecorder::BoxRecord(TEmfRecord Type, const TRect& Box) {
    Begin(Type);
    FOut.I32(Box.Left);
    FOut.I32(Box.Top);
    FOut.I32(Box.Right);
    FOut.I32(Box.Bottom);
}

// Takes the object's properties from S, so the new pen, brush or font must already be stored
// there. Index is the handle slot that later select and delete records refer to.
void TEmfRecorder::WriteCreate(TKind Kind, int Index) {
    if (Kind == TKind::Pen) {
        const TLogPen& P = S.Pen;
        // The short pen record has no room for dashes, and the cap, join and geometric bits are
        // not written to it. It is used only if the pen has no dash list, is round throughout, and
        // is geometric exactly when wider than 1. A geometric pen of width 1 therefore takes the
        // extended record.
        const bool Plain = P.Dashes.empty() && P.Cap == TPenCap::Round &&
                           P.Join == TPenJoin::Round && P.Geometric == (P.Width > 1);
        if (Plain) {
            Begin(TEmfRecord::CreatePen);
            FOut.U32(std::uint32_t(Index));
            // A plain pen wider than 1 carries the geometric bit 0x10000; the mask drops it and
            // keeps the line style.
            FOut.U32(PenStyleBits(P) & 0xFF);
            FOut.I32(P.Width);
            FOut.I32(0);
            FOut.U32(std::uint32_t(P.Color));
        } else {
            Begin(TEmfRecord::ExtCreatePen);
            FOut.U32(std::uint32_t(Index));
            for (int I = 0; I < 4; ++I)
                FOut.U32(0); // no pattern bitmap
            FOut.U32(PenStyleBits(P));
            FOut.U32(std::uint32_t(P.Width));
            FOut.U32(0); // solid brush
            FOut.U32(std::uint32_t(P.Color));
            FOut.U32(0);
            FOut.U32(std::uint32_t(P.Dashes.size()));
            for (std::uint32_t D : P.Dashes)
                FOut.U32(D);
        }
    } else if (Kind == TKind::Brush) {
        const TLogBrush& B = S.Brush;
        if (B.Style == TBrushStyle::Pattern && B.Pattern && !B.Pattern->Empty()) {
            // Offsets inside a record count from its first byte, so the position is taken before
            // Begin writes the type.
            const std::size_t Start = FOut.Size();
            Begin(B.MonoPattern ? TEmfRecord::CreateMonoBrush
                                : TEmfRecord::CreateDibPatternBrushPt);
            FOut.U32(std::uint32_t(Index));
            FOut.U32(0); // colours in the DIB
            // Four slots for the offset and size of the bitmap header and of its pixels, filled in
            // by Dib once they are known.
            const std::size_t OffsetsAt = FOut.Size();
            for (int I = 0; I < 4; ++I)
                FOut.U32(0);
            Dib(*B.Pattern, Start, OffsetsAt);
        } else {
            Begin(TEmfRecord::CreateBrushIndirect);
            FOut.U32(std::uint32_t(Index));
            // Style codes are 0 solid, 1 null and 2 hatched. A pattern brush whose bitmap is
            // missing or empty also ends up here and is written as solid in B.Color.
            FOut.U32(B.Style == TBrushStyle::Null ? 1 : B.Style == TBrushStyle::Hatched ? 2 : 0);
            FOut.U32(std::uint32_t(B.Color));
            FOut.U32(std::uint32_t(B.Hatch));
        }
    } else {
        const TLogFont& F = S.Font;
        Begin(TEmfRecord::ExtCreateFontIndirectW);
        FOut.U32(std::uint32_t(Index));
        WriteLogFont(FOut, F, true);
    }
    End();
}

// A negative index means that no created object is involved, so a stock object is selected, marked
// by the high bit in its handle. For pens and brushes the tracked style decides between the null
// object and the default one.
void TEmfRecorder::WriteSelect(TKind Kind, int Index) {
    std::uint32_t Handle = std::uint32_t(Index);
    if (Index < 0) {
        // Stock objects: the default or null pen and brush, the system font.
        TStockObject Stock = TStockObject::SystemFont;
        if (Kind == TKind::Pen)
            Stock = S.Pen.Style == TPenStyle::Null ? TStockObject::NullPen : TStockObject::BlackPen;
        else if (Kind == TKind::Brush)
            Stock = S.Brush.Style == TBrushStyle::Null ? TStockObject::NullBrush
                                                       : TStockObject::WhiteBrush;
        Handle = std::uint32_t(Stock) | EmfStockObjectBit;
    }
    Simple(TEmfRecord::SelectObject, Handle);
}

void TEmfRecorder::WriteDelete(int Index) {
    Simple(TEmfRecord::DeleteObject, std::uint32_t(Index));
}
void TEmfRecorder::WriteSaveDC() {
    Begin(TEmfRecord::SaveDC);
    End();
}
void TEmfRecorder::WriteRestoreDC() {
    // -1 restores the most recently saved state, relative to the current level.
    Simple(TEmfRecord::RestoreDC, std::uint32_t(-1));
}

// The six matrix values are kept as doubles but stored as 32-bit floats, so precision is lost in
// the file.
void TEmfRecorder::SetTransform(const TXForm& Value) {
    if (!Changed(S.T, Value)) return;
    Begin(TEmfRecord::SetWorldTransform);
    for (double V : {Value.M11, Value.M12, Value.M21, Value.M22, Value.Dx, Value.Dy})
        FOut.F32(float(V));
    End();
}

void TEmfRecorder::SetTextColor(TColor Value) {
    if (Changed(S.TextColor, Value)) Simple(TEmfRecord::SetTextColor, std::uint32_t(Value));
}
void TEmfRecorder::SetBkColor(TColor Value) {
    if (Changed(S.BkColor, Value)) Simple(TEmfRecord::SetBkColor, std::uint32_t(Value));
}
void TEmfRecorder::SetBkMode(TBkMode Value) {
    if (Changed(S.BkMode, Value)) Simple(TEmfRecord::SetBkMode, std::uint32_t(Value));
}
void TEmfRecorder::SetTextAlign(std::uint32_t Value) {
    if (Changed(S.Align, Value)) Simple(TEmfRecord::SetTextAlign, Value);
}
void TEmfRecorder::SetTextCharExtra(int Value) {
    // EMF has no record for it: the advances of each text carry the spacing.
    S.CharExtra = Value;
}
void TEmfRecorder::SetPolyFillMode(TFillMode Value) {
    if (Changed(S.Fill, Value)) Simple(TEmfRecord::SetPolyFillMode, std::uint32_t(Value));
}
void TEmfRecorder::SetROP2(int Value) {
    if (Changed(S.Rop2, Value)) Simple(TEmfRecord::SetROP2, std::uint32_t(Value));
}
void TEmfRecorder::SetArcDirection(bool Clockwise) {
    // EMF codes counterclockwise as 1 and clockwise as 2.
    if (Changed(S.Clockwise, Clockwise)) Simple(TEmfRecord::SetArcDirection, Clockwise ? 2 : 1);
}
void TEmfRecorder::SetMiterLimit(int Value) {
    if (Changed(S.MiterLimit, Value)) Simple(TEmfRecord::SetMiterLimit, std::uint32_t(Value));
}

void TEmfRecorder::MoveTo(TPoint P) {
    Begin(TEmfRecord::MoveToEx);
    Point(P);
    End();
}
void TEmfRecorder::LineTo(TPoint P) {
    Begin(TEmfRecord::LineTo);
    Point(P);
    End();
}
void TEmfRecorder::Polyline(std::span<const TPoint> Points) {
    Poly(TEmfRecord::Polyline, Points);
}
void TEmfRecorder::PolylineTo(std::span<const TPoint> Points) {
    Poly(TEmfRecord::PolylineTo, Points);
}
void TEmfRecorder::PolyBezier(std::span<const TPoint> Points) {
    Poly(TEmfRecord::PolyBezier, Points);
}
void TEmfRecorder::PolyBezierTo(std::span<const TPoint> Points) {
    Poly(TEmfRecord::PolyBezierTo, Points);
}
void TEmfRecorder::Polygon(std::span<const TPoint> Points) {
    Poly(TEmfRecord::Polygon, Points);
}
void TEmfRecorder::PolyPolygon(std::span<const TPoint> Points, std::span<const int> Counts) {
    PolyPoly(TEmfRecord::PolyPolygon, Points, Counts);
}
void TEmfRecorder::PolyPolyline(std::span<const TPoint> Points, std::span<const int> Counts) {
    PolyPoly(TEmfRecord::PolyPolyline, Points, Counts);
}
void TEmfRecorder::Rectangle(const TRect& Box) {
    BoxRecord(TEmfRecord::Rectangle, Box);
    End();
}
void TEmfRecorder::RoundRect(const TRect& Box, int CornerWidth, int CornerHeight) {
    BoxRecord(TEmfRecord::RoundRect, Box);
    FOut.I32(CornerWidth);
    FOut.I32(CornerHeight);
    End();
}
void TEmfRecorder::Ellipse(const TRect& Box) {
    BoxRecord(TEmfRecord::Ellipse, Box);
    End();
}
void TEmfRecorder::Arc(TArcKind Kind, const TRect& Box, TPoint Start, TPoint End) {
    // In the order of TArcKind.
    static const TEmfRecord Types[] = {TEmfRecord::Arc, TEmfRecord::ArcTo, TEmfRecord::Chord,
                                       TEmfRecord::Pie};
    BoxRecord(Types[int(Kind)], Box);
    Point(Start);
    Point(End);
    // The parameter End hides the method of the same name, hence the explicit this.
    this->End();
}
void TEmfRecorder::SetPixel(TPoint P, TColor Color) {
    Begin(TEmfRecord::SetPixelV);
    Point(P);
    FOut.U32(std::uint32_t(Color));
    End();
}

// Writes the fixed fields, then the UTF-16 text, then the optional advances. The advance offset
// depends on the text length, so its slot is patched afterwards.
void TEmfRecorder::TextOut(const TTextRun& Run) {
    const std::size_t Start = FOut.Size();
    Begin(TEmfRecord::ExtTextOutW);
    Point(Run.Reference); // bounds: not known without the font
    Point(Run.Reference);
    FOut.U32(1); // compatible graphics mode
    FOut.F32(0);
    FOut.F32(0);
    Point(Run.Reference);
    FOut.U32(std::uint32_t(Run.Text.size()));
    // The fixed part is 76 bytes: 8 for type and size, 16 bounds, 12 mode and scales, 8 reference
    // point, 12 length, offset and options, 16 rectangle, 4 advance offset. Adding a field before
    // the text means changing this number.
    const std::size_t OffString = 76;
    FOut.U32(std::uint32_t(OffString));
    FOut.U32(Run.Options);
    FOut.I32(Run.Rect.Left);
    FOut.I32(Run.Rect.Top);
    FOut.I32(Run.Rect.Right);
    FOut.I32(Run.Rect.Bottom);
    const std::size_t DxAt = FOut.Size();
    FOut.U32(0);
    for (char16_t C : Run.Text)
        FOut.U16(C);
    // Advances are 32-bit and must start aligned. Three characters end at 76 + 6 = 82, so the
    // advances begin at 84.
    FOut.Align(4);
    if (!Run.Dx.empty()) {
        FOut.Patch32(DxAt, std::uint32_t(FOut.Size() - Start));
        // One advance is written per UTF-16 unit whatever the length of Run.Dx: missing ones
        // become 0 and surplus ones are ignored. With an empty Run.Dx the offset stays 0.
        for (std::size_t I = 0; I < Run.Text.size(); ++I)
            FOut.I32(I < Run.Dx.size() ? Run.Dx[I] : 0);
    }
    End();
}

// Fills with the selected brush, using a bit-block record without a source bitmap. The source
// origin is zero and the source transform is the identity.
void TEmfRecorder::PatBlt(const TRect& Dest, std::uint32_t Rop) {
    Begin(TEmfRecord::BitBlt);
    FOut.I32(Dest.Left);
    FOut.I32(Dest.Top);
    // The bounds are inclusive, so one is taken off the right and bottom edges; the destination
    // below uses width and height.
    FOut.I32(Dest.Right - 1);
    FOut.I32(Dest.Bottom - 1);
    FOut.I32(Dest.Left);
    FOut.I32(Dest.Top);
    FOut.I32(Dest.Width());
    FOut.I32(Dest.Height());
    FOut.U32(Rop);
    FOut.I32(0);
    FOut.I32(0);
    for (float V : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f})
        FOut.F32(V);
    for (int I = 0; I < 6; ++I)
        FOut.U32(0); // background, usage, no bitmap
    End();
}

// Appends the bitmap to the open record and fills the four slots at OffsetsAt: header offset,
// header size, pixel offset, pixel size. RecordStart and OffsetsAt are positions in FOut, while
// the offsets stored are relative to the record.
void TEmfRecorder::Dib(const TBitmap& Bitmap, std::size_t RecordStart, std::size_t OffsetsAt) {
    std::size_t InfoSize = 0;
    const std::vector<std::uint8_t> Packed = EncodePackedDib(Bitmap, InfoSize);
    const std::size_t InfoAt = FOut.Size() - RecordStart;
    FOut.Bytes(std::span(Packed).first(InfoSize));
    // The padding may move the pixels away from the header, so BitsAt is measured after it. It is
    // counted in neither of the two sizes. With the header at 80 and an InfoSize of 40, the pixels
    // start at 120.
    FOut.Align(4);
    const std::size_t BitsAt = FOut.Size() - RecordStart;
    FOut.Bytes(std::span(Packed).subspan(InfoSize));
    FOut.Patch32(OffsetsAt, std::uint32_t(InfoAt));
    FOut.Patch32(OffsetsAt + 4, std::uint32_t(InfoSize));
    FOut.Patch32(OffsetsAt + 8, std::uint32_t(BitsAt));
    FOut.Patch32(OffsetsAt + 12, std::uint32_t(Packed.size() - InfoSize));
}

void TEmfRecorder::StretchBitmap(const TRect& Dest, const TBitmap& Source, const TRect& SourceRect,
                                 std::uint32_t Rop) {
    const std::size_t Start = FOut.Size();
    Begin(TEmfRecord::StretchDIBits);
    // The bounds need ordered edges. The destination fields further down use Dest as given, so a
    // reversed rectangle is not silently turned round.
    const TRect B = Normalized(Dest.Left, Dest.Top, Dest.Right, Dest.Bottom);
    FOut.I32(B.Left);
    FOut.I32(B.Top);
    FOut.I32(B.Right - 1);
    FOut.I32(B.Bottom - 1);
    FOut.I32(Dest.Left);
    FOut.I32(Dest.Top);
    // Source rows count from the bottom of the bottom-up DIB written.
    FOut.I32(SourceRect.Left);
    // For a source 100 rows high, a rectangle from row 10 to row 30 starts at 100 - 30 = 70.
    FOut.I32(Source.Height() - SourceRect.Bottom);
    FOut.I32(SourceRect.Width());
    FOut.I32(SourceRect.Height());
    const std::size_t OffsetsAt = FOut.Size();
    for (int I = 0; I < 4; ++I)
        FOut.U32(0);
    FOut.U32(0); // colours in the DIB
    FOut.U32(Rop);
    FOut.I32(Dest.Width());
    FOut.I32(Dest.Height());
    Dib(Source, Start, OffsetsAt);
    End();
}

// Writes the region data block: a 32-byte header with type 1 (rectangles), the count, the data
// size and the bounding box, then 16 bytes per rectangle. Callers announce 32 + 16 * count bytes
// beforehand, so two rectangles make 64; both places must change together.
void TEmfRecorder::RegionData(std::span<const TRect> Rects) {
    int L = INT_MAX, T = INT_MAX, R = INT_MIN, B = INT_MIN;
    for (const TRect& X : Rects) {
        L = std::min(L, X.Left);
        T = std::min(T, X.Top);
        R = std::max(R, X.Right);
        B = std::max(B, X.Bottom);
    }
    if (Rects.empty()) L = T = R = B = 0;
    FOut.U32(32);
    FOut.U32(1);
    FOut.U32(std::uint32_t(Rects.size()));
    FOut.U32(std::uint32_t(Rects.size() * 16));
    for (int V : {L, T, R, B})
        FOut.I32(V);
    for (const TRect& X : Rects)
        for (int V : {X.Left, X.Top, X.Right, X.Bottom})
            FOut.I32(V);
}

// The brush is selected between a save and a restore, so the caller's brush is current again
// afterwards. Selection comes before Begin because it may write records of its own.
void TEmfRecorder::FillRegion(std::span<const TRect> Rects, const TLogBrush& Brush) {
    SaveDC();
    SelectBrush(Brush);
    Begin(TEmfRecord::PaintRgn); // PAINTRGN with the brush selected
    // The bounds are left at zero; the region data carries its own bounding box.
    for (int I = 0; I < 4; ++I)
        FOut.I32(0);
    FOut.U32(std::uint32_t(32 + Rects.size() * 16));
    RegionData(Rects);
    End();
    RestoreDC();
}

void TEmfRecorder::BeginPath() {
    Begin(TEmfRecord::BeginPath), End();
}
void TEmfRecorder::EndPath() {
    Begin(TEmfRecord::EndPath), End();
}
void TEmfRecorder::AbortPath() {
    Begin(TEmfRecord::AbortPath), End();
}
void TEmfRecorder::CloseFigure() {
    Begin(TEmfRecord::CloseFigure), End();
}
void TEmfRecorder::FillPath() {
    Begin(TEmfRecord::FillPath);
    // The path's extent is not tracked here, so the bounds are written as zero, as in the other
    // path painting records.
    for (int I = 0; I < 4; ++I)
        FOut.I32(0);
    End();
}
void TEmfRecorder::StrokePath() {
    Begin(TEmfRecord::StrokePath);
    for (int I = 0; I < 4; ++I)
        FOut.I32(0);
    End();
}
void TEmfRecorder::StrokeAndFillPath() {
    Begin(TEmfRecord::StrokeAndFillPath);
    for (int I = 0; I < 4; ++I)
        FOut.I32(0);
    End();
}
void TEmfRecorder::SelectClipPath(TRegionMode Mode) {
    Simple(TEmfRecord::SelectClipPath, std::uint32_t(Mode));
}
void TEmfRecorder::IntersectClipRect(const TRect& R) {
    BoxRecord(TEmfRecord::IntersectClipRect, R);
    End();
}
void TEmfRecorder::ExcludeClipRect(const TRect& R) {
    BoxRecord(TEmfRecord::ExcludeClipRect, R);
    End();
}
void TEmfRecorder::SelectClipRegion(std::span<const TRect> Rects, TRegionMode Mode) {
    Begin(TEmfRecord::ExtSelectClipRgn);
    // Without rectangles the region size is 0 and no region header follows; the mode is still
    // written.
    if (Rects.empty()) {
        FOut.U32(0);
        FOut.U32(std::uint32_t(Mode));
    } else {
        FOut.U32(std::uint32_t(32 + Rects.size() * 16));
        FOut.U32(std::uint32_t(Mode));
        RegionData(Rects);
    }
    End();
}

} // namespace mirel
