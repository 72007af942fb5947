// The WMF records: 16-bit logical coordinates, parameters mostly stored last to first.
//
// Every record is read through its own byte reader, so no parameter is read outside the
// record; a record whose parameters contradict its size (a count larger than the points
// present, a bitmap larger than its data) is skipped and playback goes on. Escapes and
// records the player does not know are skipped; nothing in a file is ever run.
#include "platform/metafile/PlayerContext.h"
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

void PlayRecord(TWmfRecord Function, TByteReader& R, TPlayerContext& C,
                const std::string& Subject) {
    TMetafileSink& K = C.Sink;
    switch (Function) {
    case TWmfRecord::SetBkMode:
        K.SetBkMode(R.U16() == 1 ? TBkMode::Transparent : TBkMode::Opaque);
        break;
    case TWmfRecord::SetMapMode:
        break; // a WMF's window always maps onto its picture
    case TWmfRecord::SetROP2:
        K.SetROP2(R.U16());
        break;
    case TWmfRecord::SetPolyFillMode:
        K.SetPolyFillMode(R.U16() == 2 ? TFillMode::Winding : TFillMode::Alternate);
        break;
    case TWmfRecord::SetTextCharExtra:
        K.SetTextCharExtra(S16(R));
        break;
    case TWmfRecord::SetTextAlign:
        K.SetTextAlign(R.U16());
        break;
    case TWmfRecord::SetBkColor:
        C.SetBkColor(Color(R));
        break;
    case TWmfRecord::SetTextColor:
        C.SetTextColor(Color(R));
        break;
    case TWmfRecord::SetWindowOrg: {
        const TPoint P = YX(R);
        C.S.WindowOrgX = P.X;
        C.S.WindowOrgY = P.Y;
        C.MappingChanged();
        break;
    }
    case TWmfRecord::SetWindowExt: {
        const TPoint P = YX(R);
        if (P.X == 0 || P.Y == 0) break;
        C.S.WindowExtX = P.X;
        C.S.WindowExtY = P.Y;
        C.MappingChanged();
        break;
    }
    case TWmfRecord::OffsetWindowOrg: {
        const TPoint P = YX(R);
        C.S.WindowOrgX += P.X;
        C.S.WindowOrgY += P.Y;
        C.MappingChanged();
        break;
    }
    case TWmfRecord::ScaleWindowExt: { // yDenom, yNum, xDenom, xNum
        const int YD = S16(R), YN = S16(R), XD = S16(R), XN = S16(R);
        if (YD == 0 || XD == 0 || YN == 0 || XN == 0) break;
        C.S.WindowExtX = C.S.WindowExtX * XN / XD;
        C.S.WindowExtY = C.S.WindowExtY * YN / YD;
        C.MappingChanged();
        break;
    }
    case TWmfRecord::SaveDC:
        C.Save();
        break;
    case TWmfRecord::RestoreDC: {
        const int N = S16(R);
        C.Restore(N < 0 ? -N : 1);
        break;
    }
    case TWmfRecord::MoveTo:
        K.MoveTo(YX(R));
        break;
    case TWmfRecord::LineTo:
        K.LineTo(YX(R));
        break;
    case TWmfRecord::Polyline:
    case TWmfRecord::Polygon: {
        const int N = S16(R);
        if (N < 0) break;
        const auto P = Points(R, std::size_t(N));
        if (Function == TWmfRecord::Polygon)
            K.Polygon(P);
        else
            K.Polyline(P);
        break;
    }
    case TWmfRecord::Rectangle:
        K.Rectangle(BoxBRTL(R));
        break;
    case TWmfRecord::Ellipse:
        K.Ellipse(BoxBRTL(R));
        break;
    case TWmfRecord::RoundRect: { // height, width, box
        const int H = S16(R), W = S16(R);
        K.RoundRect(BoxBRTL(R), W, H);
        break;
    }
    case TWmfRecord::Arc:
    case TWmfRecord::Chord:
    case TWmfRecord::Pie: { // ARC, CHORD, PIE: end, start, box
        const TPoint End = YX(R), Start = YX(R);
        const TRect Box = BoxBRTL(R);
        K.Arc(Function == TWmfRecord::Arc     ? TArcKind::Arc
              : Function == TWmfRecord::Chord ? TArcKind::Chord
                                              : TArcKind::Pie,
              Box, Start, End);
        break;
    }
    case TWmfRecord::SetPixel: {
        const TColor Col = Color(R);
        K.SetPixel(YX(R), Col);
        break;
    }
    case TWmfRecord::ExcludeClipRect:
        K.ExcludeClipRect(BoxBRTL(R));
        break;
    case TWmfRecord::IntersectClipRect:
        K.IntersectClipRect(BoxBRTL(R));
        break;
    case TWmfRecord::TextOut: {
        const int N = S16(R);
        if (N <= 0) break;
        auto Bytes = R.Bytes(std::size_t(N));
        if (N % 2) R.Skip(1);
        Text(C, YX(R), Bytes, 0, {}, {});
        break;
    }
    case TWmfRecord::ExtTextOut: {
        const TPoint P = YX(R);
        const int N = S16(R);
        const std::uint16_t Options = R.U16();
        TRect Box;
        if (Options & (EtoOpaque | EtoClipped)) {
            const int L = S16(R), T = S16(R), Rt = S16(R), B = S16(R);
            Box = Normalized(L, T, Rt, B);
        }
        if (N < 0) break;
        auto Bytes = R.Bytes(std::size_t(N));
        if (N % 2 && R.Remaining() > 0) R.Skip(1);
        std::vector<int> Dx;
        if (R.Remaining() >= std::size_t(N) * 2)
            for (int I = 0; I < N; ++I)
                Dx.push_back(S16(R));
        Text(C, P, Bytes, Options, Box, std::move(Dx));
        break;
    }
    case TWmfRecord::PatBlt: { // rop, height, width, y, x
        const std::uint32_t Rop = R.U32();
        const int H = S16(R), W = S16(R);
        const TPoint P = YX(R);
        K.PatBlt(Normalized(P.X, P.Y, P.X + W, P.Y + H), Rop);
        break;
    }
    case TWmfRecord::StretchDib: {
        const std::uint32_t Rop = R.U32();
        R.U16(); // colour usage: palette indices are read as colours
        const int SH = S16(R), SW = S16(R), SY = S16(R), SX = S16(R);
        const int DH = S16(R), DW = S16(R);
        const TPoint D = YX(R);
        StretchDib(C, Rect(D.X, D.Y, D.X + DW, D.Y + DH), R.Bytes(R.Remaining()), SX, SY, SW, SH,
                   Rop, Subject);
        break;
    }
    case TWmfRecord::DibStretchBlt: {
        const std::uint32_t Rop = R.U32();
        const int SH = S16(R), SW = S16(R), SY = S16(R), SX = S16(R);
        if (R.Remaining() == 10) { // without a bitmap: a pattern fill
            R.U16();
        }
        const int DH = S16(R), DW = S16(R);
        const TPoint D = YX(R);
        const TRect Dest = Rect(D.X, D.Y, D.X + DW, D.Y + DH);
        if (R.AtEnd())
            K.PatBlt(Dest, Rop);
        else
            StretchDib(C, Dest, R.Bytes(R.Remaining()), SX, SY, SW, SH, Rop, Subject);
        break;
    }
    case TWmfRecord::DibBitBlt: {
        const std::uint32_t Rop = R.U32();
        const int SY = S16(R), SX = S16(R);
        if (R.Remaining() == 10) R.U16();
        const int H = S16(R), W = S16(R);
        const TPoint D = YX(R);
        const TRect Dest = Rect(D.X, D.Y, D.X + W, D.Y + H);
        if (R.AtEnd())
            K.PatBlt(Dest, Rop);
        else
            StretchDib(C, Dest, R.Bytes(R.Remaining()), SX, SY, W, H, Rop, Subject);
        break;
    }
    case TWmfRecord::SetDibToDev: {
        R.U16(); // colour usage
        R.U16(); // scan count
        R.U16(); // start scan
        const int SY = S16(R), SX = S16(R), H = S16(R), W = S16(R);
        const TPoint D = YX(R);
        StretchDib(C, Rect(D.X, D.Y, D.X + W, D.Y + H), R.Bytes(R.Remaining()), SX, SY, W, H,
                   RopSrcCopy, Subject);
        break;
    }
    case TWmfRecord::SelectObject:
    case TWmfRecord::SelectClipRegion: // a region selected as an object is the clipping
        C.Select(R.U16());
        break;
    case TWmfRecord::DeleteObject:
        C.Delete(R.U16());
        break;
    case TWmfRecord::CreatePenIndirect: { // style, width (x, y), colour
        const std::uint16_t Style = R.U16();
        const int Width = S16(R);
        R.U16();
        C.CreateInFreeSlot(PenFromStyle(Style, Width, Color(R)));
        break;
    }
    case TWmfRecord::CreateBrushIndirect: {
        const std::uint16_t Style = R.U16();
        const TColor Col = Color(R);
        const std::uint16_t Hatch = R.U16();
        if (Style == BsPattern || Style == BsDibPattern || Style == BsDibPatternPt)
            C.CreateInFreeSlot(TLogBrush{});
        else
            C.CreateInFreeSlot(BrushFromStyle(Style, Col, Hatch));
        break;
    }
    case TWmfRecord::DibCreatePatternBrush: {
        R.U16();
        R.U16();
        auto Dib = R.Bytes(R.Remaining());
        TLogBrush B;
        try {
            TDibInfo Info;
            B = PatternBrush(DecodePackedDib(Dib, Subject, Info));
            C.Sink.Decoded(double(Info.Width) * Info.Height);
        } catch (const EInvalidGraphic&) {
            // The slot is taken all the same, or later indexes would be off.
        }
        C.CreateInFreeSlot(B);
        break;
    }
    case TWmfRecord::CreateFontIndirect: {
        const TLogFont F = ReadLogFont(R, false);
        C.CreateInFreeSlot(F);
        break;
    }
    case TWmfRecord::CreateRegion: { // the bounding box stands for the region
        R.Skip(2 + 2 + 4 + 2 + 2 + 2);
        const int L = S16(R), T = S16(R), Rt = S16(R), B = S16(R);
        C.CreateInFreeSlot(TRegionObject{{Normalized(L, T, Rt, B)}});
        break;
    }
    case TWmfRecord::CreatePalette:
    case TWmfRecord::CreatePatternBrush: // a device-dependent bitmap: drawn as a plain brush
        C.CreateInFreeSlot(Function == TWmfRecord::CreatePatternBrush ? TGdiObject(TLogBrush{})
                                                                      : TGdiObject(TOtherObject{}));
        break;
    default:
        break; // escapes and everything else
    }
}

