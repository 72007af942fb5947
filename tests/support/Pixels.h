// Test support shared by the test programs: a bitmap's pixels as plain numbers, so that
// expectations can be written as 0x00RRGGBB literals whatever the pixel format.
#pragma once

#include "platform/raster/Bitmap.h"
#include "platform/raster/PixelConvert.h"

#include <cstdint>
#include <vector>

namespace mirel::test {

// Every pixel, row by row, as 0x00RRGGBB.
inline std::vector<std::uint32_t> Pixels(const TBitmap& B) {
    const std::size_t W = std::size_t(B.Width());
    std::vector<TPackedPixel> Row(W);
    std::vector<std::uint32_t> Out;
    Out.reserve(W * std::size_t(B.Height()));
    for (int Y = 0; Y < B.Height(); ++Y) {
        UnpackRow(B.ScanLine(Y), B.PixelFormat(), B.Palette().Entries(), B.Width(), Row.data());
        for (TPackedPixel P : Row)
            Out.push_back(std::uint32_t(P));
    }
    return Out;
}

} // namespace mirel::test
