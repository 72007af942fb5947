// Shrink and ShrinkBitmap: area averaging, bit for bit, and the operation's protocol.
#include "ComponentTestUtil.h"

#include "component/AreaKernels.h"

#include "platform/base/Exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace mirel {
namespace {

using test::MakeBitmap24;
using test::PixelAt;
using test::TEventLog;

// The overlap of [C, C + 1] with [P0, P1], by the four cases of the algorithm.
double Overlap(int C, double P0, double P1) {
    long double W;
    if (C > P0 && C + 1 < P1)
        W = 1;
    else if (C <= P0 && C + 1 < P1)
        W = 1 - ((long double)P0 - C);
    else if (C > P0 && C + 1 >= P1)
        W = (long double)P1 - C;
    else
        W = (long double)P1 - (long double)P0;
    return double(W);
}

// The plain form: each result pixel summed over its own source rectangle, step by step as
// the algorithm is written. The component must match it bit for bit.
TBitmap PlainShrink(const TBitmap& Source, int NewWidth, int NewHeight) {
    const int W = Source.Width(), H = Source.Height();
    const float A = float(((long double)((long long)W * H) / NewWidth) / NewHeight);
    const double Sx = (long double)W / NewWidth;
    const double Sy = (long double)H / NewHeight;
    TBitmap T(Source);
    T.SetPixelFormat(pf24bit);
    TBitmap D(NewWidth, NewHeight, pf24bit);
    for (int Y = 0; Y < NewHeight; ++Y)
        for (int X = 0; X < NewWidth; ++X) {
            const double X0 = (long double)X * Sx;
            const double Y0 = (long double)Y * Sy;
            const double X1 = (long double)(X + 1) * Sx - 0.000001L;
            const double Y1 = (long double)(Y + 1) * Sy - 0.000001L;
            double Sum[3] = {0, 0, 0};
            for (int R = int(std::floor(Y0)); R <= int(std::floor(Y1)); ++R)
                for (int C = int(std::floor(X0)); C <= int(std::floor(X1)); ++C) {
                    const double Wy = Overlap(R, Y0, Y1), Wx = Overlap(C, X0, X1);
                    const long double Wt = (long double)Wx * Wy;
                    for (int Ch = 2; Ch >= 0; --Ch)
                        Sum[Ch] = Sum[Ch] + Wt * (long double)T.ScanLine(R)[3 * C + Ch];
                }
            for (int Ch = 0; Ch < 3; ++Ch)
                D.ScanLine(Y)[3 * X + Ch] = std::uint8_t(std::nearbyint((long double)Sum[Ch] / A));
        }
    return D;
}

TBitmap GreyRow(const std::vector<int>& Values) {
    return MakeBitmap24(int(Values.size()), 1, [&](int X, int) {
        const auto V = std::uint8_t(Values[std::size_t(X)]);
        return TPixelTriple{V, V, V};
    });
}

// Runs a check with each build of the row kernels this processor can run.
template <class F> void ForEachKernelBuild(F Check) {
    for (bool Wide : {true, false}) {
        SCOPED_TRACE(Wide ? "wide kernels" : "narrow kernels");
        detail::AllowWideAreaKernels = Wide;
        Check();
    }
    detail::AllowWideAreaKernels = true;
}

TEST(Shrink, SmallRowsGiveTheWorkedValues) {
    struct TCase {
        std::vector<int> Source;
        int NewWidth;
        std::vector<int> Expected;
    };
    const TCase Cases[] = {
        {{0, 100, 200, 250}, 2, {50, 225}},
        // The middle pixel counts half for each side.
        {{10, 20, 30}, 2, {13, 27}},
        {{0, 0, 255}, 2, {0, 170}},
        // The weights fall just short of the area, so a mean of exactly a half rounds down.
        {{1, 2}, 1, {1}},
        {{0, 1}, 1, {0}},
        {{3, 4}, 1, {3}},
        {{200, 100, 50}, 1, {117}},
    };
    for (const TCase& Case : Cases) {
        TTovelImage Image;
        test::SetPictureBitmap(Image, GreyRow(Case.Source));
        Image.Shrink(Case.NewWidth, 1);
        const TBitmap& R = test::PictureBitmap(Image);
        std::vector<int> Greys;
        for (int X = 0; X < R.Width(); ++X) {
            const TPixelTriple P = PixelAt(R, X, 0);
            EXPECT_TRUE(P.Blue == P.Green && P.Green == P.Red);
            Greys.push_back(P.Blue);
        }
        EXPECT_EQ(Greys, Case.Expected);
    }
}

// Pictures whose area means land within rounding distance of a half, so that each stored
// width of the definition shows.
TEST(Shrink, EveryStoredWidthShows) {
    struct TCase {
        const char* Slip;
        int W, H;
        std::vector<int> Greys; // row after row
        int NewWidth;
        std::vector<int> Expected; // the one result row
    };
    const TCase Cases[] = {
        {"the area kept as a double", 5, 2, {255, 0, 0, 0, 255, 0, 0, 255, 0, 0}, 3, {77, 76, 76}},
        {"the sums kept in extended precision",
         4,
         3,
         {0, 0, 0, 0, 0, 3, 0, 1, 1, 0, 0, 3},
         3,
         {0, 0, 1}},
    };
    for (const TCase& Case : Cases) {
        const TBitmap Source = MakeBitmap24(Case.W, Case.H, [&](int X, int Y) {
            const auto V = std::uint8_t(Case.Greys[std::size_t(Y * Case.W + X)]);
            return TPixelTriple{V, V, V};
        });
        const TBitmap R = ShrinkBitmap(Source, Case.NewWidth, 1);
        std::vector<int> Greys;
        for (int X = 0; X < R.Width(); ++X)
            Greys.push_back(PixelAt(R, X, 0).Green);
        EXPECT_EQ(Greys, Case.Expected) << Case.Slip;
    }
}

TEST(Shrink, AMeanOnAHalfRoundsAsTheDefinedArithmeticHasIt) {
    // Pixel (1, 1) of this picture shrunk to 2 x 3 is 42.5 in exact arithmetic (and in any
    // double evaluation), but 42.500000000000005 as defined, and so 43, not 42.
    const int Greys[4][9] = {{0, 0, 255, 0, 255, 0, 255, 0, 0},
                             {0, 255, 255, 255, 255, 0, 0, 255, 0},
                             {0, 0, 255, 255, 0, 0, 0, 0, 0},
                             {255, 255, 255, 255, 255, 255, 255, 255, 0}};
    const TBitmap Source = MakeBitmap24(9, 4, [&](int X, int Y) {
        const auto V = std::uint8_t(Greys[Y][X]);
        return TPixelTriple{V, V, V};
    });
    ForEachKernelBuild([&] {
        EXPECT_EQ(PixelAt(ShrinkBitmap(Source, 2, 3), 1, 1), (TPixelTriple{43, 43, 43}));
    });
}

TEST(Shrink, AUniformPictureKeepsItsColourAtAnySize) {
    for (const TPixelTriple Colour :
         {TPixelTriple{255, 255, 255}, TPixelTriple{1, 128, 254}, TPixelTriple{0, 0, 0}}) {
        const TBitmap Source = MakeBitmap24(37, 23, [&](int, int) { return Colour; });
        for (auto [W, H] : {std::pair{37, 23}, {36, 22}, {18, 11}, {10, 7}, {5, 23}, {1, 1}}) {
            const TBitmap R = ShrinkBitmap(Source, W, H);
            for (int Y = 0; Y < H; ++Y)
                for (int X = 0; X < W; ++X)
                    ASSERT_EQ(PixelAt(R, X, Y), Colour)
                        << W << " x " << H << " at " << X << ", " << Y;
        }
    }
}

TEST(Shrink, AZeroSizeDividesByZeroAndLeavesThePicture) {
    std::mt19937 Rng(13);
    for (auto [W, H] : {std::pair{0, 0}, {0, 3}, {5, 0}}) {
        const TBitmap Source = test::RandomBitmap(5, 3, pf8bit, Rng);
        TTovelImage Image;
        test::SetPictureBitmap(Image, Source);
        TEventLog Log;
        Log.Attach(Image);
        EXPECT_THROW(Image.Shrink(W, H), EZeroDivide) << W << " x " << H;
        EXPECT_EQ(Log.Events, TEventLog::Declined("Shrink"));
        EXPECT_TRUE(test::PictureBitmap(Image).SharesPixelsWith(Source));
        EXPECT_EQ(test::PictureBitmap(Image).PixelFormat(), pf8bit);
    }
}

TEST(Shrink, AnEmptyBitmapIsABrokenPrecondition) {
    TTovelImage Image;
    test::SetPictureBitmap(Image, TBitmap());
    TEventLog Log;
    Log.Attach(Image);
    // Even a zero target: the picture is looked at before the area is worked out.
    for (auto [W, H] : {std::pair{0, 0}, {-3, -3}}) {
        try {
            ShrinkBitmap(test::PictureBitmap(Image), W, H);
            FAIL() << "no assertion failure";
        } catch (const EAssertionFailed& E) {
            EXPECT_EQ(E.Message().rfind("Assertion failure (TovelImg, line ", 0), 0u);
        }
    }
    EXPECT_THROW(Image.Shrink(0, 0), EAssertionFailed);
    EXPECT_EQ(Log.Events, TEventLog::Declined("Shrink"));
    EXPECT_EQ(test::PictureBitmap(Image).Width(), 0);
}

TEST(ShrinkBitmap, RefusesNegativeTargets) {
    const TBitmap Source = MakeBitmap24(3, 2, [](int, int) { return TPixelTriple{1, 2, 3}; });
    EXPECT_THROW(ShrinkBitmap(Source, -1, 2), EAssertionFailed);
    EXPECT_THROW(ShrinkBitmap(Source, 2, -1), EAssertionFailed);
}

TEST(ShrinkBitmap, AMillionfoldTargetStaysWithinBytes) {
    // The overlaps turn negative and some result pixels cover no source pixel at all; the
    // means below 0 are held at 0.
    const TBitmap Source = MakeBitmap24(1, 1, [](int, int) { return TPixelTriple{200, 100, 50}; });
    for (auto [W, H] : {std::pair{2000000, 1}, {1, 2000000}}) {
        const TBitmap R = ShrinkBitmap(Source, W, H);
        ASSERT_EQ(R.Width(), W);
        for (int Y = 0; Y < H; Y += 99999)
            for (int X = 0; X < W; X += 99999)
                EXPECT_EQ(PixelAt(R, X, Y), (TPixelTriple{0, 0, 0}));
    }
}

// Contents that make many exact halves and near-halves (few values) and contents that make
// none in particular (noise), in every channel.
TBitmap RandomContent(int W, int H, std::mt19937& Rng) {
    const int Kind = int(Rng() % 3);
    static const std::uint8_t Few[] = {0, 1, 2, 3, 127, 128, 254, 255};
    return MakeBitmap24(W, H, [&](int, int) {
        auto Pick = [&]() -> std::uint8_t {
            if (Kind == 0) return std::uint8_t(Rng());
            if (Kind == 1) return Few[Rng() % std::size(Few)];
            return std::uint8_t(255 * (Rng() % 2));
        };
        return TPixelTriple{Pick(), Pick(), Pick()};
    });
}

// Every kind of scale: the same size, whole factors, fractions with pixel edges that fall on
// or just off source boundaries, arbitrary sizes, one pixel, and (the worker alone) a target
// larger than the source.
int RandomTarget(int Size, std::mt19937& Rng) {
    switch (Rng() % 7) {
    case 0:
        return Size;
    case 1:
        return std::max(1, Size / int(1 + Rng() % 4));
    case 2:
        return std::max(1, Size * 2 / 3);
    case 3:
        return 1 + int(Rng() % unsigned(Size));
    case 4:
        return 1;
    case 5:
        return std::max(1, Size - 1);
    default:
        return Size + int(Rng() % 9);
    }
}

TEST(ShrinkBitmap, MatchesThePlainFormBitForBit) {
    ForEachKernelBuild([] {
        std::mt19937 Rng(2025);
        for (int Round = 0; Round < 400; ++Round) {
            const int W = 1 + int(Rng() % 40), H = 1 + int(Rng() % 30);
            const int NewWidth = RandomTarget(W, Rng), NewHeight = RandomTarget(H, Rng);
            const TBitmap Source = RandomContent(W, H, Rng);
            const TBitmap Fast = ShrinkBitmap(Source, NewWidth, NewHeight);
            ASSERT_TRUE(test::SamePicture(Fast, PlainShrink(Source, NewWidth, NewHeight)))
                << W << " x " << H << " to " << NewWidth << " x " << NewHeight << " (round "
                << Round << ")";
        }
    });
}

TEST(ShrinkBitmap, MatchesThePlainFormOnLongRows) {
    ForEachKernelBuild([] {
        std::mt19937 Rng(98);
        const TBitmap Source = RandomContent(1000, 6, Rng);
        for (int NewWidth : {500, 370, 999, 3, 641}) {
            const TBitmap Fast = ShrinkBitmap(Source, NewWidth, 4);
            EXPECT_TRUE(test::SamePicture(Fast, PlainShrink(Source, NewWidth, 4))) << NewWidth;
        }
    });
}

} // namespace
} // namespace mirel
