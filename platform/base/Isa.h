// The instruction-set level the program's vector kernels may use.
//
// Each kernel with a wide build asks IsaLevel() which build it may run: the widest the
// processor has, capped by the environment variable MIREL_ISA, read once at the first call:
//   best      the processor's own level (the default, also when the variable is unset)
//   avx2      nothing wider than AVX2 (with FMA and BMI2)
//   baseline  plain x86-64: SSE2 and scalar code only
// So one machine can run and measure every level its processor has.
#pragma once

#include <optional>
#include <string_view>

namespace mirel {

enum class TIsaLevel { Baseline, Avx2, Avx512 };

// The widest level this processor runs: Avx2 needs AVX2, FMA and BMI2, Avx512 also AVX-512 F,
// BW, DQ and VL (a kernel that needs more, such as VBMI, checks that itself).
TIsaLevel ProcessorIsaLevel();
// The level kernels use: ProcessorIsaLevel() capped by MIREL_ISA.
TIsaLevel IsaLevel();
// Whether kernels may use Level: the processor has it and MIREL_ISA allows it.
bool IsaAllows(TIsaLevel Level);
// The cap a value of MIREL_ISA names ("best" gives Avx512, the widest there is); nothing for
// an unknown value, which IsaLevel() reports on standard error and treats as "best".
std::optional<TIsaLevel> ParseIsaCap(std::string_view Value);
// "baseline", "avx2" or "avx512".
const char* IsaName(TIsaLevel Level);

} // namespace mirel
