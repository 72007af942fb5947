// The eight turns and mirrors in every pixel format against the pixel mapping each one names,
// and JPEG photos shown upright by their EXIF orientation.
#include "platform/raster/Orientation.h"
#include "platform/base/Exceptions.h"
#include "platform/formats/JpegImage.h"
#include "platform/picture/PictureInfo.h"
#include "platform/raster/PixelConvert.h"
#include "tests/support/Pixels.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using namespace mirel;
using namespace mirel::test;

namespace {

// Every pixel different where the format allows: W x H with distinct palette indices, or
// distinct colours in the direct formats.
TBitmap Numbered(TPixelFormat Format, int W, int H) {
    TBitmap B(W, H, Format);
    const int Bits = BitsPerPixel(Format);
    for (int Y = 0; Y < H; ++Y) {
        std::uint8_t* Row = B.ScanLine(Y);
        for (int X = 0; X < W; ++X) {
            const unsigned N = unsigned(Y * W + X) * 2654435761u >> 8;
            if (Bits == 1) {
                const auto Bit = std::uint8_t(0x80 >> (X % 8));
                Row[X / 8] = std::uint8_t(N & 1 ? Row[X / 8] | Bit : Row[X / 8] & ~Bit);
            } else if (Bits == 4) {
                Row[X / 2] = std::uint8_t(X % 2 ? (Row[X / 2] & 0xF0) | (N & 15)
                                                : (Row[X / 2] & 0x0F) | (N & 15) << 4);
            } else {
                for (int K = 0; K < Bits / 8; ++K)
                    Row[X * Bits / 8 + K] = std::uint8_t(N >> (8 * K));
            }
        }
    }
    return B;
}

// Source pixel (x, y) of destination pixel (X, Y) for each orientation, as Orientation.h
// states it.
std::pair<int, int> SourceOf(TOrientation How, int X, int Y, int W, int H) {
    switch (How) {
    case TOrientation::Mirror:
        return {W - 1 - X, Y};
    case TOrientation::Turn180:
        return {W - 1 - X, H - 1 - Y};
    case TOrientation::Flip:
        return {X, H - 1 - Y};
    case TOrientation::Transpose:
        return {Y, X};
    case TOrientation::Turn90:
        return {Y, H - 1 - X};
    case TOrientation::Transverse:
        return {W - 1 - Y, H - 1 - X};
    case TOrientation::Turn270:
        return {W - 1 - Y, X};
    default:
        return {X, Y};
    }
}

double MeanDifference(const std::vector<std::uint32_t>& PA, const std::vector<std::uint32_t>& PB,
                      int* Max = nullptr) {
    double Sum = 0;
    int Largest = 0;
    for (std::size_t I = 0; I < PA.size(); ++I)
        for (int Shift : {0, 8, 16}) {
            const int D = std::abs(int(PA[I] >> Shift & 0xFF) - int(PB[I] >> Shift & 0xFF));
            Sum += D;
            Largest = std::max(Largest, D);
        }
    if (Max != nullptr) *Max = Largest;
    return Sum / (3.0 * double(PA.size()));
}

const std::string Corpus = MIREL_CORPUS;

TBitmap Reference(const std::string& File) {
    const QImage Image = QImage(QString::fromStdString(File)).convertToFormat(QImage::Format_RGB32);
    TBitmap B(Image.width(), Image.height(), pf32bit);
    for (int Y = 0; Y < Image.height(); ++Y)
        std::memcpy(B.ScanLine(Y), Image.constScanLine(Y), std::size_t(Image.width()) * 4);
    return B;
}

} // namespace

