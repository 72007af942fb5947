#include "reduce/MedianCut.h"

#include "platform/base/Exceptions.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace mirel {
namespace {

enum TChannel { chRed, chGreen, chBlue };

std::int32_t ChannelOf(const TColorCell& Cell, int Channel) {
    return Channel == chRed ? Cell.Red : Channel == chGreen ? Cell.Green : Cell.Blue;
}

// What both splitting rules need to know about a box First .. Last-1.
struct TBoxStats {
    std::int64_t Count = 0;
    std::int64_t Mean[3] = {};
    // Weighted extent rule: smallest and largest value of each channel over all records.
    std::int32_t Low[3] = {std::numeric_limits<std::int32_t>::max(),
                           std::numeric_limits<std::int32_t>::max(),
                           std::numeric_limits<std::int32_t>::max()};
    std::int32_t High[3] = {std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::min()};
    // Weighted variance rule: the sums of v*v*Count. Every term is below 2^16 * 2^31 and
    // the total below 2^63, so the integer sum is exactly what an 80-bit sum gives.
    std::int64_t Squares[3] = {};
};

template <bool WithExtent, bool WithSquares>
TBoxStats BoxStats(const TColorCell* Cells, int First, int Last) {
    TBoxStats S;
    std::int64_t Weighted[3] = {};
    std::int64_t Plain[3] = {};
    for (int I = First; I < Last; ++I) {
        const TColorCell& C = Cells[I];
        const std::int32_t V[3] = {C.Red, C.Green, C.Blue};
        S.Count += C.Count;
        for (int K = 0; K < 3; ++K) {
            Weighted[K] += std::int64_t(V[K]) * C.Count;
            Plain[K] += V[K];
            if constexpr (WithExtent) {
                S.Low[K] = std::min(S.Low[K], V[K]);
                S.High[K] = std::max(S.High[K], V[K]);
            }
            if constexpr (WithSquares) S.Squares[K] += std::int64_t(V[K]) * V[K] * C.Count;
        }
    }
    // Only a box of empty cells (when every cell takes part) has no pixels; its colour is
    // then the plain average of its cells.
    for (int K = 0; K < 3; ++K)
        S.Mean[K] = S.Count > 0 ? Weighted[K] / S.Count : Plain[K] / (Last - First);
    return S;
}

// Red if its weight is not below both others, else green if not below blue, else blue.
int ChooseChannel(bool RedWins, bool GreenBeatsBlue) {
    return RedWins ? chRed : GreenBeatsBlue ? chGreen : chBlue;
}

} // namespace

TMedianCut::TMedianCut() {
    FCells.reset(new (std::nothrow) TColorCell[CellCount]);
    if (!FCells) throw EOutOfMemory("Out of memory");
    for (int I = 0; I < CellCount; ++I)
        FCells[std::size_t(I)].CellNo = I;
}

TMedianCut::~TMedianCut() = default;

void TMedianCut::ReduceColors(int Depth, bool UsedCellsOnly) {
    Reduce<false>(Depth, UsedCellsOnly);
}

void TMedianCut::ReduceColorsByVariance(int Depth, bool UsedCellsOnly) {
    Reduce<true>(Depth, UsedCellsOnly);
}

template <bool ByVariance> void TMedianCut::Reduce(int Depth, bool UsedCellsOnly) {
    // FColors holds 256 entries: a deeper split would write past it.
    Assert(Depth >= 0 && Depth <= MaxDepth, "Reduce");
    TColorCell* Cells = FCells.get();
    for (int I = 0; I < 64; ++I)
        for (int J = 0; J < 64; ++J)
            for (int K = 0; K < 32; ++K) {
                TColorCell& C = Cells[I * 2048 + J * 32 + K];
                if (C.Count > 0) {
                    C.Red = C.Red / C.Count + 4 * I;
                    C.Green = C.Green / C.Count + 4 * J;
                    C.Blue = C.Blue / C.Count + 8 * K;
                } else {
                    C.Red = 4 * I + 2;
                    C.Green = 4 * J + 2;
                    C.Blue = 8 * K + 4;
                }
            }
    FColorCount = 0;

    int Used = CellCount;
    if (UsedCellsOnly) {
        // Occupied records to the front, in cell order; the empty ones keep out of the split.
        Used = 0;
        for (int I = 0; I < CellCount; ++I)
            if (Cells[I].Count > 0) {
                if (I != Used) std::swap(Cells[I], Cells[Used]);
                ++Used;
            }
    }

    if constexpr (ByVariance)
        SplitBoxByVariance(0, Used, 0, Depth);
    else
        SplitBox(0, Used, 0, Depth);

    FIndexTable.fill(0);
    for (int I = 0; I < Used; ++I)
        FIndexTable[std::size_t(Cells[I].CellNo)] = std::uint8_t(Cells[I].Index);
}

