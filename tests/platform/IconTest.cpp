// Icons: the corpus's icons against Qt's decoding of the same image, every pixel kind and
// the choice of the shown image on hand-checked fixtures, damaged directories and images
// refused naming the fault, bytes saved as loaded, and drawing over what a canvas holds.
#include "platform/formats/Icon.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
#include "platform/formats/BmpCodec.h"
#include "platform/formats/PngFile.h"
#include "platform/picture/Picture.h"
#include "platform/raster/Bitmap.h"
#include "platform/raster/Canvas.h"
#include "platform/raster/PixelConvert.h"

#include "CorpusManifest.h"
#include "tests/support/IcoFixture.h"
#include "tests/support/LittleEndian.h"
#include "tests/support/Pixels.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

using namespace mirel;
using namespace mirel::test;
namespace fs = std::filesystem;

namespace {

// Gives each test a scratch directory that is made before it and removed with its contents after
// it. The process id in the name keeps test processes running side by side out of each other's
// files, and Load and Write both depend on SetUp having made the directory.
class IconTest : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = fs::temp_directory_path() / ("mirel-icon-" + std::to_string(::getpid()));
        fs::create_directories(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }

    // Returns the full path, so the call can stand directly as the argument of a LoadFromFile.
    // Using a name twice in one test replaces the earlier file.
    std::string Write(const std::string& Name, const TBytes& Data) const {
        const std::string P = (FDir / Name).string();
        WriteFileAtomically(P, Data);
        return P;
    }
    // Goes through a file on disk rather than decoding the bytes directly, so the tests exercise
    // LoadFromFile itself. Whatever the load throws passes on to the caller.
    TIcon Load(const TBytes& Data, const std::string& Name = "fixture.ico") const {
        TIcon Icon;
        Icon.LoadFromFile(Write(Name, Data));
        return Icon;
    }

    fs::path FDir;
};

using test::Pixels;

// The graphic drawn at its size over a 24-bit bitmap of one colour.
TBitmap DrawnOver(const TGraphic& G, TColor Background, int W = 0, int H = 0) {
    // A W or H of 0 stands for the graphic's own measure, so one helper serves both drawing at
    // size and stretching.
    TBitmap B(W ? W : G.Width(), H ? H : G.Height(), pf24bit);
    B.Canvas().Brush.Color = Background;
    // The fill has to come before the drawing: masked and half-transparent pixels let this colour
    // through, and the expected values are worked out from it.
    B.Canvas().FillRect(Rect(0, 0, B.Width(), B.Height()));
    B.Canvas().StretchDraw(Rect(0, 0, B.Width(), B.Height()), G);
    return B;
}

// A straight-alpha colour laid on white, rounded to nearest.
std::uint32_t OverWhite(QRgb P) {
    auto Channel = [&](int C) {
        // Adding 127, just under half the divisor, turns the truncating division into rounding. A
        // channel of 0 at alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127, and at alpha 0 the
        // result is 255, plain white.
        return std::uint32_t((C * qAlpha(P) + 255 * (255 - qAlpha(P)) + 127) / 255);
    };
    // Packs red in the high byte, as 0xRRGGBB, the layout in which the tests write the values they
    // expect from Pixels.
    return Channel(qRed(P)) << 16 | Channel(qGreen(P)) << 8 | Channel(qBlue(P));
}

// Returns the largest gap found in a single channel, from 0 to 255, with the peer's pixels laid on
// white first. Ours must be drawn over white too and hold the peer's size in pixels row by row:
// the index comes from the peer's width and is not checked, so callers compare the sizes
// beforehand.
int WorstDifference(const std::vector<std::uint32_t>& Ours, const QImage& Peer) {
    int Worst = 0;
    for (int Y = 0; Y < Peer.height(); ++Y)
        for (int X = 0; X < Peer.width(); ++X) {
            const std::uint32_t A = Ours[std::size_t(Y * Peer.width() + X)];
            const std::uint32_t B = OverWhite(Peer.pixel(X, Y));
            for (int Shift : {0, 8, 16})
                Worst = std::max(Worst, std::abs(int(A >> Shift & 255) - int(B >> Shift & 255)));
        }
    return Worst;
}

// Qt's decoding of every image of a file, in directory order (a PNG file gives one).
std::vector<QImage> PeerImages(const fs::path& File) {
    QImageReader Reader(QString::fromStdString(File.string()));
    // The corpus has PNG files under .ico names, so the format must come from the bytes and not
    // from the extension.
    Reader.setDecideFormatFromContent(true);
    std::vector<QImage> Images;
    // Qt may report 0 when a format does not tell its number of images; raising that to 1 still
    // reads the first one.
    const int Count = std::max(1, Reader.imageCount());
    for (int I = 0; I < Count; ++I) {
        // The reader already stands at the first image, so jumping starts with the second. A
        // failed jump ends the list early, which shows up as a wrong count in the test that
        // compares it.
        if (I > 0 && !Reader.jumpToImage(I)) break;
        QImage Image = Reader.read();
        // Brings palette, 16-bit and premultiplied images to 8 bits a channel with straight alpha,
        // the form OverWhite's formula takes.
        Images.push_back(Image.convertToFormat(QImage::Format_ARGB32));
    }
    return Images;
}

TBytes PngBytes(const QImage& Image) {
    QByteArray Data;
    QBuffer Buffer(&Data);
    Buffer.open(QIODevice::WriteOnly);
    Image.save(&Buffer, "PNG");
    return TBytes(Data.begin(), Data.end());
}

// Decodes from memory, so no file is needed and Name can be any text. The message must begin with
// that name and contain Fault somewhere after or within it; an exception of a type other than
// Exception is not caught here and fails the test by itself.
void ExpectRefused(const TBytes& Data, const std::string& Fault, const std::string& Name) {
    try {
        DecodeIco(Data, Name);
        ADD_FAILURE() << "opened";
    } catch (const Exception& E) {
        EXPECT_TRUE(E.Message().starts_with("Icon file \"" + Name + "\" is ")) << E.Message();
        EXPECT_NE(E.Message().find(Fault), std::string::npos) << E.Message();
    }
}

} // namespace

