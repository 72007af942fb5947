// The colour conversion kernels (see ColourKernels.h).
//
// Matrix/shaper, per pixel:
//   1. R, G, B = In[0][red byte], In[1][green byte], In[2][blue byte] (linear light);
//   2. for each output channel c: Y = (M[c][0] * R + M[c][1] * G) + M[c][2] * B in float,
//      multiplied and added in that order, never fused (the products come from the Light
//      tables, made once);
//   3. Y clipped to 0 .. 1, K = int(Y * OutSteps + 0.5) (truncating), the byte Out[c][K].
// The table lookups are plain loads: gathers cost more than the arithmetic on this work.
// Cube, per pixel:
//   1. each channel byte gives its lattice cell and its place f in the cell in 256ths;
//   2. the places sorted, f1 >= f2 >= f3, pick the tetrahedron from the cell's corner V0 through
//      V1 (one step along the axis of f1) and V2 (one step more along the axis of f2) to the
//      opposite corner V3;
//   3. each channel's light is (V0 * (256 - f1) + V1 * (f1 - f2) + V2 * (f2 - f3) + V3 * f3
//      + 128) >> 8 (an arithmetic shift), clipped to 0 .. Steps, and its byte
//      Out[4 * light + channel].
//      Where places are equal, the vertices that could differ between tetrahedra weigh 0, so
//      every order of ties gives the same sum.
#include "ColourKernels.h"

