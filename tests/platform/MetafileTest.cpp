// Metafiles: sizes and renderings of files other programs wrote, refusal of broken ones,
// what the metafile canvas records and how it plays back, and the files written.
#include "platform/metafile/Metafile.h"
#include "platform/base/Charsets.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
#include "platform/formats/BmpCodec.h"
#include "platform/metafile/EmfRecorder.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/WmfRecorder.h"
#include "platform/picture/Picture.h"
#include "platform/raster/Bitmap.h"
#include "platform/raster/Canvas.h"

#include <gtest/gtest.h>

#include <QImage>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

using namespace mirel;
namespace fs = std::filesystem;

namespace {

const fs::path Corpus = MIREL_CORPUS;

bool HaveCorpus() {
    return fs::exists(Corpus / "wmf") && fs::exists(Corpus / "emf");
}

TBitmap Rendered(const TGraphic& G) {
    TBitmap B(G.Width(), G.Height(), pf24bit);
    B.Canvas().Draw(0, 0, G);
    return B;
}

std::uint32_t Pixel(const TBitmap& B, int X, int Y) {
    const std::uint8_t* P = B.ScanLine(Y) + 3 * X;
    return std::uint32_t(P[2]) << 16 | std::uint32_t(P[1]) << 8 | P[0];
}

// How far a rendering is from a reference picture, over the area both cover: the mean
// difference of the channels per pixel, and the largest difference of the mean colour of a
// 16 x 16 block, which anti-aliasing and a pixel's shift hardly move but a missing or
// misplaced shape does.
struct TDistance {
    double Mean = 0;
    double WorstBlock = 0;
    int WorstX = 0, WorstY = 0;
};

TDistance Distance(const TBitmap& Ours, const QImage& Reference, int Rows = INT_MAX) {
    const QImage R = Reference.convertToFormat(QImage::Format_RGB32);
    const int W = std::min(R.width(), Ours.Width());
    const int H = std::min({R.height(), Ours.Height(), Rows});
    TDistance D;
    double Sum = 0;
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            const QRgb C = R.pixel(X, Y);
            const std::uint32_t P = Pixel(Ours, X, Y);
            Sum += std::abs(int(P >> 16) - qRed(C)) + std::abs(int(P >> 8 & 0xFF) - qGreen(C)) +
                   std::abs(int(P & 0xFF) - qBlue(C));
        }
    D.Mean = Sum / (3.0 * W * H);
    for (int By = 0; By + 16 <= H; By += 16)
        for (int Bx = 0; Bx + 16 <= W; Bx += 16) {
            double A[3] = {0, 0, 0};
            for (int Y = By; Y < By + 16; ++Y)
                for (int X = Bx; X < Bx + 16; ++X) {
                    const QRgb C = R.pixel(X, Y);
                    const std::uint32_t P = Pixel(Ours, X, Y);
                    A[0] += int(P >> 16) - qRed(C);
                    A[1] += int(P >> 8 & 0xFF) - qGreen(C);
                    A[2] += int(P & 0xFF) - qBlue(C);
                }
            for (double V : A)
                if (std::fabs(V) / 256 > D.WorstBlock) {
                    D.WorstBlock = std::fabs(V) / 256;
                    D.WorstX = Bx;
                    D.WorstY = By;
                }
        }
    return D;
}

class MetafileTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::temp_directory_path() / ("mirel-metafile-" + std::to_string(::getpid()));
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }
    std::string Path(const std::string& Name) const { return (Dir / Name).string(); }
    fs::path Dir;
};

// A small drawing: fills, lines thin and wide, text, a bitmap stretched.
void DrawSample(TCanvas& C, int W, int H) {
    TBitmap Photo(4, 3, pf24bit);
    Photo.ScanLine(1)[3] = 0; // one yellow pixel
    C.Brush.Color = clBtnFace;
    C.FillRect(Rect(0, 0, W, H));
    C.Pen.Color = clRed;
    C.MoveTo(5, 5);
    C.LineTo(100, 5);
    C.LineTo(100, 60);
    C.Pen.Width = 3;
    C.LineTo(10, 60);
    C.Font.SetSize(16);
    C.TextOut(10, 20, "Abc 123");
    C.StretchDraw(Rect(60, 30, 68, 36), Photo);
}

// The sample recorded through the canvas, as the program's own code makes a metafile.
TMetafile Drawing(int W = 120, int H = 80) {
    TMetafile M;
    M.SetWidth(W);
    M.SetHeight(H);
    {
        TMetafileCanvas C(M, GetDC(0));
        DrawSample(C, W, H);
    }
    return M;
}

} // namespace

