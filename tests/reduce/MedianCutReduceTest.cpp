/*
 * Runs four median-cut reductions through one table of functions, so that the tests can loop over
 * the rows and let two flags pick the expectations that differ. The results are checked in two
 * ways: against palettes worked out by hand for tiny or empty pictures, and against the same
 * reduction rebuilt from the public calls of TMedianCut. In that rebuild, colours are counted
 * first, then the boxes are cut, and only then are pixels looked up. The remaining tests cover
 * refused arguments and the adapter that lets a finished cut serve as a quantiser for error
 * diffusion.
 */
#include "ReduceFixtures.h"

#include "reduce/MedianCutReduce.h"

#include "platform/base/Exceptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace mirel {
namespace {

using test::Flat;
using test::PhotoLike;
using test::PixelAt;
using test::SamePixels;

using TReduceFunction = TBitmap (*)(const TBitmap&, int);

struct TFunction {
    const char* Name;
    TReduceFunction Reduce;
    // Also decides, negated, the second argument of the cut in Counted, and which palette an empty
    // picture gives.
    bool Diffused;
    bool ByVariance;
};

// The flags must agree with the function in their row, since Counted and the expected palettes
// rely on them alone.
const TFunction Functions[] = {
    {"ReduceMedianCut", ReduceMedianCut, false, false},
    {"ReduceMedianCutVariance", ReduceMedianCutVariance, false, true},
    {"ReduceMedianCutDiffusion", ReduceMedianCutDiffusion, true, false},
    {"ReduceMedianCutVarianceDiffusion", ReduceMedianCutVarianceDiffusion, true, true},
};

// Repeats the counting and cutting for one row of the table. Diffusion can produce colours the
// source never had, so its cuts pass false to let every cell take part; the plain cuts look up
// source colours only and pass true.
std::unique_ptr<TMedianCut> Counted(const TBitmap& Source, const TFunction& F, int Depth) {
    auto M = std::make_unique<TMedianCut>();
    for (int Y = 0; Y < Source.Height(); ++Y)
        for (int X = 0; X < Source.Width(); ++X)
            M->AddColor(PixelAt(Source, X, Y));
    if (F.ByVariance)
        M->ReduceColorsByVariance(Depth, !F.Diffused);
    else
        M->ReduceColors(Depth, !F.Diffused);
    return M;
}

TEST(MedianCutReduce, OneColourSource) {
    const TPixelTriple Color{30, 140, 220};
    for (const TFunction& F : Functions) {
        const TBitmap Result = F.Reduce(Flat(11, 7, Color), 8);
        ASSERT_EQ(Result.PixelFormat(), pf8bit) << F.Name;
        ASSERT_EQ(Result.Width(), 11);
        ASSERT_EQ(Result.Height(), 7);
        const auto Palette = Result.Palette().Entries();
        const int First = Result.ScanLine(0)[0];
        ASSERT_LT(First, int(Palette.size()));
        // The triple is blue, green, red and the palette entry starts with red, so {30, 140, 220}
        // is expected as {220, 140, 30, 0}.
        EXPECT_EQ(Palette[std::size_t(First)], (TPaletteEntry{220, 140, 30, 0})) << F.Name;
        // With every cell taking part, boxes without pixels make entries too.
        EXPECT_EQ(Palette.size() > 1, F.Diffused) << F.Name;
        // The entry equals the colour exactly, so diffusion has no error to spread and the index
        // stays the same across the picture.
        for (int Y = 0; Y < 7; ++Y)
            for (int X = 0; X < 11; ++X)
                EXPECT_EQ(Result.ScanLine(Y)[X], First) << F.Name;
    }
}

TEST(MedianCutReduce, DepthZeroIsTheWeightedMean) {
    // Three quarters (0, 0, 0) and a quarter (255, 255, 255): 63.75 truncates to 63.
    const TBitmap Source = test::MakePicture(4, 4, [](int X, int) {
        return X == 0 ? TPixelTriple{255, 255, 255} : TPixelTriple{0, 0, 0};
    });
    // Only the plain cuts, because the diffusing ones also let cells without pixels take part.
    for (TReduceFunction Reduce : {ReduceMedianCut, ReduceMedianCutVariance}) {
        const TBitmap Result = Reduce(Source, 0);
        ASSERT_EQ(Result.Palette().Count(), 1);
        EXPECT_EQ(Result.Palette().Entries()[0], (TPaletteEntry{63, 63, 63, 0}));
        for (int Y = 0; Y < 4; ++Y)
            for (int X = 0; X < 4; ++X)
                EXPECT_EQ(Result.ScanLine(Y)[X], 0);
    }
}

TEST(MedianCutReduce, SourceWithoutPixels) {
    for (const TFunction& F : Functions)
        for (auto [W, H] : {std::pair{0, 0}, std::pair{0, 3}, std::pair{5, 0}}) {
            const TBitmap Result = F.Reduce(TBitmap(W, H, pf24bit), 8);
            EXPECT_EQ(Result.PixelFormat(), pf8bit);
            EXPECT_EQ(Result.Width(), W);
            EXPECT_EQ(Result.Height(), H);
            ASSERT_EQ(Result.Palette().Count(), 1) << F.Name;
            // The plain cuts make no entry and carry one black entry instead; the diffusion
            // cuts make one from the centres of all cells.
            const TPaletteEntry Expected =
                F.Diffused ? TPaletteEntry{128, 128, 128, 0} : TPaletteEntry{0, 0, 0, 0};
            EXPECT_EQ(Result.Palette().Entries()[0], Expected) << F.Name;
        }
}

TEST(MedianCutReduce, BrokenPreconditionsAreAssertions) {
    const TBitmap Good = Flat(3, 3, TPixelTriple{1, 2, 3});
    for (const TFunction& F : Functions) {
        std::string DepthMessage;
        // Depth 8 is accepted elsewhere in these tests, so 9 is the first value past the upper
        // end.
        for (int Depth : {-1, 9, 1000}) {
            try {
                (void)F.Reduce(Good, Depth);
                ADD_FAILURE() << F.Name << " took Depth " << Depth;
            } catch (const EAssertionFailed& E) {
                // Searching backwards from position 0 can match only at the start, so this is a
                // prefix test.
                EXPECT_EQ(E.Message().rfind("Assertion failure (Reduce, line ", 0), 0u);
                // Too deep is refused by the very assertion that refuses negative.
                if (DepthMessage.empty()) DepthMessage = E.Message();
                // The message carries a line number, so equal texts mean the same assertion. The
                // first depth, -1, sets the text that 9 and 1000 are compared with.
                EXPECT_EQ(E.Message(), DepthMessage);
            }
        }
        for (TPixelFormat Format : {pf8bit, pf32bit, pf16bit}) {
            try {
                (void)F.Reduce(TBitmap(3, 3, Format), 8);
                ADD_FAILURE() << F.Name << " took format " << int(Format);
            } catch (const EAssertionFailed& E) {
                // The depth here is a valid 8, so the refusal must come from a different assertion
                // than the one for depth.
                EXPECT_NE(E.Message(), DepthMessage);
            }
        }
    }
}

// Every function against its steps done one by one through the public pieces: count,
// reduce, then either look each pixel up, or diffuse with the general filter and the
// adapter and look each diffused colour up. The sizes cover rows done in pairs and a last
// row alone, and the narrowest pictures.
TEST(MedianCutReduce, MatchesTheStepsDoneOneByOne) {
    for (auto [W, H] : {std::pair{53, 31}, std::pair{52, 30}, std::pair{1, 7}, std::pair{2, 4},
                        std::pair{3, 3}, std::pair{17, 1}}) {
        const TBitmap Source = PhotoLike(W, H, std::uint32_t(W * 7 + H));
        const TBitmap Before = Source;
        for (const TFunction& F : Functions)
            for (int Depth : {3, 8}) {
                const TBitmap Result = F.Reduce(Source, Depth);
                const auto M = Counted(Source, F, Depth);
                // Stops the test on unequal counts, which keeps the entry-by-entry comparison
                // below within both palettes.
                ASSERT_EQ(Result.Palette().Count(), M->ColorCount());
                const HPALETTE Palette = M->MakePalette();
                for (int K = 0; K < Palette.Count(); ++K)
                    EXPECT_EQ(Result.Palette().Entries()[std::size_t(K)],
                              Palette.Entries()[std::size_t(K)]);
                // Plain cuts look up the source's own pixels; for diffusing ones this copy is
                // replaced by the filter's output, whose pixels are already palette colours.
                // Looking such a colour up must lead back to the index of its entry.
                TBitmap Mapped = Source;
                if (F.Diffused) {
                    TMedianCutQuantizeColor Q(*M);
                    Mapped = BitmapFilter(Source, DiffuseError, &Q);
                }
                // Counted rather than expected one by one, so a broken 53 x 31 picture reports one
                // failure and not up to 1643.
                int Mismatches = 0;
                for (int Y = 0; Y < H; ++Y)
                    for (int X = 0; X < W; ++X)
                        Mismatches +=
                            Result.ScanLine(Y)[X] != M->GetColorIndex(PixelAt(Mapped, X, Y));
                EXPECT_EQ(Mismatches, 0) << F.Name << " Depth " << Depth << ", " << W << " x " << H;
                // At most 8 entries for depth 3 and 256 for depth 8, the most a pf8bit index can
                // address.
                EXPECT_LE(Result.Palette().Count(), 1 << Depth);
            }
        EXPECT_TRUE(SamePixels(Source, Before));
        // Equal pixels alone would also pass if a call had made Source detach into its own copy;
        // shared pixels rule that out.
        EXPECT_TRUE(Source.SharesPixelsWith(Before));
    }
}

TEST(MedianCutQuantizeColor, ReturnsTheEntryOfTheColoursBox) {
    TMedianCut M;
    M.AddColor(TPixelTriple{0, 0, 0});
    M.AddColor(TPixelTriple{200, 10, 250});
    // With false every cell takes part, so colours that were never added, such as {77, 77, 77},
    // can be looked up below as well.
    M.ReduceColors(8, false);
    TMedianCutQuantizeColor Q(M);
    for (TPixelTriple C : {TPixelTriple{0, 0, 0}, TPixelTriple{200, 10, 250},
                           TPixelTriple{77, 77, 77}, TPixelTriple{255, 255, 255}}) {
        const TPaletteEntry E = M.Colors()[M.GetColorIndex(C)];
        EXPECT_EQ(Q.Quantize(C), (TPixelTriple{E.peBlue, E.peGreen, E.peRed}));
    }
    // An added colour comes back exactly, so its entry is not blended with the other added colour
    // or with empty cells.
    EXPECT_EQ(Q.Quantize(TPixelTriple{200, 10, 250}), (TPixelTriple{200, 10, 250}));
}

} // namespace
} // namespace mirel
