// A per-pixel filter over a 24-bit bitmap with a rolling window of 11 rows.
//
//   1. Each row buffer holds 5 pixels of zero margin, one image row, 5 more pixels of zero
//      margin; a buffer for a row outside the picture is all zero.
//   2. While row y is computed the window holds rows y-5 .. y+5 (buffer k = row y-5+k).
//      The callback may write into it, and what it writes stays for as long as the row is
//      in the window: this is how error diffusion pushes error into later pixels.
//   3. Rows are walked top to bottom, each left to right. After a row the buffers are rolled
//      by pointer: the oldest one is zeroed and refilled with the row entering the window.
//
// The reductions diffuse error through the two-row kernel of ErrorDiffusion.h, which gives the
// same pixels faster; BitmapFilter with DiffuseError stays as the general filter and the form
// that kernel is tested against.
#pragma once

#include "platform/raster/Bitmap.h"

#include <array>
#include <cstdint>

namespace mirel {

inline TPixelTriple ReadPixel(const std::uint8_t* P) {
    return TPixelTriple{P[0], P[1], P[2]};
}
inline void WritePixel(std::uint8_t* P, TPixelTriple C) {
    P[0] = C.Blue;
    P[1] = C.Green;
    P[2] = C.Red;
}

// While pixel (x, y) is computed, element k points at byte 3*x of row buffer k, so the pixel
// at column x+dx of image row y-5+k starts at byte 15 + 3*dx after it (dx = -5 .. 5), and the
// current pixel at byte 15 after element 5.
using TFilterWindow = std::array<std::uint8_t*, 11>;

// Computes the output pixel (X, Y) into Result. Window is the callback's own copy of the
// pointers; the bytes they point at are the shared window. Data is passed through unchanged.
using TBitmapFilterProc = void (*)(int X, int Y, TFilterWindow Window, void* Data,
                                   TPixelTriple& Result);

// A new pf24bit bitmap of Source's size whose pixel (x, y) is what Proc gave for (x, y).
// Source is only read; a Source that is not pf24bit raises Exception.
TBitmap BitmapFilter(const TBitmap& Source, TBitmapFilterProc Proc, void* Data);

// The filter's check of its source, shared with the filters that run without a callback:
// raises Exception unless Source is pf24bit.
void RequireFilterSource(const TBitmap& Source);

} // namespace mirel