TEST(MetafileCorpus, SizesFromFrameBoxAndWindow) {
    if (!HaveCorpus()) GTEST_SKIP() << "no corpus at " << Corpus;
    struct Case {
        const char* File;
        int W, H, Inch;
    };
    const Case Cases[] = {
        {"wmf/ink-bitmap.wmf", 256, 192, 1200},
        {"wmf/ink-full.wmf", 640, 480, 1200},
        {"wmf/ink-photo.wmf", 200, 150, 1200},
        {"wmf/ink-shapes.wmf", 400, 300, 1200},
        {"wmf/lo-bitmap.wmf", 239, 175, 2540},
        {"wmf/lo-full.wmf", 594, 434, 2540},
        {"wmf/lo-photo.wmf", 187, 137, 2540},
        {"wmf/lo-shapes.wmf", 373, 273, 2540},
        // EMF: from the frame, never from the 1200-dpi bounds Inkscape writes.
        {"emf/ink-bitmap.emf", 257, 193, 0},
        {"emf/ink-full.emf", 642, 480, 0},
        {"emf/ink-photo.emf", 200, 151, 0},
        {"emf/ink-shapes.emf", 401, 302, 0},
        {"emf/lo-bitmap.emf", 239, 175, 0},
        {"emf/lo-full.emf", 594, 434, 0},
        {"emf/lo-photo.emf", 187, 137, 0},
        {"emf/lo-shapes.emf", 372, 272, 0},
        // Without a placeable header: the window extent, brought down to 1024 pixels.
        {"bad/wmf/wmf-nonplaceable-ink.wmf", 1024, 768, 0},
        {"bad/wmf/wmf-nonplaceable-lo.wmf", 1024, 304, 0},
    };
    for (const Case& C : Cases) {
        TMetafile M;
        M.LoadFromFile((Corpus / C.File).string());
        EXPECT_EQ(M.Width(), C.W) << C.File;
        EXPECT_EQ(M.Height(), C.H) << C.File;
        EXPECT_EQ(M.Inch(), C.Inch) << C.File;
    }
}

TEST(MetafileCorpus, LooksLikeTheReferenceRenderings) {
    if (!HaveCorpus()) GTEST_SKIP() << "no corpus at " << Corpus;
    int Compared = 0;
    for (const char* Folder : {"wmf", "emf"})
        for (const auto& E : fs::directory_iterator(Corpus / Folder)) {
            const fs::path File = E.path();
            if (File.extension() != ".wmf" && File.extension() != ".emf") continue;
            TMetafile M;
            M.LoadFromFile(File.string());
            const TBitmap Ours = Rendered(M);
            for (const char* Peer : {".lo.png", ".inkscape.png"}) {
                const QImage Reference(QString::fromStdString(File.string() + Peer));
                if (Reference.isNull()) continue;
                // LibreOffice's WMF text is GBK with a GB2312 font; both peers show the
                // Japanese line at the bottom of lo-full.wmf as mojibake, so it is left out.
                const int Rows = File.filename() == "lo-full.wmf" ? 395 : INT_MAX;
                const TDistance D = Distance(Ours, Reference, Rows);
                // Fonts, anti-aliasing and bitmap filtering differ between renderers; a
                // missing shape or a wrong colour costs far more.
                EXPECT_LT(D.Mean, 14) << File << Peer;
                EXPECT_LT(D.WorstBlock, 64)
                    << File << Peer << " at " << D.WorstX << ", " << D.WorstY;
                ++Compared;
            }
        }
    EXPECT_EQ(Compared, 16);
}

TEST(MetafileCorpus, PhotoMetafilesHoldThePhotoPixelForPixel) {
    if (!HaveCorpus()) GTEST_SKIP() << "no corpus at " << Corpus;
    const TBitmap Photo = ReadBmpFile((Corpus / "bmp/coffee200-24-pil.bmp").string());
    for (const char* File : {"wmf/ink-photo.wmf", "emf/ink-photo.emf"}) {
        TMetafile M;
        M.LoadFromFile((Corpus / File).string());
        const TBitmap Ours = Rendered(M);
        int Different = 0;
        for (int Y = 0; Y < Photo.Height(); ++Y)
            for (int X = 0; X < Photo.Width(); ++X)
                Different += Pixel(Ours, X, Y) != Pixel(Photo, X, Y);
        EXPECT_EQ(Different, 0) << File;
    }
}

