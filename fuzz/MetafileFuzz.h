// What both metafile fuzz targets do: open the bytes as the program does (headers, framing,
// the measure of the drawing's work), draw the picture at its size up to 1024 x 1024, so that
// a record slow or greedy to draw trips -timeout or -rss_limit_mb, play the records into both
// recorders, and accept only the program's own errors.
#pragma once

#include "platform/base/Exceptions.h"
#include "platform/metafile/EmfRecorder.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafilePlayer.h"
#include "platform/metafile/WmfRecorder.h"
#include "platform/raster/Bitmap.h"
#include "platform/raster/Canvas.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Largest side drawn.
constexpr int FuzzMaxSide = 1024;

inline int FuzzMetafile(const std::uint8_t* Data, std::size_t Size, mirel::TMetafileFormat Format,
                        const char* Name) {
    using namespace mirel;
    const std::span<const std::uint8_t> Bytes(Data, Size);
    TMetafileHeader H;
    try {
        H = ReadMetafileHeader(Bytes, Format, Name);
    } catch (const Exception&) {
        return 0;
    }
    try {
        TMetafile M;
        M.LoadFromBytes(Bytes, Name);
        TBitmap B(std::min(H.Width, FuzzMaxSide), std::min(H.Height, FuzzMaxSide), pf24bit);
        B.Canvas().StretchDraw(Rect(0, 0, B.Width(), B.Height()), M);
    } catch (const Exception&) {
    }
    try {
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
