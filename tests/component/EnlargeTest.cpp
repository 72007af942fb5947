// Enlarge and EnlargeBitmap: bilinear resampling, bit for bit, and the operation's protocol.
#include "ComponentTestUtil.h"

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

// The plain form: every channel of every pixel evaluated on its own in extended precision,
// step by step as the algorithm is written. The component must match it bit for bit.
TBitmap PlainEnlarge(const TBitmap& Source, int NewWidth, int NewHeight) {
    const int W = Source.Width(), H = Source.Height();
    const double Sx = (long double)W / NewWidth;
    const double Sy = (long double)H / NewHeight;
    TBitmap T(Source);
    T.SetPixelFormat(pf24bit);
    TBitmap D(NewWidth, NewHeight, pf24bit);
    for (int Y = 0; Y < NewHeight; ++Y) {
        const double V = ((long double)Y + 0.5L) * Sy - 0.5L;
        const int J = int(std::floor(V));
        const long double Fy = (long double)V - J;
        const std::uint8_t* U = T.ScanLine(J < 0 ? 0 : J);
        const std::uint8_t* L = T.ScanLine(J + 1 > H - 1 ? H - 1 : J + 1);
        for (int X = 0; X < NewWidth; ++X) {
            const double Un = ((long double)X + 0.5L) * Sx - 0.5L;
            const int I = int(std::floor(Un));
            const long double Fx = (long double)Un - I;
            const int C0 = I < 0 ? 0 : I;
            const int C1 = I + 1 > W - 1 ? W - 1 : I + 1;
            for (int Ch = 2; Ch >= 0; --Ch) {
                const int A = U[3 * C0 + Ch], B = U[3 * C1 + Ch];
                const int C = L[3 * C0 + Ch], Dv = L[3 * C1 + Ch];
                const long double Value = Fx * (long double)(B - A) +
                                          (Fx * (long double)(Dv + A - B - C)) * Fy +
                                          Fy * (long double)(C - A) + (long double)A;
                D.ScanLine(Y)[3 * X + Ch] = std::uint8_t(std::nearbyint(Value));
            }
        }
    }
    return D;
}

TBitmap GreyRow(const std::vector<int>& Values) {
    return MakeBitmap24(int(Values.size()), 1, [&](int X, int) {
        const auto V = std::uint8_t(Values[std::size_t(X)]);
        return TPixelTriple{V, V, V};
    });
}

std::vector<int> GreysOf(const TBitmap& B) {
    std::vector<int> Out;
    for (int X = 0; X < B.Width(); ++X) {
        const TPixelTriple P = PixelAt(B, X, 0);
        EXPECT_TRUE(P.Blue == P.Green && P.Green == P.Red) << "pixel " << X;
        Out.push_back(P.Blue);
    }
    return Out;
}

TEST(Enlarge, SmallRowsGiveTheWorkedValues) {
    struct TCase {
        std::vector<int> Source;
        int NewWidth;
        std::vector<int> Expected;
    };
    const TCase Cases[] = {
        {{0, 100}, 4, {0, 25, 75, 100}},
        // 0.5 and 1.5 are exact halves and go to the even neighbours.
        {{0, 2}, 4, {0, 0, 2, 2}},
        // Quarter steps: 1.25 and 3.75.
        {{0, 5}, 4, {0, 1, 4, 5}},
        // The scale 2/3 held as a double falls just short of it, and so does the middle
        // sample: 1.4999... rounds to 1, where 1.5 would have gone to 2.
        {{0, 3}, 3, {0, 1, 3}},
        {{0, 3, 0}, 3, {0, 3, 0}},
        {{9}, 5, {9, 9, 9, 9, 9}},
    };
    for (const TCase& Case : Cases) {
        TTovelImage Image;
        test::SetPictureBitmap(Image, GreyRow(Case.Source));
        Image.Enlarge(Case.NewWidth, 1);
        EXPECT_EQ(GreysOf(test::PictureBitmap(Image)), Case.Expected);
    }
}

// Pictures where a value lands within rounding distance of a half, so that each stored width
// of the definition shows: a slip in any of them changes the marked pixel.
TEST(Enlarge, EveryStoredWidthShows) {
    struct TCase {
        const char* Slip;
        int W, H;
        std::vector<int> Greys; // row after row
        int NewWidth, NewHeight;
        int X, Y, Expected;
    };
    const TCase Cases[] = {
        {"sample positions computed in doubles", 1, 2, {33, 130}, 1, 3, 0, 1, 81},
        {"scale factors kept in extended precision",
         3,
         2,
         {174, 243, 234, 150, 48, 21},
         9,
         3,
         6,
         1,
         134},
        {"the blend evaluated in doubles", 3, 2, {174, 243, 234, 150, 48, 21}, 9, 3, 2, 1, 157},
        {"sample positions kept in extended precision",
         5,
         3,
         {233, 241, 247, 222, 96, 86, 141, 233, 137, 7, 63, 61, 22, 57, 1},
         7,
         6,
         3,
         1,
         244},
    };
    for (const TCase& Case : Cases) {
        const TBitmap Source = MakeBitmap24(Case.W, Case.H, [&](int X, int Y) {
            const auto V = std::uint8_t(Case.Greys[std::size_t(Y * Case.W + X)]);
            return TPixelTriple{V, V, V};
        });
        const TBitmap R = EnlargeBitmap(Source, Case.NewWidth, Case.NewHeight);
        const std::uint8_t V = std::uint8_t(Case.Expected);
        EXPECT_EQ(PixelAt(R, Case.X, Case.Y), (TPixelTriple{V, V, V})) << Case.Slip;
    }
}