#include "platform/base/Isa.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mirel {
namespace {

constexpr int CubeStrideR = TColourCube::Grid * TColourCube::Grid;
constexpr int CubeStrideG = TColourCube::Grid;
constexpr int CubeStrideB = 1;

#if defined(__x86_64__)
// One pixel in SSE2: its light in lanes blue, green, red, 0.
inline __m128i MatrixShaperSteps(const TMatrixShaperTables& T, std::uint32_t P) {
    const __m128 Y = _mm_add_ps(_mm_add_ps(_mm_load_ps(T.Light[0][(P >> 16) & 0xFF].data()),
                                           _mm_load_ps(T.Light[1][(P >> 8) & 0xFF].data())),
                                _mm_load_ps(T.Light[2][P & 0xFF].data()));
    const __m128 Clipped = _mm_min_ps(_mm_max_ps(Y, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    return _mm_cvttps_epi32(_mm_add_ps(
        _mm_mul_ps(Clipped, _mm_set1_ps(float(TMatrixShaperTables::OutSteps))), _mm_set1_ps(0.5f)));
}
#endif

// The output word of pixel P from its steps K in the order blue, green, red.
inline std::uint32_t MatrixShaperWord(const TMatrixShaperTables& T, std::uint32_t P,
                                      const std::int32_t* K) {
    return (P & 0xFF000000u) | std::uint32_t(T.OutOf[0][K[2]]) << 16 |
           std::uint32_t(T.OutOf[1][K[1]]) << 8 | T.OutOf[2][K[0]];
}

void MatrixShaperScalar(const TMatrixShaperTables& T, std::uint32_t* Pixels, std::size_t Count) {
    for (std::size_t I = 0; I < Count; ++I) {
        alignas(16) std::int32_t K[4];
#if defined(__x86_64__)
        _mm_store_si128(reinterpret_cast<__m128i*>(K), MatrixShaperSteps(T, Pixels[I]));
#else
        const std::uint32_t P = Pixels[I];
        for (std::size_t J = 0; J < 3; ++J) {
            float Y = T.Light[0][(P >> 16) & 0xFF][J] + T.Light[1][(P >> 8) & 0xFF][J];
            Y = Y + T.Light[2][P & 0xFF][J];
            Y = std::min(std::max(Y, 0.0f), 1.0f);
            K[J] = int(Y * float(TMatrixShaperTables::OutSteps) + 0.5f);
        }
#endif
        Pixels[I] = MatrixShaperWord(T, Pixels[I], K);
    }
}

inline std::uint32_t CubePixel(const TColourCube& Cube, std::uint32_t P) {
    const std::uint32_t AR = Cube.Axis[(P >> 16) & 0xFF];
    const std::uint32_t AG = Cube.Axis[(P >> 8) & 0xFF];
    const std::uint32_t AB = Cube.Axis[P & 0xFF];
    const int FR = int(AR >> 16), FG = int(AG >> 16), FB = int(AB >> 16);
    const int Base = int(AR & 0xFFFF) * CubeStrideR + int(AG & 0xFFFF) * CubeStrideG +
                     int(AB & 0xFFFF) * CubeStrideB;
    // The axis of the largest place (red first on ties) and of the smallest (blue first):
    // they differ unless all three are equal, when V1 and V2 weigh nothing.
    const int F1 = std::max({FR, FG, FB}), F3 = std::min({FR, FG, FB});
    const int F2 = FR + FG + FB - F1 - F3;
    const int O1 = FR == F1 ? CubeStrideR : FG == F1 ? CubeStrideG : CubeStrideB;
    const int OMin = FB == F3 ? CubeStrideB : FG == F3 ? CubeStrideG : CubeStrideR;
    const int O2 = CubeStrideR + CubeStrideG + CubeStrideB - OMin;
    const int W0 = 256 - F1, W1 = F1 - F2, W2 = F2 - F3, W3 = F3;
    const std::int16_t* V0 = Cube.Nodes.data() + 4 * Base;
    const std::int16_t* V1 = V0 + 4 * O1;
    const std::int16_t* V2 = V0 + 4 * O2;
    const std::int16_t* V3 = V0 + 4 * (CubeStrideR + CubeStrideG + CubeStrideB);
    std::uint32_t Out = P & 0xFF000000u;
#if defined(__x86_64__)
    // The same sums in SSE2, two products a step; the light fits 16 bits (the weights add up
    // to 256), so the clipping is done there.
    const auto Node = [](const std::int16_t* V) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(V));
    };
    const __m128i Sum = _mm_add_epi32(
        _mm_madd_epi16(_mm_unpacklo_epi16(Node(V0), Node(V1)), _mm_set1_epi32(W0 | W1 << 16)),
        _mm_madd_epi16(_mm_unpacklo_epi16(Node(V2), Node(V3)), _mm_set1_epi32(W2 | W3 << 16)));
    const __m128i Light16 = _mm_packs_epi32(
        _mm_srai_epi32(_mm_add_epi32(Sum, _mm_set1_epi32(128)), 8), _mm_setzero_si128());
    alignas(16) std::int16_t Light[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(Light),
                    _mm_min_epi16(_mm_max_epi16(Light16, _mm_setzero_si128()),
                                  _mm_set1_epi16(TColourCube::Steps)));
    for (int C = 0; C < 3; ++C)
        Out |= std::uint32_t(Cube.Out[std::size_t(4 * Light[C] + C)]) << (8 * C);
#else
    for (int C = 0; C < 3; ++C) {
        const int Sum = V0[C] * W0 + V1[C] * W1 + V2[C] * W2 + V3[C] * W3;
        const int Light = std::clamp((Sum + 128) >> 8, 0, TColourCube::Steps);
        Out |= std::uint32_t(Cube.Out[std::size_t(4 * Light + C)]) << (8 * C);
    }
#endif
    return Out;
}

void CubeScalar(const TColourCube& Cube, std::uint32_t* Pixels, std::size_t Count) {
    for (std::size_t I = 0; I < Count; ++I)
        Pixels[I] = CubePixel(Cube, Pixels[I]);
}

#if defined(__x86_64__)
// Two pixels a vector, eight a step. Only "avx2" (not "fma"), so that the compiler cannot fuse a
// multiplication and an addition the plain kernel does apart.
[[gnu::target("avx2")]] inline __m256 LightPair(const TMatrixShaperTables& T, std::uint32_t A,
                                                std::uint32_t B) {
    const auto Lane = [&](std::size_t K, std::uint32_t P, int Shift) {
        return T.Light[K][(P >> Shift) & 0xFF].data();
    };
    const __m256 R = _mm256_loadu2_m128(Lane(0, B, 16), Lane(0, A, 16));
    const __m256 G = _mm256_loadu2_m128(Lane(1, B, 8), Lane(1, A, 8));
    const __m256 Bl = _mm256_loadu2_m128(Lane(2, B, 0), Lane(2, A, 0));
    return _mm256_add_ps(_mm256_add_ps(R, G), Bl);
}

[[gnu::target("avx2")]] void MatrixShaperAvx2(const TMatrixShaperTables& T,
                                              std::uint32_t* Pixels, std::size_t Count) {
    const __m256 Zero = _mm256_setzero_ps();
    const __m256 One = _mm256_set1_ps(1.0f);
    const __m256 Steps = _mm256_set1_ps(float(TMatrixShaperTables::OutSteps));
    const __m256 Half = _mm256_set1_ps(0.5f);
    alignas(32) std::int32_t K[32];
    std::size_t I = 0;
    for (; I + 8 <= Count; I += 8) {
        for (std::size_t Q = 0; Q < 4; ++Q) {
            const __m256 Y = LightPair(T, Pixels[I + 2 * Q], Pixels[I + 2 * Q + 1]);
            const __m256 Clipped = _mm256_min_ps(_mm256_max_ps(Y, Zero), One);
            _mm256_store_si256(reinterpret_cast<__m256i*>(K + 8 * Q),
                               _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(Clipped, Steps), Half)));
        }
        for (std::size_t P = 0; P < 8; ++P)
            Pixels[I + P] = MatrixShaperWord(T, Pixels[I + P], K + 4 * P);
    }
    MatrixShaperScalar(T, Pixels + I, Count - I);
}

