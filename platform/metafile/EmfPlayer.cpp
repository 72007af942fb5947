// The EMF records: 32-bit (and 16-bit "16" variants of) logical coordinates, offsets of
// bitmaps and strings counted from the record's start.
//
// Every record is read through its own byte reader, and every offset and count is checked
// against the record, so nothing is read outside it; a record that contradicts itself is
// skipped. Comments (EMF+ and others) are skipped: dual EMF+ files carry the same drawing in
// plain records, which are played. Unknown records are skipped.
#include "platform/metafile/EmfRecords.h"
#include "platform/metafile/PlayerContext.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Charsets.h"
#include "platform/base/Exceptions.h"
#include "platform/formats/DibReader.h"

#include <cmath>
#include <numbers>

namespace mirel {
namespace {

TRect ReadRect(TByteReader& R) {
    const int L = R.I32(), T = R.I32(), Rt = R.I32(), B = R.I32();
    return Rect(L, T, Rt, B);
}

TPoint ReadPoint(TByteReader& R) {
    const int X = R.I32();
    const int Y = R.I32();
    return {X, Y};
}

// Count points of x, y pairs: 32-bit numbers, or 16-bit ones in the "16" records (Short).
std::vector<TPoint> Points(TByteReader& R, std::size_t Count, bool Short) {
    TByteReader Pairs(R.Bytes(Count * (Short ? 4 : 8)), "", "");
    std::vector<TPoint> P(Count);
    for (TPoint& Point : P) {
        if (Short) {
            const int X = Pairs.I16();
            Point = {X, Pairs.I16()};
        } else {
            const int X = Pairs.I32();
            Point = {X, Pairs.I32()};
        }
    }
    return P;
}

// The counts of a poly-polygon or poly-polyline, N 32-bit numbers; fails unless they add up
// to Total.
std::vector<int> PolyCounts(TByteReader& R, std::uint32_t N, std::uint32_t Total) {
    TByteReader Numbers(R.Bytes(std::size_t(N) * 4), "", "");
    std::vector<int> Counts(N);
    std::uint64_t Sum = 0;
    for (int& Count : Counts) {
        const std::uint32_t V = Numbers.U32();
        Count = int(std::min<std::uint32_t>(V, 0x7FFFFFFF));
        Sum += V;
    }
    if (Sum != Total) R.Fail("a poly-polygon's counts do not add up");
    return Counts;
}

double Float(TByteReader& R) {
    return R.F32();
}

TXForm ReadXForm(TByteReader& R) {
    TXForm X;
    X.M11 = Float(R);
    X.M12 = Float(R);
    X.M21 = Float(R);
    X.M22 = Float(R);
    X.Dx = Float(R);
    X.Dy = Float(R);
    return X;
}

bool Usable(const TXForm& X) {
    for (double V : {X.M11, X.M12, X.M21, X.M22, X.Dx, X.Dy})
        if (!std::isfinite(V)) return false;
    return X.M11 * X.M22 - X.M12 * X.M21 != 0;
}

// A part of the record given by an offset from its start and a size.
std::span<const std::uint8_t> Part(std::span<const std::uint8_t> Record, std::uint32_t Offset,
                                   std::uint32_t Size, const TByteReader& R) {
    if (Offset > Record.size() || Size > Record.size() - Offset)
        R.Fail("a record's data lies outside it");
    return Record.subspan(Offset, Size);
}

TBitmap RecordDib(std::span<const std::uint8_t> Record, std::uint32_t OffBmi, std::uint32_t CbBmi,
                  std::uint32_t OffBits, std::uint32_t CbBits, const TByteReader& R,
                  const std::string& Subject, TDibInfo& Info) {
    auto Bmi = Part(Record, OffBmi, CbBmi, R);
    auto Bits = Part(Record, OffBits, CbBits, R);
    return DecodeRecordDib(Bmi, Bits, Record.size(), Subject, Info);
}

struct TEmfPlayer {
    TPlayerContext& C;
    const std::string& Subject;
    std::span<const std::uint8_t> Record;

