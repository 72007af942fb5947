// Bright, Contrast and Gamma: a 256-entry table applied to every channel byte of
// a bitmap picture, in place.
//
//   1. Stop unless the arguments are accepted.
//   2. Make the bitmap a DIB; stop if its bit count is below 8 (1- and 4-bit, or empty).
//   3. Build the table once.
//   4. Work in pf24bit: convert there if needed, pass the first 3 * Width bytes of every row
//      through the table, convert back to the remembered format. On a 24- or 32-bit bitmap
//      this waits: the table is composed with the one pending on the control (see
//      TovelImage.h) and written when the pixels are read through the control.
//   5. Invalidate.
//
// Tables: Bright and Contrast in 32-bit signed integers with truncating division (products
// wrap as 32-bit values do); Gamma in long double (80-bit extended) with round half to even
// (std::nearbyint in the default rounding mode). The table pass uses the widest vector kernel
// the processor offers; every kernel is tested against the plain lookup.
#include "Tone.h"

#include "TovelImage.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Isa.h"

#include <cmath>
#include <cstring>
#include <typeinfo>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mirel {
namespace {

// A 32-bit signed product that wraps like the machine's, without undefined behaviour.
std::int32_t Mul32(std::int32_t A, std::int32_t B) {
    return std::int32_t(std::uint32_t(A) * std::uint32_t(B));
}

// Makes the bitmap a DIB and tells whether the tone operations work on it: not below 8 bits
// per pixel.
bool ToneApplies(TBitmap& B) {
    B.SetHandleType(bmDIB);
    return B.BitCount() >= 8;
}

} // namespace

TToneTable BrightTable(int Percent) {
    const std::int32_t K = Mul32(Percent, 1024) / 100;
    TToneTable T;
    for (std::uint32_t I = 0; I < 256; ++I) {
        // The 32-bit product is shifted as an unsigned pattern (a logical shift).
        const std::uint32_t V = std::uint32_t(Mul32(std::int32_t(I), K)) >> 10;
        T[I] = std::uint8_t(V > 255 ? 255 : V);
    }
    return T;
}

TToneTable ContrastTable(int Percent, int Pivot) {
    TToneTable T;
    for (std::int32_t I = 0; I < 256; ++I) {
        const std::int64_t V = std::int64_t(Pivot) + Mul32(I - Pivot, Percent) / 100;
        T[std::size_t(I)] = std::uint8_t(V < 0 ? 0 : V > 255 ? 255 : V);
    }
    return T;
}

TToneTable GammaTable(long double Value) {
    const long double E = 1.0L / Value;
    TToneTable T;
    for (int I = 0; I < 256; ++I) {
        const long double V = std::nearbyint(255.0L * std::pow((long double)I / 255.0L, E));
        T[std::size_t(I)] = std::uint8_t(V);
    }
    return T;
}

