// Saving as PNG, WebP and TIFF through the one extension table: every pixel format reads back
// with every pixel's colour, palette pictures stay palette files where the format has them,
// failures write nothing, and other programs read the files the same way.
#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
#include "platform/formats/JpegImage.h"
#include "platform/picture/Picture.h"
#include "platform/raster/PixelConvert.h"
#include "tests/support/Pixels.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <unistd.h>
#include <utility>

using namespace mirel;
using namespace mirel::test;
namespace fs = std::filesystem;

namespace {

class LosslessSave : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::temp_directory_path() / ("mirel-lossless-" + std::to_string(::getpid()));
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }
    std::string Path(const std::string& Name) const { return (Dir / Name).string(); }
    fs::path Dir;
};

std::vector<std::uint8_t> Bytes(const std::string& File) {
    std::ifstream In(File, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), {}};
}

// 13 x 7: odd widths put the last pixels of 1- and 4-bit rows in the middle of a byte. Palette
// pictures use colours that are neither grey nor a default palette, and every index.
TBitmap Fixture(TPixelFormat Format, int W = 13, int H = 7) {
    TBitmap B(W, H, Format);
    if (IsPaletteFormat(Format)) {
        const int Count = 1 << BitsPerPixel(Format);
        std::vector<TPaletteEntry> Entries;
        for (int I = 0; I < Count; ++I)
            Entries.push_back(
                {std::uint8_t(255 - I), std::uint8_t(I * 7 % 256), std::uint8_t(40 + I / 2), 0});
        B.SetPalette(HPALETTE(std::move(Entries)));
        for (int Y = 0; Y < H; ++Y) {
            std::uint8_t* Row = B.ScanLine(Y);
            for (int X = 0; X < W; ++X) {
                const unsigned I = unsigned(X * 5 + Y * 3) % unsigned(Count);
                if (Format == pf8bit) {
                    Row[X] = std::uint8_t(I);
                } else if (Format == pf4bit) {
                    Row[X / 2] = std::uint8_t(X % 2 ? (Row[X / 2] & 0xF0) | I
                                                    : (Row[X / 2] & 0x0F) | (I << 4));
                } else {
                    const auto Bit = std::uint8_t(0x80 >> (X % 8));
                    Row[X / 8] = std::uint8_t(I ? Row[X / 8] | Bit : Row[X / 8] & ~Bit);
                }
            }
        }
        return B;
    }
    std::vector<TPackedPixel> Row(static_cast<std::size_t>(W));
    for (int Y = 0; Y < H; ++Y) {
        for (int X = 0; X < W; ++X)
            Row[std::size_t(X)] = PackedRgb(std::uint8_t(X * 19 + Y * 37), std::uint8_t(X * 53),
                                            std::uint8_t(Y * 36));
        PackRow(Row.data(), W, Format, B.ScanLine(Y));
    }
    return B;
}

// Every pixel of a file as Qt's own readers decode it, as 0x00RRGGBB.
std::vector<std::uint32_t> QtPixels(const std::string& File, QImage::Format* Stored = nullptr) {
    QImageReader Reader(QString::fromStdString(File));
    const QImage Image = Reader.read();
    if (Stored != nullptr) *Stored = Image.format();
    std::vector<std::uint32_t> Out;
    const QImage Rgb = Image.convertToFormat(QImage::Format_RGB32);
    for (int Y = 0; Y < Rgb.height(); ++Y)
        for (int X = 0; X < Rgb.width(); ++X)
            Out.push_back(Rgb.pixel(X, Y) & 0xFFFFFF);
    return Out;
}

// Palette pictures Qt's writers treat apart: black and white (the default 1-bit palette), the
// 256 greys in order (a greyscale file), and a palette shorter than the indices used (the
// indices past its end are black).
TBitmap PaletteCase(int Case) {
    TBitmap B(13, 7, Case == 0 ? pf1bit : pf8bit);
    std::vector<TPaletteEntry> Entries;
    for (int I = 0; I < (Case == 1 ? 256 : 5); ++I)
        Entries.push_back(Case == 1
                              ? TPaletteEntry{std::uint8_t(I), std::uint8_t(I), std::uint8_t(I), 0}
                              : TPaletteEntry{200, std::uint8_t(I * 50), 9, 0});
    if (Case != 0) B.SetPalette(HPALETTE(std::move(Entries)));
    for (int Y = 0; Y < 7; ++Y)
        for (int X = 0; X < (Case == 0 ? 2 : 13); ++X)
            B.ScanLine(Y)[X] = std::uint8_t(Case == 0 ? 0x5A + Y : X * 20 % (Case == 1 ? 256 : 9));
    return B;
}

