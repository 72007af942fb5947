// Construction, the events and the picture type.
#include "ComponentTestUtil.h"

#include "platform/raster/Canvas.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
#include "platform/formats/Icon.h"
#include "platform/formats/JpegImage.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "tests/support/IcoFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <unistd.h>

namespace mirel {
namespace {

using test::TEventLog;

// Each pixel gets a colour derived from its place, so a shifted, mirrored or swapped picture no
// longer matches. The bytes run blue, green, red: pixel (2, 3) holds 14, 15, 5. The casts would
// wrap above 255, but the widest picture made here is 37 pixels, whose last column gives 36 * 7 =
// 252.
TBitmap Gradient(int W, int H) {
    return test::MakeBitmap24(W, H, [](int X, int Y) {
        return TPixelTriple{std::uint8_t(X * 7), std::uint8_t(Y * 5), std::uint8_t(X + Y)};
    });
}

TEST(TovelImageCore, StartsWithoutKindOrPicture) {
    TTovelImage Image;
    EXPECT_EQ(Image.Kind(), "");
    EXPECT_EQ(Image.PictureType(), picNil);
    // These checks pin the numeric values and the one-byte size of the enum, so reordering its
    // members or widening its type fails here.
    EXPECT_EQ(int(picNil), 0);
    EXPECT_EQ(int(picUnknown), 4);
    EXPECT_EQ(sizeof(TPictureType), 1u);
}

// The type is derived from the graphic held at the moment, not from the last value set. A JPEG has
// no value of its own in the enum and reports picUnknown, while a null graphic reports picNil.
TEST(TovelImageCore, PictureTypeFollowsTheGraphic) {
    TTovelImage Image;
    test::SetPictureBitmap(Image, Gradient(4, 3));
    EXPECT_EQ(Image.PictureType(), picBitmap);
    TJPEGImage Jpeg;
    Jpeg.Assign(Gradient(16, 8));
    Image.Picture().SetGraphic(&Jpeg);
    EXPECT_EQ(Image.PictureType(), picUnknown);
    EXPECT_EQ(PictureTypeOf(nullptr), picNil);
}

// As targets, picIcon and picUnknown are accepted without an error and do nothing, both on an
// empty picture and on one that holds a bitmap.
TEST(TovelImageCore, IconAndUnknownNeverChangeThePicture) {
    TTovelImage Image;
    for (TPictureType Value : {picIcon, picUnknown}) {
        Image.SetPictureType(Value);
        EXPECT_EQ(Image.Picture().Graphic(), nullptr);
    }
    test::SetPictureBitmap(Image, Gradient(4, 3));
    const TGraphic* Before = Image.Picture().Graphic();
    for (TPictureType Value : {picIcon, picUnknown}) {
        Image.SetPictureType(Value);
        // Comparing addresses is stricter than comparing pixels: replacing the graphic by an equal
        // copy would fail too.
        EXPECT_EQ(Image.Picture().Graphic(), Before);
    }
}

TEST(TovelImageCore, TheSameTypeMakesNoCopy) {
    TTovelImage Image;
    test::SetPictureBitmap(Image, Gradient(4, 3));
    const TGraphic* Before = Image.Picture().Graphic();
    Image.SetPictureType(picBitmap);
    EXPECT_EQ(Image.Picture().Graphic(), Before);
}

// Asking for a bitmap when there is no graphic creates a 0 x 0 one, so the type reads picBitmap
// afterwards and not picNil.
TEST(TovelImageCore, BitmapWithoutPictureIsAnEmptyBitmap) {
    TTovelImage Image;
    Image.SetPictureType(picBitmap);
    ASSERT_EQ(Image.PictureType(), picBitmap);
    EXPECT_EQ(test::PictureBitmap(Image).Width(), 0);
    EXPECT_EQ(test::PictureBitmap(Image).Height(), 0);
}

// Clearing has to work twice over: on a picture that is already empty, where it changes nothing,
// and on one that holds a bitmap.
TEST(TovelImageCore, NilClearsThePicture) {
    TTovelImage Image;
    Image.SetPictureType(picNil);
    EXPECT_EQ(Image.PictureType(), picNil);
    test::SetPictureBitmap(Image, Gradient(4, 3));
    Image.SetPictureType(picNil);
    EXPECT_EQ(Image.Picture().Graphic(), nullptr);
}

TEST(TovelImageCore, AJpegBecomesTheBitmapItDraws) {
    TTovelImage Image;
    TJPEGImage Jpeg;
    // JPEG compression loses detail, so the result is compared below with what the JPEG itself
    // draws and not with the gradient.
    Jpeg.Assign(Gradient(37, 21));
    Image.Picture().SetGraphic(&Jpeg);
    Image.SetPictureType(picBitmap);
    ASSERT_EQ(Image.PictureType(), picBitmap);
    const TBitmap& B = test::PictureBitmap(Image);
    EXPECT_EQ(B.PixelFormat(), pf24bit);
    // The graphic drawn at (0, 0) on a bitmap of its size.
    TBitmap Drawn(37, 21, pf24bit);
    Drawn.Canvas().Draw(0, 0, Jpeg);
    EXPECT_TRUE(test::SamePicture(B, Drawn));
}

TEST(TovelImageCore, AGreyJpegBecomesA24BitBitmapOfItsGreys) {
    TBitmap Grey(9, 5, pf8bit);
    std::vector<TPaletteEntry> Greys(256);
    for (int I = 0; I < 256; ++I)
        Greys[std::size_t(I)] = {std::uint8_t(I), std::uint8_t(I), std::uint8_t(I), 0};
    Grey.SetPalette(HPALETTE(std::move(Greys)));
    // Columns step by 28 and rows by 1, so the largest index is 8 * 28 + 4 = 228, which fits a
    // byte, and no two pixels share a level.
    for (int Y = 0; Y < 5; ++Y)
        for (int X = 0; X < 9; ++X)
            Grey.ScanLine(Y)[X] = std::uint8_t(X * 28 + Y);
    TJPEGImage Jpeg;
    Jpeg.Assign(Grey);
    // Without this check the test could pass on a JPEG held in colour and no longer cover the
    // 8-bit source.
    ASSERT_EQ(Jpeg.Bitmap().PixelFormat(), pf8bit);
    TBitmap Drawn(9, 5, pf24bit);
    Drawn.Canvas().Draw(0, 0, Jpeg);
    EXPECT_TRUE(test::SamePicture(DrawnBitmap(Jpeg), Drawn));
}

TEST(TovelImageCore, PictureTypeConvertsBetweenBitmapAndMetafile) {
    // A bitmap becomes a metafile of its size (Inch 1) that draws it pixel for pixel.
    TTovelImage Image;
    const TBitmap Source = Gradient(20, 10);
    test::SetPictureBitmap(Image, Source);
    Image.SetPictureType(picMetafile);
    ASSERT_EQ(Image.PictureType(), picMetafile);
    // A cast to a reference throws std::bad_cast if the graphic has another type, so the checks
    // below can't run on the wrong object.
    const auto& M = dynamic_cast<const TMetafile&>(*Image.Picture().Graphic());
    EXPECT_EQ(M.Width(), 20);
    EXPECT_EQ(M.Height(), 10);
    EXPECT_EQ(M.Inch(), 1);
    EXPECT_TRUE(test::SamePicture(DrawnBitmap(M), Source));

    // A metafile of 200 x 100 becomes a 200 x 100 bitmap with the metafile drawn at (0, 0).
    TMetafile Wide;
    Wide.SetWidth(200);
    Wide.SetHeight(100);
    {
        // The inner block ends the canvas's life before Wide is handed to the picture, so the
        // drawing is finished by then.
        TMetafileCanvas C(Wide, GetDC(0));
        C.Brush.Color = clRed;
        C.FillRect(Rect(0, 0, 200, 100));
        C.Brush.Color = clBlue;
        // The blue rectangle covers the lower right corner over the red ground. Right and bottom
        // edges are exclusive, so x runs from 150 to 199 and y from 50 to 99.
        C.FillRect(Rect(150, 50, 200, 100));
    }
    Image.Picture().SetGraphic(&Wide);
    Image.SetPictureType(picBitmap);
    ASSERT_EQ(Image.PictureType(), picBitmap);
    const auto& B = dynamic_cast<const TBitmap&>(*Image.Picture().Graphic());
    ASSERT_EQ(B.Width(), 200);
    ASSERT_EQ(B.Height(), 100);
    // Triples are blue first, so red reads 0, 0, 255. The pixel at (199, 99) is the last blue one,
    // and (149, 99) lies just left of the blue edge; a drawing scaled or shifted by one pixel
    // would show there.
    EXPECT_EQ(test::PixelAt(B, 10, 10), (TPixelTriple{0, 0, 255}));
    EXPECT_EQ(test::PixelAt(B, 199, 99), (TPixelTriple{255, 0, 0}));
    EXPECT_EQ(test::PixelAt(B, 149, 99), (TPixelTriple{0, 0, 255}));
}

TEST(TovelImageCore, EventsCarryTheKindAndTheSender) {
    TTovelImage Image;
    test::SetPictureBitmap(Image, Gradient(4, 3));
    TTovelImage* Seen = nullptr;
    std::string KindDuringAmend;
    Image.OnAmend = [&](TTovelImage& Sender, const std::string& Kind) {
        Seen = &Sender;
        KindDuringAmend = Kind;
        // Kind() must already name the running command when OnAmend fires, so a handler may read
        // it from the sender instead of the argument. It keeps that value after the command
        // returns.
        EXPECT_EQ(Sender.Kind(), Kind);
    };
    Image.Bright(50);
    EXPECT_EQ(Seen, &Image);
    EXPECT_EQ(KindDuringAmend, "Bright");
    EXPECT_EQ(Image.Kind(), "Bright");
}

// All eight picture-changing operations, with arguments they accept on a 6 x 4 bitmap.
void RunAllOperations(TTovelImage& Image) {
    // The order matters to the callers. From 6 x 4 the picture goes to 12 x 8, back to 6 x 4, and
    // the quarter turn leaves it 4 x 6. Reduce comes last, which is why the callers can expect an
    // 8-bit bitmap and the kind "Reduce".
    Image.Bright(50);
    Image.Contrast(150, 127);
    Image.Gamma(2.0L);
    Image.Enlarge(12, 8);
    Image.Shrink(6, 4);
    Image.Turn(90);
    Image.Reverse();
    Image.Reduce(0);
}

// The names stand in the order in which RunAllOperations calls the commands, because the event
// logs are compared as sequences. A command added there needs its name at the same place here.
const std::vector<std::string> AllKinds = {"Bright", "Contrast", "Gamma",   "Enlarge",
                                           "Shrink", "Turn",     "Reverse", "Reduce"};

TEST(TovelImageCore, EveryOperationWorksWithoutHandlers) {
    TTovelImage Image;
    test::SetPictureBitmap(Image, Gradient(6, 4));
    RunAllOperations(Image);
    // The width is 4 because the quarter turn exchanged the sides of the 6 x 4 picture.
    EXPECT_EQ(test::PictureBitmap(Image).Width(), 4);
    EXPECT_EQ(test::PictureBitmap(Image).PixelFormat(), pf8bit);
    EXPECT_EQ(Image.Kind(), "Reduce");
}

TEST(TovelImageCore, EveryOperationFiresBothEventsWhenItChangesThePicture) {
    TTovelImage Image;
    test::SetPictureBitmap(Image, Gradient(6, 4));
    TEventLog Log;
    Log.Attach(Image);
    RunAllOperations(Image);
    // The expected events of the commands are joined into one list, so the comparison also proves
    // that one command's events are complete before the next command's begin.
    std::vector<std::string> Expected;
    for (const auto& Kind : AllKinds)
        for (const auto& E : TEventLog::Changed(Kind))
            Expected.push_back(E);
    EXPECT_EQ(Log.Events, Expected);
}

// A declined command still announces itself through OnAmend, but OnAmended stays silent and the
// graphic remains the same object.
TEST(TovelImageCore, AJpegPictureDeclinesEveryOperation) {
    TTovelImage Image;
    TJPEGImage Jpeg;
    Jpeg.Assign(Gradient(6, 4));
    Image.Picture().SetGraphic(&Jpeg);
    const TGraphic* Before = Image.Picture().Graphic();
    TEventLog Log;
    Log.Attach(Image);
    RunAllOperations(Image);
    std::vector<std::string> Expected;
    for (const auto& Kind : AllKinds)
        Expected.push_back("Amend:" + Kind);
    EXPECT_EQ(Log.Events, Expected);
    EXPECT_EQ(Image.PictureType(), picUnknown);
    EXPECT_EQ(Image.Picture().Graphic(), Before);
}

TEST(TovelImageCore, AnIconDeclinesEveryOperationAndBecomesTheBitmapItDraws) {
    // 2 x 1: a red pixel and a transparent one.
    const std::string File = (std::filesystem::temp_directory_path() /
                              ("mirel-component-" + std::to_string(::getpid()) + ".ico"))
                                 .string();
    WriteFileAtomically(File,
                        test::IcoFile({{test::TIcoDib(2, 1, 32, {}, {0xFFFF0000, 0}).Bytes()}}));
    TTovelImage Image;
    Image.Picture().LoadFromFile(File);
    // The file goes before the picture is used, so the icon must not depend on it after loading.
    std::filesystem::remove(File);
    EXPECT_EQ(Image.PictureType(), picIcon);
    const TGraphic* Before = Image.Picture().Graphic();
    TEventLog Log;
    Log.Attach(Image);
    RunAllOperations(Image);
    // One event per command, each with the prefix "Amend:", means that none reported a change.
    // "Amended:Turn" would fail the prefix test, since its sixth character is an e and not the
    // colon.
    EXPECT_EQ(Log.Events.size(), AllKinds.size());
    for (const auto& Event : Log.Events)
        EXPECT_TRUE(Event.starts_with("Amend:")) << Event;
    EXPECT_EQ(Image.Picture().Graphic(), Before);

    Image.SetPictureType(picBitmap);
    ASSERT_EQ(Image.PictureType(), picBitmap);
    const TBitmap& B = test::PictureBitmap(Image);
    EXPECT_EQ(B.PixelFormat(), pf24bit);
    // Six bytes are the two 24-bit pixels: opaque red as 0, 0, 255, then the transparent one,
    // which comes out white because the icon leaves the ground visible there.
    EXPECT_EQ(std::vector<int>(B.ScanLine(0), B.ScanLine(0) + 6),
              (std::vector<int>{0, 0, 255, 255, 255, 255}));
}

// OnAmend runs before any pixel is touched, so a handler can cancel a command by throwing. The
// exception reaches the caller, the bitmap keeps its pixels and OnAmended isn't called.
TEST(TovelImageCore, AHandlerErrorPropagatesAndStopsTheOperation) {
    TTovelImage Image;
    test::SetPictureBitmap(Image, Gradient(4, 3));
    const TBitmap Before = test::PictureBitmap(Image);
    bool Amended = false;
    Image.OnAmend = [](TTovelImage&, const std::string&) { throw Exception("handler"); };
    Image.OnAmended = [&](TTovelImage&, const std::string&) { Amended = true; };
    EXPECT_THROW(Image.Bright(50), Exception);
    EXPECT_FALSE(Amended);
    EXPECT_TRUE(test::SamePicture(test::PictureBitmap(Image), Before));
}

} // namespace
} // namespace mirel