TEST(IconCorpus, ValidIconsShowTheLargestImageAsQtDecodesIt) {
    // Expectations for known files. Shown ties our choice to one of Qt's images, so that choosing
    // another image of the same size but a lower depth is noticed by its pixels.
    const struct {
        const char* File;
        int Width, Height, Bits, Images;
        // The shown image in directory order, as Qt numbers them.
        int Shown;
    } Table[] = {
        {"icotool-1bit-32.ico", 32, 32, 1, 1, 0},
        {"icotool-24bit-32.ico", 32, 32, 24, 1, 0},
        {"icotool-4bit-16-32.ico", 32, 32, 4, 2, 1},
        {"icotool-8bit-32.ico", 32, 32, 8, 1, 0},
        {"icotool-mixed-4-8-32bit.ico", 48, 48, 32, 3, 2},
        {"icotool-png256-bmp16.ico", 256, 256, 24, 2, 1},
        {"im-32bit-48-opaque.ico", 48, 48, 32, 1, 0},
        {"im-4bit-32.ico", 32, 32, 4, 1, 0},
        {"im-multi-256png-48-32-16.ico", 256, 256, 32, 4, 0},
        {"pil-bmp-16-32.ico", 32, 32, 32, 2, 1},
        {"sys-cpython27-idle-7img.ico", 48, 48, 32, 7, 4},
        {"sys-cpython312-idle-4img-png256.ico", 256, 256, 32, 4, 3},
        {"sys-gcloud-appengine-favicon.ico", 32, 32, 32, 2, 0},
        {"sys-gcloud-helphtml-favicon-is-png.ico", 32, 32, 32, 1, 0},
        {"sys-gcloud-oauth2client-favicon-is-png16.ico", 32, 32, 64, 1, 0},
        {"sys-gcloud-pyasn1-favicon-30x32.ico", 30, 32, 32, 1, 0},
        {"sys-llvm14-scanview-bugcatcher.ico", 16, 16, 4, 1, 0},
    };
    // The corpus is optional: without it the test reports itself skipped instead of passing
    // unseen.
    if (!fs::exists(Corpus / "ico")) GTEST_SKIP() << "no picture corpus at " << Corpus;
    int Checked = 0;
    for (const auto& Entry : fs::directory_iterator(Corpus / "ico")) {
        const std::string Name = Entry.path().filename().string();
        SCOPED_TRACE(Name);
        TIcon Icon;
        ASSERT_NO_THROW(Icon.LoadFromFile(Entry.path().string()));
        const std::vector<QImage> Peer = PeerImages(Entry.path());
        ASSERT_FALSE(Peer.empty());
        const auto Row = std::find_if(std::begin(Table), std::end(Table),
                                      [&](const auto& R) { return Name == R.File; });
        // Indexes of the peer's images that ours may equal: exactly one for a file in the table,
        // and possibly several of the same size for another file.
        std::vector<int> Candidates;
        if (Row != std::end(Table)) {
            EXPECT_EQ(Icon.Width(), Row->Width);
            EXPECT_EQ(Icon.Height(), Row->Height);
            EXPECT_EQ(Icon.BitCount(), Row->Bits);
            EXPECT_EQ(Icon.ImageCount(), Row->Images);
            EXPECT_EQ(std::size_t(Icon.ImageCount()), Peer.size());
            Candidates.push_back(Row->Shown);
        } else {
            // A file the table does not know: the largest of Qt's images, if one matches.
            long long Largest = 0;
            for (const QImage& P : Peer)
                Largest = std::max(Largest, (long long)P.width() * P.height());
            EXPECT_EQ((long long)Icon.Width() * Icon.Height(), Largest);
            // Images of one size can differ in depth, and size alone does not tell which of them
            // is shown. All of them become candidates, and the closest match counts.
            for (int I = 0; I < int(Peer.size()); ++I)
                if (Peer[std::size_t(I)].width() == Icon.Width() &&
                    Peer[std::size_t(I)].height() == Icon.Height())
                    Candidates.push_back(I);
        }
        const auto Ours = Pixels(DrawnOver(Icon, clWhite));
        // One more than the largest possible channel difference of 255, so a file left with no
        // candidate fails the check below.
        int Best = 256;
        for (int I : Candidates) {
            const QImage& P = Peer.at(std::size_t(I));
            // These stop the test rather than just record a failure, because WorstDifference
            // indexes our pixels by the peer's width and height.
            ASSERT_EQ(P.width(), Icon.Width());
            ASSERT_EQ(P.height(), Icon.Height());
            Best = std::min(Best, WorstDifference(Ours, P));
        }
        // Blending rounds a little differently from the formula the peer's pixels go through.
        EXPECT_LE(Best, 1);
        ++Checked;
    }
    // An existing but empty directory would otherwise pass without having compared anything.
    EXPECT_GE(Checked, 1);
}

TEST(IconCorpus, DamagedIconsAreRefusedNamingTheFile) {
    const auto Cases = CorpusCases({"bad/ico/"});
    if (!fs::exists(Corpus / "bad/ico")) GTEST_SKIP() << "no picture corpus at " << Corpus;
    int Checked = 0;
    for (const auto& Entry : fs::directory_iterator(Corpus / "bad/ico")) {
        const std::string Name = "bad/ico/" + Entry.path().filename().string();
        SCOPED_TRACE(Name);
        const auto Row = std::find_if(Cases.begin(), Cases.end(),
                                      [&](const TCorpusCase& C) { return C.File == Name; });
        // A file may open only if the manifest lists it and its expected outcome allows an
        // alternative. One the manifest does not list must be refused.
        const bool Lenient = Row != Cases.end() && AllowsAlternative(Row->Expected);
        TIcon Icon;
        try {
            Icon.LoadFromFile(Entry.path().string());
            EXPECT_TRUE(Lenient) << "opened a file that must be refused";
        } catch (const Exception& E) {
            // Holds for lenient files too: they may open, but if they are refused the message must
            // still name the full path given to the load.
            EXPECT_TRUE(E.Message().starts_with("Icon file \"" + Entry.path().string() + "\" is "))
                << E.Message();
        }
        ++Checked;
    }
    EXPECT_GE(Checked, 1);
}

