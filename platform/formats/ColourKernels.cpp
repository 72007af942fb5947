// The colour conversion kernels (see ColourKernels.h).
//
// Matrix/shaper, per pixel:
//   1. R, G, B = In[0][red byte], In[1][green byte], In[2][blue byte] (linear light);
//   2. for each output channel c: Y = (M[c][0] * R + M[c][1] * G) + M[c][2] * B in float,
//      multiplied and added in that order, never fused (the products come from the Light
//      tables, made once);
//   3. Y clipped to 0 .. 1, K = int(Y * OutSteps + 0.5) (truncating), the byte Out[c][K].
// The Light tables hold the products times OutSteps, a power of two: a float times a power
// of two is exact (the products are far from the smallest and largest floats), so the sums
// are the sums above times OutSteps, bit for bit, and the kernels clip to 0 .. OutSteps and
// spare the multiplication. The table lookups are plain loads: gathers cost more than the
// arithmetic on this work (an AVX2 gather of the output bytes was slower here too).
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

// Where a kernel reads its pixels: 0xFFRRGGBB words (top byte kept), or 24-bit rows of blue,
// green and red bytes (top byte 0xFF).
struct TWordSource {
    const std::uint32_t* P;
    std::uint32_t Top(std::size_t I) const { return P[I] & 0xFF000000u; }
    std::uint32_t Red(std::size_t I) const { return (P[I] >> 16) & 0xFF; }
    std::uint32_t Green(std::size_t I) const { return (P[I] >> 8) & 0xFF; }
    std::uint32_t Blue(std::size_t I) const { return P[I] & 0xFF; }
    TWordSource From(std::size_t I) const { return {P + I}; }
#if defined(__x86_64__)
    [[gnu::target("avx2")]] __m256i Top8(std::size_t I) const {
        return _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + I)),
                                _mm256_set1_epi32(int(0xFF000000u)));
    }
#endif
};
struct TByteSource {
    const std::uint8_t* P;
    static std::uint32_t Top(std::size_t) { return 0xFF000000u; }
    std::uint32_t Red(std::size_t I) const { return P[3 * I + 2]; }
    std::uint32_t Green(std::size_t I) const { return P[3 * I + 1]; }
    std::uint32_t Blue(std::size_t I) const { return P[3 * I]; }
    TByteSource From(std::size_t I) const { return {P + 3 * I}; }
#if defined(__x86_64__)
    [[gnu::target("avx2")]] static __m256i Top8(std::size_t) {
        return _mm256_set1_epi32(int(0xFF000000u));
    }
#endif
};

// The output word from the light steps of blue, green and red in bits 0, 16 and 32 of K.
inline std::uint32_t MatrixShaperWord(const std::uint8_t* const* Out, std::uint32_t Top,
                                      std::uint64_t K) {
    return Top | std::uint32_t(Out[0][(K >> 32) & 0xFFFF]) << 16 |
           std::uint32_t(Out[1][(K >> 16) & 0xFFFF]) << 8 | Out[2][K & 0xFFFF];
}

#if defined(__x86_64__)
// One pixel in SSE2: its light steps (0 .. OutSteps) in lanes blue, green, red, 0.
template <class TSource>
inline __m128i MatrixShaperSteps(const TLightTables& L, const TSource& S, std::size_t I) {
    const __m128 Y = _mm_add_ps(
        _mm_add_ps(_mm_load_ps(L.Of[0][S.Red(I)].data()), _mm_load_ps(L.Of[1][S.Green(I)].data())),
        _mm_load_ps(L.Of[2][S.Blue(I)].data()));
    const __m128 Clipped = _mm_min_ps(_mm_max_ps(Y, _mm_setzero_ps()),
                                      _mm_set1_ps(float(TMatrixShaperTables::OutSteps)));
    return _mm_cvttps_epi32(_mm_add_ps(Clipped, _mm_set1_ps(0.5f)));
}
#endif

// The plain kernels' SSE instructions are not VEX-encoded: while the upper halves of the
// vector registers hold something (code before may leave them so), such an instruction waits
// on the register's whole old value, which chains every pixel's work to the one before and
// made the plain kernel two to three times slower in the view than alone. Cleared first where
// the processor has AVX.
#if defined(__x86_64__)
[[gnu::target("avx")]] void ClearUpperHalves() {
    _mm256_zeroupper();
}
#endif
// Once per row: the flag is read once per process.
inline void ClearUpperHalvesFirst() {
#if defined(__x86_64__)
    static const bool Avx = ProcessorIsaLevel() >= TIsaLevel::Avx2;
    if (Avx) ClearUpperHalves();
#endif
}

