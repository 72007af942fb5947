// Icons: loading a file (directory, headers, the shown image decoded) and drawing it at its
// size over a 24-bit bitmap, as the editor does when it opens one. The target is under 5 ms
// each for the corpus's 256 x 256 icons (PNG and BMP images) and its 7-image icon. The peer
// figure is Qt's icon reader decoding the same image of the same file (BM_QtReadsShownImage).
//
// The corpus has no 256 x 256 icon stored as a BMP image in its open part; when
// ico/icotool-bmp256.ico is missing one is made here (32-bit with alpha and mask, the
// layout such icons have).
//
// BM_ViewOfLargeIcon draws a window's worth (1000 x 700) of a 16384 x 16384 icon at its size,
// at the top, the middle and the bottom of it, as the editor's view paints a scrolled part
// of a picture too large to keep drawn: an icon whose PNG image is too large to keep decoded
// is decoded again for each paint.
#include "platform/base/FileIO.h"
#include "platform/formats/Icon.h"
#include "platform/raster/Bitmap.h"
#include "platform/raster/Canvas.h"

#include "tests/support/IcoFixture.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cstring>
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

// A 16384 x 16384 icon whose PNG image is 1-bit (bands of black and white rows) or RGBA.
std::string MadeLargeIcon(bool Colour) {
    const fs::path Folder = fs::temp_directory_path() / "mirel-bench";
    fs::create_directories(Folder);
    const std::string File = (Folder / (Colour ? "large-rgba.ico" : "large-1bit.ico")).string();
    if (fs::exists(File)) return File;
    constexpr int Side = 16384;
    QImage Image(Side, Side, Colour ? QImage::Format_ARGB32 : QImage::Format_Mono);
    for (int Y = 0; Y < Side; ++Y) {
        if (Colour) {
            auto* Row = reinterpret_cast<QRgb*>(Image.scanLine(Y));
            for (int X = 0; X < Side; ++X)
                Row[X] = qRgba(X >> 6, Y >> 6, 128, 200);
        } else {
            std::memset(Image.scanLine(Y), (Y >> 4) & 1 ? 0xFF : 0x00, Side / 8);
        }
    }
    QByteArray Png;
    QBuffer Buffer(&Png);
    Buffer.open(QIODevice::WriteOnly);
    QImageWriter Writer(&Buffer, "png");
    Writer.setQuality(80); // deflate's fastest level
    Writer.write(Image);
    WriteFileAtomically(File, test::IcoFile({{std::vector<std::uint8_t>(Png.begin(), Png.end())}}));
    return File;
}

void BM_ViewOfLargeIcon(benchmark::State& State, bool Colour, double Where) {
    TIcon Icon;
    Icon.LoadFromFile(MadeLargeIcon(Colour));
    const int Top = int((Icon.Height() - 700) * Where);
    for (auto _ : State) {
        TBitmap Target(1000, 700, pf32bit);
        Target.Canvas().StretchDraw(Rect(0, -Top, Icon.Width(), Icon.Height() - Top), Icon);
        benchmark::DoNotOptimize(Target.ScanLine(0));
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
    for (const bool Colour : {false, true})
        for (const auto& [Where, At] : {std::pair{"top", 0.0}, {"middle", 0.5}, {"bottom", 1.0}})
            benchmark::RegisterBenchmark(
                ("BM_ViewOfLargeIcon/" + std::string(Colour ? "rgba/" : "1bit/") + Where).c_str(),
                BM_ViewOfLargeIcon, Colour, At)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
