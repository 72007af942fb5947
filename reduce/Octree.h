// Octree colour quantisation of a 24-bit bitmap into an 8-bit palette bitmap.
//
//   1. Every pixel is added to a colour octree. A node at depth d (0..5) picks its child by
//      bit 7-d of each channel: 4 for red, 2 for green, 1 for blue. Nodes at depth 6 are
//      leaves, so a leaf stands for at most the colours that share the top 6 bits of each
//      channel (a cell). A pixel counts in every node on its path, down to the first leaf.
//   2. Whenever the tree passes 100000 nodes it is trimmed: with thresholds 1, 2, 3, ...
//      every inner node holding at most that many pixels collapses into a leaf that keeps
//      its counts and sums, until at most 99000 nodes remain.
//   3. ReduceColors collapses in passes until at most N leaves remain. The first pass uses
//      threshold 1; each later one the smallest pixel count of a fork node (an inner node
//      whose children are all leaves) raised by 8, 4 or 2, the first of these steps for which
//      the sum of PixelCount - 1 over the inner nodes within the step of that minimum stays
//      below the surplus of nodes over N; by 0 when none does.
//   4. The leaves in walk order (children before parents, lower child index first) get the
//      palette indexes 0, 1, 2, ...; each entry is its leaf's mean colour with every channel
//      truncated (sum / count in integers). Each pixel takes the index of the leaf that holds it.
//
// A collapse pass removes exactly the inner nodes whose pixel count is at most the threshold
// (a child never holds more pixels than its parent), so the tree after passes 1..k is the
// tree after the single pass k, and the result depends only on which nodes fall below the
// threshold. That is what lets the trimming and ReduceColors skip the passes that would
// change nothing the last one does not, and the measures between passes come from the inner
// nodes kept in order of pixel count rather than from walks of the whole tree.
#pragma once

#include "platform/raster/Bitmap.h"
#include "platform/raster/Palette.h"
#include "platform/raster/Types.h"
#include "reduce/BitmapFilter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mirel {

class TOctree;
class TOctreeNodeVisitor;

// 128 bytes on a cache line's boundary: the counts, sums and the link to the parent, which
// settling the counts touches, share the first line; the children fill the second.
class alignas(64) TOctreeNode {
public:
    TOctreeNode(const TOctreeNode&) = delete;
    TOctreeNode& operator=(const TOctreeNode&) = delete;

    bool Leaf = false;

private:
    std::uint8_t FDepth;
    // The node's colours are the cells FCell .. FCell + 8^(6 - depth) - 1 (see TOctree::CellOf).
    std::uint32_t FCell;

public:
    TOctree* Owner;
    TOctreeNode* Parent;
    // While the tree is filling, a pixel is only counted in a small record of its cell;
    // TOctree::SettleCounts moves those into the nodes, before anything reads the counts.
    std::int32_t PixelCount = 0;
    std::int32_t ColorIndex = 0;
    std::int32_t ChildCount = 0;
    std::int32_t LeafChildCount = 0;
    std::int64_t SumRed = 0;
    std::int64_t SumGreen = 0;
    std::int64_t SumBlue = 0;
    std::array<TOctreeNode*, 8> Children{};

    // Only ever made a leaf, never back.
    void SetLeaf(bool Value);
    // The mean colour, each channel truncated; black for a node without pixels.
    TColor AverageColor() const;
    // Post-order: the children in index order, then this node. Returns false as soon as a
    // visit clears Continue.
    bool Walk(TOctreeNodeVisitor& Visitor, int Depth);
    // The ColorIndex of the leaf that holds Color, which must have been added to the tree.
    int GetColorIndex(int Depth, TPixelTriple Color) const;
    // Frees the children, all of which must be leaves, and becomes a leaf.
    void Collapse();

private:
    friend class TOctree;
    TOctreeNode(TOctree& AOwner, TOctreeNode* AParent, int ADepth, std::uint32_t ACell);
    ~TOctreeNode() = default;
    void Destroy();
};
static_assert(sizeof(TOctreeNode) == 128);

class TOctreeNodeVisitor {
public:
    TOctreeNodeVisitor() = default;
    TOctreeNodeVisitor(const TOctreeNodeVisitor&) = default;
    TOctreeNodeVisitor& operator=(const TOctreeNodeVisitor&) = default;
    virtual ~TOctreeNodeVisitor() = default;
    virtual void Visit(TOctreeNode& Node, int Depth, bool& Continue) = 0;
};

// Collapses an inner node of at most Owner's Threshold pixels whose children are all leaves.
class TTrimNodeVisitor final : public TOctreeNodeVisitor {
public:
    void Visit(TOctreeNode& Node, int Depth, bool& Continue) override;
};

// Lowers Owner's Threshold to the pixel count of a fork node below it.
class TGetMinForkPixels final : public TOctreeNodeVisitor {
public:
    void Visit(TOctreeNode& Node, int Depth, bool& Continue) override;
};

// Adds PixelCount - 1 of every inner node within 2, 4 and 8 pixels of Owner's Threshold to
// SmallForkCount2, 4 and 8.
class TCountSmallForkNodes final : public TOctreeNodeVisitor {
public:
    void Visit(TOctreeNode& Node, int Depth, bool& Continue) override;
};

// Numbers the leaves from Owner's NextIndex.
class TColorIndexVisitor final : public TOctreeNodeVisitor {
public:
    void Visit(TOctreeNode& Node, int Depth, bool& Continue) override;
};

