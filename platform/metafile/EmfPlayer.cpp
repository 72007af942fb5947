// The EMF records: 32-bit (and 16-bit "16" variants of) logical coordinates, offsets of
// bitmaps and strings counted from the record's start.
//
// Every record is read through its own byte reader, and every offset and count is checked
// against the record, so nothing is read outside it; a record that contradicts itself is
// skipped. Comments (EMF+ and others) are skipped: dual EMF+ files carry the same drawing in
// plain records, which are played. Unknown records are skipped.
#include "platform/metafile/PlayerContext.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Charsets.h"
#include "platform/formats/DibReader.h"
#include "platform/base/Exceptions.h"

#include <cmath>
#include <cstring>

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

std::vector<TPoint> Points(TByteReader& R, std::size_t Count, bool Short) {
    auto Bytes = R.Bytes(Count * (Short ? 4 : 8));
    std::vector<TPoint> P(Count);
    for (std::size_t I = 0; I < Count; ++I) {
        if (Short) {
            const std::uint8_t* B = Bytes.data() + 4 * I;
            P[I] = {std::int16_t(B[0] | B[1] << 8), std::int16_t(B[2] | B[3] << 8)};
        } else {
            std::int32_t X, Y;
            std::memcpy(&X, Bytes.data() + 8 * I, 4);
            std::memcpy(&Y, Bytes.data() + 8 * I + 4, 4);
            P[I] = {X, Y};
        }
    }
    return P;
}

double Float(TByteReader& R) {
    const std::uint32_t Bits = R.U32();
    float F;
    std::memcpy(&F, &Bits, 4);
    return F;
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

    void Play(std::uint32_t Type, TByteReader& R);
    void Poly(std::uint32_t Type, TByteReader& R, bool Short);
    void PolyPoly(std::uint32_t Type, TByteReader& R, bool Short);
    void Text(TByteReader& R, bool Wide);
    void Blt(std::uint32_t Type, TByteReader& R);
    std::vector<TRect> Region(TByteReader& R, std::uint32_t Size);
};

void TEmfPlayer::Poly(std::uint32_t Type, TByteReader& R, bool Short) {
    R.Skip(16); // bounds
    const std::uint32_t N = R.U32();
    const auto P = Points(R, N, Short);
    TMetafileSink& K = C.Sink;
    switch (Short ? Type - 83 : Type) {
    case 2:
        K.PolyBezier(P);
        break;
    case 3:
        K.Polygon(P);
        break;
    case 4:
        K.Polyline(P);
        break;
    case 5:
        K.PolyBezierTo(P);
        break;
    case 6:
        K.PolylineTo(P);
        break;
    default:
        break;
    }
}

void TEmfPlayer::PolyPoly(std::uint32_t Type, TByteReader& R, bool Short) {
    R.Skip(16);
    const std::uint32_t N = R.U32();
    const std::uint32_t Total = R.U32();
    auto CountBytes = R.Bytes(std::size_t(N) * 4);
    std::vector<int> Counts(N);
    std::uint64_t Sum = 0;
    for (std::size_t I = 0; I < N; ++I) {
        std::uint32_t V;
        std::memcpy(&V, CountBytes.data() + 4 * I, 4);
        Counts[I] = int(std::min<std::uint32_t>(V, 0x7FFFFFFF));
        Sum += V;
    }
    if (Sum != Total) R.Fail("a poly-polygon's counts do not add up");
    const auto P = Points(R, Total, Short);
    if ((Short ? Type - 83 : Type) == 8)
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
    if (Run.Options & 0x10) return; // glyph indices: no characters to draw
    if (Chars > Record.size()) R.Fail("a text is longer than its record");
    auto Bytes = Part(Record, OffString, Chars * (Wide ? 2 : 1), R);
    if (Wide) {
        Run.Text.resize(Chars);
        for (std::size_t I = 0; I < Chars; ++I)
            Run.Text[I] = char16_t(Bytes[2 * I] | Bytes[2 * I + 1] << 8);
    } else {
        Run.Text = DecodeCharset(Bytes, C.S.Font.CharSet);
    }
    // Advances: one per character (two with ETO_PDY); for 8-bit text one per byte.
    const std::size_t Step = (Run.Options & 0x2000) ? 2 : 1;
    if (OffDx != 0 && Chars > 0) {
        try {
            auto Dx = Part(Record, OffDx, std::uint32_t(Chars * 4 * Step), R);
            std::vector<int> Byte(Chars);
            for (std::size_t I = 0; I < Chars; ++I) {
                std::int32_t V;
                std::memcpy(&V, Dx.data() + 4 * I * Step, 4);
                Byte[I] = V;
            }
            Run.Dx = CharacterAdvances(Run.Text, Byte, C.S.Font.CharSet);
        } catch (const EInvalidGraphic&) {
            Run.Dx.clear(); // advances outside the record: the font's own
        }
    }
    C.Sink.TextOut(Run);
}

