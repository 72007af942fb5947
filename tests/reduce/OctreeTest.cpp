/*
 * Runs ReduceOctree and a simple model octree over the same pictures and demands equal palettes
 * and an equal index for each pixel. The model takes pixels through Add, folds leaves into their
 * parents in Reduce, and only then answers IndexOf, because colour indexes are given out at the
 * end of Reduce. Small pictures with results worked out by hand check the quantiser without the
 * model. Other tests drive TOctree directly to watch its node counts, and cover pictures without
 * pixels and refused arguments.
 */
#include "reduce/Octree.h"

#include "ReduceFixtures.h"

#include "platform/base/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace mirel {
namespace {

using test::MakePicture;

// The octree the plain way: every pixel counted in every node of its path, trimming pass
// after pass with thresholds 1, 2, 3, ..., and three walks of the whole tree between two
// passes of the reduction. The quantiser must give exactly what this gives.
class TPlainOctree {
public:
    // PixelCount and the sums cover the node's whole subtree, so a node can become a leaf without
    // gathering anything from its children. ChildCount and LeafChildCount must stay in step with
    // Children: their equality marks an inner node as ready to fold.
    struct TNode {
        bool Leaf = false;
        TNode* Parent = nullptr;
        std::unique_ptr<TNode> Children[8];
        std::int64_t PixelCount = 0, Red = 0, Green = 0, Blue = 0;
        int ColorIndex = 0, ChildCount = 0, LeafChildCount = 0;
    };

    TPlainOctree() { Root = Make(nullptr); }

    // The top six bits of each channel choose the path, 0x80 at the root down to 0x04 at depth 5,
    // so an untrimmed leaf is a cell of 4 x 4 x 4 colours. A leaf made by trimming ends the
    // descent earlier, and no children grow below it again.
    void Add(TPixelTriple C) {
        TNode* N = Root.get();
        for (int D = 0;; ++D) {
            ++N->PixelCount;
            N->Red += C.Red;
            N->Green += C.Green;
            N->Blue += C.Blue;
            if (N->Leaf) break;
            auto& Child = N->Children[Index(C, D)];
            if (!Child) {
                Child = Make(N);
                if (D == 5) SetLeaf(*Child);
            }
            N = Child.get();
        }
        // Trimming stops at 99000 nodes, not just under the limit. A pixel adds at most six nodes,
        // so at least 167 more pixels fit before the next trim.
        if (NodeCount > 100000)
            for (Threshold = 1; NodeCount > 99000; ++Threshold)
                Walk(*Root, &TPlainOctree::Trim);
    }

    // After the first pass Threshold is at least the pixel count of the smallest fork, an inner
    // node whose children are all leaves. Each later pass therefore folds at least one fork, which
    // is what brings the loop to its end.
    void Reduce(int N) {
        for (Threshold = 1; LeafCount > N;) {
            Walk(*Root, &TPlainOctree::Trim);
            Threshold = 999999999;
            Walk(*Root, [](TPlainOctree& T, TNode& X) {
                if (!X.Leaf && X.ChildCount == X.LeafChildCount && X.PixelCount < T.Threshold)
                    T.Threshold = X.PixelCount;
            });
            // These sums take in all inner nodes up to the limit, not just forks. Folding a node
            // of P pixels removes at most P - 1 leaves, and nested nodes are each counted, so the
            // sums are estimates.
            Small2 = Small4 = Small8 = 0;
            Walk(*Root, [](TPlainOctree& T, TNode& X) {
                if (X.Leaf) return;
                if (X.PixelCount <= T.Threshold + 2) T.Small2 += X.PixelCount - 1;
                if (X.PixelCount <= T.Threshold + 4) T.Small4 += X.PixelCount - 1;
                if (X.PixelCount <= T.Threshold + 8) T.Small8 += X.PixelCount - 1;
            });
            const std::int64_t Surplus = NodeCount - N;
            // The widest step whose estimate stays below the surplus wins. In the case "single
            // pixels go first" the first pass leaves 11 nodes, so with N = 4 the surplus is 7. The
            // smallest fork has 2 pixels and the sums are 5, 9 and 9, so only the step of 2
            // qualifies. Threshold 4 then folds the black branch but not the root with its 5
            // pixels.
            Threshold += Small8 < Surplus ? 8 : Small4 < Surplus ? 4 : Small2 < Surplus ? 2 : 0;
        }
        // Indexes follow the walk, so palette order is child order. The divisions never meet a
        // zero count, since nodes below the root are made only on the path of a pixel being
        // counted.
        Walk(*Root, [](TPlainOctree& T, TNode& X) {
            if (X.Leaf) {
                X.ColorIndex = T.Next++;
                T.Palette.push_back({std::uint8_t(X.Red / X.PixelCount),
                                     std::uint8_t(X.Green / X.PixelCount),
                                     std::uint8_t(X.Blue / X.PixelCount), 0});
            }
        });
    }

