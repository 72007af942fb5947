// Saving by extension: the baseline is written, the dialog proposes the file's name in the
// folder of the last save, an extension that writes nothing is reported, and a failed save
// keeps the old file.
#include "EditorFixture.h"

#include "platform/formats/BmpCodec.h"
#include "platform/formats/JpegImage.h"
#include "platform/picture/Picture.h"

#include <cstdlib>
#include <filesystem>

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
