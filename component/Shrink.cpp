// Shrink: area averaging. Every result pixel is the weighted sum of the source pixels under
// it, divided by the number of source pixels per result pixel.
//
// For a result of NewWidth x NewHeight from a W x H picture:
//   1. A = ((W * H) / NewWidth) / NewHeight, the divisions in extended precision, stored as a
//      float; sx = W / NewWidth and sy = H / NewHeight, stored as doubles.
//   2. Result pixel (x, y) covers [x0, x1] x [y0, y1] with x0 = x * sx and
//      x1 = (x + 1) * sx - 0.000001 (likewise y0, y1), each computed in extended precision and
//      stored as a double. The small constant keeps an edge that falls on a pixel boundary out
//      of the next pixel.
//   3. For source rows r = floor(y0) ... floor(y1) and, inside each, columns
//      c = floor(x0) ... floor(x1): wx is the overlap of [c, c + 1] with [x0, x1] and wy the
//      overlap of [r, r + 1] with [y0, y1], each stored as a double; w = wx * wy in extended
//      precision; each channel's sum += w * value, stored as a double after every addition.
//   4. Each channel byte = sum / A in extended precision, rounded with halves to even.
//
// Doing that in extended precision, term by term, is slow, and every term's sum must go
// through memory to be rounded to a double. The result is therefore computed in doubles, in
// separable form (each source row summed across once, then the rows of a result row summed
// down), where the order of the terms is free, and compared with an upper bound E of how far
// that value and the defined one can lie apart: both are sums of non-negative terms, each with
// a relative error below (terms + 5) * 2^-52 of the whole. Where the double quotient is more
// than E away from a half, both round alike; the few others are summed again in the defined
// way. Negative weights (a worker asked to enlarge a millionfold) take the defined way
// throughout.
#include "TovelImage.h"

#include "ResampleRows.h"

#include "AreaKernels.h"

#include "platform/base/Exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace mirel {
namespace {

// Halves go to the even neighbour, as in the processor's default rounding mode: adding and
// taking away 1.5 * 2^63 leaves no bits below the units of an extended value. A value beyond
// a byte (only a worker asked to enlarge a millionfold can produce one) is clamped.
inline std::uint8_t RoundExtendedToByte(long double Value) {
    constexpr long double Shift = 0x1.8p63L;
    if (!(Value >= 0)) return 0;
    if (Value >= 255) return 255;
    return std::uint8_t(int(double((Value + Shift) - Shift)));
}

// The source pixels under each result pixel of one axis, with their weights.
struct TAreas {
    std::vector<int> First;      // the first source pixel under result pixel X
    std::vector<int> Start;      // where X's weights begin in Weights; one entry more than X
    std::vector<double> Weights; // the overlaps, result pixel after result pixel
    int MaxCount = 0;            // the most source pixels under one result pixel
    double MaxSum = 0;           // the largest sum of one result pixel's weights
    bool Negative = false;       // some weight is below 0

