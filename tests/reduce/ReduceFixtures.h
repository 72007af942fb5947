// Small pictures made in code for the colour-reduction tests.
#pragma once

#include "reduce/BitmapFilter.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace mirel::test {

// ColorAt is called once per pixel, row by row from left to right; callers that carry state
// between calls, such as a noise generator, rely on this order.
template <class TColorAt> TBitmap MakePicture(int Width, int Height, TColorAt ColorAt) {
    TBitmap B(Width, Height, pf24bit);
    for (int Y = 0; Y < Height; ++Y) {
        std::uint8_t* Row = B.ScanLine(Y);
        for (int X = 0; X < Width; ++X)
            WritePixel(Row + 3 * X, ColorAt(X, Y));
    }
    return B;
}

inline TBitmap Flat(int Width, int Height, TPixelTriple Color) {
    return MakePicture(Width, Height, [Color](int, int) { return Color; });
}

// Steps three bytes per pixel, so B must be pf24bit.
inline TPixelTriple PixelAt(const TBitmap& B, int X, int Y) {
    return ReadPixel(B.ScanLine(Y) + 3 * X);
}

// Smooth gradients, a few shapes and mild noise: the kind of content the quantisers meet in
// photographs, with saturated corners so that diffusion also meets clamping.
inline TBitmap PhotoLike(int Width, int Height, std::uint32_t Seed = 1) {
    std::uint32_t State = Seed;
    auto Noise = [&State] {
        State = State * 1664525u + 1013904223u;
        // The top three bits give 0 to 7, hence noise from -4 to 3.
        return int(State >> 29) - 4;
    };
    return MakePicture(Width, Height, [&](int X, int Y) {
        // The last column reaches exactly 255; a width of 1 would otherwise divide by zero.
        int R = X * 255 / (Width > 1 ? Width - 1 : 1);
        int G = Y * 255 / (Height > 1 ? Height - 1 : 1);
        int B = (X + Y) * 127 / (Width + Height) + 64;
        const int DX = X - Width / 3, DY = Y - Height / 2;
        if (DX * DX + DY * DY < Width * Height / 16) B = 230 - R / 4;
        if (X > Width * 2 / 3 && Y < Height / 3) R = G = B = 250;
        // Noise can push 255 up to 258 or 0 down to -4, which would wrap in a byte.
        auto Byte = [](int V) { return std::uint8_t(V < 0 ? 0 : V > 255 ? 255 : V); };
        return TPixelTriple{Byte(B + Noise()), Byte(G + Noise()), Byte(R + Noise())};
    });
}

inline bool SamePixels(const TBitmap& A, const TBitmap& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height() || A.PixelFormat() != B.PixelFormat())
        return false;
    // Only pixel bytes are compared, leaving out any padding at the row end. Palettes are not
    // compared.
    const std::size_t Bytes = std::size_t(A.Width()) * (A.PixelFormat() == pf8bit ? 1 : 3);
    for (int Y = 0; Y < A.Height(); ++Y)
        if (std::memcmp(A.ScanLine(Y), B.ScanLine(Y), Bytes) != 0) return false;
    return true;
}

} // namespace mirel::test
