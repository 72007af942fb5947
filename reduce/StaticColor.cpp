#include "reduce/StaticColor.h"

#include "reduce/ErrorDiffusion.h"

namespace mirel {
namespace {

static_assert(RedIndex[230] == 4 && RedIndex[231] == 5 && GreenIndex[234] == 6 &&
              GreenIndex[64] == 2 && BlueIndex[255] == 4);

TLogPalette MakeStaticLogPalette() {
    TLogPalette Log;
    Log.palVersion = 0x300;
    Log.palNumEntries = StaticColorCount;
    Log.palPalEntry.resize(StaticColorCount);
    for (std::size_t R = 0; R < RedLevels.size(); ++R)
        for (std::size_t G = 0; G < GreenLevels.size(); ++G)
            for (std::size_t B = 0; B < BlueLevels.size(); ++B)
                Log.palPalEntry[R * 35 + G * 5 + B] =
                    TPaletteEntry{RedLevels[R], GreenLevels[G], BlueLevels[B], 0};
    return Log;
}

} // namespace

const TLogPalette StaticLogPalette = MakeStaticLogPalette();
const HPALETTE StaticPalette = CreatePalette(StaticLogPalette);

TBitmap ReduceStaticColor(const TBitmap& Source) {
    RequireFilterSource(Source);
    TQuantizeToStaticColor Quantizer;
    TBitmap Result(Source.Width(), Source.Height(), pf8bit, TUninitialized{});
    Result.SetPalette(CopyPalette(StaticPalette));
    // The quantiser's colours are level values, so each channel's index table gives back
    // the level number, and the three numbers give the palette entry.
    DiffuseRows(
        Source, [&Quantizer](TPixelTriple Color) { return Quantizer.Quantize(Color); },
        [&Result](int Y) {
            std::uint8_t* Row = Result.ScanLine(Y);
            return [Row](int X, TPixelTriple Q) {
                Row[X] = std::uint8_t(RedIndex[Q.Red] * 35 + GreenIndex[Q.Green] * 5 +
                                      BlueIndex[Q.Blue]);
            };
        });
    return Result;
}

} // namespace mirel
