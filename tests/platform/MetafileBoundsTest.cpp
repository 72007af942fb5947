// Metafiles within bounds: the playback bombs of the corpus drawn or refused as their rows
// say, the drawing's work at its edges, files cut short, large pictures drawn in bands.
#include "platform/base/Exceptions.h"
#include "platform/metafile/EmfRecorder.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/RasterSink.h"
#include "platform/picture/Picture.h"
#include "platform/picture/PictureInfo.h"
#include "platform/raster/Bitmap.h"
#include "platform/raster/Canvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

using namespace mirel;
namespace fs = std::filesystem;

namespace {

const fs::path Bombs = fs::path(MIREL_CORPUS) / "bombs";

std::vector<std::uint8_t> FileBytes(const fs::path& File) {
    std::ifstream In(File, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(In), {});
}

// The message of what F raises, "" if nothing.
template <typename TAction> std::string Raised(TAction F) {
    try {
        F();
    } catch (const Exception& X) {
        return X.Message();
    }
    return "";
}

// Largest side a bomb is drawn at here: the rows the program draws in whole are covered,
// and the sanitizer build stays fast.
constexpr int DrawnSide = 2048;

enum class TOutcome { Drawn, TooComplex, Cut };

TEST(MetafileBombs, EachIsDrawnOrRefusedAsItsRowSays) {
    if (!fs::exists(Bombs)) GTEST_SKIP() << "no corpus at " << Bombs;
    const struct {
        const char* File;
        TOutcome Outcome;
    } Rows[] = {
        {"emf-anglearc-intmin.emf", TOutcome::Drawn},
        {"emf-blt-intmax.emf", TOutcome::Drawn},
        {"emf-cut-at-record.emf", TOutcome::Cut},
        {"emf-dash-pen-zigzag-1k.emf", TOutcome::TooComplex},
        {"emf-ellipses-64-wide-frame.emf", TOutcome::TooComplex},
        {"emf-empty-32768x8192.emf", TOutcome::Drawn},
        {"emf-rect-extreme.emf", TOutcome::Drawn},
        {"wmf-cut-at-record.wmf", TOutcome::Cut},
    };
    int Files = 0;
    for (const auto& Row : Rows) {
        const fs::path Path = Bombs / Row.File;
        if (!fs::exists(Path)) continue;
        ++Files;
        const std::string Subject = "Metafile file \"" + Path.string() + "\"";
        TMetafile M;
        const std::string Loaded = Raised([&] { M.LoadFromFile(Path.string()); });
        switch (Row.Outcome) {
        case TOutcome::Cut: {
            EXPECT_EQ(Loaded.rfind(Subject + " is invalid: the file ends at byte ", 0), 0u)
                << Row.File << ": " << Loaded;
            const std::string Info = Raised([&] { ReadPictureInfo(Path.string()); });
            EXPECT_EQ(Info, Loaded) << Row.File;
            EXPECT_EQ(M.Width(), 0) << Row.File;
            break;
        }
        case TOutcome::TooComplex:
            EXPECT_EQ(Loaded.rfind(Subject + " is too complex to draw: ", 0), 0u)
                << Row.File << ": " << Loaded;
            EXPECT_EQ(M.Width(), 0) << Row.File;
            break;
        case TOutcome::Drawn: {
            ASSERT_EQ(Loaded, "") << Row.File;
            // Scaled down to fit DrawnSide, so that the test stays quick; mirel-cli draws the
            // whole (see the bench).
            const double Scale = std::min(1.0, double(DrawnSide) / std::max(M.Width(), M.Height()));
            TBitmap B(std::max(1, int(M.Width() * Scale)), std::max(1, int(M.Height() * Scale)),
                      pf24bit);
            EXPECT_EQ(Raised([&] { B.Canvas().StretchDraw(Rect(0, 0, B.Width(), B.Height()), M); }),
                      "")
                << Row.File;
            break;
        }
        }
    }
    EXPECT_GE(Files, 8);
}

// A drawing of Count full-picture rectangles with a two-pixel pen and Count lines across:
// dense, but what a real picture may hold.
std::vector<std::uint8_t> DenseDrawing(int Count) {
    TEmfRecorder R(1024, 1024);
    TLogPen Pen;
    Pen.Width = 2;
    Pen.Geometric = true;
    R.SelectPen(Pen);
    for (int I = 0; I < Count; ++I) {
        TLogBrush Brush;
        Brush.Color = RGB(std::uint8_t(I), 40, 200);
        R.SelectBrush(Brush);
        R.Rectangle(Rect(I % 7, I % 5, 1024 - I % 3, 1024 - I % 11));
        R.MoveTo(TPoint{0, I % 1024});
        R.LineTo(TPoint{1023, 1023 - I % 1024});
    }
    return R.Finish();
}

double MeasuredWork(const std::vector<std::uint8_t>& Emf) {
    const TMetafile M = DecodeMetafile(Emf, "dense.emf");
    TDrawWork Work(M.Width(), M.Height());
    MeterBanded(M.Width(), M.Height(), Rect(0, 0, M.Width(), M.Height()), Work,
                [&](TMetafileSink& Sink) { M.Play(Sink, Rect(0, 0, M.Width(), M.Height())); });
    return Work.Spent();
}

TEST(MetafileWork, ADenseDrawingJustUnderTheLimitDrawsAndTwiceItIsRefused) {
    // The count of shapes that comes closest under the limit, from the work of 100.
    const double Each = MeasuredWork(DenseDrawing(100)) / 100;
    const int Count = int(TDrawWork::Limit / Each * 0.97);
    const std::vector<std::uint8_t> Under = DenseDrawing(Count);
    ASSERT_LT(MeasuredWork(Under), TDrawWork::Limit);
    ASSERT_GT(MeasuredWork(Under), TDrawWork::Limit * 0.9);
    const TMetafile M = DecodeMetafile(Under, "dense.emf");
    TBitmap B(M.Width(), M.Height(), pf24bit);
    B.Canvas().Draw(0, 0, M);
    // The last rectangle drawn covers the middle.
    const std::uint8_t* Middle = B.ScanLine(512) + 3 * 300;
    EXPECT_EQ(Middle[2], std::uint8_t(Count - 1));
    EXPECT_EQ(Middle[0], 200);

    const std::string Twice = Raised([&] { DecodeMetafile(DenseDrawing(2 * Count), "dense.emf"); });
    EXPECT_EQ(Twice.rfind("Metafile file \"dense.emf\" is too complex to draw: drawing it at "
                          "1024 x 1024 pixels needs more than ",
                          0),
              0u)
        << Twice;
    // Drawing it on a canvas (the picture held already, say at another size) is refused alike.
    TMetafile Held = DecodeMetafile(DenseDrawing(Count), "dense.emf");
    TBitmap Larger(1448, 1448, pf24bit);
    EXPECT_NE(Raised([&] {
                  Larger.Canvas().StretchDraw(Rect(0, 0, 1448, 1448), Held);
              }).find(" is too complex to draw: "),
              std::string::npos);
}

// A file cut after its header says it ends, between two records: refused by the headers
// alone and by loading; the same file shortened in its header to the records it keeps, only
// the end record missing, draws.
TEST(MetafileCut, ShorterThanItsHeaderSaysIsRefusedByInfoAndLoad) {
    const fs::path Shapes = fs::path(MIREL_CORPUS) / "emf" / "lo-shapes.emf";
    if (!fs::exists(Shapes)) GTEST_SKIP() << "no corpus";
    const std::vector<std::uint8_t> Whole = FileBytes(Shapes);
    // The records up to half the file.
    std::uint32_t HeaderSize = 0;
    std::memcpy(&HeaderSize, Whole.data() + 4, 4);
    std::size_t Cut = HeaderSize;
    for (;;) {
        std::uint32_t Size = 0;
        std::memcpy(&Size, Whole.data() + Cut + 4, 4);
        if (Cut + Size > Whole.size() / 2) break;
        Cut += Size;
    }
    std::vector<std::uint8_t> Short(Whole.begin(), Whole.begin() + std::ptrdiff_t(Cut));
    const fs::path File = fs::temp_directory_path() / "mirel-cut-at-record.emf";
    {
        std::ofstream(File, std::ios::binary)
            .write(reinterpret_cast<const char*>(Short.data()), std::streamsize(Short.size()));
    }
    const std::string Expected = "Metafile file \"" + File.string() +
                                 "\" is invalid: the file ends at byte " + std::to_string(Cut) +
                                 ", its header says " + std::to_string(Whole.size());
    EXPECT_EQ(Raised([&] { ReadPictureInfo(File.string()); }), Expected);
    TPicture Picture;
    EXPECT_EQ(Raised([&] { Picture.LoadFromFile(File.string()); }), Expected);
    EXPECT_EQ(Picture.Graphic(), nullptr);

    // nBytes (offset 48) telling the length it has.
    const auto Length = std::uint32_t(Short.size());
    std::memcpy(Short.data() + 48, &Length, 4);
    const TMetafile M = DecodeMetafile(Short, "short.emf");
    EXPECT_EQ(M.Width(), DecodeMetafile(Whole, "whole.emf").Width());
    fs::remove(File);
}

// A large 24-bit picture is drawn in bands of rows, the records played once for each: the
// result is the one drawing in place on a 32-bit bitmap gives, across the bands' seams.
TEST(MetafileBands, ABandedDrawingEqualsAWholeOne) {
    // 8192 wide: 2048 rows to a band, so 2100 rows make two.
    const int W = 8192, H = 2100;
    TEmfRecorder R(W, H);
    TLogPen Pen;
    Pen.Width = 9;
    Pen.Geometric = true;
    Pen.Style = TPenStyle::Dash;
    R.SelectPen(Pen);
    TLogBrush Hatch;
    Hatch.Style = TBrushStyle::Hatched;
    Hatch.Color = RGB(200, 30, 30);
    Hatch.Hatch = THatch::DiagCross;
    R.SelectBrush(Hatch);
    R.Ellipse(Rect(100, 1900, 700, 2099));
    R.Rectangle(Rect(3000, 2040, 3100, 2060));
    TLogPen Thin;
    R.SelectPen(Thin);
    R.MoveTo(TPoint{0, 0});
    R.LineTo(TPoint{8191, 2099});
    R.SetPixel(TPoint{5, 2048}, RGB(1, 2, 3));
    const TMetafile M = DecodeMetafile(R.Finish(), "bands.emf");
    TBitmap Banded(W, H, pf24bit), Whole(W, H, pf32bit);
    Banded.Canvas().Draw(0, 0, M);
    Whole.Canvas().Draw(0, 0, M);
    int Different = 0;
    for (int Y = 0; Y < H; ++Y) {
        const std::uint8_t *A = Banded.ScanLine(Y), *B = Whole.ScanLine(Y);
        for (int X = 0; X < W; ++X)
            Different += std::memcmp(A + 3 * X, B + 4 * X, 3) != 0;
    }
    EXPECT_EQ(Different, 0);
    EXPECT_EQ(Banded.ScanLine(2048)[3 * 5 + 2], 1);
}

// A pen wider than Qt draws (32767 pixels) is drawn as wide as it allows, not as a thin line,
// and a charge that is not a number trips the work limit instead of disabling it.
TEST(MetafileWork, AWidestPenIsDrawnAndNotANumberIsRefused) {
    TEmfRecorder R(64, 64);
    TLogPen Pen;
    Pen.Width = 40000;
    Pen.Geometric = true;
    Pen.Color = RGB(255, 0, 0);
    R.SelectPen(Pen);
    R.MoveTo(TPoint{0, 32});
    R.LineTo(TPoint{63, 32});
    const TMetafile M = DecodeMetafile(R.Finish(), "wide.emf");
    TBitmap B(64, 64, pf24bit);
    B.Canvas().Draw(0, 0, M);
    for (int Y : {0, 63}) {
        EXPECT_EQ(B.ScanLine(Y)[2], 255) << "row " << Y;
        EXPECT_EQ(B.ScanLine(Y)[0], 0) << "row " << Y;
    }
    TDrawWork Work(64, 64);
    EXPECT_THROW(Work.Charge(std::numeric_limits<double>::quiet_NaN()), ETooComplex);
}

TEST(MetafileBounds, RectangleSizesSaturate) {
    const TRect Extreme = Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(Extreme.Width(), INT_MAX);
    EXPECT_EQ(Rect(INT_MAX, 0, INT_MIN, 0).Width(), INT_MIN);
    EXPECT_EQ(SaturatedAdd(INT_MAX, 1), INT_MAX);
    EXPECT_EQ(SaturatedAdd(INT_MIN, -1), INT_MIN);
}

} // namespace