    // Valid only after Reduce and only for colours that were added: another colour may lead to a
    // child that does not exist.
    int IndexOf(TPixelTriple C) const {
        const TNode* N = Root.get();
        for (int D = 0; !N->Leaf; ++D)
            N = N->Children[Index(C, D)].get();
        return N->ColorIndex;
    }

    std::unique_ptr<TNode> Root;
    int NodeCount = 0, LeafCount = 0, Next = 0;
    std::int64_t Threshold = 0, Small2 = 0, Small4 = 0, Small8 = 0;
    std::vector<TPaletteEntry> Palette;

private:
    // Red weighs 4, green 2 and blue 1, so at depth 0 the colour (200, 0, 0) goes to child 4.
    static int Index(TPixelTriple C, int D) {
        const int M = 0x80 >> D;
        return (C.Red & M ? 4 : 0) + (C.Green & M ? 2 : 0) + (C.Blue & M ? 1 : 0);
    }
    std::unique_ptr<TNode> Make(TNode* Parent) {
        auto N = std::make_unique<TNode>();
        N->Parent = Parent;
        ++NodeCount;
        if (Parent) ++Parent->ChildCount;
        return N;
    }
    void SetLeaf(TNode& N) {
        N.Leaf = true;
        ++LeafCount;
        if (N.Parent) ++N.Parent->LeafChildCount;
    }
    // Must not be called on the root, as Parent is used unchecked. The node is released last
    // because its Leaf flag and Parent are still needed to correct the counts.
    void Free(std::unique_ptr<TNode>& N) {
        for (auto& C : N->Children)
            if (C) Free(C);
        --NodeCount;
        if (N->Leaf) --LeafCount;
        --N->Parent->ChildCount;
        if (N->Leaf) --N->Parent->LeafChildCount;
        N.reset();
    }
    // Freeing the children takes both child counts of X to 0, and SetLeaf then raises the parent's
    // LeafChildCount, so the parent may fold later in the same walk.
    static void Trim(TPlainOctree& T, TNode& X) {
        if (X.Leaf || X.PixelCount > T.Threshold || X.ChildCount != X.LeafChildCount) return;
        for (auto& C : X.Children)
            if (C) T.Free(C);
        T.SetLeaf(X);
    }
    // Children come before their node, which lets folding climb several levels in one pass. Visit
    // may free the children of X, because the loop over them has ended by then.
    template <class TVisit> void Walk(TNode& X, TVisit Visit) {
        for (auto& C : X.Children)
            if (C) Walk(*C, Visit);
        Visit(*this, X);
    }
};

std::vector<TPaletteEntry> EntriesOf(const TBitmap& B) {
    auto E = B.Palette().Entries();
    return {E.begin(), E.end()};
}

// Reduces Source both ways and compares palettes and every pixel.
void ExpectSameAsPlain(const TBitmap& Source, int ColorCount) {
    TPlainOctree Plain;
    // Row order matters: once the node limit is passed, what is trimmed depends on the pixels seen
    // so far.
    for (int Y = 0; Y < Source.Height(); ++Y)
        for (int X = 0; X < Source.Width(); ++X)
            Plain.Add(test::PixelAt(Source, X, Y));
    Plain.Reduce(ColorCount);

    const TBitmap Before = Source;
    TBitmap Result = ReduceOctree(Source, ColorCount);
    ASSERT_EQ(Result.PixelFormat(), pf8bit);
    ASSERT_EQ(Result.Width(), Source.Width());
    ASSERT_EQ(Result.Height(), Source.Height());
    ASSERT_EQ(EntriesOf(Result), Plain.Palette);
    EXPECT_LE(Plain.Palette.size(), std::size_t(ColorCount));
    int Mismatches = 0;
    for (int Y = 0; Y < Source.Height(); ++Y)
        for (int X = 0; X < Source.Width(); ++X)
            Mismatches += Result.ScanLine(Y)[X] != Plain.IndexOf(test::PixelAt(Source, X, Y));
    EXPECT_EQ(Mismatches, 0);
    EXPECT_TRUE(test::SamePixels(Source, Before));
}

std::uint32_t NextRandom(std::uint32_t& State) {
    // The unsigned arithmetic wraps modulo 2^32. The low byte is dropped because the low bits of
    // such a generator repeat after short periods, and 24 bits remain for three channels.
    State = State * 1664525u + 1013904223u;
    return State >> 8;
}

// Random colours, each repeated along the row a random 1 to 4 times, on enough pixels to
// pass the node limit many times over with varied counts in the nodes.
TBitmap ManyColors(int Width, int Height) {
    // The fixed seed gives the same picture on each call. Left counts the repeats still due: 0
    // draws a new colour, and a drawn 3 returns that colour for three more pixels.
    std::uint32_t State = 7;
    TPixelTriple Color;
    int Left = 0;
    return MakePicture(Width, Height, [&](int, int) {
        if (Left-- == 0) {
            const std::uint32_t R = NextRandom(State);
            Color = {std::uint8_t(R), std::uint8_t(R >> 8), std::uint8_t(R >> 16)};
            Left = int(NextRandom(State) % 4);
        }
        return Color;
    });
}

TEST(ReduceOctree, SameAsPlainOctree) {
    const TBitmap Photo = test::PhotoLike(160, 120);
    for (int N : {2, 3, 16, 100, 256}) {
        SCOPED_TRACE(N);
        ExpectSameAsPlain(Photo, N);
    }
}

TEST(ReduceOctree, SameAsPlainOctreeWhenTrimmedWhileFilling) {
    const TBitmap Many = ManyColors(600, 400);
    for (int N : {7, 256}) {
        SCOPED_TRACE(N);
        ExpectSameAsPlain(Many, N);
    }
}

TEST(ReduceOctree, NodeLimitHoldsWhileFilling) {
    const TBitmap Many = ManyColors(600, 400);
    TOctree Tree;
    std::int32_t Most = 0;
    for (int Y = 0; Y < Many.Height(); ++Y) {
        for (int X = 0; X < Many.Width(); ++X) {
            Tree.AddColor(test::PixelAt(Many, X, Y));
            Most = std::max(Most, Tree.NodeCount);
        }
    }
    EXPECT_LE(Most, TOctree::MaxNodeCount);
    // Without this lower bound a picture too small to fill the tree would pass as well.
    EXPECT_GT(Most, TOctree::TrimmedNodeCount);
}

struct TSmallCase {
    const char* Name;
    std::vector<TPixelTriple> Pixels; // one row
    int ColorCount;
    std::vector<TPaletteEntry> Palette;
    std::vector<std::uint8_t> Indexes;
};

TPixelTriple Rgb(int R, int G, int B) {
    return TPixelTriple{std::uint8_t(B), std::uint8_t(G), std::uint8_t(R)};
}
TPaletteEntry Entry(int R, int G, int B) {
    return TPaletteEntry{std::uint8_t(R), std::uint8_t(G), std::uint8_t(B), 0};
}

TEST(ReduceOctree, SmallPictures) {
    // In "root collapses" each channel sums to 255 over 4 pixels, giving 63. In the truncated mean
    // 3 / 2 gives 1, as 0 and 3 differ only in bits the tree ignores.
    const TSmallCase Cases[] = {
        {"one colour",
         std::vector<TPixelTriple>(5, Rgb(10, 200, 30)),
         256,
         {Entry(10, 200, 30)},
         {0, 0, 0, 0, 0}},
        {"one cell, truncated mean", {Rgb(0, 0, 0), Rgb(3, 3, 3)}, 256, {Entry(1, 1, 1)}, {0, 0}},
        {"root collapses",
         {Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)},
         2,
         {Entry(63, 63, 63)},
         {0, 0, 0, 0}},
        // Leaves in walk order: blue is child 1, green child 2, red child 4.
        {"cells in walk order",
         {Rgb(200, 0, 0), Rgb(0, 0, 200), Rgb(0, 200, 0), Rgb(0, 0, 0), Rgb(0, 0, 201)},
         4,
         {Entry(0, 0, 0), Entry(0, 0, 200), Entry(0, 200, 0), Entry(200, 0, 0)},
         {3, 1, 2, 0, 1}},
        // Three single pixels collapse to the root's children; the pair of pixels sharing
        // the black corner stays apart from them.
        {"single pixels go first",
         {Rgb(0, 0, 0), Rgb(0, 0, 4), Rgb(255, 255, 255), Rgb(255, 0, 0), Rgb(0, 255, 0)},
         4,
         {Entry(0, 0, 2), Entry(0, 255, 0), Entry(255, 0, 0), Entry(255, 255, 255)},
         {0, 0, 3, 2, 1}},
    };
    for (const TSmallCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TBitmap Source = MakePicture(int(C.Pixels.size()), 1,
                                           [&](int X, int) { return C.Pixels[std::size_t(X)]; });
        const TBitmap Result = ReduceOctree(Source, C.ColorCount);
        EXPECT_EQ(EntriesOf(Result), C.Palette);
        EXPECT_EQ(
            std::vector<std::uint8_t>(Result.ScanLine(0), Result.ScanLine(0) + Source.Width()),
            C.Indexes);
    }
}

