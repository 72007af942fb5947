// libFuzzer target for HEIF and AVIF through libheif: the same bytes read as .heic and .avif.
#include "fuzz/ReadAsKinds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    mirel::fuzz::ReadAsKinds(Data, Size, {"fuzz.heic", "fuzz.avif"});
    return 0;
}
