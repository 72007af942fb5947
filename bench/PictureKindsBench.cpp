// Opening a 4000 x 3000 (12 MP) PNG, WebP and TIFF as the editor does (the file read, decoded
// and turned into the bitmap it shows: BM_OpenPicture) beside Qt's plain QImageReader decode
// of the same file (BM_QtReaderDecode), the peer. Goal: at most 1.3 times the peer.
// The files are made here from the benchmarks' gradient photo: PNG at Qt's default
// compression, WebP lossy at quality 90, TIFF with LZW.
#include "bench/GradientPhoto.h"
#include "platform/formats/QtImageFile.h"
#include "platform/picture/Picture.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <filesystem>
#include <string>

namespace mirel {
namespace {

namespace fs = std::filesystem;

const std::string& PhotoFile(const std::string& Kind) {
    static std::string Files[3];
    const int I = Kind == "png" ? 0 : Kind == "webp" ? 1 : 2;
    if (!Files[I].empty()) return Files[I];
    const fs::path Folder = fs::temp_directory_path() / "mirel-bench";
    fs::create_directories(Folder);
    Files[I] = (Folder / ("photo12mp." + Kind)).string();
    if (fs::exists(Files[I])) return Files[I];
    const TBitmap& B = GradientPhoto();
    const QImage Image(B.ScanLine(0), B.Width(), B.Height(),
                       qsizetype(B.ScanLine(1) - B.ScanLine(0)), QImage::Format_BGR888);
    QImageWriter Writer(QString::fromStdString(Files[I]), QByteArray::fromStdString(Kind));
    if (Kind == "webp") Writer.setQuality(90);
    if (Kind == "tiff") Writer.setCompression(1);
    if (!Writer.write(Image)) std::abort();
    return Files[I];
}

void BM_OpenPicture(benchmark::State& State, const std::string& Kind) {
    const std::string& File = PhotoFile(Kind);
    for (auto _ : State) {
        TPicture Picture;
        Picture.LoadFromFile(File);
        benchmark::DoNotOptimize(Picture.Graphic());
    }
}

void BM_QtReaderDecode(benchmark::State& State, const std::string& Kind) {
    const std::string& File = PhotoFile(Kind);
    for (auto _ : State) {
        QImageReader Reader(QString::fromStdString(File));
        QImage Image = Reader.read();
        if (Image.isNull()) State.SkipWithError("Qt cannot read the file");
        benchmark::DoNotOptimize(Image.constBits());
    }
}

BENCHMARK_CAPTURE(BM_OpenPicture, png, std::string("png"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QtReaderDecode, png, std::string("png"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenPicture, webp, std::string("webp"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QtReaderDecode, webp, std::string("webp"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenPicture, tiff, std::string("tiff"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QtReaderDecode, tiff, std::string("tiff"))->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mirel

int main(int argc, char** argv) {
    mirel::InitPictureReaders();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
