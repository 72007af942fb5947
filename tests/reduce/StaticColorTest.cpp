#include "ReduceFixtures.h"

#include "reduce/StaticColor.h"

#include "platform/base/Exceptions.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>

namespace mirel {
namespace {

using test::Flat;
using test::PixelAt;

TEST(StaticColor, IndexTablesAreTheListedRuns) {
    // The first and last value of every run.
    struct TRun {
        const std::array<std::uint8_t, 256>* Table;
        int First, Last, Level;
    };
    const TRun Runs[] = {
        {&RedIndex, 0, 25, 0},      {&RedIndex, 26, 76, 1},     {&RedIndex, 77, 127, 2},
        {&RedIndex, 128, 178, 3},   {&RedIndex, 179, 230, 4},   {&RedIndex, 231, 255, 5},
        {&GreenIndex, 0, 21, 0},    {&GreenIndex, 22, 63, 1},   {&GreenIndex, 64, 106, 2},
        {&GreenIndex, 107, 149, 3}, {&GreenIndex, 150, 192, 4}, {&GreenIndex, 193, 233, 5},
        {&GreenIndex, 234, 255, 6}, {&BlueIndex, 0, 31, 0},     {&BlueIndex, 32, 95, 1},
        {&BlueIndex, 96, 159, 2},   {&BlueIndex, 160, 223, 3},  {&BlueIndex, 224, 255, 4},
    };
    for (const TRun& R : Runs) {
        EXPECT_EQ((*R.Table)[std::size_t(R.First)], R.Level) << R.First;
        EXPECT_EQ((*R.Table)[std::size_t(R.Last)], R.Level) << R.Last;
    }
    for (std::size_t L = 0; L < RedLevels.size(); ++L)
        EXPECT_EQ(RedIndex[RedLevels[L]], L);
    for (std::size_t L = 0; L < GreenLevels.size(); ++L)
        EXPECT_EQ(GreenIndex[GreenLevels[L]], L);
    for (std::size_t L = 0; L < BlueLevels.size(); ++L)
        EXPECT_EQ(BlueIndex[BlueLevels[L]], L);
}

TEST(StaticColor, QuantizeMapsEachChannelThroughItsTable) {
    // {blue, green, red} in, {blue, green, red} out.
    const std::tuple<TPixelTriple, TPixelTriple> Cases[] = {
        {{0, 0, 230}, {0, 0, 204}},         // red 230 stays on level 4 although 255 is nearer
        {{0, 234, 0}, {0, 255, 0}},         // green 234 goes up although 214 is nearer
        {{0, 64, 0}, {0, 85, 0}},           // a tie goes up
        {{32, 0, 0}, {64, 0, 0}},           // a tie goes up
        {{128, 128, 153}, {128, 128, 153}}, // level values are their own colour
        {{255, 255, 255}, {255, 255, 255}}, {{31, 21, 25}, {0, 0, 0}},
    };
    TQuantizeToStaticColor Q;
    for (const auto& [In, Out] : Cases)
        EXPECT_EQ(Q.Quantize(In), Out);
}

TEST(StaticColor, PaletteIsTheLevelCubeBlueFastest) {
    EXPECT_EQ(StaticLogPalette.palVersion, 0x300);
    ASSERT_EQ(StaticLogPalette.palNumEntries, 210);
    ASSERT_EQ(StaticPalette.Count(), 210);
    const auto E = StaticPalette.Entries();
    EXPECT_EQ(E[0], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(E[1], (TPaletteEntry{0, 0, 64, 0}));
    EXPECT_EQ(E[5], (TPaletteEntry{0, 43, 0, 0}));
    EXPECT_EQ(E[35], (TPaletteEntry{51, 0, 0, 0}));
    EXPECT_EQ(E[3 * 35 + 3 * 5 + 2], (TPaletteEntry{153, 128, 128, 0}));
    EXPECT_EQ(E[209], (TPaletteEntry{255, 255, 255, 0}));
}

TEST(ReduceStaticColor, FlatPictures) {
    struct TCase {
        TPixelTriple Color;
        int Index; // the one index of every pixel, or -1 when red alternates
    };
    const TCase Cases[] = {
        {{0, 0, 0}, 0}, {{255, 255, 255}, 209}, {{128, 128, 153}, 122}, {{128, 128, 128}, -1}};
    for (const TCase& C : Cases) {
        const TBitmap Result = ReduceStaticColor(Flat(9, 5, C.Color));
        ASSERT_EQ(Result.PixelFormat(), pf8bit);
        ASSERT_EQ(Result.Width(), 9);
        ASSERT_EQ(Result.Height(), 5);
        ASSERT_EQ(Result.Palette().Count(), 210);
        const auto E = Result.Palette().Entries();
        bool SawLow = false, SawHigh = false;
        for (int Y = 0; Y < 5; ++Y)
            for (int X = 0; X < 9; ++X) {
                const int I = Result.ScanLine(Y)[X];
                if (C.Index >= 0) {
                    EXPECT_EQ(I, C.Index);
                    continue;
                }
                // Grey 128: green and blue sit on a level and stay flat; red has no level
                // there and alternates between 102 and 153 under diffusion.
                EXPECT_EQ(E[std::size_t(I)].peGreen, 128);
                EXPECT_EQ(E[std::size_t(I)].peBlue, 128);
                SawLow |= E[std::size_t(I)].peRed == 102;
                SawHigh |= E[std::size_t(I)].peRed == 153;
                EXPECT_TRUE(E[std::size_t(I)].peRed == 102 || E[std::size_t(I)].peRed == 153);
            }
        if (C.Index < 0) {
            EXPECT_TRUE(SawLow && SawHigh);
        }
    }
}

// The reduction against its literal form: diffuse with the general filter, then look every
// diffused pixel's entry up. The sizes cover rows done in pairs and a last row alone, and
// the narrowest pictures.
TEST(ReduceStaticColor, MatchesDiffusionThenLookup) {
    for (auto [W, H] : {std::pair{37, 21}, std::pair{36, 20}, std::pair{1, 9}, std::pair{2, 5},
                        std::pair{3, 2}, std::pair{13, 1}}) {
        const TBitmap Source = test::PhotoLike(W, H, std::uint32_t(W + H));
        const TBitmap Before = Source;
        TQuantizeToStaticColor Q;
        const TBitmap Diffused = BitmapFilter(Source, DiffuseError, &Q);
        const TBitmap Result = ReduceStaticColor(Source);
        int Mismatches = 0;
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X) {
                const TPixelTriple P = PixelAt(Diffused, X, Y);
                Mismatches += Result.ScanLine(Y)[X] !=
                              RedIndex[P.Red] * 35 + GreenIndex[P.Green] * 5 + BlueIndex[P.Blue];
            }
        EXPECT_EQ(Mismatches, 0) << W << " x " << H;
        EXPECT_TRUE(test::SamePixels(Source, Before));
        EXPECT_TRUE(Source.SharesPixelsWith(Before));
        // Each result has a palette of its own.
        EXPECT_NE(Result.Palette().Entries().data(), StaticPalette.Entries().data());
    }
}

TEST(ReduceStaticColor, RefusesOtherFormats) {
    for (TPixelFormat Format : {pf8bit, pf32bit}) {
        try {
            (void)ReduceStaticColor(TBitmap(4, 4, Format));
            ADD_FAILURE() << "accepted";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), "BitmapFiletr accepts only 24Bit DIB");
        }
    }
}

} // namespace
} // namespace mirel
