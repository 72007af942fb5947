// Bitmap copies and pixel-format conversion on a 4000 x 3000 24-bit picture.
//
// Assign must cost nothing per pixel; the first write to a shared copy at most twice a
// memcpy of the pixels into memory already in use.
#include "platform/Bitmap.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

using namespace mirel;

namespace {

constexpr int W = 4000, H = 3000;

// Photo-like content: smooth gradients with texture and a little noise.
const TBitmap& Photo() {
    static const TBitmap B = [] {
        TBitmap P(W, H, pf24bit, TUninitialized{});
        std::mt19937 Rng(42);
        for (int Y = 0; Y < H; ++Y) {
            std::uint8_t* Row = P.ScanLine(Y);
            for (int X = 0; X < W; ++X) {
                int N = int(Rng() % 9) - 4;
                Row[3 * X] = std::uint8_t(std::clamp(X * 255 / W + N, 0, 255));
                Row[3 * X + 1] = std::uint8_t(std::clamp(Y * 255 / H + ((X / 40 + Y / 40) % 2) * 20 + N, 0, 255));
                Row[3 * X + 2] = std::uint8_t(std::clamp((X + Y) * 255 / (W + H) + N, 0, 255));
            }
        }
        return P;
    }();
    return B;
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
