// libFuzzer target for the JPEG reader: decode, touch every pixel, accept only the reader's
// own errors. Pictures over FuzzMaxPixels are only checked as far as their headers: decoding
// them takes seconds under coverage tracing and would crowd out everything else.
#include "fuzz/ReadAsKinds.h"
#include "platform/base/Exceptions.h"
#include "platform/formats/JpegImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    try {
        const mirel::TJpegInfo Info = mirel::ReadJpegInfo({Data, Size}, "fuzz.jpg");
        if ((long long)Info.Width * Info.Height > mirel::fuzz::FuzzMaxPixels) return 0;
        mirel::fuzz::TouchEveryPixel(mirel::DecodeJpeg({Data, Size}, "fuzz.jpg"));
    } catch (const mirel::Exception&) {
    }
    return 0;
}
