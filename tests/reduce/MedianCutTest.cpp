#include "reduce/MedianCut.h"

#include "platform/base/Exceptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace mirel {
namespace {

// {blue, green, red} of an entry, for readable expectations.
TPaletteEntry Entry(int Red, int Green, int Blue) {
    return TPaletteEntry{std::uint8_t(Red), std::uint8_t(Green), std::uint8_t(Blue), 0};
}
TPixelTriple Rgb(int Red, int Green, int Blue) {
    return TPixelTriple{std::uint8_t(Blue), std::uint8_t(Green), std::uint8_t(Red)};
}

enum TRule { Extent, Variance };

std::unique_ptr<TMedianCut> Reduced(const std::vector<TPixelTriple>& Pixels, int Depth,
                                    bool UsedCellsOnly, TRule Rule = Extent) {
    auto M = std::make_unique<TMedianCut>();
    for (TPixelTriple P : Pixels)
        M->AddColor(P);
    if (Rule == Extent)
        M->ReduceColors(Depth, UsedCellsOnly);
    else
        M->ReduceColorsByVariance(Depth, UsedCellsOnly);
    return M;
}

std::vector<TPaletteEntry> ColorsOf(const TMedianCut& M) {
    return {M.Colors().begin(), M.Colors().end()};
}

TEST(MedianCut, CellsKeepTheLowBitsSoTheMeanIsExact) {
    EXPECT_EQ(TMedianCut::CellOf(Rgb(201, 102, 53)), 103206);
    EXPECT_EQ(TMedianCut::CellOf(Rgb(255, 255, 255)), 131071);
    for (TRule Rule : {Extent, Variance}) {
        auto M = Reduced({Rgb(201, 102, 53)}, 0, true, Rule);
        EXPECT_EQ(ColorsOf(*M), std::vector{Entry(201, 102, 53)});
        // Two pixels in one cell: the mean truncates per channel.
        M = Reduced({Rgb(200, 100, 48), Rgb(203, 103, 55)}, 8, true, Rule);
        EXPECT_EQ(ColorsOf(*M), std::vector{Entry(201, 101, 51)});
    }
}

TEST(MedianCut, NoPixels) {
    for (TRule Rule : {Extent, Variance}) {
        auto Used = Reduced({}, 8, true, Rule);
        EXPECT_EQ(Used->ColorCount(), 0);
        EXPECT_EQ(Used->MakePalette().Count(), 0);
        EXPECT_EQ(Used->GetColorIndex(Rgb(90, 40, 200)), 0);
        // Every cell taking part: one box without pixels, the plain mean of all centres.
        auto All = Reduced({}, 8, false, Rule);
        EXPECT_EQ(ColorsOf(*All), std::vector{Entry(128, 128, 128)});
        EXPECT_EQ(All->GetColorIndex(Rgb(255, 0, 7)), 0);
    }
}

TEST(MedianCut, DepthZeroGivesTheCountWeightedMean) {
    std::vector<TPixelTriple> Pixels(3, Rgb(10, 20, 30));
    Pixels.push_back(Rgb(200, 100, 50));
    for (TRule Rule : {Extent, Variance}) {
        auto M = Reduced(Pixels, 0, true, Rule);
        EXPECT_EQ(ColorsOf(*M), std::vector{Entry(57, 40, 35)}); // 57.5 truncated
        EXPECT_EQ(M->GetColorIndex(Rgb(200, 100, 50)), 0);
    }
}

TEST(MedianCut, OneColourAtEveryDepthIsOneEntry) {
    for (int Depth = 0; Depth <= 8; ++Depth)
        for (TRule Rule : {Extent, Variance}) {
            auto M = Reduced(std::vector(5, Rgb(77, 133, 250)), Depth, true, Rule);
            EXPECT_EQ(ColorsOf(*M), std::vector{Entry(77, 133, 250)}) << Depth;
        }
}

// Two colours in different cells at Depth 1: the colour higher on the cut channel comes
// first, so the order shows which channel each rule chose.
TEST(MedianCut, TwoColoursShowTheChosenChannel) {
    struct TCase {
        TPixelTriple A, B;
        TRule Rule;
        TPixelTriple First;
    };
    const TCase Cases[] = {
        // Extents 100, 90, 130 weigh 120, 126, 130: blue.
        {Rgb(100, 0, 0), Rgb(0, 90, 130), Extent, Rgb(0, 90, 130)},
        // Extents 100, 85, 120 weigh 120, 119, 120: the tie goes to red.
        {Rgb(100, 0, 0), Rgb(0, 85, 120), Extent, Rgb(100, 0, 0)},
        // Extents 0, 50, 70 weigh 0, 70, 70: the tie goes to green.
        {Rgb(0, 50, 0), Rgb(0, 0, 70), Extent, Rgb(0, 50, 0)},
        // Extents 4, 3, 2 weigh 4.8, 4.2, 2: red...
        {Rgb(4, 24, 9), Rgb(8, 21, 7), Extent, Rgb(8, 21, 7)},
        // ...but the variances about the truncated means (6, 22, 8) are 4, 24.5 and 1,
        // weighing 12, 98, 2: green. About the exact means red would win (12 > 9).
        {Rgb(4, 24, 9), Rgb(8, 21, 7), Variance, Rgb(4, 24, 9)},
        // Equal variances weigh 3, 4, 2 times: green, although red and blue spread as much.
        {Rgb(0, 0, 0), Rgb(8, 8, 8), Variance, Rgb(8, 8, 8)},
        {Rgb(0, 8, 0), Rgb(8, 0, 8), Variance, Rgb(0, 8, 0)},
    };
    for (const TCase& C : Cases) {
        auto M = Reduced({C.A, C.B}, 1, true, C.Rule);
        ASSERT_EQ(M->ColorCount(), 2);
        const TPaletteEntry First = M->Colors()[0];
        EXPECT_EQ(First, Entry(C.First.Red, C.First.Green, C.First.Blue))
            << int(C.A.Red) << "," << int(C.A.Green) << "," << int(C.A.Blue) << " rule " << C.Rule;
        EXPECT_EQ(M->GetColorIndex(C.First), 0);
        EXPECT_EQ(M->GetColorIndex(C.First == C.A ? C.B : C.A), 1);
    }
}

// 1.2, 1.4 and 1.0 times the extents, in 80-bit arithmetic, order the channels exactly
// as the integer weights 6, 7 and 5 do, for every extent a channel can have.
TEST(MedianCut, IntegerExtentWeightsAgreeWithTheDecimalOnes) {
    int Disagreements = 0;
    for (int A = 0; A < 256; ++A)
        for (int B = 0; B < 256; ++B) {
            Disagreements += (1.2L * A >= 1.4L * B) != (6 * A >= 7 * B);
            Disagreements += (1.2L * A >= 1.0L * B) != (6 * A >= 5 * B);
            Disagreements += (1.4L * A >= 1.0L * B) != (7 * A >= 5 * B);
        }
    EXPECT_EQ(Disagreements, 0);
}

TEST(MedianCut, PartitionSwapsFromBothEndsAndSplitsTheUpperPartFirst) {
    // Green is cut at its mean 100. The scan from the front stops at (0,200,0), the scan from
    // the back at (12,0,0), and the two swap; nothing else moves.
    auto M = Reduced({Rgb(0, 200, 0), Rgb(4, 0, 0), Rgb(8, 200, 0), Rgb(12, 0, 0)}, 1, true);
    const auto Cells = M->Cells();
    const int Expected[] = {TMedianCut::CellOf(Rgb(12, 0, 0)), TMedianCut::CellOf(Rgb(4, 0, 0)),
                            TMedianCut::CellOf(Rgb(8, 200, 0)), TMedianCut::CellOf(Rgb(0, 200, 0))};
    for (int I = 0; I < 4; ++I)
        EXPECT_EQ(Cells[std::size_t(I)].CellNo, Expected[I]) << I;
    EXPECT_EQ(ColorsOf(*M), (std::vector{Entry(4, 200, 0), Entry(8, 0, 0)}));
}

TEST(MedianCut, AllCellsTakingPartMakeEntriesForEmptyBoxes) {
    // Green has the widest weighted extent over all cells and is cut at the one pixel's
    // green, 20: the upper box has no pixel and takes the plain mean of its cells' centres.
    auto M = Reduced({Rgb(10, 20, 30)}, 1, false);
    EXPECT_EQ(ColorsOf(*M), (std::vector{Entry(128, 138, 128), Entry(10, 20, 30)}));
    EXPECT_EQ(M->GetColorIndex(Rgb(10, 20, 30)), 1);
    EXPECT_EQ(M->GetColorIndex(Rgb(0, 0, 0)), 1);
    EXPECT_EQ(M->GetColorIndex(Rgb(200, 200, 200)), 0);

    // At Depth 8 the box with the pixel is cut all the way down while every empty part
    // stops as one entry: many more entries than colours.
    auto Deep = Reduced({Rgb(10, 20, 30), Rgb(240, 10, 100)}, 8, false, Variance);
    EXPECT_GT(Deep->ColorCount(), 2);
    EXPECT_LE(Deep->ColorCount(), 256);
    const auto Colors = Deep->Colors();
    EXPECT_EQ(Colors[Deep->GetColorIndex(Rgb(10, 20, 30))], Entry(10, 20, 30));
    EXPECT_EQ(Colors[Deep->GetColorIndex(Rgb(240, 10, 100))], Entry(240, 10, 100));
}

TEST(MedianCut, UsedCellsOnlyMapsUnseenCellsToZero) {
    auto M = Reduced({Rgb(0, 0, 0), Rgb(255, 255, 255)}, 1, true);
    EXPECT_EQ(M->GetColorIndex(Rgb(255, 255, 255)), 0);
    EXPECT_EQ(M->GetColorIndex(Rgb(253, 254, 250)), 0); // the same cell
    EXPECT_EQ(M->GetColorIndex(Rgb(0, 0, 0)), 1);
    EXPECT_EQ(M->GetColorIndex(Rgb(3, 3, 7)), 1);
    EXPECT_EQ(M->GetColorIndex(Rgb(4, 0, 0)), 0); // no pixel fell there
}

TEST(MedianCut, BoxSumsDoNotOverflowThirtyTwoBits) {
    // 255 * 12 million pixels is far beyond 2^31.
    TMedianCut M;
    for (int I = 0; I < 12'000'000; ++I)
        M.AddColor(Rgb(255, 255, 255));
    for (int I = 0; I < 4'000'000; ++I)
        M.AddColor(Rgb(0, 0, 0));
    M.ReduceColorsByVariance(0, true);
    EXPECT_EQ(ColorsOf(M), std::vector{Entry(191, 191, 191)}); // 191.25
}

TEST(MedianCut, MakePaletteCopiesTheEntriesInOrder) {
    auto M = Reduced({Rgb(1, 2, 3), Rgb(250, 2, 3), Rgb(128, 200, 3)}, 2, true);
    const HPALETTE P = M->MakePalette();
    ASSERT_EQ(P.Count(), M->ColorCount());
    for (int K = 0; K < P.Count(); ++K) {
        EXPECT_EQ(P.Entries()[std::size_t(K)], M->Colors()[std::size_t(K)]);
    }
    EXPECT_EQ(M->MakePalette().Count(), P.Count()); // every call a new palette
}

TEST(MedianCut, RefusesDepthsBeyondThePalette) {
    for (int Depth : {-1, 9}) {
        TMedianCut M;
        EXPECT_THROW(M.ReduceColors(Depth, true), EAssertionFailed);
        EXPECT_THROW(M.ReduceColorsByVariance(Depth, false), EAssertionFailed);
    }
}

} // namespace
} // namespace mirel
