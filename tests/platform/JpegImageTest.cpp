// JPEG images: every corpus file as its manifest says, true colours of CMYK files, encoding
// every pixel format, byte-exact saving, and the limits that keep bad files cheap.
#include "platform/formats/JpegImage.h"
#include "platform/raster/Canvas.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
#include "platform/raster/PixelConvert.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

using namespace mirel;
namespace fs = std::filesystem;

namespace {

std::string Corpus(const std::string& Relative) {
    return std::string(MIREL_CORPUS) + "/" + Relative;
}

bool HaveCorpus() {
    return fs::exists(Corpus("MANIFEST.md"));
}

struct TManifestRow {
    std::string File;     // relative to the corpus folder
    std::string Expected; // the manifest's "expected" cell
};

// The JPEG rows of the manifest's tables: "| file | split | ... | expected |", where cells
// may hold escaped bars ("\|").
std::vector<TManifestRow> JpegManifestRows() {
    std::vector<TManifestRow> Rows;
    std::ifstream In(Corpus("MANIFEST.md"));
    for (std::string Line; std::getline(In, Line);) {
        if (Line.rfind("| jpeg/", 0) != 0 && Line.rfind("| bad/jpeg/", 0) != 0) continue;
        std::vector<std::string> Cells(1);
        for (std::size_t I = 1; I < Line.size(); ++I) {
            if (Line[I] == '|' && Line[I - 1] != '\\')
                Cells.emplace_back();
            else
                Cells.back() += Line[I];
        }
        auto Trim = [](std::string S) {
            S.erase(0, S.find_first_not_of(' '));
            S.erase(S.find_last_not_of(' ') + 1);
            return S;
        };
        while (!Cells.empty() && Trim(Cells.back()).empty())
            Cells.pop_back();
        if (Cells.size() >= 3) Rows.push_back({Trim(Cells.front()), Trim(Cells.back())});
    }
    return Rows;
}

std::vector<std::uint8_t> FileBytes(const std::string& Name) {
    return ReadFileBytes(Name);
}

using test::Pixels;

struct TMean {
    double R, G, B;
};

TMean MeanOf(const TBitmap& Bitmap, const TRect& R) {
    const std::vector<std::uint32_t> All = Pixels(Bitmap);
    double Sum[3] = {};
    for (int Y = R.Top; Y < R.Bottom; ++Y)
        for (int X = R.Left; X < R.Right; ++X)
            for (int C = 0; C < 3; ++C)
                Sum[C] += (All[std::size_t(Y) * std::size_t(Bitmap.Width()) + std::size_t(X)] >>
                           (16 - 8 * C)) &
                          0xFF;
    const double N = double(R.Width()) * R.Height();
    return {Sum[0] / N, Sum[1] / N, Sum[2] / N};
}

// A folder of its own for each test, removed afterwards.
class TTempFolder {
public:
    TTempFolder() {
        FPath = fs::temp_directory_path() /
                ("mirel-jpeg-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FPath);
        fs::create_directories(FPath);
    }
    ~TTempFolder() { fs::remove_all(FPath); }
    std::string operator/(const std::string& Name) const { return (FPath / Name).string(); }
    const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
};

// Files made with libjpeg directly, for kinds the editor never writes.
struct TRawJpeg {
    int Width = 16;
    int Height = 16;
    J_COLOR_SPACE In = JCS_RGB;
    int Components = 3;
    J_COLOR_SPACE Stored = JCS_YCbCr;
    bool Adobe = true;
    bool Progressive = false;
    bool FullChroma = false;
    bool Arithmetic = false;
    std::vector<std::uint8_t> Pixel; // one pixel, repeated over the picture
};

std::vector<std::uint8_t> EncodeRaw(const TRawJpeg& P) {
    jpeg_compress_struct Info{};
    jpeg_error_mgr Errors{};
    Info.err = jpeg_std_error(&Errors);
    jpeg_create_compress(&Info);
    unsigned char* Buffer = nullptr;
    unsigned long Size = 0;
    jpeg_mem_dest(&Info, &Buffer, &Size);
    Info.image_width = JDIMENSION(P.Width);
    Info.image_height = JDIMENSION(P.Height);
    Info.input_components = P.Components;
    Info.in_color_space = P.In;
    jpeg_set_defaults(&Info);
    jpeg_set_colorspace(&Info, P.Stored);
    if (P.Components == 4) Info.write_Adobe_marker = P.Adobe;
    jpeg_set_quality(&Info, 100, TRUE);
    if (P.FullChroma)
        for (int C = 0; C < Info.num_components; ++C)
            Info.comp_info[C].h_samp_factor = Info.comp_info[C].v_samp_factor = 1;
    if (P.Progressive) jpeg_simple_progression(&Info);
    Info.arith_code = P.Arithmetic;
    jpeg_start_compress(&Info, TRUE);
    std::vector<std::uint8_t> Row;
    for (int X = 0; X < P.Width; ++X)
        Row.insert(Row.end(), P.Pixel.begin(), P.Pixel.end());
    while (Info.next_scanline < Info.image_height) {
        JSAMPROW R = Row.data();
        jpeg_write_scanlines(&Info, &R, 1);
    }
    jpeg_finish_compress(&Info);
    jpeg_destroy_compress(&Info);
    std::vector<std::uint8_t> Out(Buffer, Buffer + Size);
    std::free(Buffer);
    return Out;
}

// Sets the size in a file's frame header (SOF0..SOF2, SOF9, SOF10).
void PatchSize(std::vector<std::uint8_t>& Jpeg, int Width, int Height) {
    for (std::size_t I = 2; I + 9 < Jpeg.size(); ++I)
        if (Jpeg[I] == 0xFF && ((Jpeg[I + 1] >= 0xC0 && Jpeg[I + 1] <= 0xC2) ||
                                Jpeg[I + 1] == 0xC9 || Jpeg[I + 1] == 0xCA)) {
            Jpeg[I + 5] = std::uint8_t(Height >> 8);
            Jpeg[I + 6] = std::uint8_t(Height);
            Jpeg[I + 7] = std::uint8_t(Width >> 8);
            Jpeg[I + 8] = std::uint8_t(Width);
            return;
        }
    FAIL() << "no frame header";
}

} // namespace

// Valid files open with the manifest's size and depth and save back byte for byte; invalid
// ones raise an error naming the file; questionable ones may do either, but never crash.
TEST(JpegImage, CorpusFilesBehaveAsTheManifestSays) {
    if (!HaveCorpus()) GTEST_SKIP() << "no corpus at " << MIREL_CORPUS;
    const auto Rows = JpegManifestRows();
    ASSERT_GE(Rows.size(), 24u);
    TTempFolder Temp;
    // "valid: W x H, ..." (no std::regex: GCC's sanitizer builds warn inside it).
    auto SizeOf = [](const std::string& Expected, int& W, int& H) {
        return std::sscanf(Expected.c_str(), "valid: %d x %d", &W, &H) == 2;
    };
    for (const TManifestRow& Row : Rows) {
        SCOPED_TRACE(Row.File + ": " + Row.Expected);
        const std::string Name = Corpus(Row.File);
        TJPEGImage Jpeg;
        if (Row.Expected.rfind("valid", 0) == 0) {
            int W = 0, H = 0;
            ASSERT_TRUE(SizeOf(Row.Expected, W, H));
            ASSERT_NO_THROW(Jpeg.LoadFromFile(Name));
            EXPECT_EQ(Jpeg.Width(), W);
            EXPECT_EQ(Jpeg.Height(), H);
            const bool Grey = Row.Expected.find("greyscale") != std::string::npos ||
                              Row.Expected.find("8-bit") != std::string::npos;
            EXPECT_EQ(Jpeg.Bitmap().BitCount(), Grey ? 8 : 24);
            if (Grey) {
                auto Palette = Jpeg.Bitmap().Palette().Entries();
                ASSERT_EQ(Palette.size(), 256u);
                for (int I = 0; I < 256; ++I)
                    EXPECT_EQ(
                        Palette[std::size_t(I)],
                        (TPaletteEntry{std::uint8_t(I), std::uint8_t(I), std::uint8_t(I), 0}));
            }
            Jpeg.SaveToFile(Temp / "copy.jpg");
            EXPECT_EQ(FileBytes(Temp / "copy.jpg"), FileBytes(Name));
        } else {
            try {
                Jpeg.LoadFromFile(Name);
                EXPECT_EQ(Row.Expected.rfind("questionable", 0), 0u) << "an invalid file opened";
                EXPECT_FALSE(Jpeg.Empty());
            } catch (const Exception& E) {
                EXPECT_NE(E.Message().find(Name), std::string::npos) << E.Message();
            }
        }
    }
}

// Files whose data stops early, and pictures too large, are refused (see JpegImage.h), with
// the reason in the message: EInvalidGraphic for damage, EOutOfMemory past the size limit.
TEST(JpegImage, DamagedAndOversizedFilesAreRefusedWithTheReason) {
    if (!HaveCorpus()) GTEST_SKIP() << "no corpus at " << MIREL_CORPUS;
    const struct {
        const char* File;
        const char* Reason;
    } Cases[] = {
        {"bad/jpeg/jpeg-trunc-after-sos.jpg", "is invalid: Premature end"},
        {"bad/jpeg/jpeg-progressive-trunc-half.jpg", "is invalid: Premature end"},
        {"bad/jpeg/jpeg-sof-65000x65000.jpg", "is too large: 65000 x 65000"},
        {"bad/jpeg/jpeg-trunc-2-soi-only.jpg", "is invalid: "},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.File);
        const auto Data = FileBytes(Corpus(Case.File));
        const bool TooLarge = std::string(Case.Reason).find("large") != std::string::npos;
        try {
            DecodeJpeg(Data, Case.File);
            ADD_FAILURE() << "opened";
        } catch (const Exception& E) {
            EXPECT_EQ(dynamic_cast<const EOutOfMemory*>(&E) != nullptr, TooLarge);
            EXPECT_EQ(dynamic_cast<const EInvalidGraphic*>(&E) != nullptr, !TooLarge);
            EXPECT_NE(E.Message().find("JPEG file \"" + std::string(Case.File) + "\" "),
                      std::string::npos)
                << E.Message();
            EXPECT_NE(E.Message().find(Case.Reason), std::string::npos) << E.Message();
        }
    }
}

