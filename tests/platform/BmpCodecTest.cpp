// BMP reading and writing: the picture corpus as its MANIFEST says, round trips in every
// pixel format, hand-checked RLE and bit-field fixtures, malformed fixtures named after
// their fault, and safe saving.
#include "platform/formats/BmpCodec.h"
#include "platform/formats/DibReader.h"
#include "platform/base/Exceptions.h"
#include "platform/raster/PixelConvert.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LittleEndian.h"
#include "tests/support/Pixels.h"

#include "CorpusManifest.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace mirel;
namespace fs = std::filesystem;

namespace {

using TBytes = std::vector<std::uint8_t>;

using test::Corpus;

using test::Pixels;

using test::Put16;
using test::Put32;

// A BMP file with a 40-byte header, for fixtures. Masks go after the header, palette
// entries (0x00RRGGBB) after them; biClrUsed is the palette's length.
struct TFixture {
    TFixture(std::int32_t W, std::int32_t H, std::uint16_t BitCount, std::uint32_t Compress = 0,
             std::vector<std::uint32_t> Colours = {})
        : Width(W), Height(H), Bits(BitCount), Compression(Compress), Palette(std::move(Colours)) {}
    std::int32_t Width;
    std::int32_t Height;
    std::uint16_t Bits;
    std::uint32_t Compression;
    std::vector<std::uint32_t> Palette;
    // Not a constructor argument: tests with bit fields fill it in before calling File, three
    // masks or four with alpha.
    std::vector<std::uint32_t> Masks;
    // Written out exactly as given, so a test supplies the rows in file order, with or without
    // their padding, or raw RLE codes.
    TBytes Pixels;

    TBytes File() const {
        TBytes Out = {'B', 'M'};
        // The file header takes 14 bytes and the info header 40, and each mask or palette entry
        // adds 4. Three masks and no palette put the pixels at 54 + 12 = 66.
        const std::size_t OffBits = 54 + 4 * (Masks.size() + Palette.size());
        Put32(Out, std::uint32_t(OffBits + Pixels.size()));
        Put32(Out, 0);
        Put32(Out, std::uint32_t(OffBits));
        Put32(Out, 40);
        Put32(Out, std::uint32_t(Width));
        // A negative height keeps its two's complement bits in the cast, which is how a top-down
        // picture is marked.
        Put32(Out, std::uint32_t(Height));
        Put16(Out, 1);
        Put16(Out, Bits);
        Put32(Out, Compression);
        // These are the image size, the two resolutions, biClrUsed and the count of important
        // colours. An image size of 0 leaves the reader to find the length itself.
        for (std::uint32_t V : {0u, 0u, 0u, std::uint32_t(Palette.size()), 0u})
            Put32(Out, V);
        for (std::uint32_t M : Masks)
            Put32(Out, M);
        // In little-endian order 0x00RRGGBB comes out as blue, green, red, 0, which is the layout
        // of a stored palette entry.
        for (std::uint32_t C : Palette)
            Put32(Out, C);
        Out.insert(Out.end(), Pixels.begin(), Pixels.end());
        return Out;
    }
};

// An even ramp from black to white: Greys(3) has the levels 0, 127 and 255. Count must be at least
// 2, because the step divides by Count - 1.
std::vector<std::uint32_t> Greys(int Count) {
    std::vector<std::uint32_t> P;
    for (int I = 0; I < Count; ++I)
        P.push_back(0x010101u * std::uint32_t(I * 255 / (Count - 1)));
    return P;
}

// Palette indices of a 4- or 8-bit bitmap, row by row from the top.
std::vector<std::vector<int>> Indices(const TBitmap& B) {
    std::vector<std::vector<int>> Out;
    for (int Y = 0; Y < B.Height(); ++Y) {
        const std::uint8_t* Row = B.ScanLine(Y);
        std::vector<int> R;
        // At 4 bits the left pixel of a pair is in the high half of the byte, so X = 3 is the low
        // half of Row[1].
        for (int X = 0; X < B.Width(); ++X)
            R.push_back(B.PixelFormat() == pf8bit ? Row[X] : (Row[X / 2] >> (X % 2 ? 0 : 4)) & 15);
        Out.push_back(R);
    }
    return Out;
}

// Works for formats of 8 bits or more; with less than a byte per pixel the division gives 0 and
// the result is empty.
TBytes FirstPixelBytes(const TBitmap& B) {
    const std::uint8_t* Row = B.ScanLine(0);
    return TBytes(Row, Row + BitsPerPixel(B.PixelFormat()) / 8);
}

} // namespace