namespace mirel {
namespace {

// What a photo carried stays with the picture through every command, whether it edits the
// pixels in place (tones), makes a new bitmap (turns, resampling, reduction) or waits pending.
TEST(TovelImageCore, MetaFollowsThePictureThroughEveryCommand) {
    // The tags need no content, because the test follows the object's identity: comparing shared
    // pointers compares addresses, so a duplicated tag object or profile would fail below.
    struct TTags : TPictureMeta::TTags {};
    TPictureMeta Meta;
    Meta.Tags = std::make_shared<TTags>();
    Meta.Icc = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2});
    // The two resolutions differ so that an exchange can be seen.
    Meta.XPerInch = 300;
    Meta.YPerInch = 150;
    TBitmap Photo = Gradient(12, 8);
    Photo.SetMeta(Meta);
    TTovelImage Image;
    test::SetPictureBitmap(Image, Photo);
    // The commands run one after another on the same image, so each starts from the result of the
    // one before. Their order carries meaning: the three tone commands come before Turn, and
    // whatever follows it is expected to have exchanged resolutions. Moving a command across Turn
    // breaks the check in the loop.
    const std::vector<std::pair<const char*, std::function<void()>>> Commands = {
        {"Bright", [&] { Image.Bright(20); }},
        {"Contrast", [&] { Image.Contrast(30, 128); }},
        {"Gamma", [&] { Image.Gamma(1.4L); }},
        {"Turn", [&] { Image.Turn(90); }},
        {"Reverse", [&] { Image.Reverse(); }},
        {"Enlarge", [&] { Image.Enlarge(20, 30); }},
        {"Shrink", [&] { Image.Shrink(5, 7); }},
        {"Reduce", [&] { Image.Reduce(0); }},
    };
    for (const auto& [Name, Run] : Commands) {
        SCOPED_TRACE(Name);
        Run();
        ASSERT_EQ(Image.Kind(), Name);
        // The graphic is fetched anew in each round, since a command may have put another bitmap
        // in its place.
        const auto& Held = static_cast<const TBitmap&>(*Image.Picture().Graphic());
        EXPECT_EQ(Held.Meta().Tags, Meta.Tags);
        EXPECT_EQ(Held.Meta().Icc, Meta.Icc);
        // Only the quarter turn exchanges the resolutions (once: 300 x 150 becomes 150 x 300).
        const bool Turned = Image.Kind() != "Bright" && Image.Kind() != "Contrast" &&
                            Image.Kind() != "Gamma";
        EXPECT_EQ(Held.Meta().XPerInch, Turned ? 150 : 300);
        EXPECT_EQ(Held.Meta().YPerInch, Turned ? 300 : 150);
    }
}

} // namespace
} // namespace mirel