// The measuring steps between two collapse passes, by walks of the whole tree; ReduceColors
// takes the same measures from its ordered inner nodes.
void GetMinForkPixels(TOctree& Tree) {
    Tree.SettleCounts();
    Tree.Threshold = TOctree::NoForkThreshold;
    TGetMinForkPixels Visitor;
    Tree.Root->Walk(Visitor, 0);
}

void CountSmallForkNodes(TOctree& Tree) {
    Tree.SettleCounts();
    Tree.SmallForkCount2 = Tree.SmallForkCount4 = Tree.SmallForkCount8 = 0;
    TCountSmallForkNodes Visitor;
    Tree.Root->Walk(Visitor, 0);
}

// The four primaries with N = 2, step by step through the measuring walks.
TEST(Octree, WorkedExampleStepByStep) {
    TOctree Tree;
    const TPixelTriple Colors[] = {Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)};
    for (TPixelTriple C : Colors)
        Tree.AddColor(C);
    Tree.SettleCounts();
    // The root plus four separate paths of six nodes each.
    EXPECT_EQ(Tree.NodeCount, 25);
    EXPECT_EQ(Tree.LeafCount, 4);
    EXPECT_EQ(Tree.Root->PixelCount, 4);
    EXPECT_EQ(Tree.Root->SumRed, 255);

    // Each path holds one pixel, so it folds up to a leaf directly below the root, which has 4
    // pixels and stays.
    Tree.Threshold = 1;
    TTrimNodeVisitor Trim;
    Tree.Root->Walk(Trim, 0);
    EXPECT_EQ(Tree.NodeCount, 5);
    EXPECT_EQ(Tree.LeafCount, 4);
    EXPECT_EQ(Tree.Root->LeafChildCount, 4);

    GetMinForkPixels(Tree);
    EXPECT_EQ(Tree.Threshold, 4);
    CountSmallForkNodes(Tree);
    // Only the root is an inner node now, and it adds 4 - 1 to each sum. The surplus is 5 - 2 = 3,
    // no sum is below it, and Threshold stays at 4, enough to fold the root.
    EXPECT_EQ(Tree.SmallForkCount2, 3);
    EXPECT_EQ(Tree.SmallForkCount4, 3);
    EXPECT_EQ(Tree.SmallForkCount8, 3);

    Tree.ReduceColors(2);
    EXPECT_EQ(Tree.NodeCount, 1);
    EXPECT_EQ(Tree.LeafCount, 1);
    for (TPixelTriple C : Colors)
        EXPECT_EQ(Tree.GetColorIndex(C), 0);
    const HPALETTE Palette = Tree.MakePalette();
    EXPECT_EQ(std::vector<TPaletteEntry>(Palette.Entries().begin(), Palette.Entries().end()),
              std::vector<TPaletteEntry>{Entry(63, 63, 63)});
    EXPECT_EQ(Tree.LogPalette.palVersion, 0x300);
}

