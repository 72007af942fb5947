// The WMF records: 16-bit logical coordinates, parameters mostly stored last to first.
//
// Every record is read through its own byte reader, so no parameter is read outside the
// record; a record whose parameters contradict its size (a count larger than the points
// present, a bitmap larger than its data) is skipped and playback goes on. Escapes and
// records the player does not know are skipped; nothing in a file is ever run.
#include "platform/metafile/PlayerContext.h"
#include "platform/metafile/RecordTable.h"
#include "platform/metafile/WmfRecords.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Charsets.h"
#include "platform/base/Exceptions.h"
#include "platform/formats/DibReader.h"

#include <memory>

namespace mirel {
namespace {

int S16(TByteReader& R) {
    return R.I16();
}

// A point among a record's parameters: y first.
TPoint YX(TByteReader& R) {
    const int Y = S16(R);
    const int X = S16(R);
    return {X, Y};
}

// Rectangles are stored bottom, right, top, left.
TRect BoxBRTL(TByteReader& R) {
    const int B = S16(R), Rt = S16(R), T = S16(R), L = S16(R);
    return Normalized(L, T, Rt, B);
}

// Count points of a poly record: x first.
std::vector<TPoint> Points(TByteReader& R, std::size_t Count) {
    TByteReader Pairs(R.Bytes(Count * 4), "", "");
    std::vector<TPoint> P(Count);
    for (TPoint& Point : P) {
        const int X = Pairs.I16();
        Point = {X, Pairs.I16()};
    }
    return P;
}

// The counts of a poly-polygon, N 16-bit numbers; Total gets their sum.
std::vector<int> PolyCounts(TByteReader& R, std::size_t N, std::size_t& Total) {
    TByteReader Numbers(R.Bytes(N * 2), "", "");
    std::vector<int> Counts(N);
    Total = 0;
    for (int& Count : Counts) {
        Count = Numbers.U16();
        Total += std::size_t(Count);
    }
    return Counts;
}

TColor Color(TByteReader& R) {
    return ColorRef(R.U32());
}

} // namespace

// Pen style bits shared with the EMF records.
TLogPen PenFromStyle(std::uint32_t Style, int Width, TColor C) {
    TLogPen P;
    const std::uint32_t Kind = Style & PsStyleMask;
    P.Style = Kind == PsAlternate                      ? TPenStyle::Dot
              : Kind <= std::uint32_t(TPenStyle::User) ? TPenStyle(Kind)
                                                       : TPenStyle::Solid;
    P.Cap = (Style & PsEndcapMask) == PsEndcapSquare ? TPenCap::Square
            : (Style & PsEndcapMask) == PsEndcapFlat ? TPenCap::Flat
                                                     : TPenCap::Round;
    P.Join = (Style & PsJoinMask) == PsJoinBevel   ? TPenJoin::Bevel
             : (Style & PsJoinMask) == PsJoinMiter ? TPenJoin::Miter
                                                   : TPenJoin::Round;
    P.Geometric = (Style & PsTypeMask) == PsGeometric || Width > 1;
    P.Width = std::max(0, Width);
    P.Color = C;
    return P;
}

TLogBrush BrushFromStyle(std::uint32_t Style, TColor C, std::uint32_t Hatch) {
    TLogBrush B;
    B.Color = C;
    if (Style == BsNull)
        B.Style = TBrushStyle::Null;
    else if (Style == BsHatched) {
        B.Style = TBrushStyle::Hatched;
        B.Hatch = THatch(std::min<std::uint32_t>(Hatch, 5));
    }
    return B;
}

// A brush of a packed DIB (pattern brushes of both formats); null brush when it is bad.
TLogBrush PatternBrush(TBitmap Pattern) {
    TLogBrush B;
    B.Style = TBrushStyle::Pattern;
    B.Pattern = std::make_shared<TBitmap>(std::move(Pattern));
    return B;
}

namespace {

void StretchDib(TPlayerContext& C, const TRect& Dest, std::span<const std::uint8_t> Dib, int SrcX,
                int SrcY, int SrcW, int SrcH, std::uint32_t Rop, const std::string& Subject) {
    TDibInfo Info;
    const TBitmap B = DecodePackedDib(Dib, Subject, Info);
    // Source rectangles count rows from the bottom of a bottom-up DIB.
    const int Y = Info.TopDown ? SrcY : B.Height() - SrcY - SrcH;
    C.Sink.StretchBitmap(Dest, B, Rect(SrcX, Y, SrcX + SrcW, Y + SrcH), Rop);
}

void Text(TPlayerContext& C, TPoint P, std::span<const std::uint8_t> Bytes, std::uint32_t Options,
          const TRect& Box, std::vector<int> Dx) {
    TTextRun Run;
    Run.Reference = P;
    Run.Text = DecodeCharset(Bytes, C.S.Font.CharSet);
    Run.Options = Options;
    Run.Rect = Box;
    // Advances belong to the bytes; a double-byte character takes the sum of its two.
    if (!Dx.empty()) Dx = CharacterAdvances(Run.Text, Dx, C.S.Font.CharSet);
    if (Dx.size() >= Run.Text.size()) {
        Dx.resize(Run.Text.size());
        Run.Dx = std::move(Dx);
    }
    C.Sink.TextOut(Run);
}

// What a record's handler plays through.
struct TWmfPlay {
    TPlayerContext& C;
    const std::string& Subject;
};

using TWmfHandler = void (*)(TWmfPlay& P, TByteReader& R);

void SetBkMode(TWmfPlay& P, TByteReader& R) {
    P.C.Sink.SetBkMode(R.U16() == 1 ? TBkMode::Transparent : TBkMode::Opaque);
}

// A WMF's window always maps onto its picture: the mapping mode is read and ignored.
void SetMapMode(TWmfPlay&, TByteReader&) {}

void SetROP2(TWmfPlay& P, TByteReader& R) {
    P.C.Sink.SetROP2(R.U16());
}

void SetPolyFillMode(TWmfPlay& P, TByteReader& R) {
    P.C.Sink.SetPolyFillMode(R.U16() == 2 ? TFillMode::Winding : TFillMode::Alternate);
}

void SetTextCharExtra(TWmfPlay& P, TByteReader& R) {
    P.C.Sink.SetTextCharExtra(S16(R));
}

void SetTextAlign(TWmfPlay& P, TByteReader& R) {
    P.C.Sink.SetTextAlign(R.U16());
}

void SetBkColor(TWmfPlay& P, TByteReader& R) {
    P.C.SetBkColor(Color(R));
}

void SetTextColor(TWmfPlay& P, TByteReader& R) {
    P.C.SetTextColor(Color(R));
}

void SetWindowOrg(TWmfPlay& P, TByteReader& R) {
    const TPoint O = YX(R);
    P.C.S.WindowOrgX = O.X;
    P.C.S.WindowOrgY = O.Y;
    P.C.MappingChanged();
}

// An extent of zero is ignored.
void SetWindowExt(TWmfPlay& P, TByteReader& R) {
    const TPoint E = YX(R);
    if (E.X == 0 || E.Y == 0) return;
    P.C.S.WindowExtX = E.X;
    P.C.S.WindowExtY = E.Y;
    P.C.MappingChanged();
}

void OffsetWindowOrg(TWmfPlay& P, TByteReader& R) {
    const TPoint D = YX(R);
    P.C.S.WindowOrgX += D.X;
    P.C.S.WindowOrgY += D.Y;
    P.C.MappingChanged();
}

// yDenom, yNum, xDenom, xNum; a zero among them leaves the extent.
void ScaleWindowExt(TWmfPlay& P, TByteReader& R) {
    const int YD = S16(R), YN = S16(R), XD = S16(R), XN = S16(R);
    if (YD == 0 || XD == 0 || YN == 0 || XN == 0) return;
    P.C.S.WindowExtX = P.C.S.WindowExtX * XN / XD;
    P.C.S.WindowExtY = P.C.S.WindowExtY * YN / YD;
    P.C.MappingChanged();
}

void SaveDC(TWmfPlay& P, TByteReader&) {
    P.C.Save();
}

// A negative level goes that many levels back; any other, one.
void RestoreDC(TWmfPlay& P, TByteReader& R) {
    const int N = S16(R);
    P.C.Restore(N < 0 ? -N : 1);
}

void MoveTo(TWmfPlay& P, TByteReader& R) {
    P.C.Sink.MoveTo(YX(R));
}

void LineTo(TWmfPlay& P, TByteReader& R) {
    P.C.Sink.LineTo(YX(R));
}

// POLYLINE, POLYGON: a count, then the points; a negative count draws nothing.
template <void (TMetafileSink::*Call)(std::span<const TPoint>)>
void Poly(TWmfPlay& P, TByteReader& R) {
    const int N = S16(R);
    if (N < 0) return;
    (P.C.Sink.*Call)(Points(R, std::size_t(N)));
}

// The counts of the polygons, then all their points.
void PolyPolygon(TWmfPlay& P, TByteReader& R) {
    const std::size_t N = R.U16();
    std::size_t Total = 0;
    const std::vector<int> Counts = PolyCounts(R, N, Total);
    P.C.Sink.PolyPolygon(Points(R, Total), Counts);
}

// A call of the sink taking one box: rectangles, ellipses, clipping rectangles.
template <void (TMetafileSink::*Call)(const TRect&)>
void Box(TWmfPlay& P, TByteReader& R) {
    (P.C.Sink.*Call)(BoxBRTL(R));
}

// Height, width, box.
void RoundRect(TWmfPlay& P, TByteReader& R) {
    const int H = S16(R), W = S16(R);
    P.C.Sink.RoundRect(BoxBRTL(R), W, H);
}

// ARC, CHORD, PIE: end, start, box.
template <TArcKind Kind>
void Arc(TWmfPlay& P, TByteReader& R) {
    const TPoint End = YX(R), Start = YX(R);
    const TRect Box = BoxBRTL(R);
    P.C.Sink.Arc(Kind, Box, Start, End);
}

void SetPixel(TWmfPlay& P, TByteReader& R) {
    const TColor Col = Color(R);
    P.C.Sink.SetPixel(YX(R), Col);
}

// A count, the characters (padded to a word), the point.
void TextOut(TWmfPlay& P, TByteReader& R) {
    const int N = S16(R);
    if (N <= 0) return;
    auto Bytes = R.Bytes(std::size_t(N));
    if (N % 2) R.Skip(1);
    Text(P.C, YX(R), Bytes, 0, {}, {});
}

// The point, a count, the options, the rectangle when they name one, the characters (padded
// to a word) and an advance for each when the record holds them all.
void ExtTextOut(TWmfPlay& P, TByteReader& R) {
    const TPoint At = YX(R);
    const int N = S16(R);
    const std::uint16_t Options = R.U16();
    TRect Box;
    if (Options & (EtoOpaque | EtoClipped)) {
        const int L = S16(R), T = S16(R), Rt = S16(R), B = S16(R);
        Box = Normalized(L, T, Rt, B);
    }
    if (N < 0) return;
    auto Bytes = R.Bytes(std::size_t(N));
    if (N % 2 && R.Remaining() > 0) R.Skip(1);
    std::vector<int> Dx;
    if (R.Remaining() >= std::size_t(N) * 2)
        for (int I = 0; I < N; ++I)
            Dx.push_back(S16(R));
    Text(P.C, At, Bytes, Options, Box, std::move(Dx));
}

// Rop, height, width, y, x.
void PatBlt(TWmfPlay& P, TByteReader& R) {
    const std::uint32_t Rop = R.U32();
    const int H = S16(R), W = S16(R);
    const TPoint At = YX(R);
    P.C.Sink.PatBlt(Normalized(At.X, At.Y, At.X + W, At.Y + H), Rop);
}

void StretchDibRecord(TWmfPlay& P, TByteReader& R) {
    const std::uint32_t Rop = R.U32();
    R.U16(); // colour usage: palette indices are read as colours
    const int SH = S16(R), SW = S16(R), SY = S16(R), SX = S16(R);
    const int DH = S16(R), DW = S16(R);
    const TPoint D = YX(R);
    StretchDib(P.C, Rect(D.X, D.Y, D.X + DW, D.Y + DH), R.Bytes(R.Remaining()), SX, SY, SW, SH,
               Rop, P.Subject);
}

// DIBSTRETCHBLT; without a bitmap a pattern fill.
void DibStretchBlt(TWmfPlay& P, TByteReader& R) {
    const std::uint32_t Rop = R.U32();
    const int SH = S16(R), SW = S16(R), SY = S16(R), SX = S16(R);
    if (R.Remaining() == 10) { // without a bitmap: a pattern fill
        R.U16();
    }
    const int DH = S16(R), DW = S16(R);
    const TPoint D = YX(R);
    const TRect Dest = Rect(D.X, D.Y, D.X + DW, D.Y + DH);
    if (R.AtEnd())
        P.C.Sink.PatBlt(Dest, Rop);
    else
        StretchDib(P.C, Dest, R.Bytes(R.Remaining()), SX, SY, SW, SH, Rop, P.Subject);
}

// DIBBITBLT; without a bitmap a pattern fill.
void DibBitBlt(TWmfPlay& P, TByteReader& R) {
    const std::uint32_t Rop = R.U32();
    const int SY = S16(R), SX = S16(R);
    if (R.Remaining() == 10) R.U16();
    const int H = S16(R), W = S16(R);
    const TPoint D = YX(R);
    const TRect Dest = Rect(D.X, D.Y, D.X + W, D.Y + H);
    if (R.AtEnd())
        P.C.Sink.PatBlt(Dest, Rop);
    else
        StretchDib(P.C, Dest, R.Bytes(R.Remaining()), SX, SY, W, H, Rop, P.Subject);
}

void SetDibToDev(TWmfPlay& P, TByteReader& R) {
    R.U16(); // colour usage
    R.U16(); // scan count
    R.U16(); // start scan
    const int SY = S16(R), SX = S16(R), H = S16(R), W = S16(R);
    const TPoint D = YX(R);
    StretchDib(P.C, Rect(D.X, D.Y, D.X + W, D.Y + H), R.Bytes(R.Remaining()), SX, SY, W, H,
               RopSrcCopy, P.Subject);
}

// SELECTOBJECT; SELECTCLIPREGION too: a region selected as an object is the clipping.
void SelectObject(TWmfPlay& P, TByteReader& R) {
    P.C.Select(R.U16());
}

void DeleteObject(TWmfPlay& P, TByteReader& R) {
    P.C.Delete(R.U16());
}

// Style, width (x, y), colour.
void CreatePenIndirect(TWmfPlay& P, TByteReader& R) {
    const std::uint16_t Style = R.U16();
    const int Width = S16(R);
    R.U16();
    P.C.CreateInFreeSlot(PenFromStyle(Style, Width, Color(R)));
}

// Pattern styles name no bitmap here: a plain brush.
void CreateBrushIndirect(TWmfPlay& P, TByteReader& R) {
    const std::uint16_t Style = R.U16();
    const TColor Col = Color(R);
    const std::uint16_t Hatch = R.U16();
    if (Style == BsPattern || Style == BsDibPattern || Style == BsDibPatternPt)
        P.C.CreateInFreeSlot(TLogBrush{});
    else
        P.C.CreateInFreeSlot(BrushFromStyle(Style, Col, Hatch));
}

void DibCreatePatternBrush(TWmfPlay& P, TByteReader& R) {
    R.U16();
    R.U16();
    auto Dib = R.Bytes(R.Remaining());
    TLogBrush B;
    try {
        TDibInfo Info;
        B = PatternBrush(DecodePackedDib(Dib, P.Subject, Info));
        P.C.Sink.Decoded(double(Info.Width) * Info.Height);
    } catch (const EInvalidGraphic&) {
        // The slot is taken all the same, or later indexes would be off.
    }
    P.C.CreateInFreeSlot(B);
}

void CreateFontIndirect(TWmfPlay& P, TByteReader& R) {
    const TLogFont F = ReadLogFont(R, false);
    P.C.CreateInFreeSlot(F);
}

// The bounding box stands for the region.
void CreateRegion(TWmfPlay& P, TByteReader& R) {
    R.Skip(2 + 2 + 4 + 2 + 2 + 2);
    const int L = S16(R), T = S16(R), Rt = S16(R), B = S16(R);
    P.C.CreateInFreeSlot(TRegionObject{{Normalized(L, T, Rt, B)}});
}

// A palette takes a slot and is not drawn with.
void CreatePalette(TWmfPlay& P, TByteReader&) {
    P.C.CreateInFreeSlot(TOtherObject{});
}

// A device-dependent bitmap: drawn as a plain brush.
void CreatePatternBrush(TWmfPlay& P, TByteReader&) {
    P.C.CreateInFreeSlot(TLogBrush{});
}

// The records played. Escapes and records without an entry are skipped.
constexpr auto Handlers = RecordTable<TWmfRecord, TWmfHandler>({
    {TWmfRecord::SetBkMode, SetBkMode},
    {TWmfRecord::SetMapMode, SetMapMode},
    {TWmfRecord::SetROP2, SetROP2},
    {TWmfRecord::SetPolyFillMode, SetPolyFillMode},
    {TWmfRecord::SetTextCharExtra, SetTextCharExtra},
    {TWmfRecord::SetTextAlign, SetTextAlign},
    {TWmfRecord::SetBkColor, SetBkColor},
    {TWmfRecord::SetTextColor, SetTextColor},
    {TWmfRecord::SetWindowOrg, SetWindowOrg},
    {TWmfRecord::SetWindowExt, SetWindowExt},
    {TWmfRecord::OffsetWindowOrg, OffsetWindowOrg},
    {TWmfRecord::ScaleWindowExt, ScaleWindowExt},
    {TWmfRecord::SaveDC, SaveDC},
    {TWmfRecord::RestoreDC, RestoreDC},
    {TWmfRecord::MoveTo, MoveTo},
    {TWmfRecord::LineTo, LineTo},
    {TWmfRecord::Polyline, Poly<&TMetafileSink::Polyline>},
    {TWmfRecord::Polygon, Poly<&TMetafileSink::Polygon>},
    {TWmfRecord::PolyPolygon, PolyPolygon},
    {TWmfRecord::Rectangle, Box<&TMetafileSink::Rectangle>},
    {TWmfRecord::Ellipse, Box<&TMetafileSink::Ellipse>},
    {TWmfRecord::RoundRect, RoundRect},
    {TWmfRecord::Arc, Arc<TArcKind::Arc>},
    {TWmfRecord::Chord, Arc<TArcKind::Chord>},
    {TWmfRecord::Pie, Arc<TArcKind::Pie>},
    {TWmfRecord::SetPixel, SetPixel},
    {TWmfRecord::ExcludeClipRect, Box<&TMetafileSink::ExcludeClipRect>},
    {TWmfRecord::IntersectClipRect, Box<&TMetafileSink::IntersectClipRect>},
    {TWmfRecord::TextOut, TextOut},
    {TWmfRecord::ExtTextOut, ExtTextOut},
    {TWmfRecord::PatBlt, PatBlt},
    {TWmfRecord::StretchDib, StretchDibRecord},
    {TWmfRecord::DibStretchBlt, DibStretchBlt},
    {TWmfRecord::DibBitBlt, DibBitBlt},
    {TWmfRecord::SetDibToDev, SetDibToDev},
    {TWmfRecord::SelectObject, SelectObject},
    {TWmfRecord::SelectClipRegion, SelectObject},
    {TWmfRecord::DeleteObject, DeleteObject},
    {TWmfRecord::CreatePenIndirect, CreatePenIndirect},
    {TWmfRecord::CreateBrushIndirect, CreateBrushIndirect},
    {TWmfRecord::DibCreatePatternBrush, DibCreatePatternBrush},
    {TWmfRecord::CreateFontIndirect, CreateFontIndirect},
    {TWmfRecord::CreateRegion, CreateRegion},
    {TWmfRecord::CreatePalette, CreatePalette},
    {TWmfRecord::CreatePatternBrush, CreatePatternBrush},
});

} // namespace

void PlayWmfRecords(std::span<const std::uint8_t> Data, TPlayerContext& C,
                    const std::string& Subject) {
    std::size_t Pos = C.Header.RecordsAt;
    TWmfPlay P{C, Subject};
    while (Data.size() - Pos >= 6) {
        TByteReader Head(Data.subspan(Pos, 6), Subject, "a record");
        const std::uint64_t Words = Head.U32();
        const auto Function = TWmfRecord(Head.U16());
        if (Words < 3 || Words * 2 > Data.size() - Pos) break; // refused at load already
        if (Function == TWmfRecord::Eof) break;
        if (const TWmfHandler Play = Handlers.Find(Function)) {
            TByteReader R(Data.subspan(Pos + 6, std::size_t(Words) * 2 - 6), Subject, "a record");
            try {
                Play(P, R);
            } catch (const EInvalidGraphic&) {
                // A record that contradicts its own size is skipped.
            } catch (const EOutOfMemory&) {
            }
        }
        Pos += std::size_t(Words) * 2;
    }
}

} // namespace mirel