// Mean colours of regions, against Pillow 9.4 (same libjpeg-turbo) converting the same files
// to RGB. The CMYK files come from one photo by two programs (ImageMagick: YCCK, Pillow: plain
// CMYK, both Adobe-inverted): read as negatives they would be near (205, 188, 152).
TEST(JpegImage, CorpusColoursMatchAnIndependentReader) {
    if (!HaveCorpus()) GTEST_SKIP() << "no corpus at " << MIREL_CORPUS;
    const struct {
        const char* File;
        TRect Region;
        TMean Mean;
    } Cases[] = {
        {"jpeg/astronaut-420-q90.jpg", Rect(200, 150, 232, 182), {209.19, 175.45, 153.14}},
        {"jpeg/astronaut-arith-progressive.jpg",
         Rect(200, 150, 232, 182),
         {209.19, 175.45, 153.14}},
        {"jpeg/coffee-440.jpg", Rect(440, 8, 448, 16), {201.84, 119.83, 69.11}},
        {"jpeg/chelsea-420-q75.jpg", Rect(440, 8, 448, 16), {74.06, 49.19, 35.75}},
        {"jpeg/hubble-gray.jpg", Rect(440, 8, 448, 16), {18.89, 18.89, 18.89}},
        {"jpeg/tiny-1x1.jpg", Rect(0, 0, 1, 1), {144, 107, 98}},
        {"jpeg/rocket-cmyk-im.jpg", Rect(200, 150, 232, 182), {49.64, 66.97, 102.51}},
        {"jpeg/rocket-cmyk-pil.jpg", Rect(200, 150, 232, 182), {49.58, 66.93, 102.63}},
        {"jpeg/rocket-cmyk-pil.jpg", Rect(440, 8, 448, 16), {19.58, 30.16, 52.67}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.File);
        TJPEGImage Jpeg;
        Jpeg.LoadFromFile(Corpus(Case.File));
        const TMean M = MeanOf(Jpeg.Bitmap(), Case.Region);
        EXPECT_NEAR(M.R, Case.Mean.R, 0.6);
        EXPECT_NEAR(M.G, Case.Mean.G, 0.6);
        EXPECT_NEAR(M.B, Case.Mean.B, 0.6);
    }
}

