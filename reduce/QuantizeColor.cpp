/*
 * Quantises 24-bit pixels with error diffusion by two routes. DiffuseError does one pixel and
 * writes the error into the filter window itself, while QuantizeWithDiffusion leaves the walk and
 * the error to DiffuseRows and supplies only the colour choice.
 */
#include "reduce/QuantizeColor.h"

#include "reduce/ErrorDiffusion.h"

namespace mirel {
namespace {

// Neighbour N (the pixel at P) gets Weight/16 of each channel's error, red first.
void Spread(std::uint8_t* P, int Weight, int DiffRed, int DiffGreen, int DiffBlue) {
    // The difference is quantised minus current, hence the subtraction: 120 quantised to 102 gives
    // -18, and weight 7 adds 126/16 = 7.
    P[2] = std::uint8_t(ClampByte(P[2] - DiffRed * Weight / 16));
    P[1] = std::uint8_t(ClampByte(P[1] - DiffGreen * Weight / 16));
    P[0] = std::uint8_t(ClampByte(P[0] - DiffBlue * Weight / 16));
}

} // namespace

void DiffuseError(int /*X*/, int /*Y*/, TFilterWindow Window, void* Data, TPixelTriple& Result) {
    auto& Quantizer = *static_cast<TQuantizeColor*>(Data);
    // At three bytes per pixel, offset 15 is column 5; 12 and 18 are the columns beside it.
    const TPixelTriple Pixel = ReadPixel(Window[5] + 15);
    const TPixelTriple Q = Quantizer.Quantize(Pixel);
    Result = Q;
    const int DiffRed = Q.Red - Pixel.Red;
    const int DiffGreen = Q.Green - Pixel.Green;
    const int DiffBlue = Q.Blue - Pixel.Blue;
    Spread(Window[5] + 18, 7, DiffRed, DiffGreen, DiffBlue);
    Spread(Window[6] + 12, 3, DiffRed, DiffGreen, DiffBlue);
    Spread(Window[6] + 15, 5, DiffRed, DiffGreen, DiffBlue);
    Spread(Window[6] + 18, 1, DiffRed, DiffGreen, DiffBlue);
}

TBitmap QuantizeWithDiffusion(const TBitmap& Source, TQuantizeColor& Quantizer) {
    RequireFilterSource(Source);
    // The pixels start uninitialised, so the callback must write each one.
    TBitmap Result(Source.Width(), Source.Height(), pf24bit, TUninitialized{});
    DiffuseRows(Source, [&](int Y) {
        std::uint8_t* Row = Result.ScanLine(Y);
        return [Row, &Quantizer](int X, TPackedPixel Pixel) {
            const TPixelTriple Q = Quantizer.Quantize(UnpackPixel(Pixel));
            WritePixel(Row + std::size_t(X) * 3, Q);
            return PackPixel(Q);
        };
    });
    return Result;
}

} // namespace mirel
