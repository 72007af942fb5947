// HEIF, AVIF and JPEG XL: every corpus row against the manifest, valid rows against the
// libraries' own tools (heif-convert, djxl) as reference; the size bounds; and AVIF, JPEG XL
// and lossy WebP written and read back.
#include "platform/base/Exceptions.h"
#include "platform/formats/HeifFile.h"
#include "platform/formats/JxlFile.h"
#include "platform/picture/Picture.h"
#include "platform/picture/PictureInfo.h"
#include "tests/platform/CorpusManifest.h"
#include "tests/support/Pixels.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using namespace mirel;
using mirel::test::Corpus;
using mirel::test::Pixels;

namespace {

namespace fs = std::filesystem;

struct TRow {
    std::string File;
    std::string Expect; // valid, questionable, invalid
    std::string What;   // the size, or the reason
};

// The rows of the table of HEIF, AVIF and JPEG XL files (file | expect | size or reason).
std::vector<TRow> Rows() {
    std::ifstream In(Corpus / "MANIFEST.md");
    std::vector<TRow> Out;
    std::string Line;
    while (std::getline(In, Line)) {
        if (!Line.starts_with("| heic/") && !Line.starts_with("| avif/") &&
            !Line.starts_with("| jxl/"))
            continue;
        std::vector<std::string> Cells;
        for (std::size_t At = 1; At < Line.size();) {
            const std::size_t Next = Line.find(" |", At);
            if (Next == std::string::npos) break;
            std::string Cell = Line.substr(At, Next - At);
            while (!Cell.empty() && Cell.front() == ' ')
                Cell.erase(0, 1);
            Cells.push_back(Cell);
            At = Next + 2;
        }
        if (Cells.size() >= 3) Out.push_back({Cells[0], Cells[1], Cells[2]});
    }
    return Out;
}

bool Have(const char* Tool) {
    return std::system(("command -v " + std::string(Tool) + " >/dev/null 2>&1").c_str()) == 0;
}

class TTempDir {
public:
    TTempDir() {
        char Template[] = "/tmp/mirel-heifjxl-XXXXXX";
        FPath = ::mkdtemp(Template);
    }
    ~TTempDir() { fs::remove_all(FPath); }
    std::string operator/(const std::string& Name) const { return (FPath / Name).string(); }

private:
    fs::path FPath;
};

// The library's own tool decodes the file to an 8-bit PNG; its pixels laid over white. A JPEG
// XL picture Mirel holds untagged is asked of djxl in sRGB, which is what the decoder gives an
// XYB picture whose original profile is an ICC one (and what djxl ignores for other pictures).
QImage Reference(const std::string& File, const TTempDir& Dir, bool Srgb) {
    const std::string Out = Dir / "ref.png";
    fs::remove(Out);
    const bool Jxl = File.ends_with(".jxl");
    const std::string Command =
        Jxl ? "djxl '" + File + "' '" + Out + "' --bits_per_sample=8" +
                  (Srgb ? " --color_space=RGB_D65_SRG_Rel_SRG" : "") + " >/dev/null 2>&1"
            : "heif-convert --quiet '" + File + "' '" + Out + "' >/dev/null 2>&1";
    if (std::system(Command.c_str()) != 0) return {};
    QImage Ref(QString::fromStdString(Out));
    if (Ref.isNull()) return Ref;
    Ref.convertTo(QImage::Format_ARGB32);
    for (int Y = 0; Y < Ref.height(); ++Y)
        for (int X = 0; X < Ref.width(); ++X) {
            const QRgb P = Ref.pixel(X, Y);
            const unsigned A = unsigned(qAlpha(P));
            Ref.setPixel(X, Y,
                         qRgb(ChannelOverWhite(unsigned(qRed(P)), A),
                              ChannelOverWhite(unsigned(qGreen(P)), A),
                              ChannelOverWhite(unsigned(qBlue(P)), A)));
        }
    return Ref;
}

int MaxDifference(const TBitmap& B, const QImage& Ref) {
    const std::vector<std::uint32_t> Got = Pixels(B);
    int Max = 0;
    for (int Y = 0; Y < Ref.height(); ++Y)
        for (int X = 0; X < Ref.width(); ++X) {
            const QRgb R = Ref.pixel(X, Y);
            const std::uint32_t P = Got[std::size_t(Y) * std::size_t(B.Width()) + std::size_t(X)];
            Max = std::max({Max, std::abs(int(P >> 16 & 0xFF) - qRed(R)),
                            std::abs(int(P >> 8 & 0xFF) - qGreen(R)),
                            std::abs(int(P & 0xFF) - qBlue(R))});
        }
    return Max;
}

} // namespace

