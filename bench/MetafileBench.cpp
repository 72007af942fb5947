// Metafile playback: each corpus metafile drawn onto a bitmap of its natural size (each under
// 16 ms, one frame, so that a metafile on screen redraws smoothly while the window is
// resized), and the histogram graph's metafile drawn at 572 x 350 (under 2 ms). The counter
// "work" is the share of the drawing work limit (TDrawWork) the drawing uses; Open/ times
// opening each file of the corpus's bombs (measured or refused there).
//
// Time and peak memory of mirel-cli on the bombs, drawn whole: bench/bombs.sh.
//
// libwmf's wmf2gd is the peer for WMF; time it beside mirel-cli on the same files with
// bench/wmf_peers.py.
#include "component/TovelImage.h"
#include "platform/base/Exceptions.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/RasterSink.h"
#include "platform/raster/Bitmap.h"
#include "platform/raster/Canvas.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace mirel;
namespace fs = std::filesystem;

namespace {

void PlayOnto(benchmark::State& State, const TMetafile& M, int W, int H) {
    TBitmap Target(W, H, pf24bit);
    Target.Canvas().Draw(0, 0, M); // fonts and glyphs loaded before timing
    for (auto _ : State) {
        Target.Canvas().StretchDraw(Rect(0, 0, W, H), M);
        benchmark::DoNotOptimize(Target.ScanLine(0));
    }
    TDrawWork Work(W, H);
    MeterBanded(W, H, Rect(0, 0, W, H), Work,
                [&](TMetafileSink& Sink) { M.Play(Sink, Rect(0, 0, W, H)); });
    State.counters["work"] = Work.Spent() / TDrawWork::Limit;
}

void RegisterCorpus() {
    std::vector<fs::path> Files;
    for (const char* Folder : {"wmf", "emf"}) {
        const fs::path Dir = fs::path(MIREL_CORPUS) / Folder;
        if (!fs::exists(Dir)) continue;
        for (const auto& E : fs::directory_iterator(Dir))
            if (E.path().extension() == ".wmf" || E.path().extension() == ".emf")
                Files.push_back(E.path());
    }
    std::sort(Files.begin(), Files.end());
    const fs::path Bombs = fs::path(MIREL_CORPUS) / "bombs";
    if (fs::exists(Bombs))
        for (const auto& E : fs::directory_iterator(Bombs)) {
            const std::string Name = "Open/bombs/" + E.path().filename().string();
            const std::string Path = E.path().string();
            benchmark::RegisterBenchmark(Name.c_str(), [Path](benchmark::State& State) {
                for (auto _ : State) {
                    TMetafile M;
                    try {
                        M.LoadFromFile(Path);
                    } catch (const Exception&) {
                    }
                    benchmark::DoNotOptimize(M.Width());
                }
            })->Unit(benchmark::kMillisecond);
        }
    for (const fs::path& File : Files) {
        auto M = std::make_shared<TMetafile>();
        M->LoadFromFile(File.string());
        const std::string Name =
            "Play/" + File.parent_path().filename().string() + "/" + File.filename().string();
        benchmark::RegisterBenchmark(Name.c_str(), [M](benchmark::State& State) {
            PlayOnto(State, *M, M->Width(), M->Height());
        })->Unit(benchmark::kMillisecond);
    }
}

// The graph of a photo-like picture: three busy curves, the axes and their labels.
void BM_PlayHistogramGraph(benchmark::State& State) {
    TBitmap Picture(640, 480, pf24bit);
    for (int Y = 0; Y < Picture.Height(); ++Y) {
        std::uint8_t* Row = Picture.ScanLine(Y);
        for (int X = 0; X < Picture.Width(); ++X) {
            Row[3 * X] = std::uint8_t(X * Y / 7);
            Row[3 * X + 1] = std::uint8_t(X + Y * 3);
            Row[3 * X + 2] = std::uint8_t((X * X + Y) / 5);
        }
    }
    TTovelImage Image;
    Image.Picture().SetGraphic(&Picture);
    TMetafile Graph;
    Image.Histogram(Graph, 2, 2, 0);
    PlayOnto(State, Graph, 572, 350);
}
BENCHMARK(BM_PlayHistogramGraph)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    RegisterCorpus();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
