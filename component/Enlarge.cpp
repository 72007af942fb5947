// Enlarge: bilinear resampling with the pixel centres of source and result aligned.
//
// For a result of NewWidth x NewHeight from a W x H picture, with sx = W / NewWidth and
// sy = H / NewHeight held as doubles:
//   1. u = (x + 0.5) * sx - 0.5 and v = (y + 0.5) * sy - 0.5, each computed in extended
//      precision and stored as a double.
//   2. i = floor(u), fx = u - i; j = floor(v), fy = v - j (both differences are exact).
//   3. The neighbours a = (i, j), b = (i + 1, j), c = (i, j + 1), d = (i + 1, j + 1), with
//      columns and rows clamped to the picture, so that the border pixels are repeated.
//   4. Per channel, value = fx*(b - a) + (fx*(d + a - b - c))*fy + fy*(c - a) + a, left to
//      right in extended precision, rounded to the nearest byte with halves to even.
//
// Evaluating step 4 in extended precision for every channel of a big result is slow, so the
// result is computed in doubles, in separable form (each source row interpolated across once,
// then two such rows blended per result row), and the extended evaluation is used only where
// the double value could round differently:
//   - Where fx and fy are multiples of 2^-22 every intermediate of both forms is a multiple of
//     2^-44 below 2^10, so both are exact: the double value is the extended value.
//   - Elsewhere both forms stay within 2^-38 of the exact value, so they round alike unless
//     the double value lies within 2^-30 of a half; only those channels are evaluated again in
//     extended precision.
#include "TovelImage.h"

#include "ResampleRows.h"

#include "platform/base/Exceptions.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirel {
namespace {

// Halves go to the even neighbour, as in the processor's default rounding mode: adding and
// taking away 1.5 * 2^63 leaves no bits below the units of an extended value.
inline std::uint8_t RoundExtendedToByte(long double Value) {
    constexpr long double Shift = 0x1.8p63L;
    return std::uint8_t(int(double((Value + Shift) - Shift)));
}

// The same for doubles below 2^51 in magnitude, giving the rounded value as a double.
constexpr double DoubleShift = 0x1.8p52;
inline double RoundDouble(double Value) {
    return (Value + DoubleShift) - DoubleShift;
}

// The bilinear value of one channel exactly as defined, in extended precision.
inline std::uint8_t ExactBilinear(double Fx, double Fy, int A, int B, int C, int D) {
    const long double X = Fx, Y = Fy;
    const long double Value = X * (long double)(B - A) + (X * (long double)(D + A - B - C)) * Y +
                              Y * (long double)(C - A) + (long double)A;
    return RoundExtendedToByte(Value);
}

// A double value this close to a half may round differently from the extended one.
constexpr double NearHalf = 0.5 - 0x1p-30;

// Where one axis of the result samples the source.
struct TSamples {
    std::vector<int> Lo;      // the lower neighbour, clamped
    std::vector<int> Hi;      // the upper neighbour, clamped
    std::vector<double> Frac; // the distance from Lo's centre
    std::vector<bool> Short;  // Frac is a multiple of 2^-22
    bool AllShort = true;
};

TSamples BilinearSamples(int Size, int NewSize, double Scale) {
    TSamples S;
    S.Lo.resize(std::size_t(NewSize));
    S.Hi.resize(std::size_t(NewSize));
    S.Frac.resize(std::size_t(NewSize));
    S.Short.resize(std::size_t(NewSize));
    for (int X = 0; X < NewSize; ++X) {
        const double U = double(((long double)X + 0.5L) * (long double)Scale - 0.5L);
        const double I = std::floor(U);
        // The sample never lies half a pixel or more outside the picture.
        Assert(I >= -1 && I <= Size - 1, "TovelImg");
        const int Index = int(I);
        const double Frac = U - I;
        const double Scaled = std::ldexp(Frac, 22);
        S.Lo[std::size_t(X)] = Index < 0 ? 0 : Index;
        S.Hi[std::size_t(X)] = Index + 1 > Size - 1 ? Size - 1 : Index + 1;
        S.Frac[std::size_t(X)] = Frac;
        S.Short[std::size_t(X)] = Scaled == std::floor(Scaled);
        S.AllShort = S.AllShort && S.Short[std::size_t(X)];
    }
    return S;
}

class TEnlarger {
public:
    TEnlarger(const std::vector<const std::uint8_t*>& Rows, const TSamples& Columns, int NewWidth)
        : FRows(Rows), FColumns(Columns), FCount(3 * std::size_t(NewWidth)) {
        std::vector<double>& Buffer = ResampleScratch();
        // Two interpolated rows and the per-channel thresholds for rows whose fy is short.
        if (Buffer.size() < 3 * FCount) Buffer.resize(3 * FCount);
        FLine[0] = Buffer.data();
        FLine[1] = Buffer.data() + FCount;
        FShortRowLimit = Buffer.data() + 2 * FCount;
        for (int X = 0; X < NewWidth; ++X) {
            // With fx and fy both short the double value is exact and needs no second look.
            const double Limit = Columns.Short[std::size_t(X)] ? 1.0 : NearHalf;
            for (int K = 0; K < 3; ++K)
                FShortRowLimit[3 * std::size_t(X) + std::size_t(K)] = Limit;
        }
    }