// Four pixels' nodes (one 64-bit word each) at the node indices in Index.
[[gnu::target("avx2")]] inline __m256i Nodes4(const TColourCube& Cube, __m128i Index) {
    return _mm256_i32gather_epi64(reinterpret_cast<const long long*>(Cube.Nodes.data()), Index, 8);
}

// The sums of four pixels (lanes 0 .. 3 of the weights): V0 * W0 + V1 * W1 + V2 * W2 + V3 * W3
// per channel, as 32-bit numbers, pixels 0 and 2 in Even, 1 and 3 in Odd.
[[gnu::target("avx2")]] inline __m128i Interpolate4(const TColourCube& Cube, __m128i I0,
                                                    __m128i I1, __m128i I2, __m128i I3,
                                                    __m256i W01, __m256i W23) {
    const __m256i V0 = Nodes4(Cube, I0), V1 = Nodes4(Cube, I1);
    const __m256i V2 = Nodes4(Cube, I2), V3 = Nodes4(Cube, I3);
    // A pixel's weight pair in each of the four 32-bit places of its node pair.
    const __m256i EvenPlaces = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2);
    const __m256i OddPlaces = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
    const __m256i Even = _mm256_add_epi32(
        _mm256_madd_epi16(_mm256_unpacklo_epi16(V0, V1), _mm256_permutevar8x32_epi32(W01, EvenPlaces)),
        _mm256_madd_epi16(_mm256_unpacklo_epi16(V2, V3), _mm256_permutevar8x32_epi32(W23, EvenPlaces)));
    const __m256i Odd = _mm256_add_epi32(
        _mm256_madd_epi16(_mm256_unpackhi_epi16(V0, V1), _mm256_permutevar8x32_epi32(W01, OddPlaces)),
        _mm256_madd_epi16(_mm256_unpackhi_epi16(V2, V3), _mm256_permutevar8x32_epi32(W23, OddPlaces)));
    // Light clipped to 0 .. Steps, then its byte at 4 * light + channel (the fourth place's
    // light is 0, and its byte 0).
    const __m256i Round = _mm256_set1_epi32(128);
    const __m256i Zero = _mm256_setzero_si256(), Steps = _mm256_set1_epi32(TColourCube::Steps);
    const __m256i Byte = _mm256_set1_epi32(0xFF);
    const int* Out = reinterpret_cast<const int*>(Cube.Out.data());
    const __m256i EvenLight = _mm256_min_epi32(
        _mm256_max_epi32(_mm256_srai_epi32(_mm256_add_epi32(Even, Round), 8), Zero), Steps);
    const __m256i OddLight = _mm256_min_epi32(
        _mm256_max_epi32(_mm256_srai_epi32(_mm256_add_epi32(Odd, Round), 8), Zero), Steps);
    const __m256i Channel = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
    const __m256i EvenBytes = _mm256_and_si256(
        _mm256_i32gather_epi32(Out, _mm256_add_epi32(_mm256_slli_epi32(EvenLight, 2), Channel), 1),
        Byte);
    const __m256i OddBytes = _mm256_and_si256(
        _mm256_i32gather_epi32(Out, _mm256_add_epi32(_mm256_slli_epi32(OddLight, 2), Channel), 1),
        Byte);
    // Per 128-bit lane: the even pixel's channels, then the odd one's, as 16-bit, then bytes.
    const __m256i Words = _mm256_packus_epi32(EvenBytes, OddBytes);
    const __m256i Bytes = _mm256_packus_epi16(Words, Words);
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(Bytes, 0x08));
}

