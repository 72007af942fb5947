// libFuzzer target for JPEG XL through libjxl, headers first, then decoded when small enough, every pixel
// touched; only the readers' own errors are accepted. Pictures over FuzzMaxPixels are only
// checked as far as their headers, as in the other targets.
#include "platform/base/Exceptions.h"
#include "platform/formats/QtImageFile.h"

#include <cstddef>
#include <cstdint>

namespace {
constexpr long long FuzzMaxPixels = 1LL << 22;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    for (const char* Name : {"fuzz.jxl"}) {
        try {
            const mirel::TQtImageInfo Info = mirel::ReadQtImageInfo({Data, Size}, Name);
            if ((long long)Info.Width * Info.Height > FuzzMaxPixels) continue;
            const mirel::TBitmap Bitmap = mirel::DecodeQtImage({Data, Size}, Name);
            unsigned Sum = 0;
            for (int Y = 0; Y < Bitmap.Height(); ++Y) {
                const std::uint8_t* Row = Bitmap.ScanLine(Y);
                for (std::size_t X = 0; X < std::size_t(Bitmap.Width()) * 3; ++X)
                    Sum += Row[X];
            }
            volatile unsigned Sink = Sum; // keeps the reads
            (void)Sink;
        } catch (const mirel::Exception&) {
        }
    }
    return 0;
}
