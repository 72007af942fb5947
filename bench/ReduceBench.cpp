// The colour reductions on a 4000 x 3000 photograph, single-threaded.
//
// Targets, against bench/peers_reduce.py run on the same picture:
//   ReduceMedianCut, ReduceMedianCutVariance      <= a tenth of Pillow's median cut
//   ReduceStaticColor, ReduceMedianCutDiffusion,
//   ReduceMedianCutVarianceDiffusion             <= a fifth of ImageMagick's
//                                                   Floyd-Steinberg reduction to 256 colours
//   peak memory of each                          <= the source + two 8-bit results + 64 MB
//
// The picture is a photograph of the test corpus enlarged to 4000 x 3000 with a little
// grain, so that it has a photograph's many near colours; without the corpus a synthetic
// picture stands in. PeakAboveSource_MB is the peak resident memory while the function runs
// over what the process held before (the source among it).
//
// `reduce_bench --write_photo=FILE.bmp` writes the picture for the peer script and exits.
#include "reduce/BitmapFilter.h"
#include "reduce/MedianCutReduce.h"
#include "reduce/QuantizeColor.h"
#include "reduce/StaticColor.h"

#include "platform/base/Exceptions.h"
#include "platform/formats/JpegImage.h"
#include "platform/base/PixelBuffer.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace mirel {
namespace {

constexpr int PhotoWidth = 4000;
constexpr int PhotoHeight = 3000;

std::uint32_t GrainSeed = 0x2545F491u;
int Grain() {
    GrainSeed ^= GrainSeed << 13;
    GrainSeed ^= GrainSeed >> 17;
    GrainSeed ^= GrainSeed << 5;
    return int(GrainSeed % 7) - 3;
}

std::uint8_t Byte(double V) {
    return std::uint8_t(V < 0 ? 0 : V > 255 ? 255 : V + 0.5);
}

TBitmap Enlarged(const TBitmap& Small) {
    TBitmap B(PhotoWidth, PhotoHeight, pf24bit, TUninitialized{});
    for (int Y = 0; Y < PhotoHeight; ++Y) {
        const double SY = (Y + 0.5) * Small.Height() / PhotoHeight - 0.5;
        const int Y0 = std::max(0, int(std::floor(SY)));
        const int Y1 = std::min(Small.Height() - 1, Y0 + 1);
        const double FY = std::clamp(SY - Y0, 0.0, 1.0);
        const std::uint8_t* R0 = Small.ScanLine(Y0);
        const std::uint8_t* R1 = Small.ScanLine(Y1);
        std::uint8_t* Out = B.ScanLine(Y);
        for (int X = 0; X < PhotoWidth; ++X) {
            const double SX = (X + 0.5) * Small.Width() / PhotoWidth - 0.5;
            const int X0 = std::max(0, int(std::floor(SX)));
            const int X1 = std::min(Small.Width() - 1, X0 + 1);
            const double FX = std::clamp(SX - X0, 0.0, 1.0);
            for (int C = 0; C < 3; ++C) {
                const double Top = R0[3 * X0 + C] * (1 - FX) + R0[3 * X1 + C] * FX;
                const double Bottom = R1[3 * X0 + C] * (1 - FX) + R1[3 * X1 + C] * FX;
                Out[3 * X + C] = Byte(Top * (1 - FY) + Bottom * FY + Grain());
            }
        }
    }
    return B;
}

// Gradients, a few shapes and grain, for when the corpus is not there.
TBitmap Synthetic() {
    TBitmap B(PhotoWidth, PhotoHeight, pf24bit, TUninitialized{});
    for (int Y = 0; Y < PhotoHeight; ++Y) {
        std::uint8_t* Row = B.ScanLine(Y);
        const double FY = double(Y) / PhotoHeight;
        for (int X = 0; X < PhotoWidth; ++X) {
            const double FX = double(X) / PhotoWidth;
            double Blue = 70 + 150 * (1 - FY) + 20 * std::sin(FX * 7);
            double Green = 60 + 100 * FY * FX + 50 * std::sin(FX * 3 + FY * 2);
            double Red = 120 + 90 * std::cos(FX * 4 - FY * 2);
            const double DX = FX - 0.35, DY = FY - 0.6;
            if (DX * DX + DY * DY < 0.04) {
                Red = 200 - 300 * (DX * DX + DY * DY);
                Green = 150 * FX;
                Blue = 40;
            }
            if (FX > 0.7 && FY > 0.2 && FY < 0.5) Red = Green = Blue = 230 - 80 * FY;
            Row[3 * X] = Byte(Blue + Grain());
            Row[3 * X + 1] = Byte(Green + Grain());
            Row[3 * X + 2] = Byte(Red + Grain());
        }
    }
    return B;
}

TBitmap MakePhoto() {
    const std::string File = std::string(MIREL_CORPUS_DIR) + "/jpeg/coffee-422.jpg";
    std::ifstream In(File, std::ios::binary);
    if (In) {
        const std::vector<std::uint8_t> Data{std::istreambuf_iterator<char>(In), {}};
        try {
            TBitmap Small = DecodeJpeg(Data, File);
            if (Small.PixelFormat() == pf24bit) return Enlarged(Small);
        } catch (const Exception& E) {
            std::cerr << E.Message() << "; using a synthetic picture\n";
        }
    }
    return Synthetic();
}

const TBitmap& Photo() {
    static const TBitmap P = MakePhoto();
    return P;
}

// Resident memory from /proc/self/status: "VmRSS" now, "VmHWM" the peak since the last reset.
double StatusMegabytes(const std::string& Key) {
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.rfind(Key + ":", 0) == 0) return std::stod(Line.substr(Key.size() + 1)) / 1024;
    return 0;
}