TEST(HeifJxl, CorpusRowsOpenAsTheirLibrariesDecodeThem) {
    if (!fs::exists(Corpus / "MANIFEST.md")) GTEST_SKIP() << "no corpus at " << MIREL_CORPUS;
    const bool Tools = Have("heif-convert") && Have("djxl");
    const auto All = Rows();
    ASSERT_GE(All.size(), 60u);
    TTempDir Dir;
    for (const TRow& Row : All) {
        SCOPED_TRACE(Row.File + ": " + Row.Expect + " " + Row.What);
        const std::string Name = (Corpus / Row.File).string();
        TPicture Picture;
        if (Row.Expect == "invalid") {
            try {
                Picture.LoadFromFile(Name);
                ADD_FAILURE() << "opened";
            } catch (const EInvalidGraphic& E) {
                EXPECT_NE(E.Message().find("file \"" + Name + "\" is invalid: "), std::string::npos)
                    << E.Message();
                // The library's reason, as its own tool gives it.
                const std::string Reason = Row.What.substr(Row.What.find(": ") + 2);
                EXPECT_NE(E.Message().find(Reason.substr(0, 40)), std::string::npos) << E.Message();
            }
            EXPECT_ANY_THROW(ReadPictureInfo(Name));
            continue;
        }
        if (Row.Expect != "valid") {
            try {
                Picture.LoadFromFile(Name);
            } catch (const EInvalidGraphic& E) {
                EXPECT_NE(E.Message().find("file \"" + Name + "\" is invalid: "), std::string::npos)
                    << E.Message();
            }
            continue;
        }
        ASSERT_NO_THROW(Picture.LoadFromFile(Name));
        const TBitmap* B = Picture.Graphic()->HeldBitmap();
        ASSERT_NE(B, nullptr);
        EXPECT_EQ(B->PixelFormat(), pf24bit);
        const TPictureInfo Info = ReadPictureInfo(Name);
        EXPECT_EQ(Info.Width, B->Width());
        EXPECT_EQ(Info.Height, B->Height());
        // Its samples are random 32-bit floats (NaNs and +-3e38 among them): djxl turns them to
        // 8 bits through a float path of its own, the decoder's 8-bit output clamps otherwise.
        if (!Tools || Row.File == "jxl/lossless_pfm.jxl") continue;
        const QImage Ref = Reference(Name, Dir, !B->Meta().Icc);
        ASSERT_FALSE(Ref.isNull()) << "the library's tool decodes it";
        ASSERT_EQ(B->Width(), Ref.width());
        ASSERT_EQ(B->Height(), Ref.height());
        // 8-bit files exactly; deeper ones rounded by the tool through 16 bits, so by one.
        EXPECT_LE(MaxDifference(*B, Ref), 1);
    }
}

// The manifest gives the AVIF sizes as stored, before the rotation and the clean aperture:
// the canvas libheif decodes before it turns and crops, which the bound checks too.
TEST(HeifJxl, TheStoredSizeIsTheManifestsSize) {
    if (!fs::exists(Corpus / "MANIFEST.md")) GTEST_SKIP() << "no corpus at " << MIREL_CORPUS;
    int Checked = 0;
    for (const TRow& Row : Rows()) {
        if (Row.Expect != "valid") continue;
        SCOPED_TRACE(Row.File);
        const std::string Name = (Corpus / Row.File).string();
        int W = 0, H = 0;
        ASSERT_EQ(std::sscanf(Row.What.c_str(), "%dx%d", &W, &H), 2);
        const TPictureInfo Info = ReadPictureInfo(Name);
        if (Row.File.starts_with("jxl/")) {
            EXPECT_EQ(Info.Width, W);
            EXPECT_EQ(Info.Height, H);
        } else {
            // Turned a quarter, or cropped: never larger than what is stored.
            const bool Turned = Info.Width != W && Info.Width == H;
            EXPECT_LE(Info.Width, Turned ? H : W);
            EXPECT_LE(Info.Height, Turned ? W : H);
        }
        ++Checked;
    }
    EXPECT_GE(Checked, 40);
}

namespace {

std::vector<std::uint8_t> ReadAll(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& Path, const std::vector<std::uint8_t>& Bytes) {
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()),
                                                std::streamsize(Bytes.size()));
}

// A small photo: smooth gradients, a soft disc and a little noise, 24 bits.
TBitmap Photo(int W, int H) {
    TBitmap B(W, H, pf24bit);
    std::mt19937 Noise(7);
    for (int Y = 0; Y < H; ++Y) {
        std::uint8_t* Row = B.ScanLine(Y);
        for (int X = 0; X < W; ++X) {
            const double D = std::hypot(X - W * 0.6, Y - H * 0.4) / W;
            const int N = int(Noise() % 7) - 3;
            Row[3 * X + 0] = std::uint8_t(std::clamp(40 + 150 * Y / H + N, 0, 255));
            Row[3 * X + 1] = std::uint8_t(std::clamp(int(200 * std::exp(-8 * D * D)) + N, 0, 255));
            Row[3 * X + 2] = std::uint8_t(std::clamp(30 + 200 * X / W + N, 0, 255));
        }
    }
    return B;
}

