// Counting, scaling and drawing the histogram graph.
#include "ComponentTestUtil.h"

#include "component/Histogram.h"
#include "platform/formats/JpegImage.h"
#include "platform/metafile/Metafile.h"

#include <gtest/gtest.h>

#include <random>

namespace mirel {
namespace {

using test::TEventLog;

const TPixelTriple Face{GetBValue(clBtnFace), GetGValue(clBtnFace), GetRValue(clBtnFace)};
const TPixelTriple BluePen{255, 0, 0}, LimePen{0, 255, 0}, RedPen{0, 0, 255};

TBitmap Uniform(int W, int H, TPixelTriple C) {
    return test::MakeBitmap24(W, H, [&](int, int) { return C; });
}

// How many pixels of the rectangle [X0, X1) x [Y0, Y1) have colour C.
int CountColour(const TBitmap& B, int X0, int Y0, int X1, int Y1, TPixelTriple C) {
    int N = 0;
    for (int Y = Y0; Y < Y1; ++Y)
        for (int X = X0; X < X1; ++X)
            N += test::PixelAt(B, X, Y) == C;
    return N;
}

TBitmap Graph(TTovelImage& Image, int Scale, int Shift, int MaxPercent) {
    TBitmap Target;
    Image.Histogram(Target, Scale, Shift, MaxPercent);
    return Target;
}

TEST(HistogramCounting, MatchesAPlainCountOnRandomPictures) {
    std::mt19937 Rng(29);
    for (int Round = 0; Round < 40; ++Round) {
        const int W = 1 + int(Rng() % 30), H = 1 + int(Rng() % 5);
        const TBitmap B = test::RandomBitmap(W, H, pf24bit, Rng);
        TLevelCounts Plain;
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X) {
                const TPixelTriple P = test::PixelAt(B, X, Y);
                ++Plain.Blue[P.Blue];
                ++Plain.Green[P.Green];
                ++Plain.Red[P.Red];
            }
        const TLevelCounts Counts = CountLevels(B);
        ASSERT_EQ(Counts.Blue, Plain.Blue);
        ASSERT_EQ(Counts.Green, Plain.Green);
        ASSERT_EQ(Counts.Red, Plain.Red);
    }
}

TEST(HistogramScaling, AutomaticAndGivenScales) {
    struct TCase {
        int Percent; // the largest bin, in percent
        int MaxPercentIn, MaxPercentOut;
    };
    const TCase Cases[] = {{7, 0, 20}, {40, 0, 40},  {41, 0, 60},    {100, 0, 100}, {20, 0, 20},
                           {1, 0, 20}, {50, 35, 36}, {50, 100, 100}, {50, 1, 2},    {50, 99, 100}};
    for (const auto& C : Cases) {
        // 10,000 pixels: Percent % of them at blue level 0, the rest spread thinly (below 1 %
        // a level); green and red at levels of less than 1 % each.
        TLevelCounts Counts;
        Counts.Blue[0] = std::uint32_t(C.Percent * 100);
        std::uint32_t Rest = std::uint32_t(10000 - C.Percent * 100);
        for (std::size_t V = 1; Rest > 0; V = V % 255 + 1, --Rest)
            ++Counts.Blue[V];
        for (std::size_t V = 0; V < 256; ++V)
            Counts.Green[V] = Counts.Red[V] = 39;
        const THistogramGraph G = MakeHistogramGraph(Counts, 10000, 1, 0, C.MaxPercentIn);
        EXPECT_EQ(G.MaxPercent, C.MaxPercentOut) << C.Percent << " " << C.MaxPercentIn;
        EXPECT_TRUE(G.HasCurves);
        EXPECT_EQ(G.Blue[0], C.Percent);
    }
}

TEST(HistogramScaling, BinsAndPercentages) {
    TLevelCounts Counts;
    Counts.Blue[5] = 3;
    Counts.Blue[6] = 4; // bin 1 of Shift 2 holds 7
    Counts.Green[255] = 10;
    Counts.Red[128] = 3;
    const THistogramGraph G = MakeHistogramGraph(Counts, 10, 2, 2, 0);
    EXPECT_EQ(G.Bins, 64);
    EXPECT_EQ(G.Scale, 2);
    ASSERT_EQ(G.Blue.size(), 64u);
    EXPECT_EQ(G.Blue[1], 70);
    EXPECT_EQ(G.Green[63], 100);
    EXPECT_EQ(G.Red[32], 30);
    EXPECT_EQ(G.MaxPercent, 100);
}

TEST(HistogramScaling, BigPicturesDoNotOverflow) {
    // 30,000,000 pixels of one level: count * 100 does not fit in 32 bits.
    TLevelCounts Counts;
    Counts.Blue[7] = Counts.Green[7] = Counts.Red[7] = 30000000;
    const THistogramGraph G = MakeHistogramGraph(Counts, 30000000, 1, 0, 0);
    EXPECT_EQ(G.Blue[7], 100);
    EXPECT_EQ(G.MaxPercent, 100);
    // 2^28 pixels, the largest picture, split in three bins.
    TLevelCounts Split;
    Split.Red[0] = 89478485;
    Split.Red[1] = 89478485;
    Split.Red[2] = 89478486;
    const THistogramGraph S = MakeHistogramGraph(Split, 268435456, 1, 0, 0);
    EXPECT_EQ(S.Red[0], 33);
    EXPECT_EQ(S.MaxPercent, 40);
}

TEST(HistogramScaling, NoPixelsOrAZeroScaleGiveTheEmptyGraph) {
    TLevelCounts Counts;
    EXPECT_FALSE(MakeHistogramGraph(Counts, 0, 1, 2, 0).HasCurves);
    EXPECT_FALSE(MakeHistogramGraph(Counts, 0, 1, 2, 50).HasCurves);
    // 1000 pixels over 256 levels: every bin below 1 %.
    for (int V = 0; V < 256; ++V)
        Counts.Blue[std::size_t(V)] = Counts.Green[std::size_t(V)] = Counts.Red[std::size_t(V)] = 3;
    const THistogramGraph G = MakeHistogramGraph(Counts, 768, 1, 0, 0);
    EXPECT_EQ(G.MaxPercent, 0);
    EXPECT_FALSE(G.HasCurves);
}

TEST(HistogramScaling, OneColourPicture) {
    // Red 10, green 200, blue 255 with 64 bins: bins 2, 50 and 63 hold 100 %.
    const TLevelCounts Counts = CountLevels(Uniform(100, 100, TPixelTriple{255, 200, 10}));
    const THistogramGraph G = MakeHistogramGraph(Counts, 10000, 1, 2, 0);
    ASSERT_EQ(G.Bins, 64);
    for (std::size_t K = 0; K < 64; ++K) {
        EXPECT_EQ(G.Red[K], K == 2 ? 100 : 0);
        EXPECT_EQ(G.Green[K], K == 50 ? 100 : 0);
        EXPECT_EQ(G.Blue[K], K == 63 ? 100 : 0);
    }
    EXPECT_EQ(G.MaxPercent, 100);
    EXPECT_TRUE(G.HasCurves);
}

TEST(HistogramGraph, OneColourPicture) {
    TTovelImage Image;
    test::SetPictureBitmap(Image, Uniform(100, 100, TPixelTriple{255, 200, 10}));
    TEventLog Log;
    Log.Attach(Image);
    const TBitmap G = Graph(Image, 1, 2, 0);
    EXPECT_TRUE(Log.Events.empty());
    EXPECT_EQ(Image.Kind(), "");
    ASSERT_EQ(G.Width(), 286);
    ASSERT_EQ(G.Height(), 175);
    // Spikes at x = 17 + 4k: red bin 2 (x 25), green bin 50 (x 217), blue bin 63 (x 269); each
    // line climbs from the previous point at y 159 to y 9 and back.
    EXPECT_GT(CountColour(G, 21, 10, 30, 150, RedPen), 100);
    EXPECT_GT(CountColour(G, 213, 10, 222, 150, LimePen), 100);
    EXPECT_GT(CountColour(G, 265, 10, 271, 150, BluePen), 100);
    // Nothing else rises above the frame's bottom line.
    EXPECT_EQ(CountColour(G, 40, 10, 200, 158, Face), 160 * 148);
    // The half-scale label (50) is drawn.
    EXPECT_LT(CountColour(G, 273, 87, 286, 97, Face), 10 * 13);
}

TEST(HistogramGraph, AMetafileTargetRecordsTheSameGraph) {
    // The graph recorded into a metafile plays back as the graph drawn on a bitmap: the
    // component cannot tell the canvases apart, and neither can the user.
    TTovelImage Image;
    test::SetPictureBitmap(Image, Uniform(100, 100, TPixelTriple{255, 200, 10}));
    TMetafile M;
    Image.Histogram(M, 2, 2, 0);
    ASSERT_EQ(M.Width(), 572);
    ASSERT_EQ(M.Height(), 350);
    EXPECT_EQ(M.Inch(), 1);
    const TBitmap Drawn = Graph(Image, 2, 2, 0);
    const TBitmap Played = DrawnBitmap(M);
    int Different = 0;
    for (int Y = 0; Y < 350; ++Y)
        for (int X = 0; X < 572; ++X)
            Different += !(test::PixelAt(Played, X, Y) == test::PixelAt(Drawn, X, Y));
    EXPECT_EQ(Different, 0);
}

TEST(HistogramGraph, ScaleMultipliesTheSize) {
    TTovelImage Image;
    test::SetPictureBitmap(Image, Uniform(3, 3, TPixelTriple{1, 2, 3}));
    for (int Scale = 1; Scale <= 5; ++Scale) {
        TBitmap G;
        Image.Histogram(G, Scale, 2, 0);
        EXPECT_EQ(G.Width(), 286 * Scale);
        EXPECT_EQ(G.Height(), 175 * Scale);
        EXPECT_EQ(G.Canvas().Font.Size(), 8 * Scale);
    }
}

TEST(HistogramGraph, TheFirstPointOfEachBinWidth) {
    // Every level 0: all three spikes in bin 0, red drawn last, from (x0, 9) down.
    struct TCase {
        int Scale, Shift, X0;
    };
    for (const auto& C :
         {TCase{1, 0, 15}, TCase{2, 0, 15}, TCase{1, 2, 17}, TCase{3, 3, 19}, TCase{1, 1, 16}}) {
        TTovelImage Image;
        test::SetPictureBitmap(Image, Uniform(4, 4, TPixelTriple{0, 0, 0}));
        const TBitmap G = Graph(Image, C.Scale, C.Shift, 0);
        EXPECT_EQ(test::PixelAt(G, C.X0 * C.Scale, 9 * C.Scale), RedPen) << C.Shift;
        EXPECT_EQ(test::PixelAt(G, C.X0 * C.Scale - 1, 9 * C.Scale), Face) << C.Shift;
    }
}

TEST(HistogramGraph, WithoutAPictureOnlyTheFrame) {
    TTovelImage Image;
    const TBitmap Empty = Graph(Image, 2, 2, 0);
    ASSERT_EQ(Empty.Width(), 572);
    // No half-scale number, but the "%".
    EXPECT_EQ(CountColour(Empty, 546, 174, 572, 194, Face), 26 * 20);
    EXPECT_LT(CountColour(Empty, 546, 194, 572, 222, Face), 26 * 28);
    // No curves; the frame in black.
    EXPECT_EQ(CountColour(Empty, 40, 24, 500, 316, Face), 460 * 292);
    EXPECT_EQ(test::PixelAt(Empty, 30, 100), (TPixelTriple{0, 0, 0}));
    EXPECT_EQ(test::PixelAt(Empty, 300, 318), (TPixelTriple{0, 0, 0}));
}

TEST(HistogramGraph, NoPixelsAndAZeroScaleDrawTheEmptyGraph) {
    TTovelImage Nothing;
    const TBitmap Expected = Graph(Nothing, 1, 0, 0);
    TTovelImage Image;
    test::SetPictureBitmap(Image, TBitmap());
    EXPECT_TRUE(test::SamePicture(Graph(Image, 1, 0, 0), Expected));
    EXPECT_TRUE(test::SamePicture(Graph(Image, 1, 0, 50), Expected));
    // 256 x 4, every level equally often: each bin 0.39 %.
    test::SetPictureBitmap(
        Image, test::MakeBitmap24(256, 4, [](int X, int) {
            return TPixelTriple{std::uint8_t(X), std::uint8_t(X), std::uint8_t(X)};
        }));
    EXPECT_TRUE(test::SamePicture(Graph(Image, 1, 0, 0), Expected));
}

TEST(HistogramGraph, RefusedArgumentsLeaveTheTargetAlone) {
    TTovelImage Image;
    test::SetPictureBitmap(Image, Uniform(3, 3, TPixelTriple{1, 2, 3}));
    struct TCase {
        int Scale, Shift, MaxPercent;
    };
    for (const auto& C : {TCase{0, 2, 0}, TCase{6, 2, 0}, TCase{1, 4, 0}, TCase{1, -1, 0},
                          TCase{1, 2, 101}, TCase{1, 2, -1}}) {
        TBitmap Target = Uniform(7, 5, TPixelTriple{9, 8, 7});
        const TBitmap Before = Target;
        Image.Histogram(Target, C.Scale, C.Shift, C.MaxPercent);
        EXPECT_TRUE(Target.SharesPixelsWith(Before));
    }
    TJPEGImage Jpeg;
    Jpeg.Assign(Uniform(8, 8, TPixelTriple{1, 2, 3}));
    Image.Histogram(Jpeg, 1, 2, 0);
    EXPECT_EQ(Jpeg.Width(), 8);
}

TEST(HistogramGraph, OtherFormatsAndGraphicsAreCountedIn24Bits) {
    // An 8-bit picture and a JPEG of one grey give the same graph as the 24-bit picture.
    const TBitmap Grey = Uniform(16, 16, TPixelTriple{128, 128, 128});
    TTovelImage Image;
    test::SetPictureBitmap(Image, Grey);
    const TBitmap Expected = Graph(Image, 1, 2, 0);
    TBitmap Eight = Grey;
    Eight.SetPixelFormat(pf8bit);
    test::SetPictureBitmap(Image, Eight);
    EXPECT_TRUE(test::SamePicture(Graph(Image, 1, 2, 0), Expected));
    TJPEGImage Jpeg;
    Jpeg.Assign(Grey);
    Image.Picture().SetGraphic(&Jpeg);
    EXPECT_TRUE(test::SamePicture(Graph(Image, 1, 2, 0), Expected));
}

TEST(HistogramGraph, AnEightBitTargetIsDrawnInItsFormat) {
    TTovelImage Image;
    test::SetPictureBitmap(Image, Uniform(4, 4, TPixelTriple{0, 0, 0}));
    TBitmap Target(1, 1, pf8bit);
    Image.Histogram(Target, 1, 2, 0);
    EXPECT_EQ(Target.PixelFormat(), pf8bit);
    EXPECT_EQ(Target.Width(), 286);
}

} // namespace
} // namespace mirel
