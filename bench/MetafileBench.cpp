// Metafile playback: each corpus metafile drawn onto a bitmap of its natural size (each under
// 16 ms, one frame, so that a metafile on screen redraws smoothly while the window is
// resized), and the histogram graph's metafile drawn at 572 x 350 (under 2 ms). The counter
// "work" is the share of the drawing work limit (TDrawWork) the drawing uses; Open/ times
// opening each file of the corpus's bombs (measured or refused there).
//
// Limit/ draws synthetic drawings of each kind the work limit charges, sized to use most of
// it, and reports "s_at_limit": the seconds a drawing of that kind would take at the whole
// limit. The limit is meant to keep every kind under 5 s on this kind of machine.
//
// Time and peak memory of mirel-cli on the bombs, drawn whole: bench/bombs.sh.
//
// libwmf's wmf2gd is the peer for WMF; time it beside mirel-cli on the same files with
// bench/wmf_peers.py.
#include "component/TovelImage.h"
#include "platform/base/Exceptions.h"
#include "platform/metafile/EmfRecorder.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/RasterSink.h"
#include "platform/raster/Bitmap.h"
#include "platform/raster/Canvas.h"
#include "programs/GraphicsStart.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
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

// A drawing recorded at Side x Side pixels by Record, drawn whole; "s_at_limit" is its time
// divided by its share of the limit.
void DrawAtLimit(benchmark::State& State, int Side,
                 const std::function<void(TEmfRecorder&)>& Record) {
    TEmfRecorder R(Side, Side);
    Record(R);
    const std::vector<std::uint8_t> Bytes = R.Finish();
    TMetafile M;
    try {
        M.LoadFromBytes(Bytes, "limit.emf"); // measured here too
    } catch (const Exception& E) {
        State.SkipWithError(E.Message().c_str());
        return;
    }
    TBitmap Target(Side, Side, pf24bit);
    double Seconds = 0;
    for (auto _ : State) {
        const auto Start = std::chrono::steady_clock::now();
        try {
            Target.Canvas().StretchDraw(Rect(0, 0, Side, Side), M);
        } catch (const Exception& E) {
            State.SkipWithError(E.Message().c_str());
            return;
        }
        Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        benchmark::DoNotOptimize(Target.ScanLine(0));
    }
    TDrawWork Work(Side, Side);
    MeterBanded(Side, Side, Rect(0, 0, Side, Side), Work,
                [&](TMetafileSink& Sink) { M.Play(Sink, Rect(0, 0, Side, Side)); });
    const double Share = Work.Spent() / TDrawWork::Limit;
    State.counters["work"] = Share;
    State.counters["s_at_limit"] = Seconds / double(State.iterations()) / Share;
}

// Polygons whose near-vertical edges cross every line hundreds of times.
void BM_LimitCrossingPolygons(benchmark::State& State) {
    const int Points = int(State.range(0)), Count = int(State.range(1));
    DrawAtLimit(State, 4096, [&](TEmfRecorder& R) {
        for (int J = 0; J < Count; ++J) {
            std::vector<TPoint> P;
            for (int K = 0; K < Points; ++K)
                P.push_back(TPoint{(K * 4093 + J * 37) % 4096, (K * 2039 + J * 11) % 4096});
            R.Polygon(P);
        }
    });
}
BENCHMARK(BM_LimitCrossingPolygons)
    ->Args({1500, 1})
    ->Args({700, 4})
    ->Args({400, 10})
    ->Args({100, 60})
    ->Unit(benchmark::kMillisecond);

// A one-pixel zigzag across the picture.
void BM_LimitThinZigzag(benchmark::State& State) {
    DrawAtLimit(State, 4096, [](TEmfRecorder& R) {
        std::vector<TPoint> P;
        for (int K = 0; K < 25000; ++K)
            P.push_back(TPoint{K % 2 ? 4095 : 0, K * 7 % 4096});
        R.Polyline(P);
    });
}
BENCHMARK(BM_LimitThinZigzag)->Unit(benchmark::kMillisecond);

// A zigzag with a pen Width pixels wide, dotted, or (with a third argument) dashed by the
// shortest user pattern, one unit on and one off.
void BM_LimitDottedZigzag(benchmark::State& State) {
    const int Width = int(State.range(0)), Points = int(State.range(1));
    const bool User = State.range(2) != 0;
    DrawAtLimit(State, 1024, [&](TEmfRecorder& R) {
        TLogPen Pen;
        Pen.Style = User ? TPenStyle::User : TPenStyle::Dot;
        if (User) Pen.Dashes = {1, 1};
        Pen.Geometric = true;
        Pen.Width = Width;
        R.SelectPen(Pen);
        std::vector<TPoint> P;
        for (int K = 0; K < Points; ++K)
            P.push_back(TPoint{K % 2 ? 1023 : 0, K * 7 % 1024});
        R.Polyline(P);
    });
}
BENCHMARK(BM_LimitDottedZigzag)
    ->Args({2, 180, 0})
    ->Args({40, 150, 0})
    ->Args({40, 12, 1})
    ->Unit(benchmark::kMillisecond);

// Full-picture ellipses, filled, with a pen 300 pixels wide.
void BM_LimitWideEllipses(benchmark::State& State) {
    DrawAtLimit(State, 4096, [](TEmfRecorder& R) {
        TLogPen Pen;
        Pen.Geometric = true;
        Pen.Width = 300;
        R.SelectPen(Pen);
        for (int I = 0; I < 40; ++I)
            R.Ellipse(Rect(I % 7, I % 5, 4096 - I % 3, 4096 - I % 11));
    });
}
BENCHMARK(BM_LimitWideEllipses)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    StartGraphics();
    RegisterCorpus();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
