// The row pointers a resampling worker addresses pixels through: the source seen in 24 bits
// (a converted copy only when it is in another format; otherwise its pixels stay shared
// with the caller's bitmap) and the rows of the destination.
#pragma once

#include "platform/raster/Bitmap.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace mirel {

class TResampleRows {
public:
    TResampleRows(const TBitmap& From, TBitmap& To) : FSource24(From) {
        if (FSource24.PixelFormat() != pf24bit) FSource24.SetPixelFormat(pf24bit);
        // Read through a const reference, so that no private copy of the pixels is made.
        Source = std::as_const(FSource24).ScanLines();
        Dest = To.ScanLines();
    }

    std::vector<const std::uint8_t*> Source;
    std::vector<std::uint8_t*> Dest;

private:
    TBitmap FSource24;
};

} // namespace mirel