    int Count(int X) const { return Start[std::size_t(X) + 1] - Start[std::size_t(X)]; }
};

TAreas AreaWeights(int Size, int NewSize, double Scale) {
    constexpr long double Gap = 0.000001L;
    TAreas A;
    A.First.resize(std::size_t(NewSize));
    A.Start.resize(std::size_t(NewSize) + 1);
    A.Weights.reserve(std::size_t(Size) + std::size_t(NewSize));
    for (int X = 0; X < NewSize; ++X) {
        const double X0 = double((long double)X * Scale);
        const double X1 = double((long double)(X + 1) * Scale - Gap);
        const int First = int(std::floor(X0));
        const int Last = int(std::floor(X1));
        // Neither edge reaches past the picture: x0 < Size, and x1 stays below Size because the
        // error of Scale is far smaller than the gap.
        Assert(First >= 0 && Last <= Size - 1, "TovelImg");
        A.First[std::size_t(X)] = First;
        A.Start[std::size_t(X)] = int(A.Weights.size());
        double Sum = 0;
        for (int C = First; C <= Last; ++C) {
            const bool AfterStart = C > X0;
            const bool BeforeEnd = C + 1 < X1;
            long double W;
            if (AfterStart && BeforeEnd)
                W = 1;
            else if (BeforeEnd)
                W = 1 - ((long double)X0 - C);
            else if (AfterStart)
                W = (long double)X1 - C;
            else
                W = (long double)X1 - (long double)X0;
            A.Weights.push_back(double(W));
            A.Negative = A.Negative || W < 0;
            Sum += std::fabs(double(W));
        }
        A.MaxCount = std::max(A.MaxCount, Last - First + 1);
        A.MaxSum = std::max(A.MaxSum, Sum);
    }
    A.Start[std::size_t(NewSize)] = int(A.Weights.size());
    return A;
}

class TShrinker {
public:
    TShrinker(const std::vector<const std::uint8_t*>& Rows, int Width, const TAreas& Across,
              const TAreas& Down, float Area)
        : FRows(Rows), FWidth(Width), FAcross(Across), FDown(Down), FArea(Area),
          FNewWidth(Across.First.size()), FPadded(std::size_t(std::max(Across.MaxCount, 1))),
          FKernels(detail::AreaKernels()) {
        const std::size_t K = FPadded, NewWidth = FNewWidth;
        // Every result pixel takes K source pixels across, the ones past its own with weight
        // 0; past the row's end they read zeros from the copy of the row.
        FRowCopy.assign(3 * std::size_t(Width) + 3 * K + 4, 0);
        std::vector<double>& Buffer = ResampleScratch();
        const std::size_t Need = 2 * NewWidth * K + 3 * 4 * NewWidth;
        if (Buffer.size() < Need) Buffer.resize(Need);
        FWeights = Buffer.data();
        FLine[0] = FWeights + 2 * NewWidth * K;
        FLine[1] = FLine[0] + 4 * NewWidth;
        FSums = FLine[1] + 4 * NewWidth;
        for (std::size_t X = 0; X < NewWidth; ++X) {
            const int Count = Across.Count(int(X));
            for (std::size_t J = 0; J < K; ++J) {
                const bool Own = J < std::size_t(Count);
                const double W = Own ? Across.Weights[std::size_t(Across.Start[X]) + J] : 0.0;
                FWeights[2 * (X * K + J)] = FWeights[2 * (X * K + J) + 1] = W;
            }
        }
        FDoubtful.resize(3 * NewWidth);
        // How far the double quotient and the defined one can lie apart (see the top).
        const double Terms =
            double(Across.MaxCount) * Down.MaxCount + Across.MaxCount + Down.MaxCount + 5;
        const double Bound =
            4 * Terms * 0x1p-52 * 255 * Across.MaxSum * Down.MaxSum / Area + 0x1p-40;
        FLimit = Across.Negative || Down.Negative ? -1.0 : 0.5 - Bound;
    }

    void Row(int Y, std::uint8_t* Out) {
        const int First = FDown.First[std::size_t(Y)];
        const int Start = FDown.Start[std::size_t(Y)];
        const int Count = FDown.Count(Y);
        std::size_t Doubtful = 0;
        if (Count > 0) {
            // The last row's share is added on the way to the quotients.
            const std::size_t N = 4 * FNewWidth;
            for (int J = 0; J + 1 < Count; ++J) {
                const double Wy = FDown.Weights[std::size_t(Start + J)];
                (J == 0 ? FKernels.Scale : FKernels.AddScaled)(FSums, Across(First + J), Wy, N);
            }
            const double Wy = FDown.Weights[std::size_t(Start + Count - 1)];
            Doubtful =
                FKernels.Quotients(Count > 1 ? FSums : nullptr, Across(First + Count - 1), Wy,
                                   FNewWidth, 1.0 / double(FArea), FLimit, Out, FDoubtful.data());
        } else {
            // No source row at all (only a millionfold enlargement gets here): all by the
            // definition.
            for (std::size_t K = 0; K < 3 * FNewWidth; ++K)
                FDoubtful[K] = int(K);
            Doubtful = 3 * FNewWidth;
        }
        for (std::size_t I = 0; I < Doubtful; ++I) {
            const int K = FDoubtful[I];
            Out[K] = Exact(K / 3, Y, K % 3);
        }
    }

private:
    // Source row R summed across for every result column: four doubles per result pixel
    // (blue, green, red and one unused). The most recent two rows are kept, since the row on
    // the border of two result rows belongs to both.
    const double* Across(int R) {
        for (int K = 0; K < 2; ++K)
            if (FLineRow[K] == R) return FLine[K];
        const int K = FLineRow[0] == FLastRow ? 1 : 0;
        FLineRow[K] = R;
        FLastRow = R;
        std::memcpy(FRowCopy.data(), FRows[std::size_t(R)], 3 * std::size_t(FWidth));
        FKernels.SumAcross(FRowCopy.data(), FWeights, FAcross.First.data(), FPadded, FNewWidth,
                           FLine[K]);
        return FLine[K];
    }

