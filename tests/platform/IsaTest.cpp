// The instruction-set level and its cap.
#include "platform/base/Isa.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace mirel {
namespace {

TEST(Isa, TheCapNamesALevelOrNothing) {
    EXPECT_EQ(ParseIsaCap(""), TIsaLevel::Avx512);
    EXPECT_EQ(ParseIsaCap("best"), TIsaLevel::Avx512);
    EXPECT_EQ(ParseIsaCap("avx2"), TIsaLevel::Avx2);
    EXPECT_EQ(ParseIsaCap("baseline"), TIsaLevel::Baseline);
    for (const char* Bad : {"AVX2", "avx512", "sse2", " best", "baseline\n"})
        EXPECT_EQ(ParseIsaCap(Bad), std::nullopt) << Bad;
}

// The level used never exceeds what the processor has, and the cap of the environment this
// test runs in (ctest may run it under every MIREL_ISA).
TEST(Isa, TheLevelUsedIsCapped) {
    EXPECT_LE(IsaLevel(), ProcessorIsaLevel());
    const char* Value = std::getenv("MIREL_ISA");
    if (const auto Cap = ParseIsaCap(Value != nullptr ? Value : "")) {
        EXPECT_LE(IsaLevel(), *Cap);
    }
    EXPECT_TRUE(IsaAllows(TIsaLevel::Baseline));
    EXPECT_EQ(IsaAllows(TIsaLevel::Avx2), IsaLevel() >= TIsaLevel::Avx2);
    std::printf("processor level %s, used %s\n", IsaName(ProcessorIsaLevel()), IsaName(IsaLevel()));
}

} // namespace
} // namespace mirel