// Pixels go in batches of Batch: first the light steps of them all, packed to 16 bits and
// stored, then the words from the steps read back. Each part is a short chain of work, so the
// processor overlaps many pixels, and each step is one load.
constexpr std::size_t Batch = 16;

// The word of pixel I of S from steps K (blue, green, red, 0).
template <class TSource>
inline std::uint32_t MatrixShaperWord(const std::uint8_t* const* Out, const TSource& S,
                                      std::size_t I, const std::uint16_t* K) {
    return S.Top(I) | std::uint32_t(Out[0][K[2]]) << 16 | std::uint32_t(Out[1][K[1]]) << 8 |
           Out[2][K[0]];
}

// Past the batches, the steps go from the vector unit to the lookups as 16-bit numbers in one
// 64-bit word.
template <class TSource>
void MatrixShaperScalar(const TMatrixShaperTables& T, const TLightTables& L, TSource S,
                        std::uint32_t* To, std::size_t Count) {
    ClearUpperHalvesFirst();
    const std::uint8_t* const Out[3] = {T.OutOf[0], T.OutOf[1], T.OutOf[2]};
    std::size_t I = 0;
#if defined(__x86_64__)
    alignas(16) std::uint16_t K[4 * Batch];
    for (; I + Batch <= Count; I += Batch) {
        for (std::size_t P = 0; P < Batch; P += 2)
            _mm_store_si128(reinterpret_cast<__m128i*>(K + 4 * P),
                            _mm_packs_epi32(MatrixShaperSteps(L, S, I + P),
                                            MatrixShaperSteps(L, S, I + P + 1)));
        for (std::size_t P = 0; P < Batch; ++P)
            To[I + P] = MatrixShaperWord(Out, S, I + P, K + 4 * P);
    }
#endif
    for (; I < Count; ++I) {
#if defined(__x86_64__)
        const __m128i K = MatrixShaperSteps(L, S, I);
        const std::uint64_t Steps = std::uint64_t(_mm_cvtsi128_si64(_mm_packs_epi32(K, K)));
#else
        std::uint64_t Steps = 0;
        for (std::size_t J = 0; J < 3; ++J) {
            float Y = L.Of[0][S.Red(I)][J] + L.Of[1][S.Green(I)][J];
            Y = Y + L.Of[2][S.Blue(I)][J];
            Y = std::min(std::max(Y, 0.0f), float(TMatrixShaperTables::OutSteps));
            Steps |= std::uint64_t(int(Y + 0.5f)) << (16 * J);
        }
#endif
        To[I] = MatrixShaperWord(Out, S.Top(I), Steps);
    }
}

