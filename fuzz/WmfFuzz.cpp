// libFuzzer target for the Wmf reader and the record player (see MetafileFuzz.h).
#include "MetafileFuzz.h"

#include "programs/GraphicsStart.h"

// A metafile draws text, so Qt's graphics are started once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mirel::StartGraphics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    return FuzzMetafile(Data, Size, mirel::TMetafileFormat::Wmf, "fuzz.wmf");
}
