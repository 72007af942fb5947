// Error diffusion without the general filter's callback.
//
// Floyd–Steinberg only ever touches the current row and the row below it, so two row
// buffers do what the 11-row window of BitmapFilter does, and the values that pass from one
// pixel to the next (the current pixel and the three cells of the row below that are still
// collecting error) stay in registers. Every update is applied in the order DiffuseError
// applies it, clamping after each one, so the pixels are the same; the tests compare the two.
// Callers that pass a concrete quantiser get its Quantize inlined.
#pragma once

#include "reduce/QuantizeColor.h"

#include <cstring>
#include <utility>
#include <vector>

namespace mirel {

namespace DiffusionDetail {

// A neighbour's new value when it receives Weight/16 of the error Diff, truncated toward
// zero, and is clamped to a byte at once.
template <int Weight> inline int Receive(int Value, int Diff) {
    return ClampByte(Value - Diff * Weight / 16);
}

struct TChannels {
    int Blue = 0;
    int Green = 0;
    int Red = 0;
};

inline TChannels Load(const std::uint8_t* P) {
    return {P[0], P[1], P[2]};
}
inline void Store(std::uint8_t* P, const TChannels& C) {
    P[0] = std::uint8_t(C.Blue);
    P[1] = std::uint8_t(C.Green);
    P[2] = std::uint8_t(C.Red);
}
template <int Weight> inline TChannels Receive(const TChannels& N, const TChannels& Diff) {
    return {Receive<Weight>(N.Blue, Diff.Blue), Receive<Weight>(N.Green, Diff.Green),
            Receive<Weight>(N.Red, Diff.Red)};
}

} // namespace DiffusionDetail

// Diffuses error over Source (pf24bit, else the filter's Exception) in row-major order. For
// every pixel it calls Quantize(TPixelTriple) -> TPixelTriple once, with the pixel as error
// has left it, and hands the result to the writer of its row: RowWriter(Y) returns a
// callable taking (X, Quantized).
template <class TQuantizeFn, class TRowWriterFn>
void DiffuseRows(const TBitmap& Source, TQuantizeFn&& Quantize, TRowWriterFn&& RowWriter) {
    using namespace DiffusionDetail;
    RequireFilterSource(Source);
    const int Width = Source.Width();
    const int Height = Source.Height();
    if (Width == 0 || Height == 0) return;
    const std::size_t RowSize = std::size_t(Width) * 3;
    // One pixel of margin on each side receives the error that falls outside the picture.
    const std::size_t BufferSize = RowSize + 6;
    std::vector<std::uint8_t> Block(BufferSize * 2, 0);
    std::uint8_t* Current = Block.data();
    std::uint8_t* Below = Block.data() + BufferSize;
    std::memcpy(Below + 3, Source.ScanLine(0), RowSize);

    for (int Y = 0; Y < Height; ++Y) {
        std::swap(Current, Below);
        // The row below starts as the source row (or zero under the last row), margins zero.
        std::memset(Below, 0, 3);
        std::memset(Below + BufferSize - 3, 0, 3);
        if (Y + 1 < Height)
            std::memcpy(Below + 3, Source.ScanLine(Y + 1), RowSize);
        else
            std::memset(Below + 3, 0, RowSize);

        auto Write = RowWriter(Y);
        // Column X of a buffer is at byte 3 * (X + 1).
        TChannels Pixel = Load(Current + 3);
        TChannels Near = Load(Below);    // column X-1 below: has had weights 1 and 5
        TChannels Mid = Load(Below + 3); // column X below: has had weight 1
        for (int X = 0; X < Width; ++X) {
            const std::size_t Right = std::size_t(X + 2) * 3;
            const TPixelTriple Q = Quantize(TPixelTriple{
                std::uint8_t(Pixel.Blue), std::uint8_t(Pixel.Green), std::uint8_t(Pixel.Red)});
            Write(X, Q);
            const TChannels Diff{Q.Blue - Pixel.Blue, Q.Green - Pixel.Green, Q.Red - Pixel.Red};
            Pixel = Receive<7>(Load(Current + Right), Diff);
            Store(Below + Right - 6, Receive<3>(Near, Diff));
            Near = Receive<5>(Mid, Diff);
            Mid = Receive<1>(Load(Below + Right), Diff);
        }
        // The last column below gets no weight 3: nothing lies to its right.
        Store(Below + RowSize, Near);
    }
}

} // namespace mirel
