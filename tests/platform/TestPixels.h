// Pixels of a bitmap in one comparable form, for the platform tests.
#pragma once

#include "platform/Bitmap.h"
#include "platform/PixelConvert.h"

#include <cstdint>
#include <vector>

namespace mirel::test {

// Every pixel as 0x00RRGGBB, row by row from the top.
inline std::vector<std::uint32_t> Pixels(const TBitmap& B) {
    std::vector<std::uint32_t> Out(std::size_t(B.Width()) * std::size_t(B.Height()));
    for (int Y = 0; Y < B.Height(); ++Y)
        UnpackRow(B.ScanLine(Y), B.PixelFormat(), B.Palette().Entries(), B.Width(),
                  Out.data() + std::size_t(Y) * std::size_t(B.Width()));
    return Out;
}

} // namespace mirel::test