TEST(BmpCorpus, EveryFileIsHandledAsTheManifestSays) {
    auto Cases = test::CorpusCases({"bmp/", "bmpsuite/", "bad/bmp/"});
    if (Cases.empty()) GTEST_SKIP() << "no picture corpus at " << Corpus;
    int Checked = 0;
    for (const auto& Case : Cases) {
        const fs::path Path = Corpus / Case.File;
        // A picture that is listed but not present is passed over, and the count at the end keeps
        // a mostly absent corpus from passing.
        if (!fs::exists(Path)) continue;
        SCOPED_TRACE(Case.File + ": " + Case.Expected);
        ++Checked;
        int W = 0, H = 0, Bits = 0;
        // A file must open when its manifest line gives width, height and depth, and must be
        // refused when the line says invalid without an alternative. For a line that is neither,
        // both outcomes are accepted, as long as an error names the file.
        const bool MustOpen =
            std::sscanf(Case.Expected.c_str(), "valid: %d x %d, %d-bit", &W, &H, &Bits) == 3;
        const bool MustRefuse =
            Case.Expected.starts_with("invalid") && !test::AllowsAlternative(Case.Expected);
        try {
            TBitmap B = ReadBmpFile(Path.string());
            EXPECT_FALSE(MustRefuse) << "opened a file that must be refused";
            if (!MustOpen) continue;
            EXPECT_EQ(B.Width(), W);
            EXPECT_EQ(B.Height(), H);
            EXPECT_EQ(B.BitCount(), Bits);
            // Qt's reader as the peer; it widens 5- and 6-bit channels by shifting only.
            QImage Peer(QString::fromStdString(Path.string()));
            ASSERT_FALSE(Peer.isNull());
            // Shifting alone turns a full 5-bit channel, 31, into 248, while repeating the high
            // bits gives 255, so the two readers may differ by up to 7. Other depths must agree
            // exactly.
            const int Tolerance = B.BitCount() == 16 ? 7 : 0;
            auto Ours = Pixels(B);
            // The largest channel difference is collected first, so a bad picture reports one
            // failure and not one for each pixel.
            int Worst = 0;
            for (int Y = 0; Y < B.Height(); ++Y)
                for (int X = 0; X < B.Width(); ++X) {
                    const std::uint32_t A = Ours[std::size_t(Y * B.Width() + X)];
                    const QRgb P = Peer.pixel(X, Y);
                    Worst = std::max({Worst, std::abs(int(A >> 16 & 255) - qRed(P)),
                                      std::abs(int(A >> 8 & 255) - qGreen(P)),
                                      std::abs(int(A & 255) - qBlue(P))});
                }
            EXPECT_LE(Worst, Tolerance);
        } catch (const Exception& E) {
            EXPECT_FALSE(MustOpen) << E.Message();
            // The message must contain the path, so that a user can tell which file was refused.
            EXPECT_NE(E.Message().find(Path.string()), std::string::npos) << E.Message();
        }
    }
    EXPECT_GT(Checked, 50);
}

// The palette is not filled up to what the depth allows: the 4-bit picture with 12 stored entries
// reports 12, not 16.
TEST(BmpCorpus, PalettesKeepTheirStoredLength) {
    const struct {
        const char* File;
        int Entries;
    } Cases[] = {
        {"bmpsuite/g/pal4.bmp", 12},          {"bmpsuite/g/pal8-0.bmp", 256},
        {"bmpsuite/q/pal1p1.bmp", 1},         {"bmpsuite/q/pal8os2sp.bmp", 252},
        {"bmpsuite/q/pal8os2v2-16.bmp", 256}, {"bmp/coffee200-4-pnm.bmp", 16},
    };
    for (const auto& C : Cases) {
        if (!fs::exists(Corpus / C.File)) continue;
        SCOPED_TRACE(C.File);
        EXPECT_EQ(ReadBmpFile((Corpus / C.File).string()).Palette().Count(), C.Entries);
    }
}

