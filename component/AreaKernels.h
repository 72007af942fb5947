// The row kernels of Shrink's double-precision pass (see Shrink.cpp), in two builds: one for
// every x86-64 processor (SSE2) and one for processors with AVX2 and FMA, picked at run time
// (see platform/base/Isa.h).
// Both compute approximations whose error Shrink bounds and checks, so they may differ from
// each other in the last bits without changing a result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/base/Isa.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mirel::detail {

struct TAreaKernels {
    // For every result pixel X: the sum over J < Padded of Weights[2 * (X * Padded + J)] times
    // the pixel First[X] + J of Row (blue, green, red and the next byte), into the four
    // doubles at Line + 4 * X. Row must be readable 3 * Padded + 1 bytes past its pixels.
    void (*SumAcross)(const std::uint8_t* Row, const double* Weights, const int* First,
                      std::size_t Padded, std::size_t NewWidth, double* Line);
    // Sums[K] = Weight * Line[K], and Sums[K] += Weight * Line[K], for K < N (a multiple of 4).
    void (*Scale)(double* Sums, const double* Line, double Weight, std::size_t N);
    void (*AddScaled)(double* Sums, const double* Line, double Weight, std::size_t N);
    // For every result pixel: its first three sums, each Sums[K] + Weight * Line[K] (or just
    // Weight * Line[K] without Sums), times Inverse, rounded half to even and saturated to a
    // byte, into Out. Returns how many of them lay Limit or more away from that integer; their
    // indices in Out go to Doubtful.
    std::size_t (*Quotients)(const double* Sums, const double* Line, double Weight,
                             std::size_t NewWidth, double Inverse, double Limit, std::uint8_t* Out,
                             int* Doubtful);
};

// Whether the AVX2 build may be picked; tests turn it off to check the other one on the same
// machine.
inline bool AllowWideAreaKernels = true;

