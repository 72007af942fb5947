// libFuzzer target for the Wmf reader and the record player: read the headers, play the
// records onto a small bitmap and into both recorders, accept only the reader's own errors.
#include "platform/Bitmap.h"
#include "platform/EmfRecorder.h"
#include "platform/Exceptions.h"
#include "platform/MetafilePlayer.h"
#include "platform/RasterSink.h"
#include "platform/WmfRecorder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    using namespace mirel;
    try {
        const std::span<const std::uint8_t> Bytes(Data, Size);
        const TMetafileHeader H = ReadMetafileHeader(Bytes, TMetafileFormat::Wmf, "fuzz.wmf");
        TBitmap B(std::min(H.Width, 64), std::min(H.Height, 64));
        PlayMetafile(Bytes, H, *CreateRasterSink(B, Rect(0, 0, B.Width(), B.Height())),
                     Rect(0, 0, B.Width(), B.Height()), "fuzz.wmf");
        TEmfRecorder Emf(H.Width, H.Height);
        PlayMetafile(Bytes, H, Emf, Rect(0, 0, H.Width, H.Height), "fuzz.wmf", false);
        TWmfRecorder Wmf(H.Width, H.Height);
        PlayMetafile(Bytes, H, Wmf, Rect(0, 0, H.Width, H.Height), "fuzz.wmf", false);
        volatile std::size_t Written = Emf.Finish().size() + Wmf.Finish().size(); // keeps the work
        (void)Written;
    } catch (const Exception&) {
    }
    return 0;
}
