/*
 * Decides which instruction set level the program may use: the lower of what the processor offers
 * and what the MIREL_ISA variable permits. Both the processor's level and the final one are worked
 * out on first use and kept, so later changes to the variable have no effect. The comparisons rely
 * on the enumerators rising from Baseline through Avx2 to Avx512.
 */
#include "platform/base/Isa.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace mirel {

TIsaLevel ProcessorIsaLevel() {
#if defined(__x86_64__)
    static const TIsaLevel Level = [] {
        __builtin_cpu_init();
        const bool Avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                          __builtin_cpu_supports("bmi2");
        // Built on Avx2, so each level includes the ones below it.
        const bool Avx512 =
            Avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
        return Avx512 ? TIsaLevel::Avx512 : Avx2 ? TIsaLevel::Avx2 : TIsaLevel::Baseline;
    }();
    return Level;
#else
    return TIsaLevel::Baseline;
#endif
}

// An empty value means no cap; nullopt marks a word that is not known.
std::optional<TIsaLevel> ParseIsaCap(std::string_view Value) {
    if (Value.empty() || Value == "best") return TIsaLevel::Avx512;
    if (Value == "avx2") return TIsaLevel::Avx2;
    if (Value == "baseline") return TIsaLevel::Baseline;
    return std::nullopt;
}

TIsaLevel IsaLevel() {
    static const TIsaLevel Level = [] {
        const char* Value = std::getenv("MIREL_ISA");
        std::optional<TIsaLevel> Cap = ParseIsaCap(Value != nullptr ? Value : "");
        if (!Cap) {
            // Value is not null here, since an unset variable parses as empty and yields a cap.
            std::fprintf(stderr,
                         "MIREL_ISA: unknown level \"%s\" (best, avx2 or baseline); using best\n",
                         Value);
            Cap = TIsaLevel::Avx512;
        }
        return std::min(ProcessorIsaLevel(), *Cap);
    }();
    return Level;
}

bool IsaAllows(TIsaLevel Level) {
    return Level <= IsaLevel();
}

const char* IsaName(TIsaLevel Level) {
    switch (Level) {
    case TIsaLevel::Avx2:
        return "avx2";
    case TIsaLevel::Avx512:
        return "avx512";
    default:
        return "baseline";
    }
}

} // namespace mirel
