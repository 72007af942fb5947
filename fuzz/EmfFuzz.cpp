// libFuzzer target for the Emf reader and the record player (see MetafileFuzz.h).
#include "MetafileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    return FuzzMetafile(Data, Size, mirel::TMetafileFormat::Emf, "fuzz.emf");
}
