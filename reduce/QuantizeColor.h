// The quantiser interface and Floyd–Steinberg error diffusion over a 24-bit bitmap.
//
// A quantiser maps any colour to a colour of a palette it knows. Error diffusion runs it
// over the picture in row-major order, left to right in every row (never serpentine):
//   1. q = Quantize(current pixel), where the current pixel already holds, clamped to
//      0..255, the error that earlier pixels pushed into it;
//   2. per channel d = q - current;
//   3. the right neighbour, then below left, below and below right (weights 7, 3, 5, 1),
//      each channel red, green, blue in turn, become ClampByte(n - d*w/16), the division
//      truncating toward zero. Clamping at every step loses the error beyond the byte
//      range instead of carrying it; error that falls outside the picture is dropped.
#pragma once

#include "reduce/BitmapFilter.h"

namespace mirel {

// Maps a colour to a colour of the quantiser's palette.
class TQuantizeColor {
public:
    TQuantizeColor() = default;
    TQuantizeColor(const TQuantizeColor&) = default;
    TQuantizeColor& operator=(const TQuantizeColor&) = default;
    virtual ~TQuantizeColor() = default;

    // All three bytes of the result are set.
    virtual TPixelTriple Quantize(TPixelTriple Color) = 0;
};

constexpr int ClampByte(int Value) {
    return Value < 0 ? 0 : Value > 255 ? 255 : Value;
}

// A TBitmapFilterProc that quantises the current pixel with the TQuantizeColor that Data
// points at and spreads its error to the four neighbours in the window. X and Y are unused.
void DiffuseError(int X, int Y, TFilterWindow Window, void* Data, TPixelTriple& Result);

// A new pf24bit bitmap of Source's size whose every pixel is a colour the quantiser
// returned, with the error diffused as above. Source must be pf24bit (otherwise the message
// of BitmapFilter); it is only read. Quantize is called once per pixel in row-major order.
TBitmap QuantizeWithDiffusion(const TBitmap& Source, TQuantizeColor& Quantizer);

} // namespace mirel
