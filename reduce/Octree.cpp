#include "reduce/Octree.h"

#include "platform/base/Exceptions.h"

#include <algorithm>
#include <memory>
#include <new>

namespace mirel {
namespace {

constexpr int LeafDepth = 6;
// The first block holds what small pictures need; the second the rest of the most nodes the
// tree can hold: one pixel makes at most 6 nodes before the limit is checked.
constexpr std::size_t FirstBlockNodes = 2048;
constexpr std::size_t LastBlockNodes = std::size_t(TOctree::MaxNodeCount) + 6 - FirstBlockNodes;

int ChildIndexOf(std::uint8_t Blue, std::uint8_t Green, std::uint8_t Red, int Depth) {
    const int Shift = 7 - Depth;
    return (Red >> Shift & 1) << 2 | (Green >> Shift & 1) << 1 | (Blue >> Shift & 1);
}

} // namespace

// --- TOctreeNode --------------------------------------------------------------------------

TOctreeNode::TOctreeNode(TOctree& AOwner, TOctreeNode* AParent, int ADepth, std::uint32_t ACell)
    : FDepth(std::uint8_t(ADepth)), FCell(ACell), Owner(&AOwner), Parent(AParent) {
    ++Owner->NodeCount;
    if (Parent != nullptr) ++Parent->ChildCount;
}

void TOctreeNode::Destroy() {
    --Owner->NodeCount;
    if (Leaf) --Owner->LeafCount;
    if (Parent != nullptr) {
        --Parent->ChildCount;
        if (Leaf) --Parent->LeafChildCount;
    }
    for (TOctreeNode* Child : Children)
        if (Child != nullptr) Child->Destroy();
    Owner->FreeNode(this);
}

void TOctreeNode::SetLeaf(bool Value) {
    Leaf = Value;
    if (!Value) return;
    ++Owner->LeafCount;
    if (Parent != nullptr) ++Parent->LeafChildCount;
    Owner->ClaimCells(this);
}

TColor TOctreeNode::AverageColor() const {
    if (PixelCount <= 0) return clBlack;
    return RGB(std::uint8_t(SumRed / PixelCount), std::uint8_t(SumGreen / PixelCount),
               std::uint8_t(SumBlue / PixelCount));
}

bool TOctreeNode::Walk(TOctreeNodeVisitor& Visitor, int Depth) {
    for (TOctreeNode* Child : Children)
        if (Child != nullptr && !Child->Walk(Visitor, Depth + 1)) return false;
    bool Continue = true;
    Visitor.Visit(*this, Depth, Continue);
    return Continue;
}

int TOctreeNode::GetColorIndex(int Depth, TPixelTriple Color) const {
    const TOctreeNode* Node = this;
    while (!Node->Leaf) {
        const TOctreeNode* Child =
            Node->Children[std::size_t(ChildIndexOf(Color.Blue, Color.Green, Color.Red, Depth))];
        // A colour that was never added may end where no node is.
        Assert(Child != nullptr, "Reduce");
        Node = Child;
        ++Depth;
    }
    return Node->ColorIndex;
}

void TOctreeNode::Collapse() {
    Assert(!Leaf && ChildCount == LeafChildCount, "Reduce");
    for (TOctreeNode*& Child : Children) {
        if (Child == nullptr) continue;
        Child->Destroy();
        Child = nullptr;
    }
    SetLeaf(true);
}

// --- Visitors -------------------------------------------------------------------------------

void TTrimNodeVisitor::Visit(TOctreeNode& Node, int, bool&) {
    if (!Node.Leaf && Node.PixelCount <= Node.Owner->Threshold &&
        Node.ChildCount == Node.LeafChildCount)
        Node.Collapse();
}

void TGetMinForkPixels::Visit(TOctreeNode& Node, int, bool&) {
    if (!Node.Leaf && Node.ChildCount == Node.LeafChildCount &&
        Node.PixelCount < Node.Owner->Threshold)
        Node.Owner->Threshold = Node.PixelCount;
}

void TCountSmallForkNodes::Visit(TOctreeNode& Node, int, bool&) {
    if (Node.Leaf) return;
    TOctree& Tree = *Node.Owner;
    const std::int64_t P = Node.PixelCount;
    const std::int64_t T = Tree.Threshold;
    if (P <= T + 2) Tree.SmallForkCount2 += P - 1;
    if (P <= T + 4) Tree.SmallForkCount4 += P - 1;
    if (P <= T + 8) Tree.SmallForkCount8 += P - 1;
}

void TColorIndexVisitor::Visit(TOctreeNode& Node, int, bool&) {
    if (!Node.Leaf) return;
    Node.ColorIndex = Node.Owner->NextIndex++;
}

void TGetColorEntry::Visit(TOctreeNode& Node, int, bool&) {
    if (!Node.Leaf) return;
    TOctree& Tree = *Node.Owner;
    const TColor C = Node.AverageColor();
    Tree.LogPalette.palPalEntry[std::size_t(Tree.NextIndex)] =
        TPaletteEntry{GetRValue(C), GetGValue(C), GetBValue(C), 0};
    ++Tree.NextIndex;
}

// --- TOctree --------------------------------------------------------------------------------

TOctree::TOctree() {
    LogPalette.palVersion = 0x300;
    LogPalette.palNumEntries = 0;
    LogPalette.palPalEntry.resize(256);
    FCellLeaf.assign(CellCount, nullptr);
    FCellSums.assign(CellCount, TCellSum{0, 0, 0, 0});
    Root = MakeNode(nullptr, 0);
}

// The nodes hold nothing to release; their blocks go with the tree.
TOctree::~TOctree() = default;

TOctreeNode* TOctree::MakeNode(TOctreeNode* Parent, int ChildIndex) {
    int Depth = 0;
    std::uint32_t Cell = 0;
    if (Parent != nullptr) {
        Depth = Parent->FDepth + 1;
        Cell = Parent->FCell | std::uint32_t(ChildIndex) << 3 * (LeafDepth - Depth);
    }
    void* Place;
    if (!FFreeNodes.empty()) {
        Place = FFreeNodes.back();
        FFreeNodes.pop_back();
    } else {
        if (FBlockNext == FBlockEnd) {
            const std::size_t Nodes = FBlocks.empty() ? FirstBlockNodes : LastBlockNodes;
            // Storage only: each node is constructed in place when it is made.
            FBlocks.push_back(
                std::make_unique_for_overwrite<std::byte[]>((Nodes + 1) * sizeof(TOctreeNode)));
            void* First = FBlocks.back().get();
            std::size_t Room = (Nodes + 1) * sizeof(TOctreeNode);
            FBlockNext = static_cast<TOctreeNode*>(
                std::align(alignof(TOctreeNode), Nodes * sizeof(TOctreeNode), First, Room));
            FBlockEnd = FBlockNext + Nodes;
        }
        Place = FBlockNext++;
    }
    return new (Place) TOctreeNode(*this, Parent, Depth, Cell);
}

void TOctree::FreeNode(TOctreeNode* Node) {
    FFreeNodes.push_back(Node);
}

void TOctree::ClaimCells(TOctreeNode* Leaf) {
    const std::uint32_t Cells = 1u << 3 * (LeafDepth - Leaf->FDepth);
    std::fill_n(FCellLeaf.begin() + Leaf->FCell, Cells, Leaf);
    for (std::uint32_t Cell = Leaf->FCell; Cell < Leaf->FCell + Cells; ++Cell)
        FCellSums[Cell].Count |= KnownCell;
}

void TOctree::AddColor(TPixelTriple Color) {
    const std::uint8_t Pixel[3] = {Color.Blue, Color.Green, Color.Red};
    AddPixels(Pixel, 1);
}

void TOctree::AddPixels(const std::uint8_t* Pixels, int Count) {
    if (Count <= 0) return;
    while (Count > 0) {
        // A trim on the way empties the records too; this count only ever overstates.
        if (FPendingPixels >= MaxPendingPixels) {
            MoveCellSums();
            FPendingPixels = 0;
        }
        const int Part = std::min(Count, MaxPendingPixels - FPendingPixels);
        FPendingPixels += Part;
        for (int X = 0; X < Part; ++X) {
            const std::uint8_t* P = Pixels + std::size_t(X) * 3;
            // The record of a pixel a few ahead is fetched while this one is counted: in a
            // picture of many colours the records are met in no order the cache could guess.
            if (X + 16 < Part) __builtin_prefetch(&FCellSums[CellOf(P + 48)], 1);
            TCellSum& Sum = FCellSums[CellOf(P)];
            if (Sum.Count == 0) {
                AddNewColor(P);
                continue;
            }
            ++Sum.Count;
            Sum.Red += P[2];
            Sum.Green += P[1];
            Sum.Blue += P[0];
        }
        Pixels += std::size_t(Part) * 3;
        Count -= Part;
    }
    FSettled = false;
}

// A colour whose cell has no leaf yet: its path is completed down to depth 6. Only here do
// nodes appear, so only here can the tree pass its limit.
void TOctree::AddNewColor(const std::uint8_t* P) {
    TOctreeNode* Node = Root;
    int Depth = 0;
    while (!Node->Leaf) {
        const int I = ChildIndexOf(P[0], P[1], P[2], Depth);
        TOctreeNode*& Child = Node->Children[std::size_t(I)];
        if (Child == nullptr) {
            Child = MakeNode(Node, I);
            if (Depth == LeafDepth - 1) Child->SetLeaf(true);
        }
        Node = Child;
        ++Depth;
    }
    TCellSum& Sum = FCellSums[CellOf(P)];
    ++Sum.Count;
    Sum.Red += P[2];
    Sum.Green += P[1];
    Sum.Blue += P[0];
    if (NodeCount > MaxNodeCount) TrimWhileFilling();
}

// Passes with thresholds 1, 2, ... k leave the tree that the single pass k leaves, so the
// smallest k that brings the tree down to TrimmedNodeCount is found from the inner nodes'
// pixel counts, and only the nodes that pass collapses are touched. A pass with threshold k
// removes the children of every inner node of at most k pixels.
void TOctree::TrimWhileFilling() {
    SettleCounts();
    OrderBranches();
    std::int64_t Left = NodeCount;
    std::size_t End = 0;
    Threshold = 1;
    while (Left > TrimmedNodeCount && End < FBranches.size()) {
        Threshold = std::max(FBranches[End].Node->PixelCount, 1);
        for (; End < FBranches.size() && FBranches[End].Node->PixelCount <= Threshold; ++End)
            Left -= FBranches[End].Node->ChildCount;
    }
    for (std::size_t I = 0; I < End; ++I)
        FBranches[I].Node->Collapse();
    ++Threshold;
}

void TOctree::SettleCounts() {
    if (FSettled) return;
    MoveCellSums();
    FSettled = true;
}

// Each cell's pixels go into its leaf and every node above it, as AddColor would have
// counted them one by one. Cells in number order follow the walk order, so the nodes above
// the cells form one open path at a time: each of them gathers its cells' sums and passes
// them on to its parent when the cells leave it, and every node is written once.
void TOctree::MoveCellSums() {
    struct TDelta {
        std::int64_t Count = 0, Red = 0, Green = 0, Blue = 0;
    };
    std::array<TOctreeNode*, LeafDepth> Open{};
    std::array<TDelta, LeafDepth> Delta{};
    int Deepest = -1; // Open[0 .. Deepest] is the open path from the root
    auto Close = [&](int Depth) {
        TOctreeNode& Node = *Open[std::size_t(Depth)];
        TDelta& D = Delta[std::size_t(Depth)];
        Node.PixelCount += std::int32_t(D.Count);
        Node.SumRed += D.Red;
        Node.SumGreen += D.Green;
        Node.SumBlue += D.Blue;
        if (Depth > 0) {
            TDelta& Up = Delta[std::size_t(Depth - 1)];
            Up.Count += D.Count;
            Up.Red += D.Red;
            Up.Green += D.Green;
            Up.Blue += D.Blue;
        }
        D = TDelta{};
    };
    for (std::uint32_t Cell = 0; Cell < std::uint32_t(CellCount); ++Cell) {
        TCellSum& Sum = FCellSums[Cell];
        const std::uint32_t Count = Sum.Count & ~KnownCell;
        if (Count == 0) continue;
        TOctreeNode& Leaf = *FCellLeaf[Cell];
        Leaf.PixelCount += std::int32_t(Count);
        Leaf.SumRed += Sum.Red;
        Leaf.SumGreen += Sum.Green;
        Leaf.SumBlue += Sum.Blue;

        const int Above = Leaf.FDepth - 1; // depth of the leaf's parent
        auto Holds = [Cell](const TOctreeNode& Node) {
            return Cell >> 3 * (LeafDepth - Node.FDepth) ==
                   Node.FCell >> 3 * (LeafDepth - Node.FDepth);
        };
        while (Deepest >= 0 && (Deepest > Above || !Holds(*Open[std::size_t(Deepest)])))
            Close(Deepest--);
        for (; Deepest < Above; ++Deepest) {
            const int Depth = Deepest + 1;
            Open[std::size_t(Depth)] =
                Depth == 0
                    ? Root
                    : Open[std::size_t(Depth - 1)]->Children[Cell >> 3 * (LeafDepth - Depth) & 7];
        }
        if (Above >= 0) {
            TDelta& D = Delta[std::size_t(Above)];
            D.Count += Count;
            D.Red += Sum.Red;
            D.Green += Sum.Green;
            D.Blue += Sum.Blue;
        }
        Sum = TCellSum{KnownCell, 0, 0, 0};
    }
    while (Deepest >= 0)
        Close(Deepest--);
}

void TOctree::OrderBranches() {
    FBranches.clear();
    // Depth-first by hand: the tree is shallow, the stack holds at most 7 * 8 nodes.
    std::array<TOctreeNode*, 64> Stack;
    std::size_t Top = 0;
    Stack[Top++] = Root;
    while (Top > 0) {
        TOctreeNode* Node = Stack[--Top];
        if (Node->Leaf) continue;
        FBranches.push_back(
            {std::uint64_t(Node->PixelCount) << 3 | std::uint64_t(7 - Node->FDepth), Node});
        // A fork's children are all leaves: no need to look at them.
        if (Node->ChildCount == Node->LeafChildCount) continue;
        for (TOctreeNode* Child : Node->Children)
            if (Child != nullptr && !Child->Leaf) Stack[Top++] = Child;
    }
    std::sort(FBranches.begin(), FBranches.end(),
              [](const TBranch& A, const TBranch& B) { return A.Order < B.Order; });
}

// Each pass collapses the ordered inner nodes up to its threshold, deepest first among equal
// counts, which is what the post-order walk of TTrimNodeVisitor collapses. The first inner
// node left is then a fork of the fewest pixels, and the inner nodes within 8 pixels of it
// follow it: the same measures that walks with TGetMinForkPixels and TCountSmallForkNodes
// take.
void TOctree::ReduceColors(int ColorCount) {
    // A tree always keeps one leaf once it has pixels: fewer would never be reached.
    Assert(ColorCount >= 1, "Reduce");
    SettleCounts();
    OrderBranches();
    Threshold = 1;
    std::size_t Next = 0;
    while (LeafCount > ColorCount) {
        for (; Next < FBranches.size() && FBranches[Next].Node->PixelCount <= Threshold; ++Next)
            FBranches[Next].Node->Collapse();

        Threshold = Next < FBranches.size() ? FBranches[Next].Node->PixelCount : NoForkThreshold;

        SmallForkCount2 = SmallForkCount4 = SmallForkCount8 = 0;
        const std::int64_t T = Threshold;
        for (std::size_t I = Next; I < FBranches.size(); ++I) {
            const std::int64_t P = FBranches[I].Node->PixelCount;
            if (P > T + 8) break;
            if (P <= T + 2) SmallForkCount2 += P - 1;
            if (P <= T + 4) SmallForkCount4 += P - 1;
            SmallForkCount8 += P - 1;
        }

        const std::int64_t Surplus = std::int64_t(NodeCount) - ColorCount;
        if (SmallForkCount8 < Surplus)
            Threshold += 8;
        else if (SmallForkCount4 < Surplus)
            Threshold += 4;
        else if (SmallForkCount2 < Surplus)
            Threshold += 2;
    }
    FBranches.clear();

    NextIndex = 0;
    TColorIndexVisitor Numbering;
    Root->Walk(Numbering, 0);
    MakeIndexTable();
}

int TOctree::GetColorIndex(TPixelTriple Color) const {
    return Root->GetColorIndex(0, Color);
}

void TOctree::MakeIndexTable() {
    FCellIndex.resize(CellCount);
    for (int Cell = 0; Cell < CellCount; ++Cell) {
        const TOctreeNode* Leaf = FCellLeaf[Cell];
        FCellIndex[std::size_t(Cell)] = Leaf != nullptr ? std::uint8_t(Leaf->ColorIndex) : 0;
    }
}

void TOctree::GetColorIndexes(const std::uint8_t* Pixels, int Count, std::uint8_t* Indexes) const {
    Assert(!FCellIndex.empty(), "Reduce");
    const std::uint8_t* Table = FCellIndex.data();
    for (int X = 0; X < Count; ++X)
        Indexes[X] = Table[CellOf(Pixels + std::size_t(X) * 3)];
}

HPALETTE TOctree::MakePalette() {
    // The record has room for 256 entries.
    Assert(LeafCount <= 256, "Reduce");
    SettleCounts();
    NextIndex = 0;
    LogPalette.palVersion = 0x300;
    LogPalette.palNumEntries = std::uint16_t(LeafCount);
    TGetColorEntry Entries;
    Root->Walk(Entries, 0);
    return CreatePalette(LogPalette);
}

// --- ReduceOctree ---------------------------------------------------------------------------

TBitmap ReduceOctree(const TBitmap& Source, int ColorCount) {
    Assert(ColorCount >= 2 && ColorCount <= 256, "Reduce");
    Assert(Source.PixelFormat() == pf24bit, "Reduce");
    const int Width = Source.Width();
    const int Height = Source.Height();
    if (Width == 0 || Height == 0) {
        // No leaf, so no colour to make a palette of; a palette needs an entry.
        TBitmap Empty(Width, Height, pf8bit, TUninitialized{});
        Empty.SetPalette(HPALETTE(std::vector<TPaletteEntry>(1)));
        return Empty;
    }

    TOctree Tree;
    for (int Y = 0; Y < Height; ++Y)
        Tree.AddPixels(Source.ScanLine(Y), Width);
    Tree.ReduceColors(ColorCount);

    TBitmap Result(Width, Height, pf8bit, TUninitialized{});
    Result.SetPalette(Tree.MakePalette());
    for (int Y = 0; Y < Height; ++Y)
        Tree.GetColorIndexes(Source.ScanLine(Y), Width, Result.ScanLine(Y));
    return Result;
}

} // namespace mirel
