// Enlarge and Shrink on a 4000 x 3000 photo-like 24-bit picture, single-threaded.
//
// Targets, against Pillow measured by bench/pillow_resize.py on the same picture:
//   BM_Enlarge/8000/6000    <= Pillow's BILINEAR resize to 8000 x 6000 (about 0.5 s)
//   BM_Shrink/2000/1500     <= Pillow's BOX resize to 2000 x 1500 (about 0.12 s)
//   BM_Shrink/1480/1110     <= Pillow's BOX resize to 1480 x 1110 (about 0.14 s)
//
//   resample_bench --write_photo=/tmp/mirel-resample.bmp   writes the picture and exits
//   python3 bench/pillow_resize.py /tmp/mirel-resample.bmp
#include "component/TovelImage.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

namespace mirel {
namespace {

constexpr int PhotoWidth = 4000;
constexpr int PhotoHeight = 3000;

// Smooth gradients, a fine texture and a little noise: neighbours alike but seldom equal, as
// in a photograph (a flat or random picture would flatter or punish the kernels).
TBitmap MakePhoto() {
    TBitmap B(PhotoWidth, PhotoHeight, pf24bit, TUninitialized{});
    std::uint32_t Seed = 0x2545F491u;
    for (int Y = 0; Y < PhotoHeight; ++Y) {
        std::uint8_t* Row = B.ScanLine(Y);
        const double Fy = double(Y) / PhotoHeight;
        for (int X = 0; X < PhotoWidth; ++X) {
            const double Fx = double(X) / PhotoWidth;
            const double Texture =
                10 * std::sin(X * 0.19 + 2 * std::sin(Y * 0.04)) * std::cos(Y * 0.13 + X * 0.02);
            const double Base[3] = {
                70 + 110 * Fy + 35 * std::sin(Fx * 4.3),
                90 + 80 * std::sin(Fx * 2.9 + Fy * 2.1) * Fy + 50 * Fx,
                150 + 70 * std::cos(Fx * 3.7 - Fy * 1.9) - 50 * Fy,
            };
            for (int C = 0; C < 3; ++C) {
                Seed ^= Seed << 13;
                Seed ^= Seed >> 17;
                Seed ^= Seed << 5;
                const double V = Base[C] + Texture + double(Seed % 13) - 6;
                Row[3 * X + C] = std::uint8_t(V < 0 ? 0 : V > 255 ? 255 : V);
            }
        }
    }
    return B;
}

const TBitmap& Photo() {
    static const TBitmap P = MakePhoto();
    return P;
}

// The operation as the zoom control runs it: the picture is the photo (a shared copy, which
// costs nothing), then it is resampled and replaced by the result.
template <void (TTovelImage::*Operation)(int, int)> void BM_Resample(benchmark::State& State) {
    const int NewWidth = int(State.range(0)), NewHeight = int(State.range(1));
    TTovelImage Image;
    for (auto _ : State) {
        State.PauseTiming();
        Image.Picture().SetGraphic(&Photo());
        State.ResumeTiming();
        (Image.*Operation)(NewWidth, NewHeight);
        benchmark::DoNotOptimize(Image.Picture().Graphic());
    }
    State.counters["MP/s"] =
        benchmark::Counter(double(NewWidth) * NewHeight * double(State.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
}

void BM_Enlarge(benchmark::State& State) {
    BM_Resample<&TTovelImage::Enlarge>(State);
}
void BM_Shrink(benchmark::State& State) {
    BM_Resample<&TTovelImage::Shrink>(State);
}

BENCHMARK(BM_Enlarge)->Args({8000, 6000})->Args({5000, 3750})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shrink)->Args({2000, 1500})->Args({1480, 1110})->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mirel

int main(int argc, char** argv) {
    return mirel::RunBenchmarks(argc, argv, &mirel::Photo);
}