TEST(MetafileCorpus, BrokenFilesAreRefusedOrPlayedAsFarAsSound) {
    if (!HaveCorpus()) GTEST_SKIP() << "no corpus at " << Corpus;
    // Files whose damage is inside one record (a count or a bitmap too large for it) or in a
    // field the reader does not trust open; the record is skipped.
    const std::set<std::string> Open = {
        "wmf-polygon-count-huge.wmf", "wmf-nonplaceable-ink.wmf",
        "wmf-nonplaceable-lo.wmf",    "emf-header-nbytes-huge.emf",
        "emf-polygon-count-huge.emf", "emf-stretchdibits-dib-1e6.emf"};
    int Files = 0;
    for (const char* Folder : {"bad/wmf", "bad/emf"})
        for (const auto& E : fs::directory_iterator(Corpus / Folder)) {
            const std::string Name = E.path().filename().string();
            ++Files;
            TMetafile M;
            if (Open.count(Name)) {
                M.LoadFromFile(E.path().string());
                const TBitmap B = Rendered(M);
                EXPECT_EQ(B.Width(), M.Width()) << Name;
                continue;
            }
            try {
                M.LoadFromFile(E.path().string());
                ADD_FAILURE() << Name << " was accepted";
            } catch (const EInvalidGraphic& X) {
                EXPECT_NE(
                    X.Message().find("Metafile file \"" + E.path().string() + "\" is invalid: "),
                    std::string::npos)
                    << X.Message();
            } catch (const EOutOfMemory& X) {
                EXPECT_NE(X.Message().find(" is too large: "), std::string::npos) << X.Message();
            }
            EXPECT_EQ(M.Width(), 0) << Name;
        }
    EXPECT_EQ(Files, 24);
}

TEST(MetafileCorpus, EightBitTextIsDecodedByTheFontsCharacterSet) {
    // GBK bytes of LibreOffice's WMF text, Shift-JIS, and the default set.
    const std::uint8_t Gbk[] = {0xC8, 0xD5, 0xB1, 0xBE, 0xD3, 0xEF};
    const std::uint8_t Sjis[] = {0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, 0x83, 0x65};
    const std::uint8_t Latin[] = {'A', 0xC9, 0xDF};
    EXPECT_EQ(DecodeCharset(Gbk, Gb2312Charset), u"日本语");
    EXPECT_EQ(DecodeCharset(Sjis, ShiftJisCharset), u"日本語テ");
    EXPECT_EQ(DecodeCharset(Latin, DefaultCharset), u"AÉß");
    EXPECT_EQ(EncodeCharset(u"日本語テ", ShiftJisCharset), std::string(Sjis, Sjis + 8));
    // A cut double-byte character does not swallow the text after it.
    const std::uint8_t Cut[] = {'x', 0x93};
    EXPECT_EQ(DecodeCharset(Cut, ShiftJisCharset), u"x\uFFFD");
}

TEST_F(MetafileTest, CanvasRecordingPlaysLikeDrawingOnABitmap) {
    const TMetafile M = Drawing();
    ASSERT_TRUE(M.Enhanced());
    TBitmap Direct(120, 80, pf24bit);
    DrawSample(Direct.Canvas(), 120, 80);
    const TBitmap Played = Rendered(M);
    int Different = 0;
    for (int Y = 0; Y < 80; ++Y)
        for (int X = 0; X < 120; ++X)
            Different += Pixel(Played, X, Y) != Pixel(Direct, X, Y);
    // Line ends and the corners of the wide line may differ by a pixel or so.
    EXPECT_LT(Different, 40);
    EXPECT_EQ(Pixel(Played, 50, 5), 0xFF0000u);
    EXPECT_EQ(Pixel(Played, 2, 70), 0xF0F0F0u);
    EXPECT_EQ(Pixel(Played, 63, 33), 0xFFFF00u) << "the bitmap's yellow pixel, doubled";
}

TEST_F(MetafileTest, RecordPlayRecordGivesTheSameRecords) {
    const TMetafile M = Drawing();
    const std::vector<std::uint8_t> First = M.EmfBytes();
    TEmfRecorder Again(M.Width(), M.Height());
    M.Play(Again, Rect(0, 0, M.Width(), M.Height()), false);
    EXPECT_EQ(Again.Finish(), First);

    // The WMF written from it reads back to the same WMF.
    TMetafile W;
    W.LoadFromBytes(M.WmfBytes(), "first.wmf");
    TMetafile W2;
    W2.LoadFromBytes(W.WmfBytes(), "second.wmf");
    EXPECT_EQ(W2.WmfBytes(), W.WmfBytes());
}

