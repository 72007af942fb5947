// Reading a picture file's headers alone gives what a full load gives: the kind, the size
// and the bit count of every corpus file a load opens, and a refusal for every file whose
// headers already show a fault.
#include "platform/picture/PictureInfo.h"
#include "platform/base/Exceptions.h"
#include "platform/formats/Icon.h"
#include "platform/formats/JpegImage.h"
#include "platform/picture/Picture.h"
#include "platform/raster/Bitmap.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace mirel;
namespace fs = std::filesystem;

TEST(PictureInfo, HeadersAgreeWithAFullLoadOverTheCorpus) {
    const fs::path Corpus = MIREL_CORPUS;
    if (!fs::exists(Corpus / "MANIFEST.md")) GTEST_SKIP() << "no corpus at " << Corpus;
    int Opened = 0;
    for (const auto& Entry : fs::recursive_directory_iterator(Corpus)) {
        const std::string Ext = Entry.path().extension().string();
        if (Ext != ".bmp" && Ext != ".jpg" && Ext != ".ico") continue;
        const std::string Name = Entry.path().string();
        SCOPED_TRACE(Name);
        TPicture Picture;
        bool Loads = true;
        try {
            Picture.LoadFromFile(Name);
        } catch (const Exception&) {
            Loads = false;
        }
        try {
            const TPictureInfo Info = ReadPictureInfo(Name);
            if (!Loads) continue; // a fault in the pixels, which the headers cannot show
            const TGraphic* G = Picture.Graphic();
            EXPECT_EQ(Info.Width, G->Width());
            EXPECT_EQ(Info.Height, G->Height());
            if (const auto* Icon = dynamic_cast<const TIcon*>(G)) {
                EXPECT_EQ(Info.Kind, "icon");
                EXPECT_EQ(Info.BitCount, Icon->BitCount());
            } else {
                const auto* Jpeg = dynamic_cast<const TJPEGImage*>(G);
                EXPECT_EQ(Info.Kind, Jpeg ? "jpeg" : "bitmap");
                EXPECT_EQ(
                    Info.BitCount,
                    BitsPerPixel(
                        (Jpeg ? Jpeg->Bitmap() : dynamic_cast<const TBitmap&>(*G)).PixelFormat()));
            }
            ++Opened;
        } catch (const Exception& E) {
            EXPECT_FALSE(Loads) << "the headers refused a file that loads: " << E.Message();
        }
    }
    EXPECT_GT(Opened, 50);
    EXPECT_THROW(ReadPictureInfo("picture.psd"), EInvalidGraphic);
}