void TEmfPlayer::Blt(std::uint32_t Type, TByteReader& R) {
    R.Skip(16); // bounds
    TDibInfo Info;
    if (Type == 81) { // STRETCHDIBITS
        const int X = R.I32(), Y = R.I32(), SX = R.I32(), SY = R.I32(), SW = R.I32(), SH = R.I32();
        const std::uint32_t OffBmi = R.U32(), CbBmi = R.U32(), OffBits = R.U32(), CbBits = R.U32();
        R.U32(); // usage
        const std::uint32_t Rop = R.U32();
        const int DW = R.I32(), DH = R.I32();
        if (CbBmi == 0) {
            C.Sink.PatBlt(Normalized(X, Y, X + DW, Y + DH), Rop);
            return;
        }
        const TBitmap B = RecordDib(Record, OffBmi, CbBmi, OffBits, CbBits, R, Subject, Info);
        const int Top = Info.TopDown ? SY : B.Height() - SY - SH;
        C.Sink.StretchBitmap(Rect(X, Y, X + DW, Y + DH), B, Rect(SX, Top, SX + SW, Top + SH), Rop);
        return;
    }
    if (Type == 80) { // SETDIBITSTODEVICE
        const int X = R.I32(), Y = R.I32(), SX = R.I32(), SY = R.I32(), SW = R.I32(), SH = R.I32();
        const std::uint32_t OffBmi = R.U32(), CbBmi = R.U32(), OffBits = R.U32(), CbBits = R.U32();
        const TBitmap B = RecordDib(Record, OffBmi, CbBmi, OffBits, CbBits, R, Subject, Info);
        const int Top = Info.TopDown ? SY : B.Height() - SY - SH;
        C.Sink.StretchBitmap(Rect(X, Y, X + SW, Y + SH), B, Rect(SX, Top, SX + SW, Top + SH),
                             RopSrcCopy);
        return;
    }
    // BITBLT (76), STRETCHBLT (77), MASKBLT (78: drawn without its mask)
    const int X = R.I32(), Y = R.I32(), W = R.I32(), H = R.I32();
    const std::uint32_t Rop = Type == 78 ? RopSrcCopy : R.U32();
    const int SX = R.I32(), SY = R.I32();
    R.Skip(24); // source transform
    R.U32();    // source background colour
    R.U32();    // usage
    const std::uint32_t OffBmi = R.U32(), CbBmi = R.U32(), OffBits = R.U32(), CbBits = R.U32();
    int SW = W, SH = H;
    if (Type == 77) {
        SW = R.I32();
        SH = R.I32();
    }
    const TRect Dest = Rect(X, Y, X + W, Y + H);
    if (CbBmi == 0) {
        C.Sink.PatBlt(Normalized(Dest.Left, Dest.Top, Dest.Right, Dest.Bottom), Rop);
        return;
    }
    const TBitmap B = RecordDib(Record, OffBmi, CbBmi, OffBits, CbBits, R, Subject, Info);
    const int Top = Info.TopDown ? SY : B.Height() - SY - SH;
    C.Sink.StretchBitmap(Dest, B, Rect(SX, Top, SX + SW, Top + SH), Rop);
}

