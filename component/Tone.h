// The tone tables and the pass that applies one to pixel bytes; public so that
// tests and benchmarks can reach them.
#pragma once

#include "platform/raster/Bitmap.h"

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

// Whether a tone table on a bitmap of this format may wait to be applied (24 and 32 bits,
// where the colour bytes go through the table and nothing else changes, so that tables
// compose exactly).
bool TonePendsOn(TPixelFormat Format);
// The colour bytes of Pixels pixels of a 24- or 32-bit row through Table (the fourth byte of a
// 32-bit pixel is copied): the row of a pending table as shown.
void ApplyToneToRow(const std::uint8_t* From, std::uint8_t* To, int Pixels, TPixelFormat Format,
                    const TToneTable& Table);

} // namespace mirel
