// The row pointers a resampling worker addresses pixels through: the source seen in 24 bits
// (a converted copy only when it is in another format; otherwise its pixels stay shared
// with the caller's bitmap) and the rows of the destination; and its scratch memory.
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

// Scratch memory of the resampling workers, one buffer per thread kept between calls, so that
// each enlargement or shrink does not map fresh memory; a worker holds it only while it runs.
inline std::vector<double>& ResampleScratch() {
    thread_local std::vector<double> Buffer;
    return Buffer;
}

} // namespace mirel