TEST(ReduceOctree, PictureWithoutPixels) {
    for (auto [W, H] : {std::pair{0, 0}, std::pair{5, 0}, std::pair{0, 3}}) {
        SCOPED_TRACE(testing::Message() << W << " x " << H);
        const TBitmap Result = ReduceOctree(TBitmap(W, H, pf24bit), 256);
        EXPECT_EQ(Result.PixelFormat(), pf8bit);
        EXPECT_EQ(Result.Width(), W);
        EXPECT_EQ(Result.Height(), H);
        // Even without pixels the palette has one black entry.
        EXPECT_EQ(EntriesOf(Result), std::vector<TPaletteEntry>{Entry(0, 0, 0)});
    }
}

TEST(ReduceOctree, BrokenPreconditions) {
    const TBitmap Good(4, 4, pf24bit);
    // The message names the line of the failed check, so comparing messages tells which
    // precondition was refused.
    auto MessageOf = [](const TBitmap& Source, int N) -> std::string {
        try {
            ReduceOctree(Source, N);
        } catch (const EAssertionFailed& E) {
            return E.Message();
        }
        return "no failure";
    };
    const std::string CountFailure = MessageOf(Good, 1);
    EXPECT_NE(CountFailure.find("Assertion failure (Reduce, line"), std::string::npos);
    EXPECT_EQ(MessageOf(Good, 257), CountFailure);
    // The count is checked before the source.
    EXPECT_EQ(MessageOf(TBitmap(4, 4, pf8bit), 1), CountFailure);
    for (TPixelFormat F : {pf8bit, pf32bit, pf16bit}) {
        const std::string FormatFailure = MessageOf(TBitmap(4, 4, F), 256);
        EXPECT_NE(FormatFailure.find("Assertion failure (Reduce, line"), std::string::npos);
        EXPECT_NE(FormatFailure, CountFailure);
    }
}

} // namespace
} // namespace mirel