namespace area {

constexpr double RoundingShift = 0x1.8p52;

// The plain loops, which also finish what the vector loops leave over.

inline void SumAcrossPlain(const std::uint8_t* Row, const double* Weights, const int* First,
                           std::size_t Padded, std::size_t NewWidth, double* Line) {
    for (std::size_t X = 0; X < NewWidth; ++X)
        for (std::size_t C = 0; C < 4; ++C) {
            double Sum = 0;
            for (std::size_t J = 0; J < Padded; ++J)
                Sum += Weights[2 * (X * Padded + J)] * Row[3 * (std::size_t(First[X]) + J) + C];
            Line[4 * X + C] = Sum;
        }
}

inline void ScalePlain(double* Sums, const double* Line, double Weight, std::size_t N) {
    for (std::size_t K = 0; K < N; ++K)
        Sums[K] = Weight * Line[K];
}

inline void AddScaledPlain(double* Sums, const double* Line, double Weight, std::size_t N) {
    for (std::size_t K = 0; K < N; ++K)
        Sums[K] += Weight * Line[K];
}

inline std::size_t QuotientsTail(const double* Sums, const double* Line, double Weight,
                                 std::size_t X, std::size_t NewWidth, double Inverse, double Limit,
                                 std::uint8_t* Out, int* Doubtful, std::size_t Count) {
    for (; X < NewWidth; ++X)
        for (std::size_t C = 0; C < 3; ++C) {
            const std::size_t K = 4 * X + C;
            const double Q = (Sums ? Sums[K] + Weight * Line[K] : Weight * Line[K]) * Inverse;
            const double R = (Q + RoundingShift) - RoundingShift;
            Out[3 * X + C] = std::uint8_t(R < 0 ? 0 : R > 255 ? 255 : int(R));
            if ((Q > R ? Q - R : R - Q) >= Limit) Doubtful[Count++] = int(3 * X + C);
        }
    return Count;
}

inline std::size_t QuotientsPlain(const double* Sums, const double* Line, double Weight,
                                  std::size_t NewWidth, double Inverse, double Limit,
                                  std::uint8_t* Out, int* Doubtful) {
    return QuotientsTail(Sums, Line, Weight, 0, NewWidth, Inverse, Limit, Out, Doubtful, 0);
}

#if defined(__x86_64__)

// Two pixels' bytes (blue, green, red, unused, twice) into a row: the unused byte of the
// first is overwritten by the second pixel, and nothing is written past the second.
inline void StorePixelPair(std::uint8_t* Out, std::uint64_t Bytes) {
    const auto First = std::uint32_t(Bytes);
    const auto Second = std::uint32_t(Bytes >> 32);
    std::memcpy(Out, &First, 4);
    std::memcpy(Out + 3, &Second, 3);
}

inline std::size_t NoteDoubtful(int Mask, std::size_t X, int* Doubtful, std::size_t Count) {
    // Lanes 3 and 7 are the unused ones.
    for (Mask &= 0x77; Mask != 0; Mask &= Mask - 1) {
        const int Lane = __builtin_ctz(unsigned(Mask));
        Doubtful[Count++] = int(3 * X) + 3 * (Lane / 4) + Lane % 4;
    }
    return Count;
}

inline __m128i LoadFourBytes(const std::uint8_t* P) {
    std::int32_t V;
    std::memcpy(&V, P, 4);
    return _mm_cvtsi32_si128(V);
}

// SSE2: a pixel's four doubles are two registers.

inline void SumAcross128(const std::uint8_t* Row, const double* Weights, const int* First,
                         std::size_t Padded, std::size_t NewWidth, double* Line) {
    const __m128i Zero = _mm_setzero_si128();
    for (std::size_t X = 0; X < NewWidth; ++X) {
        const double* W = Weights + 2 * X * Padded;
        const std::uint8_t* P = Row + 3 * std::size_t(First[X]);
        __m128d Low = _mm_setzero_pd(), High = _mm_setzero_pd();
        for (std::size_t J = 0; J < Padded; ++J, P += 3) {
            const __m128i Ints =
                _mm_unpacklo_epi16(_mm_unpacklo_epi8(LoadFourBytes(P), Zero), Zero);
            const __m128d Wj = _mm_loadu_pd(W + 2 * J);
            Low = _mm_add_pd(Low, _mm_mul_pd(Wj, _mm_cvtepi32_pd(Ints)));
            High = _mm_add_pd(High, _mm_mul_pd(Wj, _mm_cvtepi32_pd(_mm_srli_si128(Ints, 8))));
        }
        _mm_storeu_pd(Line + 4 * X, Low);
        _mm_storeu_pd(Line + 4 * X + 2, High);
    }
}

inline void Scale128(double* Sums, const double* Line, double Weight, std::size_t N) {
    const __m128d W = _mm_set1_pd(Weight);
    for (std::size_t K = 0; K < N; K += 2)
        _mm_storeu_pd(Sums + K, _mm_mul_pd(W, _mm_loadu_pd(Line + K)));
}

inline void AddScaled128(double* Sums, const double* Line, double Weight, std::size_t N) {
    const __m128d W = _mm_set1_pd(Weight);
    for (std::size_t K = 0; K < N; K += 2)
        _mm_storeu_pd(Sums + K,
                      _mm_add_pd(_mm_loadu_pd(Sums + K), _mm_mul_pd(W, _mm_loadu_pd(Line + K))));
}

inline std::size_t Quotients128(const double* Sums, const double* Line, double Weight,
                                std::size_t NewWidth, double Inverse, double Limit,
                                std::uint8_t* Out, int* Doubtful) {
    const __m128d Wt = _mm_set1_pd(Weight);
    const __m128d Scale = _mm_set1_pd(Inverse);
    const __m128d Shift = _mm_set1_pd(RoundingShift);
    const __m128d Lim = _mm_set1_pd(Limit);
    const __m128d SignMask = _mm_set1_pd(-0.0);
    std::size_t X = 0, Count = 0;
    // Two pixels at a time; the last one goes to the plain loop, since four bytes written for
    // it could reach into the row padding.
    for (; X + 2 < NewWidth; X += 2) {
        __m128i Ints[4];
        int Mask = 0;
        for (std::size_t P = 0; P < 4; ++P) {
            __m128d S = _mm_mul_pd(Wt, _mm_loadu_pd(Line + 4 * X + 2 * P));
            if (Sums) S = _mm_add_pd(_mm_loadu_pd(Sums + 4 * X + 2 * P), S);
            const __m128d Q = _mm_mul_pd(S, Scale);
            const __m128d R = _mm_sub_pd(_mm_add_pd(Q, Shift), Shift);
            Ints[P] = _mm_cvttpd_epi32(R);
            const __m128d Off = _mm_andnot_pd(SignMask, _mm_sub_pd(Q, R));
            Mask |= _mm_movemask_pd(_mm_cmpge_pd(Off, Lim)) << (2 * P);
        }
        const __m128i Words = _mm_packs_epi32(_mm_unpacklo_epi64(Ints[0], Ints[1]),
                                              _mm_unpacklo_epi64(Ints[2], Ints[3]));
        StorePixelPair(Out + 3 * X,
                       std::uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(Words, Words))));
        Count = NoteDoubtful(Mask, X, Doubtful, Count);
    }
    return QuotientsTail(Sums, Line, Weight, X, NewWidth, Inverse, Limit, Out, Doubtful, Count);
}

