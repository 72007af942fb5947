/*
 * Checks TTovelImage::Reduce from outside, by the events it fires and the picture it leaves. Each
 * test puts a bitmap into an image, attaches a TEventLog, calls Reduce with a method number and
 * compares the log with the Changed or Declined sequence. Accepted calls are held against the
 * reduction function for that number, called directly on the same source. Declined calls must
 * leave the pixels as they were. Photo24 supplies the 24-bit sources.
 */
#include "ComponentTestUtil.h"

#include "reduce/MedianCutReduce.h"
#include "reduce/Octree.h"
#include "reduce/ReduceMethod.h"
#include "reduce/StaticColor.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <utility>

namespace mirel {
namespace {

using test::TEventLog;

// Gradients with a little noise: enough colours that every method has work to do.
TBitmap Photo24(int W, int H) {
    // The generator starts anew from a fixed seed in each call, so equal sizes give equal pictures
    // and a failure can be repeated.
    std::mt19937 Rng(5);
    return test::MakeBitmap24(W, H, [&](int X, int Y) {
        const int N = int(Rng() % 9) - 4;
        auto Byte = [](int V) { return std::uint8_t(std::clamp(V, 0, 255)); };
        // N runs from -4 to 4. At X = 0 a noise of -4 would give -4, which the cast alone would
        // wrap to 252, so the sum is clamped to 0 first.
        return TPixelTriple{Byte(X * 255 / W + N), Byte(Y * 255 / H - N), Byte((X + Y) * 2 + N)};
    });
}

TEST(Reduce, EachMethodTakesItsReduction) {
    const TBitmap Source = Photo24(37, 23);
    const std::pair<TReduceMethod, std::function<TBitmap(const TBitmap&)>> Expected[] = {
        {TReduceMethod::Octree, [](const TBitmap& S) { return ReduceOctree(S, 256); }},
        {TReduceMethod::MedianCut, [](const TBitmap& S) { return ReduceMedianCut(S, 8); }},
        {TReduceMethod::MedianCutVariance,
         [](const TBitmap& S) { return ReduceMedianCutVariance(S, 8); }},
        {TReduceMethod::MedianCutDiffusion,
         [](const TBitmap& S) { return ReduceMedianCutDiffusion(S, 8); }},
        {TReduceMethod::MedianCutVarianceDiffusion,
         [](const TBitmap& S) { return ReduceMedianCutVarianceDiffusion(S, 8); }},
        {TReduceMethod::StaticColor, [](const TBitmap& S) { return ReduceStaticColor(S); }},
    };
    // A method added to ReduceMethods() without a row here fails at this point, before the loop
    // uses its numbers as indices.
    ASSERT_EQ(ReduceMethods().size(), std::size(Expected));
    for (const auto& [Number, Reduction] : Expected) {
        const auto Method = std::uint8_t(Number);
        SCOPED_TRACE(int(Method));
        // The number passed to Reduce is also the index into ReduceMethods(), so that list has to
        // stay in the order of the enum values.
        EXPECT_EQ(ReduceMethods()[Method].Method, Number);
        TTovelImage Image;
        TEventLog Log;
        Log.Attach(Image);
        test::SetPictureBitmap(Image, Source);
        Image.Reduce(Method);
        EXPECT_EQ(Log.Events, TEventLog::Changed("Reduce"));
        EXPECT_EQ(Image.PictureType(), picBitmap);
        const TBitmap& Result = test::PictureBitmap(Image);
        EXPECT_EQ(Result.PixelFormat(), pf8bit);
        EXPECT_TRUE(test::SamePicture(Result, Reduction(Source)));
    }
}

// 16- and 32-bit pictures are reduced as the 24-bit pictures they convert to.
TEST(Reduce, DeeperFormatsGoThroughTwentyFourBits) {
    for (TPixelFormat Format : {pf16bit, pf32bit}) {
        SCOPED_TRACE(int(Format));
        TBitmap Source = Photo24(19, 11);
        Source.SetPixelFormat(Format);
        // Taken after the conversion to Format, not from Photo24 directly: 16 bits drop the low
        // bits of each channel, and the expected result has to start from the same loss.
        TBitmap As24 = Source;
        As24.SetPixelFormat(pf24bit);

        TTovelImage Image;
        TEventLog Log;
        Log.Attach(Image);
        test::SetPictureBitmap(Image, Source);
        Image.Reduce(0);
        EXPECT_EQ(Log.Events, TEventLog::Changed("Reduce"));
        const TBitmap& Result = test::PictureBitmap(Image);
        EXPECT_LE(Result.Palette().Count(), 256);
        EXPECT_TRUE(test::SamePicture(Result, ReduceOctree(As24, 256)));
    }
}

TEST(Reduce, DeclinesAndLeavesThePictureAlone) {
    std::mt19937 Rng(3);
    struct TCase {
        const char* Name;
        TBitmap Picture;
        std::uint8_t Method;
    };
    // The first four rows have valid method numbers, so their depth alone gets them declined. The
    // last two have a 24-bit picture, so the number alone does: 5 is the highest.
    TCase Cases[] = {
        {"8-bit", test::RandomBitmap(9, 7, pf8bit, Rng), 0},
        {"8-bit, fixed palette", test::RandomBitmap(9, 7, pf8bit, Rng), 5},
        {"4-bit", test::RandomBitmap(9, 7, pf4bit, Rng), 1},
        {"1-bit", test::RandomBitmap(9, 7, pf1bit, Rng), 3},
        {"empty", TBitmap(), 0},
        {"method 6", Photo24(9, 7), 6},
        {"method 255", Photo24(9, 7), 255},
    };
    for (TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTovelImage Image;
        TEventLog Log;
        Log.Attach(Image);
        test::SetPictureBitmap(Image, C.Picture);
        Image.Reduce(C.Method);
        EXPECT_EQ(Log.Events, TEventLog::Declined("Reduce"));
        EXPECT_TRUE(test::SamePicture(test::PictureBitmap(Image), C.Picture));
    }

    // An image with no graphic, unlike the "empty" row above, whose graphic is a bitmap without
    // pixels.
    TTovelImage Empty;
    TEventLog Log;
    Log.Attach(Empty);
    Empty.Reduce(0);
    EXPECT_EQ(Log.Events, TEventLog::Declined("Reduce"));
    EXPECT_EQ(Empty.PictureType(), picNil);
}

// A method out of range stops before the bitmap is looked at; a palette picture is made a
// DIB before it is refused.
TEST(Reduce, WhenTheBitmapIsMadeADib) {
    TTovelImage Image;
    TBitmap Source = Photo24(5, 5);
    Source.SetHandleType(bmDDB);
    test::SetPictureBitmap(Image, Source);
    Image.Reduce(6);
    EXPECT_EQ(test::PictureBitmap(Image).HandleType(), bmDDB);

    // Now the method is valid and the depth is what gets refused, so the call gets further than
    // the one above.
    Source.SetPixelFormat(pf8bit);
    test::SetPictureBitmap(Image, Source);
    Image.Reduce(0);
    EXPECT_EQ(test::PictureBitmap(Image).HandleType(), bmDIB);
    EXPECT_EQ(test::PictureBitmap(Image).PixelFormat(), pf8bit);
}

// The first reduction leaves an 8-bit picture, which Reduce refuses. The log is attached after it
// and so holds the second call alone.
TEST(Reduce, SecondReductionDeclines) {
    TTovelImage Image;
    test::SetPictureBitmap(Image, Photo24(13, 9));
    Image.Reduce(2);
    const TBitmap First = test::PictureBitmap(Image);
    TEventLog Log;
    Log.Attach(Image);
    Image.Reduce(0);
    EXPECT_EQ(Log.Events, TEventLog::Declined("Reduce"));
    EXPECT_TRUE(test::SamePicture(test::PictureBitmap(Image), First));
}

} // namespace
} // namespace mirel
