// The EMF records: 32-bit (and 16-bit "16" variants of) logical coordinates, offsets of
// bitmaps and strings counted from the record's start.
//
// Every record is read through its own byte reader, and every offset and count is checked
// against the record, so nothing is read outside it; a record that contradicts itself is
// skipped. Comments (EMF+ and others) are skipped: dual EMF+ files carry the same drawing in
// plain records, which are played. Unknown records are skipped.
#include "platform/metafile/EmfRecords.h"
#include "platform/metafile/PlayerContext.h"
#include "platform/metafile/RecordTable.h"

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

// The record being played: the context it draws through, and the record's bytes for the
// handlers that find parts of it by offset.
struct TEmfPlay {
    TPlayerContext& C;
    const std::string& Subject;
    std::span<const std::uint8_t> Record;
};

using TEmfHandler = void (*)(TEmfPlay& P, TByteReader& R);

// Points drawn by Call: 32-bit coordinates, or 16-bit ones (Short).
template <void (TMetafileSink::*Call)(std::span<const TPoint>), bool Short>
void Poly(TEmfPlay& P, TByteReader& R) {
    R.Skip(16); // bounds
    const std::uint32_t N = R.U32();
    (P.C.Sink.*Call)(Points(R, N, Short));
}

template <void (TMetafileSink::*Call)(std::span<const TPoint>, std::span<const int>), bool Short>
void PolyPoly(TEmfPlay& P, TByteReader& R) {
    R.Skip(16);
    const std::uint32_t N = R.U32();
    const std::uint32_t Total = R.U32();
    const std::vector<int> Counts = PolyCounts(R, N, Total);
    (P.C.Sink.*Call)(Points(R, Total, Short), Counts);
}

// SETWINDOWEXTEX, SETVIEWPORTEXTEX; an extent of zero is ignored.
template <bool Window>
void SetExtent(TEmfPlay& P, TByteReader& R) {
    const TPoint E = ReadPoint(R);
    if (E.X == 0 || E.Y == 0) return;
    TDcState& S = P.C.S;
    (Window ? S.WindowExtX : S.ViewportExtX) = E.X;
    (Window ? S.WindowExtY : S.ViewportExtY) = E.Y;
    P.C.MappingChanged();
}

// SETWINDOWORGEX, SETVIEWPORTORGEX.
template <bool Window>
void SetOrigin(TEmfPlay& P, TByteReader& R) {
    const TPoint O = ReadPoint(R);
    TDcState& S = P.C.S;
    (Window ? S.WindowOrgX : S.ViewportOrgX) = O.X;
    (Window ? S.WindowOrgY : S.ViewportOrgY) = O.Y;
    P.C.MappingChanged();
}

// SCALEWINDOWEXTEX, SCALEVIEWPORTEXTEX: the extent times xNum / xDenom, yNum / yDenom.
template <bool Window>
void ScaleExtent(TEmfPlay& P, TByteReader& R) {
    const int XN = R.I32(), XD = R.I32(), YN = R.I32(), YD = R.I32();
    if (XN == 0 || XD == 0 || YN == 0 || YD == 0) return;
    TDcState& S = P.C.S;
    double& EX = Window ? S.WindowExtX : S.ViewportExtX;
    double& EY = Window ? S.WindowExtY : S.ViewportExtY;
    EX = EX * XN / XD;
    EY = EY * YN / YD;
    P.C.MappingChanged();
}

void SetMapMode(TEmfPlay& P, TByteReader& R) {
    const std::uint32_t Mode = R.U32();
    if (Mode < MmText || Mode > MmAnisotropic) return;
    P.C.S.MapMode = int(Mode);
    P.C.MappingChanged();
}

void SetBkMode(TEmfPlay& P, TByteReader& R) {
    P.C.Sink.SetBkMode(R.U32() == 1 ? TBkMode::Transparent : TBkMode::Opaque);
}

void SetPolyFillMode(TEmfPlay& P, TByteReader& R) {
    P.C.Sink.SetPolyFillMode(R.U32() == 2 ? TFillMode::Winding : TFillMode::Alternate);
}

void SetROP2(TEmfPlay& P, TByteReader& R) {
    P.C.Sink.SetROP2(int(R.U32() & 0xFF));
}

void SetTextAlign(TEmfPlay& P, TByteReader& R) {
    P.C.Sink.SetTextAlign(R.U32());
}