TEST(IconCorpus, SavingWritesTheLoadedBytes) {
    // This test does not use the fixture, so it makes and removes a directory of its own, under a
    // different prefix from the fixture's.
    const fs::path Dir =
        fs::temp_directory_path() / ("mirel-icon-save-" + std::to_string(getpid()));
    fs::create_directories(Dir);
    int Checked = 0;
    for (const char* File : {"sys-cpython27-idle-7img.ico", "im-multi-256png-48-32-16.ico",
                             "sys-gcloud-helphtml-favicon-is-png.ico"}) {
        const fs::path In = Corpus / "ico" / File;
        // A missing file is passed over, so a partial corpus still checks what it has; the test
        // counts as skipped only if none of the three was found.
        if (!fs::exists(In)) continue;
        SCOPED_TRACE(File);
        TPicture Picture;
        Picture.LoadFromFile(In.string());
        // The bytes of the last file are a PNG, yet the picture must hold an icon, as the save
        // below is meant to test the icon's own writing.
        ASSERT_NE(dynamic_cast<TIcon*>(Picture.Graphic()), nullptr);
        Picture.SaveToFile((Dir / "out.ico").string());
        EXPECT_EQ(ReadFileBytes((Dir / "out.ico").string()), ReadFileBytes(In.string()));
        ++Checked;
    }
    fs::remove_all(Dir);
    if (Checked == 0) GTEST_SKIP() << "no picture corpus at " << Corpus;
}