// Sizes around the 4 x 4 blocks and 64-pixel tiles of the quarter turns, and odd widths for
// the bit and nibble formats; the palette goes along.
TEST(Orientation, EveryOrientationMovesEveryPixelWhereItSays) {
    for (TPixelFormat Format : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
        for (auto [W, H] : {std::pair{1, 1}, {13, 7}, {70, 67}}) {
            const TBitmap S = Numbered(Format, W, H);
            const auto SP = Pixels(S);
            for (int N = 1; N <= 8; ++N) {
                SCOPED_TRACE(std::to_string(BitsPerPixel(Format)) + "-bit " + std::to_string(W) +
                             "x" + std::to_string(H) + " orientation " + std::to_string(N));
                const auto How = TOrientation(N);
                const TBitmap D = Oriented(S, How);
                const bool Quarter = N >= 5;
                ASSERT_EQ(D.Width(), Quarter ? H : W);
                ASSERT_EQ(D.Height(), Quarter ? W : H);
                ASSERT_EQ(D.PixelFormat(), Format);
                EXPECT_EQ(D.Palette().Count(), S.Palette().Count());
                const auto DP = Pixels(D);
                int Wrong = 0;
                for (int Y = 0; Y < D.Height(); ++Y)
                    for (int X = 0; X < D.Width(); ++X) {
                        const auto [SX, SY] = SourceOf(How, X, Y, W, H);
                        Wrong += DP[std::size_t(Y * D.Width() + X)] != SP[std::size_t(SY * W + SX)];
                    }
                EXPECT_EQ(Wrong, 0);
            }
        }
    }
}

// What a test note knows: the orientations its pixels went through, composed.
struct TWayNote : TOrientableNote {
    explicit TWayNote(TOrientation W) : Way(W) {}
    std::shared_ptr<const TOrientableNote> After(TOrientation How) const override {
        return std::make_shared<const TWayNote>(Composed(Way, How));
    }
    TOrientation Way;
};

// Two orientations one after the other are the one Composed names, for all 64 pairs; a note
// that follows turns is handed on composed, one that does not is left behind.
TEST(Orientation, TwoOrientationsComposeIntoOne) {
    struct TPlain : TBitmap::TPixelNote {};
    const TBitmap S = Numbered(pf24bit, 5, 3);
    for (int A = 1; A <= 8; ++A) {
        TBitmap First = Oriented(S, TOrientation(A));
        First.SetNote(std::make_shared<const TWayNote>(TOrientation(A)));
        First.SetNote(std::make_shared<const TPlain>());
        for (int B = 1; B <= 8; ++B) {
            SCOPED_TRACE(std::to_string(A) + " then " + std::to_string(B));
            const TOrientation C = Composed(TOrientation(A), TOrientation(B));
            const TBitmap Twice = Oriented(First, TOrientation(B));
            EXPECT_EQ(Pixels(Twice), Pixels(Oriented(S, C)));
            ASSERT_NE(Twice.NoteOf<TWayNote>(), nullptr);
            EXPECT_EQ(Twice.NoteOf<TWayNote>()->Way, C);
            EXPECT_EQ(Twice.NoteOf<TPlain>() != nullptr, B == 1);
        }
    }
}

// The eight photos of one landscape (each with its number drawn in the middle), each stored
// so that its orientation tag shows it upright: all come out close to the first one (separate
// encodings, one of them rescaled, differ by about 3 on average), while a picture mirrored
// either way differs by more than 20; headers alone give the upright size.
TEST(Orientation, ExifPhotosAreShownUpright) {
    if (!std::filesystem::exists(Corpus + "/exif/Landscape_1.jpg"))
        GTEST_SKIP() << "no corpus at " << Corpus;
    TJPEGImage Upright;
    Upright.LoadFromFile(Corpus + "/exif/Landscape_1.jpg");
    ASSERT_EQ(Upright.Width(), 1800);
    ASSERT_EQ(Upright.Height(), 1200);
    const auto UprightPixels = Pixels(Upright.Bitmap());
    for (int N = 1; N <= 8; ++N) {
        const std::string File = Corpus + "/exif/Landscape_" + std::to_string(N) + ".jpg";
        SCOPED_TRACE(File);
        const TJpegInfo Info = ReadJpegFileInfo(File);
        EXPECT_EQ(Info.Orientation, N);
        EXPECT_EQ(Info.Width, 1800);
        EXPECT_EQ(Info.Height, 1200);
        const TPictureInfo Shown = ReadPictureInfo(File);
        EXPECT_EQ(Shown.Width, 1800);
        EXPECT_EQ(Shown.Height, 1200);
        TJPEGImage Jpeg;
        Jpeg.LoadFromFile(File);
        ASSERT_EQ(Jpeg.Width(), 1800);
        ASSERT_EQ(Jpeg.Height(), 1200);
        EXPECT_LE(MeanDifference(Pixels(Jpeg.Bitmap()), UprightPixels), 5.0);
        for (TOrientation Wrong : {TOrientation::Mirror, TOrientation::Flip})
            EXPECT_GT(MeanDifference(Pixels(Oriented(Jpeg.Bitmap(), Wrong)), UprightPixels), 20.0);
    }
}