void SetTextColor(TEmfPlay& P, TByteReader& R) {
    P.C.SetTextColor(ColorRef(R.U32()));
}

void SetBkColor(TEmfPlay& P, TByteReader& R) {
    P.C.SetBkColor(ColorRef(R.U32()));
}

void MoveTo(TEmfPlay& P, TByteReader& R) {
    P.C.Sink.MoveTo(ReadPoint(R));
}

void LineTo(TEmfPlay& P, TByteReader& R) {
    P.C.Sink.LineTo(ReadPoint(R));
}

// A call of the sink taking one rectangle: clipping rectangles, ellipses, rectangles.
template <void (TMetafileSink::*Call)(const TRect&)>
void Box(TEmfPlay& P, TByteReader& R) {
    (P.C.Sink.*Call)(ReadRect(R));
}

void SaveDC(TEmfPlay& P, TByteReader&) {
    P.C.Save();
}

// Only the relative form (a negative level) is played.
void RestoreDC(TEmfPlay& P, TByteReader& R) {
    const int N = R.I32();
    if (N < 0) P.C.Restore(N == INT32_MIN ? 0 : -N);
}

void SetWorldTransform(TEmfPlay& P, TByteReader& R) {
    const TXForm X = ReadXForm(R);
    if (!Usable(X)) return;
    P.C.S.World = X;
    P.C.MappingChanged();
}

// Modes: 1 identity, 2 the transform before the world's, 3 after it, 4 in its place.
void ModifyWorldTransform(TEmfPlay& P, TByteReader& R) {
    const TXForm X = ReadXForm(R);
    const std::uint32_t Mode = R.U32();
    TXForm& World = P.C.S.World;
    if (Mode == 1)
        World = TXForm{};
    else if (!Usable(X))
        return;
    else if (Mode == 2)
        World = X.Then(World);
    else if (Mode == 3)
        World = World.Then(X);
    else if (Mode == 4)
        World = X;
    P.C.MappingChanged();
}

void SelectObject(TEmfPlay& P, TByteReader& R) {
    P.C.Select(R.U32());
}

void DeleteObject(TEmfPlay& P, TByteReader& R) {
    P.C.Delete(R.U32());
}

void CreatePen(TEmfPlay& P, TByteReader& R) {
    const std::uint32_t Index = R.U32();
    const std::uint32_t Style = R.U32();
    const int Width = R.I32();
    R.I32();
    P.C.CreateAt(Index, PenFromStyle(Style, Width, ColorRef(R.U32())));
}

void ExtCreatePen(TEmfPlay& P, TByteReader& R) {
    const std::uint32_t Index = R.U32();
    R.Skip(16); // pattern bitmap of the pen's brush: drawn in the pen's colour
    const std::uint32_t Style = R.U32();
    const int Width = int(std::min<std::uint32_t>(R.U32(), 0x7FFFFFFF));
    const std::uint32_t BrushStyle = R.U32();
    const TColor Col = ColorRef(R.U32());
    R.U32(); // hatch
    const std::uint32_t N = R.U32();
    TLogPen Pen = PenFromStyle(Style, Width, Col);
    if (BrushStyle == BsNull) Pen.Style = TPenStyle::Null;
    if (Pen.Style == TPenStyle::User) {
        TByteReader Dashes(R.Bytes(std::size_t(N) * 4), "", "");
        for (std::uint32_t I = 0; I < N && I < 16; ++I)
            Pen.Dashes.push_back(Dashes.U32());
    }
    P.C.CreateAt(Index, Pen);
}

void CreateBrushIndirect(TEmfPlay& P, TByteReader& R) {
    const std::uint32_t Index = R.U32();
    const std::uint32_t Style = R.U32();
    const TColor Col = ColorRef(R.U32());
    P.C.CreateAt(Index, BrushFromStyle(Style, Col, R.U32()));
}

// CREATEMONOBRUSH (Mono: drawn in the text and background colours), CREATEDIBPATTERNBRUSHPT.
// A bad bitmap makes a plain brush, which still takes its slot.
template <bool Mono>
void CreatePatternBrush(TEmfPlay& P, TByteReader& R) {
    const std::uint32_t Index = R.U32();
    R.U32(); // usage
    const std::uint32_t OffBmi = R.U32(), CbBmi = R.U32(), OffBits = R.U32(), CbBits = R.U32();
    TLogBrush B;
    try {
        TDibInfo Info;
        B = PatternBrush(RecordDib(P.Record, OffBmi, CbBmi, OffBits, CbBits, R, P.Subject, Info));
        B.MonoPattern = Mono;
        P.C.Sink.Decoded(double(Info.Width) * Info.Height);
    } catch (const EInvalidGraphic&) {
        B = TLogBrush{};
    }
    P.C.CreateAt(Index, B);
}

