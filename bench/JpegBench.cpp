// JPEG decoding and encoding of a 4000 x 3000 photo-like picture.
//
// DecodeJpeg into a TBitmap must take at most 1.15 times what libjpeg-turbo itself takes to
// decode the same file, with the same settings, into a plain buffer that is reused: compare
// BM_DecodeJpegIntoBitmap with BM_LibjpegIntoBuffer.
//
// Saving the photo mirrored as JPEG: BM_MirrorFromBlocks transforms the loaded file's DCT
// blocks (TurnedJpeg, what the editor and mirel-cli do without a quality: no generation lost),
// BM_MirrorEncoded encodes the mirrored pixels at quality 90 (what they did before).
#include "platform/base/FileIO.h"
#include "platform/formats/JpegImage.h"
#include "platform/formats/JpegTransform.h"
#include "platform/raster/Bitmap.h"
#include "platform/raster/Orientation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include <jpeglib.h>

using namespace mirel;

namespace {

constexpr int W = 4000, H = 3000;

// Smooth shading, a few objects with edges, fine texture and sensor-like noise: compresses
// at quality 90 to about what a camera photo of this size does.
const TBitmap& Photo() {
    static const TBitmap B = [] {
        TBitmap P(W, H, pf24bit, TUninitialized{});
        std::mt19937 Rng(7);
        std::normal_distribution<float> Noise(0.0f, 6.0f);
        for (int Y = 0; Y < H; ++Y) {
            std::uint8_t* Row = P.ScanLine(Y);
            for (int X = 0; X < W; ++X) {
                float Base[3] = {
                    110 + 70 * std::sin(X / 610.0f) * std::cos(Y / 470.0f),
                    120 + 60 * std::sin((X + Y) / 830.0f),
                    100 + 50 * std::cos(X / 350.0f - Y / 900.0f),
                };
                const bool Disc = (X - 1500) * (X - 1500) + (Y - 1200) * (Y - 1200) < 600 * 600;
                const bool Box = X > 2600 && X < 3500 && Y > 1800 && Y < 2700;
                const float Texture =
                    14 * std::sin(X / 3.1f + std::sin(Y / 9.0f)) * std::sin(Y / 2.7f);
                for (int C = 0; C < 3; ++C) {
                    float V = Base[C] + Noise(Rng);
                    if (Disc) V = V * 0.5f + (C == 2 ? 90 : 40) + Texture;
                    if (Box) V = 230 - V * 0.3f + Texture;
                    Row[3 * X + C] = std::uint8_t(std::clamp(V, 0.0f, 255.0f));
                }
            }
        }
        return P;
    }();
    return B;
}

const std::vector<std::uint8_t>& PhotoJpeg() {
    static const std::vector<std::uint8_t> Data = EncodeJpeg(Photo(), 90);
    return Data;
}

void BM_LibjpegIntoBuffer(benchmark::State& State) {
    const auto& Data = PhotoJpeg();
    std::vector<std::uint8_t> Buffer(std::size_t(W) * H * 3);
    std::vector<JSAMPROW> Rows(H);
    for (int Y = 0; Y < H; ++Y)
        Rows[Y] = Buffer.data() + std::size_t(Y) * W * 3;
    for (auto _ : State) {
        jpeg_decompress_struct Info{};
        jpeg_error_mgr Errors{};
        Info.err = jpeg_std_error(&Errors);
        jpeg_create_decompress(&Info);
        jpeg_mem_src(&Info, Data.data(), Data.size());
        jpeg_read_header(&Info, TRUE);
        Info.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&Info);
        while (Info.output_scanline < Info.output_height)
            jpeg_read_scanlines(&Info, Rows.data() + Info.output_scanline,
                                Info.output_height - Info.output_scanline);
        jpeg_finish_decompress(&Info);
        jpeg_destroy_decompress(&Info);
        benchmark::DoNotOptimize(Buffer.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LibjpegIntoBuffer)->Unit(benchmark::kMillisecond);

void BM_DecodeJpegIntoBitmap(benchmark::State& State) {
    const auto& Data = PhotoJpeg();
    for (auto _ : State) {
        TBitmap B = DecodeJpeg(Data, "photo.jpg");
        benchmark::DoNotOptimize(B.ScanLine(H - 1));
    }
}
BENCHMARK(BM_DecodeJpegIntoBitmap)->Unit(benchmark::kMillisecond);

void BM_EncodeQuality90(benchmark::State& State) {
    const TBitmap& Source = Photo();
    for (auto _ : State) {
        auto Data = EncodeJpeg(Source, 90);
        benchmark::DoNotOptimize(Data.data());
    }
    State.counters["bytes"] = double(PhotoJpeg().size());
}
BENCHMARK(BM_EncodeQuality90)->Unit(benchmark::kMillisecond);

// The photo as TJPEGImage loads it (the decoded bitmap carries the file's bytes), mirrored.
const TBitmap& MirroredPhoto() {
    static const TBitmap B = [] {
        const std::string File =
            (std::filesystem::temp_directory_path() / "mirel-jpeg-bench.jpg").string();
        WriteFileAtomically(File, PhotoJpeg());
        TJPEGImage Jpeg;
        Jpeg.LoadFromFile(File);
        std::filesystem::remove(File);
        return Oriented(Jpeg.Bitmap(), TOrientation::Mirror);
    }();
    return B;
}

void BM_MirrorFromBlocks(benchmark::State& State) {
    const TBitmap& Mirrored = MirroredPhoto();
    std::size_t Bytes = 0;
    for (auto _ : State) {
        const auto Data = TurnedJpeg(Mirrored, Mirrored.Meta(), "photo.jpg");
        if (!Data) std::abort(); // 4000 pixels wide: whole blocks, so always exact
        Bytes = Data->size();
    }
    State.counters["bytes"] = double(Bytes);
}
BENCHMARK(BM_MirrorFromBlocks)->Unit(benchmark::kMillisecond);

void BM_MirrorEncoded(benchmark::State& State) {
    const TBitmap& Mirrored = MirroredPhoto();
    std::size_t Bytes = 0;
    for (auto _ : State) {
        const auto Data = EncodeJpeg(Mirrored, 90);
        Bytes = Data.size();
    }
    State.counters["bytes"] = double(Bytes);
}
BENCHMARK(BM_MirrorEncoded)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