std::vector<std::pair<std::string, TBitmap>> SaveCases() {
    std::vector<std::pair<std::string, TBitmap>> Cases;
    for (TPixelFormat F : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit})
        Cases.emplace_back(std::to_string(BitsPerPixel(F)) + "-bit", Fixture(F));
    Cases.emplace_back("black and white", PaletteCase(0));
    Cases.emplace_back("grey ramp", PaletteCase(1));
    Cases.emplace_back("short palette", PaletteCase(2));
    return Cases;
}

} // namespace

// Save and read back: the same colours everywhere, for each extension (any letter case) and
// pixel format; read by the program's own reader where it has one for the kind. WebP photos
// are lossless when asked (the lossless choice).
TEST_F(LosslessSave, EveryPixelFormatReadsBackWithItsColours) {
    TSaveOptions Lossless;
    Lossless.Lossless = true;
    for (const char* Ext : {".png", ".webp", ".tif", ".TIFF"}) {
        for (const auto& [Name, B] : SaveCases()) {
            const std::string File = Path(std::string("p") + Ext);
            SCOPED_TRACE(Name + " " + Ext);
            ASSERT_TRUE(SavePictureFile(File, &B, nullptr, Lossless));
            QImage::Format Stored;
            EXPECT_EQ(QtPixels(File, &Stored), Pixels(B));
            const bool Palette = IsPaletteFormat(B.PixelFormat()) && std::string(Ext) != ".webp";
            EXPECT_EQ(Stored == QImage::Format_Indexed8 || Stored == QImage::Format_Mono ||
                          Stored == QImage::Format_Grayscale8,
                      Palette)
                << Stored;
            if (GraphicForExtension(LowerExtension(File)) != nullptr) {
                TPicture Back;
                Back.LoadFromFile(File);
                EXPECT_EQ(Pixels(DrawnBitmap(*Back.Graphic())), Pixels(B));
            }
        }
    }
}

// The headers of the files written: a 1-bit picture is a 1-bit palette PNG, 4- and 8-bit
// ones 8-bit palette PNGs; WebP asked to be lossless is the lossless kind (VP8L).
TEST_F(LosslessSave, FilesAreOfTheLosslessKinds) {
    const struct {
        TPixelFormat Format;
        int Depth, ColourType;
    } Png[] = {{pf1bit, 1, 3}, {pf4bit, 8, 3}, {pf8bit, 8, 3}, {pf24bit, 8, 2}, {pf32bit, 8, 2}};
    for (const auto& C : Png) {
        const TBitmap B = Fixture(C.Format);
        ASSERT_TRUE(SavePictureFile(Path("a.png"), &B, nullptr));
        const auto Data = Bytes(Path("a.png"));
        ASSERT_GT(Data.size(), 26u);
        EXPECT_EQ(Data[24], C.Depth) << int(C.Format);
        EXPECT_EQ(Data[25], C.ColourType) << int(C.Format);
    }
    const TBitmap B = Fixture(pf24bit);
    TSaveOptions Lossless;
    Lossless.Lossless = true;
    ASSERT_TRUE(SavePictureFile(Path("a.webp"), &B, nullptr, Lossless));
    const auto Webp = Bytes(Path("a.webp"));
    ASSERT_GT(Webp.size(), 16u);
    EXPECT_EQ(std::string(Webp.begin() + 12, Webp.begin() + 16), "VP8L");
}

// What is written when the picture is not a bitmap: a JPEG image's picture, or a drawing on
// white, like every bitmap format; the baseline bitmap when one is given.
TEST_F(LosslessSave, TheBitmapWrittenIsTheOneTheOtherFormatsWrite) {
    const TBitmap Base = Fixture(pf24bit);
    TJPEGImage Jpeg;
    Jpeg.Assign(Base);
    ASSERT_TRUE(SavePictureFile(Path("j.png"), &Jpeg, nullptr));
    EXPECT_EQ(QtPixels(Path("j.png")), Pixels(Jpeg.Bitmap()));
    ASSERT_TRUE(SavePictureFile(Path("b.png"), &Jpeg, &Base));
    EXPECT_EQ(QtPixels(Path("b.png")), Pixels(Base));
}