[[gnu::target("avx2")]] void CubeAvx2(const TColourCube& Cube, std::uint32_t* Pixels,
                                      std::size_t Count) {
    const __m256i Byte = _mm256_set1_epi32(0xFF);
    const __m256i Low = _mm256_set1_epi32(0xFFFF);
    const __m256i Top = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i Full = _mm256_set1_epi32(256);
    const __m256i SR = _mm256_set1_epi32(CubeStrideR), SG = _mm256_set1_epi32(CubeStrideG),
                  SB = _mm256_set1_epi32(CubeStrideB);
    const __m256i Corner = _mm256_set1_epi32(CubeStrideR + CubeStrideG + CubeStrideB);
    const int* Axis = reinterpret_cast<const int*>(Cube.Axis.data());
    std::size_t I = 0;
    for (; I + 8 <= Count; I += 8) {
        auto* At = reinterpret_cast<__m256i*>(Pixels + I);
        const __m256i P = _mm256_loadu_si256(At);
        const __m256i AR =
            _mm256_i32gather_epi32(Axis, _mm256_and_si256(_mm256_srli_epi32(P, 16), Byte), 4);
        const __m256i AG =
            _mm256_i32gather_epi32(Axis, _mm256_and_si256(_mm256_srli_epi32(P, 8), Byte), 4);
        const __m256i AB = _mm256_i32gather_epi32(Axis, _mm256_and_si256(P, Byte), 4);
        const __m256i FR = _mm256_srli_epi32(AR, 16), FG = _mm256_srli_epi32(AG, 16),
                      FB = _mm256_srli_epi32(AB, 16);
        const __m256i Base = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(AR, Low), SR),
                             _mm256_mullo_epi32(_mm256_and_si256(AG, Low), SG)),
            _mm256_and_si256(AB, Low));
        const __m256i F1 = _mm256_max_epi32(_mm256_max_epi32(FR, FG), FB);
        const __m256i F3 = _mm256_min_epi32(_mm256_min_epi32(FR, FG), FB);
        const __m256i F2 =
            _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(FR, FG), FB), F1),
                             F3);
        // The axes of the largest and smallest places, as CubePixel picks them.
        const __m256i O1 = _mm256_blendv_epi8(
            _mm256_blendv_epi8(SB, SG, _mm256_cmpeq_epi32(FG, F1)), SR, _mm256_cmpeq_epi32(FR, F1));
        const __m256i OMin = _mm256_blendv_epi8(
            _mm256_blendv_epi8(SR, SG, _mm256_cmpeq_epi32(FG, F3)), SB, _mm256_cmpeq_epi32(FB, F3));
        const __m256i I0 = Base;
        const __m256i I1 = _mm256_add_epi32(Base, O1);
        const __m256i I2 = _mm256_sub_epi32(_mm256_add_epi32(Base, Corner), OMin);
        const __m256i I3 = _mm256_add_epi32(Base, Corner);
        const __m256i W0 = _mm256_sub_epi32(Full, F1), W1 = _mm256_sub_epi32(F1, F2),
                      W2 = _mm256_sub_epi32(F2, F3);
        const __m256i W01 = _mm256_or_si256(W0, _mm256_slli_epi32(W1, 16));
        const __m256i W23 = _mm256_or_si256(W2, _mm256_slli_epi32(F3, 16));
        const __m128i First = Interpolate4(
            Cube, _mm256_castsi256_si128(I0), _mm256_castsi256_si128(I1),
            _mm256_castsi256_si128(I2), _mm256_castsi256_si128(I3), W01, W23);
        const __m128i Second = Interpolate4(
            Cube, _mm256_extracti128_si256(I0, 1), _mm256_extracti128_si256(I1, 1),
            _mm256_extracti128_si256(I2, 1), _mm256_extracti128_si256(I3, 1),
            _mm256_permute4x64_epi64(W01, 0x0E), _mm256_permute4x64_epi64(W23, 0x0E));
        const __m256i Out = _mm256_set_m128i(Second, First);
        _mm256_storeu_si256(At, _mm256_or_si256(Out, _mm256_and_si256(P, Top)));
    }
    CubeScalar(Cube, Pixels + I, Count - I);
}
#endif

} // namespace