// Against the corpus's references for these photos, made at check time by Pillow (decoding,
// then ImageOps.exif_transpose) with the corpus's lossy tolerance: mean difference at most
// 1.5, none above 40. Skipped without Pillow.
TEST(Orientation, ExifPhotosMatchPillowsUprightDecoding) {
    if (!std::filesystem::exists(Corpus + "/exif/Landscape_1.jpg"))
        GTEST_SKIP() << "no corpus at " << Corpus;
    if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Pillow is not installed";
    const std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / ("mirel-exif-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    const std::string Command =
        "/usr/bin/python3 -c \"import sys; from PIL import Image, ImageOps\n"
        "for n in range(1, 9): open(sys.argv[2] + '/%d.rgb' % n, 'wb').write(ImageOps."
        "exif_transpose(Image.open(sys.argv[1] + '/exif/Landscape_%d.jpg' % n)).convert('RGB')."
        "tobytes())\" '" +
        Corpus + "' '" + Dir.string() + "'";
    ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
    for (int N = 1; N <= 8; ++N) {
        SCOPED_TRACE(N);
        TJPEGImage Jpeg;
        Jpeg.LoadFromFile(Corpus + "/exif/Landscape_" + std::to_string(N) + ".jpg");
        std::ifstream In(Dir / (std::to_string(N) + ".rgb"), std::ios::binary);
        const std::vector<std::uint8_t> Raw{std::istreambuf_iterator<char>(In), {}};
        std::vector<std::uint32_t> Ref;
        for (std::size_t I = 0; I + 2 < Raw.size(); I += 3)
            Ref.push_back(std::uint32_t(Raw[I]) << 16 | std::uint32_t(Raw[I + 1]) << 8 |
                          Raw[I + 2]);
        ASSERT_EQ(Ref.size(), 1800u * 1200u);
        int Max = 0;
        EXPECT_LE(MeanDifference(Pixels(Jpeg.Bitmap()), Ref, &Max), 1.5);
        EXPECT_LE(Max, 40);
    }
    std::filesystem::remove_all(Dir);
}

// Orientation values outside 1..8 show the photo as stored; a well-formed 3 turns it. Against
// the corpus's reference decodings (lossy: mean difference at most 1.5, at most 40).
TEST(Orientation, UndefinedExifValuesLeaveThePhotoAsStored) {
    if (!std::filesystem::exists(Corpus + "/bad/exif")) GTEST_SKIP() << "no corpus at " << Corpus;
    for (const char* Name : {"exif-orientation-0.jpg", "exif-orientation-3.jpg"}) {
        SCOPED_TRACE(Name);
        TJPEGImage Jpeg;
        Jpeg.LoadFromFile(Corpus + "/bad/exif/" + Name);
        const TBitmap Ref = Reference(Corpus + "/expected/bad/exif/" + Name + ".ref.png");
        ASSERT_EQ(Jpeg.Width(), Ref.Width());
        ASSERT_EQ(Jpeg.Height(), Ref.Height());
        int Max = 0;
        EXPECT_LE(MeanDifference(Pixels(Jpeg.Bitmap()), Pixels(Ref), &Max), 1.5);
        EXPECT_LE(Max, 40);
    }
    TJPEGImage Nine, Zero;
    Nine.LoadFromFile(Corpus + "/bad/exif/exif-orientation-9.jpg");
    Zero.LoadFromFile(Corpus + "/bad/exif/exif-orientation-0.jpg");
    EXPECT_EQ(ReadJpegFileInfo(Corpus + "/bad/exif/exif-orientation-9.jpg").Orientation, 1);
    EXPECT_EQ(Pixels(Nine.Bitmap()), Pixels(Zero.Bitmap()));
}