void TEmfPlayer::Play(std::uint32_t Type, TByteReader& R) {
    TMetafileSink& K = C.Sink;
    TDcState& S = C.S;
    switch (Type) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        Poly(Type, R, false);
        break;
    case 85:
    case 86:
    case 87:
    case 88:
    case 89:
        Poly(Type, R, true);
        break;
    case 7:
    case 8:
        PolyPoly(Type, R, false);
        break;
    case 90:
    case 91:
        PolyPoly(Type, R, true);
        break;
    case 9:
    case 10:
    case 11:
    case 12: { // window and viewport extents and origins
        const TPoint P = ReadPoint(R);
        if (Type == 9 || Type == 11) {
            if (P.X == 0 || P.Y == 0) break;
            (Type == 9 ? S.WindowExtX : S.ViewportExtX) = P.X;
            (Type == 9 ? S.WindowExtY : S.ViewportExtY) = P.Y;
        } else {
            (Type == 10 ? S.WindowOrgX : S.ViewportOrgX) = P.X;
            (Type == 10 ? S.WindowOrgY : S.ViewportOrgY) = P.Y;
        }
        C.MappingChanged();
        break;
    }
    case 31:
    case 32: { // SCALEVIEWPORTEXTEX, SCALEWINDOWEXTEX
        const int XN = R.I32(), XD = R.I32(), YN = R.I32(), YD = R.I32();
        if (XN == 0 || XD == 0 || YN == 0 || YD == 0) break;
        double& EX = Type == 31 ? S.ViewportExtX : S.WindowExtX;
        double& EY = Type == 31 ? S.ViewportExtY : S.WindowExtY;
        EX = EX * XN / XD;
        EY = EY * YN / YD;
        C.MappingChanged();
        break;
    }
    case 17: {
        const std::uint32_t Mode = R.U32();
        if (Mode >= 1 && Mode <= 8) {
            S.MapMode = int(Mode);
            C.MappingChanged();
        }
        break;
    }
    case 18:
        K.SetBkMode(R.U32() == 1 ? TBkMode::Transparent : TBkMode::Opaque);
        break;
    case 19:
        K.SetPolyFillMode(R.U32() == 2 ? TFillMode::Winding : TFillMode::Alternate);
        break;
    case 20:
        K.SetROP2(int(R.U32() & 0xFF));
        break;
    case 22:
        K.SetTextAlign(R.U32());
        break;
    case 24:
        C.SetTextColor(ColorRef(R.U32()));
        break;
    case 25:
        C.SetBkColor(ColorRef(R.U32()));
        break;
    case 27:
        K.MoveTo(ReadPoint(R));
        break;
    case 54:
        K.LineTo(ReadPoint(R));
        break;
    case 29:
        K.ExcludeClipRect(ReadRect(R));
        break;
    case 30:
        K.IntersectClipRect(ReadRect(R));
        break;
    case 33:
        C.Save();
        break;
    case 34: {
        const int N = R.I32();
        if (N < 0) C.Restore(N == INT32_MIN ? 0 : -N);
        break;
    }
    case 35: {
        const TXForm X = ReadXForm(R);
        if (!Usable(X)) break;
        S.World = X;
        C.MappingChanged();
        break;
    }
    case 36: {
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
    case 37:
        C.Select(R.U32());
        break;
    case 40:
        C.Delete(R.U32());
        break;
    case 38: { // CREATEPEN
        const std::uint32_t Index = R.U32();
        const std::uint32_t Style = R.U32();
        const int Width = R.I32();
        R.I32();
        C.CreateAt(Index, PenFromStyle(Style, Width, ColorRef(R.U32())));
        break;
    }
    case 95: { // EXTCREATEPEN
        const std::uint32_t Index = R.U32();
        R.Skip(16); // pattern bitmap of the pen's brush: drawn in the pen's colour
        const std::uint32_t Style = R.U32();
        const int Width = int(std::min<std::uint32_t>(R.U32(), 0x7FFFFFFF));
        const std::uint32_t BrushStyle = R.U32();
        const TColor Col = ColorRef(R.U32());
        R.U32(); // hatch
        const std::uint32_t N = R.U32();
        TLogPen P = PenFromStyle(Style, Width, Col);
        if (BrushStyle == 1) P.Style = TPenStyle::Null;
        if (P.Style == TPenStyle::User) {
            auto Bytes = R.Bytes(std::size_t(N) * 4);
            for (std::uint32_t I = 0; I < N && I < 16; ++I) {
                std::uint32_t V;
                std::memcpy(&V, Bytes.data() + 4 * I, 4);
                P.Dashes.push_back(V);
            }
        }
        C.CreateAt(Index, P);
        break;
    }
    case 39: { // CREATEBRUSHINDIRECT
        const std::uint32_t Index = R.U32();
        const std::uint32_t Style = R.U32();
        const TColor Col = ColorRef(R.U32());
        C.CreateAt(Index, BrushFromStyle(Style, Col, R.U32()));
        break;
    }
    case 93:
    case 94: { // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
        const std::uint32_t Index = R.U32();
        R.U32(); // usage
        const std::uint32_t OffBmi = R.U32(), CbBmi = R.U32(), OffBits = R.U32(), CbBits = R.U32();
        TLogBrush B;
        try {
            TDibInfo Info;
            B = PatternBrush(RecordDib(Record, OffBmi, CbBmi, OffBits, CbBits, R, Subject, Info));
            B.MonoPattern = Type == 93;
        } catch (const EInvalidGraphic&) {
            B = TLogBrush{};
        }
        C.CreateAt(Index, B);
        break;
    }
    case 82: { // EXTCREATEFONTINDIRECTW
        const std::uint32_t Index = R.U32();
        const TLogFont F = ReadLogFont(R, true);
        C.CreateAt(Index, F);
        break;
    }
    case 49:
        C.CreateAt(R.U32(), TOtherObject{});
        break; // CREATEPALETTE
    case 42:
        K.Ellipse(ReadRect(R));
        break;
    case 43:
        K.Rectangle(ReadRect(R));
        break;
    case 44: {
        const TRect Box = ReadRect(R);
        const int W = R.I32();
        K.RoundRect(Box, W, R.I32());
        break;
    }
    case 45:
    case 46:
    case 47:
    case 55: {
        const TRect Box = ReadRect(R);
        const TPoint Start = ReadPoint(R), End = ReadPoint(R);
        const TArcKind Kind = Type == 45   ? TArcKind::Arc
                              : Type == 46 ? TArcKind::Chord
                              : Type == 47 ? TArcKind::Pie
                                           : TArcKind::ArcTo;
        K.Arc(Kind, Box, Start, End);
        break;
    }
    case 41: { // ANGLEARC: a line to the arc's start, then the arc
        const TPoint Centre = ReadPoint(R);
        const double Radius = R.U32();
        const double Start = Float(R), Sweep = Float(R);
        if (!std::isfinite(Start) || !std::isfinite(Sweep) || Radius > 1e8 || Sweep == 0) break;
        const double Pi = 3.14159265358979323846;
        auto At = [&](double Degrees) {
            return TPoint{int(std::lround(Centre.X + Radius * std::cos(Degrees * Pi / 180))),
                          int(std::lround(Centre.Y - Radius * std::sin(Degrees * Pi / 180)))};
        };
        const int Ri = int(Radius);
        K.SetArcDirection(Sweep < 0);
        K.Arc(TArcKind::ArcTo, Rect(Centre.X - Ri, Centre.Y - Ri, Centre.X + Ri, Centre.Y + Ri),
              At(Start), At(Start + Sweep));
        break;
    }
    case 15: {
        const TPoint P = ReadPoint(R);
        K.SetPixel(P, ColorRef(R.U32()));
        break;
    }
    case 57:
        K.SetArcDirection(R.U32() == 2);
        break;
    case 58:
        K.SetMiterLimit(int(std::min<std::uint32_t>(R.U32(), 1000)));
        break;
    case 59:
        K.BeginPath();
        break;
    case 60:
        K.EndPath();
        break;
    case 61:
        K.CloseFigure();
        break;
    case 62:
        K.FillPath();
        break;
    case 63:
        K.StrokeAndFillPath();
        break;
    case 64:
        K.StrokePath();
        break;
    case 68:
        K.AbortPath();
        break;
    case 67: {
        const std::uint32_t Mode = R.U32();
        if (Mode >= 1 && Mode <= 5) K.SelectClipPath(TRegionMode(Mode));
        break;
    }
    case 71:
    case 74: { // FILLRGN (with a brush), PAINTRGN (the selected one)
        R.Skip(16);
        const std::uint32_t Size = R.U32();
        TLogBrush Brush = S.Brush;
        if (Type == 71) {
            if (const TLogBrush* B = C.BrushAt(R.U32())) Brush = *B;
        }
        K.FillRegion(Region(R, Size), Brush);
        break;
    }
    case 75: { // EXTSELECTCLIPRGN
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
    case 76:
    case 77:
    case 78:
    case 80:
    case 81:
        Blt(Type, R);
        break;
    case 83:
        Text(R, false);
        break;
    case 84:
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
        std::uint32_t Type, Size;
        std::memcpy(&Type, Data.data() + Pos, 4);
        std::memcpy(&Size, Data.data() + Pos + 4, 4);
        if (Size < 8 || Size % 4 != 0 || Size > Data.size() - Pos) break; // refused at load already
        if (Type == 14) break;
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
