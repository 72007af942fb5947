// Pictures read through Qt's image plugins: every corpus row of PNG, GIF, TIFF, WebP, TGA,
// PNM, XBM and XPM against its reference decoding, every damaged file refused with its kind
// and name, transparency laid on white, 16-bit rounding, and the headers read alone.
#include "platform/formats/QtImageFile.h"
#include "platform/base/Exceptions.h"
#include "platform/picture/Picture.h"
#include "platform/picture/PictureInfo.h"
#include "tests/platform/CorpusManifest.h"
#include "tests/support/PngChunk.h"
#include "tests/support/Pixels.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <tiffio.h>
#include <zlib.h>

using namespace mirel;
using mirel::test::Corpus;
using mirel::test::CorpusCases;
using mirel::test::Pixels;
using mirel::test::PutChunk;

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

namespace {

std::vector<std::uint8_t> Text(std::string_view S) {
    return {S.begin(), S.end()};
}

void PutLittle16(std::vector<std::uint8_t>& D, unsigned V) {
    D.push_back(std::uint8_t(V));
    D.push_back(std::uint8_t(V >> 8));
}

// A GIF of a logical screen SW x SH with one image of FW x FH at (Left, Top), all of colour 0
// (codes of 3 bits, a clear code every two pixels keeps them so).
std::vector<std::uint8_t> MadeGif(unsigned SW, unsigned SH, unsigned Left, unsigned Top,
                                  unsigned FW, unsigned FH) {
    std::vector<std::uint8_t> D = Text("GIF89a");
    PutLittle16(D, SW);
    PutLittle16(D, SH);
    D.insert(D.end(), {0x80, 0, 0, 255, 0, 0, 0, 0, 255, 0x2C});
    for (unsigned V : {Left, Top, FW, FH})
        PutLittle16(D, V);
    D.insert(D.end(), {0, 2});
    std::vector<std::uint8_t> Lzw;
    unsigned Bits = 0, Count = 0;
    auto Code = [&](unsigned C) {
        Bits |= C << Count;
        for (Count += 3; Count >= 8; Count -= 8, Bits >>= 8)
            Lzw.push_back(std::uint8_t(Bits));
    };
    for (unsigned long long I = 0; I < (unsigned long long)FW * FH; I += 2) {
        Code(4);
        Code(0);
        if (I + 1 < (unsigned long long)FW * FH) Code(0);
    }
    Code(5);
    if (Count > 0) Lzw.push_back(std::uint8_t(Bits));
    for (std::size_t I = 0; I < Lzw.size(); I += 255) {
        const std::size_t N = std::min<std::size_t>(255, Lzw.size() - I);
        D.push_back(std::uint8_t(N));
        D.insert(D.end(), Lzw.begin() + std::ptrdiff_t(I), Lzw.begin() + std::ptrdiff_t(I + N));
    }
    D.insert(D.end(), {0, 0x3B});
    return D;
}

// An uncompressed 24-bit TGA header of W x H followed by Pixels bytes of data, and a TGA 2.0
// footer when asked.
std::vector<std::uint8_t> MadeTga(unsigned W, unsigned H, std::size_t Pixels, bool Footer) {
    std::vector<std::uint8_t> D = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutLittle16(D, W);
    PutLittle16(D, H);
    D.insert(D.end(), {24, 0x20});
    D.resize(D.size() + Pixels, 0x80);
    if (Footer) {
        D.resize(D.size() + 8, 0);
        const std::string_view Signature("TRUEVISION-XFILE.\0", 18);
        D.insert(D.end(), Signature.begin(), Signature.end());
    }
    return D;
}

// A PNG of W x H, colour type and depth as given, whose compressed data holds Rows (filter
// bytes included) and then After more bytes (zeros, or with Noise bytes that do not
// compress), with a PLTE when Palette is not empty.
std::vector<std::uint8_t> MadePng(unsigned W, unsigned H, int Depth, int ColourType,
                                  const std::vector<std::uint8_t>& Palette,
                                  std::vector<std::uint8_t> Rows, std::size_t After,
                                  bool Noise = false) {
    std::vector<std::uint8_t> D = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> Header;
    for (unsigned V : {W, H})
        for (int I = 3; I >= 0; --I)
            Header.push_back(std::uint8_t(V >> (8 * I)));
    Header.insert(Header.end(), {std::uint8_t(Depth), std::uint8_t(ColourType), 0, 0, 0});
    PutChunk(D, "IHDR", Header);
    if (!Palette.empty()) PutChunk(D, "PLTE", Palette);
    std::uint32_t Seed = 1;
    for (std::size_t I = 0; I < After; ++I)
        Rows.push_back(Noise ? std::uint8_t((Seed = Seed * 1664525u + 1013904223u) >> 24) : 0);
    std::vector<std::uint8_t> Packed(compressBound(uLong(Rows.size())));
    uLongf Size = uLongf(Packed.size());
    EXPECT_EQ(compress2(Packed.data(), &Size, Rows.data(), uLong(Rows.size()), 1), Z_OK);
    Packed.resize(Size);
    PutChunk(D, "IDAT", Packed);
    PutChunk(D, "IEND", {});
    return D;
}

} // namespace

