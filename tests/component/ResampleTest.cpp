// What Enlarge and Shrink share: the operation's protocol around the resampling, the pixel
// format kept, and the sizes each declines.
#include "ComponentTestUtil.h"

#include <gtest/gtest.h>

#include <random>

namespace mirel {
namespace {

using test::TEventLog;

// Lets one test body run for both operations. Kind has to be the exact name the operation reports,
// as it is compared with the logged events and with Image.Kind().
struct TResampleOperation {
    const char* Kind;
    // Call it as (Image.*Op.Run)(W, H); the first parentheses are needed because a call binds
    // tighter than the .* operator.
    void (TTovelImage::*Run)(int NewWidth, int NewHeight);
};
const TResampleOperation Enlarge{"Enlarge", &TTovelImage::Enlarge};
const TResampleOperation Shrink{"Shrink", &TTovelImage::Shrink};

// The current size is the limit of both operations: neither larger nor smaller, it is accepted by
// each and fires the events of a change.
TEST(Resample, TheCurrentSizeGivesBackTheSamePixels) {
    std::mt19937 Rng(7);
    for (const TResampleOperation& Op : {Enlarge, Shrink})
        for (TPixelFormat Format : {pf24bit, pf8bit, pf32bit, pf16bit}) {
            SCOPED_TRACE(std::string(Op.Kind) + " format " + std::to_string(int(Format)));
            const TBitmap Source = test::RandomBitmap(13, 9, Format, Rng);
            TTovelImage Image;
            TEventLog Log;
            Log.Attach(Image);
            test::SetPictureBitmap(Image, Source);
            (Image.*Op.Run)(13, 9);
            EXPECT_EQ(Log.Events, TEventLog::Changed(Op.Kind));
            const TBitmap& R = test::PictureBitmap(Image);
            EXPECT_EQ(R.PixelFormat(), Format);
            // Compared as colours: the way back to a palette format may order the palette anew.
            TBitmap A(Source), B(R);
            // A and B are copies, so converting them leaves the picture in the image and Source in
            // their own format.
            A.SetPixelFormat(pf24bit);
            B.SetPixelFormat(pf24bit);
            EXPECT_TRUE(test::SamePicture(A, B));
        }
}

TEST(Resample, KeepsThePixelFormatOfThePicture) {
    struct TCase {
        // A reference is enough, since Enlarge and Shrink are constants of the namespace and
        // outlive each case.
        const TResampleOperation& Op;
        int Width, Height, NewWidth, NewHeight;
    };
    // Neither factor is whole: 5 to 11 is 2.2 and 9 to 4 is 2.25, so result pixels do not line up
    // with source pixels. In pf8bit the blended colours must still end in a palette picture.
    const TCase Cases[] = {{Enlarge, 5, 4, 11, 9}, {Shrink, 9, 7, 4, 3}};
    std::mt19937 Rng(3);
    for (const TCase& C : Cases)
        for (TPixelFormat Format : {pf8bit, pf24bit}) {
            SCOPED_TRACE(std::string(C.Op.Kind) + " format " + std::to_string(int(Format)));
            TTovelImage Image;
            test::SetPictureBitmap(Image, test::RandomBitmap(C.Width, C.Height, Format, Rng));
            (Image.*C.Op.Run)(C.NewWidth, C.NewHeight);
            const TBitmap& R = test::PictureBitmap(Image);
            EXPECT_EQ(R.PixelFormat(), Format);
            EXPECT_EQ(R.Width(), C.NewWidth);
            EXPECT_EQ(R.Height(), C.NewHeight);
        }
}

TEST(Resample, DeclinesWhatItCannotDo) {
    struct TCase {
        const TResampleOperation& Op;
        int Width, Height; // of the picture; 0 x 0 for none
        int NewWidth, NewHeight;
    };
    // One bad side is enough to decline, even if the other fits: 5 x 10 is taller than 6 x 4 but
    // narrower. For Shrink a zero appears here only beside a side that is itself refused; a zero
    // beside a fitting side throws EZeroDivide instead.
    const TCase Cases[] = {
        {Enlarge, 6, 4, 5, 10},  // narrower
        {Enlarge, 6, 4, 10, 3},  // lower
        {Enlarge, 6, 4, 5, 3},   // both
        {Enlarge, 6, 4, -1, 4},  // negative
        {Enlarge, 0, 0, 10, 10}, // no picture at all
        {Shrink, 6, 4, 7, 2},    // wider
        {Shrink, 6, 4, 3, 5},    // taller
        // Negative sizes are refused like larger ones, before a zero could divide.
        {Shrink, 6, 4, -1, 2},
        {Shrink, 6, 4, 3, -2},
        {Shrink, 6, 4, 0, -1},
        {Shrink, 6, 4, -5, 0},
        {Shrink, 6, 4, 7, 0},
        {Shrink, 0, 0, 1, 1}, // no picture at all
    };
    std::mt19937 Rng(11);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Op.Kind) + " to " + std::to_string(Case.NewWidth) + " x " +
                     std::to_string(Case.NewHeight));
        TTovelImage Image;
        TBitmap Source;
        // For a 0 x 0 case no bitmap is set, so the image has no graphic at all rather than an
        // empty one.
        if (Case.Width > 0) {
            Source = test::RandomBitmap(Case.Width, Case.Height, pf24bit, Rng);
            test::SetPictureBitmap(Image, Source);
        }
        TEventLog Log;
        Log.Attach(Image);
        (Image.*Case.Op.Run)(Case.NewWidth, Case.NewHeight);
        EXPECT_EQ(Log.Events, TEventLog::Declined(Case.Op.Kind));
        // Kind() names the last operation asked for, even when it was declined.
        EXPECT_EQ(Image.Kind(), Case.Op.Kind);
        // Stricter than comparing pixels: an equal picture in newly written memory would fail, so
        // a declined call may not touch the bitmap at all.
        if (Case.Width > 0)
            EXPECT_TRUE(test::PictureBitmap(Image).SharesPixelsWith(Source));
        else
            EXPECT_EQ(Image.Picture().Graphic(), nullptr);
    }
}

} // namespace
} // namespace mirel