// Damage inside a bitmap record: the record is skipped and the rest is drawn.
TEST_F(MetafileTest, BitmapRecordsStayInsideTheirRecord) {
    const std::vector<std::uint8_t> Good = Drawing().WmfBytes();
    std::size_t Dib = 0;
    for (std::size_t Pos = 40; Pos + 6 <= Good.size();) {
        const std::uint32_t Words = Good[Pos] | Good[Pos + 1] << 8 | Good[Pos + 2] << 16;
        if ((Good[Pos + 4] | Good[Pos + 5] << 8) == 0x0F43) Dib = Pos + 6 + 22;
        Pos += std::size_t(Words) * 2;
    }
    ASSERT_NE(Dib, 0u) << "no STRETCHDIB record";
    auto Put32 = [](std::vector<std::uint8_t>& B, std::size_t At, std::uint32_t V) {
        for (int I = 0; I < 4; ++I)
            B[At + std::size_t(I)] = std::uint8_t(V >> (8 * I));
    };
    // A 24-bit DIB whose biClrUsed states a palette far past the record's end.
    std::vector<std::uint8_t> LongPalette = Good;
    Put32(LongPalette, Dib + 32, 0x7FFFFFFF);
    // An RLE8 DIB claiming 16000 x 16000 pixels in a record of a few dozen bytes.
    std::vector<std::uint8_t> Claim = Good;
    Put32(Claim, Dib + 4, 16000);
    Put32(Claim, Dib + 8, 16000);
    Claim[Dib + 14] = 8;
    Put32(Claim, Dib + 16, 1);
    for (const auto* Bytes : {&LongPalette, &Claim}) {
        TMetafile M;
        M.LoadFromBytes(*Bytes, "damaged.wmf");
        const TBitmap B = Rendered(M);
        EXPECT_EQ(Pixel(B, 50, 5), 0xFF0000u);  // the line before the bitmap
        EXPECT_EQ(Pixel(B, 63, 33), 0xF0F0F0u); // no bitmap
    }
}

TEST_F(MetafileTest, SavingByExtension) {
    const TMetafile M = Drawing(150, 90);
    M.SaveToFile(Path("a.emf"));
    M.SaveToFile(Path("a.WMF"));
    const auto Wmf = ReadFileBytes(Path("a.WMF"));
    // Placeable header: the key, a box of the size in sixteenths of a pixel, 16 x 96 units
    // per inch.
    ASSERT_GE(Wmf.size(), 22u);
    EXPECT_EQ(Wmf[0] | Wmf[1] << 8 | Wmf[2] << 16 | std::uint32_t(Wmf[3]) << 24, 0x9AC6CDD7u);
    EXPECT_EQ(Wmf[10] | Wmf[11] << 8, 150 * 16);
    EXPECT_EQ(Wmf[12] | Wmf[13] << 8, 90 * 16);
    EXPECT_EQ(Wmf[14] | Wmf[15] << 8, 1536);
    for (const char* Name : {"a.emf", "a.WMF"}) {
        TPicture P;
        P.LoadFromFile(Path(Name));
        ASSERT_NE(dynamic_cast<TMetafile*>(P.Graphic()), nullptr) << Name;
        EXPECT_EQ(P.Width(), 150) << Name;
        EXPECT_EQ(P.Height(), 90) << Name;
        const TBitmap B = Rendered(*P.Graphic());
        EXPECT_EQ(Pixel(B, 50, 5), 0xFF0000u) << Name;
        EXPECT_EQ(Pixel(B, 140, 85), 0xF0F0F0u) << Name;
    }
    // A loaded EMF saved unchanged is its own bytes; resized, it is recorded anew.
    TMetafile L;
    L.LoadFromFile(Path("a.emf"));
    L.SaveToFile(Path("b.emf"));
    EXPECT_EQ(ReadFileBytes(Path("b.emf")), ReadFileBytes(Path("a.emf")));
    L.SetWidth(300);
    L.SaveToFile(Path("c.emf"));
    TMetafile C;
    C.LoadFromFile(Path("c.emf"));
    EXPECT_EQ(C.Width(), 300);
    EXPECT_EQ(Pixel(Rendered(C), 100, 5), 0xFF0000u);
}