// 2 x 2 images of every kind with the top-right pixel masked, drawn over blue.
TEST_F(IconTest, EveryPixelKindHonoursItsMaskOrAlpha) {
    constexpr std::uint32_t Blue = 0x0000FF;
    // The mask runs row by row from the top left, and a 1 lets the background through, so index 1
    // is the top-right pixel of a 2 x 2 image.
    const std::vector<int> TopRightMasked = {0, 1, 0, 0};
    // Each image is given as width, height, depth, palette, pixels and mask. Up to 8 bits the
    // pixels are palette indexes: in the 8-bit case {2, 1, 0, 2} gives 0x708090, the masked pixel,
    // 0x102030 and 0x708090. The half-transparent red 0x80FF0000 over blue keeps 255 * 128 / 255 =
    // 128 of red and lets 127 of blue through, hence 0x80007F.
    const struct {
        const char* Name;
        TIcoDib Dib;
        std::vector<std::uint32_t> Expected;
    } Cases[] = {
        {"1-bit",
         {2, 2, 1, {0x000000, 0xFFFFFF}, {1, 1, 0, 1}, TopRightMasked},
         {0xFFFFFF, Blue, 0x000000, 0xFFFFFF}},
        {"4-bit",
         {2, 2, 4, {0, 0x800000, 0x008000, 0x000080}, {1, 2, 3, 0}, TopRightMasked},
         {0x800000, Blue, 0x000080, 0x000000}},
        {"8-bit",
         {2, 2, 8, {0x102030, 0x405060, 0x708090}, {2, 1, 0, 2}, TopRightMasked},
         {0x708090, Blue, 0x102030, 0x708090}},
        {"24-bit",
         {2, 2, 24, {}, {0x112233, 0x445566, 0x778899, 0xAABBCC}, TopRightMasked},
         {0x112233, Blue, 0x778899, 0xAABBCC}},
        // Alpha governs and the mask is ignored: opaque, transparent, half, opaque.
        {"32-bit alpha",
         {2, 2, 32, {}, {0xFF112233, 0x00445566, 0x80FF0000, 0xFFAABBCC}, {1, 0, 0, 1}},
         {0x112233, Blue, 0x80007F, 0xAABBCC}},
        // Alpha all 0: an old writer's 32-bit image, shown through its mask.
        {"32-bit no alpha",
         {2, 2, 32, {}, {0x112233, 0x445566, 0x778899, 0xAABBCC}, TopRightMasked},
         {0x112233, Blue, 0x778899, 0xAABBCC}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TIcon Icon = Load(IcoFile({{C.Dib.Bytes()}}));
        EXPECT_EQ(Icon.Width(), 2);
        EXPECT_EQ(Icon.Height(), 2);
        EXPECT_EQ(Icon.BitCount(), C.Dib.Bits);
        const auto Got = Pixels(DrawnOver(Icon, RGB(0, 0, 255)));
        // Stops here on a wrong size, since the loop below reads four pixels unconditionally.
        ASSERT_EQ(Got.size(), 4u);
        // Compares channel by channel with a slack of 1 for the rounding of the blend; comparing
        // whole values would turn a difference of 1 in red into one of 65536.
        for (std::size_t I = 0; I < 4; ++I)
            for (int Shift : {0, 8, 16})
                EXPECT_NEAR(int(Got[I] >> Shift & 255), int(C.Expected[I] >> Shift & 255), 1)
                    << "pixel " << I;
    }
}

// Puts a PNG image beside a 32-bit image stored without mask bytes: the first must be shown with
// its own alpha, and the second must not make the file fail.
TEST_F(IconTest, PngImagesAndA32BitImageWithoutItsMask) {
    QImage Picture(3, 2, QImage::Format_ARGB32);
    Picture.fill(qRgba(10, 20, 30, 255));
    // A transparent pixel with a colour of its own: the green background must show in its place,
    // with nothing of 200, 100, 50 left.
    Picture.setPixel(1, 0, qRgba(200, 100, 50, 0));
    Picture.setPixel(2, 1, qRgba(255, 255, 255, 255));
    TIcoDib NoMask{1, 1, 32, {}, {0xFF010203}};
    NoMask.WithoutMask = true;
    // The PNG image wins by size, 3 x 2 against 1 x 1, although it comes second in the directory.
    const TIcon Icon = Load(IcoFile({{NoMask.Bytes()}, {PngBytes(Picture)}}));
    EXPECT_EQ(Icon.Info().ShownImage().Kind, TIcoImageKind::Png);
    EXPECT_EQ(Icon.BitCount(), 32);
    // Exact equality is possible here because each alpha is either 0 or 255, so nothing is
    // rounded. The colour 10, 20, 30 reads 0x0A141E in hexadecimal.
    EXPECT_EQ(
        Pixels(DrawnOver(Icon, RGB(0, 255, 0))),
        (std::vector<std::uint32_t>{0x0A141E, 0x00FF00, 0x0A141E, 0x0A141E, 0x0A141E, 0xFFFFFF}));
    // Alone, the 32-bit image with alpha needs no mask.
    EXPECT_EQ(Pixels(DrawnOver(Load(IcoFile({{NoMask.Bytes()}})), clWhite)),
              (std::vector<std::uint32_t>{0x010203}));
}

TEST_F(IconTest, TheLargestImageIsShownByItsOwnHeader) {
    // Makes a square image of zero pixels. Up to 8 bits it also needs a full palette, 2 to the
    // power of Bits entries, such as 16 for 4 bits; above that the palette stays empty.
    auto Dib = [](int Size, int Bits) {
        TIcoDib D{Size, Size, Bits, {}, std::vector<std::uint32_t>(std::size_t(Size * Size))};
        if (Bits <= 8) D.Palette.assign(std::size_t(1) << Bits, 0);
        return D.Bytes();
    };
    // The directory says 0 for size (0 means 256), planes and bit count, as real files do,
    // and even lies about sizes: the images' headers decide.
    auto Entry = [](TBytes Data, std::uint8_t DirSize = 0) {
        return TIcoEntry{std::move(Data), DirSize, DirSize, 0, 0};
    };
    // Area decides first, then depth, then the earlier place. Three images have 32 * 32 = 1024
    // pixels; the two of 8 bits beat the one of 4, and index 2 comes before 3. The 31 x 32 image
    // has 992 pixels and loses in spite of its 32 bits, and the 16 x 16 one loses although its
    // directory entry claims 64.
    const TIcoInfo Ties =
        ReadIcoInfo(IcoFile({Entry(Dib(16, 32), 64), Entry(Dib(32, 4)), Entry(Dib(32, 8)),
                             Entry(Dib(32, 8)), Entry(Dib(31, 32))}),
                    "ties.ico");
    EXPECT_EQ(Ties.Shown, 2u);
    ASSERT_EQ(Ties.Images.size(), 5u);
    EXPECT_EQ(Ties.Images[0].Width, 16);
    EXPECT_EQ(Ties.Images[1].BitCount, 4);

    // Reading the directory's 0 as no size at all would make the 48 x 48 image win.
    const TIcon Big = Load(IcoFile({Entry(Dib(48, 32), 48), Entry(Dib(256, 32))}));
    EXPECT_EQ(Big.Width(), 256);
    EXPECT_EQ(Big.Height(), 256);
    EXPECT_EQ(Big.Info().Shown, 1u);
}

TEST_F(IconTest, DamagedFilesAreRefusedNamingTheFault) {
    // Takes 48 bytes: a header of 40, one pixel of 4 and one mask row padded to 4. The offsets and
    // sizes in the cases below build on this.
    const TBytes Image = TIcoDib{1, 1, 32, {}, {0xFF000000}}.Bytes();
    // With its only alpha 0 this image depends on its mask, so cutting the mask off must be a
    // fault; an image with alpha does without one.
    const TBytes NoAlpha = TIcoDib{1, 1, 32, {}, {0x00000000}}.Bytes();
    TBytes CountPastEnd = IcoFile({{Image}});
    // Byte 4 is the low byte of the directory's image count, which now claims more entries than
    // the file has room for.
    CountPastEnd[4] = 9;
    TBytes Cut = IcoFile({{Image}});
    Cut.resize(Cut.size() - 1);
    TIcoDib ShortPalette{1, 1, 8, std::vector<std::uint32_t>(256), {0}};
    TBytes ShortPaletteBytes = ShortPalette.Bytes();
    // Keeps the header and 100 palette entries of 4 bytes, while the header still promises 256.
    ShortPaletteBytes.resize(40 + 4 * 100);
    TBytes Bits7 = Image;
    // Byte 14 of the bitmap header is the low byte of biBitCount.
    Bits7[14] = 7;
    const TBytes Png = PngBytes(QImage(4, 4, QImage::Format_ARGB32));
    TBytes PngCut(Png.begin(), Png.end() - 12); // IEND left out
    TBytes PngHuge = Png;
    // In a PNG file the width starts at byte 16 and the height at byte 20, after 8 bytes of
    // signature and 8 of chunk length and type, highest byte first. Setting the top bytes turns 4
    // into 0x10000004, which is 268435460. The header's checksum no longer fits, and still the
    // size must be the fault named.
    PngHuge[16] = PngHuge[20] = 0x10; // 2^28 x 2^28 + 4
    TBytes PngType5 = Png;
    // Byte 25 holds the colour type, after width, height and bit depth. PNG defines 0, 2, 3, 4 and
    // 6, but not 5.
    PngType5[25] = 5;

    // An entry may override the size and then the offset that the directory states. A single image
    // starts at 6 + 16 = 22, so an offset of 10 falls inside the directory. Two entries move the
    // first image to 6 + 32 = 38, up to 86, and a second one at 80 overlaps it. Cutting 6 of the
    // 48 bytes takes the mask and half the pixel, leaving 2 of 4 bytes. The wrapped offset needs a
    // sum in more than 32 bits to be caught.
    const struct {
        const char* Name;
        TBytes File;
        const char* Fault;
    } Cases[] = {
        {"empty", {}, "the file is empty"},
        {"count-0", IcoFile({}), "the directory lists no images"},
        {"not-an-icon", IcoFile({{Image}}, 3), "neither an icon, a PNG nor a BMP file"},
        {"cursor", IcoFile({{Image}}, 2), "a cursor, not an icon"},
        {"count-past-end", CountPastEnd, "the directory of 9 images runs past the end"},
        {"image-cut", Cut, "image 1 of 1 (48 bytes at offset 22) runs past the end of the file"},
        {"size-0", IcoFile({{Image, 0, 0, 1, 32, 0u}}), "image 1 of 1 is empty"},
        {"offset-in-directory", IcoFile({{Image, 0, 0, 1, 32, {}, 10u}}),
         "image 1 of 1 starts inside the directory"},
        // offset + size wraps around to 16 in 32 bits
        {"offset-wraps", IcoFile({{Image, 0, 0, 1, 32, 0x20u, 0xFFFFFFF0u}}),
         "runs past the end of the file"},
        // With two entries the first image lies at 38 to 86.
        {"overlap", IcoFile({{Image}, {Image, 0, 0, 1, 32, {}, 80u}}), "images 1 and 2 overlap"},
        {"same-offset", IcoFile({{Image}, {Image, 0, 0, 1, 32, {}, 38u}}), "overlap"},
        {"bitcount-7", IcoFile({{Bits7}}), "biBitCount 7 is not supported"},
        {"palette-cut", IcoFile({{ShortPaletteBytes}}),
         "biClrUsed 256 is more than the 100 palette entries stored"},
        {"colours-cut", IcoFile({{TBytes(Image.begin(), Image.end() - 6)}}),
         "the pixel data is truncated (2 of 4 bytes)"},
        {"mask-cut", IcoFile({{TBytes(NoAlpha.begin(), NoAlpha.end() - 4)}}),
         "the icon mask is truncated"},
        {"png-cut", IcoFile({{PngCut}}), "the PNG data of image 1 of 1 ends unexpectedly"},
        {"png-too-large", IcoFile({{PngHuge}}), "is too large: 268435460 x 268435460 pixels"},
        {"png-colour-type-5", IcoFile({{PngType5}}), "has the PNG colour type 5"},
        {"png-file-cut", TBytes(Png.begin(), Png.begin() + 20), "the PNG header of the file ends"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        ExpectRefused(C.File, C.Fault, C.Name);
    }
}

TEST_F(IconTest, PngAndBmpFilesUnderAnIconNameOpenAsWhatTheyAre) {
    QImage Picture(5, 3, QImage::Format_ARGB32);
    Picture.fill(qRgba(0, 0, 0, 0));
    Picture.setPixel(4, 2, qRgba(1, 2, 3, 255));
    const TBytes Png = PngBytes(Picture);
    TPicture P;
    // The extension in capitals must lead to the icon class as well, and the PNG content must not
    // turn the picture into another kind of graphic.
    P.LoadFromFile(Write("png.ICO", Png));
    auto* Icon = dynamic_cast<TIcon*>(P.Graphic());
    ASSERT_NE(Icon, nullptr);
    EXPECT_EQ(Icon->Info().Kind, TIcoFileKind::Png);
    EXPECT_EQ(Icon->ImageCount(), 1);
    // The last pixel is the opaque one at 4, 2; the first is transparent and leaves the white
    // background.
    EXPECT_EQ(Pixels(DrawnOver(*Icon, clWhite)).back(), 0x010203u);
    EXPECT_EQ(Pixels(DrawnOver(*Icon, clWhite)).front(), 0xFFFFFFu);
    Icon->SaveToFile((FDir / "png-again.ico").string());
    EXPECT_EQ(ReadFileBytes((FDir / "png-again.ico").string()), Png);

    TBitmap B(3, 2, pf8bit);
    // At 8 bits a pixel takes one byte, so this sets the bottom-right pixel to palette index 0.
    B.ScanLine(1)[2] = 0;
    const TBytes Bmp = EncodeBmp(B);
    const TIcon FromBmp = Load(Bmp, "bmp.ico");
    EXPECT_EQ(FromBmp.Info().Kind, TIcoFileKind::Bitmap);
    EXPECT_EQ(FromBmp.BitCount(), 8);
    // A bitmap file has no mask, so it covers the whole area; the unusual background 9, 9, 9 would
    // give away a pixel left undrawn.
    EXPECT_EQ(Pixels(DrawnOver(FromBmp, RGB(9, 9, 9))), Pixels(B));
    FromBmp.SaveToFile((FDir / "bmp-again.ico").string());
    EXPECT_EQ(ReadFileBytes((FDir / "bmp-again.ico").string()), Bmp);
    // The pixel data starts after 14 bytes of file header, 40 of bitmap header and 256 * 4 of
    // palette, at 1078, far beyond the 30 bytes kept.
    ExpectRefused(TBytes(Bmp.begin(), Bmp.begin() + 30), "bfOffBits 1078 points past the end",
                  "bmp-cut.ico");
}

TEST_F(IconTest, CopiesAreIndependentAndTheSizeIsFixed) {
    const TBytes Red = IcoFile({{TIcoDib{1, 1, 24, {}, {0xFF0000}}.Bytes()}});
    const TBytes Green = IcoFile({{TIcoDib{2, 1, 24, {}, {0x00FF00, 0x00FF00}}.Bytes()}});
    TIcon Icon = Load(Red, "red.ico");
    // The copies are made by both routes, Clone and Assign, before the original loads another
    // file; the new load must reach neither of them.
    std::unique_ptr<TGraphic> Copy = Icon.Clone();
    TIcon Assigned;
    Assigned.Assign(Icon);
    Icon.LoadFromFile(Write("green.ico", Green));
    EXPECT_EQ(Icon.Width(), 2);
    for (const TGraphic* G :
         {static_cast<const TGraphic*>(Copy.get()), static_cast<const TGraphic*>(&Assigned)}) {
        EXPECT_EQ(G->Width(), 1);
        EXPECT_EQ(Pixels(DrawnOver(*G, clWhite)), (std::vector<std::uint32_t>{0xFF0000}));
        // A copy carries the file's bytes as well as its pixels, so it saves exactly what the
        // original was loaded from. The cast to a reference throws if a copy is not an icon.
        dynamic_cast<const TIcon&>(*G).SaveToFile((FDir / "copy.ico").string());
        EXPECT_EQ(ReadFileBytes((FDir / "copy.ico").string()), Red);
    }
    // A failed load keeps the icon.
    EXPECT_THROW(Icon.LoadFromFile(Write("bad.ico", {0, 0, 1, 0})), EInvalidGraphic);
    EXPECT_EQ(Icon.Width(), 2);

    // An icon's size comes from its file, so setting it is an error rather than a request to
    // scale.
    EXPECT_THROW(Icon.SetWidth(5), EInvalidGraphic);
    EXPECT_THROW(Icon.SetHeight(5), EInvalidGraphic);
    EXPECT_THROW(Icon.Assign(TBitmap(2, 2)), EConvertError);
    // An icon that never loaded anything has no bytes to write, and saving it throws.
    EXPECT_THROW(TIcon().SaveToFile((FDir / "empty.ico").string()), EInvalidGraphic);
    // A bitmap takes an icon as the icon drawn on white.
    TBitmap B;
    B.Assign(Icon);
    EXPECT_EQ(B.PixelFormat(), pf24bit);
    EXPECT_EQ(Pixels(B), (std::vector<std::uint32_t>{0x00FF00, 0x00FF00}));
}

TEST_F(IconTest, SavingAsIcoWritesOnlyAnIcon) {
    const TBytes File = IcoFile({{TIcoDib(1, 1, 24, {}, {0x123456}).Bytes()}});
    const TIcon Icon = Load(File);
    const TBitmap Baseline(4, 4);
    const std::string Out = (FDir / "out.ico").string();
    // Anything but an icon is turned down by the return value, not by an exception, and leaves no
    // file behind at the path.
    EXPECT_FALSE(SavePictureFile(Out, &Baseline, &Baseline));
    EXPECT_FALSE(fs::exists(Out));
    EXPECT_TRUE(SavePictureFile(Out, &Icon, &Baseline));
    EXPECT_EQ(ReadFileBytes(Out), File);
}

TEST_F(IconTest, StretchedDrawingAndCanvasesThatOnlyRecord) {
    // One opaque blue pixel beside a half-transparent red one, so that a stretch mixing neighbours
    // would show in the exact blue values.
    const TIcon Icon = Load(IcoFile({{TIcoDib{2, 1, 32, {}, {0xFF0000FF, 0x80FF0000}}.Bytes()}}));
    // Each pixel becomes a 2 x 2 block, the half-transparent one blended over grey.
    const auto Got = Pixels(DrawnOver(Icon, RGB(100, 100, 100), 4, 2));
    // The drawing is 4 pixels wide, so 0 and 4 are the indexes at which its two rows start.
    for (std::size_t Row : {0u, 4u}) {
        EXPECT_EQ(Got[Row], 0x0000FFu);
        EXPECT_EQ(Got[Row + 1], 0x0000FFu);
        for (std::size_t X : {2u, 3u}) {
            // Red is (255 * 128 + 100 * 127) / 255, about 178, and blue is 100 * 127 / 255, about
            // 50, each with 1 of slack for rounding.
            EXPECT_NEAR(int(Got[Row + X] >> 16), 178, 1);
            EXPECT_NEAR(int(Got[Row + X] & 255), 50, 1);
        }
    }
    // A canvas without a bitmap receives the picture laid on white.
    struct TRecorder : TCanvas {
        std::vector<TBitmap> Drawn;
        // Stores a copy of the bitmap, to be examined after Draw has returned.
        void StretchDrawBitmap(const TRect&, const TBitmap& Source) override {
            Drawn.push_back(Source);
        }
    } Recorder;
    Recorder.Draw(0, 0, Icon);
    ASSERT_EQ(Recorder.Drawn.size(), 1u);
    EXPECT_EQ(Recorder.Drawn[0].PixelFormat(), pf24bit);
    // Laid on white, the half-transparent red keeps 255 in red and gets 255 * 127 / 255 = 127, or
    // 0x7F, in green and blue.
    EXPECT_EQ(Pixels(Recorder.Drawn[0]), (std::vector<std::uint32_t>{0x0000FF, 0xFF7F7F}));
}

// A PNG image too large to keep decoded is checked whole when loaded and decoded a strip at a
// time when drawn: the same pixels at its size, the strips meeting without a seam when
// stretched, and a damaged one refused by the load, which leaves the icon as it was.
TEST_F(IconTest, APngImageTooLargeToKeepIsDrawnInStrips) {
    constexpr int Side = 4100;
    // Side squared is 16,810,000 pixels. If the limit were raised above that, the icon would be
    // kept decoded and the test would no longer reach the strips, so the build stops instead.
    static_assert((long long)Side * Side > MaxKeptIconPixels);
    QImage Picture(Side, Side, QImage::Format_ARGB32);
    for (int Y = 0; Y < Side; ++Y) {
        auto* Row = reinterpret_cast<QRgb*>(Picture.scanLine(Y));
        // The values stay within a byte, up to 241 for colour and 254 for alpha, and each pixel is
        // partly transparent, so all are blended. Neighbouring rows differ by at most 1 in a
        // channel, which is what lets the stretched comparison below allow a neighbouring row.
        for (int X = 0; X < Side; ++X)
            Row[X] = qRgba(Y / 17, X / 17, 100, 50 + Y / 20);
    }
    QByteArray Png;
    QBuffer Buffer(&Png);
    Buffer.open(QIODevice::WriteOnly);
    QImageWriter Writer(&Buffer, "png");
    Writer.setQuality(80); // deflate's fastest level
    ASSERT_TRUE(Writer.write(Picture));
    const TBytes File = IcoFile({{TBytes(Png.begin(), Png.end())}});

    const TIcon Icon = Load(File);
    // An empty image here shows that the load kept no decoded picture, so the drawings below have
    // to decode it again.
    EXPECT_TRUE(Icon.Image().Empty());
    EXPECT_EQ(Icon.Width(), Side);
    EXPECT_EQ(Icon.Height(), Side);
    EXPECT_LE(WorstDifference(Pixels(DrawnOver(Icon, clWhite)), Picture), 1);

    // DecodeIco hands over the whole picture whatever its size, which gives a reference drawn in
    // one piece.
    const TBitmap Whole = DecodeIco(File, "whole.ico").Image;
    // Not filled before use: the comparison with a drawing over clWhite relies on a new 24-bit
    // bitmap starting out white.
    TBitmap Expected(1000, 700, pf24bit);
    Expected.Canvas().StretchDrawBlended(Rect(0, 0, 1000, 700), Whole);
    const auto Want = Pixels(Expected);
    const auto Got = Pixels(DrawnOver(Icon, clWhite, 1000, 700));
    int Worst = 0; // a row either way from the whole picture's choice changes a channel by 1
    for (std::size_t I = 0; I < Want.size(); ++I)
        for (int Shift : {0, 8, 16})
            Worst =
                std::max(Worst, std::abs(int(Got[I] >> Shift & 255) - int(Want[I] >> Shift & 255)));
    EXPECT_LE(Worst, 1);

    TBytes Damaged = File;
    // Flips bits in the middle of the file, deep in the compressed data. The directory and the PNG
    // header stay intact, so the fault appears only when the pixels are decoded, and the load must
    // do that even though it keeps none of them.
    Damaged[Damaged.size() / 2] ^= 0x55;
    TIcon Kept = Load(IcoFile({{TIcoDib(1, 1, 24, {}, {0x123456}).Bytes()}}));
    try {
        Kept.LoadFromFile(Write("damaged.ico", Damaged));
        ADD_FAILURE() << "opened";
    } catch (const EInvalidGraphic& E) {
        EXPECT_NE(E.Message().find("the PNG picture of image 1 of 1 cannot be decoded"),
                  std::string::npos)
            << E.Message();
    }
    EXPECT_EQ(Kept.Width(), 1);
    EXPECT_EQ(Pixels(DrawnOver(Kept, clWhite)), (std::vector<std::uint32_t>{0x123456}));
}

// A view shows a part of a large icon on a canvas smaller than it: each part is the same
// pixels as the part of the whole drawing (at its size, stretched, upside down), and the
// decoding stops below the rows the canvas shows, so that a damage past them goes unseen.
TEST_F(IconTest, APartOfALargeIconIsDrawnFromItsRowsAlone) {
    constexpr int Side = 4100;
    QImage Picture(Side, Side, QImage::Format_ARGB32);
    for (int Y = 0; Y < Side; ++Y) {
        auto* Row = reinterpret_cast<QRgb*>(Picture.scanLine(Y));
        // The exclusive or changes from each pixel to the next, so a part taken one row or column
        // off does not pass the byte comparison.
        for (int X = 0; X < Side; ++X)
            Row[X] = qRgba(Y / 17, X / 17, (X ^ Y) & 255, 50 + Y / 20);
    }
    QByteArray Png;
    QBuffer Buffer(&Png);
    Buffer.open(QIODevice::WriteOnly);
    QImageWriter Writer(&Buffer, "png");
    Writer.setQuality(80);
    ASSERT_TRUE(Writer.write(Picture));
    const TBytes File = IcoFile({{TBytes(Png.begin(), Png.end())}});
    const TIcon Icon = Load(File);
    // Stops if the picture was kept decoded, since the parts would then not be drawn from strips.
    ASSERT_TRUE(Icon.Image().Empty());

    struct TCase {
        TRect Dest;    // where the whole icon goes
        int Left, Top; // the part of it the canvas shows
    };
    // The parts cover the top, the middle and the exact bottom-right corner (3800 + 300 and 3900 +
    // 200 both make 4100), a narrower and taller stretch, a reduction, and a rectangle with its
    // top below its bottom, which draws upside down.
    const TCase Cases[] = {
        {Rect(0, 0, Side, Side), 0, 0},       {Rect(0, 0, Side, Side), 1000, 2000},
        {Rect(0, 0, Side, Side), 3800, 3900}, {Rect(0, 0, 1500, 5000), 100, 4000},
        {Rect(0, 0, 700, 900), 0, 450},       {Rect(0, Side, Side, 0), 100, 300}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::Message() << "part at " << Case.Left << ", " << Case.Top);
        // The upside-down rectangle has a negative height, while a bitmap needs a positive one.
        const int W = std::abs(Case.Dest.Width()), H = std::abs(Case.Dest.Height());
        TBitmap Whole(W, H, pf24bit);
        Whole.Canvas().FillRect(Rect(0, 0, W, H));
        Whole.Canvas().StretchDraw(Case.Dest, Icon);
        TBitmap Part(300, 200, pf24bit);
        Part.Canvas().FillRect(Rect(0, 0, 300, 200));
        // Moves the destination so that the canvas origin falls on the pixel Left, Top of the
        // whole drawing. For the part at 1000, 2000 the rectangle becomes -1000, -2000 to 3100,
        // 2100.
        Part.Canvas().StretchDraw(Rect(Case.Dest.Left - Case.Left, Case.Dest.Top - Case.Top,
                                       Case.Dest.Right - Case.Left, Case.Dest.Bottom - Case.Top),
                                  Icon);
        // Counts differing rows and checks once, instead of reporting each row. A row is compared
        // over 3 bytes a pixel and no further than the whole drawing reaches, so row padding stays
        // out of it.
        int Wrong = 0;
        for (int Y = 0; Y < Part.Height() && Case.Top + Y < H; ++Y)
            Wrong += std::memcmp(Part.ScanLine(Y), Whole.ScanLine(Case.Top + Y) + 3 * Case.Left,
                                 3 * std::min(300, W - Case.Left)) != 0;
        EXPECT_EQ(Wrong, 0);
    }

    // The first strips of a picture damaged near its end: refused whole, handed over in part.
    TBytes Damaged = File;
    // Spoils the data near the end, so the rows above can still be decoded.
    Damaged[Damaged.size() - 100] ^= 0x55;
    const TIcoInfo Info = ReadIcoInfo(Damaged, "damaged.ico");
    // With no receiver the strips are only decoded and checked, up to the last row, which is how
    // the damage is found.
    EXPECT_THROW(DecodeIcoStrips(Damaged, Info, "damaged.ico", nullptr), EInvalidGraphic);
    int Rows = 0;
    DecodeIcoStrips(
        Damaged, Info, "damaged.ico",
        [&](int Top, const TBitmap& Strip) {
            // Strips must come from the top down without gap or overlap: each starts at the number
            // of rows already received.
            EXPECT_EQ(Top, Rows);
            Rows += Strip.Height();
        },
        TRowSpan{0, 300});
    // Strips are handed over whole, so a few rows past the 300 asked for are fine. Staying under
    // 1000 of 4100 shows that the decoding stopped early and did not reach the damage.
    EXPECT_GE(Rows, 300);
    EXPECT_LT(Rows, 1000);
}

// An icon's PNG image goes through libpng as PNG files do: every colour type, depth,
// transparency kind and interlacing gives, laid on white, the pixels the PNG reader gives.
TEST_F(IconTest, PngImagesMatchThePngReaderInEveryKind) {
    if (!fs::exists(Corpus / "png")) GTEST_SKIP() << "no picture corpus at " << Corpus;
    for (const char* Name :
         {"basn0g01.png", "basi0g01.png", "basi0g02.png", "basi0g16.png", "basi2c16.png",
          "basi3p01.png", "basi3p04.png", "basi3p08.png", "basi4a16.png", "basi6a08.png",
          "basn4a16.png", "tbbn2c16.png", "tbrn2c08.png"}) {
        SCOPED_TRACE(Name);
        const TBytes Png = ReadFileBytes((Corpus / "png" / Name).string());
        TBitmap Want = DecodePng(Png, Name);
        // Converting to 24 bits lays any transparency on white, which matches drawing the icon
        // over clWhite.
        Want.SetPixelFormat(pf24bit);
        const TIcon Icon = Load(Png, "png-as.ico");
        const auto Got = Pixels(DrawnOver(Icon, clWhite));
        const auto Expected = Pixels(Want);
        ASSERT_EQ(Got.size(), Expected.size());
        int Worst = 0;
        for (std::size_t I = 0; I < Got.size(); ++I)
            for (int Shift : {0, 8, 16})
                Worst = std::max(
                    Worst, std::abs(int(Got[I] >> Shift & 255) - int(Expected[I] >> Shift & 255)));
        EXPECT_LE(Worst, 1);
        // Strips of 7 rows (odd, so that they start on even and odd rows alike) make the
        // same picture as one strip.
        std::vector<std::uint32_t> Whole, Stripped;
        // Makes a receiver that appends each strip's pixels to Out. The receiver holds a
        // reference, so the vector has to outlive the decoding.
        auto Into = [](std::vector<std::uint32_t>& Out) {
            return [&Out](int Top, const TBitmap& Strip) {
                // The pixels gathered so far must equal the rows above this strip, so a skipped,
                // repeated or misplaced strip is noticed at once.
                EXPECT_EQ(std::size_t(Top) * std::size_t(Strip.Width()), Out.size());
                for (int Y = 0; Y < Strip.Height(); ++Y) {
                    // The strips have 4 bytes a pixel, so a row can be read as 32-bit values with
                    // alpha included.
                    const auto* Row = reinterpret_cast<const std::uint32_t*>(Strip.ScanLine(Y));
                    Out.insert(Out.end(), Row, Row + Strip.Width());
                }
            };
        };
        auto Say = [](const std::string& Fault) { return Fault; };
        // A strip height of 1 << 20 rows is far more than these pictures have, so this call gives
        // the picture in one piece.
        DecodePngStrips(Png, Name, Say, 1 << 20, Into(Whole));
        DecodePngStrips(Png, Name, Say, 7, Into(Stripped));
        EXPECT_EQ(Stripped, Whole);
    }
}

// A BMP file under an icon's name whose picture is too large to keep (a few run-length codes
// can make one of millions of pixels) is held as its own pixels only while drawn, a strip at a
// time: the same picture as the bitmap reader gives.
TEST_F(IconTest, ABmpFileTooLargeToKeepIsDrawnInStrips) {
    constexpr int Side = 4100;
    static_assert((long long)Side * Side > MaxKeptIconPixels);
    TBytes Bits;
    for (int Y = 0; Y < Side; ++Y) {
        // A run covers at most 255 pixels: 4100 takes 16 full runs and one of 20. The count cannot
        // become 0, which would start an escape code instead of a run.
        for (int X = 0; X < Side; X += 255) {
            Bits.push_back(std::uint8_t(std::min(255, Side - X)));
            // The index moves on with each run and every 16 rows, so a strip put in the wrong
            // place changes the picture.
            Bits.push_back(std::uint8_t((Y / 16 + X / 255) % 256));
        }
        Bits.insert(Bits.end(), {0, 0}); // end of line
    }
    Bits.insert(Bits.end(), {0, 1}); // end of picture
    TBytes File = {'B', 'M'};
    // The pixel data follows the file header of 14 bytes, the bitmap header of 40 and a palette of
    // 256 entries of 4 bytes, at 1078.
    const std::uint32_t Offset = 14 + 40 + 256 * 4;
    Put32(File, Offset + std::uint32_t(Bits.size()));
    Put32(File, 0);
    Put32(File, Offset);
    // The header's size, then width and height. A positive height means that the rows are stored
    // from the bottom up.
    for (std::uint32_t V : {40u, std::uint32_t(Side), std::uint32_t(Side)})
        Put32(File, V);
    Put16(File, 1);
    Put16(File, 8);
    // The remaining header fields in order: compression, where 1 is run-length coding at 8 bits,
    // the data size, the horizontal and vertical resolution, the colours used and the important
    // ones.
    for (std::uint32_t V : {1u, std::uint32_t(Bits.size()), 2835u, 2835u, 256u, 0u})
        Put32(File, V);
    for (int I = 0; I < 256; ++I)
        Put32(File, std::uint32_t(I * 0x010203 & 0xFFFFFF));
    File.insert(File.end(), Bits.begin(), Bits.end());

    const TIcon Icon = Load(File, "bmp-as.ico");
    EXPECT_TRUE(Icon.Image().Empty());
    EXPECT_EQ(Icon.Info().Kind, TIcoFileKind::Bitmap);
    TBitmap Want;
    Want = ReadBmpFile(Write("the.bmp", File));
    Want.SetPixelFormat(pf24bit);
    // The picture is opaque, so no green may remain. Both sides are 24-bit here, and a run-length
    // picture has exact colours, so no slack is allowed.
    EXPECT_EQ(Pixels(DrawnOver(Icon, RGB(0, 255, 0))), Pixels(Want));
}