// Writes each leaf's mean colour into Owner's LogPalette at NextIndex.
class TGetColorEntry final : public TOctreeNodeVisitor {
public:
    void Visit(TOctreeNode& Node, int Depth, bool& Continue) override;
};

namespace OctreeDetail {

// For each channel (blue, green, red) and value, the bits it contributes to a cell number:
// bit 7 - d of the value, at depth d, goes into the child index of depth d.
constexpr std::array<std::array<std::uint32_t, 256>, 3> MakeCellBits() {
    std::array<std::array<std::uint32_t, 256>, 3> Bits{};
    for (std::size_t Channel = 0; Channel < 3; ++Channel)
        for (std::uint32_t Value = 0; Value < 256; ++Value)
            for (std::uint32_t Depth = 0; Depth < 6; ++Depth)
                if ((Value >> (7 - Depth) & 1) != 0)
                    Bits[Channel][Value] |= 1u << (3 * (5 - Depth) + Channel);
    return Bits;
}

} // namespace OctreeDetail

class TOctree {
public:
    static constexpr std::int32_t MaxNodeCount = 100000;
    static constexpr std::int32_t TrimmedNodeCount = 99000;
    static constexpr std::int32_t NoForkThreshold = 999999999;
    // Cells are the colours that share the top 6 bits of each channel. A cell's number is
    // its path from the root, the child index at depth 0 in the top 3 bits: the cells of any
    // node are one run of numbers, and the cells in number order follow the walk order.
    static constexpr int CellCount = 1 << 18;
    static constexpr std::array<std::array<std::uint32_t, 256>, 3> CellBits =
        OctreeDetail::MakeCellBits();
    static std::uint32_t CellOf(const std::uint8_t* Pixel) {
        return CellBits[2][Pixel[2]] | CellBits[1][Pixel[1]] | CellBits[0][Pixel[0]];
    }

    TOctree();
    ~TOctree();
    TOctree(const TOctree&) = delete;
    TOctree& operator=(const TOctree&) = delete;

    TOctreeNode* Root;
    std::int32_t NodeCount = 0;
    std::int32_t LeafCount = 0;
    TLogPalette LogPalette;
    std::int32_t NextIndex = 0;
    std::int32_t Threshold = 0;
    // 64 bits although a picture of at most MaxPicturePixels pixels keeps them below 2^31.
    std::int64_t SmallForkCount2 = 0;
    std::int64_t SmallForkCount4 = 0;
    std::int64_t SmallForkCount8 = 0;

    // Adds one pixel: counts it on its path, making the nodes it needs, and trims the tree
    // when that takes it past MaxNodeCount.
    void AddColor(TPixelTriple Color);
    // Adds Count pixel triples (blue, green, red) in a row, as AddColor one by one would.
    void AddPixels(const std::uint8_t* Pixels, int Count);
    // Brings every node's counts and sums up to date with the pixels added.
    void SettleCounts();
    // Collapses to at most ColorCount (at least 1) leaves and numbers the leaves.
    void ReduceColors(int ColorCount);
    int GetColorIndex(TPixelTriple Color) const;
    // After ReduceColors: the low byte of GetColorIndex of Count pixel triples in a row.
    void GetColorIndexes(const std::uint8_t* Pixels, int Count, std::uint8_t* Indexes) const;
    // A palette of the leaves' mean colours, in the order of their indexes. The tree must
    // have at most 256 leaves.
    HPALETTE MakePalette();

private:
    friend class TOctreeNode;
    struct TBranch {
        // Pixel count above, 7 - depth below: in this order every inner node comes after
        // all inner nodes beneath it.
        std::uint64_t Order;
        TOctreeNode* Node;
    };

    // The pixels of a cell not yet moved into its leaf. Count's top bit marks a cell that
    // has a leaf, so that one look at the record tells a known cell from a new one; 32-bit
    // sums suffice because the records are emptied at least every MaxPendingPixels pixels.
    struct TCellSum {
        std::uint32_t Count;
        std::uint32_t Red;
        std::uint32_t Green;
        std::uint32_t Blue;
    };
    static constexpr std::uint32_t KnownCell = 0x80000000u;
    static constexpr int MaxPendingPixels = 1 << 24;

    TOctreeNode* MakeNode(TOctreeNode* Parent, int ChildIndex);
    void FreeNode(TOctreeNode* Node);
    void ClaimCells(TOctreeNode* Leaf);
    void AddNewColor(const std::uint8_t* Pixel);
    void TrimWhileFilling();
    void MoveCellSums();
    void OrderBranches();
    void MakeIndexTable();

    // Nodes live in blocks that stay put until the tree goes: a small one first, so that
    // small pictures stay cheap, then one big enough for the most nodes the tree can hold.
    std::vector<std::unique_ptr<std::byte[]>> FBlocks;
    TOctreeNode* FBlockNext = nullptr;
    TOctreeNode* FBlockEnd = nullptr;
    std::vector<TOctreeNode*> FFreeNodes;
    // The leaf that holds each cell's colours, or null while the cell's path is incomplete.
    std::vector<TOctreeNode*> FCellLeaf;
    std::vector<TCellSum> FCellSums;
    int FPendingPixels = 0;
    std::vector<std::uint8_t> FCellIndex;
    bool FSettled = true;
    std::vector<TBranch> FBranches;
};

// A new pf8bit bitmap of Source's size whose palette has at most ColorCount entries (2 to
// 256), each pixel the index of its colour's leaf. Source must be pf24bit; it is only read.
// A Source without pixels gives a bitmap of its size with one black palette entry.
TBitmap ReduceOctree(const TBitmap& Source, int ColorCount);

} // namespace mirel