// Every reader must agree on a written WMF's size: the placeable box is the window the
// records are drawn in, and box x 96 / units per inch is the size in pixels, at every size
// (the units per pixel drop from 16 as the picture grows, to keep coordinates in 16 bits).
TEST_F(MetafileTest, WrittenWmfBoxIsItsWindow) {
    struct TCase {
        int W, H, UnitsPerPixel;
    };
    const TCase Cases[] = {
        {150, 90, 16}, {1023, 7, 16}, {1024, 7, 8}, {3000, 5000, 2}, {20000, 3, 1}, {1, 1, 16},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.W) + " x " + std::to_string(Case.H));
        TMetafile M = Drawing();
        M.SetWidth(Case.W);
        M.SetHeight(Case.H);
        const std::vector<std::uint8_t> Wmf = M.WmfBytes();
        auto Word = [&](std::size_t At) { return int(Wmf.at(At) | Wmf.at(At + 1) << 8); };
        const int BoxW = Word(10) - Word(6), BoxH = Word(12) - Word(8), Inch = Word(14);
        EXPECT_EQ(BoxW, Case.W * Case.UnitsPerPixel);
        EXPECT_EQ(BoxH, Case.H * Case.UnitsPerPixel);
        EXPECT_EQ(Inch, 96 * Case.UnitsPerPixel);
        // The window extent record (0x020C: height, width).
        int ExtW = 0, ExtH = 0;
        for (std::size_t At = 22 + 18; At + 6 <= Wmf.size();) {
            const std::size_t Words = std::size_t(Word(At) | Word(At + 2) << 16);
            if (Word(At + 4) == 0x020C) {
                ExtH = Word(At + 6);
                ExtW = Word(At + 8);
                break;
            }
            if (Words < 3) break;
            At += 2 * Words;
        }
        EXPECT_EQ(ExtW, BoxW);
        EXPECT_EQ(ExtH, BoxH);
        const TMetafile Back = DecodeMetafile(Wmf, "written.wmf");
        EXPECT_EQ(Back.Width(), Case.W);
        EXPECT_EQ(Back.Height(), Case.H);
    }
}

// Completing a recording the metafile cannot take (more pixels than a picture may have) is
// raised by Close, and by RecordMetafile, which zooming a metafile in the editor goes
// through; the metafile keeps the picture it had, and the destructor after it raises nothing.
TEST_F(MetafileTest, CloseRaisesWhatCompletingTheRecordingRaises) {
    const int Side = 20000; // 20000 x 20000 is more than MaxPicturePixels
    ASSERT_GT((long long)Side * Side, MaxPicturePixels);
    TMetafile M = Drawing();
    const std::vector<std::uint8_t> Before = M.EmfBytes();
    M.SetWidth(Side);
    M.SetHeight(Side);
    {
        TMetafileCanvas C(M, GetDC(0));
        C.Pen.Color = clBlue;
        C.LineTo(100, 10);
        EXPECT_THROW(C.Close(), EOutOfMemory);
        C.LineTo(0, 0); // drawn after Close: not recorded, no fault
    }
    M.SetWidth(120);
    M.SetHeight(80);
    EXPECT_EQ(M.EmfBytes(), Before);
    EXPECT_THROW(RecordMetafile(Drawing(), Side, Side), EOutOfMemory);
}

TEST_F(MetafileTest, MetafileDrawnStretchedIntoAnotherMetafile) {
    const TMetafile Small = Drawing();
    TMetafile Big;
    Big.SetWidth(240);
    Big.SetHeight(160);
    {
        TMetafileCanvas C(Big, GetDC(0));
        C.StretchDraw(Rect(0, 0, 240, 160), Small);
        // The canvas's own state is untouched by the picture played into it.
        C.Pen.Color = clBlue;
        C.MoveTo(0, 150);
        C.LineTo(240, 150);
    }
    const TBitmap B = Rendered(Big);
    EXPECT_EQ(Pixel(B, 100, 10), 0xFF0000u);
    EXPECT_EQ(Pixel(B, 230, 155), 0xF0F0F0u);
    EXPECT_EQ(Pixel(B, 120, 150), 0x0000FFu);
}

TEST_F(MetafileTest, CopiesAreIndependentAndEmptyMetafilesWriteNothing) {
    TMetafile M = Drawing();
    auto Copy = M.Clone();
    M.SetWidth(10);
    EXPECT_EQ(Copy->Width(), 120);
    TMetafile Empty;
    EXPECT_THROW(Empty.SaveToFile(Path("e.emf")), EInvalidGraphic);
    EXPECT_FALSE(fs::exists(Path("e.emf")));
    TBitmap B(5, 5);
    B.Canvas().Draw(0, 0, Empty); // draws nothing, raises nothing
}

