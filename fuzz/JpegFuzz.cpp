// libFuzzer target for the JPEG reader: decode, touch every pixel, accept only the reader's
// own errors. Pictures over FuzzMaxPixels are only checked as far as their headers: decoding
// them takes seconds under coverage tracing and would crowd out everything else.
#include "platform/base/Exceptions.h"
#include "platform/formats/JpegImage.h"

#include <cstddef>
#include <cstdint>

namespace {
constexpr long long FuzzMaxPixels = 1LL << 22;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    try {
        const mirel::TJpegInfo Info = mirel::ReadJpegInfo({Data, Size}, "fuzz.jpg");
        if ((long long)Info.Width * Info.Height > FuzzMaxPixels) return 0;
        const mirel::TBitmap Bitmap = mirel::DecodeJpeg({Data, Size}, "fuzz.jpg");
        const std::size_t RowBytes = std::size_t(Bitmap.Width()) * Bitmap.BitCount() / 8;
        unsigned Sum = 0;
        for (int Y = 0; Y < Bitmap.Height(); ++Y) {
            const std::uint8_t* Row = Bitmap.ScanLine(Y);
            for (std::size_t X = 0; X < RowBytes; ++X)
                Sum += Row[X];
        }
        volatile unsigned Sink = Sum; // keeps the reads
        (void)Sink;
    } catch (const mirel::Exception&) {
    }
    return 0;
}
