// Median cut over a histogram of 131072 colour cells.
//
//   1. Counting: a pixel falls into cell (R>>2, G>>2, B>>3); the cell counts it and sums only
//      the bits below its resolution (R&3, G&3, B&7), which keeps every sum small and still
//      gives the exact mean once the cell's own bits are added back.
//   2. Finishing: a cell's colour becomes the truncated mean of its pixels, or the cell's
//      centre when it has none.
//   3. Splitting: the box of taking-part cells is cut in two, recursively, Depth levels
//      deep, always at the box's pixel-weighted mean (integer, truncated) of one channel:
//      the channel of the largest weighted extent (red x1.2, green x1.4, blue x1.0) or of
//      the largest weighted variance (red x3, green x4, blue x2); ties go to red, then
//      green. The part holding the higher values is split first, so it gets the lower
//      palette numbers. A box without pixels, or at the last level, becomes one palette
//      entry: its pixel-weighted mean colour (the plain mean of its cells if it has no
//      pixels). An empty part makes no entry.
//   4. Lookup: a colour's palette index is one read of a table indexed by its cell.
#pragma once

#include "reduce/BitmapFilter.h"

#include "platform/raster/Palette.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace mirel {

struct TColorCell {
    std::uint16_t Index = 0; // palette index of the final box
    std::int32_t CellNo = 0; // the cell's own number; travels with the record
    std::int32_t Count = 0;  // pixels counted
    std::int32_t Red = 0;    // counting: sum of R&3; after the reduction: the cell's red
    std::int32_t Green = 0;  // the same with G&3
    std::int32_t Blue = 0;   // the same with B&7
};

class TMedianCut {
public:
    static constexpr int CellCount = 131072;
    static constexpr int MaxDepth = 8;

    TMedianCut();
    ~TMedianCut();
    TMedianCut(const TMedianCut&) = delete;
    TMedianCut& operator=(const TMedianCut&) = delete;

    static int CellOf(TPixelTriple Color) {
        return (Color.Red >> 2) << 11 | (Color.Green >> 2) << 5 | Color.Blue >> 3;
    }

    // The same for a packed pixel (its top byte is ignored).
    static int CellOf(TPackedPixel Pixel) {
        const auto Packed = std::uint32_t(Pixel);
        return int((Packed >> 18 & 63) << 11 | (Packed >> 10 & 63) << 5 | (Packed >> 3 & 31));
    }

    // The smallest colour of a cell.
    static TPixelTriple FirstColorOf(int Cell) {
        return TPixelTriple{std::uint8_t((Cell & 31) << 3), std::uint8_t((Cell >> 5 & 63) << 2),
                            std::uint8_t((Cell >> 11) << 2)};
    }

    void AddColor(TPixelTriple Color) {
        TColorCell& Cell = FCells[std::size_t(CellOf(Color))];
        ++Cell.Count;
        Cell.Red += Color.Red & 3;
        Cell.Green += Color.Green & 3;
        Cell.Blue += Color.Blue & 7;
    }

    // Exactly one of the two, once, after the last AddColor. Depth is 0 .. 8.
    void ReduceColors(int Depth, bool UsedCellsOnly);
    void ReduceColorsByVariance(int Depth, bool UsedCellsOnly);

    // Valid after the reduction.
    std::uint8_t GetColorIndex(TPixelTriple Color) const {
        return FIndexTable[std::size_t(CellOf(Color))];
    }
    // A new palette of the ColorCount entries made; the caller owns it.
    HPALETTE MakePalette() const;

    int ColorCount() const { return FColorCount; }
    std::span<const TPaletteEntry> Colors() const {
        return std::span(FColors).first(std::size_t(FColorCount));
    }
    // The records in their present order (the reduction reorders them).
    std::span<const TColorCell> Cells() const {
        return std::span(FCells.get(), std::size_t(CellCount));
    }

private:
    template <bool ByVariance> void Reduce(int Depth, bool UsedCellsOnly);
    void SplitBox(int First, int Last, int Level, int MaxLevel);
    void SplitBoxByVariance(int First, int Last, int Level, int MaxLevel);
    void MakeEntry(int First, int Last, std::int64_t MeanRed, std::int64_t MeanGreen,
                   std::int64_t MeanBlue);
    int Partition(int First, int Last, int Channel, std::int64_t Threshold);

    std::unique_ptr<TColorCell[]> FCells;
    std::array<std::uint8_t, CellCount> FIndexTable{};
    int FColorCount = 0;
    std::array<TPaletteEntry, 256> FColors{};
};

} // namespace mirel