void ExtCreateFontIndirectW(TEmfPlay& P, TByteReader& R) {
    const std::uint32_t Index = R.U32();
    const TLogFont F = ReadLogFont(R, true);
    P.C.CreateAt(Index, F);
}

void CreatePalette(TEmfPlay& P, TByteReader& R) {
    P.C.CreateAt(R.U32(), TOtherObject{});
}

void RoundRect(TEmfPlay& P, TByteReader& R) {
    const TRect Box = ReadRect(R);
    const int W = R.I32();
    P.C.Sink.RoundRect(Box, W, R.I32());
}

// ARC, CHORD, PIE, ARCTO: the box, then the points on the start and end radials.
template <TArcKind Kind>
void Arc(TEmfPlay& P, TByteReader& R) {
    const TRect Box = ReadRect(R);
    const TPoint Start = ReadPoint(R), End = ReadPoint(R);
    P.C.Sink.Arc(Kind, Box, Start, End);
}

// A line to the arc's start, then the arc.
void AngleArc(TEmfPlay& P, TByteReader& R) {
    const TPoint Centre = ReadPoint(R);
    const double Radius = R.U32();
    const double Start = Float(R), Sweep = Float(R);
    if (!std::isfinite(Start) || !std::isfinite(Sweep) || Radius > 1e8 || Sweep == 0) return;
    auto At = [&](double Degrees) {
        return TPoint{
            SaturatedInt(std::lround(Centre.X + Radius * std::cos(Degrees * std::numbers::pi / 180))),
            SaturatedInt(std::lround(Centre.Y - Radius * std::sin(Degrees * std::numbers::pi / 180)))};
    };
    const long long Ri = (long long)Radius;
    TMetafileSink& K = P.C.Sink;
    K.SetArcDirection(Sweep < 0);
    K.Arc(TArcKind::ArcTo,
          Rect(SaturatedAdd(Centre.X, -Ri), SaturatedAdd(Centre.Y, -Ri),
               SaturatedAdd(Centre.X, Ri), SaturatedAdd(Centre.Y, Ri)),
          At(Start), At(Start + Sweep));
}

void SetPixelV(TEmfPlay& P, TByteReader& R) {
    const TPoint At = ReadPoint(R);
    P.C.Sink.SetPixel(At, ColorRef(R.U32()));
}

void SetArcDirection(TEmfPlay& P, TByteReader& R) {
    P.C.Sink.SetArcDirection(R.U32() == 2);
}

void SetMiterLimit(TEmfPlay& P, TByteReader& R) {
    P.C.Sink.SetMiterLimit(int(std::min<std::uint32_t>(R.U32(), 1000)));
}

// The path records without parameters.
template <void (TMetafileSink::*Call)()>
void PathCall(TEmfPlay& P, TByteReader&) {
    (P.C.Sink.*Call)();
}

void SelectClipPath(TEmfPlay& P, TByteReader& R) {
    const std::uint32_t Mode = R.U32();
    if (Mode >= 1 && Mode <= 5) P.C.Sink.SelectClipPath(TRegionMode(Mode));
}

// A region's rectangles, mapped from the metafile's device units.
std::vector<TRect> Region(TEmfPlay& P, TByteReader& R, std::uint32_t Size) {
    TByteReader H(R.Bytes(Size), P.Subject, "a region");
    H.U32(); // header size
    H.U32(); // type
    const std::uint32_t Count = H.U32();
    H.U32();
    H.Skip(16);
    auto Bytes = H.Bytes(std::size_t(Count) * 16);
    std::vector<TRect> Rects;
    Rects.reserve(Count);
    TByteReader Rr(Bytes, P.Subject, "a region");
    for (std::uint32_t I = 0; I < Count; ++I)
        Rects.push_back(P.C.DeviceToSink(ReadRect(Rr)));
    return Rects;
}

// FILLRGN with a brush of its own (OwnBrush), PAINTRGN with the selected one.
template <bool OwnBrush>
void FillRegion(TEmfPlay& P, TByteReader& R) {
    R.Skip(16);
    const std::uint32_t Size = R.U32();
    TLogBrush Brush = P.C.S.Brush;
    if constexpr (OwnBrush) {
        if (const TLogBrush* B = P.C.BrushAt(R.U32())) Brush = *B;
    }
    P.C.Sink.FillRegion(Region(P, R, Size), Brush);
}