// Starts the peak anew from the present resident size.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

template <class TRun> void Run(benchmark::State& State, TRun Reduce) {
    const TBitmap& Source = Photo();
    ReleaseCachedPixelBuffers();
    const double Before = StatusMegabytes("VmRSS");
    ResetPeak();
    for (auto _ : State) {
        TBitmap Result = Reduce(Source);
        benchmark::DoNotOptimize(Result.ScanLine(0));
    }
    // What the function needs above the source: its result, the buffer cache's copy of a
    // previous result, and its working memory.
    State.counters["PeakAboveSource_MB"] = StatusMegabytes("VmHWM") - Before;
    State.counters["Mpixel/s"] = benchmark::Counter(
        double(State.iterations()) * PhotoWidth * PhotoHeight / 1e6, benchmark::Counter::kIsRate);
}

void BM_ReduceMedianCut(benchmark::State& State) {
    Run(State, [](const TBitmap& S) { return ReduceMedianCut(S, 8); });
}
void BM_ReduceMedianCutVariance(benchmark::State& State) {
    Run(State, [](const TBitmap& S) { return ReduceMedianCutVariance(S, 8); });
}
void BM_ReduceMedianCutDiffusion(benchmark::State& State) {
    Run(State, [](const TBitmap& S) { return ReduceMedianCutDiffusion(S, 8); });
}
void BM_ReduceMedianCutVarianceDiffusion(benchmark::State& State) {
    Run(State, [](const TBitmap& S) { return ReduceMedianCutVarianceDiffusion(S, 8); });
}
void BM_ReduceStaticColor(benchmark::State& State) {
    Run(State, [](const TBitmap& S) { return ReduceStaticColor(S); });
}
// The 24-bit diffusion through the interface's virtual call, and the general 11-row filter
// with its per-pixel callback: what the fused reductions above save.
void BM_QuantizeWithDiffusionStatic(benchmark::State& State) {
    Run(State, [](const TBitmap& S) {
        TQuantizeToStaticColor Q;
        return QuantizeWithDiffusion(S, Q);
    });
}
void BM_BitmapFilterDiffuseErrorStatic(benchmark::State& State) {
    Run(State, [](const TBitmap& S) {
        TQuantizeToStaticColor Q;
        return BitmapFilter(S, DiffuseError, &Q);
    });
}

BENCHMARK(BM_ReduceMedianCut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceMedianCutVariance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceMedianCutDiffusion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceMedianCutVarianceDiffusion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceStaticColor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantizeWithDiffusionStatic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapFilterDiffuseErrorStatic)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mirel

int main(int argc, char** argv) {
    return mirel::RunBenchmarks(argc, argv, &mirel::Photo);
}