TEST(BmpCorpus, AlphaIsKeptInTheFourthByte) {
    const fs::path File = Corpus / "bmp/coffee200-32-v5alpha.bmp";
    if (!fs::exists(File)) GTEST_SKIP();
    TBitmap B = ReadBmpFile(File.string());
    ASSERT_EQ(B.PixelFormat(), pf32bit);
    const std::uint8_t* Row = B.ScanLine(75);
    // Byte 3 of a pixel is its alpha. The row is 200 pixels wide, so 4 * 199 + 3 is the alpha of
    // the last one.
    EXPECT_EQ(Row[3], 64);
    EXPECT_GE(Row[4 * 199 + 3], 254);
    // 4 * X - 1 is the alpha byte of the pixel before X, so this checks that alpha does not fall
    // from left to right.
    for (int X = 1; X < 200; ++X)
        EXPECT_GE(Row[4 * X + 3], Row[4 * X - 1]);
}

// ImageMagick's BMP3 writer says BI_BITFIELDS but stores no masks; it meant 5-5-5.
TEST(BmpCorpus, BitFieldsWithoutMaskTableAre555) {
    const fs::path Broken = Corpus / "bmp/coffee200-16-555-im-bmp3-nomasks.bmp";
    const fs::path Proper = Corpus / "bmp/coffee200-16-555.bmp";
    if (!fs::exists(Broken) || !fs::exists(Proper)) GTEST_SKIP();
    TBitmap B = ReadBmpFile(Broken.string());
    EXPECT_EQ(B.PixelFormat(), pf15bit);
    // Equal pixels, and not just an equal format, show that the missing masks were not taken out
    // of the pixel data, which would shift the picture.
    EXPECT_EQ(Pixels(B), Pixels(ReadBmpFile(Proper.string())));
}

TEST(BmpRead, Rle8RunsLiteralsDeltasAndUndefinedPixels) {
    // Compression 1 is 8-bit RLE. The codes run from the bottom row up, while the expected indices
    // are listed from the top. After the run of two, the delta moves from x 2 to x 3 and one row
    // up. Pixels that are stepped over read as index 0.
    TFixture F(4, 3, 8, 1, Greys(256));
    F.Pixels = {2, 5,             // bottom row: 5 5
                0, 2, 1, 1,       // delta to x 3 of the middle row
                1, 6,             // 6
                0, 0,             // end of line
                0, 3, 7, 8, 9, 0, // top row: literal 7 8 9, padded
                0, 1};            // end of bitmap
    TBitmap B = DecodeBmp(F.File(), "rle8.bmp");
    EXPECT_EQ(B.PixelFormat(), pf8bit);
    EXPECT_EQ(Indices(B),
              (std::vector<std::vector<int>>{{7, 8, 9, 0}, {0, 0, 0, 6}, {5, 5, 0, 0}}));
}

TEST(BmpRead, Rle4RunsAlternateNibblesAndLiteralsArePadded) {
    // Compression 2 is 4-bit RLE, where counts are in pixels and not bytes. A literal of 5 pixels
    // takes 3 bytes and one more to reach an even length; a literal of 3 takes 2 bytes and needs
    // no padding.
    TFixture F(5, 3, 4, 2, Greys(16));
    F.Pixels = {5, 0x12, 0,    0,                   // bottom: 1 2 1 2 1
                0, 5,    0x67, 0x89, 0xA0, 0, 0, 0, // middle: literal 6 7 8 9 A, padded
                0, 3,    0xBC, 0xD0, 0,    1};      // top: B C D, then end of bitmap
    TBitmap B = DecodeBmp(F.File(), "rle4.bmp");
    EXPECT_EQ(B.PixelFormat(), pf4bit);
    EXPECT_EQ(Indices(B), (std::vector<std::vector<int>>{
                              {11, 12, 13, 0, 0}, {6, 7, 8, 9, 10}, {1, 2, 1, 2, 1}}));
}