// The size a reader checks is the size it decodes, and info says that size: a GIF decodes to
// its logical screen (a side of 0 taken from its first image), whatever its first frame is. A
// picture over the limit is refused as too large, before any pixel memory, by every kind's
// own header, however the plugin would take that header.
TEST(QtImageFile, TheSizeCheckedIsTheSizeDecoded) {
    const struct {
        const char* Name;
        std::vector<std::uint8_t> Data;
        int Width, Height;
    } Sizes[] = {
        {"screen.gif", MadeGif(65535, 4096, 0, 0, 1, 1), 65535, 4096},
        {"clipped.gif", MadeGif(7, 5, 0, 0, 10, 3), 7, 5},
        {"no-screen-width.gif", MadeGif(0, 5, 65514, 0, 7, 5), 65521, 5},
        {"no-screen.gif", MadeGif(0, 0, 0, 0, 4, 3), 4, 3},
    };
    for (const auto& Case : Sizes) {
        SCOPED_TRACE(Case.Name);
        const TQtImageInfo Info = ReadQtImageInfo(Case.Data, Case.Name);
        EXPECT_EQ(Info.Width, Case.Width);
        EXPECT_EQ(Info.Height, Case.Height);
        if ((long long)Case.Width * Case.Height > 1000000) continue;
        const TBitmap B = DecodeQtImage(Case.Data, Case.Name);
        EXPECT_EQ(B.Width(), Case.Width);
        EXPECT_EQ(B.Height(), Case.Height);
    }

    const struct {
        const char* Name;
        std::vector<std::uint8_t> Data;
        const char* Size;
    } Bombs[] = {
        {"b.gif", MadeGif(65535, 65535, 0, 0, 1, 1), "65535 x 65535"},
        {"b.gif", MadeGif(65535, 0, 0, 0, 1, 60000), "65535 x 60000"},
        {"b.gif", MadeGif(65535, 4096, 0, 0, 1, 1), "65535 x 4096"},
        {"b.tga", MadeTga(65535, 65535, 16, true), "65535 x 65535"},
        {"b.ppm", Text("P6\n100000 100000\n255\n\x01\x02\x03"), "100000 x 100000"},
        {"b.pbm", Text("P4 # big\n70000 70000\n\x01"), "70000 x 70000"},
        {"b.pgm", Text("P2\n20000 20000 255\n1 2 3\n"), "20000 x 20000"},
        {"b.xpm", Text("/* XPM */\nstatic char *b[] = {\n\"60000 60000 1 1\",\n\"a c #000000\",\n"
                       "\"a\"};\n"),
         "60000 x 60000"},
        {"b.xbm", Text("#define b_width 99999\n#define b_height 99999\nstatic char b_bits[] = "
                       "{ 0x00 };\n"),
         "99999 x 99999"},
    };
    for (const auto& Bomb : Bombs) {
        SCOPED_TRACE(Bomb.Name);
        for (const bool HeadersOnly : {true, false}) {
            try {
                // A GIF's screen within the limit of every kind but over its decoder's: info
                // gives its size, only the decoding refuses it.
                if (HeadersOnly && std::string_view(Bomb.Size) == "65535 x 4096") continue;
                if (HeadersOnly)
                    ReadQtImageInfo(Bomb.Data, Bomb.Name);
                else
                    DecodeQtImage(Bomb.Data, Bomb.Name);
                ADD_FAILURE() << "opened";
            } catch (const EOutOfMemory& E) {
                EXPECT_NE(E.Message().find(std::string("file \"") + Bomb.Name +
                                           "\" is too large: " + Bomb.Size + " pixels"),
                          std::string::npos)
                    << E.Message();
            } catch (const Exception& E) {
                ADD_FAILURE() << E.Message();
            }
        }
    }
}

