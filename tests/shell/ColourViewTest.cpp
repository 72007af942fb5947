// The view shows a tagged picture converted from its colour profile to the screen's (sRGB on
// the offscreen platform), as littleCMS converts it; an untagged picture, or one whose profile
// cannot be read, shows as stored.
#include "shell/ImageView.h"

#include "platform/raster/Bitmap.h"
#include "tests/support/AdobeRgbProfile.h"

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

// The view's pixels of the bitmap at zoom Scale (Scale x Scale screen pixels a pixel), one per
// picture pixel; every screen pixel of a picture pixel must be the same.
std::vector<TRgb> Shown(const TBitmap& Bitmap, int Scale) {
    TImage Image;
    Image.Picture().SetGraphic(&Bitmap);
    Image.SetStretch(Scale != 1);
    Image.SetWidth(Bitmap.Width() * Scale);
    Image.SetHeight(Bitmap.Height() * Scale);
    TImageView View(Image, nullptr);
    const QImage Out = View.Rendered();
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

} // namespace
} // namespace mirel
