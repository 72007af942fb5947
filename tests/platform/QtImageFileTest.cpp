// Pictures read through Qt's image plugins: every corpus row of PNG, GIF, TIFF, WebP, TGA,
// PNM, XBM and XPM against its reference decoding, every damaged file refused with its kind
// and name, transparency laid on white, 16-bit rounding, and the headers read alone.
#include "platform/formats/QtImageFile.h"
#include "platform/base/Exceptions.h"
#include "platform/picture/Picture.h"
#include "platform/picture/PictureInfo.h"
#include "tests/platform/CorpusManifest.h"
#include "tests/support/Pixels.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <tiffio.h>

using namespace mirel;
using mirel::test::Corpus;
using mirel::test::CorpusCases;
using mirel::test::Pixels;

namespace {

constexpr std::initializer_list<const char*> GoodFolders = {"png/", "gif/", "tiff/", "webp/",
                                                            "other/"};
constexpr std::initializer_list<const char*> BadFolders = {"bad/png/", "bad/gif/", "bad/tiff/",
                                                           "bad/webp/", "bad/other/"};

bool HaveCorpus() {
    return std::filesystem::exists(Corpus / "MANIFEST.md");
}

std::vector<std::uint8_t> Bytes(const QByteArray& A) {
    return {A.begin(), A.end()};
}

// Lossless, for the formats that have a choice.
std::vector<std::uint8_t> Encoded(const QImage& Image, const char* Format) {
    QByteArray Out;
    QBuffer Buffer(&Out);
    Buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(Image.save(&Buffer, Format, 100));
    return Bytes(Out);
}

// How far the picture may be from its reference: "tolerance N", or a lossy row's mean and
// maximum; exact otherwise.
struct TTolerance {
    double Mean = 0;
    int Max = 0;
};

TTolerance ToleranceOf(const std::string& Expected) {
    TTolerance T;
    if (auto At = Expected.find("tolerance "); At != std::string::npos)
        T.Max = std::atoi(Expected.c_str() + At + 10);
    if (auto At = Expected.find("mean difference <= "); At != std::string::npos) {
        T.Mean = std::atof(Expected.c_str() + At + 19);
        T.Max = std::atoi(Expected.c_str() + Expected.find("max <= ") + 7);
    }
    return T;
}

// Compares with the reference decoding, channel by channel.
void ExpectLikeReference(const TBitmap& B, const std::string& File, const TTolerance& T) {
    const std::string RefName = (Corpus / "expected" / (File + ".ref.png")).string();
    QImage Ref(QString::fromStdString(RefName));
    ASSERT_FALSE(Ref.isNull()) << RefName;
    Ref.convertTo(QImage::Format_RGB32);
    ASSERT_EQ(B.Width(), Ref.width());
    ASSERT_EQ(B.Height(), Ref.height());
    const std::vector<std::uint32_t> Got = Pixels(B);
    long long Sum = 0;
    int Max = 0;
    for (int Y = 0; Y < Ref.height(); ++Y)
        for (int X = 0; X < Ref.width(); ++X) {
            const QRgb R = Ref.pixel(X, Y);
            const std::uint32_t P = Got[std::size_t(Y) * std::size_t(B.Width()) + std::size_t(X)];
            const int D[3] = {std::abs(int(P >> 16 & 0xFF) - qRed(R)),
                              std::abs(int(P >> 8 & 0xFF) - qGreen(R)),
                              std::abs(int(P & 0xFF) - qBlue(R))};
            for (int C : D) {
                Sum += C;
                Max = std::max(Max, C);
            }
        }
    const double Mean = double(Sum) / (3.0 * Ref.width() * Ref.height());
    EXPECT_LE(Max, T.Max) << "mean " << Mean;
    EXPECT_LE(Mean, T.Mean > 0 ? T.Mean : T.Max) << "max " << Max;
}

int BitsOf(const TBitmap& B) {
    return B.BitCount();
}

} // namespace