// A file that does not hold the data its header needs is cut short, as in every other reader,
// a PNG chunk longer than the file included,
// whatever the plugin would fill the rest with: a TGA (a TGA 2.0 footer is no pixel data), a
// plain or binary PNM, an XBM whose "0x" numbers are fewer than its size needs (other words
// are no bytes to Qt's reader).
TEST(QtImageFile, AFileWithoutTheDataItsHeaderNeedsIsCutShort) {
    std::string Words;
    for (int I = 0; I < 32766; ++I)
        Words += " word,";
    // A PNG whose text chunk after IHDR claims 1 GB (libpng would take and clear that much
    // memory before reading it).
    std::vector<std::uint8_t> HugeChunk = MadePng(1, 1, 8, 0, {}, {0, 7}, 0);
    const std::uint8_t Text1G[] = {0x40, 0, 0, 0x39, 'i', 'T', 'X', 't', 'T', 'i'};
    HugeChunk.insert(HugeChunk.begin() + 33, std::begin(Text1G), std::end(Text1G));
    const struct {
        const char* Name;
        std::vector<std::uint8_t> Data;
    } Cases[] = {
        {"huge-chunk.png", HugeChunk},
        {"footer-only.tga", MadeTga(8192, 8192, 0, true)},
        {"half.tga", MadeTga(64, 64, 64 * 32 * 3, false)},
        {"half-footer.tga", MadeTga(64, 64, 64 * 32 * 3, true)},
        {"short.ppm", Text("P6 4 4 255\n" + std::string(47, '\x10'))},
        {"short16.pgm", Text("P5 4 4 65535\n" + std::string(31, '\x10'))},
        {"short.pbm", Text("P1 8 2\n1 0 1 0 1 0 1 0 1 0 1 0 1 0 1\n")},
        {"words.xbm", Text("#define w_width 16\n#define w_height 16384\nstatic char w_bits[] = { "
                           "0x01, 0x02," + Words + " };\n")},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        for (const bool HeadersOnly : {true, false}) {
            if (HeadersOnly && std::string_view(Case.Name).ends_with(".xbm")) continue;
            try {
                if (HeadersOnly)
                    ReadQtImageInfo(Case.Data, Case.Name);
                else
                    DecodeQtImage(Case.Data, Case.Name);
                ADD_FAILURE() << "opened";
            } catch (const EInvalidGraphic& E) {
                EXPECT_NE(E.Message().find(std::string("file \"") + Case.Name + "\" is invalid: "),
                          std::string::npos)
                    << E.Message();
            }
        }
    }
    // The same files whole open.
    const TBitmap Tga = DecodeQtImage(MadeTga(64, 64, 64 * 64 * 3, true), "whole.tga");
    EXPECT_EQ(Tga.Width(), 64);
    EXPECT_EQ(DecodeQtImage(Text("P6 4 4 255\n" + std::string(48, '\x10')), "whole.ppm").Width(),
              4);
    EXPECT_EQ(DecodeQtImage(Text("P1 8 2\n1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0\n"), "whole.pbm").Height(),
              2);
}

