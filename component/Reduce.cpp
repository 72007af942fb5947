// Reduce: a bitmap picture of more than 8 bits per pixel becomes an 8-bit palette picture of
// at most 256 colours, by one of six methods of the colour-reduction unit.
//
//   1. Stop unless Method is 0 .. 5.
//   2. Make the bitmap a DIB; stop if its bit count is 8 or less (palette pictures, and an
//      empty bitmap, whose bit count is 0).
//   3. Convert the picture's own bitmap to pf24bit in place: it stays converted even when the
//      reduction then fails.
//   4. The method's reduction of that bitmap becomes the picture.
#include "TovelImage.h"

#include "reduce/MedianCutReduce.h"
#include "reduce/Octree.h"
#include "reduce/StaticColor.h"

#include <array>
#include <memory>

namespace mirel {
namespace {

using TReduction = TBitmap (*)(const TBitmap& Source);

// By method number: octree to 256 colours; median cut, median cut splitting by variance, and
// both with error diffusion, all 8 levels deep; the fixed palette with error diffusion.
constexpr std::array<TReduction, 6> Reductions = {
    [](const TBitmap& S) { return ReduceOctree(S, 256); },
    [](const TBitmap& S) { return ReduceMedianCut(S, 8); },
    [](const TBitmap& S) { return ReduceMedianCutVariance(S, 8); },
    [](const TBitmap& S) { return ReduceMedianCutDiffusion(S, 8); },
    [](const TBitmap& S) { return ReduceMedianCutVarianceDiffusion(S, 8); },
    [](const TBitmap& S) { return ReduceStaticColor(S); },
};

} // namespace

void TTovelImage::Reduce(std::uint8_t Method) {
    Amend("Reduce", [&](TBitmap& B) {
        if (Method >= Reductions.size()) return false;
        B.SetHandleType(bmDIB);
        if (B.BitCount() <= 8) return false;
        B.SetPixelFormat(pf24bit);
        Picture().SetGraphic(std::make_unique<TBitmap>(Reductions[Method](B)));
        return true;
    });
}

} // namespace mirel