TEST_F(MetafileTest, WrittenWmfReadByLibwmf) {
    // libwmf's wmf2gd is an optional peer (package libwmf-bin, fonts from gsfonts).
    if (std::system("command -v wmf2gd >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "wmf2gd is not installed";
    const TMetafile M = Drawing(240, 160);
    M.SaveToFile(Path("peer.wmf"));
    const std::string Command = "wmf2gd --maxwidth=240 --maxheight=160 --maxsize -t png -o " +
                                Path("peer.png") + " " + Path("peer.wmf") + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(Command.c_str()), 0);
    const QImage Peer(QString::fromStdString(Path("peer.png")));
    ASSERT_FALSE(Peer.isNull());
    EXPECT_EQ(Peer.width(), 240);
    EXPECT_EQ(Peer.height(), 160);
    TMetafile Back;
    Back.LoadFromFile(Path("peer.wmf"));
    const TDistance D = Distance(Rendered(Back), Peer);
    EXPECT_LT(D.Mean, 14);
    EXPECT_LT(D.WorstBlock, 48);
}

TEST_F(MetafileTest, WrittenWmfReadByLibreOfficeAtItsSize) {
    // LibreOffice is an optional peer (package libreoffice-draw). It takes the placeable box's
    // units for the records' units, so a box that is not the window draws the picture at the
    // wrong size. It puts the picture on a page; the picture is what is not white there.
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soffice is not installed";
    const QSize Sizes[] = {{240, 160}, {573, 351}};
    std::string Files;
    for (const QSize& Size : Sizes) {
        const std::string Name = "lo" + std::to_string(Size.width());
        Drawing(Size.width(), Size.height()).SaveToFile(Path(Name + ".wmf"));
        Files += " " + Path(Name + ".wmf");
    }
    const std::string Command = "cd " + Dir.string() + " && HOME=" + Dir.string() +
                                " soffice -env:UserInstallation=file://" + Path("profile") +
                                " --headless --convert-to png --outdir " + Dir.string() + Files +
                                " >/dev/null 2>&1";
    ASSERT_EQ(std::system(Command.c_str()), 0);
    for (const QSize& Size : Sizes) {
        SCOPED_TRACE(Size.width());
        const std::string Name = "lo" + std::to_string(Size.width());
        const QImage Page = QImage(QString::fromStdString(Path(Name + ".png")))
                                .convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(Page.isNull());
        QRect Drawn;
        for (int Y = 0; Y < Page.height(); ++Y)
            for (int X = 0; X < Page.width(); ++X) {
                const QRgb C = Page.pixel(X, Y);
                if (qAlpha(C) > 0 && std::min({qRed(C), qGreen(C), qBlue(C)}) < 250)
                    Drawn |= QRect(X, Y, 1, 1);
            }
        EXPECT_NEAR(Drawn.width(), Size.width(), 1);
        EXPECT_NEAR(Drawn.height(), Size.height(), 1);
        TMetafile Back;
        Back.LoadFromFile(Path(Name + ".wmf"));
        const TDistance D =
            Distance(Rendered(Back), Page.copy(Drawn).convertToFormat(QImage::Format_RGB32));
        EXPECT_LT(D.Mean, 14);
        EXPECT_LT(D.WorstBlock, 48);
    }
}

TEST_F(MetafileTest, WrittenEmfReadByInkscape) {
    // Inkscape is an optional peer (package inkscape); it reads EMF at 96 pixels per inch.
    if (std::system("command -v inkscape >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "inkscape is not installed";
    const TMetafile M = Drawing(240, 160);
    M.SaveToFile(Path("peer.emf"));
    const std::string Command =
        "HOME=" + Dir.string() +
        " inkscape --export-type=png --export-filename=" + Path("peer.png") + " " +
        Path("peer.emf") + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(Command.c_str()), 0);
    const QImage Peer(QString::fromStdString(Path("peer.png")));
    ASSERT_FALSE(Peer.isNull());
    EXPECT_EQ(Peer.width(), 240);
    EXPECT_EQ(Peer.height(), 160);
    const TDistance D = Distance(Rendered(M), Peer);
    EXPECT_LT(D.Mean, 14);
    EXPECT_LT(D.WorstBlock, 48);
}
