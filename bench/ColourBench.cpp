// The view's colour conversion alone, on the pixels a 1280 x 640 view shows (819,200 words
// taken from the gradient photo), from an Adobe RGB-like picture to sRGB:
//   BM_ColourKernel/M/K   our tables: M 0 matrix/shaper, 1 lattice; K 0 plain, 1 AVX2
//   BM_TonedRows/M/K      the view's pass at 100 %: 24-bit rows through a tone table and
//                         converted in one pass
//   BM_LittleCmsTransform littleCMS's own optimised 8-bit transform on the same words (the peer,
//                         and what the view ran before)
// Each iteration copies the words afresh (about 0.1 ms) and converts them in place.
#include "platform/formats/ColourTransform.h"

#include "GradientPhoto.h"
#include "tests/support/AdobeRgbProfile.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace mirel {
namespace {

const std::vector<std::uint32_t>& ViewWords() {
    static const std::vector<std::uint32_t> Words = [] {
        const TBitmap& Photo = GradientPhoto();
        std::vector<std::uint32_t> W;
        W.reserve(1280 * 640);
        for (int Y = 1000; Y < 1640; ++Y) {
            const std::uint8_t* Row = Photo.ScanLine(Y);
            for (int X = 1500; X < 2780; ++X)
                W.push_back(0xFF000000u | std::uint32_t(Row[3 * X + 2]) << 16 |
                            std::uint32_t(Row[3 * X + 1]) << 8 | Row[3 * X]);
        }
        return W;
    }();
    return Words;
}

TColourTransform::TProfile Adobe() {
    return std::make_shared<const std::vector<std::uint8_t>>(test::AdobeRgbProfile());
}

// The transform of the benchmark's method (range 0) for its kernel (range 1); null, the run
// marked skipped, when the processor has no such kernel.
std::shared_ptr<const TColourTransform> Chosen(benchmark::State& State, TColourKernel& Kernel) {
    const auto Method = State.range(0) == 0 ? TColourTransform::TMethod::MatrixShaper
                                            : TColourTransform::TMethod::Cube;
    Kernel = TColourKernel(State.range(1));
    if (!ColourKernelAvailable(Kernel)) {
        State.SkipWithError("this processor has no such kernel");
        return nullptr;
    }
    return TColourTransform::Make(Adobe(), nullptr, Method);
}

void CountPixels(benchmark::State& State, std::size_t Pixels) {
    State.counters["ns_per_pixel"] =
        benchmark::Counter(double(Pixels), benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

// Both methods with both kernels.
void MethodsAndKernels(benchmark::internal::Benchmark* B) {
    B->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});
    B->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_ColourKernel(benchmark::State& State) {
    TColourKernel Kernel{};
    const auto Transform = Chosen(State, Kernel);
    if (!Transform) return;
    const std::vector<std::uint32_t>& Words = ViewWords();
    std::vector<std::uint32_t> Work(Words.size());
    for (auto _ : State) {
        std::memcpy(Work.data(), Words.data(), Words.size() * 4);
        Transform->ApplyWith(Kernel, Work.data(), Work.size());
        benchmark::DoNotOptimize(Work.data());
        benchmark::ClobberMemory();
    }
    CountPixels(State, Words.size());
}
BENCHMARK(BM_ColourKernel)->Apply(MethodsAndKernels);

// The view's pass at 100 %: 640 rows of 1280 pixels of the photo's 24-bit bytes through a tone
// table and converted to words in one pass (TColourTransform::TToned::Convert24); M and K as
// above.
void BM_TonedRows(benchmark::State& State) {
    TColourKernel Kernel{};
    const auto Transform = Chosen(State, Kernel);
    if (!Transform) return;
    std::array<std::uint8_t, 256> Bright{};
    for (std::uint32_t V = 0; V < 256; ++V)
        Bright[V] = std::uint8_t(std::min(255u, V * 3 / 2));
    const TBitmap& Photo = GradientPhoto();
    std::vector<std::uint32_t> Work(1280 * 640);
    for (auto _ : State) {
        const auto Toned = Transform->Toned(Bright.data());
        for (int Y = 0; Y < 640; ++Y)
            Toned.Convert24With(Kernel, Photo.ScanLine(1000 + Y) + 3 * 1500,
                                Work.data() + std::size_t(Y) * 1280, 1280);
        benchmark::DoNotOptimize(Work.data());
        benchmark::ClobberMemory();
    }
    CountPixels(State, Work.size());
}
BENCHMARK(BM_TonedRows)->Apply(MethodsAndKernels);

void BM_LittleCmsTransform(benchmark::State& State) {
    const std::vector<std::uint8_t>& Bytes = test::AdobeRgbProfile();
    cmsHPROFILE From = cmsOpenProfileFromMem(Bytes.data(), cmsUInt32Number(Bytes.size()));
    cmsHPROFILE To = cmsCreate_sRGBProfile();
    cmsHTRANSFORM Transform = cmsCreateTransform(From, TYPE_BGRA_8, To, TYPE_BGRA_8,
                                                 INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
    const std::vector<std::uint32_t>& Words = ViewWords();
    std::vector<std::uint32_t> Work(Words.size());
    for (auto _ : State) {
        std::memcpy(Work.data(), Words.data(), Words.size() * 4);
        cmsDoTransform(Transform, Work.data(), Work.data(), cmsUInt32Number(Work.size()));
        benchmark::DoNotOptimize(Work.data());
        benchmark::ClobberMemory();
    }
    cmsDeleteTransform(Transform);
    cmsCloseProfile(From);
    cmsCloseProfile(To);
}
BENCHMARK(BM_LittleCmsTransform)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace mirel

BENCHMARK_MAIN();
