// libFuzzer target for the icon reader: check and decode (directory, headers, the shown image),
// read every pixel, accept only the reader's own errors. Rows are read with memcpy, which
// AddressSanitizer checks as a whole. Shown images over FuzzMaxPixels (a PNG entry may claim
// any size) are only checked as far as the headers, as in the other targets.
#include "platform/base/Exceptions.h"
#include "platform/formats/IcoCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
constexpr long long FuzzMaxPixels = 1LL << 22;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    try {
        const mirel::TIcoInfo Info = mirel::ReadIcoInfo({Data, Size}, "fuzz.ico");
        const mirel::TIcoImage& Shown = Info.ShownImage();
        if ((long long)Shown.Width * Shown.Height > FuzzMaxPixels) return 0;
        // The check a large image gets when loaded, then the decode a small one gets.
        mirel::DecodeIcoStrips({Data, Size}, Info, "fuzz.ico", nullptr);
        const mirel::TBitmap Image = mirel::DecodeIco({Data, Size}, "fuzz.ico").Image;
        std::vector<std::uint8_t> Row(std::size_t(Image.Width()) * 4);
        for (int Y = 0; Y < Image.Height(); ++Y)
            std::memcpy(Row.data(), Image.ScanLine(Y), Row.size());
        volatile std::uint8_t Sink = Row.empty() ? 0 : Row.back(); // keeps the reads
        (void)Sink;
    } catch (const mirel::Exception&) {
    }
    return 0;
}