// A PNG's compressed data after its last row is not inflated (a small file could ask for
// hours of it): even data that would not inflate is not looked at. Its chunks are still
// followed through IEND with their CRCs checked.
TEST(QtImageFile, PngDataAfterTheLastRowIsNotInflated) {
    // One red pixel, then 64 MB of zeros in the same stream.
    std::vector<std::uint8_t> Png = MadePng(1, 1, 8, 2, {}, {0, 255, 0, 0}, std::size_t(64) << 20);
    const TBitmap B = DecodeQtImage(Png, "long.png");
    EXPECT_EQ(Pixels(B), (std::vector<std::uint32_t>{0xFF0000}));
    // The stream's own end damaged, far past the rows: they are whole, and what follows them
    // is not read that far.
    std::vector<std::uint8_t> Short =
        MadePng(2, 1, 8, 2, {}, {0, 1, 2, 3, 4, 5, 6}, std::size_t(1) << 20, true);
    const std::size_t Idat = 8 + 25 + 8; // signature, IHDR, IDAT's length and type
    const std::size_t Length = std::size_t(Short[Idat - 8]) << 24 |
                               std::size_t(Short[Idat - 7]) << 16 |
                               std::size_t(Short[Idat - 6]) << 8 | Short[Idat - 5];
    Short[Idat + Length - 2] ^= 0xFF; // in the Adler-32 check after the rows
    const uLong Crc = crc32(0, Short.data() + Idat - 4, uInt(Length + 4));
    for (int I = 0; I < 4; ++I)
        Short[Idat + Length + std::size_t(I)] = std::uint8_t(Crc >> (24 - 8 * I));
    EXPECT_EQ(Pixels(DecodeQtImage(Short, "adler.png")),
              (std::vector<std::uint32_t>{0x010203, 0x040506}));
    // A bad CRC after the rows, or no IEND, is damage.
    std::vector<std::uint8_t> BadCrc = Png;
    BadCrc[BadCrc.size() - 1] ^= 1;
    EXPECT_THROW(DecodeQtImage(BadCrc, "crc.png"), EInvalidGraphic);
    std::vector<std::uint8_t> NoEnd(Png.begin(), Png.end() - 12);
    EXPECT_THROW(DecodeQtImage(NoEnd, "noend.png"), EInvalidGraphic);
}

// An index past a PNG's palette reads as black, libpng's rule (the icon reader's and the
// colour conversions' too), and the bitmap's palette is extended with black so that no index
// points outside it: what is written from it holds its own colours. A palette that covers
// every index is kept as it is.
TEST(QtImageFile, PaletteIndicesPastThePaletteAreBlack) {
    const std::vector<std::uint8_t> Two = {255, 0, 0, 0, 0, 255}; // red, blue
    const TBitmap B = DecodeQtImage(MadePng(4, 1, 8, 3, Two, {0, 0, 1, 5, 2}, 0), "past.png");
    ASSERT_EQ(B.PixelFormat(), pf8bit);
    EXPECT_EQ(B.Palette().Count(), 6);
    EXPECT_EQ(Pixels(B), (std::vector<std::uint32_t>{0xFF0000, 0x0000FF, 0x000000, 0x000000}));
    const TBitmap Packed = DecodeQtImage(MadePng(2, 1, 4, 3, Two, {0, 0x1F}, 0), "packed.png");
    EXPECT_EQ(Packed.Palette().Count(), 16);
    EXPECT_EQ(Pixels(Packed), (std::vector<std::uint32_t>{0x0000FF, 0x000000}));
    const TBitmap Within = DecodeQtImage(MadePng(2, 1, 8, 3, Two, {0, 1, 0}, 0), "within.png");
    EXPECT_EQ(Within.Palette().Count(), 2);
}

