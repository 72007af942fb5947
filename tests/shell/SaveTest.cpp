// Saving by extension: the baseline is written, the dialog proposes the file's name in the
// folder of the last save, an extension that writes nothing is reported, and a failed save
// keeps the old file.
#include "EditorFixture.h"

#include "platform/formats/BmpCodec.h"
#include "platform/formats/JpegImage.h"
#include "platform/picture/Picture.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

namespace mirel {
namespace {

TBitmap LoadBitmap(const std::string& File) {
    TBitmap B;
    B = ReadBmpFile(File);
    return B;
}

TEST_F(EditorTest, SavesTheBaselineByExtension) {
    Start();
    const TBitmap Base = Gradient(64, 48);
    WriteBmpFile(Base, Path("p.bmp"));
    Open(Path("p.bmp"));
    Form1->TrackBar2->setValue(150);
    // Pending adjustments are not saved; the extension is compared in lower case.
    Save(Path("pending.BMP"));
    EXPECT_TRUE(SamePixels(LoadBitmap(Path("pending.BMP")), Base));
    Save(Path("pending.jpg"));
    TJPEGImage Jpeg;
    Jpeg.Assign(Base);
    // The baseline as opened: with the file's resolution (72 dpi), which the JPEG keeps.
    const std::vector<std::uint8_t> Expected = EncodeJpeg(LoadBitmap(Path("p.bmp")), 90);
    EXPECT_EQ(ReadBytes(Path("pending.jpg")),
              std::string(reinterpret_cast<const char*>(Expected.data()), Expected.size()));
    Click(Form1->Button2);
    Save(Path("committed.bmp"));
    EXPECT_TRUE(SamePixels(LoadBitmap(Path("committed.bmp")), DisplayedBitmap()));
    Save(Path("committed.jpeg"));
    TJPEGImage Written;
    Written.LoadFromFile(Path("committed.jpeg"));
    EXPECT_EQ(Written.Width(), 64);
    // After a reduction the bitmap file has 8 bits per pixel.
    Form1->Octree2561->trigger();
    Save(Path("reduced.bmp"));
    EXPECT_EQ(LoadBitmap(Path("reduced.bmp")).PixelFormat(), pf8bit);
    EXPECT_TRUE(Messages.empty()) << Messages[0];
    // The caption still names the file the picture came from.
    EXPECT_EQ(Caption().rfind(Path("p.bmp"), 0), 0u);
}

// PNG and TIFF write the baseline without loss, and open again as that picture; WebP writes a
// photo lossy at the JPEG quality, close to it; after a reduction, a PNG keeps the palette.
TEST_F(EditorTest, LosslessFormatsSaveTheBaseline) {
    Start();
    const TBitmap Base = Gradient(64, 48);
    WriteBmpFile(Base, Path("p.bmp"));
    Open(Path("p.bmp"));
    Form1->TrackBar2->setValue(150);
    for (const char* Name : {"a.png", "a.webp", "a.tif", "a.TIFF"}) {
        SCOPED_TRACE(Name);
        Save(Path(Name));
        TPicture Back;
        Back.LoadFromFile(Path(Name));
        if (std::string(Name) != "a.webp") {
            EXPECT_TRUE(SamePixels(DrawnBitmap(*Back.Graphic()), Base));
            continue;
        }
        const TBitmap Got = DrawnBitmap(*Back.Graphic());
        ASSERT_EQ(Got.Width(), Base.Width());
        long long Sum = 0;
        for (int Y = 0; Y < Base.Height(); ++Y)
            for (int X = 0; X < Base.Width() * 3; ++X)
                Sum += std::abs(int(Got.ScanLine(Y)[X]) - int(Base.ScanLine(Y)[X]));
        // The fixture's blue channel wraps every 36 pixels: sharp edges, which 4:2:0 blurs.
        EXPECT_LE(double(Sum) / (Base.Width() * 3.0 * Base.Height()), 8.0);
        EXPECT_NE(ReadBytes(Path(Name)).find("VP8 "), std::string::npos);
    }
    Form1->Octree2561->trigger();
    const TBitmap Reduced = Form1->BaseBitmap();
    Save(Path("reduced.png"));
    TPicture Back;
    Back.LoadFromFile(Path("reduced.png"));
    auto* B = dynamic_cast<const TBitmap*>(Back.Graphic());
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->PixelFormat(), pf8bit);
    EXPECT_TRUE(SamePixels(*B, Reduced));
    EXPECT_TRUE(Messages.empty()) << Messages[0];
}

// A photo whose EXIF orientation says "turn 90 degrees clockwise" opens upright.
TEST_F(EditorTest, ExifPhotosOpenUpright) {
    const std::string Photo = std::string(MIREL_CORPUS) + "/exif/Landscape_6.jpg";
    if (!std::filesystem::exists(Photo)) GTEST_SKIP() << "no corpus";
    Start();
    Open(Photo);
    EXPECT_EQ(Form1->BaseBitmap().Width(), 1800);
    EXPECT_EQ(Form1->BaseBitmap().Height(), 1200);
}

// A W x H JPEG of the gradient at quality 75 (4:2:0), with an EXIF orientation when it is not
// 1 (an APP1 segment of one tag, put first).
std::string TestJpeg(int W, int H, int Orientation) {
    const std::vector<std::uint8_t> Bytes = EncodeJpeg(Gradient(W, H), 75);
    std::string File(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
    if (Orientation == 1) return File;
    // APP1: "Exif", a little-endian TIFF header, one IFD of one entry (0x0112, SHORT, 1 value).
    std::string Exif("\xFF\xE1\x00\x22"
                     "Exif\0\0"
                     "II\x2A\x00\x08\x00\x00\x00"
                     "\x01\x00"
                     "\x12\x01\x03\x00\x01\x00\x00\x00"
                     "?\x00\x00\x00"
                     "\x00\x00\x00\x00",
                     36);
    Exif[28] = char(Orientation);
    File.insert(2, Exif);
    return File;
}

TBitmap DecodeFile(const std::string& File) {
    std::ifstream In(File, std::ios::binary);
    const std::vector<std::uint8_t> Bytes{std::istreambuf_iterator<char>(In), {}};
    return DecodeJpeg(Bytes, File);
}

// A JPEG only turned and mirrored since it was opened, saved as JPEG, is its blocks turned as
// jpegtran -perfect turns them, the orientation it was shown by composed in. Any other edit
// that is saved, an edge that is not whole blocks, a picture saved as opened or another
// quality is encoded as before; undoing back to the turns gives the blocks again.
TEST_F(EditorTest, JpegsOnlyTurnedAreSavedFromTheirBlocks) {
    const bool HaveJpegtran = std::system("command -v jpegtran >/dev/null 2>&1") == 0;
    Start();
    struct TCase {
        const char* Name;
        int W, H, Orientation;
        std::vector<std::string> Steps;
        const char* Jpegtran; // the same transform of the stored picture; null: encoded
    };
    const std::vector<TCase> Cases = {
        {"420", 48, 32, 1, {"90"}, "-rotate 90"},
        {"420", 48, 32, 1, {"90", "mirror", "180"}, "-transverse"},
        {"420", 48, 32, 1, {"270", "270"}, "-rotate 180"},
        // Shown turned a quarter clockwise: another quarter is a half turn of what is stored,
        // a mirror of it the transpose, a quarter back the stored picture itself.
        {"o6", 48, 32, 6, {"90"}, "-rotate 180"},
        {"o6", 48, 32, 6, {"mirror"}, "-transpose"},
        {"o6", 48, 32, 6, {"270"}, ""},
        // Saved as opened: the blocks written again, upright.
        {"420", 48, 32, 1, {}, ""},
        {"o6", 48, 32, 6, {}, "-rotate 90"},
        {"odd", 33, 17, 1, {}, ""},
        {"odd", 33, 17, 6, {}, nullptr},
        {"odd", 33, 17, 1, {"90"}, nullptr},
        {"odd", 33, 17, 1, {"mirror", "180"}, nullptr},
        // A pending adjustment is not saved; a committed one is.
        {"420", 48, 32, 1, {"90", "pending"}, "-rotate 90"},
        {"420", 48, 32, 1, {"90", "bright"}, nullptr},
        {"420", 48, 32, 1, {"90", "bright", "undo"}, "-rotate 90"},
        {"420", 48, 32, 1, {"90", "bright", "undo", "redo"}, nullptr},
        {"420", 48, 32, 1, {"90", "reduce", "undo", "mirror"}, "-transpose"},
        // もとの画像 is the picture as opened again.
        {"420", 48, 32, 1, {"90", "reload"}, ""},
    };
    const std::map<std::string, std::function<void()>> Do = {
        {"90", [&] { Form1->N901->trigger(); }},
        {"180", [&] { Form1->N1801->trigger(); }},
        {"270", [&] { Form1->N2701->trigger(); }},
        {"mirror", [&] { Form1->R1->trigger(); }},
        {"pending", [&] { Form1->TrackBar2->setValue(150); }},
        {"bright",
         [&] {
             Form1->TrackBar2->setValue(150);
             Click(Form1->Button2);
         }},
        {"reduce", [&] { Form1->Octree2561->trigger(); }},
        {"undo", [&] { Form1->Undo1->trigger(); }},
        {"redo", [&] { Form1->Redo1->trigger(); }},
        {"reload", [&] { Form1->O1->trigger(); }},
    };
    for (const TCase& C : Cases) {
        std::string Label = C.Name;
        for (const std::string& Step : C.Steps)
            Label += " " + Step;
        SCOPED_TRACE(Label);
        const std::string In = Path(std::string(C.Name) + ".jpg"), Out = Path("out.jpg");
        WriteBytes(In, TestJpeg(C.W, C.H, C.Orientation));
        Open(In);
        for (const std::string& Step : C.Steps)
            Do.at(Step)();
        const TBitmap Base = Form1->BaseBitmap();
        Save(Out);
        const TBitmap Saved = DecodeFile(Out);
        ASSERT_EQ(Saved.Width(), Base.Width());
        ASSERT_EQ(Saved.Height(), Base.Height());
        EXPECT_EQ(ReadJpegFileInfo(Out).Orientation, 1);
        const TBitmap Encoded = DecodeJpeg(EncodeJpeg(Base, 90), "encoded");
        if (C.Jpegtran == nullptr) {
            EXPECT_TRUE(SamePixels(Saved, Encoded));
            continue;
        }
        EXPECT_FALSE(SamePixels(Saved, Encoded));
        if (!HaveJpegtran) continue;
        const std::string Expected = Path("jpegtran.jpg");
        const std::string Command = std::string("jpegtran -perfect -copy none ") + C.Jpegtran +
                                    " -outfile '" + Expected + "' '" + In + "'";
        ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
        EXPECT_TRUE(SamePixels(Saved, DecodeFile(Expected)));
    }
    // A quality other than the default asks for an encoding at it.
    Stop();
    std::string Lines = Settings();
    Lines.replace(Lines.find("JpegQuality=90"), 14, "JpegQuality=80");
    WriteBytes(Path("mirel.ini"), Lines);
    Start();
    Open(Path("420.jpg"));
    Form1->N901->trigger();
    Save(Path("q80.jpg"));
    EXPECT_TRUE(SamePixels(DecodeFile(Path("q80.jpg")),
                           DecodeJpeg(EncodeJpeg(Form1->BaseBitmap(), 80), "encoded")));
    EXPECT_TRUE(Messages.empty()) << Messages[0];
    if (!HaveJpegtran) GTEST_SKIP() << "no jpegtran to compare with";
}

TEST_F(EditorTest, TheSaveDialogProposesTheNameInTheLastSaveFolder) {
    Start();
    std::filesystem::create_directory(Path("out"));
    WriteBmpFile(Gradient(8, 8), Path("p.bmp"));
    Open(Path("p.bmp"));
    Save(Path("out/first.bmp"));
    Save("");
    ASSERT_EQ(Dialogs.size(), 3u); // open, save, save
    EXPECT_EQ(Dialogs[2].Directory.toStdString() + "/", Path("out/"));
    EXPECT_EQ(Dialogs[2].Proposed.toStdString(), Path("out/p.bmp"));
    EXPECT_EQ(Form1->SaveDir(), Path("out/"));
}

// Anything outside the table, and ".ico" with no icon shown, writes nothing and says so;
// the next dialog still opens in that folder.
TEST_F(EditorTest, AnExtensionThatWritesNothingIsReported) {
    Start();
    std::filesystem::create_directory(Path("elsewhere"));
    WriteBmpFile(Gradient(8, 8), Path("p.bmp"));
    Open(Path("p.bmp"));
    for (const char* Name : {"elsewhere/p.xyz", "elsewhere/noextension", "elsewhere/p.ico"}) {
        SCOPED_TRACE(Name);
        Messages.clear();
        Save(Path(Name));
        EXPECT_FALSE(std::filesystem::exists(Path(Name)));
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_EQ(Messages[0].find("\"" + Path(Name) + "\" には何も書き込みませんでした"), 0u)
            << Messages[0];
        EXPECT_NE(Messages[0].find("保存できる拡張子: .bmp, "), std::string::npos) << Messages[0];
        EXPECT_EQ(Form1->SaveDir(), Path("elsewhere/"));
    }
}

TEST_F(EditorTest, AFailedSaveKeepsWhatWasThereAndNamesTheFile) {
    Start();
    WriteBmpFile(Gradient(8, 8), Path("p.bmp"));
    Open(Path("p.bmp"));
    // A folder in the way cannot be replaced; a missing folder cannot be written into.
    std::filesystem::create_directory(Path("taken.bmp"));
    WriteBytes(Path("taken.bmp/inside"), "old");
    for (const std::string& Target : {Path("taken.bmp"), Path("missing/new.jpg")}) {
        SCOPED_TRACE(Target);
        Messages.clear();
        Save(Target);
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_NE(Messages[0].find(Target), std::string::npos) << Messages[0];
        EXPECT_EQ(Form1->SaveDir(), "");
    }
    EXPECT_EQ(ReadBytes(Path("taken.bmp/inside")), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("")), {}), 2);
}

} // namespace
} // namespace mirel
