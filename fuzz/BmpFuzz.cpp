// libFuzzer target for the BMP reader: decode, read every pixel, accept only the reader's
// own errors. Rows are read with memcpy, which AddressSanitizer checks as a whole, because
// a loop over the bytes of a big picture costs seconds under coverage tracing; for the same
// reason pictures over FuzzMaxPixels are only checked as far as their headers.
#include "platform/formats/BmpCodec.h"
#include "platform/base/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
constexpr long long FuzzMaxPixels = 1LL << 22;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    try {
        const mirel::TDibInfo Info = mirel::ReadBmpInfo({Data, Size}, "fuzz.bmp");
        if ((long long)Info.Width * Info.Height > FuzzMaxPixels) return 0;
        const mirel::TBitmap Bitmap = mirel::DecodeBmp({Data, Size}, "fuzz.bmp");
        std::vector<std::uint8_t> Row((std::size_t(Bitmap.Width()) * Bitmap.BitCount() + 7) / 8);
        for (int Y = 0; Y < Bitmap.Height(); ++Y)
            std::memcpy(Row.data(), Bitmap.ScanLine(Y), Row.size());
        volatile std::uint8_t Sink = Row.empty() ? 0 : Row.back(); // keeps the reads
        (void)Sink;
    } catch (const mirel::Exception&) {
    }
    return 0;
}