namespace {

// A TIFF written by libtiff: W x H of Samples samples of Bits bits (Photometric as given),
// tiled TW x TH when TW is not 0, with a second, half-sized page when Pyramid; the samples
// are a pattern of X and Y, the same for every layout.
std::vector<std::uint8_t> MadeTiff(std::uint32_t W, std::uint32_t H, int Samples, int Bits,
                                   int Photometric, std::uint32_t TW, std::uint32_t TH,
                                   bool Pyramid = false) {
    const std::string File =
        (std::filesystem::temp_directory_path() / ("mirel-tiff-" + std::to_string(getpid()) + ".tif"))
            .string();
    TIFF* T = TIFFOpen(File.c_str(), "w");
    EXPECT_NE(T, nullptr);
    auto Sample = [&](std::uint32_t X, std::uint32_t Y, int C) -> std::uint32_t {
        const std::uint32_t V = (X * 7 + Y * 13 + std::uint32_t(C) * 61) % 256;
        return Bits == 16 ? std::min<std::uint32_t>(65535, V * 257 + (X % 3) * 40) : V;
    };
    for (int Page = 0; Page < (Pyramid ? 2 : 1); ++Page) {
        const std::uint32_t PW = W >> Page, PH = H >> Page;
        TIFFSetField(T, TIFFTAG_IMAGEWIDTH, PW);
        TIFFSetField(T, TIFFTAG_IMAGELENGTH, PH);
        TIFFSetField(T, TIFFTAG_SAMPLESPERPIXEL, Samples);
        TIFFSetField(T, TIFFTAG_BITSPERSAMPLE, Bits);
        TIFFSetField(T, TIFFTAG_PHOTOMETRIC, Photometric);
        TIFFSetField(T, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(T, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        if (Page > 0) TIFFSetField(T, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        const std::size_t Bytes = std::size_t(Samples) * std::size_t(Bits / 8);
        auto Put = [&](std::uint8_t* D, std::uint32_t X, std::uint32_t Y) {
            for (int C = 0; C < Samples; ++C) {
                const std::uint32_t V = X < PW && Y < PH ? Sample(X, Y, C) : 0;
                if (Bits == 16)
                    std::memcpy(D + 2 * C, &V, 2); // native order, as libtiff expects
                else
                    D[C] = std::uint8_t(V);
            }
        };
        if (TW != 0) {
            TIFFSetField(T, TIFFTAG_TILEWIDTH, TW);
            TIFFSetField(T, TIFFTAG_TILELENGTH, TH);
            std::vector<std::uint8_t> Tile(std::size_t(TW) * TH * Bytes);
            for (std::uint32_t Y0 = 0; Y0 < PH; Y0 += TH)
                for (std::uint32_t X0 = 0; X0 < PW; X0 += TW) {
                    for (std::uint32_t Y = 0; Y < TH; ++Y)
                        for (std::uint32_t X = 0; X < TW; ++X)
                            Put(Tile.data() + (std::size_t(Y) * TW + X) * Bytes, X0 + X, Y0 + Y);
                    TIFFWriteTile(T, Tile.data(), X0, Y0, 0, 0);
                }
        } else {
            TIFFSetField(T, TIFFTAG_ROWSPERSTRIP, 16);
            std::vector<std::uint8_t> Line(std::size_t(PW) * Bytes);
            for (std::uint32_t Y = 0; Y < PH; ++Y) {
                for (std::uint32_t X = 0; X < PW; ++X)
                    Put(Line.data() + X * Bytes, X, Y);
                TIFFWriteScanline(T, Line.data(), Y, 0);
            }
        }
        TIFFWriteDirectory(T);
    }
    TIFFClose(T);
    std::ifstream In(File, std::ios::binary);
    std::vector<std::uint8_t> Data{std::istreambuf_iterator<char>(In), {}};
    std::filesystem::remove(File);
    return Data;
}

// libtiff's own RGBA decoding of the first page, as 0xRRGGBB laid on white.
std::vector<std::uint32_t> TiffRgba(const std::vector<std::uint8_t>& Data) {
    const std::string File =
        (std::filesystem::temp_directory_path() / ("mirel-ref-" + std::to_string(getpid()) + ".tif"))
            .string();
    std::ofstream(File, std::ios::binary)
        .write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
    TIFF* T = TIFFOpen(File.c_str(), "r");
    std::uint32_t W = 0, H = 0;
    TIFFGetField(T, TIFFTAG_IMAGEWIDTH, &W);
    TIFFGetField(T, TIFFTAG_IMAGELENGTH, &H);
    std::vector<std::uint32_t> Raster(std::size_t(W) * H);
    EXPECT_EQ(TIFFReadRGBAImageOriented(T, W, H, Raster.data(), ORIENTATION_TOPLEFT, 1), 1);
    TIFFClose(T);
    std::filesystem::remove(File);
    for (std::uint32_t& P : Raster) {
        const int A = int(TIFFGetA(P));
        auto On = [&](std::uint32_t C) { return std::uint32_t(std::min(255, int(C) + 255 - A)); };
        P = On(TIFFGetR(P)) << 16 | On(TIFFGetG(P)) << 8 | On(TIFFGetB(P));
    }
    return Raster;
}

} // namespace

// TIFFs Qt's plugin refuses are read by libtiff itself: tiled with tiles of any size (larger
// than the picture, as libvips and ImageMagick write for small pictures), a pyramid's first
// page, CMYK of 8 bits, each as libtiff's RGBA reader decodes it; CMYK of 16 bits (which that
// reader does not know) as the same samples rounded to 8 bits. A damaged one is still
// refused with libtiff's reason, and the headers alone give the size.
TEST(QtImageFile, TiledAndCmykTiffsReadAsLibtiffDecodesThem) {
    const struct {
        const char* Name;
        std::vector<std::uint8_t> Data;
    } Layouts[] = {
        {"tiles-384.tif", MadeTiff(300, 200, 3, 8, PHOTOMETRIC_RGB, 384, 384)},
        {"tiles-512.tif", MadeTiff(300, 200, 3, 8, PHOTOMETRIC_RGB, 512, 512)},
        {"tiles-128.tif", MadeTiff(100, 60, 3, 8, PHOTOMETRIC_RGB, 128, 128)},
        {"tiles-16.tif", MadeTiff(300, 200, 3, 8, PHOTOMETRIC_RGB, 16, 32)},
        {"pyramid.tif", MadeTiff(300, 200, 3, 8, PHOTOMETRIC_RGB, 256, 256, true)},
        {"cmyk8.tif", MadeTiff(70, 50, 4, 8, PHOTOMETRIC_SEPARATED, 0, 0)},
        {"cmyk8-tiled.tif", MadeTiff(70, 50, 4, 8, PHOTOMETRIC_SEPARATED, 64, 64)},
    };
    for (const auto& Case : Layouts) {
        SCOPED_TRACE(Case.Name);
        const TBitmap B = DecodeQtImage(Case.Data, Case.Name);
        const std::vector<std::uint32_t> Expected = TiffRgba(Case.Data);
        EXPECT_EQ(Pixels(B), Expected);
        const TQtImageInfo Info = ReadQtImageInfo(Case.Data, Case.Name);
        EXPECT_EQ(Info.Width, B.Width());
        EXPECT_EQ(Info.Height, B.Height());
    }
    // 16-bit CMYK, strips and tiles, against the 8-bit file of its rounded samples.
    for (const std::uint32_t Tile : {0u, 32u}) {
        SCOPED_TRACE(Tile);
        const std::vector<std::uint8_t> Wide =
            MadeTiff(45, 30, 4, 16, PHOTOMETRIC_SEPARATED, Tile, Tile);
        const TBitmap B = DecodeQtImage(Wide, "cmyk16.tif");
        ASSERT_EQ(B.Width(), 45);
        // The same samples at 8 bits: V * 257 + (X % 3) * 40 rounds to V but where that
        // crosses a rounding edge, which the pattern keeps below.
        EXPECT_EQ(Pixels(B), TiffRgba(MadeTiff(45, 30, 4, 8, PHOTOMETRIC_SEPARATED, 0, 0)));
        EXPECT_EQ(ReadQtImageInfo(Wide, "cmyk16.tif").Width, 45);
    }
    // Cut short, a tiled one is still refused.
    std::vector<std::uint8_t> Cut = MadeTiff(300, 200, 3, 8, PHOTOMETRIC_RGB, 384, 384);
    Cut.resize(Cut.size() / 2);
    EXPECT_THROW(DecodeQtImage(Cut, "cut.tif"), EInvalidGraphic);
}