    void Play(TEmfRecord Type, TByteReader& R);
    void Poly(TEmfRecord Type, TByteReader& R, bool Short);
    void PolyPoly(TEmfRecord Type, TByteReader& R, bool Short);
    void Text(TByteReader& R, bool Wide);
    void Blt(TEmfRecord Type, TByteReader& R);
    std::vector<TRect> Region(TByteReader& R, std::uint32_t Size);
};

void TEmfPlayer::Poly(TEmfRecord Type, TByteReader& R, bool Short) {
    R.Skip(16); // bounds
    const std::uint32_t N = R.U32();
    const auto P = Points(R, N, Short);
    TMetafileSink& K = C.Sink;
    switch (Type) {
    case TEmfRecord::PolyBezier:
    case TEmfRecord::PolyBezier16:
        K.PolyBezier(P);
        break;
    case TEmfRecord::Polygon:
    case TEmfRecord::Polygon16:
        K.Polygon(P);
        break;
    case TEmfRecord::Polyline:
    case TEmfRecord::Polyline16:
        K.Polyline(P);
        break;
    case TEmfRecord::PolyBezierTo:
    case TEmfRecord::PolyBezierTo16:
        K.PolyBezierTo(P);
        break;
    case TEmfRecord::PolylineTo:
    case TEmfRecord::PolylineTo16:
        K.PolylineTo(P);
        break;
    default:
        break;
    }
}

void TEmfPlayer::PolyPoly(TEmfRecord Type, TByteReader& R, bool Short) {
    R.Skip(16);
    const std::uint32_t N = R.U32();
    const std::uint32_t Total = R.U32();
    const std::vector<int> Counts = PolyCounts(R, N, Total);
    const auto P = Points(R, Total, Short);
    if (Type == TEmfRecord::PolyPolygon || Type == TEmfRecord::PolyPolygon16)
        C.Sink.PolyPolygon(P, Counts);
    else
        C.Sink.PolyPolyline(P, Counts);
}

std::vector<TRect> TEmfPlayer::Region(TByteReader& R, std::uint32_t Size) {
    TByteReader H(R.Bytes(Size), Subject, "a region");
    H.U32(); // header size
    H.U32(); // type
    const std::uint32_t Count = H.U32();
    H.U32();
    H.Skip(16);
    auto Bytes = H.Bytes(std::size_t(Count) * 16);
    std::vector<TRect> Rects;
    Rects.reserve(Count);
    TByteReader Rr(Bytes, Subject, "a region");
    for (std::uint32_t I = 0; I < Count; ++I)
        Rects.push_back(C.DeviceToSink(ReadRect(Rr)));
    return Rects;
}

void TEmfPlayer::Text(TByteReader& R, bool Wide) {
    R.Skip(16); // bounds
    R.U32();    // graphics mode
    R.Skip(8);  // scales
    TTextRun Run;
    Run.Reference = ReadPoint(R);
    const std::uint32_t Chars = R.U32();
    const std::uint32_t OffString = R.U32();
    Run.Options = R.U32();
    Run.Rect = ReadRect(R);
    const std::uint32_t OffDx = R.U32();
    if (Run.Options & EtoGlyphIndex) return; // glyph indices: no characters to draw
    if (Chars > Record.size()) R.Fail("a text is longer than its record");
    auto Bytes = Part(Record, OffString, Chars * (Wide ? 2 : 1), R);
    if (Wide) {
        TByteReader Units(Bytes, "", "");
        Run.Text.resize(Chars);
        for (char16_t& Unit : Run.Text)
            Unit = Units.U16();
    } else {
        Run.Text = DecodeCharset(Bytes, C.S.Font.CharSet);
    }
    // Advances: one per character (two with ETO_PDY); for 8-bit text one per byte.
    const std::size_t Step = (Run.Options & EtoPdy) ? 2 : 1;
    if (OffDx != 0 && Chars > 0) {
        try {
            TByteReader Dx(Part(Record, OffDx, std::uint32_t(Chars * 4 * Step), R), "", "");
            std::vector<int> Byte(Chars);
            for (int& Advance : Byte) {
                Advance = Dx.I32();
                if (Step == 2) Dx.Skip(4); // the vertical advance
            }
            Run.Dx = CharacterAdvances(Run.Text, Byte, C.S.Font.CharSet);
        } catch (const EInvalidGraphic&) {
            Run.Dx.clear(); // advances outside the record: the font's own
        }
    }
    C.Sink.TextOut(Run);
}

void TEmfPlayer::Blt(TEmfRecord Type, TByteReader& R) {
    R.Skip(16); // bounds
    TDibInfo Info;
    if (Type == TEmfRecord::StretchDIBits) {
        const int X = R.I32(), Y = R.I32(), SX = R.I32(), SY = R.I32(), SW = R.I32(), SH = R.I32();
        const std::uint32_t OffBmi = R.U32(), CbBmi = R.U32(), OffBits = R.U32(), CbBits = R.U32();
        R.U32(); // usage
        const std::uint32_t Rop = R.U32();
        const int DW = R.I32(), DH = R.I32();
        if (CbBmi == 0) {
            C.Sink.PatBlt(Normalized(X, Y, SaturatedAdd(X, DW), SaturatedAdd(Y, DH)), Rop);
            return;
        }
        const TBitmap B = RecordDib(Record, OffBmi, CbBmi, OffBits, CbBits, R, Subject, Info);
        const int Top = Info.TopDown ? SY : SaturatedAdd(B.Height(), -(long long)SY - SH);
        C.Sink.StretchBitmap(Rect(X, Y, SaturatedAdd(X, DW), SaturatedAdd(Y, DH)), B,
                             Rect(SX, Top, SaturatedAdd(SX, SW), SaturatedAdd(Top, SH)), Rop);
        return;
    }
    if (Type == TEmfRecord::SetDIBitsToDevice) {
        const int X = R.I32(), Y = R.I32(), SX = R.I32(), SY = R.I32(), SW = R.I32(), SH = R.I32();
        const std::uint32_t OffBmi = R.U32(), CbBmi = R.U32(), OffBits = R.U32(), CbBits = R.U32();
        const TBitmap B = RecordDib(Record, OffBmi, CbBmi, OffBits, CbBits, R, Subject, Info);
        const int Top = Info.TopDown ? SY : SaturatedAdd(B.Height(), -(long long)SY - SH);
        C.Sink.StretchBitmap(Rect(X, Y, SaturatedAdd(X, SW), SaturatedAdd(Y, SH)), B,
                             Rect(SX, Top, SaturatedAdd(SX, SW), SaturatedAdd(Top, SH)),
                             RopSrcCopy);
        return;
    }
    // BITBLT, STRETCHBLT, MASKBLT (drawn without its mask)
    const int X = R.I32(), Y = R.I32(), W = R.I32(), H = R.I32();
    const std::uint32_t Rop = Type == TEmfRecord::MaskBlt ? RopSrcCopy : R.U32();
    const int SX = R.I32(), SY = R.I32();
    R.Skip(24); // source transform
    R.U32();    // source background colour
    R.U32();    // usage
    const std::uint32_t OffBmi = R.U32(), CbBmi = R.U32(), OffBits = R.U32(), CbBits = R.U32();
    int SW = W, SH = H;
    if (Type == TEmfRecord::StretchBlt) {
        SW = R.I32();
        SH = R.I32();
    }
    const TRect Dest = Rect(X, Y, SaturatedAdd(X, W), SaturatedAdd(Y, H));
    if (CbBmi == 0) {
        C.Sink.PatBlt(Normalized(Dest.Left, Dest.Top, Dest.Right, Dest.Bottom), Rop);
        return;
    }
    const TBitmap B = RecordDib(Record, OffBmi, CbBmi, OffBits, CbBits, R, Subject, Info);
    const int Top = Info.TopDown ? SY : SaturatedAdd(B.Height(), -(long long)SY - SH);
    C.Sink.StretchBitmap(Dest, B, Rect(SX, Top, SaturatedAdd(SX, SW), SaturatedAdd(Top, SH)), Rop);
}

void TEmfPlayer::Play(TEmfRecord Type, TByteReader& R) {
    TMetafileSink& K = C.Sink;
    TDcState& S = C.S;
    switch (Type) {
    case TEmfRecord::PolyBezier:
    case TEmfRecord::Polygon:
    case TEmfRecord::Polyline:
    case TEmfRecord::PolyBezierTo:
    case TEmfRecord::PolylineTo:
        Poly(Type, R, false);
        break;
    case TEmfRecord::PolyBezier16:
    case TEmfRecord::Polygon16:
    case TEmfRecord::Polyline16:
    case TEmfRecord::PolyBezierTo16:
    case TEmfRecord::PolylineTo16:
        Poly(Type, R, true);
        break;
    case TEmfRecord::PolyPolyline:
    case TEmfRecord::PolyPolygon:
        PolyPoly(Type, R, false);
        break;
    case TEmfRecord::PolyPolyline16:
    case TEmfRecord::PolyPolygon16:
        PolyPoly(Type, R, true);
        break;
    case TEmfRecord::SetWindowExtEx:
    case TEmfRecord::SetWindowOrgEx:
    case TEmfRecord::SetViewportExtEx:
    case TEmfRecord::SetViewportOrgEx: {
        const TPoint P = ReadPoint(R);
        const bool Window =
            Type == TEmfRecord::SetWindowExtEx || Type == TEmfRecord::SetWindowOrgEx;
        if (Type == TEmfRecord::SetWindowExtEx || Type == TEmfRecord::SetViewportExtEx) {
            if (P.X == 0 || P.Y == 0) break;
            (Window ? S.WindowExtX : S.ViewportExtX) = P.X;
            (Window ? S.WindowExtY : S.ViewportExtY) = P.Y;
        } else {
            (Window ? S.WindowOrgX : S.ViewportOrgX) = P.X;
            (Window ? S.WindowOrgY : S.ViewportOrgY) = P.Y;
        }
        C.MappingChanged();
        break;
    }
    case TEmfRecord::ScaleViewportExtEx:
    case TEmfRecord::ScaleWindowExtEx: {
        const int XN = R.I32(), XD = R.I32(), YN = R.I32(), YD = R.I32();
        if (XN == 0 || XD == 0 || YN == 0 || YD == 0) break;
        const bool Viewport = Type == TEmfRecord::ScaleViewportExtEx;
        double& EX = Viewport ? S.ViewportExtX : S.WindowExtX;
        double& EY = Viewport ? S.ViewportExtY : S.WindowExtY;
        EX = EX * XN / XD;
        EY = EY * YN / YD;
        C.MappingChanged();
        break;
    }
    case TEmfRecord::SetMapMode: {
        const std::uint32_t Mode = R.U32();
        if (Mode >= MmText && Mode <= MmAnisotropic) {
            S.MapMode = int(Mode);
            C.MappingChanged();
        }
        break;
    }
    case TEmfRecord::SetBkMode:
        K.SetBkMode(R.U32() == 1 ? TBkMode::Transparent : TBkMode::Opaque);
        break;
    case TEmfRecord::SetPolyFillMode:
        K.SetPolyFillMode(R.U32() == 2 ? TFillMode::Winding : TFillMode::Alternate);
        break;
    case TEmfRecord::SetROP2:
        K.SetROP2(int(R.U32() & 0xFF));
        break;
    case TEmfRecord::SetTextAlign:
        K.SetTextAlign(R.U32());
        break;
    case TEmfRecord::SetTextColor:
        C.SetTextColor(ColorRef(R.U32()));
        break;
    case TEmfRecord::SetBkColor:
        C.SetBkColor(ColorRef(R.U32()));
        break;
    case TEmfRecord::MoveToEx:
        K.MoveTo(ReadPoint(R));
        break;
    case TEmfRecord::LineTo:
        K.LineTo(ReadPoint(R));
        break;
    case TEmfRecord::ExcludeClipRect:
        K.ExcludeClipRect(ReadRect(R));
        break;
    case TEmfRecord::IntersectClipRect:
        K.IntersectClipRect(ReadRect(R));
        break;
    case TEmfRecord::SaveDC:
        C.Save();
        break;
    case TEmfRecord::RestoreDC: {
        const int N = R.I32();
        if (N < 0) C.Restore(N == INT32_MIN ? 0 : -N);
        break;
    }
    case TEmfRecord::SetWorldTransform: {
        const TXForm X = ReadXForm(R);
        if (!Usable(X)) break;
        S.World = X;
        C.MappingChanged();
        break;
    }
    case TEmfRecord::ModifyWorldTransform: {
        const TXForm X = ReadXForm(R);
        const std::uint32_t Mode = R.U32();
        if (Mode == 1)
            S.World = TXForm{};
        else if (!Usable(X))
            break;
        else if (Mode == 2)
            S.World = X.Then(S.World);
        else if (Mode == 3)
            S.World = S.World.Then(X);
        else if (Mode == 4)
            S.World = X;
        C.MappingChanged();
        break;
    }
    case TEmfRecord::SelectObject:
        C.Select(R.U32());
        break;
    case TEmfRecord::DeleteObject:
        C.Delete(R.U32());
        break;
    case TEmfRecord::CreatePen: {
        const std::uint32_t Index = R.U32();
        const std::uint32_t Style = R.U32();
        const int Width = R.I32();
        R.I32();
        C.CreateAt(Index, PenFromStyle(Style, Width, ColorRef(R.U32())));
        break;
    }
    case TEmfRecord::ExtCreatePen: {
        const std::uint32_t Index = R.U32();
        R.Skip(16); // pattern bitmap of the pen's brush: drawn in the pen's colour
        const std::uint32_t Style = R.U32();
        const int Width = int(std::min<std::uint32_t>(R.U32(), 0x7FFFFFFF));
        const std::uint32_t BrushStyle = R.U32();
        const TColor Col = ColorRef(R.U32());
        R.U32(); // hatch
        const std::uint32_t N = R.U32();
        TLogPen P = PenFromStyle(Style, Width, Col);
        if (BrushStyle == BsNull) P.Style = TPenStyle::Null;
        if (P.Style == TPenStyle::User) {
            TByteReader Dashes(R.Bytes(std::size_t(N) * 4), "", "");
            for (std::uint32_t I = 0; I < N && I < 16; ++I)
                P.Dashes.push_back(Dashes.U32());
        }
        C.CreateAt(Index, P);
        break;
    }
    case TEmfRecord::CreateBrushIndirect: {
        const std::uint32_t Index = R.U32();
        const std::uint32_t Style = R.U32();
        const TColor Col = ColorRef(R.U32());
        C.CreateAt(Index, BrushFromStyle(Style, Col, R.U32()));
        break;
    }
    case TEmfRecord::CreateMonoBrush:
    case TEmfRecord::CreateDibPatternBrushPt: {
        const std::uint32_t Index = R.U32();
        R.U32(); // usage
        const std::uint32_t OffBmi = R.U32(), CbBmi = R.U32(), OffBits = R.U32(), CbBits = R.U32();
        TLogBrush B;
        try {
            TDibInfo Info;
            B = PatternBrush(RecordDib(Record, OffBmi, CbBmi, OffBits, CbBits, R, Subject, Info));
            B.MonoPattern = Type == TEmfRecord::CreateMonoBrush;
            C.Sink.Decoded(double(Info.Width) * Info.Height);
        } catch (const EInvalidGraphic&) {
            B = TLogBrush{};
        }
        C.CreateAt(Index, B);
        break;
    }
    case TEmfRecord::ExtCreateFontIndirectW: {
        const std::uint32_t Index = R.U32();
        const TLogFont F = ReadLogFont(R, true);
        C.CreateAt(Index, F);
        break;
    }
    case TEmfRecord::CreatePalette:
        C.CreateAt(R.U32(), TOtherObject{});
        break;
    case TEmfRecord::Ellipse:
        K.Ellipse(ReadRect(R));
        break;
    case TEmfRecord::Rectangle:
        K.Rectangle(ReadRect(R));
        break;
    case TEmfRecord::RoundRect: {
        const TRect Box = ReadRect(R);
        const int W = R.I32();
        K.RoundRect(Box, W, R.I32());
        break;
    }
    case TEmfRecord::Arc:
    case TEmfRecord::Chord:
    case TEmfRecord::Pie:
    case TEmfRecord::ArcTo: {
        const TRect Box = ReadRect(R);
        const TPoint Start = ReadPoint(R), End = ReadPoint(R);
        const TArcKind Kind = Type == TEmfRecord::Arc     ? TArcKind::Arc
                              : Type == TEmfRecord::Chord ? TArcKind::Chord
                              : Type == TEmfRecord::Pie   ? TArcKind::Pie
                                                          : TArcKind::ArcTo;
        K.Arc(Kind, Box, Start, End);
        break;
    }
    case TEmfRecord::AngleArc: { // a line to the arc's start, then the arc
        const TPoint Centre = ReadPoint(R);
        const double Radius = R.U32();
        const double Start = Float(R), Sweep = Float(R);
        if (!std::isfinite(Start) || !std::isfinite(Sweep) || Radius > 1e8 || Sweep == 0) break;
        auto At = [&](double Degrees) {
            return TPoint{
                SaturatedInt(std::lround(Centre.X + Radius * std::cos(Degrees * std::numbers::pi / 180))),
                SaturatedInt(std::lround(Centre.Y - Radius * std::sin(Degrees * std::numbers::pi / 180)))};
        };
        const long long Ri = (long long)Radius;
        K.SetArcDirection(Sweep < 0);
        K.Arc(TArcKind::ArcTo,
              Rect(SaturatedAdd(Centre.X, -Ri), SaturatedAdd(Centre.Y, -Ri),
                   SaturatedAdd(Centre.X, Ri), SaturatedAdd(Centre.Y, Ri)),
              At(Start), At(Start + Sweep));
        break;
    }
    case TEmfRecord::SetPixelV: {
        const TPoint P = ReadPoint(R);
        K.SetPixel(P, ColorRef(R.U32()));
        break;
    }
    case TEmfRecord::SetArcDirection:
        K.SetArcDirection(R.U32() == 2);
        break;
    case TEmfRecord::SetMiterLimit:
        K.SetMiterLimit(int(std::min<std::uint32_t>(R.U32(), 1000)));
        break;
    case TEmfRecord::BeginPath:
        K.BeginPath();
        break;
    case TEmfRecord::EndPath:
        K.EndPath();
        break;
    case TEmfRecord::CloseFigure:
        K.CloseFigure();
        break;
    case TEmfRecord::FillPath:
        K.FillPath();
        break;
    case TEmfRecord::StrokeAndFillPath:
        K.StrokeAndFillPath();
        break;
    case TEmfRecord::StrokePath:
        K.StrokePath();
        break;
    case TEmfRecord::AbortPath:
        K.AbortPath();
        break;
    case TEmfRecord::SelectClipPath: {
        const std::uint32_t Mode = R.U32();
        if (Mode >= 1 && Mode <= 5) K.SelectClipPath(TRegionMode(Mode));
        break;
    }
    case TEmfRecord::FillRgn:
    case TEmfRecord::PaintRgn: { // FILLRGN with a brush of its own, PAINTRGN with the selected one
        R.Skip(16);
        const std::uint32_t Size = R.U32();
        TLogBrush Brush = S.Brush;
        if (Type == TEmfRecord::FillRgn) {
            if (const TLogBrush* B = C.BrushAt(R.U32())) Brush = *B;
        }
        K.FillRegion(Region(R, Size), Brush);
        break;
    }
    case TEmfRecord::ExtSelectClipRgn: {
        const std::uint32_t Size = R.U32();
        const std::uint32_t Mode = R.U32();
        if (Mode < 1 || Mode > 5) break;
        if (Size == 0) {
            if (Mode == 5) K.SelectClipRegion({}, TRegionMode::Copy);
            break;
        }
        K.SelectClipRegion(Region(R, Size), TRegionMode(Mode));
        break;
    }
    case TEmfRecord::BitBlt:
    case TEmfRecord::StretchBlt:
    case TEmfRecord::MaskBlt:
    case TEmfRecord::SetDIBitsToDevice:
    case TEmfRecord::StretchDIBits:
        Blt(Type, R);
        break;
    case TEmfRecord::ExtTextOutA:
        Text(R, false);
        break;
    case TEmfRecord::ExtTextOutW:
        Text(R, true);
        break;
    default:
        break; // comments, palettes, colour management, unknown records
    }
}

} // namespace

void PlayEmfRecords(std::span<const std::uint8_t> Data, TPlayerContext& C,
                    const std::string& Subject) {
    std::size_t Pos = C.Header.RecordsAt;
    TEmfPlayer P{C, Subject, {}};
    while (Data.size() - Pos >= 8) {
        TByteReader Head(Data.subspan(Pos, 8), Subject, "a record");
        const auto Type = TEmfRecord(Head.U32());
        const std::uint32_t Size = Head.U32();
        if (Size < 8 || Size % 4 != 0 || Size > Data.size() - Pos) break; // refused at load already
        if (Type == TEmfRecord::Eof) break;
        P.Record = Data.subspan(Pos, Size);
        TByteReader R(P.Record.subspan(8), Subject, "a record");
        try {
            P.Play(Type, R);
        } catch (const EInvalidGraphic&) {
            // A record that contradicts its own size is skipped.
        } catch (const EOutOfMemory&) {
        }
        Pos += Size;
    }
}

} // namespace mirel
