// The tone tables and the pass that applies one to pixel bytes; public so that
// tests and benchmarks can reach them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mirel {

// Entry i is the new value of a channel byte that had the value i.
using TToneTable = std::array<std::uint8_t, 256>;

// k := (Percent * 1024) div 100; T[i] := (i * k) shr 10, 255 where that exceeds 255;
// 32-bit signed arithmetic (wrapping), shr a logical shift.
TToneTable BrightTable(int Percent);
// T[i] := Pivot + ((i - Pivot) * Percent) div 100 (truncating), clamped to 0 .. 255.
TToneTable ContrastTable(int Percent, int Pivot);
// T[i] := 255 * (i / 255)^(1 / Value) in extended precision, rounded half to even.
TToneTable GammaTable(long double Value);

// Writes to To the table entry of each of the Count bytes at From (From may be To), with the
// kernel ChosenToneKernel() names.
void ApplyToneTable(const std::uint8_t* From, std::uint8_t* To, std::size_t Count,
                    const TToneTable& Table);

// The kernels ApplyToneTable chooses from: eight bytes at a time in general registers; 32 bytes
// at a time with AVX2 (sixteen 16-entry shuffles combined by exclusive or); or 64 bytes at a
// time with AVX-512 VBMI (two 128-byte table permutes and a blend by the top bit). Each gives
// the same bytes as a plain lookup.
enum class TToneKernel { Scalar, Avx2, Avx512Vbmi };
// Whether this processor runs the kernel (whatever MIREL_ISA allows).
bool ToneKernelAvailable(TToneKernel Kernel);
// The widest available kernel the instruction-set level allows (see platform/base/Isa.h).
TToneKernel ChosenToneKernel();
// Runs the given kernel, which must be available.
void ApplyToneTableWith(TToneKernel Kernel, const std::uint8_t* From, std::uint8_t* To,
                        std::size_t Count, const TToneTable& Table);

} // namespace mirel
