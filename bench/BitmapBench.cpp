// Bitmap copies and pixel-format conversion on a 4000 x 3000 24-bit picture.
//
// Assign must cost nothing per pixel; the first write to a shared copy at most twice a
// memcpy of the pixels into memory already in use.
#include "platform/raster/Bitmap.h"

#include "GradientPhoto.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

using namespace mirel;

namespace {

constexpr int W = PhotoWidth, H = PhotoHeight;

const TBitmap& Photo() {
    return GradientPhoto();
}

void BM_Assign(benchmark::State& State) {
    const TBitmap& Source = Photo();
    for (auto _ : State) {
        TBitmap Copy;
        Copy.Assign(Source);
        benchmark::DoNotOptimize(Copy.Width());
    }
}
BENCHMARK(BM_Assign)->Unit(benchmark::kMicrosecond);

void BM_FirstWriteToSharedCopy(benchmark::State& State) {
    const TBitmap& Source = Photo();
    for (auto _ : State) {
        TBitmap Copy;
        Copy.Assign(Source);
        Copy.ScanLine(0)[0] = 1;
        benchmark::DoNotOptimize(Copy.ScanLine(0));
    }
}
BENCHMARK(BM_FirstWriteToSharedCopy)->Unit(benchmark::kMillisecond);

// The yardstick: a memcpy of the same bytes into memory already in use.
void BM_MemcpyPixels(benchmark::State& State) {
    std::size_t Size = RowStride(W, pf24bit) * H;
    std::vector<std::uint8_t> A(Size, 1), B(Size, 2);
    for (auto _ : State) {
        std::memcpy(B.data(), A.data(), Size);
        benchmark::DoNotOptimize(B.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyPixels)->Unit(benchmark::kMillisecond);

void BM_To8BitHalftone(benchmark::State& State) {
    for (auto _ : State) {
        TBitmap B = Photo();
        B.SetPixelFormat(pf8bit);
        benchmark::DoNotOptimize(B.ScanLine(0));
    }
    State.counters["MP/s"] = benchmark::Counter(double(W) * H * double(State.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_To8BitHalftone)->Unit(benchmark::kMillisecond);

void BM_8BitTo24(benchmark::State& State) {
    TBitmap Eight = Photo();
    Eight.SetPixelFormat(pf8bit);
    for (auto _ : State) {
        TBitmap B = Eight;
        B.SetPixelFormat(pf24bit);
        benchmark::DoNotOptimize(B.ScanLine(0));
    }
    State.counters["MP/s"] = benchmark::Counter(double(W) * H * double(State.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_8BitTo24)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