TEST(QtImageFile, ValidCorpusRowsOpenWithTheReferencePixels) {
    if (!HaveCorpus()) GTEST_SKIP() << "no corpus at " << MIREL_CORPUS;
    const auto Rows = CorpusCases(GoodFolders);
    ASSERT_GE(Rows.size(), 130u);
    int Opened = 0;
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.File + ": " + Row.Expected);
        const std::string Name = (Corpus / Row.File).string();
        TPicture Picture;
        if (!Row.Expected.starts_with("valid")) {
            // Questionable: opened like a valid file, or refused naming the file.
            try {
                Picture.LoadFromFile(Name);
            } catch (const Exception& E) {
                EXPECT_NE(E.Message().find("file \"" + Name + "\" is invalid: "), std::string::npos)
                    << E.Message();
                continue;
            }
        } else {
            ASSERT_NO_THROW(Picture.LoadFromFile(Name));
        }
        auto* B = dynamic_cast<TBitmap*>(Picture.Graphic());
        ASSERT_NE(B, nullptr) << "opens as a bitmap";
        int W = 0, H = 0;
        std::sscanf(Row.Expected.c_str() + Row.Expected.find(": ") + 2, "%d x %d", &W, &H);
        EXPECT_EQ(B->Width(), W);
        EXPECT_EQ(B->Height(), H);
        ExpectLikeReference(*B, Row.File, ToleranceOf(Row.Expected));
        // The headers alone give what the load gave.
        const TPictureInfo Info = ReadPictureInfo(Name);
        EXPECT_EQ(Info.Width, B->Width());
        EXPECT_EQ(Info.Height, B->Height());
        EXPECT_EQ(Info.BitCount, BitsOf(*B));
        ++Opened;
    }
    EXPECT_GE(Opened, 130);
}

TEST(QtImageFile, DamagedCorpusRowsAreRefusedNamingKindAndFile) {
    if (!HaveCorpus()) GTEST_SKIP() << "no corpus at " << MIREL_CORPUS;
    const auto Rows = CorpusCases(BadFolders);
    ASSERT_GE(Rows.size(), 50u);
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.File + ": " + Row.Expected);
        const std::string Name = (Corpus / Row.File).string();
        const std::string Folder = Row.File.substr(4, Row.File.find('/', 4) - 4);
        const char* Kind = Folder == "png"              ? "PNG"
                           : Folder == "gif"            ? "GIF"
                           : Folder == "tiff"           ? "TIFF"
                           : Folder == "webp"           ? "WebP"
                           : Row.File.ends_with(".tga") ? "TGA"
                           : Row.File.ends_with(".xpm") ? "XPM"
                                                        : "PNM";
        TPicture Picture;
        try {
            Picture.LoadFromFile(Name);
            EXPECT_TRUE(Row.Expected.starts_with("questionable")) << "an invalid file opened";
            EXPECT_NE(Picture.Graphic(), nullptr);
        } catch (const EOutOfMemory& E) {
            EXPECT_NE(E.Message().find(std::string(Kind) + " file \"" + Name + "\" is too large"),
                      std::string::npos)
                << E.Message();
            EXPECT_EQ(Picture.Graphic(), nullptr);
        } catch (const EInvalidGraphic& E) {
            EXPECT_NE(E.Message().find(std::string(Kind) + " file \"" + Name + "\" is invalid: "),
                      std::string::npos)
                << E.Message();
            EXPECT_EQ(Picture.Graphic(), nullptr);
        }
    }
}