double Psnr(const TBitmap& A, const TBitmap& B) {
    const auto P = Pixels(A), Q = Pixels(B);
    double Sum = 0;
    for (std::size_t I = 0; I < P.size(); ++I)
        for (int Shift : {0, 8, 16}) {
            const double D = double(P[I] >> Shift & 0xFF) - double(Q[I] >> Shift & 0xFF);
            Sum += D * D;
        }
    const double Mse = Sum / (3.0 * double(P.size()));
    return Mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / Mse);
}

TBitmap Load(const std::string& Name) {
    TPicture Picture;
    Picture.LoadFromFile(Name);
    return *Picture.Graphic()->HeldBitmap();
}

bool Contains(const std::vector<std::uint8_t>& Bytes, std::string_view Text) {
    return std::search(Bytes.begin(), Bytes.end(), Text.begin(), Text.end()) != Bytes.end();
}

} // namespace

// Each lossy kind at the default quality (the JPEG quality, 90), and losslessly at 100: read
// back by its library, and accepted by the library's own tool.
TEST(HeifJxl, SavedPicturesReadBackAtTheirQuality) {
    TTempDir Dir;
    const TBitmap Original = Photo(160, 120);
    struct TCase {
        const char* Ext;
        const char* Tool; // decodes to PNG
    };
    for (const TCase& C : {TCase{".avif", "heif-convert --quiet"}, TCase{".jxl", "djxl"},
                       TCase{".webp", "dwebp"}}) {
        SCOPED_TRACE(C.Ext);
        const std::string Lossy = Dir / (std::string("lossy") + C.Ext);
        const std::string Exact = Dir / (std::string("exact") + C.Ext);
        ASSERT_TRUE(SavePictureFile(Lossy, &Original, nullptr));
        TSaveOptions Hundred;
        Hundred.JpegQuality = 100;
        ASSERT_TRUE(SavePictureFile(Exact, &Original, nullptr, Hundred));
        const TBitmap Back = Load(Lossy);
        const double Db = Psnr(Original, Back);
        EXPECT_GE(Db, 33.0);
        EXPECT_LT(Db, 99.0) << "lossy at the default quality";
        EXPECT_EQ(Pixels(Load(Exact)), Pixels(Original));
        EXPECT_LT(fs::file_size(Lossy), fs::file_size(Exact));
        // The lossless choice alone gives the same as quality 100.
        TSaveOptions Lossless;
        Lossless.Lossless = true;
        const std::string Chosen = Dir / (std::string("chosen") + C.Ext);
        ASSERT_TRUE(SavePictureFile(Chosen, &Original, nullptr, Lossless));
        EXPECT_EQ(Pixels(Load(Chosen)), Pixels(Original));
        const std::string Tool = std::string(C.Tool).substr(0, std::string(C.Tool).find(' '));
        if (!Have(Tool.c_str())) continue;
        for (const std::string& F : {Lossy, Exact}) {
            // dwebp takes its output after -o, the others second.
            const std::string Command =
                std::string(C.Ext) == ".webp"
                    ? "dwebp -quiet '" + F + "' -o '" + Dir / "t.png" + "' >/dev/null 2>&1"
                    : std::string(C.Tool) + " '" + F + "' '" + Dir / "t.png" + "' >/dev/null 2>&1";
            EXPECT_EQ(std::system(Command.c_str()), 0) << F;
        }
    }
    // What each file is: AVIF lossless as RGB itself (identity matrix, 4:4:4), WebP lossy as
    // VP8 and lossless as VP8L.
    EXPECT_TRUE(Contains(ReadAll(Dir / "lossy.avif"), "avif"));
    EXPECT_TRUE(Contains(ReadAll(Dir / "lossy.webp"), "VP8 "));
    EXPECT_TRUE(Contains(ReadAll(Dir / "exact.webp"), "VP8L"));
    EXPECT_EQ(ReadAll(Dir / "lossy.jxl").at(0), 0xFF);
}

// A palette picture stays lossless as WebP at any quality; a 32-bit one is a photo.
TEST(HeifJxl, WebpIsLossyOnlyForPhotos) {
    TTempDir Dir;
    TBitmap Palette = Photo(64, 48);
    Palette.SetPixelFormat(pf8bit);
    TBitmap Wide = Photo(64, 48);
    Wide.SetPixelFormat(pf32bit);
    TSaveOptions Low;
    Low.JpegQuality = 40;
    ASSERT_TRUE(SavePictureFile(Dir / "p.webp", &Palette, nullptr, Low));
    ASSERT_TRUE(SavePictureFile(Dir / "w.webp", &Wide, nullptr, Low));
    EXPECT_TRUE(Contains(ReadAll(Dir / "p.webp"), "VP8L"));
    EXPECT_EQ(Pixels(Load(Dir / "p.webp")), Pixels(Palette));
    EXPECT_TRUE(Contains(ReadAll(Dir / "w.webp"), "VP8 "));
}

