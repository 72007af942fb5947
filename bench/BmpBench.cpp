// BMP loading and saving on a 4000 x 3000 24-bit picture.
//
// Loading must take at most 1.5 x Pillow's Image.open(...).load() of the same file (time it
// with bench/pillow_bmp.py, which reads the file this program leaves behind); saving at
// most 2 x a plain write of the same bytes. The safe save writes a temporary file, syncs it
// and renames it over the target; SafeWriteOfEncodedBytes shows what that costs alone.
#include "platform/formats/BmpCodec.h"
#include "platform/base/FileIO.h"

#include "GradientPhoto.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>

using namespace mirel;
namespace fs = std::filesystem;

namespace {

constexpr int W = PhotoWidth, H = PhotoHeight;

fs::path Folder() {
    static const fs::path F = [] {
        fs::path P = fs::temp_directory_path() / "mirel-bench";
        fs::create_directories(P);
        return P;
    }();
    return F;
}

const TBitmap& Photo() {
    return GradientPhoto();
}

// The file the load benchmark reads and pillow_bmp.py times.
const std::string& PhotoFile() {
    static const std::string Name = [] {
        std::string N = (Folder() / "photo-4000x3000-24.bmp").string();
        WriteBmpFile(Photo(), N);
        std::printf("Picture for pillow_bmp.py: %s\n", N.c_str());
        return N;
    }();
    return Name;
}

void BM_LoadBmp(benchmark::State& State) {
    const std::string& File = PhotoFile();
    for (auto _ : State) {
        TBitmap B = ReadBmpFile(File);
        benchmark::DoNotOptimize(B.ScanLine(0));
    }
    State.SetBytesProcessed(State.iterations() * std::int64_t(W) * H * 3);
}
BENCHMARK(BM_LoadBmp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveBmp(benchmark::State& State) {
    const TBitmap& B = Photo();
    const std::string File = (Folder() / "saved.bmp").string();
    for (auto _ : State)
        WriteBmpFile(B, File);
    fs::remove(File);
}
BENCHMARK(BM_SaveBmp)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer of saving: the same bytes written to a file with open, write and close.
void BM_PlainWriteOfSameBytes(benchmark::State& State) {
    const std::vector<std::uint8_t> Bytes = EncodeBmp(Photo());
    const std::string File = (Folder() / "plain.bmp").string();
    for (auto _ : State) {
        int Fd = ::open(File.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (Fd < 0 || ::write(Fd, Bytes.data(), Bytes.size()) != ssize_t(Bytes.size())) {
            State.SkipWithError("write failed");
            break;
        }
        ::close(Fd);
    }
    fs::remove(File);
}
BENCHMARK(BM_PlainWriteOfSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SafeWriteOfEncodedBytes(benchmark::State& State) {
    const std::vector<std::uint8_t> Bytes = EncodeBmp(Photo());
    const std::string File = (Folder() / "safe.bmp").string();
    for (auto _ : State)
        WriteFileAtomically(File, Bytes);
    fs::remove(File);
}
BENCHMARK(BM_SafeWriteOfEncodedBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
