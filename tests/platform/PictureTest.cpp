// Pictures and the image control model: kind by extension, independent copies, failed loads
// that keep the old picture, and the change notifications a view relies on.
#include "platform/picture/Picture.h"
#include "platform/base/Exceptions.h"
#include "platform/formats/BmpCodec.h"
#include "platform/formats/Icon.h"
#include "platform/formats/JpegImage.h"
#include "platform/formats/QtImageFile.h"
#include "platform/metafile/Metafile.h"
#include "platform/picture/Image.h"
#include "platform/raster/Bitmap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace mirel;
namespace fs = std::filesystem;

namespace {

// Each test gets a directory named after the process id, so test programs running at the same time
// don't share files. TearDown deletes it with everything in it, so no test sees files left by an
// earlier one.
class PictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::temp_directory_path() / ("mirel-picture-" + std::to_string(::getpid()));
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }

    std::string Write(const std::string& Name, const TBitmap& B) {
        std::string Path = (Dir / Name).string();
        WriteBmpFile(B, Path);
        return Path;
    }
    fs::path Dir;
};

} // namespace

TEST_F(PictureTest, KindFollowsExtensionIgnoringCase) {
    TBitmap B(7, 5, pf8bit);
    std::string Bmp = Write("a.bmp", B);
    struct Case {
        std::string Name;
        bool IsBitmap;
    };
    // Both names differ only in case, so on a file system that ignores case the second copy lands
    // on the first; overwrite_existing keeps that from throwing.
    for (const Case& C : {Case{"x.BMP", true}, Case{"x.Bmp", true}}) {
        fs::copy_file(Bmp, Dir / C.Name, fs::copy_options::overwrite_existing);
        TPicture P;
        P.LoadFromFile((Dir / C.Name).string());
        ASSERT_NE(P.Graphic(), nullptr);
        EXPECT_EQ(dynamic_cast<TBitmap*>(P.Graphic()) != nullptr, C.IsBitmap);
        EXPECT_EQ(P.Width(), 7);
        EXPECT_EQ(P.Height(), 5);
    }
    // The image must hold a picture before it can be saved, hence the Assign ahead of the loop.
    // Here the kind is checked by class alone.
    TJPEGImage J;
    J.Assign(B);
    for (std::string Name : {"y.jpg", "y.JPEG", "y.JpG"}) {
        J.SaveToFile((Dir / Name).string());
        TPicture P;
        P.LoadFromFile((Dir / Name).string());
        EXPECT_NE(dynamic_cast<TJPEGImage*>(P.Graphic()), nullptr) << Name;
    }
}

// Each graphic names its own class as its kind, and hands out the bitmap it holds (a JPEG image
// its decoded picture) and, only when it is a bitmap, that bitmap for editing in place.
TEST(GraphicKind, EachKindAnswersForItsClass) {
    TBitmap B(3, 2, pf8bit);
    TQtImageFile Loaded;
    TJPEGImage J;
    J.Assign(B);
    TIcon I;
    TMetafile M;
    struct Case {
        TGraphic* Graphic;
        TGraphicKind Kind;
        const TBitmap* Held;
        bool Editable;
    };
    // Held is compared by address, not by content: a graphic has to hand out the very bitmap it
    // holds, so an equal copy would fail. Loaded is still empty, which shows that the answers
    // don't depend on a file having been read.
    for (const Case& C : {Case{&B, TGraphicKind::Bitmap, &B, true},
                          Case{&Loaded, TGraphicKind::Bitmap, &Loaded, true},
                          Case{&J, TGraphicKind::Jpeg, &J.Bitmap(), false},
                          Case{&I, TGraphicKind::Icon, nullptr, false},
                          Case{&M, TGraphicKind::Metafile, nullptr, false}}) {
        SCOPED_TRACE(C.Graphic->ClassName());
        EXPECT_EQ(C.Graphic->Kind(), C.Kind);
        EXPECT_EQ(C.Graphic->HeldBitmap(), C.Held);
        EXPECT_EQ(C.Graphic->EditableBitmap(), C.Editable ? C.Held : nullptr);
        EXPECT_EQ(AsMetafile(C.Graphic), C.Kind == TGraphicKind::Metafile ? &M : nullptr);
        // The clone is made through the base pointer, so this fails if a class leaves cloning to a
        // parent of another kind.
        EXPECT_EQ(C.Graphic->Clone()->Kind(), C.Kind);
    }
    EXPECT_EQ(AsMetafile(static_cast<const TGraphic*>(nullptr)), nullptr);
    EXPECT_EQ(J.HeldBitmap()->Width(), 3);
}

