#include "ReduceFixtures.h"

#include "reduce/ErrorDiffusion.h"
#include "reduce/QuantizeColor.h"

#include "platform/base/Exceptions.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

namespace mirel {
namespace {

using test::MakePicture;
using test::PhotoLike;
using test::PixelAt;
using test::SamePixels;

TPixelTriple Code(int X, int Y) {
    return TPixelTriple{std::uint8_t(X * 16 + Y), std::uint8_t(100 + X), std::uint8_t(200 + Y)};
}

// Checks, for every pixel, all 11 x 11 window positions against the picture (zero outside).
struct TWindowCheck {
    const TBitmap* Source;
    std::vector<std::pair<int, int>> Calls;
    int Mismatches = 0;
};

void CheckWindow(int X, int Y, TFilterWindow Window, void* Data, TPixelTriple& Result) {
    auto& Check = *static_cast<TWindowCheck*>(Data);
    Check.Calls.emplace_back(X, Y);
    for (int K = 0; K < 11; ++K)
        for (int DX = -5; DX <= 5; ++DX) {
            const int SX = X + DX, SY = Y - 5 + K;
            const bool Inside =
                SX >= 0 && SX < Check.Source->Width() && SY >= 0 && SY < Check.Source->Height();
            const TPixelTriple Expected = Inside ? PixelAt(*Check.Source, SX, SY) : TPixelTriple{};
            if (ReadPixel(Window[std::size_t(K)] + 15 + 3 * DX) != Expected) ++Check.Mismatches;
        }
    Result = ReadPixel(Window[5] + 15);
}

TEST(BitmapFilter, WindowShowsElevenZeroPaddedRowsInRowMajorOrder) {
    const TBitmap Source = MakePicture(7, 14, Code);
    TWindowCheck Check{&Source, {}, 0};
    const TBitmap Result = BitmapFilter(Source, CheckWindow, &Check);
    EXPECT_EQ(Check.Mismatches, 0);
    ASSERT_EQ(Check.Calls.size(), 7u * 14u);
    for (std::size_t I = 0; I < Check.Calls.size(); ++I)
        EXPECT_EQ(Check.Calls[I], std::make_pair(int(I % 7), int(I / 7)));
    EXPECT_EQ(Result.PixelFormat(), pf24bit);
    EXPECT_TRUE(SamePixels(Result, Source));
}

// Writes into later rows persist until those rows are computed; the source never sees them.
void MarkAhead(int X, int Y, TFilterWindow Window, void*, TPixelTriple& Result) {
    Result = ReadPixel(Window[5] + 15);
    if (Y == 0 && X == 1) {
        Window[6][15] = 1;         // row 1, column 1
        Window[10][15 + 3] = 2;    // row 5, column 2
        Window[5][15 + 3 * 5] = 3; // row 0, column 6: past the last column, a margin
    }
}

TEST(BitmapFilter, WritesIntoTheWindowReachLaterRowsOnly) {
    const TBitmap Source = test::Flat(6, 8, TPixelTriple{50, 60, 70});
    const TBitmap Result = BitmapFilter(Source, MarkAhead, nullptr);
    for (int Y = 0; Y < 8; ++Y)
        for (int X = 0; X < 6; ++X) {
            std::uint8_t Blue = 50;
            if (X == 1 && Y == 1) Blue = 1;
            if (X == 2 && Y == 5) Blue = 2;
            EXPECT_EQ(PixelAt(Result, X, Y), (TPixelTriple{Blue, 60, 70})) << X << "," << Y;
        }
    EXPECT_TRUE(SamePixels(Source, test::Flat(6, 8, TPixelTriple{50, 60, 70})));
}

void NeverCalled(int, int, TFilterWindow, void* Data, TPixelTriple&) {
    ++*static_cast<int*>(Data);
}

TEST(BitmapFilter, EmptySourceGivesEmptyResultWithoutCalls) {
    for (auto [W, H] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{4, 0}}) {
        int Calls = 0;
        const TBitmap Result = BitmapFilter(TBitmap(W, H, pf24bit), NeverCalled, &Calls);
        EXPECT_EQ(Calls, 0);
        EXPECT_EQ(Result.Width(), W);
        EXPECT_EQ(Result.Height(), H);
        EXPECT_EQ(Result.PixelFormat(), pf24bit);
    }
}

TEST(BitmapFilter, RefusesEveryFormatButTwentyFourBits) {
    for (TPixelFormat Format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf32bit}) {
        const TBitmap Source(3, 2, Format);
        int Calls = 0;
        try {
            (void)BitmapFilter(Source, NeverCalled, &Calls);
            ADD_FAILURE() << "format " << int(Format) << " accepted";
        } catch (const EAssertionFailed&) {
            ADD_FAILURE() << "an assertion instead of the filter's own error";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), "BitmapFiletr accepts only 24Bit DIB");
        }
        EXPECT_EQ(Calls, 0);
    }
}