// Truncations and damage the plugins would half-decode, and the bombs, with their reasons.
TEST(QtImageFile, CutShortDamagedAndHugeFilesGiveTheirReason) {
    if (!HaveCorpus()) GTEST_SKIP() << "no corpus at " << MIREL_CORPUS;
    const struct {
        const char* File;
        const char* Reason;
    } Cases[] = {
        {"bad/png/png-trunc-half.png", "PNG file \"bad/png/png-trunc-half.png\" is invalid: "},
        {"bad/png/xcsn0g01.png", "is invalid: "},
        {"bad/png/png-bomb-30000x30000-1bit.png", "is too large: 30000 x 30000"},
        {"bad/tiff/tiff-bomb-30000x30000-1bit.tif", "is too large: 30000 x 30000"},
        {"bad/gif/gif-65535x65535.gif", "is too large: 65535 x 65535"},
        {"bad/tiff/tiff-compression-99.tif", "is invalid: "},
        {"bad/tiff/tiff-strip-offset-past-end.tif", "is invalid: "},
        {"bad/other/ppm-trunc-half.ppm", "PNM file \"bad/other/ppm-trunc-half.ppm\" is invalid"},
        {"bad/other/xpm-trunc-half.xpm", "XPM file \"bad/other/xpm-trunc-half.xpm\" is invalid"},
        {"bad/gif/gif-magic-JIF.gif", "GIF file \"bad/gif/gif-magic-JIF.gif\" is invalid: "},
        {"bad/webp/webp-lossless-trunc-half.webp", "is invalid: "},
        {"other/coffee200-rle-pil.tga", "is invalid: run-length encoded TGA"},
    };
    // A PNG whose header claims 16384 x 16384 colour pixels over a few bytes of data.
    QImage Small(1, 1, QImage::Format_RGB32);
    Small.fill(Qt::red);
    std::vector<std::uint8_t> Lying = Encoded(Small, "png");
    Lying[18] = Lying[22] = 0x40; // width and height 0x4000, big-endian
    Lying[19] = Lying[23] = 0;
    std::uint32_t Crc = 0xFFFFFFFF; // of "IHDR" and its 13 bytes
    for (std::size_t I = 12; I < 29; ++I) {
        Crc ^= Lying[I];
        for (int Bit = 0; Bit < 8; ++Bit)
            Crc = Crc >> 1 ^ (0xEDB88320u & (0u - (Crc & 1)));
    }
    Crc = ~Crc;
    for (int I = 0; I < 4; ++I)
        Lying[std::size_t(29 + I)] = std::uint8_t(Crc >> (24 - 8 * I));
    try {
        DecodeQtImage(Lying, "lying.png");
        ADD_FAILURE() << "opened";
    } catch (const EInvalidGraphic& E) {
        EXPECT_NE(E.Message().find("cannot hold a picture of 16384 x 16384"), std::string::npos)
            << E.Message();
    }
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.File);
        std::ifstream In(Corpus / Case.File, std::ios::binary);
        const std::vector<std::uint8_t> Data{std::istreambuf_iterator<char>(In), {}};
        try {
            DecodeQtImage(Data, Case.File);
            ADD_FAILURE() << "opened";
        } catch (const Exception& E) {
            EXPECT_NE(E.Message().find(Case.Reason), std::string::npos) << E.Message();
        }
    }
}

// Truncated is damaged for every kind: cut anywhere in its data, a file is refused, never
// shown with a blank remainder (Qt's GIF and XBM readers would show one).
TEST(QtImageFile, AFileCutShortAnywhereIsRefused) {
    if (!HaveCorpus()) GTEST_SKIP() << "no corpus at " << MIREL_CORPUS;
    for (const char* File :
         {"png/basi6a08.png", "png/oi9n2c16.png", "gif/coffee200-256colours.gif",
          "gif/anim2-local-colour-tables.gif", "tiff/coffee200-lzw.tif", "tiff/coffee200-tiled.tif",
          "tiff/coffee200-palette.tif", "webp/lossless4.webp", "webp/test-nostrong.webp",
          "other/coffee200-raw-pil.tga", "other/coffee200-p6-16bit.ppm", "other/astro064-p4.pbm",
          "other/astro064.xbm", "other/astro064-32colours.xpm"}) {
        std::ifstream In(Corpus / File, std::ios::binary);
        const std::vector<std::uint8_t> Data{std::istreambuf_iterator<char>(In), {}};
        for (int Percent : {10, 50, 90, 95, 99}) {
            SCOPED_TRACE(std::string(File) + " cut at " + std::to_string(Percent) + "%");
            const std::vector<std::uint8_t> Cut(
                Data.begin(),
                Data.begin() + std::ptrdiff_t(Data.size() * std::size_t(Percent) / 100));
            EXPECT_THROW(DecodeQtImage(Cut, File), EInvalidGraphic);
        }
    }
}

// Opacity as icons and metafiles show it: c * a / 255 + 255 - a, rounded.
TEST(QtImageFile, TransparencyIsLaidOnWhite) {
    QImage Argb(3, 1, QImage::Format_ARGB32);
    Argb.setPixel(0, 0, qRgba(255, 0, 0, 0));
    Argb.setPixel(1, 0, qRgba(0, 0, 200, 128));
    Argb.setPixel(2, 0, qRgba(10, 20, 30, 255));
    for (const char* Format : {"png", "webp", "tiff"}) {
        SCOPED_TRACE(Format);
        const TBitmap B = DecodeQtImage(Encoded(Argb, Format), std::string("a.") + Format);
        EXPECT_EQ(B.PixelFormat(), pf24bit);
        EXPECT_EQ(Pixels(B), (std::vector<std::uint32_t>{0xFFFFFF, 0x7F7FE3, 0x0A141E}));
    }
    // A palette picture stays one: its colours are laid on white instead of its pixels.
    QImage Indexed(2, 1, QImage::Format_Indexed8);
    Indexed.setColorTable({qRgba(0, 255, 0, 0), qRgba(0, 0, 255, 255)});
    Indexed.setPixel(0, 0, 0);
    Indexed.setPixel(1, 0, 1);
    const TBitmap P = DecodeQtImage(Encoded(Indexed, "png"), "p.png");
    EXPECT_EQ(P.PixelFormat(), pf8bit);
    EXPECT_EQ(Pixels(P), (std::vector<std::uint32_t>{0xFFFFFF, 0x0000FF}));
    // A GIF's transparent index: 2 x 1, palette red and green, green transparent.
    const std::vector<std::uint8_t> Gif = {
        'G', 'I', 'F',  '8', '9',  'a',  2, 0, 1, 0,    0x80, 0, 0,    0xFF, 0,
        0,   0,   0xFF, 0,   0x21, 0xF9, 4, 1, 0, 0,    1,    0, 0x2C, 0,    0,
        0,   0,   2,    0,   1,    0,    0, 2, 2, 0x44, 0x0A, 0, 0x3B};
    EXPECT_EQ(Pixels(DecodeQtImage(Gif, "t.gif")),
              (std::vector<std::uint32_t>{0xFF0000, 0xFFFFFF}));
}