void ExtSelectClipRgn(TEmfPlay& P, TByteReader& R) {
    const std::uint32_t Size = R.U32();
    const std::uint32_t Mode = R.U32();
    if (Mode < 1 || Mode > 5) return;
    if (Size == 0) {
        if (Mode == 5) P.C.Sink.SelectClipRegion({}, TRegionMode::Copy);
        return;
    }
    P.C.Sink.SelectClipRegion(Region(P, R, Size), TRegionMode(Mode));
}

// The bitmap of a blit drawn over Dest: its source rectangle counts rows from the bottom of a
// bottom-up DIB.
void DrawDib(TEmfPlay& P, TByteReader& R, const TRect& Dest, int SX, int SY, int SW, int SH,
             std::uint32_t OffBmi, std::uint32_t CbBmi, std::uint32_t OffBits,
             std::uint32_t CbBits, std::uint32_t Rop) {
    TDibInfo Info;
    const TBitmap B = RecordDib(P.Record, OffBmi, CbBmi, OffBits, CbBits, R, P.Subject, Info);
    const int Top = Info.TopDown ? SY : SaturatedAdd(B.Height(), -(long long)SY - SH);
    P.C.Sink.StretchBitmap(Dest, B, Rect(SX, Top, SaturatedAdd(SX, SW), SaturatedAdd(Top, SH)),
                           Rop);
}

void StretchDIBits(TEmfPlay& P, TByteReader& R) {
    R.Skip(16); // bounds
    const int X = R.I32(), Y = R.I32(), SX = R.I32(), SY = R.I32(), SW = R.I32(), SH = R.I32();
    const std::uint32_t OffBmi = R.U32(), CbBmi = R.U32(), OffBits = R.U32(), CbBits = R.U32();
    R.U32(); // usage
    const std::uint32_t Rop = R.U32();
    const int DW = R.I32(), DH = R.I32();
    if (CbBmi == 0) {
        P.C.Sink.PatBlt(Normalized(X, Y, SaturatedAdd(X, DW), SaturatedAdd(Y, DH)), Rop);
        return;
    }
    DrawDib(P, R, Rect(X, Y, SaturatedAdd(X, DW), SaturatedAdd(Y, DH)), SX, SY, SW, SH, OffBmi,
            CbBmi, OffBits, CbBits, Rop);
}

void SetDIBitsToDevice(TEmfPlay& P, TByteReader& R) {
    R.Skip(16); // bounds
    const int X = R.I32(), Y = R.I32(), SX = R.I32(), SY = R.I32(), SW = R.I32(), SH = R.I32();
    const std::uint32_t OffBmi = R.U32(), CbBmi = R.U32(), OffBits = R.U32(), CbBits = R.U32();
    DrawDib(P, R, Rect(X, Y, SaturatedAdd(X, SW), SaturatedAdd(Y, SH)), SX, SY, SW, SH, OffBmi,
            CbBmi, OffBits, CbBits, RopSrcCopy);
}

// BITBLT, STRETCHBLT (Stretch: with a source size of its own), MASKBLT (Mask: drawn without
// its mask, copied); without a bitmap a pattern fill.
template <bool Stretch, bool Mask>
void Blt(TEmfPlay& P, TByteReader& R) {
    R.Skip(16); // bounds
    const int X = R.I32(), Y = R.I32(), W = R.I32(), H = R.I32();
    const std::uint32_t Rop = Mask ? RopSrcCopy : R.U32();
    const int SX = R.I32(), SY = R.I32();
    R.Skip(24); // source transform
    R.U32();    // source background colour
    R.U32();    // usage
    const std::uint32_t OffBmi = R.U32(), CbBmi = R.U32(), OffBits = R.U32(), CbBits = R.U32();
    int SW = W, SH = H;
    if constexpr (Stretch) {
        SW = R.I32();
        SH = R.I32();
    }
    const TRect Dest = Rect(X, Y, SaturatedAdd(X, W), SaturatedAdd(Y, H));
    if (CbBmi == 0) {
        P.C.Sink.PatBlt(Normalized(Dest.Left, Dest.Top, Dest.Right, Dest.Bottom), Rop);
        return;
    }
    DrawDib(P, R, Dest, SX, SY, SW, SH, OffBmi, CbBmi, OffBits, CbBits, Rop);
}

