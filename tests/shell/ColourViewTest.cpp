// The view shows a tagged picture converted from its colour profile to the screen's (sRGB on
// the offscreen platform), as littleCMS converts it; an untagged picture, or one whose profile
// cannot be read, shows as stored.
#include "shell/ImageView.h"

#include "platform/formats/ColourTransform.h"
#include "platform/raster/Bitmap.h"
#include "tests/support/TestProfiles.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace mirel {
namespace {

using TRgb = std::array<std::uint8_t, 3>;

// littleCMS's own conversion of Colours to sRGB, without its optimisations.
std::vector<TRgb> ToSrgb(const std::vector<std::uint8_t>& Icc, std::vector<TRgb> Colours) {
    cmsHPROFILE From = cmsOpenProfileFromMem(Icc.data(), cmsUInt32Number(Icc.size()));
    cmsHPROFILE To = cmsCreate_sRGBProfile();
    cmsHTRANSFORM Transform =
        cmsCreateTransform(From, TYPE_RGB_8, To, TYPE_RGB_8, INTENT_PERCEPTUAL,
                           cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    cmsDoTransform(Transform, Colours.data(), Colours.data(), cmsUInt32Number(Colours.size()));
    cmsDeleteTransform(Transform);
    cmsCloseProfile(From);
    cmsCloseProfile(To);
    return Colours;
}

const std::vector<TRgb> Colours = {{200, 80, 60}, {0, 0, 0},     {255, 255, 255}, {128, 128, 128},
                                   {255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {120, 120, 200},
                                   {10, 250, 130}, {33, 66, 99}, {250, 240, 5}};

// A one-row 24-bit bitmap of Colours carrying Icc (none when empty).
TBitmap Tagged(const std::vector<std::uint8_t>& Icc) {
    TBitmap Bitmap(int(Colours.size()), 1, pf24bit);
    std::uint8_t* Row = Bitmap.ScanLine(0);
    for (std::size_t X = 0; X < Colours.size(); ++X) {
        Row[3 * X] = Colours[X][2];
        Row[3 * X + 1] = Colours[X][1];
        Row[3 * X + 2] = Colours[X][0];
    }
    TPictureMeta Meta;
    if (!Icc.empty()) Meta.Icc = std::make_shared<const std::vector<std::uint8_t>>(Icc);
    Bitmap.SetMeta(Meta);
    return Bitmap;
}

// What a view of Image shows with the bitmap as its picture at zoom Scale (Scale x Scale
// screen pixels a pixel).
QImage Drawn(TImage& Image, const TBitmap& Bitmap, int Scale) {
    Image.Picture().SetGraphic(&Bitmap);
    Image.SetStretch(Scale != 1);
    Image.SetWidth(Bitmap.Width() * Scale);
    Image.SetHeight(Bitmap.Height() * Scale);
    TImageView View(Image, nullptr);
    return View.Rendered();
}

// The view's pixels of the bitmap at zoom Scale, one per picture pixel; every screen pixel of a
// picture pixel must be the same.
std::vector<TRgb> Shown(const TBitmap& Bitmap, int Scale) {
    TImage Image;
    const QImage Out = Drawn(Image, Bitmap, Scale);
    std::vector<TRgb> Pixels;
    for (int X = 0; X < Bitmap.Width(); ++X) {
        const QRgb P = Out.pixel(X * Scale, 0);
        for (int D = 0; D < Scale * Scale; ++D)
            EXPECT_EQ(Out.pixel(X * Scale + D % Scale, D / Scale), P) << "pixel " << X;
        Pixels.push_back({std::uint8_t(qRed(P)), std::uint8_t(qGreen(P)), std::uint8_t(qBlue(P))});
    }
    return Pixels;
}

TEST(ColourViewTest, TaggedPictureShowsAsLittleCmsConvertsItToTheScreen) {
    const std::vector<std::uint8_t>& Adobe = test::AdobeRgbProfile();
    const std::vector<TRgb> Expected = ToSrgb(Adobe, Colours);
    // Adobe RGB (200, 80, 60) is about sRGB (230, 79, 56).
    EXPECT_NEAR(Expected[0][0], 230, 2);
    EXPECT_NEAR(Expected[0][1], 79, 2);
    EXPECT_NEAR(Expected[0][2], 56, 2);
    for (int Scale : {1, 3}) {
        SCOPED_TRACE(Scale);
        const std::vector<TRgb> Pixels = Shown(Tagged(Adobe), Scale);
        for (std::size_t I = 0; I < Colours.size(); ++I)
            for (std::size_t C = 0; C < 3; ++C)
                EXPECT_NEAR(Pixels[I][C], Expected[I][C], 1) << "colour " << I << " channel " << C;
    }
}

TEST(ColourViewTest, UntaggedOrUnreadableProfileShowsAsStored) {
    const std::vector<std::uint8_t> Garbage(300, 0x5A);
    std::vector<std::uint8_t> Truncated = test::AdobeRgbProfile();
    Truncated.resize(100);
    for (const auto& Icc : {std::vector<std::uint8_t>(), Garbage, Truncated}) {
        SCOPED_TRACE(Icc.size());
        for (int Scale : {1, 3})
            EXPECT_EQ(Shown(Tagged(Icc), Scale), Colours);
    }
}

// A picture whose control holds a tone table pending.
class TPendingImage : public TImage {
public:
    std::array<std::uint8_t, 256> Table{};
    const std::array<std::uint8_t, 256>* ShownTable() const override { return &Table; }
};

// With a tone table pending, the view shows each pixel's bytes through the table and then
// converted, word for word as the table and then the transform give them: at 100 % (where the
// picture's rows are converted in one pass) and enlarged, for 24- and 32-bit pictures, through
// the matrix/shaper tables and through the lattice.
TEST(ColourViewTest, PendingToneThenConversionAtEveryZoom) {
    const std::vector<std::uint8_t> Profiles[] = {test::AdobeRgbProfile(),
                                                  test::TableP3LikeProfile()};
    std::array<std::uint8_t, 256> Table{};
    for (std::uint32_t V = 0; V < 256; ++V)
        Table[V] = std::uint8_t(V * 167 + 13);
    for (const auto& Icc : Profiles) {
        const auto Profile = std::make_shared<const std::vector<std::uint8_t>>(Icc);
        const auto Transform = TColourTransform::For(Profile, nullptr);
        ASSERT_TRUE(Transform);
        SCOPED_TRACE(int(Transform->Method()));
        for (TPixelFormat Format : {pf24bit, pf32bit}) {
            SCOPED_TRACE(int(Format));
            // 67 x 5 pixels of assorted colours (rows longer than a vector step, with a tail).
            TBitmap Bitmap(67, 5, Format);
            const int Size = Format == pf24bit ? 3 : 4;
            std::vector<std::uint32_t> Expected;
            for (int Y = 0; Y < Bitmap.Height(); ++Y)
                for (int X = 0; X < Bitmap.Width(); ++X) {
                    const std::uint32_t N = std::uint32_t(Y * Bitmap.Width() + X) * 2654435761u;
                    std::uint8_t* P = Bitmap.ScanLine(Y) + Size * X;
                    for (int C = 0; C < Size; ++C)
                        P[C] = std::uint8_t(N >> (8 * C));
                    Expected.push_back(0xFF000000u | std::uint32_t(Table[P[2]]) << 16 |
                                       std::uint32_t(Table[P[1]]) << 8 | Table[P[0]]);
                }
            Transform->Apply(Expected.data(), Expected.size());
            TPictureMeta Meta;
            Meta.Icc = Profile;
            Bitmap.SetMeta(Meta);
            for (int Scale : {1, 3}) {
                SCOPED_TRACE(Scale);
                TPendingImage Image;
                Image.Table = Table;
                const QImage Out = Drawn(Image, Bitmap, Scale);
                int Wrong = 0;
                for (int Y = 0; Y < Out.height(); ++Y)
                    for (int X = 0; X < Out.width(); ++X)
                        Wrong += Out.pixel(X, Y) !=
                                 Expected[std::size_t((Y / Scale) * Bitmap.Width() + X / Scale)];
                EXPECT_EQ(Wrong, 0);
            }
        }
    }
}

} // namespace
} // namespace mirel