// One colour, C = 0, M = 128, Y = 255, K = 64, stored each way CMYK files are written; all
// must show R = 255 * 191 / 255 = 191, G = 127 * 191 / 255 = 95, B = 0.
TEST(JpegImage, CmykFilesOfEveryConventionShowTheSameColour) {
    const struct {
        const char* Name;
        J_COLOR_SPACE Stored;
        bool Adobe;
        std::vector<std::uint8_t> Pixel;
    } Cases[] = {
        {"Adobe CMYK, inverted", JCS_CMYK, true, {255, 127, 0, 191}},
        {"Adobe YCCK, inverted", JCS_YCCK, true, {255, 127, 0, 191}},
        {"plain CMYK", JCS_CMYK, false, {0, 128, 255, 64}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TRawJpeg P;
        P.In = JCS_CMYK;
        P.Components = 4;
        P.Stored = Case.Stored;
        P.Adobe = Case.Adobe;
        P.Pixel = Case.Pixel;
        TBitmap B = DecodeJpeg(EncodeRaw(P), Case.Name);
        ASSERT_EQ(B.PixelFormat(), pf24bit);
        const TMean M = MeanOf(B, Rect(0, 0, 16, 16));
        EXPECT_NEAR(M.R, 191, 1.5);
        EXPECT_NEAR(M.G, 95, 1.5);
        EXPECT_NEAR(M.B, 0, 1.5);
    }
}

// A bitmap of every pixel format, in 16 x 16 tiles of a few colours (so that 4:2:0
// sampling loses little), encodes, and the image shows what its bytes decode to, close to
// the source. Palette bitmaps with only grey colours give greyscale files.
TEST(JpegImage, AssigningABitmapOfAnyFormatEncodesIt) {
    const std::uint32_t Colors[] = {0x000000, 0xFFFFFF, 0xC03020, 0x20A040,
                                    0x3050D0, 0x808080, 0xF0E060, 0x604020};
    const std::uint32_t Greys[] = {0x000000, 0xFFFFFF, 0x404040, 0xB0B0B0};
    const struct {
        TPixelFormat Format;
        bool GreyOnly;
        int DecodedBits;
    } Cases[] = {
        {pf1bit, false, 8},   {pf4bit, false, 24},  {pf8bit, false, 24},  {pf8bit, true, 8},
        {pf15bit, false, 24}, {pf16bit, false, 24}, {pf24bit, false, 24}, {pf32bit, false, 24},
    };
    TTempFolder Temp;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(testing::Message()
                     << "format " << int(Case.Format) << " grey " << Case.GreyOnly);
        const int W = 53, H = 37; // partial tiles and blocks at the right and bottom
        TBitmap Source(W, H, pf24bit);
        for (int Y = 0; Y < H; ++Y) {
            std::uint8_t* Row = Source.ScanLine(Y);
            for (int X = 0; X < W; ++X) {
                const int Tile = X / 16 + 5 * (Y / 16);
                const std::uint32_t C = Case.GreyOnly ? Greys[Tile % 4] : Colors[Tile % 8];
                Row[3 * X] = std::uint8_t(C);
                Row[3 * X + 1] = std::uint8_t(C >> 8);
                Row[3 * X + 2] = std::uint8_t(C >> 16);
            }
        }
        Source.SetPixelFormat(Case.Format);
        ASSERT_EQ(Source.PixelFormat(), Case.Format);

        TJPEGImage Jpeg;
        Jpeg.Assign(Source);
        ASSERT_EQ(Jpeg.Width(), W);
        ASSERT_EQ(Jpeg.Height(), H);
        EXPECT_EQ(Jpeg.Bitmap().BitCount(), Case.DecodedBits);

        const auto Want = Pixels(Source);
        const auto Got = Pixels(Jpeg.Bitmap());
        double SumError = 0;
        int MaxError = 0;
        for (std::size_t I = 0; I < Want.size(); ++I)
            for (int Shift = 0; Shift < 24; Shift += 8) {
                const int E =
                    std::abs(int((Want[I] >> Shift) & 0xFF) - int((Got[I] >> Shift) & 0xFF));
                SumError += E;
                MaxError = std::max(MaxError, E);
            }
        EXPECT_LT(SumError / double(Want.size() * 3), 3.0);
        EXPECT_LT(MaxError, 80); // chroma blends across tile edges

        Jpeg.SaveToFile(Temp / "a.jpg");
        EXPECT_EQ(Pixels(DecodeJpeg(FileBytes(Temp / "a.jpg"), "a.jpg")), Got);
    }
}