void PolyPolygon(TByteReader& R, TPlayerContext& C) {
    const std::size_t N = R.U16();
    std::size_t Total = 0;
    const std::vector<int> Counts = PolyCounts(R, N, Total);
    const auto P = Points(R, Total);
    C.Sink.PolyPolygon(P, Counts);
}

} // namespace

void PlayWmfRecords(std::span<const std::uint8_t> Data, TPlayerContext& C,
                    const std::string& Subject) {
    std::size_t Pos = C.Header.RecordsAt;
    while (Data.size() - Pos >= 6) {
        TByteReader Head(Data.subspan(Pos, 6), Subject, "a record");
        const std::uint64_t Words = Head.U32();
        const auto Function = TWmfRecord(Head.U16());
        if (Words < 3 || Words * 2 > Data.size() - Pos) break; // refused at load already
        if (Function == TWmfRecord::Eof) break;
        TByteReader R(Data.subspan(Pos + 6, std::size_t(Words) * 2 - 6), Subject, "a record");
        try {
            if (Function == TWmfRecord::PolyPolygon)
                PolyPolygon(R, C);
            else
                PlayRecord(Function, R, C, Subject);
        } catch (const EInvalidGraphic&) {
            // A record that contradicts its own size is skipped.
        } catch (const EOutOfMemory&) {
        }
        Pos += std::size_t(Words) * 2;
    }
}

} // namespace mirel