// EXTTEXTOUTA (8-bit characters in the font's character set), EXTTEXTOUTW (Wide: UTF-16).
template <bool Wide>
void Text(TEmfPlay& P, TByteReader& R) {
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
    if (Chars > P.Record.size()) R.Fail("a text is longer than its record");
    auto Bytes = Part(P.Record, OffString, Chars * (Wide ? 2 : 1), R);
    const std::uint8_t CharSet = P.C.S.Font.CharSet;
    if constexpr (Wide) {
        TByteReader Units(Bytes, "", "");
        Run.Text.resize(Chars);
        for (char16_t& Unit : Run.Text)
            Unit = Units.U16();
    } else {
        Run.Text = DecodeCharset(Bytes, CharSet);
    }
    // Advances: one per character (two with ETO_PDY); for 8-bit text one per byte.
    const std::size_t Step = (Run.Options & EtoPdy) ? 2 : 1;
    if (OffDx != 0 && Chars > 0) {
        try {
            TByteReader Dx(Part(P.Record, OffDx, std::uint32_t(Chars * 4 * Step), R), "", "");
            std::vector<int> Byte(Chars);
            for (int& Advance : Byte) {
                Advance = Dx.I32();
                if (Step == 2) Dx.Skip(4); // the vertical advance
            }
            Run.Dx = CharacterAdvances(Run.Text, Byte, CharSet);
        } catch (const EInvalidGraphic&) {
            Run.Dx.clear(); // advances outside the record: the font's own
        }
    }
    P.C.Sink.TextOut(Run);
}

