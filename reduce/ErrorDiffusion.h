// Error diffusion without the general filter's callback.
//
// Floyd–Steinberg only ever touches the current row and the row below it, so two row
// buffers do what the 11-row window of BitmapFilter does, and the values that pass from one
// pixel to the next (the current pixel and the two cells of the row below that are still
// collecting error) stay in registers, the three channels side by side in one vector. Every
// update is applied in the order DiffuseError applies it, clamping after each one, so the
// pixels are the same; the tests compare the two. Callers pass a concrete quantiser step,
// which the compiler inlines.
#pragma once

#include "reduce/QuantizeColor.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirel {

namespace DiffusionDetail {

inline std::uint32_t Load4(const std::uint8_t* P) {
    std::uint32_t V;
    std::memcpy(&V, P, 4);
    return V;
}

#if defined(__SSE2__)

// Four bytes to four 16-bit lanes in the low half of a vector, the high half zero.
inline __m128i Widen(std::uint32_t Bytes) {
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(Bytes)), _mm_setzero_si128());
}
inline std::uint32_t Narrow(__m128i Lanes) {
    return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(Lanes, Lanes)));
}
// Product / 16 truncated toward zero, lane by lane.
inline __m128i Sixteenths(__m128i Product) {
    const __m128i Bias = _mm_srli_epi16(_mm_srai_epi16(Product, 15), 12); // 15 if negative
    return _mm_srai_epi16(_mm_add_epi16(Product, Bias), 4);
}
inline __m128i ClampToBytes(__m128i V) {
    return _mm_min_epi16(_mm_max_epi16(V, _mm_setzero_si128()), _mm_set1_epi16(255));
}

#else

template <int Weight> inline int Receive(int Value, int Diff) {
    return ClampByte(Value - Diff * Weight / 16);
}

#endif

} // namespace DiffusionDetail

// One row of the diffusion: the current row (final: all error from above is in it) and the
// row below (collecting error). Column X of a buffer is at byte 3 * (X + 1); four bytes are
// read and written where a pixel has three, the fourth lane getting weight 0.
template <class TStep> class TDiffusionRow {
public:
    TDiffusionRow(const std::uint8_t* Current, std::uint8_t* Below, TStep Step)
        : FCurrent(Current), FBelow(Below), FStep(std::move(Step)) {}

    // Reads the first pixel: column 0 of the current row must be final.
    void Begin() {
        FBlue = FCurrent[3];
        FGreen = FCurrent[4];
        FRed = FCurrent[5];
#if defined(__SSE2__)
        using namespace DiffusionDetail;
        FNearMid = _mm_unpacklo_epi64(Widen(Load4(FBelow)), Widen(Load4(FBelow + 3)));
#else
        for (int C = 0; C < 3; ++C) {
            FNear[C] = FBelow[C];
            FMid[C] = FBelow[3 + C];
        }
#endif
    }

    // Quantises pixel X and spreads its error. Column X+1 of the current row must be final;
    // afterwards column X-1 of the row below is.
    void Advance(int X) {
        using namespace DiffusionDetail;
        const std::size_t Right = std::size_t(X + 2) * 3;
        const TPackedPixel Pixel =
            PackedRgb(std::uint8_t(FRed), std::uint8_t(FGreen), std::uint8_t(FBlue));
        // The step's answer; its top byte is the step's own (the kernel gives it weight 0).
        const auto Q = std::uint32_t(FStep(X, Pixel));
        // The current pixel passes from column to column through the right neighbour's
        // error, each pixel waiting on the one before: it stays in scalar registers, where
        // that path is shortest.
        const int DiffBlue = int(Q & 0xFF) - FBlue;
        const int DiffGreen = int(Q >> 8 & 0xFF) - FGreen;
        const int DiffRed = int(Q >> 16 & 0xFF) - FRed;
        FBlue = ClampByte(FCurrent[Right] - DiffBlue * 7 / 16);
        FGreen = ClampByte(FCurrent[Right + 1] - DiffGreen * 7 / 16);
        FRed = ClampByte(FCurrent[Right + 2] - DiffRed * 7 / 16);
#if defined(__SSE2__)
        // The row below is off that path and is done in vectors. Near is column X-1 below
        // (it has had weights 1 and 5 and waits for 3), Mid column X (it has had 1 and waits
        // for 5). The fourth lane of Diff holds the free byte of Q; its weight is 0.
        const __m128i NearMidWeights = _mm_setr_epi16(3, 3, 3, 0, 5, 5, 5, 0);
        const __m128i BelowRightWeights = _mm_setr_epi16(1, 1, 1, 0, 0, 0, 0, 0);
        __m128i Diff = _mm_sub_epi16(Widen(Q), Widen(std::uint32_t(Pixel)));
        Diff = _mm_unpacklo_epi64(Diff, Diff);
        FNearMid = ClampToBytes(
            _mm_sub_epi16(FNearMid, Sixteenths(_mm_mullo_epi16(Diff, NearMidWeights))));
        const __m128i BelowRight = ClampToBytes(_mm_sub_epi16(
            Widen(Load4(FBelow + Right)), Sixteenths(_mm_mullo_epi16(Diff, BelowRightWeights))));
        const std::uint32_t Done = Narrow(FNearMid);
        std::memcpy(FBelow + Right - 6, &Done, 4);
        // Mid becomes Near, the one below right becomes Mid.
        FNearMid = _mm_castpd_si128(
            _mm_shuffle_pd(_mm_castsi128_pd(FNearMid), _mm_castsi128_pd(BelowRight), 1));
#else
        const int Diff[3] = {DiffBlue, DiffGreen, DiffRed};
        for (int C = 0; C < 3; ++C) {
            FBelow[Right - 6 + C] = std::uint8_t(Receive<3>(FNear[C], Diff[C]));
            FNear[C] = Receive<5>(FMid[C], Diff[C]);
            FMid[C] = Receive<1>(FBelow[Right + C], Diff[C]);
        }
#endif
    }

    // After the last column: the last column below gets no weight 3, nothing lies to its
    // right; it is final now.
    void Finish(std::size_t RowSize) {
#if defined(__SSE2__)
        const std::uint32_t Last = DiffusionDetail::Narrow(FNearMid);
        std::memcpy(FBelow + RowSize, &Last, 4);
#else
        for (int C = 0; C < 3; ++C)
            FBelow[RowSize + C] = std::uint8_t(FNear[C]);
#endif
    }

private:
    const std::uint8_t* FCurrent;
    std::uint8_t* FBelow;
    TStep FStep;
    int FBlue = 0, FGreen = 0, FRed = 0;
#if defined(__SSE2__)
    __m128i FNearMid = _mm_setzero_si128();
#else
    int FNear[3] = {}, FMid[3] = {};
#endif
};

