// Histogram: the per-channel level distribution of the picture drawn as three line
// graphs, with axes and labels, into a bitmap or a metafile the caller owns.
//
//   1. Return unless Target is a bitmap or a metafile, Scale is 1..5, Shift 0..3 and
//      MaxPercent 0..100.
//   2. With a picture: count the levels of its pf24bit form (a bitmap as it is, any other
//      graphic drawn on a bitmap of its size) into N = 256 >> Shift bins per channel; turn
//      each bin into count * 100 / P percent (integer division) of the P pixels; MaxPercent 0
//      becomes the largest percentage rounded up to a multiple of 20, an odd MaxPercent is made
//      even.
//   3. Size the target to GraphWidth x GraphHeight units times Scale; DrawCurves, then
//      DrawAxes.
//
// Two faults are avoided: the percentages are computed in 64 bits (the 32-bit
// product overflowed for bins of more than 21,474,836 pixels), and a picture without pixels or
// an automatic scale of 0 draws the empty graph instead of dividing by zero.
#include "Histogram.h"

#include "Tone.h"
#include "TovelImage.h"

#include "platform/base/Exceptions.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"

#include <algorithm>
#include <string>

namespace mirel {
namespace {

// The graph's layout in units, each Scale pixels: the whole graph, the frame of the plot (the
// levels run from the left to the right side, the percentages up from the bottom), and the
// height that the top of the scale reaches above the bottom.
constexpr int GraphWidth = 286;
constexpr int GraphHeight = 175;
constexpr int PlotLeft = 15;
constexpr int PlotRight = 271;
constexpr int PlotTop = 10;
constexpr int PlotBottom = 159;
constexpr int CurveHeight = 150;

bool IsMetafileTarget(const TGraphic& Target) {
    return Target.Kind() == TGraphicKind::Metafile;
}

void DrawGraph(TGraphic& Target, const THistogramGraph& Graph) {
    const int S = Graph.Scale;
    if (TBitmap* B = Target.EditableBitmap()) {
        B->SetWidth(GraphWidth * S);
        B->SetHeight(GraphHeight * S);
        TCanvas& Canvas = B->Canvas();
        DrawCurves(Canvas, Graph);
        DrawAxes(Canvas, Graph);
        return;
    }
    // A metafile: the same size, then both drawing steps on a metafile canvas made with the
    // screen's device context; closing the canvas completes the recording (and raises when
    // it cannot); then Inch 1.
    TMetafile& M = *AsMetafile(&Target);
    M.SetWidth(GraphWidth * S);
    M.SetHeight(GraphHeight * S);
    const HDC Screen = GetDC(0);
    {
        TMetafileCanvas Canvas(M, Screen);
        DrawCurves(Canvas, Graph);
        DrawAxes(Canvas, Graph);
        Canvas.Close();
    }
    ReleaseDC(0, Screen);
    M.SetInch(1);
}

void Polyline(TCanvas& Canvas, const THistogramGraph& Graph, const std::vector<int>& Bins,
              TColor Color) {
    const int S = Graph.Scale;
    const int Step = 256 / Graph.Bins;
    Canvas.Pen.Color = Color;
    for (int K = 0, X = Step / 2 + PlotLeft; K < Graph.Bins; ++K, X += Step) {
        const int Y = PlotBottom - Bins[std::size_t(K)] * CurveHeight / Graph.MaxPercent;
        if (K == 0)
            Canvas.MoveTo(X * S, Y * S);
        else
            Canvas.LineTo(X * S, Y * S);
    }
}

} // namespace

namespace {

// The count of CountLevels.
TLevelCounts CountRows(const TBitmap& Bitmap) {
    Assert(Bitmap.PixelFormat() == pf24bit, "TovelImg");
    // The count is bound by its counter increments (a load and a store each), so green and
    // red are counted together, one increment per pixel in a table of every green-red pair,
    // and split into their levels once at the end: two increments a pixel instead of three.
    // Neighbouring pixels often have the same levels; two sets of counters, one for each
    // pixel of a pair, keep the increments of one counter from queueing behind each other.
    std::vector<std::uint32_t> Blue(2 * 256, 0);
    std::vector<std::uint32_t> GreenRed(2 * 256 * 256, 0);
    std::uint32_t* B0 = Blue.data();
    std::uint32_t* B1 = B0 + 256;
    std::uint32_t* GR = GreenRed.data();
    std::uint32_t* GR1 = GR + 256 * 256;
    const int W = Bitmap.Width();
    for (int Y = 0, H = Bitmap.Height(); Y < H; ++Y) {
        const std::uint8_t* P = Bitmap.ScanLine(Y);
        int X = 0;
        for (; X + 2 <= W; X += 2, P += 6) {
            ++B0[P[0]];
            ++GR[P[1] << 8 | P[2]];
            ++B1[P[3]];
            ++GR1[P[4] << 8 | P[5]];
        }
        if (X < W) {
            ++B0[P[0]];
            ++GR[P[1] << 8 | P[2]];
        }
    }
    TLevelCounts Counts;
    for (std::size_t V = 0; V < 256; ++V)
        Counts.Blue[V] = B0[V] + B1[V];
    for (std::size_t G = 0; G < 256; ++G) {
        const std::uint32_t* Row = GR + 256 * G;
        const std::uint32_t* Row1 = GR1 + 256 * G;
        std::uint32_t Green = 0;
        for (std::size_t R = 0; R < 256; ++R) {
            const std::uint32_t N = Row[R] + Row1[R];
            Green += N;
            Counts.Red[R] += N;
        }
        Counts.Green[G] = Green;
    }
    return Counts;
}

struct TLevelNote : TBitmap::TPixelNote {
    explicit TLevelNote(const TLevelCounts& C) : Counts(C) {}
    TLevelCounts Counts;
};

} // namespace

TLevelCounts CountLevels(const TBitmap& Bitmap) {
    return CountRows(Bitmap);
}

TLevelCounts LevelsOf(const TBitmap& Bitmap) {
    Assert(Bitmap.PixelFormat() == pf24bit, "TovelImg");
    if (const auto Note = Bitmap.NoteOf<TLevelNote>()) return Note->Counts;
    const TLevelCounts Counts = CountRows(Bitmap);
    Bitmap.SetNote(std::make_shared<const TLevelNote>(Counts));
    return Counts;
}

TLevelCounts MapLevels(const TLevelCounts& Counts, const std::array<std::uint8_t, 256>& Table) {
    TLevelCounts After;
    for (std::size_t V = 0; V < 256; ++V) {
        After.Blue[Table[V]] += Counts.Blue[V];
        After.Green[Table[V]] += Counts.Green[V];
        After.Red[Table[V]] += Counts.Red[V];
    }
    return After;
}

THistogramGraph EmptyHistogramGraph(int Scale, int Shift, int MaxPercent) {
    THistogramGraph Graph;
    Graph.Scale = Scale;
    Graph.Bins = 256 >> Shift;
    Graph.MaxPercent = MaxPercent;
    Graph.HasCurves = false;
    return Graph;
}

THistogramGraph MakeHistogramGraph(const TLevelCounts& Counts, long long Pixels, int Scale,
                                   int Shift, int MaxPercent) {
    THistogramGraph Graph = EmptyHistogramGraph(Scale, Shift, MaxPercent);
    if (Pixels <= 0) return Graph;
    const auto N = std::size_t(Graph.Bins);
    Graph.Blue.assign(N, 0);
    Graph.Green.assign(N, 0);
    Graph.Red.assign(N, 0);
    std::vector<long long> Blue(N), Green(N), Red(N);
    for (std::size_t V = 0; V < 256; ++V) {
        Blue[V >> Shift] += Counts.Blue[V];
        Green[V >> Shift] += Counts.Green[V];
        Red[V >> Shift] += Counts.Red[V];
    }
    int M = 0;
    for (std::size_t K = 0; K < N; ++K) {
        Graph.Blue[K] = int(Blue[K] * 100 / Pixels);
        Graph.Green[K] = int(Green[K] * 100 / Pixels);
        Graph.Red[K] = int(Red[K] * 100 / Pixels);
        M = std::max({M, Graph.Blue[K], Graph.Green[K], Graph.Red[K]});
    }
    if (MaxPercent == 0)
        MaxPercent = (M / 20 + (M % 20 != 0 ? 1 : 0)) * 20;
    else if (MaxPercent % 2 != 0)
        MaxPercent += 1;
    Graph.MaxPercent = MaxPercent;
    Graph.HasCurves = MaxPercent > 0;
    return Graph;
}

void DrawCurves(TCanvas& Canvas, const THistogramGraph& Graph) {
    const int S = Graph.Scale;
    Canvas.Brush.Color = clBtnFace;
    Canvas.FillRect(Rect(0, 0, GraphWidth * S, GraphHeight * S));
    if (!Graph.HasCurves) return;
    Polyline(Canvas, Graph, Graph.Blue, clBlue);
    Polyline(Canvas, Graph, Graph.Green, clLime);
    Polyline(Canvas, Graph, Graph.Red, clRed);
}

void DrawAxes(TCanvas& Canvas, const THistogramGraph& Graph) {
    const int S = Graph.Scale;
    Canvas.Pen.Color = clBlack;
    // Text lies on the background colour, as DrawCurves left the brush.
    Canvas.Brush.Color = clBtnFace;
    Canvas.Font.SetSize(8 * S);

    Canvas.MoveTo(PlotLeft * S, PlotTop * S);
    Canvas.LineTo(PlotLeft * S, PlotBottom * S);
    Canvas.LineTo(PlotRight * S, PlotBottom * S);
    Canvas.LineTo(PlotRight * S, PlotTop * S);
    Canvas.MoveTo(11 * S, 85 * S);
    Canvas.LineTo(14 * S, 85 * S);
    Canvas.MoveTo(272 * S, 85 * S);
    Canvas.LineTo(275 * S, 85 * S);

    const std::string Half = std::to_string(Graph.MaxPercent / 2);
    if (Graph.HasCurves) Canvas.TextOut(273 * S, 87 * S, Half);
    int Offset = 0;
    if (Graph.MaxPercent / 2 >= 10 && Graph.HasCurves)
        Offset = (Canvas.TextWidth(Half) - Canvas.TextWidth("%")) / 2;
    Canvas.TextOut(273 * S + Offset, 97 * S, "%");

    for (int I = 0; I <= 16; ++I) {
        const int X = (16 * I + PlotLeft) * S;
        Canvas.MoveTo(X, 160 * S);
        Canvas.LineTo(X, (I % 2 == 0 ? 163 : 161) * S);
        if (I % 4 == 0) {
            const std::string Label = I == 16 ? "255" : std::to_string(16 * I);
            Canvas.TextOut(X - Canvas.TextWidth(Label) / 2, 162 * S, Label);
        }
    }
}

void TTovelImage::Histogram(TGraphic& Target, int Scale, int Shift, int MaxPercent) {
    if (Target.EditableBitmap() == nullptr && !IsMetafileTarget(Target)) return;
    if (Scale < 1 || Scale > 5 || Shift < 0 || Shift > 3 || MaxPercent < 0 || MaxPercent > 100)
        return;
    THistogramGraph Graph;
    if (GetPictureType() != picNil) {
        // The stored pixels are counted, and a pending tone table applied to the counts.
        const TPicture& Stored = TImage::Picture();
        const TGraphic& Graphic = *Stored.Graphic();
        const TBitmap* Bitmap =
            Graphic.Kind() == TGraphicKind::Bitmap ? Graphic.HeldBitmap() : nullptr;
        TLevelCounts Counts;
        if (Bitmap != nullptr && Bitmap->PixelFormat() == pf24bit) {
            // A 24-bit picture is counted where it is, and only when its pixels carry no
            // counts yet (the baseline's pixels, which the picture shares, keep theirs).
            Counts = LevelsOf(*Bitmap);
        } else {
            TBitmap T = Bitmap != nullptr ? *Bitmap : DrawnBitmap(Graphic);
            T.SetPixelFormat(pf24bit);
            Counts = CountLevels(T);
        }
        if (const TToneTable* Pending = PendingTone()) Counts = MapLevels(Counts, *Pending);
        const long long Pixels = (long long)Stored.Width() * Stored.Height();
        Graph = MakeHistogramGraph(Counts, Pixels, Scale, Shift, MaxPercent);
    } else {
        Graph = EmptyHistogramGraph(Scale, Shift, MaxPercent);
    }
    DrawGraph(Target, Graph);
}

} // namespace mirel
