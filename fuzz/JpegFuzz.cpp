// libFuzzer target for the JPEG reader: decode, touch every pixel, accept only the reader's
// own errors.
#include "platform/Exceptions.h"
#include "platform/JpegImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    try {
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
