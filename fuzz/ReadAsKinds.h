// The body of the fuzz targets of the kinds read through QtImageFile.h: the same bytes read as
// each kind named, headers first, then decoded when small enough, every pixel touched; only
// the readers' own errors are accepted. Pictures over FuzzMaxPixels are only checked as far
// as their headers, as in the other targets.
#pragma once

#include "platform/base/Exceptions.h"
#include "platform/formats/QtImageFile.h"
#include "platform/raster/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace mirel::fuzz {

constexpr long long FuzzMaxPixels = 1LL << 22;

// Reads every byte of every row, so that a row the decoder left short shows.
inline void TouchEveryPixel(const TBitmap& Bitmap) {
    const std::size_t RowBytes = (std::size_t(Bitmap.Width()) * Bitmap.BitCount() + 7) / 8;
    unsigned Sum = 0;
    for (int Y = 0; Y < Bitmap.Height(); ++Y) {
        const std::uint8_t* Row = Bitmap.ScanLine(Y);
        for (std::size_t X = 0; X < RowBytes; ++X)
            Sum += Row[X];
    }
    volatile unsigned Sink = Sum; // keeps the reads
    (void)Sink;
}

inline void ReadAsKinds(const std::uint8_t* Data, std::size_t Size,
                        std::initializer_list<const char*> Names) {
    for (const char* Name : Names) {
        try {
            const TQtImageInfo Info = ReadQtImageInfo({Data, Size}, Name);
            if ((long long)Info.Width * Info.Height > FuzzMaxPixels) continue;
            TouchEveryPixel(DecodeQtImage({Data, Size}, Name));
        } catch (const Exception&) {
        }
    }
}

} // namespace mirel::fuzz
