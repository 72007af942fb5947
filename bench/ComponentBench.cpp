// The image component's hot paths on a 4000 x 3000 photo-like 24-bit picture, single-threaded.
//
// Targets, against figures measured in this program or by bench/component_peers.py
// on the same picture:
//   Bright, Contrast, Gamma     <= 1.3 x BM_PlainLutPass (a plain 256-entry table pass)
//   BM_SliderCycle              <= 4.5 x BM_PlainLutPass
//   Turn(90)                    <= 2 x Pillow's transpose (about 22 ms)
//   Reverse                     <= 2 x Pillow's mirror (about 8 ms)
//   BM_HistogramCount           <= 1.5 x Pillow's histogram() (about 15 ms)
//
// `component_bench --write_photo=FILE.bmp` writes the picture for the peer script and exits.
#include "component/Histogram.h"
#include "component/Tone.h"
#include "component/TovelImage.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace mirel {
namespace {

constexpr int PhotoWidth = 4000;
constexpr int PhotoHeight = 3000;

// Smooth gradients, a fine texture and noise, so that neighbouring pixels are alike but not
// equal, as in a photograph.
TBitmap MakePhoto() {
    TBitmap B(PhotoWidth, PhotoHeight, pf24bit);
    std::uint32_t Seed = 0x9E3779B9u;
    for (int Y = 0; Y < PhotoHeight; ++Y) {
        std::uint8_t* Row = B.ScanLine(Y);
        const double Fy = double(Y) / PhotoHeight;
        for (int X = 0; X < PhotoWidth; ++X) {
            const double Fx = double(X) / PhotoWidth;
            const double Texture = 12 * std::sin(X * 0.21 + std::sin(Y * 0.05) * 3) *
                                   std::cos(Y * 0.17 + std::cos(X * 0.03) * 2);
            const double Base[3] = {
                60 + 120 * Fy + 40 * std::sin(Fx * 5.0),                // blue: sky at the top
                80 + 90 * std::sin(Fx * 3.1 + Fy * 2.3) * Fy + 40 * Fx, // green
                140 + 80 * std::cos(Fx * 4.0 - Fy * 1.7) - 60 * Fy,     // red
            };
            for (int C = 0; C < 3; ++C) {
                Seed ^= Seed << 13;
                Seed ^= Seed >> 17;
                Seed ^= Seed << 5;
                const double Noise = double(Seed % 17) - 8;
                const double V = Base[C] + Texture + Noise;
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

// A control holding a private (unshared) copy of the photo.
struct TPhotoImage {
    TTovelImage Image;
    TPhotoImage() {
        Image.Picture().SetGraphic(&Photo());
        // Write once so that the picture owns its pixels.
        static_cast<TBitmap&>(*Image.Picture().Graphic()).ScanLine(0);
    }
    TBitmap& Bitmap() { return static_cast<TBitmap&>(*Image.Picture().Graphic()); }
};

void SetBytesProcessed(benchmark::State& State) {
    State.SetBytesProcessed(std::int64_t(State.iterations()) * PhotoWidth * PhotoHeight * 3);
}

// The yardstick: a plain table lookup per byte over the same rows.
[[gnu::noinline]] void PlainLookup(std::uint8_t* Bytes, std::size_t Count, const std::uint8_t* T) {
    for (std::size_t I = 0; I < Count; ++I)
        Bytes[I] = T[Bytes[I]];
}

void BM_PlainLutPass(benchmark::State& State) {
    TPhotoImage P;
    TToneTable Table = BrightTable(80);
    TBitmap& B = P.Bitmap();
    for (auto _ : State) {
        for (int Y = 0; Y < PhotoHeight; ++Y)
            PlainLookup(B.ScanLine(Y), 3 * std::size_t(PhotoWidth), Table.data());
        benchmark::ClobberMemory();
        // Alternate tables so that the values do not all sink to 0.
        Table = Table[200] < 200 ? BrightTable(125) : BrightTable(80);
    }
    SetBytesProcessed(State);
}
BENCHMARK(BM_PlainLutPass)->Unit(benchmark::kMillisecond);

// Each table kernel alone over the same rows (0 scalar, 1 AVX2, 2 AVX-512 VBMI).
void BM_ToneKernel(benchmark::State& State) {
    const auto Kernel = TToneKernel(State.range(0));
    if (!ToneKernelAvailable(Kernel)) {
        State.SkipWithError("not available on this processor");
        return;
    }
    TPhotoImage P;
    TBitmap& B = P.Bitmap();
    const TToneTable Tables[2] = {BrightTable(125), BrightTable(80)};
    int Step = 0;
    for (auto _ : State) {
        for (int Y = 0; Y < PhotoHeight; ++Y)
            ApplyToneTableWith(Kernel, B.ScanLine(Y), B.ScanLine(Y), 3 * std::size_t(PhotoWidth),
                               Tables[Step % 2]);
        ++Step;
    }
    SetBytesProcessed(State);
}
BENCHMARK(BM_ToneKernel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Each operation alternates with one that roughly undoes it, so the pictures stay photo-like.
// The tone operations are written into the pixels each time (as the OK button does); a
// slider step alone only composes their tables.
void BM_Bright(benchmark::State& State) {
    TPhotoImage P;
    bool Up = true;
    for (auto _ : State) {
        P.Image.Bright(Up ? 125 : 80);
        P.Image.CommitTone();
        Up = !Up;
    }
    SetBytesProcessed(State);
}
BENCHMARK(BM_Bright)->Unit(benchmark::kMillisecond);

void BM_Contrast(benchmark::State& State) {
    TPhotoImage P;
    bool Up = true;
    for (auto _ : State) {
        P.Image.Contrast(Up ? 130 : 77, 127);
        P.Image.CommitTone();
        Up = !Up;
    }
    SetBytesProcessed(State);
}
BENCHMARK(BM_Contrast)->Unit(benchmark::kMillisecond);

void BM_Gamma(benchmark::State& State) {
    TPhotoImage P;
    bool Up = true;
    for (auto _ : State) {
        P.Image.Gamma(Up ? 1.6L : 1.0L / 1.6L);
        P.Image.CommitTone();
        Up = !Up;
    }
    SetBytesProcessed(State);
}
BENCHMARK(BM_Gamma)->Unit(benchmark::kMillisecond);

// The baseline shown again, the three tone operations with non-neutral values, and their
// table written into a copy of the baseline's pixels (what the OK button does after steps).
void BM_SliderCycle(benchmark::State& State) {
    TTovelImage Image;
    const TBitmap& Baseline = Photo();
    int Step = 0;
    for (auto _ : State) {
        Image.ShowGraphic(&Baseline);
        Image.Gamma(std::pow(10.0L, (5 + Step % 3) / 20.0L));
        Image.Contrast(120 + Step % 5, 127);
        Image.Bright(130 + Step % 7);
        Image.CommitTone();
        ++Step;
    }
    SetBytesProcessed(State);
}
BENCHMARK(BM_SliderCycle)->Unit(benchmark::kMillisecond);

void BM_Turn(benchmark::State& State) {
    TPhotoImage P;
    const int Angle = int(State.range(0));
    for (auto _ : State)
        P.Image.Turn(Angle);
    SetBytesProcessed(State);
}
BENCHMARK(BM_Turn)->Arg(90)->Arg(180)->Arg(270)->Unit(benchmark::kMillisecond);

void BM_Reverse(benchmark::State& State) {
    TPhotoImage P;
    for (auto _ : State)
        P.Image.Reverse();
    SetBytesProcessed(State);
}
BENCHMARK(BM_Reverse)->Unit(benchmark::kMillisecond);

// Reverse and Turn of an 8-bit picture, for orientation.
void BM_Turn8bit(benchmark::State& State) {
    TTovelImage Image;
    TBitmap Eight = Photo();
    Eight.SetPixelFormat(pf8bit);
    Image.Picture().SetGraphic(&Eight);
    for (auto _ : State)
        Image.Turn(90);
    State.SetBytesProcessed(std::int64_t(State.iterations()) * PhotoWidth * PhotoHeight);
}
BENCHMARK(BM_Turn8bit)->Unit(benchmark::kMillisecond);

// The counting step of Histogram alone.
void BM_HistogramCount(benchmark::State& State) {
    const TBitmap& B = Photo();
    for (auto _ : State) {
        TLevelCounts Counts = CountLevels(B);
        benchmark::DoNotOptimize(Counts);
    }
    SetBytesProcessed(State);
}
BENCHMARK(BM_HistogramCount)->Unit(benchmark::kMillisecond);

// The whole Histogram as the histogram window calls it (Scale 2, 64 bins, automatic scale).
void BM_Histogram(benchmark::State& State) {
    TTovelImage Image;
    Image.Picture().SetGraphic(&Photo());
    for (auto _ : State) {
        TBitmap Target;
        Image.Histogram(Target, 2, 2, 0);
        benchmark::DoNotOptimize(Target);
    }
}
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mirel

int main(int argc, char** argv) {
    return mirel::RunBenchmarks(argc, argv, &mirel::Photo);
}
