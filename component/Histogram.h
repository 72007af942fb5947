// The pieces of TTovelImage::Histogram: counting the levels of a picture and
// drawing the graph on a canvas. Public so that tests and benchmarks can reach each step.
#pragma once

#include "platform/raster/Bitmap.h"
#include "platform/raster/Canvas.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace mirel {

// How often each level 0 .. 255 occurs in each channel.
struct TLevelCounts {
    std::array<std::uint32_t, 256> Blue{};
    std::array<std::uint32_t, 256> Green{};
    std::array<std::uint32_t, 256> Red{};
};

// Counts the levels of a pf24bit bitmap (the first 3 * Width bytes of every row).
TLevelCounts CountLevels(const TBitmap& Bitmap);

// The levels of a pf24bit bitmap, the same as CountLevels gives. The counts of the pixels as
// stored are kept with them (TBitmap::SetNote), so that pixels shared with copies (the editor's
// baseline) are counted once.
TLevelCounts LevelsOf(const TBitmap& Bitmap);
// The counts after every channel byte v became Table[v]: each level's count moves to its
// entry, which is exact, so a table pass need not be followed by a count.
TLevelCounts MapLevels(const TLevelCounts& Counts, const std::array<std::uint8_t, 256>& Table);

// What DrawCurves and DrawAxes draw: the scale, the bins of each channel in percent of the
// picture's pixels, and the percentage at the top of the vertical scale.
struct THistogramGraph {
    int Scale = 1;
    int Bins = 256;
    int MaxPercent = 0;
    // False for the empty graph (no picture, no pixels, or an automatic scale of 0): no curves
    // and no half-scale number.
    bool HasCurves = false;
    std::vector<int> Blue, Green, Red;
};

// The graph of the counts with Bins bins (256 >> Shift), scaled to percentages of Pixels
// (64-bit, so any picture size is right), MaxPercent chosen from the data when 0 and made even
// otherwise.
THistogramGraph MakeHistogramGraph(const TLevelCounts& Counts, long long Pixels, int Scale,
                                   int Shift, int MaxPercent);
// The graph of no picture: background, frame, ticks, level labels and "%".
THistogramGraph EmptyHistogramGraph(int Scale, int Shift, int MaxPercent);

// The background and the three curves (blue, green, red).
void DrawCurves(TCanvas& Canvas, const THistogramGraph& Graph);
// The frame, ticks and labels.
void DrawAxes(TCanvas& Canvas, const THistogramGraph& Graph);

} // namespace mirel