TEST(BmpRead, BitFieldsKeepNativeLayoutsAndScaleOthers) {
    const struct {
        const char* Name;
        std::uint16_t Bits;
        std::uint32_t Compression;
        // In the order red, green, blue and, with compression 6, alpha.
        std::vector<std::uint32_t> Masks;
        TBytes Pixel;
        // 5-6-5 and 5-5-5 keep their 16-bit format. Other 16-bit layouts widen to 24 bits, or to
        // 32 when there is an alpha mask, and the 32-bit ones stay at 32 bits.
        TPixelFormat Format;
        // In the 4444 case the pixel is 0x8F3C: alpha 8, red 15, green 3, blue 12, each times 17.
        // Masks in the native order keep the fourth byte as it is, here 4, while reordered masks
        // without alpha put 0 there and drop the stored 0x44.
        TBytes Expected; // the decoded pixel's bytes
    } Cases[] = {
        {"565", 16, 3, {0xF800, 0x07E0, 0x001F}, {0x00, 0xF8}, pf16bit, {0x00, 0xF8}},
        {"555", 16, 3, {0x7C00, 0x03E0, 0x001F}, {0x1F, 0x7C}, pf15bit, {0x1F, 0x7C}},
        // red 5 of 7 -> 182, green 512 of 1023 -> 128 (127.6), blue 3 of 7 -> 109
        {"3-10-3", 16, 3, {0x0038, 0xFFC0, 0x0007}, {0x2B, 0x80}, pf24bit, {109, 128, 182}},
        {"4444 alpha",
         16,
         6,
         {0x0F00, 0x00F0, 0x000F, 0xF000},
         {0x3C, 0x8F},
         pf32bit,
         {204, 51, 255, 136}},
        // red 1023 -> 255, blue 512 -> 128, alpha 1 of 3 -> 85
        {"10-10-10-2",
         32,
         6,
         {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
         {0x00, 0x02, 0xF0, 0x7F},
         pf32bit,
         {128, 0, 255, 85}},
        // a channel wider than 16 bits: red 64 of 127 -> 129 (128.5 rounds up)
        {"7-18-7",
         32,
         3,
         {0xFE000000, 0x01FFFF80, 0x0000007F},
         {0x80, 0xFF, 0xFF, 0x81},
         pf32bit,
         {0, 255, 129, 0}},
        {"R-G-B reversed",
         32,
         3,
         {0x000000FF, 0x0000FF00, 0x00FF0000},
         {0x11, 0x22, 0x33, 0x44},
         pf32bit,
         {0x33, 0x22, 0x11, 0}},
        {"BGRA kept",
         32,
         3,
         {0x00FF0000, 0x0000FF00, 0x000000FF},
         {1, 2, 3, 4},
         pf32bit,
         {1, 2, 3, 4}},
        {"alpha bit fields",
         32,
         6,
         {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF},
         {0x40, 0x30, 0x20, 0x10},
         pf32bit,
         {0x10, 0x20, 0x30, 0x40}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TFixture F(1, 1, C.Bits, C.Compression);
        F.Masks = C.Masks;
        F.Pixels = C.Pixel;
        // Rows are padded to 4 bytes, so a 2-byte pixel gets two zero bytes after it.
        F.Pixels.resize(4);
        TBitmap B = DecodeBmp(F.File(), "fields.bmp");
        EXPECT_EQ(B.PixelFormat(), C.Format);
        EXPECT_EQ(FirstPixelBytes(B), C.Expected);
    }
}

TEST(BmpRead, TopDownRowsAndTwoBitPixels) {
    // Height -2 stores the top row first, so index 1 is on top; read bottom-up, the same bytes
    // would give 2 above 1. Each one-pixel row occupies 4 bytes.
    TFixture TopDown(1, -2, 8, 0, Greys(3));
    TopDown.Pixels = {1, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(Indices(DecodeBmp(TopDown.File(), "td.bmp")),
              (std::vector<std::vector<int>>{{1}, {2}}));

    // Windows CE's 2-bit pictures widen to 4 bits with their palette.
    TFixture Two(5, 1, 2, 0, Greys(4));
    // Four pixels to a byte, leftmost in the highest bits: the first byte holds 0, 1, 2, 3, and
    // the top two bits of the second hold the fifth pixel, 2.
    Two.Pixels = {0b00011011, 0b10000000, 0, 0};
    TBitmap B = DecodeBmp(Two.File(), "2bit.bmp");
    EXPECT_EQ(B.PixelFormat(), pf4bit);
    EXPECT_EQ(B.Palette().Count(), 4);
    EXPECT_EQ(Indices(B), (std::vector<std::vector<int>>{{0, 1, 2, 3, 2}}));
}

TEST(BmpRead, LenientWhereWritersAreSloppy) {
    // RLE data that stops right after the last pixel, without end-of-bitmap.
    TFixture Rle(2, 1, 8, 1, Greys(2));
    // One run fills the single row of two pixels. Missing the end code is harmless here because no
    // pixel is left undefined.
    Rle.Pixels = {2, 1};
    EXPECT_EQ(Indices(DecodeBmp(Rle.File(), "a.bmp")), (std::vector<std::vector<int>>{{1, 1}}));
    // The last row without its padding.
    TFixture Short(1, 2, 24);
    // Each row is 3 bytes and 1 of padding, and the file stops after 7 of the 8 bytes. Rows are
    // stored bottom-up, so 4, 5, 6 is the top one.
    Short.Pixels = {1, 2, 3, 0, 4, 5, 6};
    EXPECT_EQ(FirstPixelBytes(DecodeBmp(Short.File(), "b.bmp")), (TBytes{4, 5, 6}));
}

TEST(BmpRead, MalformedFilesAreRefusedNamingTheFault) {
    auto Rle8 = [](std::int32_t W, std::int32_t H, TBytes Data) {
        TFixture F(W, H, 8, 1, Greys(2));
        F.Pixels = std::move(Data);
        return F;
    };
    TFixture TooFewRows(2, 2, 24);
    // A row of two 24-bit pixels is 6 bytes, padded to 8. As the last row may lack its padding,
    // the least that will do is 8 + 6 = 14 bytes, and 10 are given.
    TooFewRows.Pixels = TBytes(10);
    TFixture Bits7(1, 1, 7);
    // The depth stays 8 while the compression is changed to the 4-bit kind, so the two contradict
    // each other.
    TFixture Rle4On8 = Rle8(1, 1, {});
    Rle4On8.Compression = 2;
    TFixture BrokenMask(1, 1, 16, 3);
    // The red mask has bit 0 set apart from bits 10 to 14, so its bits are not one run.
    BrokenMask.Masks = {0x7C01, 0x03E0, 0x001F};
    BrokenMask.Pixels = TBytes(4);
    TFixture ShortPalette(1, 1, 8, 0, Greys(2));
    TBytes ShortPaletteFile = ShortPalette.File();
    // biClrUsed is at offset 46: 14 bytes of file header and 32 into the info header. The pixel
    // offset still leaves room for two entries, which is how the reader can tell.
    ShortPaletteFile[46] = 3; // biClrUsed 3, two entries stored

    const struct {
        const char* Name;
        TBytes File;
        // A part of the expected message, with its numbers, so that a refusal for some other
        // reason does not pass.
        const char* Fault;
    } Cases[] = {
        {"rle-run-past-row", Rle8(4, 1, {5, 1}).File(), "an RLE run crosses the end of row 0"},
        {"rle-delta-past-row", Rle8(4, 1, {0, 2, 5, 0}).File(), "moves past the end of row 0"},
        {"rle-delta-past-bottom", Rle8(4, 1, {0, 2, 0, 2}).File(), "moves past the last row"},
        {"rle-ends-early", Rle8(4, 2, {4, 1, 0, 0}).File(), "ends before the picture is complete"},
        // Refused before its 256 MB picture is allocated.
        {"rle-huge-no-data", Rle8(16384, 16384, {}).File(), "ends before the picture is complete"},
        {"rle-literal-past-end", Rle8(4, 1, {0, 4, 1, 2}).File(), "RLE data ends unexpectedly"},
        {"rle-past-last-row", Rle8(1, 1, {1, 1, 0, 0, 1, 1}).File(), "goes on past the last row"},
        {"rle-top-down", Rle8(1, -1, {0, 1}).File(), "cannot be top-down"},
        {"rle4-on-8-bit", Rle4On8.File(), "BI_RLE4 needs 4 bits per pixel, not 8"},
        {"bitcount-7", Bits7.File(), "biBitCount 7 is not supported"},
        {"mask-not-contiguous", BrokenMask.File(), "red mask 00007C01 is not one run of bits"},
        {"rows-truncated", TooFewRows.File(), "the pixel data is truncated (10 of 14 bytes)"},
        {"palette-short", ShortPaletteFile, "biClrUsed 3 is more than the 2 palette entries"},
        {"file-cut-in-header", TBytes{'B', 'M', 0, 0}, "the file header ends unexpectedly"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        try {
            // A call that returns falls through to the failure below it. An exception of another
            // type is not caught here and fails the test as well.
            DecodeBmp(C.File, C.Name);
            ADD_FAILURE() << "opened";
        } catch (const EInvalidGraphic& E) {
            // The prefix carries the name passed to DecodeBmp, which need not be an existing file.
            EXPECT_TRUE(
                E.Message().starts_with("Bitmap file \"" + std::string(C.Name) + "\" is invalid: "))
                << E.Message();
            EXPECT_NE(E.Message().find(C.Fault), std::string::npos) << E.Message();
        }
    }
}

// The headers alone, read from the start of a file, give the size and format that decoding
// gives, and refuse what the headers show to be wrong; the pixels are not looked at.
TEST(BmpRead, HeadersAloneGiveSizeAndFormat) {
    if (!fs::exists(Corpus / "MANIFEST.md")) GTEST_SKIP() << "no corpus at " << Corpus;
    for (const char* File :
         {"bmpsuite/g/pal1.bmp", "bmpsuite/q/pal8rletrns.bmp", "bmpsuite/g/rgb16-565.bmp",
          "bmpsuite/g/rgb32bf.bmp", "bmpsuite/q/pal8os2sp.bmp", "bmpsuite/q/pal2color.bmp"}) {
        SCOPED_TRACE(File);
        const std::string Name = (Corpus / File).string();
        const TDibInfo Info = ReadBmpFileInfo(Name);
        const TBitmap Decoded = ReadBmpFile(Name);
        EXPECT_EQ(Info.Width, Decoded.Width());
        EXPECT_EQ(Info.Height, Decoded.Height());
        // The format is the one after decoding, not the stored one: the last picture's 2-bit
        // pixels are reported in the widened format.
        EXPECT_EQ(Info.Format, Decoded.PixelFormat());
    }
    // 65536 x 65536 is 2^32 pixels, a count that becomes 0 in 32 bits, so the size must be
    // computed wider to be refused here.
    EXPECT_THROW(ReadBmpFileInfo((Corpus / "bad/bmp/bmp-65536x65536-32bit-overflow.bmp").string()),
                 EOutOfMemory);
    const std::string Huge = MIREL_TEST_DATA "/bmp-rle8-16384x16384-no-data.bmp";
    // The headers are sound and pass on their own; the missing pixel data comes to light when the
    // picture is decoded.
    EXPECT_EQ(ReadBmpFileInfo(Huge).Width, 16384);
    EXPECT_THROW(ReadBmpFile(Huge), EInvalidGraphic);
}

TEST(BmpRead, IconEntriesHaveHalfHeightAndAnAndMask) {
    // A 2 x 2 4-bit icon image: colour rows, then 1-bit mask rows (bottom-up, 4-byte rows).
    TBytes Info;
    // Header size 40, width 2 and height 4. The height counts the colour rows and the mask rows
    // together, twice the picture's 2.
    for (std::uint32_t V : {40u, 2u, 4u})
        Put32(Info, V);
    Put16(Info, 1);
    Put16(Info, 4);
    // The fifth of these six fields is biClrUsed, set to 16; the others, compression among them,
    // stay 0.
    for (int I = 0; I < 6; ++I)
        Put32(Info, I == 4 ? 16 : 0);
    for (std::uint32_t C : Greys(16))
        Put32(Info, C);
    // Two colour rows and then two mask rows, each set stored bottom-up: 0x34 is the top colour
    // row and 0x80 the top mask row.
    const TBytes Bits = {0x12, 0, 0, 0, 0x34, 0, 0, 0, 0x40, 0, 0, 0, 0x80, 0, 0, 0};
    // An icon image has no file header, so the info header is read directly. IconHeight halves the
    // stored height, and the same Dib then serves both the picture and its mask.
    TDibInfo Dib = ReadDibInfo(Info, "icon", {.IconHeight = true});
    TBitmap Image = DecodeDib(Dib, Bits, "icon");
    EXPECT_EQ(Indices(Image), (std::vector<std::vector<int>>{{3, 4}, {1, 2}}));
    TBitmap Mask = DecodeDibMask(Dib, Bits, "icon");
    ASSERT_EQ(Mask.PixelFormat(), pf1bit);
    EXPECT_EQ(Mask.ScanLine(0)[0], 0x80); // top row: left pixel transparent
    EXPECT_EQ(Mask.ScanLine(1)[0], 0x40);
}

TEST(BmpWrite, EveryFormatReadsBackIdenticalAtEveryWidth) {
    const struct {
        TPixelFormat Format;
        int PaletteEntries; // 0: none
    } Cases[] = {{pf1bit, 2},   {pf1bit, 1},  {pf4bit, 16}, {pf4bit, 5},  {pf8bit, 256},
                 {pf8bit, 100}, {pf15bit, 0}, {pf16bit, 0}, {pf24bit, 0}, {pf32bit, 0}};
    std::mt19937 Rng(7);
    for (const auto& C : Cases) {
        // Widths 1 to 33 reach each possible remainder within a byte and a 4-byte row, and at 1
        // bit per pixel go just past a full 32-bit unit.
        for (int W = 1; W <= 33; ++W) {
            SCOPED_TRACE(std::to_string(BitsPerPixel(C.Format)) + " bits, " +
                         std::to_string(C.PaletteEntries) + " colours, width " + std::to_string(W));
            TBitmap B(W, 3, C.Format);
            if (C.PaletteEntries > 0) {
                std::vector<TPaletteEntry> P(std::size_t(C.PaletteEntries));
                // The fourth byte of each entry is set to 0 so that the entries read back can be
                // compared whole.
                for (auto& E : P)
                    E = {std::uint8_t(Rng()), std::uint8_t(Rng()), std::uint8_t(Rng()), 0};
                B.SetPalette(HPALETTE(P));
            }
            const std::size_t Bits = std::size_t(W) * unsigned(BitsPerPixel(C.Format));
            // Random bytes also fill the bits after the last pixel, and may hold indices past a
            // short palette. Bytes are compared and not colours, so such indices have to come back
            // unchanged too.
            for (int Y = 0; Y < 3; ++Y)
                for (std::size_t I = 0; I < (Bits + 7) / 8; ++I)
                    B.ScanLine(Y)[I] = std::uint8_t(Rng());

            TBitmap Back = DecodeBmp(EncodeBmp(B), "round.bmp");
            ASSERT_EQ(Back.PixelFormat(), C.Format);
            ASSERT_EQ(Back.Width(), W);
            ASSERT_EQ(Back.Height(), 3);
            EXPECT_TRUE(std::ranges::equal(Back.Palette().Entries(), B.Palette().Entries()));
            // A mask for the used bits of the last byte, counted from the top: with Bits % 8 = 3,
            // 0xFF00 >> 3 is 0x1FE0, whose low byte is 0xE0.
            const auto Tail = std::uint8_t(0xFF00 >> (Bits % 8));
            for (int Y = 0; Y < 3; ++Y) {
                EXPECT_EQ(std::memcmp(Back.ScanLine(Y), B.ScanLine(Y), Bits / 8), 0);
                // Without a partly used byte there is nothing more to compare, and index Bits / 8
                // would lie past the pixels.
                if (Bits % 8 != 0) {
                    // The written file has zeros after the last pixel while B still holds random
                    // bits there, so B's byte is masked before comparing.
                    EXPECT_EQ(Back.ScanLine(Y)[Bits / 8], B.ScanLine(Y)[Bits / 8] & Tail);
                }
            }
        }
    }
}

TEST(BmpWrite, HandCheckedFiles) {
    // 3 x 2, 4 bits, 3 colours: rows bottom-up, padded to 4 bytes with zeros, the bits
    // past the last pixel cleared.
    TBitmap B(3, 2, pf4bit);
    B.SetPalette(HPALETTE({{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}}));
    B.ScanLine(0)[0] = 0x01;
    // The low half, F, lies past the third pixel and must be written as 0, giving 0x20 in the
    // file. The same goes for the 0x0F below.
    B.ScanLine(0)[1] = 0x2F;
    B.ScanLine(1)[0] = 0x21;
    B.ScanLine(1)[1] = 0x0F;
    // The pixels start at 54 + 3 * 4 = 66, and two rows of 4 bytes bring the file to 74.
    const TBytes Expected = {'B', 'M', 74, 0, 0, 0, 0, 0, 0, 0, 66, 0, 0, 0, // file header
                             40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 4, 0, 0, 0, 0, 0, // info
                                                                                          // header
                             8, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0,
                             0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, // palette, blue first
                             0x21, 0x00, 0, 0, 0x01, 0x20, 0, 0};      // bottom row first
    EXPECT_EQ(EncodeBmp(B), Expected);

    // 5-6-5 is written with its masks; white stays 0xFFFF.
    TBitmap C(1, 1, pf16bit);
    const TBytes File = EncodeBmp(C);
    // 54 bytes of headers, 12 of masks and one 4-byte row.
    ASSERT_EQ(File.size(), 70u);
    EXPECT_EQ(File[10], 66);
    EXPECT_EQ(File[30], 3); // BI_BITFIELDS
    EXPECT_EQ(TBytes(File.begin() + 54, File.end()),
              (TBytes{0, 0xF8, 0, 0, 0xE0, 7, 0, 0, 0x1F, 0, 0, 0, 0xFF, 0xFF, 0, 0}));
}

TEST(BmpWrite, QtReadsWhatWeWrite) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    const fs::path Folder =
        fs::temp_directory_path() / ("mirel-bmp-qt-" + std::to_string(getpid()));
    fs::create_directories(Folder);
    std::mt19937 Rng(3);
    for (TPixelFormat Format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
        SCOPED_TRACE(BitsPerPixel(Format));
        TBitmap B(7, 5, Format);
        for (int Y = 0; Y < 5; ++Y)
            for (int I = 0; I < (7 * BitsPerPixel(Format) + 7) / 8; ++I)
                B.ScanLine(Y)[I] = std::uint8_t(Rng());
        const std::string File = (Folder / "q.bmp").string();
        WriteBmpFile(B, File);
        QImage Peer(QString::fromStdString(File));
        ASSERT_FALSE(Peer.isNull());
        auto Ours = Pixels(B);
        // As in the corpus test, the peer may be up to 7 lower in channels of 5 or 6 bits.
        const int Tolerance = BitsPerPixel(Format) == 16 ? 7 : 0;
        for (int Y = 0; Y < 5; ++Y)
            for (int X = 0; X < 7; ++X) {
                const std::uint32_t A = Ours[std::size_t(Y * 7 + X)];
                const QRgb P = Peer.pixel(X, Y);
                EXPECT_NEAR(int(A >> 16 & 255), qRed(P), Tolerance);
                EXPECT_NEAR(int(A >> 8 & 255), qGreen(P), Tolerance);
                EXPECT_NEAR(int(A & 255), qBlue(P), Tolerance);
            }
    }
    fs::remove_all(Folder);
}

TEST(BmpWrite, FailedWriteLeavesTheExistingFileUntouched) {
    const fs::path Folder = fs::temp_directory_path() / ("mirel-bmp-" + std::to_string(getpid()));
    fs::create_directories(Folder);
    const std::string File = (Folder / "keep.bmp").string();
    WriteBmpFile(TBitmap(2, 2, pf8bit), File);
    // Encoding an equal new bitmap gives the bytes the file should hold, so the file itself need
    // not be read before the failure.
    const TBytes Before = EncodeBmp(TBitmap(2, 2, pf8bit));

    // A file size limit makes the write of a larger picture fail part of the way through.
    {
        // The limit is confined to this block, so it is lifted before the checks below. The large
        // picture needs 200 * 200 * 3 = 120000 bytes of pixels, far more than 4096.
        test::TFileSizeLimit Limit(4096);
        EXPECT_THROW(WriteBmpFile(TBitmap(200, 200, pf24bit), File), EFCreateError);
    }

    std::ifstream In(File, std::ios::binary);
    EXPECT_EQ(TBytes(std::istreambuf_iterator<char>(In), {}), Before);
    // A single entry in the folder shows that the failed write left no partial or temporary file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()), 1);
    // A bitmap without pixels is refused as a picture, which is a different error from failing to
    // create the file.
    EXPECT_THROW(WriteBmpFile(TBitmap(), File), EInvalidGraphic);
    EXPECT_THROW(ReadBmpFile((Folder / "missing.bmp").string()), EFOpenError);
    fs::remove_all(Folder);
}
