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
    // The quantiser maps each channel on its own, so its answers are kept per channel value,
    // packed as a pixel, with each channel's share of the palette index in the top byte:
    // then one read per channel gives both the colour and its entry. The share is that of
    // the quantised value, which, being a level, has the level number of the value itself.
    std::array<std::uint32_t, 256> Blue, Green, Red;
    for (int V = 0; V < 256; ++V) {
        const std::uint8_t C = std::uint8_t(V);
        const TPixelTriple Q = Quantizer.Quantize(TPixelTriple{C, C, C});
        Blue[C] = std::uint32_t(Q.Blue) | std::uint32_t(BlueIndex[Q.Blue]) << 24;
        Green[C] = std::uint32_t(Q.Green) << 8 | std::uint32_t(GreenIndex[Q.Green] * 5) << 24;
        Red[C] = std::uint32_t(Q.Red) << 16 | std::uint32_t(RedIndex[Q.Red] * 35) << 24;
    }
    DiffuseRows<TStepOrder::TwoRows>(Source, [&](int Y) {
        std::uint8_t* Row = Result.ScanLine(Y);
        return [Row, &Blue, &Green, &Red](int X, TPackedPixel Pixel) {
            const std::uint32_t A = Blue[BlueOf(Pixel)] + Green[GreenOf(Pixel)] + Red[RedOf(Pixel)];
            Row[X] = std::uint8_t(A >> 24);
            return TPackedPixel(A);
        };
    });
    return Result;
}

} // namespace mirel