// The first frame of an animation; the corpus's animations are checked against their
// references above, this one shows that a later frame is not what is taken.
TEST(QtImageFile, AnAnimationOpensAtItsFirstFrame) {
    if (!HaveCorpus()) GTEST_SKIP() << "no corpus at " << MIREL_CORPUS;
    const std::string Name = (Corpus / "gif/anim3-coffee.gif").string();
    TPicture Picture;
    Picture.LoadFromFile(Name);
    QImageReader Reader(QString::fromStdString(Name));
    QImage First = Reader.read(), Second = Reader.read();
    ASSERT_FALSE(Second.isNull());
    Second.convertTo(QImage::Format_RGB32);
    First.convertTo(QImage::Format_RGB32);
    const auto Got = Pixels(static_cast<const TBitmap&>(*Picture.Graphic()));
    std::size_t SameAsFirst = 0, SameAsSecond = 0;
    for (int Y = 0; Y < First.height(); ++Y)
        for (int X = 0; X < First.width(); ++X) {
            const std::uint32_t P = Got[std::size_t(Y * First.width() + X)];
            SameAsFirst += (First.pixel(X, Y) & 0xFFFFFF) == P;
            SameAsSecond += (Second.pixel(X, Y) & 0xFFFFFF) == P;
        }
    EXPECT_EQ(SameAsFirst, Got.size());
    EXPECT_LT(SameAsSecond, Got.size() / 2);
}

