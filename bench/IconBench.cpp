// Icons: loading a file (directory, headers, the shown image decoded) and drawing it at its
// size over a 24-bit bitmap, as the editor does when it opens one. The target is under 5 ms
// each for the corpus's 256 x 256 icons (PNG and BMP images) and its 7-image icon. The peer
// figure is Qt's icon reader decoding the same image of the same file (BM_QtReadsShownImage).
//
// The corpus has no 256 x 256 icon stored as a BMP image in its open part; when
// ico/icotool-bmp256.ico is missing one is made here (32-bit with alpha and mask, the
// layout such icons have).
#include "platform/raster/Bitmap.h"
#include "platform/raster/Canvas.h"
#include "platform/base/FileIO.h"
#include "platform/formats/Icon.h"

#include "tests/support/IcoFixture.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QImageReader>

#include <filesystem>
#include <string>
#include <vector>

namespace mirel {
namespace {

namespace fs = std::filesystem;

const fs::path Corpus = MIREL_CORPUS;

// A 256 x 256 32-bit BMP icon image: a colour gradient in an opaque disc.
std::string MadeBmp256Icon() {
    const fs::path Folder = fs::temp_directory_path() / "mirel-bench";
    fs::create_directories(Folder);
    const std::string File = (Folder / "bmp256.ico").string();
    constexpr int Size = 256;
    std::vector<std::uint32_t> Pixels;
    std::vector<int> Mask;
    for (int Y = 0; Y < Size; ++Y)
        for (int X = 0; X < Size; ++X) {
            const int Dx = X - Size / 2, Dy = Y - Size / 2;
            const bool Inside = Dx * Dx + Dy * Dy < 120 * 120;
            Pixels.push_back((Inside ? 0xFF000000u : 0u) | std::uint32_t(X) << 16 |
                             std::uint32_t(Y) << 8 | std::uint32_t(X ^ Y));
            Mask.push_back(Inside ? 0 : 1);
        }
    WriteFileAtomically(File,
                        test::IcoFile({{test::TIcoDib(Size, Size, 32, {}, Pixels, Mask).Bytes()}}));
    return File;
}

void BM_LoadAndDrawIcon(benchmark::State& State, const std::string& File) {
    for (auto _ : State) {
        TIcon Icon;
        Icon.LoadFromFile(File);
        TBitmap Target(Icon.Width(), Icon.Height(), pf24bit);
        Target.Canvas().Draw(0, 0, Icon);
        benchmark::DoNotOptimize(Target.ScanLine(0));
    }
}

void BM_QtReadsShownImage(benchmark::State& State, const std::string& File) {
    TIcon Icon;
    Icon.LoadFromFile(File);
    const int Shown = int(Icon.Info().Shown);
    for (auto _ : State) {
        QImageReader Reader(QString::fromStdString(File));
        Reader.setDecideFormatFromContent(true);
        if (Shown > 0) Reader.jumpToImage(Shown);
        QImage Image = Reader.read();
        if (Image.width() != Icon.Width()) {
            State.SkipWithError("Qt read another image");
            break;
        }
        benchmark::DoNotOptimize(Image.constBits());
    }
}

} // namespace
} // namespace mirel

int main(int argc, char** argv) {
    using namespace mirel;
    const fs::path Bmp256 = Corpus / "ico/icotool-bmp256.ico";
    const std::pair<const char*, std::string> Files[] = {
        {"png256-rgba", (Corpus / "ico/im-multi-256png-48-32-16.ico").string()},
        {"png256-rgb", (Corpus / "ico/icotool-png256-bmp16.ico").string()},
        {"png256-idle", (Corpus / "ico/sys-cpython312-idle-4img-png256.ico").string()},
        {"bmp256", fs::exists(Bmp256) ? Bmp256.string() : MadeBmp256Icon()},
        {"7-images", (Corpus / "ico/sys-cpython27-idle-7img.ico").string()},
    };
    for (const auto& [Name, File] : Files) {
        if (!fs::exists(File)) continue;
        benchmark::RegisterBenchmark(("BM_LoadAndDrawIcon/" + std::string(Name)).c_str(),
                                     BM_LoadAndDrawIcon, File)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_QtReadsShownImage/" + std::string(Name)).c_str(),
                                     BM_QtReadsShownImage, File)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