void TMedianCut::MakeEntry(int First, int Last, std::int64_t MeanRed, std::int64_t MeanGreen,
                           std::int64_t MeanBlue) {
    FColors[std::size_t(FColorCount)] =
        TPaletteEntry{std::uint8_t(MeanRed), std::uint8_t(MeanGreen), std::uint8_t(MeanBlue), 0};
    for (int I = First; I < Last; ++I)
        FCells[std::size_t(I)].Index = std::uint16_t(FColorCount);
    ++FColorCount;
}

int TMedianCut::Partition(int First, int Last, int Channel, std::int64_t Threshold) {
    TColorCell* Cells = FCells.get();
    int I = First;
    int J = Last;
    while (I < J) {
        while (I < J && ChannelOf(Cells[I], Channel) <= Threshold)
            ++I;
        while (I < J && ChannelOf(Cells[J - 1], Channel) > Threshold)
            --J;
        if (I != J) std::swap(Cells[I], Cells[J - 1]);
    }
    return I;
}

void TMedianCut::SplitBox(int First, int Last, int Level, int MaxLevel) {
    if (First == Last) return;
    const TBoxStats S = BoxStats<true, false>(FCells.get(), First, Last);
    if (Level == MaxLevel || S.Count == 0) {
        MakeEntry(First, Last, S.Mean[chRed], S.Mean[chGreen], S.Mean[chBlue]);
        return;
    }
    // 1.2, 1.4 and 1.0 times the extents compare as 6, 7 and 5 times them do (checked for
    // every extent a channel can have), and the integers need no rounding argument.
    const std::int64_t R = 6 * std::int64_t(S.High[chRed] - S.Low[chRed]);
    const std::int64_t G = 7 * std::int64_t(S.High[chGreen] - S.Low[chGreen]);
    const std::int64_t B = 5 * std::int64_t(S.High[chBlue] - S.Low[chBlue]);
    const int Channel = ChooseChannel(R >= G && R >= B, G >= B);
    const int Middle = Partition(First, Last, Channel, S.Mean[Channel]);
    SplitBox(Middle, Last, Level + 1, MaxLevel);
    SplitBox(First, Middle, Level + 1, MaxLevel);
}

void TMedianCut::SplitBoxByVariance(int First, int Last, int Level, int MaxLevel) {
    if (First == Last) return;
    const TBoxStats S = BoxStats<false, true>(FCells.get(), First, Last);
    if (Level == MaxLevel || S.Count == 0) {
        MakeEntry(First, Last, S.Mean[chRed], S.Mean[chGreen], S.Mean[chBlue]);
        return;
    }
    // The variance about the truncated mean, in 80-bit extended precision.
    long double V[3];
    for (int K = 0; K < 3; ++K)
        V[K] = static_cast<long double>(S.Squares[K]) / static_cast<long double>(S.Count) -
               static_cast<long double>(S.Mean[K] * S.Mean[K]);
    const long double R = 3 * V[chRed];
    const long double G = 4 * V[chGreen];
    const long double B = 2 * V[chBlue];
    const int Channel = ChooseChannel(R >= G && R >= B, G >= B);
    const int Middle = Partition(First, Last, Channel, S.Mean[Channel]);
    SplitBoxByVariance(Middle, Last, Level + 1, MaxLevel);
    SplitBoxByVariance(First, Middle, Level + 1, MaxLevel);
}

HPALETTE TMedianCut::MakePalette() const {
    TLogPalette Log;
    Log.palVersion = 0x300;
    Log.palNumEntries = std::uint16_t(FColorCount);
    Log.palPalEntry.resize(std::size_t(FColorCount));
    for (std::size_t K = 0; K < std::size_t(FColorCount); ++K)
        Log.palPalEntry[K] = FColors[K];
    return CreatePalette(Log);
}

} // namespace mirel