void TMatrixShaperTables::Prepare() {
    for (std::size_t K = 0; K < 3; ++K)
        for (std::size_t X = 0; X < 256; ++X) {
            for (std::size_t J = 0; J < 3; ++J)
                Light[K][X][J] = Matrix[2 - J][K] * In[K][X];
            Light[K][X][3] = 0;
        }
    for (std::size_t C = 0; C < 3; ++C)
        OutOf[C] = (Out[C] == Out[0] ? Out[0] : Out[C]).data();
}

double TColourCube::SrgbToLinear(double V) {
    return V < 0.04045 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4);
}

TColourCube::TColourCube()
    : Nodes(std::size_t(Grid) * Grid * Grid * 4, 0), Out(4 * (std::size_t(Steps) + 2), 0) {
    for (int K = 0; K <= Steps; ++K) {
        const double Y = double(K) / Steps;
        const double V = Y <= 0.0031308 ? 12.92 * Y : 1.055 * std::pow(Y, 1 / 2.4) - 0.055;
        for (std::size_t C = 0; C < 3; ++C)
            Out[4 * std::size_t(K) + C] = std::uint8_t(std::lround(std::clamp(V, 0.0, 1.0) * 255));
    }
    for (int X = 0; X < 256; ++X) {
        const int N = X * (Grid - 1);
        const int Cell = std::min(N / 255, Grid - 2);
        const int Fraction = ((N - Cell * 255) * 256 + 127) / 255;
        Axis[std::size_t(X)] = std::uint32_t(Cell) | (std::uint32_t(Fraction) << 16);
    }
}

bool ColourKernelAvailable(TColourKernel Kernel) {
    switch (Kernel) {
    case TColourKernel::Scalar:
        return true;
#if defined(__x86_64__)
    case TColourKernel::Avx2:
        return ProcessorIsaLevel() >= TIsaLevel::Avx2;
#endif
    default:
        return false;
    }
}

TColourKernel ChosenColourKernel() {
    static const TColourKernel Chosen =
        IsaAllows(TIsaLevel::Avx2) && ColourKernelAvailable(TColourKernel::Avx2)
            ? TColourKernel::Avx2
            : TColourKernel::Scalar;
    return Chosen;
}

void ApplyMatrixShaper(TColourKernel Kernel, const TMatrixShaperTables& Tables,
                       std::uint32_t* Pixels, std::size_t Count) {
#if defined(__x86_64__)
    if (Kernel == TColourKernel::Avx2) return MatrixShaperAvx2(Tables, Pixels, Count);
#endif
    MatrixShaperScalar(Tables, Pixels, Count);
}

void ApplyColourCube(TColourKernel Kernel, const TColourCube& Cube, std::uint32_t* Pixels,
                     std::size_t Count) {
#if defined(__x86_64__)
    if (Kernel == TColourKernel::Avx2) return CubeAvx2(Cube, Pixels, Count);
#endif
    CubeScalar(Cube, Pixels, Count);
}

} // namespace mirel
