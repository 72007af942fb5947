// The tone tables and the pass that applies one to pixel bytes; public so that
// tests and benchmarks can reach them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mirel {

// Entry i is the new value of a channel byte that had the value i.
using TToneTable = std::array<std::uint8_t, 256>;

// k = Percent * 1024 / 100; T[i] = uint32_t(i * k) >> 10, 255 where that exceeds 255;
// products in 32-bit signed arithmetic that wraps, division truncating, the shift logical
// (of the product's unsigned bit pattern).
TToneTable BrightTable(int Percent);
// T[i] = Pivot + (i - Pivot) * Percent / 100 (the division truncating), clamped to 0 .. 255.
TToneTable ContrastTable(int Percent, int Pivot);
// T[i] = 255 * pow(i / 255, 1 / Value) in long double (80-bit extended), rounded half to even.
TToneTable GammaTable(long double Value);

// Replaces each of Count bytes by its table entry, with the fastest kernel the processor has.
void ApplyToneTable(std::uint8_t* Bytes, std::size_t Count, const TToneTable& Table);

// The kernels ApplyToneTable chooses from: eight bytes at a time in general registers, or 64
// bytes at a time with AVX-512 VBMI (two 128-byte table permutes and a blend by the top bit).
// Each gives the same bytes as a plain lookup. (AVX2's 16-byte shuffles need sixteen rounds
// for 256 entries and are no faster than the scalar kernel.)
enum class TToneKernel { Scalar, Avx512Vbmi };
bool ToneKernelAvailable(TToneKernel Kernel);
// Runs the given kernel, which must be available.
void ApplyToneTableWith(TToneKernel Kernel, std::uint8_t* Bytes, std::size_t Count,
                        const TToneTable& Table);

} // namespace mirel