namespace {

// Eight bytes per load and store: the lookups are independent, so the loop runs at the speed
// of the table reads rather than of byte loads and stores.
void ApplyScalar(const std::uint8_t* From, std::uint8_t* To, std::size_t Count,
                 const TToneTable& Table) {
    const std::uint8_t* T = Table.data();
    std::size_t I = 0;
    for (; I + 8 <= Count; I += 8) {
        std::uint64_t V;
        std::memcpy(&V, From + I, 8);
        const std::uint64_t R =
            std::uint64_t(T[V & 0xFF]) | std::uint64_t(T[(V >> 8) & 0xFF]) << 8 |
            std::uint64_t(T[(V >> 16) & 0xFF]) << 16 | std::uint64_t(T[(V >> 24) & 0xFF]) << 24 |
            std::uint64_t(T[(V >> 32) & 0xFF]) << 32 | std::uint64_t(T[(V >> 40) & 0xFF]) << 40 |
            std::uint64_t(T[(V >> 48) & 0xFF]) << 48 | std::uint64_t(T[V >> 56]) << 56;
        std::memcpy(To + I, &R, 8);
    }
    for (; I < Count; ++I)
        To[I] = T[From[I]];
}

#if defined(__x86_64__)
// Sixteen 16-byte shuffles cover the 256 entries. A shuffle gives 0 where its index has the
// top bit set, and a signed saturating subtraction of 16 keeps a negative index negative; so
// with the index X - 16k (saturated) the shuffle of table k contributes exactly to the bytes
// whose high nibble is at least k, within each half of the levels. Table k therefore holds
// the exclusive or of the entry rows k and k - 1, and the contributions are combined by
// exclusive or. The upper half is looked up the same way with the top bit flipped, which
// makes every lower-half index negative.
struct TNibbleTables {
    alignas(32) std::uint8_t Rows[16][32];
};

TNibbleTables NibbleTables(const TToneTable& Table) {
    TNibbleTables N;
    for (int K = 0; K < 16; ++K)
        for (int J = 0; J < 16; ++J) {
            const int Previous = K % 8 == 0 ? 0 : Table[std::size_t(16 * (K - 1) + J)];
            const auto V = std::uint8_t(Table[std::size_t(16 * K + J)] ^ Previous);
            N.Rows[K][J] = N.Rows[K][J + 16] = V;
        }
    return N;
}

[[gnu::target("avx2")]] inline __m256i LookupAvx2(__m256i V, const __m256i* Rows) {
    const __m256i Sixteen = _mm256_set1_epi8(16);
    __m256i Low = V;
    __m256i High = _mm256_xor_si256(V, _mm256_set1_epi8(char(0x80)));
    __m256i R =
        _mm256_xor_si256(_mm256_shuffle_epi8(Rows[0], Low), _mm256_shuffle_epi8(Rows[8], High));
    for (int K = 1; K < 8; ++K) {
        Low = _mm256_subs_epi8(Low, Sixteen);
        High = _mm256_subs_epi8(High, Sixteen);
        R = _mm256_xor_si256(R, _mm256_xor_si256(_mm256_shuffle_epi8(Rows[K], Low),
                                                 _mm256_shuffle_epi8(Rows[K + 8], High)));
    }
    return R;
}

[[gnu::target("avx2")]] void ApplyAvx2(const std::uint8_t* From, std::uint8_t* To,
                                       std::size_t Count, const TToneTable& Table) {
    const TNibbleTables N = NibbleTables(Table);
    __m256i Rows[16];
    for (int K = 0; K < 16; ++K)
        Rows[K] = _mm256_load_si256(reinterpret_cast<const __m256i*>(N.Rows[K]));
    std::size_t I = 0;
    for (; I + 32 <= Count; I += 32) {
        const __m256i V = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(From + I));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(To + I), LookupAvx2(V, Rows));
    }
    if (I < Count) {
        // The last bytes of a row through a buffer, never past its end.
        alignas(32) std::uint8_t Rest[32] = {};
        std::memcpy(Rest, From + I, Count - I);
        const __m256i V = _mm256_load_si256(reinterpret_cast<const __m256i*>(Rest));
        _mm256_store_si256(reinterpret_cast<__m256i*>(Rest), LookupAvx2(V, Rows));
        std::memcpy(To + I, Rest, Count - I);
    }
}

// Two permutes over 128 table bytes each (the low seven bits index), the top bit picks one.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void ApplyAvx512Vbmi(const std::uint8_t* From,
                                                                    std::uint8_t* To,
                                                                    std::size_t Count,
                                                                    const TToneTable& Table) {
    const __m512i T0 = _mm512_loadu_si512(Table.data());
    const __m512i T1 = _mm512_loadu_si512(Table.data() + 64);
    const __m512i T2 = _mm512_loadu_si512(Table.data() + 128);
    const __m512i T3 = _mm512_loadu_si512(Table.data() + 192);
    std::size_t I = 0;
    for (; I + 64 <= Count; I += 64) {
        const __m512i V = _mm512_loadu_si512(From + I);
        const __m512i Low = _mm512_permutex2var_epi8(T0, V, T1);
        const __m512i High = _mm512_permutex2var_epi8(T2, V, T3);
        _mm512_storeu_si512(To + I, _mm512_mask_blend_epi8(_mm512_movepi8_mask(V), Low, High));
    }
    if (I < Count) {
        // The last bytes of a row through a masked load and store, never past its end.
        const __mmask64 Rest = _cvtu64_mask64(~std::uint64_t(0) >> (64 - (Count - I)));
        const __m512i V = _mm512_maskz_loadu_epi8(Rest, From + I);
        const __m512i Low = _mm512_permutex2var_epi8(T0, V, T1);
        const __m512i High = _mm512_permutex2var_epi8(T2, V, T3);
        _mm512_mask_storeu_epi8(To + I, Rest,
                                _mm512_mask_blend_epi8(_mm512_movepi8_mask(V), Low, High));
    }
}
#endif

using TKernelFunction = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t,
                                 const TToneTable&);

TKernelFunction KernelFunction(TToneKernel Kernel) {
    switch (Kernel) {
#if defined(__x86_64__)
    case TToneKernel::Avx2:
        return ApplyAvx2;
    case TToneKernel::Avx512Vbmi:
        return ApplyAvx512Vbmi;
#endif
    default:
        return ApplyScalar;
    }
}

} // namespace

bool ToneKernelAvailable(TToneKernel Kernel) {
    switch (Kernel) {
    case TToneKernel::Scalar:
        return true;
#if defined(__x86_64__)
    case TToneKernel::Avx2:
        return ProcessorIsaLevel() >= TIsaLevel::Avx2;
    case TToneKernel::Avx512Vbmi:
        return ProcessorIsaLevel() >= TIsaLevel::Avx512 && __builtin_cpu_supports("avx512vbmi");
#endif
    default:
        return false;
    }
}