TEST(JpegImage, ClassBehaviour) {
    TBitmap Source(40, 30, pf24bit);
    Source.Canvas().Brush.Color = RGB(200, 40, 40);
    Source.Canvas().FillRect(Rect(0, 0, 20, 30));

    TJPEGImage Jpeg;
    EXPECT_TRUE(Jpeg.Empty());
    EXPECT_STREQ(Jpeg.ClassName(), "TJPEGImage");
    EXPECT_EQ(Jpeg.CompressionQuality(), 90);
    EXPECT_THROW(Jpeg.SaveToFile("/nonexistent/empty.jpg"), EInvalidGraphic);
    Jpeg.Assign(Source);

    for (auto Resize : {&TJPEGImage::SetWidth, &TJPEGImage::SetHeight}) {
        try {
            (Jpeg.*Resize)(10);
            ADD_FAILURE() << "resized";
        } catch (const EInvalidGraphic& E) {
            EXPECT_EQ(E.Message(), "Cannot change the size of a JPEG image");
        }
    }
    EXPECT_THROW(Jpeg.SetCompressionQuality(0), ERangeError);
    EXPECT_THROW(Jpeg.SetCompressionQuality(101), ERangeError);

    // Copies are independent and equal; a failed load changes nothing.
    auto Clone = Jpeg.Clone();
    TJPEGImage Copy;
    Copy.Assign(Jpeg);
    Jpeg.Assign(TBitmap(8, 8));
    for (const TGraphic* G :
         {static_cast<const TGraphic*>(Clone.get()), static_cast<const TGraphic*>(&Copy)}) {
        const auto& J = dynamic_cast<const TJPEGImage&>(*G);
        EXPECT_EQ(J.Width(), 40);
        EXPECT_NEAR(int(Pixels(J.Bitmap())[0] >> 16), 200, 4);
    }
    if (HaveCorpus()) {
        EXPECT_THROW(Copy.LoadFromFile(Corpus("bad/jpeg/jpeg-no-sof.jpg")), EInvalidGraphic);
    }
    EXPECT_THROW(Copy.LoadFromFile("/nonexistent/file.jpg"), EFOpenError);
    EXPECT_EQ(Copy.Width(), 40);

    // Drawing at the natural size gives the decoded pixels.
    TBitmap Target(40, 30, pf24bit);
    Target.Canvas().Draw(0, 0, Copy);
    EXPECT_EQ(Pixels(Target), Pixels(Copy.Bitmap()));

    // The quality in force when a bitmap is assigned decides the file.
    TJPEGImage Low, High;
    Low.SetCompressionQuality(10);
    High.SetCompressionQuality(100);
    Low.Assign(Source);
    High.Assign(Source);
    TTempFolder Temp;
    Low.SaveToFile(Temp / "low.jpg");
    High.SaveToFile(Temp / "high.jpg");
    EXPECT_LT(fs::file_size(Temp / "low.jpg"), fs::file_size(Temp / "high.jpg"));

    Jpeg.Assign(TBitmap());
    EXPECT_TRUE(Jpeg.Empty());
    EXPECT_THROW(EncodeJpeg(TBitmap(), 90), EInvalidGraphic);
    EXPECT_THROW(EncodeJpeg(Source, 0), ERangeError);
}

