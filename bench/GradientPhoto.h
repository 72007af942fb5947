// The 4000 x 3000 24-bit picture the bitmap and BMP benchmarks work on: smooth gradients
// with a checker texture and a little noise, made once per program.
#pragma once

#include "platform/raster/Bitmap.h"

#include <algorithm>
#include <cstdint>
#include <random>

namespace mirel {

constexpr int PhotoWidth = 4000, PhotoHeight = 3000;

inline const TBitmap& GradientPhoto() {
    static const TBitmap B = [] {
        const int W = PhotoWidth, H = PhotoHeight;
        TBitmap P(W, H, pf24bit, TUninitialized{});
        std::mt19937 Rng(42);
        for (int Y = 0; Y < H; ++Y) {
            std::uint8_t* Row = P.ScanLine(Y);
            for (int X = 0; X < W; ++X) {
                int N = int(Rng() % 9) - 4;
                Row[3 * X] = std::uint8_t(std::clamp(X * 255 / W + N, 0, 255));
                Row[3 * X + 1] = std::uint8_t(
                    std::clamp(Y * 255 / H + ((X / 40 + Y / 40) % 2) * 20 + N, 0, 255));
                Row[3 * X + 2] = std::uint8_t(std::clamp((X + Y) * 255 / (W + H) + N, 0, 255));
            }
        }
        return P;
    }();
    return B;
}

} // namespace mirel
