// Prints, for each metafile named, what its drawing is charged and what it draws: whether it
// opens (or the message refusing it), the work counted at its size and at three other sizes
// (exactly, as hexadecimal floating point), and for drawings of at most 4 M pixels the work
// charged while drawing and a hash of the pixels drawn. Two lists made before and after a
// change to the player, the raster sink or its metering must be identical.
//
//   build/bench/metafile_work fuzz/corpus/emf/* ../shared/corpus/emf/*.emf > work.txt
#include "platform/base/Exceptions.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/RasterSink.h"
#include "platform/raster/Bitmap.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace mirel;

namespace {

std::string Hex(double V) {
    char Text[64];
    std::snprintf(Text, sizeof Text, "%a", V);
    return Text;
}

// FNV-1a over the rows of pixels.
std::uint64_t PixelHash(const TBitmap& B) {
    std::uint64_t H = 14695981039346656037ull;
    for (int Y = 0; Y < B.Height(); ++Y) {
        const std::uint8_t* Row = B.ScanLine(Y);
        for (int X = 0; X < B.Width() * 3; ++X)
            H = (H ^ Row[X]) * 1099511628211ull;
    }
    return H;
}

std::string Meter(const TMetafile& M, int W, int H) {
    TDrawWork Work(W, H);
    try {
        MeterBanded(W, H, Rect(0, 0, W, H), Work,
                    [&](TMetafileSink& Sink) { M.Play(Sink, Rect(0, 0, W, H)); });
    } catch (const Exception& E) {
        return "meter " + Hex(Work.Spent()) + " refused: " + E.Message();
    }
    return "meter " + Hex(Work.Spent());
}

std::string Draw(const TMetafile& M, int W, int H) {
    if (double(W) * H > 4e6) return "draw skipped";
    TBitmap Target(W, H, pf24bit);
    TDrawWork Work(W, H);
    std::string Result;
    try {
        DrawBanded(Target, Rect(0, 0, W, H), Work,
                   [&](TMetafileSink& Sink) { M.Play(Sink, Rect(0, 0, W, H)); });
    } catch (const Exception& E) {
        Result = " refused: " + E.Message();
    }
    char Hash[32];
    std::snprintf(Hash, sizeof Hash, "%016llx", (unsigned long long)PixelHash(Target));
    return "draw " + Hex(Work.Spent()) + " " + Hash + Result;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication App(argc, argv);
    for (int I = 1; I < argc; ++I) {
        std::printf("%s\n", argv[I]);
        TMetafile M;
        try {
            M.LoadFromFile(argv[I]);
        } catch (const Exception& E) {
            std::printf("  load refused: %s\n", E.Message().c_str());
            continue;
        }
        const int W = M.Width(), H = M.Height();
        const int Sizes[][2] = {{W, H}, {std::max(1, W / 3), std::max(1, H / 3)}, {97, 61},
                                {W * 2, H * 2}};
        for (const auto& S : Sizes)
            std::printf("  %d x %d: %s; %s\n", S[0], S[1], Meter(M, S[0], S[1]).c_str(),
                        Draw(M, S[0], S[1]).c_str());
    }
    return 0;
}