// Returns the colour unchanged unless a rule for it is set.
class TScriptedQuantizer final : public TQuantizeColor {
public:
    TPixelTriple From{};
    TPixelTriple To{};
    std::vector<TPixelTriple> Seen;
    TPixelTriple Quantize(TPixelTriple Color) override {
        Seen.push_back(Color);
        return Color == From ? To : Color;
    }
};

// Each channel to a multiple of 85: coarse enough to push a lot of error around.
class TCoarseQuantizer final : public TQuantizeColor {
public:
    TPixelTriple Quantize(TPixelTriple C) override {
        auto Level = [](std::uint8_t V) { return std::uint8_t((V + 42) / 85 * 85); };
        return TPixelTriple{Level(C.Blue), Level(C.Green), Level(C.Red)};
    }
};

TEST(DiffuseError, SpreadsSevenThreeFiveOneSixteenthsTruncatedTowardZero) {
    struct TCase {
        TPixelTriple To; // what the centre pixel (100, 100, 100) quantises to
        TPixelTriple Right, BelowLeft, Below, BelowRight;
    };
    // Red loses 20 (the neighbours gain 8, 3, 6, 1 of it), green gains 20, blue 16 exactly.
    const TCase Cases[] = {
        {{100, 100, 80}, {50, 50, 58}, {50, 50, 53}, {50, 50, 56}, {50, 50, 51}},
        {{100, 120, 100}, {50, 42, 50}, {50, 47, 50}, {50, 44, 50}, {50, 49, 50}},
        {{116, 100, 100}, {43, 50, 50}, {47, 50, 50}, {45, 50, 50}, {49, 50, 50}},
    };
    for (const TCase& C : Cases) {
        const TBitmap Source = MakePicture(3, 2, [](int X, int Y) {
            return X == 1 && Y == 0 ? TPixelTriple{100, 100, 100} : TPixelTriple{50, 50, 50};
        });
        TScriptedQuantizer Q;
        Q.From = {100, 100, 100};
        Q.To = C.To;
        const TBitmap Result = BitmapFilter(Source, DiffuseError, &Q);
        EXPECT_EQ(PixelAt(Result, 1, 0), C.To);
        EXPECT_EQ(PixelAt(Result, 2, 0), C.Right);
        EXPECT_EQ(PixelAt(Result, 0, 1), C.BelowLeft);
        EXPECT_EQ(PixelAt(Result, 1, 1), C.Below);
        EXPECT_EQ(PixelAt(Result, 2, 1), C.BelowRight);
        EXPECT_EQ(PixelAt(Result, 0, 0), (TPixelTriple{50, 50, 50}));
    }
}