// A two-page TIFF (libtiff writes it; Qt's writer makes one page): the first page, red 2 x 2,
// not the second, blue 3 x 3.
TEST(QtImageFile, AMultiPageTiffOpensAtItsFirstPage) {
    const auto File = std::filesystem::temp_directory_path() / "mirel-two-pages.tif";
    TIFF* Tif = TIFFOpen(File.c_str(), "w");
    ASSERT_NE(Tif, nullptr);
    for (const auto& [Size, Colour] :
         {std::pair{2, qRgb(255, 0, 0)}, std::pair{3, qRgb(0, 0, 255)}}) {
        TIFFSetField(Tif, TIFFTAG_IMAGEWIDTH, Size);
        TIFFSetField(Tif, TIFFTAG_IMAGELENGTH, Size);
        TIFFSetField(Tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(Tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(Tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(Tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(Tif, TIFFTAG_ROWSPERSTRIP, Size);
        std::vector<std::uint8_t> Row;
        for (int X = 0; X < Size; ++X)
            Row.insert(Row.end(), {std::uint8_t(qRed(Colour)), std::uint8_t(qGreen(Colour)),
                                   std::uint8_t(qBlue(Colour))});
        for (int Y = 0; Y < Size; ++Y)
            ASSERT_EQ(TIFFWriteScanline(Tif, Row.data(), std::uint32_t(Y), 0), 1);
        TIFFWriteDirectory(Tif);
    }
    TIFFClose(Tif);
    TQtImageFile B;
    B.LoadFromFile(File.string());
    std::filesystem::remove(File);
    EXPECT_EQ(B.Width(), 2);
    EXPECT_EQ(Pixels(B), std::vector<std::uint32_t>(4, 0xFF0000));
}

// v x 255 / 65535 rounded to nearest, for colour and grey; the values sit on both sides of
// each rounding edge.
TEST(QtImageFile, SixteenBitSamplesAreRoundedToEight) {
    const std::uint16_t In[] = {0, 128, 129, 32767, 32768, 65406, 65407, 65535};
    const std::uint8_t Want[] = {0, 0, 1, 127, 128, 254, 255, 255};
    const int N = int(std::size(In));
    QImage Rgb(N, 1, QImage::Format_RGBX64);
    QImage Grey(N, 1, QImage::Format_Grayscale16);
    for (int X = 0; X < N; ++X) {
        Rgb.setPixelColor(X, 0, QColor::fromRgba64(In[X], In[N - 1 - X], In[X]));
        reinterpret_cast<std::uint16_t*>(Grey.scanLine(0))[X] = In[X];
    }
    const TBitmap B = DecodeQtImage(Encoded(Rgb, "png"), "rgb16.png");
    const TBitmap G = DecodeQtImage(Encoded(Grey, "png"), "grey16.png");
    EXPECT_EQ(B.PixelFormat(), pf24bit);
    EXPECT_EQ(G.PixelFormat(), pf8bit);
    const auto P = Pixels(B), Q = Pixels(G);
    for (int X = 0; X < N; ++X) {
        SCOPED_TRACE(In[X]);
        EXPECT_EQ(P[std::size_t(X)], std::uint32_t(Want[X] << 16 | Want[N - 1 - X] << 8 | Want[X]));
        EXPECT_EQ(Q[std::size_t(X)], std::uint32_t(Want[X] * 0x010101u));
    }
}

// Palette and grey files keep 8 bits (1-bit ones 1 bit), colour ones get 24; the headers
// alone say the same.
TEST(QtImageFile, DepthFollowsWhatThePictureHolds) {
    if (!HaveCorpus()) GTEST_SKIP() << "no corpus at " << MIREL_CORPUS;
    const struct {
        const char* File;
        int Bits;
    } Cases[] = {
        {"png/basn0g01.png", 1},           {"png/basn3p04.png", 8},
        {"png/basn0g08.png", 8},           {"png/basn0g16.png", 8},
        {"png/z06n2c08.png", 24},          {"png/tbbn3p08.png", 8},
        {"tiff/coffee200-palette.tif", 8}, {"tiff/coffee200-1bit-g4.tif", 1},
        {"other/astro064.xbm", 1},         {"other/astro064-p5.pgm", 8},
        {"gif/astro064-grey16.gif", 24},   {"webp/lossless4.webp", 24},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.File);
        const std::string Name = (Corpus / Case.File).string();
        TQtImageFile B;
        B.LoadFromFile(Name);
        EXPECT_EQ(B.BitCount(), Case.Bits);
        EXPECT_EQ(ReadQtImageFileInfo(Name).BitCount, Case.Bits);
    }
}

// Extensions in any case, the rows of the one table, and a failed load that keeps what was.
TEST(QtImageFile, TheTableOpensEveryKindInAnyCase) {
    for (const char* Ext : {".png", ".gif", ".tif", ".tiff", ".webp", ".tga", ".pbm", ".pgm",
                            ".ppm", ".pnm", ".xbm", ".xpm"}) {
        SCOPED_TRACE(Ext);
        auto G = GraphicForExtension(Ext);
        EXPECT_NE(dynamic_cast<TBitmap*>(G.get()), nullptr);
        EXPECT_NE(OpenableExtensions().find(Ext), std::string::npos);
    }
    if (!HaveCorpus()) return;
    const auto Temp = std::filesystem::temp_directory_path() / "mirel-qtimage-case";
    std::filesystem::create_directories(Temp);
    std::filesystem::copy_file(Corpus / "png/z06n2c08.png", Temp / "UPPER.PNG",
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(Temp / "cut.Png", std::ios::binary) << "\x89PNG\r\n\x1a\n";
    TPicture Picture;
    Picture.LoadFromFile((Temp / "UPPER.PNG").string());
    EXPECT_EQ(Picture.Width(), 32);
    const TGraphic* Before = Picture.Graphic();
    EXPECT_THROW(Picture.LoadFromFile((Temp / "cut.Png").string()), EInvalidGraphic);
    EXPECT_EQ(Picture.Graphic(), Before);
    // A FIFO is refused as every picture file is, without waiting for a writer.
    const auto Fifo = Temp / "pipe.png";
    std::filesystem::remove(Fifo);
    if (::mkfifo(Fifo.c_str(), 0600) == 0) {
        EXPECT_THROW(Picture.LoadFromFile(Fifo.string()), EFOpenError);
        EXPECT_THROW(ReadPictureInfo(Fifo.string()), EFOpenError);
    }
    std::filesystem::remove_all(Temp);
}