    void Row(const TSamples& Rows, int Y, std::uint8_t* Out) {
        const std::size_t Yi = std::size_t(Y);
        const int Upper = Rows.Lo[Yi], Lower = Rows.Hi[Yi];
        TRow R{Interpolated(Upper, Lower), Interpolated(Lower, Upper), Rows.Frac[Yi],
               FRows[std::size_t(Upper)],  FRows[std::size_t(Lower)],  Out};
        if (Rows.Short[Yi] && FColumns.AllShort)
            Blend<false>(R, nullptr);
        else if (Rows.Short[Yi])
            Blend<true>(R, FShortRowLimit);
        else
            Blend<true>(R, nullptr);
    }

private:
    // The source row interpolated across at every result column. Two rows are kept, since
    // consecutive result rows mostly share their source rows; the row in use beside this one
    // (Keep) is never the one given up.
    const double* Interpolated(int SourceRow, int Keep) {
        for (int K = 0; K < 2; ++K)
            if (FLineRow[K] == SourceRow) return FLine[K];
        const int K = FLineRow[0] == Keep ? 1 : 0;
        FLineRow[K] = SourceRow;
        double* Line = FLine[K];
        const std::uint8_t* Src = FRows[std::size_t(SourceRow)];
        const std::size_t Width = FCount / 3;
        for (std::size_t X = 0; X < Width; ++X) {
            const std::uint8_t* A = Src + 3 * std::size_t(FColumns.Lo[X]);
            const std::uint8_t* B = Src + 3 * std::size_t(FColumns.Hi[X]);
            const double Fx = FColumns.Frac[X];
            for (int C = 0; C < 3; ++C)
                Line[3 * X + std::size_t(C)] = double(A[C]) + Fx * double(int(B[C]) - int(A[C]));
        }
        return Line;
    }

    struct TRow {
        const double* Top;    // the upper source row, interpolated across
        const double* Bottom; // the lower one
        double Fy;
        const std::uint8_t* Upper; // the source rows themselves
        const std::uint8_t* Lower;
        std::uint8_t* Out;
    };