TToneKernel ChosenToneKernel() {
    static const TToneKernel Chosen = [] {
        if (IsaAllows(TIsaLevel::Avx512) && ToneKernelAvailable(TToneKernel::Avx512Vbmi))
            return TToneKernel::Avx512Vbmi;
        if (IsaAllows(TIsaLevel::Avx2) && ToneKernelAvailable(TToneKernel::Avx2))
            return TToneKernel::Avx2;
        return TToneKernel::Scalar;
    }();
    return Chosen;
}

void ApplyToneTableWith(TToneKernel Kernel, const std::uint8_t* From, std::uint8_t* To,
                        std::size_t Count, const TToneTable& Table) {
    Assert(ToneKernelAvailable(Kernel), "TovelImg");
    KernelFunction(Kernel)(From, To, Count, Table);
}

void ApplyToneTable(const std::uint8_t* From, std::uint8_t* To, std::size_t Count,
                    const TToneTable& Table) {
    static const TKernelFunction Chosen = KernelFunction(ChosenToneKernel());
    Chosen(From, To, Count, Table);
}

bool TonePendsOn(TPixelFormat Format) {
    return Format == pf24bit || Format == pf32bit;
}

void ApplyToneToRow(const std::uint8_t* From, std::uint8_t* To, int Pixels, TPixelFormat Format,
                    const TToneTable& Table) {
    if (Format == pf24bit) {
        ApplyToneTable(From, To, std::size_t(Pixels) * 3, Table);
        return;
    }
    Assert(Format == pf32bit, "TovelImg");
    for (int X = 0; X < Pixels; ++X, From += 4, To += 4) {
        To[0] = Table[From[0]];
        To[1] = Table[From[1]];
        To[2] = Table[From[2]];
        To[3] = From[3];
    }
}

namespace {

// Every colour byte of a 24-bit bitmap through Table, in one pass that is also the copy when
// the pixels are shared.
void RewriteThrough(TBitmap& B, const TToneTable& Table) {
    B.RewritePixels([&](const std::uint8_t* const* From, std::uint8_t* const* To, int Rows,
                        std::size_t Bytes) {
        for (int Y = 0; Y < Rows; ++Y)
            ApplyToneTable(From[Y], To[Y], Bytes, Table);
    });
}

// The table applied as the operations define it: in pf24bit, converting there and back.
void ApplyNow(TBitmap& B, const TToneTable& Table) {
    const TPixelFormat Format = B.PixelFormat();
    B.SetPixelFormat(pf24bit);
    RewriteThrough(B, Table);
    B.SetPixelFormat(Format);
}

} // namespace

void TTovelImage::ApplyTone(TBitmap& B, const TToneTable& Table) {
    if (!TonePendsOn(B.PixelFormat())) {
        CommitTone();
        ApplyNow(B, Table);
        return;
    }
    TToneTable Composed = Table;
    if (FPendingTone)
        for (std::size_t I = 0; I < 256; ++I)
            Composed[I] = Table[(*FPendingTone)[I]];
    FPendingTone = Composed;
}

void TTovelImage::CommitTone() {
    if (!FPendingTone) return;
    // A pending adjustment is only ever kept for a bitmap picture.
    TBitmap* Edited = TImage::Picture().Graphic()->EditableBitmap();
    if (Edited == nullptr) throw std::bad_cast();
    TBitmap& Shown = *Edited;
    // Worked on a copy that shares the pixels, so that a failure leaves the picture as it was;
    // the table pass writes the new pixels once.
    TBitmap Work = Shown;
    ApplyNow(Work, *FPendingTone);
    Shown = std::move(Work);
    FPendingTone.reset();
}

void TTovelImage::Bright(int Percent) {
    Amend("Bright", [&](TBitmap& B) {
        if (Percent < 0 || Percent == 100 || !ToneApplies(B)) return false;
        ApplyTone(B, BrightTable(Percent));
        Invalidate();
        return true;
    }, true);
}

void TTovelImage::Contrast(int Percent, int Pivot) {
    Amend("Contrast", [&](TBitmap& B) {
        if (Percent < 0 || Percent == 100 || Pivot < 0 || Pivot > 255 || !ToneApplies(B))
            return false;
        ApplyTone(B, ContrastTable(Percent, Pivot));
        Invalidate();
        return true;
    }, true);
}

void TTovelImage::Gamma(long double Value) {
    Amend("Gamma", [&](TBitmap& B) {
        // Written so that a NaN is refused too.
        if (!(Value >= 0.1L) || !(Value <= 10.0L) || Value == 1.0L || !ToneApplies(B)) return false;
        ApplyTone(B, GammaTable(Value));
        Invalidate();
        return true;
    }, true);
}

} // namespace mirel