// A writer that fails leaves the old file as it was and nothing beside it; an extension no
// row writes writes nothing, and the list of extensions names the new ones.
TEST_F(LosslessSave, FailuresWriteNothing) {
    const std::string Existing = Path("old.webp");
    std::ofstream(Existing) << "keep me";
    // WebP stops at 16383 pixels a side.
    const TBitmap Wide(16384, 1, pf8bit);
    try {
        SavePictureFile(Existing, &Wide, nullptr);
        ADD_FAILURE() << "a 16384-pixel-wide WebP was written";
    } catch (const EInvalidGraphic& E) {
        EXPECT_NE(E.Message().find("Cannot write \"" + Existing + "\" as WebP: "),
                  std::string::npos)
            << E.Message();
    }
    const TBitmap Empty;
    EXPECT_THROW(SavePictureFile(Path("empty.png"), &Empty, nullptr), EInvalidGraphic);
    const TBitmap B = Fixture(pf24bit);
    EXPECT_THROW(SavePictureFile(Path("missing/a.tif"), &B, nullptr), EFCreateError);
    EXPECT_FALSE(SavePictureFile(Path("a.xyz"), &B, nullptr));
    EXPECT_FALSE(SavePictureFile(Path("noextension"), &B, nullptr));
    std::vector<std::string> Names;
    for (const auto& E : fs::directory_iterator(Dir))
        Names.push_back(E.path().filename().string());
    EXPECT_EQ(Names, std::vector<std::string>{"old.webp"});
    EXPECT_EQ(Bytes(Existing), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_EQ(SavableExtensions(),
              ".bmp, .jpg, .jpeg, .ico, .emf, .wmf, .png, .tif, .tiff, .webp, .avif, .jxl");
}

// The JPEG quality: lower is smaller; unset, a JPEG image is written as the bytes it holds,
// set, it is encoded anew.
TEST_F(LosslessSave, JpegQualityChoosesTheEncoding) {
    const TBitmap Big = Fixture(pf24bit, 64, 64);
    auto SizeAt = [&](std::optional<int> Quality) {
        TSaveOptions Options;
        Options.JpegQuality = Quality;
        EXPECT_TRUE(SavePictureFile(Path("q.jpg"), &Big, nullptr, Options));
        return fs::file_size(Path("q.jpg"));
    };
    EXPECT_EQ(SizeAt(std::nullopt), SizeAt(90));
    EXPECT_LT(SizeAt(20), SizeAt(90));
    EXPECT_LT(SizeAt(90), SizeAt(100));
    EXPECT_THROW(SizeAt(0), ERangeError);

    TJPEGImage Jpeg;
    Jpeg.SetCompressionQuality(100);
    Jpeg.Assign(Big);
    Jpeg.SaveToFile(Path("held.jpg"));
    ASSERT_TRUE(SavePictureFile(Path("same.jpg"), &Jpeg, nullptr));
    EXPECT_EQ(Bytes(Path("same.jpg")), Bytes(Path("held.jpg")));
    TSaveOptions Low;
    Low.JpegQuality = 20;
    ASSERT_TRUE(SavePictureFile(Path("low.jpg"), &Jpeg, nullptr, Low));
    EXPECT_LT(fs::file_size(Path("low.jpg")), fs::file_size(Path("held.jpg")));
}

// Other programs read the files with the same colours: ImageMagick and Pillow where they are
// installed (the test is skipped without either), each in one process for all files. The files
// are saved with the lossless choice, since WebP photos are otherwise lossy.
TEST_F(LosslessSave, OtherProgramsReadTheSameColours) {
    struct TPeer {
        const char* Name;
        std::string Command; // run in Dir; writes NAME.rgb (8-bit RGB) for every NAME.EXT
    };
    std::vector<TPeer> Peers;
    if (std::system("mogrify -version >/dev/null 2>&1") == 0)
        Peers.push_back({"ImageMagick", "mogrify -format rgb -depth 8 *.png *.webp *.tif"});
    if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0)
        Peers.push_back({"Pillow",
                         "/usr/bin/python3 -c \"import glob; from PIL import Image\n"
                         "for f in glob.glob('*.*'): open(f.rsplit('.', 1)[0] + "
                         "'.rgb', 'wb').write(Image.open(f).convert('RGB').tobytes())\""});
    if (Peers.empty()) GTEST_SKIP() << "neither ImageMagick nor Pillow is installed";
    const TPixelFormat Formats[] = {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit};
    auto Name = [](const char* Ext, TPixelFormat Format) {
        return "peer" + std::to_string(int(Format)) + "-" + std::string(Ext + 1);
    };
    for (const TPeer& Peer : Peers) {
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        for (const char* Ext : {".png", ".webp", ".tif"})
            for (TPixelFormat Format : Formats) {
                const TBitmap B = Fixture(Format);
                TSaveOptions Lossless;
                Lossless.Lossless = true;
                ASSERT_TRUE(
                    SavePictureFile(Path(Name(Ext, Format) + Ext), &B, nullptr, Lossless));
            }
        const std::string Command = "cd '" + Dir.string() + "' && " + Peer.Command;
        ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
        for (const char* Ext : {".png", ".webp", ".tif"})
            for (TPixelFormat Format : Formats) {
                SCOPED_TRACE(std::string(Peer.Name) + " " + Name(Ext, Format) + Ext);
                const auto Raw = Bytes(Path(Name(Ext, Format) + ".rgb"));
                std::vector<std::uint32_t> Read;
                for (std::size_t I = 0; I + 2 < Raw.size(); I += 3)
                    Read.push_back(std::uint32_t(Raw[I]) << 16 | std::uint32_t(Raw[I + 1]) << 8 |
                                   Raw[I + 2]);
                EXPECT_EQ(Read, Pixels(Fixture(Format)));
            }
    }
}