inline std::uint32_t CubePixel(const TColourCube& Cube, const std::uint32_t* Axis,
                               std::uint32_t P) {
    const std::uint32_t AR = Axis[(P >> 16) & 0xFF];
    const std::uint32_t AG = Axis[(P >> 8) & 0xFF];
    const std::uint32_t AB = Axis[P & 0xFF];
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

void CubeScalar(const TColourCube& Cube, const std::uint32_t* Axis, std::uint32_t* Pixels,
                std::size_t Count) {
    ClearUpperHalvesFirst();
    for (std::size_t I = 0; I < Count; ++I)
        Pixels[I] = CubePixel(Cube, Axis, Pixels[I]);
}

#if defined(__x86_64__)
// Two pixels a vector, eight a step. Only "avx2" (not "fma"), so that the compiler cannot fuse a
// multiplication and an addition the plain kernel does apart.
template <class TSource>
[[gnu::target("avx2")]] inline __m256i StepsPair(const TLightTables& L, const TSource& S,
                                                 std::size_t A) {
    const __m256 R = _mm256_loadu2_m128(L.Of[0][S.Red(A + 1)].data(), L.Of[0][S.Red(A)].data());
    const __m256 G = _mm256_loadu2_m128(L.Of[1][S.Green(A + 1)].data(), L.Of[1][S.Green(A)].data());
    const __m256 B = _mm256_loadu2_m128(L.Of[2][S.Blue(A + 1)].data(), L.Of[2][S.Blue(A)].data());
    const __m256 Y = _mm256_add_ps(_mm256_add_ps(R, G), B);
    const __m256 Clipped = _mm256_min_ps(_mm256_max_ps(Y, _mm256_setzero_ps()),
                                         _mm256_set1_ps(float(TMatrixShaperTables::OutSteps)));
    return _mm256_cvttps_epi32(_mm256_add_ps(Clipped, _mm256_set1_ps(0.5f)));
}

// The batches of the plain kernel, their steps made two pixels a vector.
template <class TSource>
[[gnu::target("avx2")]] void MatrixShaperAvx2(const TMatrixShaperTables& T, const TLightTables& L,
                                              TSource S, std::uint32_t* To, std::size_t Count) {
    const std::uint8_t* const Out[3] = {T.OutOf[0], T.OutOf[1], T.OutOf[2]};
    alignas(32) std::uint16_t K[4 * Batch];
    std::size_t I = 0;
    for (; I + Batch <= Count; I += Batch) {
        // Per 128-bit lane packs puts the first vector's pixel, then the second's: pixels 0,
        // 2, 1, 3 in order.
        for (std::size_t P = 0; P < Batch; P += 4)
            _mm256_store_si256(
                reinterpret_cast<__m256i*>(K + 4 * P),
                _mm256_permute4x64_epi64(
                    _mm256_packs_epi32(StepsPair(L, S, I + P), StepsPair(L, S, I + P + 2)), 0xD8));
        for (std::size_t P = 0; P < Batch; ++P)
            To[I + P] = MatrixShaperWord(Out, S, I + P, K + 4 * P);
    }
    MatrixShaperScalar(T, L, S.From(I), To + I, Count - I);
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

[[gnu::target("avx2")]] void CubeAvx2(const TColourCube& Cube, const std::uint32_t* Places,
                                      std::uint32_t* Pixels, std::size_t Count) {
    const __m256i Byte = _mm256_set1_epi32(0xFF);
    const __m256i Low = _mm256_set1_epi32(0xFFFF);
    const __m256i Top = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i Full = _mm256_set1_epi32(256);
    const __m256i SR = _mm256_set1_epi32(CubeStrideR), SG = _mm256_set1_epi32(CubeStrideG),
                  SB = _mm256_set1_epi32(CubeStrideB);
    const __m256i Corner = _mm256_set1_epi32(CubeStrideR + CubeStrideG + CubeStrideB);
    const int* Axis = reinterpret_cast<const int*>(Places);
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
    CubeScalar(Cube, Places, Pixels + I, Count - I);
}
#endif

} // namespace

void TMatrixShaperTables::Prepare() {
    for (std::size_t K = 0; K < 3; ++K)
        for (std::size_t X = 0; X < 256; ++X) {
            for (std::size_t J = 0; J < 3; ++J)
                Light.Of[K][X][J] = Matrix[2 - J][K] * In[K][X] * float(OutSteps);
            Light.Of[K][X][3] = 0;
        }
    for (std::size_t C = 0; C < 3; ++C)
        OutOf[C] = (Out[C] == Out[0] ? Out[0] : Out[C]).data();
}

void TMatrixShaperTables::Toned(const std::uint8_t* Tone, TLightTables& To) const {
    for (std::size_t K = 0; K < 3; ++K)
        for (std::size_t X = 0; X < 256; ++X)
            To.Of[K][X] = Light.Of[K][Tone[X]];
}

void TColourCube::Toned(const std::uint8_t* Tone, std::array<std::uint32_t, 256>& To) const {
    for (std::size_t X = 0; X < 256; ++X)
        To[X] = Axis[Tone[X]];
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
    ApplyMatrixShaper(Kernel, Tables, Tables.Light, Pixels, Count);
}

void ApplyMatrixShaper(TColourKernel Kernel, const TMatrixShaperTables& Tables,
                       const TLightTables& Light, std::uint32_t* Pixels, std::size_t Count) {
#if defined(__x86_64__)
    if (Kernel == TColourKernel::Avx2)
        return MatrixShaperAvx2(Tables, Light, TWordSource{Pixels}, Pixels, Count);
#endif
    MatrixShaperScalar(Tables, Light, TWordSource{Pixels}, Pixels, Count);
}

void ConvertMatrixShaper24(TColourKernel Kernel, const TMatrixShaperTables& Tables,
                           const TLightTables& Light, const std::uint8_t* From, std::uint32_t* To,
                           std::size_t Count) {
#if defined(__x86_64__)
    if (Kernel == TColourKernel::Avx2)
        return MatrixShaperAvx2(Tables, Light, TByteSource{From}, To, Count);
#endif
    MatrixShaperScalar(Tables, Light, TByteSource{From}, To, Count);
}

void ApplyColourCube(TColourKernel Kernel, const TColourCube& Cube, std::uint32_t* Pixels,
                     std::size_t Count) {
    ApplyColourCube(Kernel, Cube, Cube.Axis, Pixels, Count);
}

void ApplyColourCube(TColourKernel Kernel, const TColourCube& Cube,
                     const std::array<std::uint32_t, 256>& Axis, std::uint32_t* Pixels,
                     std::size_t Count) {
#if defined(__x86_64__)
    if (Kernel == TColourKernel::Avx2) return CubeAvx2(Cube, Axis.data(), Pixels, Count);
#endif
    CubeScalar(Cube, Axis.data(), Pixels, Count);
}

} // namespace mirel