// How DiffuseRows may order the steps.
enum class TStepOrder {
    // One pixel after the other in row-major order, as DiffuseError is called.
    RowMajor,
    // Two rows at once, the lower one two pixels behind: every pixel still sees exactly
    // the error it sees in row-major order (the pixels it depends on are done before it),
    // and the two rows' independent work overlaps. For steps whose order is unobservable.
    TwoRows
};

// Diffuses error over Source (pf24bit, else the filter's Exception). RowStep(Y) returns
// the step for row Y, a callable taking (X, Pixel) with the pixel as error has left it
// (packed; its top byte is not part of the colour), which stores whatever the caller makes
// of it and returns the quantised colour packed (the top byte is ignored). It is called
// once per pixel.
template <TStepOrder Order = TStepOrder::RowMajor, class TRowStepFn>
void DiffuseRows(const TBitmap& Source, TRowStepFn&& RowStep) {
    RequireFilterSource(Source);
    const int Width = Source.Width();
    const int Height = Source.Height();
    if (Width == 0 || Height == 0) return;
    const std::size_t RowSize = std::size_t(Width) * 3;
    // One pixel of margin on each side receives the error that falls outside the picture;
    // one more byte lets every pixel be read and written four bytes at a time.
    const std::size_t BufferSize = RowSize + 7;
    std::vector<std::uint8_t> Block(BufferSize * 3, 0);
    std::uint8_t* Rows[3] = {Block.data(), Block.data() + BufferSize,
                             Block.data() + 2 * BufferSize};
    // A row as it enters: the source row (zero below the last one), margins zero.
    auto Fill = [&](std::uint8_t* Buffer, int Y) {
        std::memset(Buffer, 0, 3);
        std::memset(Buffer + RowSize + 3, 0, 4);
        if (Y < Height)
            std::memcpy(Buffer + 3, Source.ScanLine(Y), RowSize);
        else
            std::memset(Buffer + 3, 0, RowSize);
    };
    using TStep = decltype(RowStep(0));
    Fill(Rows[0], 0);
    int Y = 0;
    if constexpr (Order == TStepOrder::TwoRows) {
        for (; Y + 1 < Height; Y += 2) {
            Fill(Rows[1], Y + 1);
            Fill(Rows[2], Y + 2);
            TDiffusionRow<TStep> Upper(Rows[0], Rows[1], RowStep(Y));
            TDiffusionRow<TStep> Lower(Rows[1], Rows[2], RowStep(Y + 1));
            // The lower row's pixel X reads column X+1 of the upper row's row below, which
            // the upper row finishes at its pixel X+2.
            Upper.Begin();
            for (int X = 0; X < Width; ++X) {
                Upper.Advance(X);
                if (X == 1) Lower.Begin();
                if (X >= 2) Lower.Advance(X - 2);
            }
            Upper.Finish(RowSize);
            if (Width == 1) Lower.Begin();
            for (int X = std::max(0, Width - 2); X < Width; ++X)
                Lower.Advance(X);
            Lower.Finish(RowSize);
            std::swap(Rows[0], Rows[2]);
        }
    }
    for (; Y < Height; ++Y) {
        Fill(Rows[1], Y + 1);
        TDiffusionRow<TStep> Row(Rows[0], Rows[1], RowStep(Y));
        Row.Begin();
        for (int X = 0; X < Width; ++X)
            Row.Advance(X);
        Row.Finish(RowSize);
        std::swap(Rows[0], Rows[1]);
    }
}

} // namespace mirel
