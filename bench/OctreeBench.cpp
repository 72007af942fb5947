// ReduceOctree to 256 colours on a 4000 x 3000 photograph, single-threaded, side by side with
// Pillow's fast octree (Image.quantize(256, method=Image.Quantize.FASTOCTREE)) on the same
// picture. Target: no slower than Pillow.
//
// The photograph is the corpus's astronaut, coffee, cat and retina JPEGs in a 2 x 2 mosaic,
// enlarged bilinearly, with mild noise; "noisy" adds strong noise, which makes the tree pass
// its node limit while it fills. The Pillow figures come from one run of /usr/bin/python3
// (Debian's python3-pil) on the same pixels, timed inside Python around quantize() alone.
//
// Memory: PeakExtraMB is the growth of the process's peak resident size over the first
// reduction, beyond the source, which must stay within two 8-bit results plus 64 MB.
#include "platform/formats/JpegImage.h"
#include "reduce/Octree.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mirel {
namespace {

constexpr int PhotoWidth = 4000;
constexpr int PhotoHeight = 3000;

TBitmap ReadCorpusJpeg(const std::string& Name) {
    const std::string Path = std::string(MIREL_CORPUS) + "/jpeg/" + Name;
    std::ifstream In(Path, std::ios::binary);
    std::vector<std::uint8_t> Data{std::istreambuf_iterator<char>(In), {}};
    if (Data.empty()) return TBitmap();
    TBitmap B = DecodeJpeg(Data, Path);
    B.SetPixelFormat(pf24bit);
    return B;
}

// Bilinear enlargement of Tile into the W x H rectangle at (Left, Top) of Target.
void PasteEnlarged(const TBitmap& Tile, TBitmap& Target, int Left, int Top, int W, int H) {
    for (int Y = 0; Y < H; ++Y) {
        const double Sy = (Y + 0.5) * Tile.Height() / H - 0.5;
        const int Y0 = std::max(0, int(Sy));
        const int Y1 = std::min(Tile.Height() - 1, Y0 + 1);
        const double Fy = std::max(0.0, Sy - Y0);
        const std::uint8_t* R0 = Tile.ScanLine(Y0);
        const std::uint8_t* R1 = Tile.ScanLine(Y1);
        std::uint8_t* Out = Target.ScanLine(Top + Y) + 3 * Left;
        for (int X = 0; X < W; ++X) {
            const double Sx = (X + 0.5) * Tile.Width() / W - 0.5;
            const int X0 = std::max(0, int(Sx));
            const int X1 = std::min(Tile.Width() - 1, X0 + 1);
            const double Fx = std::max(0.0, Sx - X0);
            for (int C = 0; C < 3; ++C) {
                const double Top2 = R0[3 * X0 + C] * (1 - Fx) + R0[3 * X1 + C] * Fx;
                const double Bottom = R1[3 * X0 + C] * (1 - Fx) + R1[3 * X1 + C] * Fx;
                Out[3 * X + C] = std::uint8_t(Top2 * (1 - Fy) + Bottom * Fy + 0.5);
            }
        }
    }
}

// Gradients and soft discs, for a machine without the corpus.
void PaintSynthetic(TBitmap& Target) {
    for (int Y = 0; Y < Target.Height(); ++Y) {
        std::uint8_t* Row = Target.ScanLine(Y);
        for (int X = 0; X < Target.Width(); ++X) {
            const int Dx = X - 1500, Dy = Y - 1400;
            const bool Disc = Dx * Dx + Dy * Dy < 900 * 900;
            Row[3 * X] = std::uint8_t(Disc ? 200 - Y / 30 : 60 + Y / 20);
            Row[3 * X + 1] = std::uint8_t((X + Y) / 30);
            Row[3 * X + 2] = std::uint8_t(Disc ? 230 - X / 40 : 40 + X / 25);
        }
    }
}

void AddNoise(TBitmap& Target, int Amplitude) {
    std::uint32_t Seed = 12345;
    for (int Y = 0; Y < Target.Height(); ++Y) {
        std::uint8_t* Row = Target.ScanLine(Y);
        for (int I = 0; I < 3 * Target.Width(); ++I) {
            Seed = Seed * 1664525u + 1013904223u;
            const int V = Row[I] + int(Seed >> 16) % (2 * Amplitude + 1) - Amplitude;
            Row[I] = std::uint8_t(V < 0 ? 0 : V > 255 ? 255 : V);
        }
    }
}

TBitmap MakePhoto(int Noise) {
    TBitmap Photo(PhotoWidth, PhotoHeight, pf24bit);
    const char* Names[] = {"astronaut-420-q90.jpg", "coffee-422.jpg", "chelsea-420-q75.jpg",
                           "retina-restart-1row.jpg"};
    bool Corpus = true;
    for (int I = 0; I < 4 && Corpus; ++I) {
        const TBitmap Tile = ReadCorpusJpeg(Names[I]);
        Corpus = Tile.Width() > 0;
        if (Corpus)
            PasteEnlarged(Tile, Photo, I % 2 * PhotoWidth / 2, I / 2 * PhotoHeight / 2,
                          PhotoWidth / 2, PhotoHeight / 2);
    }
    if (!Corpus) PaintSynthetic(Photo);
    AddNoise(Photo, Noise);
    return Photo;
}

const TBitmap& PhotoOf(int Kind) {
    static const TBitmap Mild = MakePhoto(4);
    static const TBitmap Noisy = MakePhoto(40);
    return Kind == 0 ? Mild : Noisy;
}

long PeakResidentKB() {
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_maxrss;
}

void BM_ReduceOctree(benchmark::State& State) {
    const TBitmap& Photo = PhotoOf(int(State.range(0)));
    const long Before = PeakResidentKB();
    long Extra = -1;
    for (auto _ : State) {
        TBitmap Result = ReduceOctree(Photo, 256);
        benchmark::DoNotOptimize(Result.ScanLine(0));
        if (Extra < 0) Extra = PeakResidentKB() - Before;
    }
    State.counters["PeakExtraMB"] = double(Extra) / 1024;
    State.SetLabel(State.range(0) == 0 ? "photo" : "noisy");
}
BENCHMARK(BM_ReduceOctree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(8);

struct TPeerTime {
    double Wall = 0;
    double Cpu = 0;
};

// Times Pillow in one Python run on the picture written as a PPM file; the per-call times it
// prints are handed to the benchmark as manual iteration times.
std::vector<TPeerTime> PillowTimes(const TBitmap& Photo, int Runs) {
    const std::string File = "/tmp/mirel-octree-bench-" + std::to_string(getpid()) + ".ppm";
    {
        std::ofstream Out(File, std::ios::binary);
        Out << "P6\n" << Photo.Width() << ' ' << Photo.Height() << "\n255\n";
        std::vector<char> Row(std::size_t(Photo.Width()) * 3);
        for (int Y = 0; Y < Photo.Height(); ++Y) {
            const std::uint8_t* P = Photo.ScanLine(Y);
            for (std::size_t X = 0; X < std::size_t(Photo.Width()); ++X) {
                Row[3 * X] = char(P[3 * X + 2]);
                Row[3 * X + 1] = char(P[3 * X + 1]);
                Row[3 * X + 2] = char(P[3 * X]);
            }
            Out.write(Row.data(), std::streamsize(Row.size()));
        }
    }
    const std::string Command = "/usr/bin/python3 -c \"import sys, time\nfrom PIL import Image\n"
                                "im = Image.open(sys.argv[1]); im.load()\n"
                                "for _ in range(" +
                                std::to_string(Runs) +
                                "):\n"
                                "    t, c = time.perf_counter(), time.process_time()\n"
                                "    im.quantize(256, method=Image.Quantize.FASTOCTREE)\n"
                                "    print(time.perf_counter() - t, time.process_time() - c)\n\" " +
                                File + " 2>/dev/null";
    std::vector<TPeerTime> Times;
    if (FILE* Pipe = popen(Command.c_str(), "r")) {
        TPeerTime T;
        while (std::fscanf(Pipe, "%lf %lf", &T.Wall, &T.Cpu) == 2)
            Times.push_back(T);
        pclose(Pipe);
    }
    std::remove(File.c_str());
    return Times;
}

void BM_PillowFastOctree(benchmark::State& State) {
    const std::vector<TPeerTime> Times = PillowTimes(PhotoOf(int(State.range(0))), 8);
    if (Times.empty()) {
        State.SkipWithError("Pillow (/usr/bin/python3 with PIL) is not available");
        return;
    }
    std::size_t I = 0;
    double Cpu = 0;
    for (auto _ : State) {
        const TPeerTime& T = Times[I++ % Times.size()];
        State.SetIterationTime(T.Wall);
        Cpu += T.Cpu;
    }
    // The CPU time of the Python process, comparable with the CPU column of BM_ReduceOctree
    // when the machine is busy.
    State.counters["PeerCpuMs"] = Cpu * 1e3 / double(I);
    State.SetLabel(State.range(0) == 0 ? "photo" : "noisy");
}
BENCHMARK(BM_PillowFastOctree)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8)
    ->UseManualTime();

} // namespace
} // namespace mirel

BENCHMARK_MAIN();