TEST(Enlarge, OnePixelBecomesAUniformPicture) {
    const TPixelTriple Colour{12, 200, 77};
    TTovelImage Image;
    test::SetPictureBitmap(Image, MakeBitmap24(1, 1, [&](int, int) { return Colour; }));
    Image.Enlarge(7, 5);
    const TBitmap& R = test::PictureBitmap(Image);
    ASSERT_EQ(R.Width(), 7);
    ASSERT_EQ(R.Height(), 5);
    for (int Y = 0; Y < 5; ++Y)
        for (int X = 0; X < 7; ++X)
            EXPECT_EQ(PixelAt(R, X, Y), Colour);
}

TEST(Enlarge, AnEmptyBitmapIsABrokenPrecondition) {
    TTovelImage Image;
    test::SetPictureBitmap(Image, TBitmap());
    TEventLog Log;
    Log.Attach(Image);
    try {
        Image.Enlarge(10, 10);
        FAIL() << "no assertion failure";
    } catch (const EAssertionFailed& E) {
        EXPECT_EQ(E.Message().rfind("Assertion failure (TovelImg, line ", 0), 0u) << E.Message();
    }
    EXPECT_EQ(Log.Events, TEventLog::Declined("Enlarge"));
    EXPECT_EQ(test::PictureBitmap(Image).Width(), 0);
}

TEST(EnlargeBitmap, RefusesTargetsWithoutPixels) {
    const TBitmap Source = MakeBitmap24(3, 2, [](int X, int Y) {
        return TPixelTriple{std::uint8_t(X), std::uint8_t(Y), 0};
    });
    // W / 0 is a division by zero, as the scale factors are worked out first.
    EXPECT_THROW(EnlargeBitmap(Source, 0, 4), EZeroDivide);
    EXPECT_THROW(EnlargeBitmap(Source, 4, 0), EZeroDivide);
    EXPECT_THROW(EnlargeBitmap(Source, -4, 4), EAssertionFailed);
}

// Contents that make many exact halves and near-halves (few, widely spaced values) and
// contents that make none in particular (noise), in every channel.
TBitmap RandomContent(int W, int H, std::mt19937& Rng) {
    const int Kind = int(Rng() % 3);
    static const std::uint8_t Few[] = {0, 1, 2, 3, 5, 6, 127, 128, 250, 253, 255};
    return MakeBitmap24(W, H, [&](int, int) {
        auto Pick = [&]() -> std::uint8_t {
            if (Kind == 0) return std::uint8_t(Rng());
            if (Kind == 1) return Few[Rng() % std::size(Few)];
            return std::uint8_t(3 * (Rng() % 86));
        };
        return TPixelTriple{Pick(), Pick(), Pick()};
    });
}

// Sizes with every kind of scale: whole and dyadic factors (where the arithmetic is exact and
// halves are common), thirds and other fractions (where values come within rounding error of
// a half), and arbitrary ones, in either direction and for one-pixel sides.
int RandomTarget(int Size, std::mt19937& Rng) {
    switch (Rng() % 6) {
    case 0:
        return Size;
    case 1:
        return Size * int(1 + Rng() % 4);
    case 2:
        return Size * 3 / 2 + int(Rng() % 2);
    case 3:
        return Size * int(2 + Rng() % 6) / 3 + 1;
    case 4:
        return 1 + int(Rng() % 97);
    default:
        return Size + int(Rng() % 300);
    }
}

TEST(EnlargeBitmap, MatchesThePlainFormBitForBit) {
    std::mt19937 Rng(2024);
    for (int Round = 0; Round < 400; ++Round) {
        const int W = 1 + int(Rng() % 24), H = 1 + int(Rng() % 24);
        const int NewWidth = RandomTarget(W, Rng), NewHeight = RandomTarget(H, Rng);
        const TBitmap Source = RandomContent(W, H, Rng);
        const TBitmap Fast = EnlargeBitmap(Source, NewWidth, NewHeight);
        ASSERT_TRUE(test::SamePicture(Fast, PlainEnlarge(Source, NewWidth, NewHeight)))
            << W << " x " << H << " to " << NewWidth << " x " << NewHeight << " (round " << Round
            << ")";
    }
}

TEST(EnlargeBitmap, MatchesThePlainFormOnAPhotoSizedRow) {
    // Long rows run the wide kernels over thousands of channels, with a short tail.
    std::mt19937 Rng(99);
    const TBitmap Source = RandomContent(1001, 3, Rng);
    for (int NewWidth : {2002, 2003, 3000, 1733}) {
        const TBitmap Fast = EnlargeBitmap(Source, NewWidth, 7);
        EXPECT_TRUE(test::SamePicture(Fast, PlainEnlarge(Source, NewWidth, 7))) << NewWidth;
    }
}

TEST(EnlargeBitmap, LeavesTheSourceAlone) {
    std::mt19937 Rng(5);
    const TBitmap Source = test::RandomBitmap(4, 3, pf8bit, Rng);
    const TBitmap Before(Source);
    const TBitmap R = EnlargeBitmap(Source, 8, 6);
    EXPECT_EQ(R.PixelFormat(), pf24bit);
    EXPECT_TRUE(Source.SharesPixelsWith(Before));
    EXPECT_EQ(Source.PixelFormat(), pf8bit);
}

} // namespace
} // namespace mirel