// A save that runs out of space raises and leaves the file that was there as it was, with no
// temporary file left behind. The limit on file size stands in for a full disk, and works
// when the tests run as root, whom folder permissions do not stop.
TEST(JpegImage, AFailedSaveLeavesTheExistingFileUntouched) {
    TTempFolder Temp;
    const std::string Target = Temp / "keep.jpg";
    const std::vector<std::uint8_t> Old(100, 0x5A);
    WriteFileAtomically(Target, Old);

    TBitmap Source(64, 64, pf24bit);
    TJPEGImage Jpeg;
    Jpeg.Assign(Source);

    {
        test::TFileSizeLimit Limit(200);
        EXPECT_THROW(Jpeg.SaveToFile(Target), EFCreateError);
    }

    EXPECT_EQ(FileBytes(Target), Old);
    EXPECT_EQ(std::distance(fs::directory_iterator(Temp.Path()), fs::directory_iterator()), 1);
}

// A header may claim a large picture whose data is missing. Within the pixel limit, a
// progressive 16384 x 16384 4:4:4 file would make libjpeg hold 1.5 GB of coefficients before
// reading any data: it is refused before that. At 4:2:0 the coefficients fit, and a file of
// any coding whose data is too short to cover the picture is refused from its headers alone,
// before the picture is allocated (Huffman codes need a bit for every block; arithmetic
// codes are held to a byte for every 4096 pixels past 2^24 pixels).
TEST(JpegImage, LargeClaimsWithoutDataFailEarly) {
    const struct {
        bool Progressive, FullChroma, Arithmetic;
        const char* Reason;
    } Cases[] = {
        {true, true, false, "memory"},          {false, true, false, "Premature end"},
        {false, false, false, "Premature end"}, {true, false, false, "Premature end"},
        {false, false, true, "Premature end"},  {true, false, true, "Premature end"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Progressive ? "progressive" : "sequential") +
                     (Case.FullChroma ? " 4:4:4" : " 4:2:0") +
                     (Case.Arithmetic ? " arithmetic" : " Huffman"));
        TRawJpeg P;
        P.FullChroma = Case.FullChroma;
        P.Progressive = Case.Progressive;
        P.Arithmetic = Case.Arithmetic;
        P.Pixel = {10, 20, 30};
        auto Data = EncodeRaw(P);
        PatchSize(Data, 16384, 16384);
        for (bool HeadersOnly : {false, true}) {
            try {
                if (HeadersOnly)
                    ReadJpegInfo(Data, "claim.jpg");
                else
                    DecodeJpeg(Data, "claim.jpg");
                ADD_FAILURE() << "opened";
            } catch (const EInvalidGraphic& E) {
                EXPECT_NE(E.Message().find(Case.Reason), std::string::npos) << E.Message();
            }
        }
    }
    // The 201-byte arithmetic-coded file of the corpus's astronaut, its size patched and its
    // data cut after the first scan header, read from a file by the headers alone.
    const std::string Fixture = MIREL_TEST_DATA "/jpeg-arith-16384x16384-no-data.jpg";
    EXPECT_THROW(ReadJpegFileInfo(Fixture), EInvalidGraphic);
    EXPECT_THROW(DecodeJpeg(FileBytes(Fixture), Fixture), EInvalidGraphic);

    // A flat picture really is that small in arithmetic coding; below 2^24 pixels it opens.
    TRawJpeg Flat;
    Flat.Width = Flat.Height = 1024;
    Flat.Arithmetic = true;
    Flat.Pixel = {128, 128, 128};
    const auto FlatData = EncodeRaw(Flat);
    EXPECT_LT(FlatData.size(), 1000u);
    EXPECT_EQ(DecodeJpeg(FlatData, "flat.jpg").Width(), 1024);
    ReleaseCachedPixelBuffers();
}

// The headers alone give the size and depth that decoding gives, and the same refusals.
TEST(JpegImage, HeadersAloneGiveSizeAndDepth) {
    if (!HaveCorpus()) GTEST_SKIP() << "no corpus at " << MIREL_CORPUS;
    for (const char* File : {"jpeg/hubble-gray.jpg", "jpeg/astronaut-arith-progressive.jpg",
                             "jpeg/rocket-cmyk-im.jpg", "jpeg/tiny-1x1.jpg"}) {
        SCOPED_TRACE(File);
        const TJpegInfo Info = ReadJpegFileInfo(Corpus(File));
        const TBitmap Decoded = DecodeJpeg(FileBytes(Corpus(File)), File);
        EXPECT_EQ(Info.Width, Decoded.Width());
        EXPECT_EQ(Info.Height, Decoded.Height());
        EXPECT_EQ(Info.Grey, Decoded.PixelFormat() == pf8bit);
    }
    EXPECT_THROW(ReadJpegFileInfo(Corpus("bad/jpeg/jpeg-sof-65000x65000.jpg")), EOutOfMemory);
    EXPECT_THROW(ReadJpegFileInfo(Corpus("bad/jpeg/jpeg-no-sof.jpg")), EInvalidGraphic);
}
