// libFuzzer target for the kinds read through Qt's image plugins (and PNG through libpng):
// the same bytes read as every one of those kinds (fuzz/ReadAsKinds.h).
#include "fuzz/ReadAsKinds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    mirel::fuzz::ReadAsKinds(Data, Size,
                             {"fuzz.png", "fuzz.gif", "fuzz.tif", "fuzz.webp", "fuzz.tga", "fuzz.pnm",
                              "fuzz.xbm", "fuzz.xpm"});
    return 0;
}