// AVX2 and FMA: a pixel's four doubles are one register.

[[gnu::target("avx2,fma")]] inline __m256d LoadPixel(const std::uint8_t* P) {
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(LoadFourBytes(P)));
}

// With the count known the loop unrolls; two partial sums halve the chain of dependent
// additions.
template <std::size_t Padded>
[[gnu::target("avx2,fma")]] inline void SumAcross256Fixed(const std::uint8_t* Row,
                                                          const double* Weights, const int* First,
                                                          std::size_t NewWidth, double* Line) {
    for (std::size_t X = 0; X < NewWidth; ++X) {
        const double* W = Weights + 2 * X * Padded;
        const std::uint8_t* P = Row + 3 * std::size_t(First[X]);
        __m256d Sum[2] = {_mm256_mul_pd(_mm256_broadcast_sd(W), LoadPixel(P)), _mm256_setzero_pd()};
        for (std::size_t J = 1; J < Padded; ++J)
            Sum[J % 2] =
                _mm256_fmadd_pd(_mm256_broadcast_sd(W + 2 * J), LoadPixel(P + 3 * J), Sum[J % 2]);
        _mm256_storeu_pd(Line + 4 * X, _mm256_add_pd(Sum[0], Sum[1]));
    }
}

[[gnu::target("avx2,fma")]] inline void SumAcross256(const std::uint8_t* Row, const double* Weights,
                                                     const int* First, std::size_t Padded,
                                                     std::size_t NewWidth, double* Line) {
    switch (Padded) {
    case 1:
        return SumAcross256Fixed<1>(Row, Weights, First, NewWidth, Line);
    case 2:
        return SumAcross256Fixed<2>(Row, Weights, First, NewWidth, Line);
    case 3:
        return SumAcross256Fixed<3>(Row, Weights, First, NewWidth, Line);
    case 4:
        return SumAcross256Fixed<4>(Row, Weights, First, NewWidth, Line);
    case 5:
        return SumAcross256Fixed<5>(Row, Weights, First, NewWidth, Line);
    default:
        break;
    }
    for (std::size_t X = 0; X < NewWidth; ++X) {
        const double* W = Weights + 2 * X * Padded;
        const std::uint8_t* P = Row + 3 * std::size_t(First[X]);
        __m256d Sum = _mm256_setzero_pd();
        for (std::size_t J = 0; J < Padded; ++J, P += 3)
            Sum = _mm256_fmadd_pd(_mm256_broadcast_sd(W + 2 * J), LoadPixel(P), Sum);
        _mm256_storeu_pd(Line + 4 * X, Sum);
    }
}

