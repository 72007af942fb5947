// Reduction of a 24-bit bitmap to an 8-bit palette bitmap by median cut.
//
// The plain functions count the picture into a TMedianCut with only the occupied cells
// taking part in the split, then look every source pixel up. The diffusion functions let
// every cell take part (so that any colour diffusion produces falls into a box), diffuse
// error with the palette colour of each pixel's box, and look every diffused colour up
// afresh through its own cell. The palette has at most 2^Depth entries.
#pragma once

#include "reduce/MedianCut.h"
#include "reduce/QuantizeColor.h"

#include <array>

namespace mirel {

// The colour of the palette entry that a reduced TMedianCut gives a colour. It reads the
// TMedianCut, which must outlive it, and keeps its own copy of the palette.
class TMedianCutQuantizeColor final : public TQuantizeColor {
public:
    explicit TMedianCutQuantizeColor(const TMedianCut& MedianCut);

    TPixelTriple Quantize(TPixelTriple Color) override {
        const TPaletteEntry& E = FEntries[FMedianCut->GetColorIndex(Color)];
        return TPixelTriple{E.peBlue, E.peGreen, E.peRed};
    }

private:
    const TMedianCut* FMedianCut;
    std::array<TPaletteEntry, 256> FEntries{};
};

// Each returns a new pf8bit bitmap of Source's size; Source must be pf24bit and Depth
// within 0 .. 8 (else an assertion failure), and is only read.
TBitmap ReduceMedianCut(const TBitmap& Source, int Depth);
TBitmap ReduceMedianCutVariance(const TBitmap& Source, int Depth);
TBitmap ReduceMedianCutDiffusion(const TBitmap& Source, int Depth);
TBitmap ReduceMedianCutVarianceDiffusion(const TBitmap& Source, int Depth);

} // namespace mirel
