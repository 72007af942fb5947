// What both metafile fuzz targets do: read the headers, play the records onto a small bitmap
// and into both recorders, and accept only the reader's own errors.
#pragma once

#include "platform/raster/Bitmap.h"
#include "platform/metafile/EmfRecorder.h"
#include "platform/base/Exceptions.h"
#include "platform/metafile/MetafilePlayer.h"
#include "platform/metafile/RasterSink.h"
#include "platform/metafile/WmfRecorder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

inline int FuzzMetafile(const std::uint8_t* Data, std::size_t Size, mirel::TMetafileFormat Format,
                        const char* Name) {
    using namespace mirel;
    try {
        const std::span<const std::uint8_t> Bytes(Data, Size);
        const TMetafileHeader H = ReadMetafileHeader(Bytes, Format, Name);
        TBitmap B(std::min(H.Width, 64), std::min(H.Height, 64));
        PlayMetafile(Bytes, H, *CreateRasterSink(B, Rect(0, 0, B.Width(), B.Height())),
                     Rect(0, 0, B.Width(), B.Height()), Name);
        TEmfRecorder Emf(H.Width, H.Height);
        PlayMetafile(Bytes, H, Emf, Rect(0, 0, H.Width, H.Height), Name, false);
        TWmfRecorder Wmf(H.Width, H.Height);
        PlayMetafile(Bytes, H, Wmf, Rect(0, 0, H.Width, H.Height), Name, false);
        volatile std::size_t Written = Emf.Finish().size() + Wmf.Finish().size(); // keeps the work
        (void)Written;
    } catch (const Exception&) {
    }
    return 0;
}