// The size checked is the size decoded, from the headers, before anything is decoded.
TEST(HeifJxl, TooLargePicturesAreRefusedFromTheirHeaders) {
    TTempDir Dir;
    const TBitmap Small = Photo(64, 48);
    ASSERT_TRUE(SavePictureFile(Dir / "small.avif", &Small, nullptr));
    const std::vector<std::uint8_t> Avif = ReadAll(Dir / "small.avif");
    const std::string Ispe = "ispe";
    const auto At = std::search(Avif.begin(), Avif.end(), Ispe.begin(), Ispe.end());
    ASSERT_NE(At, Avif.end());
    auto WithIspe = [&](std::uint32_t W, std::uint32_t H) {
        std::vector<std::uint8_t> Out = Avif;
        const std::size_t P = std::size_t(At - Avif.begin()) + 8; // past the version and flags
        for (int I = 0; I < 4; ++I) {
            Out[P + std::size_t(I)] = std::uint8_t(W >> (24 - 8 * I));
            Out[P + 4 + std::size_t(I)] = std::uint8_t(H >> (24 - 8 * I));
        }
        return Out;
    };
    // A canvas larger than the pixel limit allows, refused as too large, the headers alone too.
    const std::string Big = Dir / "big.avif";
    WriteAll(Big, WithIspe(16000, 16800));
    for (int Stage = 0; Stage < 2; ++Stage) {
        try {
            if (Stage == 0) {
                Load(Big);
            } else {
                ReadPictureInfo(Big);
            }
            ADD_FAILURE() << "opened";
        } catch (const EOutOfMemory& E) {
            EXPECT_NE(E.Message().find("AVIF file \"" + Big + "\" is too large: 16000 x 16800 pixels"),
                      std::string::npos)
                << E.Message();
        }
    }
    // A side longer than any canvas may have, however few its pixels.
    const std::string Long = Dir / "long.avif";
    WriteAll(Long, WithIspe(MaxHeifSide + 1, 8));
    EXPECT_THROW(Load(Long), EOutOfMemory);

    // A JPEG XL codestream whose size header says 20000 x 20000 (and nothing more).
    std::vector<std::uint8_t> Jxl = {0xFF, 0x0A};
    std::uint64_t Bits = 0;
    int Count = 0;
    auto Put = [&](std::uint64_t Value, int N) {
        Bits |= Value << Count;
        Count += N;
    };
    Put(0, 1);         // not a multiple of 8
    Put(2, 2);         // height - 1 in 18 bits
    Put(19999, 18);
    Put(1, 3);         // width = height
    Put(1, 1);         // default metadata
    for (; Count > 0; Count -= 8, Bits >>= 8)
        Jxl.push_back(std::uint8_t(Bits));
    Jxl.resize(Jxl.size() + 64, 0);
    const std::string Huge = Dir / "huge.jxl";
    WriteAll(Huge, Jxl);
    try {
        Load(Huge);
        ADD_FAILURE() << "opened";
    } catch (const EOutOfMemory& E) {
        EXPECT_NE(E.Message().find("JPEG XL file \"" + Huge + "\" is too large: 20000 x 20000"),
                  std::string::npos)
            << E.Message();
    }
    EXPECT_THROW(ReadPictureInfo(Huge), EOutOfMemory);
}

// Cut short anywhere, each kind is refused, naming the file; nothing is shown half.
TEST(HeifJxl, CutFilesAreRefused) {
    TTempDir Dir;
    const TBitmap Small = Photo(64, 48);
    for (const char* Ext : {".avif", ".jxl"}) {
        SCOPED_TRACE(Ext);
        const std::string Whole = Dir / (std::string("whole") + Ext);
        ASSERT_TRUE(SavePictureFile(Whole, &Small, nullptr));
        const std::vector<std::uint8_t> Bytes = ReadAll(Whole);
        for (std::size_t Keep : {std::size_t(0), std::size_t(10), Bytes.size() / 2, Bytes.size() - 1}) {
            const std::string Cut = Dir / (std::string("cut") + Ext);
            WriteAll(Cut, {Bytes.begin(), Bytes.begin() + std::ptrdiff_t(Keep)});
            try {
                Load(Cut);
                ADD_FAILURE() << "opened at " << Keep << " of " << Bytes.size();
            } catch (const EInvalidGraphic& E) {
                EXPECT_NE(E.Message().find("file \"" + Cut + "\" is invalid: "), std::string::npos)
                    << E.Message();
            }
        }
    }
}