TEST(DiffuseError, ClampsEachUpdateAndDropsErrorOutsideThePicture) {
    // Red 100 quantised to 80 in the last column of the top row of a 3 x 2 picture whose
    // other pixels are red 250: the pixel right of it would be the first of the next row in
    // a flat buffer, and must not receive anything.
    const TBitmap Source = MakePicture(3, 2, [](int X, int Y) {
        return X == 2 && Y == 0 ? TPixelTriple{0, 0, 100} : TPixelTriple{0, 0, 250};
    });
    TScriptedQuantizer Q;
    Q.From = {0, 0, 100};
    Q.To = {0, 0, 80};
    const TBitmap Result = BitmapFilter(Source, DiffuseError, &Q);
    EXPECT_EQ(PixelAt(Result, 0, 1).Red, 250);
    EXPECT_EQ(PixelAt(Result, 1, 1).Red, 253);
    EXPECT_EQ(PixelAt(Result, 2, 1).Red, 255); // 250 + 6, clamped

    // A one-row picture: the right neighbour carries error along the row and clamps at once
    // (250 + 8 becomes 255, not 258); nothing below survives.
    const TBitmap Row = MakePicture(3, 1, [](int X, int) {
        return X == 0 ? TPixelTriple{0, 0, 100} : TPixelTriple{0, 0, 250};
    });
    TScriptedQuantizer RowQ;
    RowQ.From = {0, 0, 100};
    RowQ.To = {0, 0, 80};
    const TBitmap RowResult = BitmapFilter(Row, DiffuseError, &RowQ);
    ASSERT_EQ(RowQ.Seen.size(), 3u);
    EXPECT_EQ(RowQ.Seen[1].Red, 255);
    EXPECT_EQ(PixelAt(RowResult, 1, 0).Red, 255);
}

TEST(QuantizeWithDiffusion, IdentityQuantizerCopiesTheSource) {
    const TBitmap Source = PhotoLike(29, 17);
    TScriptedQuantizer Identity;
    Identity.From = Identity.To = {1, 2, 3};
    const TBitmap Result = QuantizeWithDiffusion(Source, Identity);
    EXPECT_EQ(Result.PixelFormat(), pf24bit);
    EXPECT_TRUE(SamePixels(Result, Source));
    EXPECT_EQ(Identity.Seen.size(), 29u * 17u);
}

// The two-row kernel behind QuantizeWithDiffusion against the general filter with
// DiffuseError: the same quantiser inputs in the same order and the same pixels.
TEST(QuantizeWithDiffusion, MatchesTheFilterWithDiffuseError) {
    for (auto [W, H] : {std::pair{1, 1}, std::pair{1, 9}, std::pair{13, 1}, std::pair{31, 23}}) {
        const TBitmap Source = PhotoLike(W, H, std::uint32_t(W * H));
        TCoarseQuantizer Coarse;
        EXPECT_TRUE(SamePixels(QuantizeWithDiffusion(Source, Coarse),
                               BitmapFilter(Source, DiffuseError, &Coarse)))
            << W << " x " << H;

        TScriptedQuantizer Fast, General;
        Fast.From = General.From = PixelAt(Source, 0, 0);
        Fast.To = General.To = {255, 0, 255};
        EXPECT_TRUE(SamePixels(QuantizeWithDiffusion(Source, Fast),
                               BitmapFilter(Source, DiffuseError, &General)));
        EXPECT_EQ(Fast.Seen, General.Seen);
    }
}

// A quantiser that fails part way through a picture.
class TFailingQuantizer final : public TQuantizeColor {
public:
    int Left = 40;
    TPixelTriple Quantize(TPixelTriple Color) override {
        if (--Left == 0) throw EConvertError("no colour for this one");
        return Color;
    }
};

TEST(QuantizeWithDiffusion, AQuantizersErrorPropagatesAndLeavesTheSource) {
    static_assert(std::is_abstract_v<TQuantizeColor>);
    const TBitmap Source = PhotoLike(9, 8);
    const TBitmap Before = Source;
    TFailingQuantizer General, Fast;
    EXPECT_THROW((void)BitmapFilter(Source, DiffuseError, &General), EConvertError);
    EXPECT_THROW((void)QuantizeWithDiffusion(Source, Fast), EConvertError);
    EXPECT_TRUE(SamePixels(Source, Before));
}

TEST(QuantizeWithDiffusion, RefusesOtherFormatsWithTheFilterMessage) {
    TCoarseQuantizer Q;
    try {
        (void)QuantizeWithDiffusion(TBitmap(2, 2, pf32bit), Q);
        ADD_FAILURE() << "accepted";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "BitmapFiletr accepts only 24Bit DIB");
    }
}

TEST(ClampByte, ClampsToTheByteRange) {
    for (auto [In, Out] :
         {std::pair{-300, 0}, std::pair{-1, 0}, std::pair{0, 0}, std::pair{137, 137},
          std::pair{255, 255}, std::pair{256, 255}, std::pair{366, 255}})
        EXPECT_EQ(ClampByte(In), Out);
}

} // namespace
} // namespace mirel
