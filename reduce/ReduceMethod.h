// The colour-reduction methods by number, as the image control's Reduce takes them, with the
// names mirel-cli and the menus use. The halftone conversion (the bitmap's own conversion to
// pf8bit) is the seventh way to 256 colours; it is not a method of this table.
#pragma once

#include "platform/raster/Bitmap.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace mirel {

enum class TReduceMethod : std::uint8_t {
    Octree = 0,
    MedianCut = 1,
    MedianCutVariance = 2,
    MedianCutDiffusion = 3,
    MedianCutVarianceDiffusion = 4,
    StaticColor = 5,
};

struct TReduceMethodInfo {
    TReduceMethod Method;
    // The name on mirel-cli's command line.
    std::string_view Name;
    // A new pf8bit bitmap of at most 256 colours from a pf24bit source.
    TBitmap (*Reduce)(const TBitmap& Source);
};

// Every method, in number order (entry N has the number N).
std::span<const TReduceMethodInfo> ReduceMethods();

// The entry of a method number, or null for a number outside the table.
const TReduceMethodInfo* FindReduceMethod(unsigned Number);

} // namespace mirel