TEST_F(PictureTest, UnknownExtensionAndFailedLoadKeepTheOldPicture) {
    TPicture P;
    P.LoadFromFile(Write("good.bmp", TBitmap(3, 2)));
    // Kept to compare addresses: a failed load must leave this same object in place, not an equal
    // one.
    TGraphic* Before = P.Graphic();

    // The unnamed streams close at the end of their statements, so the contents are on disk before
    // the loads below.
    std::ofstream(Dir / "junk.bmp") << "not a bitmap";
    std::ofstream(Dir / "pic.psd") << "whatever";
    struct Case {
        std::string Name;
        std::string MessagePart;
    };
    // The first two names fail on their extension, and the message gives it, or "none" where there
    // is none. The last two have a known extension but bad contents or no file, and the message
    // names the file.
    for (const Case& C : {Case{"pic.psd", ".psd"}, Case{"noext", "none"},
                          Case{"junk.bmp", "junk.bmp"}, Case{"missing.bmp", "missing.bmp"}}) {
        try {
            P.LoadFromFile((Dir / C.Name).string());
            ADD_FAILURE() << C.Name << " loaded";
        } catch (const Exception& E) {
            EXPECT_NE(E.Message().find(C.MessagePart), std::string::npos) << E.Message();
        }
        EXPECT_EQ(P.Graphic(), Before);
        EXPECT_EQ(P.Width(), 3);
    }
}

TEST_F(PictureTest, GraphicIsAnIndependentCopy) {
    TBitmap B(4, 4);
    TPicture P;
    P.SetGraphic(&B);
    // Written after SetGraphic: the new bitmap's first byte was 255, so reading 0 from the held
    // one would mean shared pixels.
    B.ScanLine(0)[0] = 0;
    auto* Held = dynamic_cast<TBitmap*>(P.Graphic());
    ASSERT_NE(Held, nullptr);
    EXPECT_EQ(Held->ScanLine(0)[0], 255);
    // Setting null empties the picture: its width reads 0, and saving throws rather than writing
    // an empty file.
    P.SetGraphic(static_cast<const TGraphic*>(nullptr));
    EXPECT_EQ(P.Graphic(), nullptr);
    EXPECT_EQ(P.Width(), 0);
    EXPECT_THROW(P.SaveToFile((Dir / "none.bmp").string()), EInvalidGraphic);
}

TEST(Image, AutoSizeFollowsThePictureAndViewsHearOfChanges) {
    TImage I;
    int Calls = 0;
    I.OnInvalidate = [&](TImage&) { ++Calls; };
    TBitmap B(30, 20);
    I.Picture().SetGraphic(&B);
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(I.Width(), 105); // no AutoSize: the control keeps its size
    I.SetAutoSize(true);
    EXPECT_EQ(I.Width(), 30);
    EXPECT_EQ(I.Height(), 20);
    I.SetStretch(true);
    I.Invalidate();
    // One call from SetGraphic, then three from SetAutoSize, SetStretch and Invalidate together.
    // Switching AutoSize on also resizes the control from 105 to 30, and that must not add a
    // notification of its own.
    EXPECT_EQ(Calls, 4);
    TBitmap C(8, 9);
    // AutoSize is still on, so the new picture alone resizes the control, even with Stretch set.
    I.Picture().SetGraphic(&C);
    EXPECT_EQ(I.Width(), 8);
    EXPECT_EQ(I.Height(), 9);
}
