#include "reduce/MedianCutReduce.h"

#include "reduce/ErrorDiffusion.h"

#include "platform/base/Exceptions.h"

#include <memory>
#include <vector>

namespace mirel {
namespace {

enum class TSplitRule { Extent, Variance };

void RequireSource(const TBitmap& Source, int Depth) {
    // A Depth above 8 would make more entries than a palette of 8-bit pixels can index.
    Assert(Depth >= 0 && Depth <= TMedianCut::MaxDepth, "Reduce");
    Assert(Source.PixelFormat() == pf24bit, "Reduce");
}

std::unique_ptr<TMedianCut> CountColors(const TBitmap& Source) {
    auto MedianCut = std::make_unique<TMedianCut>();
    const int Width = Source.Width();
    for (int Y = 0; Y < Source.Height(); ++Y) {
        const std::uint8_t* Row = Source.ScanLine(Y);
        for (int X = 0; X < Width; ++X)
            MedianCut->AddColor(ReadPixel(Row + std::size_t(X) * 3));
    }
    return MedianCut;
}

void Split(TMedianCut& MedianCut, TSplitRule Rule, int Depth, bool UsedCellsOnly) {
    if (Rule == TSplitRule::Extent)
        MedianCut.ReduceColors(Depth, UsedCellsOnly);
    else
        MedianCut.ReduceColorsByVariance(Depth, UsedCellsOnly);
}

TBitmap NewResult(const TBitmap& Source, const TMedianCut& MedianCut) {
    TBitmap Result(Source.Width(), Source.Height(), pf8bit, TUninitialized{});
    // A picture without pixels makes no entry; a palette of one black entry keeps the
    // result an ordinary 8-bit bitmap that any reader or writer accepts.
    if (MedianCut.ColorCount() == 0)
        Result.SetPalette(HPALETTE(std::vector<TPaletteEntry>(1)));
    else
        Result.SetPalette(MedianCut.MakePalette());
    return Result;
}

TBitmap ReducePlain(const TBitmap& Source, int Depth, TSplitRule Rule) {
    RequireSource(Source, Depth);
    const std::unique_ptr<TMedianCut> MedianCut = CountColors(Source);
    Split(*MedianCut, Rule, Depth, true);
    TBitmap Result = NewResult(Source, *MedianCut);
    const int Width = Source.Width();
    for (int Y = 0; Y < Source.Height(); ++Y) {
        const std::uint8_t* In = Source.ScanLine(Y);
        std::uint8_t* Out = Result.ScanLine(Y);
        for (int X = 0; X < Width; ++X)
            Out[X] = MedianCut->GetColorIndex(ReadPixel(In + std::size_t(X) * 3));
    }
    return Result;
}

TBitmap ReduceDiffused(const TBitmap& Source, int Depth, TSplitRule Rule) {
    RequireSource(Source, Depth);
    const std::unique_ptr<TMedianCut> MedianCut = CountColors(Source);
    Split(*MedianCut, Rule, Depth, false);
    TBitmap Result = NewResult(Source, *MedianCut);
    // The adapter's answer depends on a colour's cell only, so it is asked once per cell and
    // kept with the index that the lookup of the answer gives: one table read per pixel
    // then does both.
    std::vector<std::uint32_t> Answers(TMedianCut::CellCount);
    {
        TMedianCutQuantizeColor Quantizer(*MedianCut);
        for (int Cell = 0; Cell < TMedianCut::CellCount; ++Cell) {
            const TPixelTriple Q = Quantizer.Quantize(TMedianCut::FirstColorOf(Cell));
            Answers[std::size_t(Cell)] =
                std::uint32_t(PackPixel(Q)) | std::uint32_t(MedianCut->GetColorIndex(Q)) << 24;
        }
    }
    DiffuseRows<TStepOrder::TwoRows>(Source, [&](int Y) {
        std::uint8_t* Row = Result.ScanLine(Y);
        return [Row, Table = Answers.data()](int X, TPackedPixel Pixel) {
            const std::uint32_t A = Table[TMedianCut::CellOf(Pixel)];
            Row[X] = std::uint8_t(A >> 24);
            return TPackedPixel(A);
        };
    });
    return Result;
}

} // namespace

TMedianCutQuantizeColor::TMedianCutQuantizeColor(const TMedianCut& MedianCut)
    : FMedianCut(&MedianCut) {
    const HPALETTE Palette = MedianCut.MakePalette();
    GetPaletteEntries(Palette, 0, unsigned(FEntries.size()), FEntries.data());
}

TBitmap ReduceMedianCut(const TBitmap& Source, int Depth) {
    return ReducePlain(Source, Depth, TSplitRule::Extent);
}

TBitmap ReduceMedianCutVariance(const TBitmap& Source, int Depth) {
    return ReducePlain(Source, Depth, TSplitRule::Variance);
}

TBitmap ReduceMedianCutDiffusion(const TBitmap& Source, int Depth) {
    return ReduceDiffused(Source, Depth, TSplitRule::Extent);
}

TBitmap ReduceMedianCutVarianceDiffusion(const TBitmap& Source, int Depth) {
    return ReduceDiffused(Source, Depth, TSplitRule::Variance);
}

} // namespace mirel