// The records played. Comments, palettes, colour management, the header and unknown records
// have no entry and are skipped.
constexpr auto Handlers = RecordTable<TEmfRecord, TEmfHandler>({
    {TEmfRecord::PolyBezier, Poly<&TMetafileSink::PolyBezier, false>},
    {TEmfRecord::Polygon, Poly<&TMetafileSink::Polygon, false>},
    {TEmfRecord::Polyline, Poly<&TMetafileSink::Polyline, false>},
    {TEmfRecord::PolyBezierTo, Poly<&TMetafileSink::PolyBezierTo, false>},
    {TEmfRecord::PolylineTo, Poly<&TMetafileSink::PolylineTo, false>},
    {TEmfRecord::PolyBezier16, Poly<&TMetafileSink::PolyBezier, true>},
    {TEmfRecord::Polygon16, Poly<&TMetafileSink::Polygon, true>},
    {TEmfRecord::Polyline16, Poly<&TMetafileSink::Polyline, true>},
    {TEmfRecord::PolyBezierTo16, Poly<&TMetafileSink::PolyBezierTo, true>},
    {TEmfRecord::PolylineTo16, Poly<&TMetafileSink::PolylineTo, true>},
    {TEmfRecord::PolyPolyline, PolyPoly<&TMetafileSink::PolyPolyline, false>},
    {TEmfRecord::PolyPolygon, PolyPoly<&TMetafileSink::PolyPolygon, false>},
    {TEmfRecord::PolyPolyline16, PolyPoly<&TMetafileSink::PolyPolyline, true>},
    {TEmfRecord::PolyPolygon16, PolyPoly<&TMetafileSink::PolyPolygon, true>},
    {TEmfRecord::SetWindowExtEx, SetExtent<true>},
    {TEmfRecord::SetViewportExtEx, SetExtent<false>},
    {TEmfRecord::SetWindowOrgEx, SetOrigin<true>},
    {TEmfRecord::SetViewportOrgEx, SetOrigin<false>},
    {TEmfRecord::ScaleWindowExtEx, ScaleExtent<true>},
    {TEmfRecord::ScaleViewportExtEx, ScaleExtent<false>},
    {TEmfRecord::SetMapMode, SetMapMode},
    {TEmfRecord::SetBkMode, SetBkMode},
    {TEmfRecord::SetPolyFillMode, SetPolyFillMode},
    {TEmfRecord::SetROP2, SetROP2},
    {TEmfRecord::SetTextAlign, SetTextAlign},
    {TEmfRecord::SetTextColor, SetTextColor},
    {TEmfRecord::SetBkColor, SetBkColor},
    {TEmfRecord::MoveToEx, MoveTo},
    {TEmfRecord::LineTo, LineTo},
    {TEmfRecord::ExcludeClipRect, Box<&TMetafileSink::ExcludeClipRect>},
    {TEmfRecord::IntersectClipRect, Box<&TMetafileSink::IntersectClipRect>},
    {TEmfRecord::SaveDC, SaveDC},
    {TEmfRecord::RestoreDC, RestoreDC},
    {TEmfRecord::SetWorldTransform, SetWorldTransform},
    {TEmfRecord::ModifyWorldTransform, ModifyWorldTransform},
    {TEmfRecord::SelectObject, SelectObject},
    {TEmfRecord::DeleteObject, DeleteObject},
    {TEmfRecord::CreatePen, CreatePen},
    {TEmfRecord::ExtCreatePen, ExtCreatePen},
    {TEmfRecord::CreateBrushIndirect, CreateBrushIndirect},
    {TEmfRecord::CreateMonoBrush, CreatePatternBrush<true>},
    {TEmfRecord::CreateDibPatternBrushPt, CreatePatternBrush<false>},
    {TEmfRecord::ExtCreateFontIndirectW, ExtCreateFontIndirectW},
    {TEmfRecord::CreatePalette, CreatePalette},
    {TEmfRecord::Ellipse, Box<&TMetafileSink::Ellipse>},
    {TEmfRecord::Rectangle, Box<&TMetafileSink::Rectangle>},
    {TEmfRecord::RoundRect, RoundRect},
    {TEmfRecord::Arc, Arc<TArcKind::Arc>},
    {TEmfRecord::Chord, Arc<TArcKind::Chord>},
    {TEmfRecord::Pie, Arc<TArcKind::Pie>},
    {TEmfRecord::ArcTo, Arc<TArcKind::ArcTo>},
    {TEmfRecord::AngleArc, AngleArc},
    {TEmfRecord::SetPixelV, SetPixelV},
    {TEmfRecord::SetArcDirection, SetArcDirection},
    {TEmfRecord::SetMiterLimit, SetMiterLimit},
    {TEmfRecord::BeginPath, PathCall<&TMetafileSink::BeginPath>},
    {TEmfRecord::EndPath, PathCall<&TMetafileSink::EndPath>},
    {TEmfRecord::CloseFigure, PathCall<&TMetafileSink::CloseFigure>},
    {TEmfRecord::FillPath, PathCall<&TMetafileSink::FillPath>},
    {TEmfRecord::StrokeAndFillPath, PathCall<&TMetafileSink::StrokeAndFillPath>},
    {TEmfRecord::StrokePath, PathCall<&TMetafileSink::StrokePath>},
    {TEmfRecord::AbortPath, PathCall<&TMetafileSink::AbortPath>},
    {TEmfRecord::SelectClipPath, SelectClipPath},
    {TEmfRecord::FillRgn, FillRegion<true>},
    {TEmfRecord::PaintRgn, FillRegion<false>},
    {TEmfRecord::ExtSelectClipRgn, ExtSelectClipRgn},
    {TEmfRecord::BitBlt, Blt<false, false>},
    {TEmfRecord::StretchBlt, Blt<true, false>},
    {TEmfRecord::MaskBlt, Blt<false, true>},
    {TEmfRecord::SetDIBitsToDevice, SetDIBitsToDevice},
    {TEmfRecord::StretchDIBits, StretchDIBits},
    {TEmfRecord::ExtTextOutA, Text<false>},
    {TEmfRecord::ExtTextOutW, Text<true>},
});

} // namespace

void PlayEmfRecords(std::span<const std::uint8_t> Data, TPlayerContext& C,
                    const std::string& Subject) {
    std::size_t Pos = C.Header.RecordsAt;
    TEmfPlay P{C, Subject, {}};
    while (Data.size() - Pos >= 8) {
        TByteReader Head(Data.subspan(Pos, 8), Subject, "a record");
        const auto Type = TEmfRecord(Head.U32());
        const std::uint32_t Size = Head.U32();
        if (Size < 8 || Size % 4 != 0 || Size > Data.size() - Pos) break; // refused at load already
        if (Type == TEmfRecord::Eof) break;
        if (const TEmfHandler Play = Handlers.Find(Type)) {
            P.Record = Data.subspan(Pos, Size);
            TByteReader R(P.Record.subspan(8), Subject, "a record");
            try {
                Play(P, R);
            } catch (const EInvalidGraphic&) {
                // A record that contradicts its own size is skipped.
            } catch (const EOutOfMemory&) {
            }
        }
        Pos += Size;
    }
}

} // namespace mirel