[[gnu::target("avx2,fma")]] inline void Scale256(double* Sums, const double* Line, double Weight,
                                                 std::size_t N) {
    const __m256d W = _mm256_set1_pd(Weight);
    for (std::size_t K = 0; K < N; K += 4)
        _mm256_storeu_pd(Sums + K, _mm256_mul_pd(W, _mm256_loadu_pd(Line + K)));
}

[[gnu::target("avx2,fma")]] inline void AddScaled256(double* Sums, const double* Line,
                                                     double Weight, std::size_t N) {
    const __m256d W = _mm256_set1_pd(Weight);
    for (std::size_t K = 0; K < N; K += 4)
        _mm256_storeu_pd(Sums + K,
                         _mm256_fmadd_pd(W, _mm256_loadu_pd(Line + K), _mm256_loadu_pd(Sums + K)));
}

[[gnu::target("avx2,fma")]] inline std::size_t Quotients256(const double* Sums, const double* Line,
                                                            double Weight, std::size_t NewWidth,
                                                            double Inverse, double Limit,
                                                            std::uint8_t* Out, int* Doubtful) {
    const __m256d Wt = _mm256_set1_pd(Weight);
    const __m256d Scale = _mm256_set1_pd(Inverse);
    const __m256d Lim = _mm256_set1_pd(Limit);
    const __m256d SignMask = _mm256_set1_pd(-0.0);
    std::size_t X = 0, Count = 0;
    for (; X + 2 < NewWidth; X += 2) {
        __m128i Ints[2];
        int Mask = 0;
        for (std::size_t P = 0; P < 2; ++P) {
            const __m256d L = _mm256_loadu_pd(Line + 4 * (X + P));
            const __m256d S = Sums ? _mm256_fmadd_pd(Wt, L, _mm256_loadu_pd(Sums + 4 * (X + P)))
                                   : _mm256_mul_pd(Wt, L);
            const __m256d Q = _mm256_mul_pd(S, Scale);
            const __m256d R = _mm256_round_pd(Q, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            Ints[P] = _mm256_cvttpd_epi32(R);
            const __m256d Off = _mm256_andnot_pd(SignMask, _mm256_sub_pd(Q, R));
            Mask |= _mm256_movemask_pd(_mm256_cmp_pd(Off, Lim, _CMP_GE_OQ)) << (4 * P);
        }
        const __m128i Words = _mm_packs_epi32(Ints[0], Ints[1]);
        StorePixelPair(Out + 3 * X,
                       std::uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(Words, Words))));
        Count = NoteDoubtful(Mask, X, Doubtful, Count);
    }
    return QuotientsTail(Sums, Line, Weight, X, NewWidth, Inverse, Limit, Out, Doubtful, Count);
}

#endif

} // namespace area

inline const TAreaKernels& AreaKernels() {
#if defined(__x86_64__)
    static const TAreaKernels Narrow{area::SumAcross128, area::Scale128, area::AddScaled128,
                                     area::Quotients128};
    static const TAreaKernels Wide{area::SumAcross256, area::Scale256, area::AddScaled256,
                                   area::Quotients256};
    // AVX2 and FMA, unless MIREL_ISA asks for the baseline.
    static const bool HasWide = IsaAllows(TIsaLevel::Avx2);
    return HasWide && AllowWideAreaKernels ? Wide : Narrow;
#else
    static const TAreaKernels Plain{area::SumAcrossPlain, area::ScalePlain, area::AddScaledPlain,
                                    area::QuotientsPlain};
    return Plain;
#endif
}

} // namespace mirel::detail
