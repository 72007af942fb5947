// libFuzzer target for the BMP reader: decode, touch every pixel through its palette,
// accept only the reader's own errors.
#include "platform/BmpCodec.h"
#include "platform/Exceptions.h"
#include "platform/PixelConvert.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    try {
        const mirel::TBitmap Bitmap = mirel::DecodeBmp({Data, Size}, "fuzz.bmp");
        std::vector<std::uint32_t> Row(std::size_t(Bitmap.Width()));
        std::uint32_t Sum = 0;
        for (int Y = 0; Y < Bitmap.Height(); ++Y) {
            mirel::UnpackRow(Bitmap.ScanLine(Y), Bitmap.PixelFormat(), Bitmap.Palette().Entries(),
                             Bitmap.Width(), Row.data());
            for (std::uint32_t P : Row)
                Sum += P;
        }
        volatile std::uint32_t Sink = Sum; // keeps the reads
        (void)Sink;
    } catch (const mirel::Exception&) {
    }
    return 0;
}