    // One channel of one result pixel, summed term by term in the defined order and
    // precision.
    [[gnu::noinline]] std::uint8_t Exact(int X, int Y, int C) const {
        double Sum = 0;
        for (int J = 0; J < FDown.Count(Y); ++J) {
            const long double Wy = FDown.Weights[std::size_t(FDown.Start[std::size_t(Y)] + J)];
            const std::uint8_t* Row = FRows[std::size_t(FDown.First[std::size_t(Y)] + J)];
            for (int I = 0; I < FAcross.Count(X); ++I) {
                const long double W =
                    FAcross.Weights[std::size_t(FAcross.Start[std::size_t(X)] + I)] * Wy;
                const int Column = FAcross.First[std::size_t(X)] + I;
                Sum = double(Sum + W * (long double)Row[3 * std::size_t(Column) + std::size_t(C)]);
            }
        }
        return RoundExtendedToByte((long double)Sum / (long double)FArea);
    }

    const std::vector<const std::uint8_t*>& FRows;
    const int FWidth;
    const TAreas& FAcross;
    const TAreas& FDown;
    const float FArea;
    const std::size_t FNewWidth;
    const std::size_t FPadded; // source pixels taken across per result pixel
    const detail::TAreaKernels& FKernels;
    std::vector<std::uint8_t> FRowCopy; // the current source row, with zeros after it
    double* FWeights; // per result pixel and padded source pixel, the weight twice
    double* FLine[2]; // source rows summed across
    int FLineRow[2] = {-1, -1};
    int FLastRow = -1;
    double* FSums;              // the current result row's sums, four per pixel
    std::vector<int> FDoubtful; // channels of the current result row to sum again
    double FLimit;              // a quotient at least this far from the nearest integer is doubtful
};

} // namespace

TBitmap ShrinkBitmap(const TBitmap& Source, int NewWidth, int NewHeight) {
    const int W = Source.Width(), H = Source.Height();
    Assert(W > 0 && H > 0, "TovelImg");
    Assert(NewWidth >= 0 && NewHeight >= 0, "TovelImg");
    // The pixel count in 64 bits: a product of more than 2^31 must not wrap.
    const long long Pixels = (long long)W * H;
    if (NewWidth == 0) throw EZeroDivide("Floating point division by zero");
    const long double PerColumn = (long double)Pixels / NewWidth;
    if (NewHeight == 0) throw EZeroDivide("Floating point division by zero");
    const float A = float(PerColumn / NewHeight);
    const double Sx = double((long double)W / NewWidth);
    const double Sy = double((long double)H / NewHeight);

    TBitmap D(NewWidth, NewHeight, pf24bit, TUninitialized{});
    const TResampleRows Rows24(Source, D);
    const auto& S = Rows24.Source;
    const auto& Q = Rows24.Dest;

    const TAreas Columns = AreaWeights(W, NewWidth, Sx);
    const TAreas Rows = AreaWeights(H, NewHeight, Sy);
    TShrinker Shrinker(S, W, Columns, Rows, A);
    for (int Y = 0; Y < NewHeight; ++Y)
        Shrinker.Row(Y, Q[std::size_t(Y)]);
    return D;
}

void TTovelImage::Shrink(int NewWidth, int NewHeight) {
    Amend("Shrink", [&](const TBitmap& B) {
        const TPixelFormat F = B.PixelFormat();
        // A negative size is refused like one larger than the picture.
        if (NewWidth > B.Width() || NewWidth < 0 || NewHeight > B.Height() || NewHeight < 0)
            return false;
        TBitmap R = ShrinkBitmap(B, NewWidth, NewHeight);
        if (F != pf24bit) R.SetPixelFormat(F);
        Picture().SetGraphic(std::make_unique<TBitmap>(std::move(R)));
        return true;
    });
}

} // namespace mirel