    // Writes the rounded blend of the two interpolated rows, and evaluates again, exactly,
    // every channel whose double value came close enough to a half to round otherwise. Limit
    // holds a threshold per channel, or is null for the uniform one.
    template <bool Check> void Blend(const TRow& R, const double* Limit) const {
        const double *Top = R.Top, *Bottom = R.Bottom;
        std::uint8_t* Out = R.Out;
        std::size_t K = 0;
#if defined(__SSE2__)
        const __m128d Fy = _mm_set1_pd(R.Fy);
        const __m128d Shift = _mm_set1_pd(DoubleShift);
        const __m128d Uniform = _mm_set1_pd(NearHalf);
        const __m128d SignMask = _mm_set1_pd(-0.0);
        for (; K + 8 <= FCount; K += 8) {
            int Doubtful = 0;
            // Two channel values, rounded, as two 32-bit integers in the low half.
            auto Pair = [&](std::size_t P) {
                const __m128d T = _mm_loadu_pd(Top + K + 2 * P);
                const __m128d B = _mm_loadu_pd(Bottom + K + 2 * P);
                const __m128d V = _mm_add_pd(T, _mm_mul_pd(Fy, _mm_sub_pd(B, T)));
                const __m128d Rounded = _mm_sub_pd(_mm_add_pd(V, Shift), Shift);
                if constexpr (Check) {
                    const __m128d Off = _mm_andnot_pd(SignMask, _mm_sub_pd(V, Rounded));
                    const __m128d L = Limit ? _mm_loadu_pd(Limit + K + 2 * P) : Uniform;
                    Doubtful |= _mm_movemask_pd(_mm_cmpge_pd(Off, L)) << (2 * P);
                }
                return _mm_cvttpd_epi32(Rounded);
            };
            const __m128i P0 = Pair(0), P1 = Pair(1), P2 = Pair(2), P3 = Pair(3);
            const __m128i Words =
                _mm_packs_epi32(_mm_unpacklo_epi64(P0, P1), _mm_unpacklo_epi64(P2, P3));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + K), _mm_packus_epi16(Words, Words));
            for (; Doubtful != 0; Doubtful &= Doubtful - 1)
                Exact(R, K + std::size_t(__builtin_ctz(unsigned(Doubtful))));
        }
#endif
        for (; K < FCount; ++K) {
            const double V = Top[K] + R.Fy * (Bottom[K] - Top[K]);
            const double Rounded = RoundDouble(V);
            Out[K] = std::uint8_t(int(Rounded));
            if constexpr (Check)
                if (std::fabs(V - Rounded) >= (Limit ? Limit[K] : NearHalf)) Exact(R, K);
        }
    }

    void Exact(const TRow& R, std::size_t K) const {
        const std::size_t X = K / 3, C = K % 3;
        const std::size_t C0 = 3 * std::size_t(FColumns.Lo[X]) + C;
        const std::size_t C1 = 3 * std::size_t(FColumns.Hi[X]) + C;
        R.Out[K] = ExactBilinear(FColumns.Frac[X], R.Fy, R.Upper[C0], R.Upper[C1], R.Lower[C0],
                                 R.Lower[C1]);
    }

    const std::vector<const std::uint8_t*>& FRows;
    const TSamples& FColumns;
    const std::size_t FCount; // channel values in a result row
    double* FLine[2];
    int FLineRow[2] = {-1, -1};
    double* FShortRowLimit;
};

} // namespace

TBitmap EnlargeBitmap(const TBitmap& Source, int NewWidth, int NewHeight) {
    const int W = Source.Width(), H = Source.Height();
    Assert(W > 0 && H > 0, "TovelImg");
    Assert(NewWidth >= 0 && NewHeight >= 0, "TovelImg");
    if (NewWidth == 0 || NewHeight == 0) throw EZeroDivide("Floating point division by zero");
    const double Sx = double((long double)W / NewWidth);
    const double Sy = double((long double)H / NewHeight);

    TBitmap D(NewWidth, NewHeight, pf24bit, TUninitialized{});
    const TResampleRows Rows24(Source, D);
    const auto& S = Rows24.Source;
    const auto& Q = Rows24.Dest;

    const TSamples Columns = BilinearSamples(W, NewWidth, Sx);
    const TSamples Rows = BilinearSamples(H, NewHeight, Sy);
    TEnlarger Enlarger(S, Columns, NewWidth);
    for (int Y = 0; Y < NewHeight; ++Y)
        Enlarger.Row(Rows, Y, Q[std::size_t(Y)]);
    return D;
}

void TTovelImage::Enlarge(int NewWidth, int NewHeight) {
    Amend("Enlarge", [&](const TBitmap& B) {
        const TPixelFormat F = B.PixelFormat();
        if (NewWidth < B.Width() || NewHeight < B.Height()) return false;
        TBitmap R = EnlargeBitmap(B, NewWidth, NewHeight);
        if (F != pf24bit) R.SetPixelFormat(F);
        Picture().SetGraphic(std::make_unique<TBitmap>(std::move(R)));
        return true;
    });
}

} // namespace mirel
