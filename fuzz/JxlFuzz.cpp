// libFuzzer target for JPEG XL through libjxl.
#include "fuzz/ReadAsKinds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    mirel::fuzz::ReadAsKinds(Data, Size, {"fuzz.jxl"});
    return 0;
}
