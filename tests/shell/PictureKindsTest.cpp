// The editor opening one file of each kind read through Qt's image plugins: each becomes a
// bitmap picture the commands work on, as a JPEG does.
#include "EditorFixture.h"

#include "platform/formats/QtImageFile.h"

#include <filesystem>

namespace mirel {

TEST_F(EditorTest, EveryPluginKindOpensAsAnEditableBitmap) {
    const std::string Corpus = MIREL_CORPUS;
    if (!std::filesystem::exists(Corpus + "/MANIFEST.md")) GTEST_SKIP() << "no corpus";
    Start();
    for (const char* File :
         {"png/tbbn2c16.png", "gif/anim3-coffee.gif", "tiff/coffee200-palette.tif",
          "webp/astro064-alpha-lossless-cwebp.webp", "other/coffee200-raw-pil.tga",
          "other/astro064-p4.pbm", "other/coffee200-p6-16bit.ppm", "other/astro064.xbm",
          "other/astro064-32colours.xpm"}) {
        SCOPED_TRACE(File);
        const std::string Name = Corpus + "/" + File;
        Messages.clear();
        Open(Name);
        EXPECT_TRUE(Messages.empty()) << Messages.front();
        ASSERT_EQ(Form1->TovelImage1.PictureType(), picBitmap);
        TQtImageFile Expected;
        Expected.LoadFromFile(Name);
        const TBitmap& Shown = DisplayedBitmap();
        EXPECT_EQ(Shown.BitCount(), Expected.BitCount());
        const std::string Size = "( " + std::to_string(Expected.Width()) + " × " +
                                 std::to_string(Expected.Height()) + " )";
        EXPECT_NE(Caption().find(Name + "  "), std::string::npos) << Caption();
        EXPECT_NE(Caption().find(Size), std::string::npos) << Caption();
        ASSERT_EQ(Shown.Height(), Expected.Height());
        for (int Y = 0; Y < Expected.Height(); ++Y)
            ASSERT_EQ(std::memcmp(Shown.ScanLine(Y), Expected.ScanLine(Y),
                                  std::size_t(Expected.Width() * Expected.BitCount() + 7) / 8),
                      0)
                << "row " << Y;
        // A command works on it: turned a quarter, width and height change places.
        Form1->N901->trigger();
        EXPECT_EQ(Displayed()->Width(), Expected.Height());
        EXPECT_EQ(Displayed()->Height(), Expected.Width());
        EXPECT_FALSE(Form1->TovelImage1View->Rendered().isNull());
    }
}

} // namespace mirel
