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

#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirel {

// A pixel packed as blue | green << 8 | red << 16; the top byte is free.
using TPackedPixel = std::uint32_t;

inline TPackedPixel PackPixel(TPixelTriple C) {
    return TPackedPixel(C.Blue) | TPackedPixel(C.Green) << 8 | TPackedPixel(C.Red) << 16;
}
inline TPixelTriple UnpackPixel(TPackedPixel P) {
    return TPixelTriple{std::uint8_t(P), std::uint8_t(P >> 8), std::uint8_t(P >> 16)};
}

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

// Diffuses error over Source (pf24bit, else the filter's Exception) in row-major order.
// RowStep(Y) returns the step for row Y, a callable taking (X, Pixel) with the pixel as error
// has left it (packed; its top byte is not part of the colour), which stores whatever the
// caller makes of it and returns the quantised colour packed (the top byte is ignored). It
// is called once per pixel.
template <class TRowStepFn> void DiffuseRows(const TBitmap& Source, TRowStepFn&& RowStep) {
    using namespace DiffusionDetail;
    RequireFilterSource(Source);
    const int Width = Source.Width();
    const int Height = Source.Height();
    if (Width == 0 || Height == 0) return;
    const std::size_t RowSize = std::size_t(Width) * 3;
    // One pixel of margin on each side receives the error that falls outside the picture;
    // one more byte lets every pixel be read and written four bytes at a time.
    const std::size_t BufferSize = RowSize + 7;
    std::vector<std::uint8_t> Block(BufferSize * 2, 0);
    std::uint8_t* Current = Block.data();
    std::uint8_t* Below = Block.data() + BufferSize;
    std::memcpy(Below + 3, Source.ScanLine(0), RowSize);

    for (int Y = 0; Y < Height; ++Y) {
        std::swap(Current, Below);
        // The row below starts as the source row (or zero under the last row), margins zero.
        std::memset(Below, 0, 3);
        std::memset(Below + RowSize + 3, 0, 4);
        if (Y + 1 < Height)
            std::memcpy(Below + 3, Source.ScanLine(Y + 1), RowSize);
        else
            std::memset(Below + 3, 0, RowSize);

        auto Step = RowStep(Y);
        // Column X of a buffer is at byte 3 * (X + 1). Four bytes are read where a pixel has
        // three; the fourth lane gets weight 0 and is never part of a colour.
#if defined(__SSE2__)
        // The current pixel passes from column to column through the right neighbour's
        // error, one pixel's wait on the next: it stays in scalar registers, where the path
        // is shortest. The row below is off that path and is done in vectors. Near is column
        // X-1 below (it has had weights 1 and 5 and waits for 3), Mid column X (it has had
        // 1 and waits for 5).
        const __m128i NearMidWeights = _mm_setr_epi16(3, 3, 3, 0, 5, 5, 5, 0);
        const __m128i BelowRightWeights = _mm_setr_epi16(1, 1, 1, 0, 0, 0, 0, 0);
        int Blue = Current[3], Green = Current[4], Red = Current[5];
        __m128i NearMid = _mm_unpacklo_epi64(Widen(Load4(Below)), Widen(Load4(Below + 3)));
        for (int X = 0; X < Width; ++X) {
            const std::size_t Right = std::size_t(X + 2) * 3;
            const TPackedPixel Pixel =
                TPackedPixel(Blue) | TPackedPixel(Green) << 8 | TPackedPixel(Red) << 16;
            const TPackedPixel Q = Step(X, Pixel);
            const int DiffBlue = int(Q & 0xFF) - Blue;
            const int DiffGreen = int(Q >> 8 & 0xFF) - Green;
            const int DiffRed = int(Q >> 16 & 0xFF) - Red;
            Blue = ClampByte(Current[Right] - DiffBlue * 7 / 16);
            Green = ClampByte(Current[Right + 1] - DiffGreen * 7 / 16);
            Red = ClampByte(Current[Right + 2] - DiffRed * 7 / 16);

            // The fourth lane of Diff holds the free byte of Q; its weight is 0.
            __m128i Diff = _mm_sub_epi16(Widen(Q), Widen(Pixel));
            Diff = _mm_unpacklo_epi64(Diff, Diff);
            NearMid = ClampToBytes(
                _mm_sub_epi16(NearMid, Sixteenths(_mm_mullo_epi16(Diff, NearMidWeights))));
            const __m128i BelowRight = ClampToBytes(_mm_sub_epi16(
                Widen(Load4(Below + Right)), Sixteenths(_mm_mullo_epi16(Diff, BelowRightWeights))));
            const std::uint32_t Done = Narrow(NearMid);
            std::memcpy(Below + Right - 6, &Done, 4);
            // Mid becomes Near, the one below right becomes Mid.
            NearMid = _mm_castpd_si128(
                _mm_shuffle_pd(_mm_castsi128_pd(NearMid), _mm_castsi128_pd(BelowRight), 1));
        }
        const std::uint32_t Last = Narrow(NearMid);
        std::memcpy(Below + RowSize, &Last, 4);
#else
        int Pixel[3] = {Current[3], Current[4], Current[5]};
        int Near[3] = {Below[0], Below[1], Below[2]};
        int Mid[3] = {Below[3], Below[4], Below[5]};
        for (int X = 0; X < Width; ++X) {
            const std::size_t Right = std::size_t(X + 2) * 3;
            const TPackedPixel Q = Step(X, TPackedPixel(Pixel[0]) | TPackedPixel(Pixel[1]) << 8 |
                                               TPackedPixel(Pixel[2]) << 16);
            for (int C = 0; C < 3; ++C) {
                const int Diff = int(Q >> (8 * C) & 0xFF) - Pixel[C];
                Pixel[C] = Receive<7>(Current[Right + C], Diff);
                Below[Right - 6 + C] = std::uint8_t(Receive<3>(Near[C], Diff));
                Near[C] = Receive<5>(Mid[C], Diff);
                Mid[C] = Receive<1>(Below[Right + C], Diff);
            }
        }
        for (int C = 0; C < 3; ++C)
            Below[RowSize + C] = std::uint8_t(Near[C]);
#endif
    }
}

} // namespace mirel
