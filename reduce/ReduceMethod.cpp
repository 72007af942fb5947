#include "ReduceMethod.h"

#include "MedianCutReduce.h"
#include "Octree.h"
#include "StaticColor.h"

namespace mirel {
namespace {

// Octree to 256 colours; median cut, median cut splitting by variance, and both with error
// diffusion, all 8 levels deep (up to 256 boxes); the fixed palette with error diffusion.
constexpr TReduceMethodInfo Methods[] = {
    {TReduceMethod::Octree, "octree", [](const TBitmap& S) { return ReduceOctree(S, 256); }},
    {TReduceMethod::MedianCut, "mediancut", [](const TBitmap& S) { return ReduceMedianCut(S, 8); }},
    {TReduceMethod::MedianCutVariance, "mediancut-variance",
     [](const TBitmap& S) { return ReduceMedianCutVariance(S, 8); }},
    {TReduceMethod::MedianCutDiffusion, "mediancut-diffusion",
     [](const TBitmap& S) { return ReduceMedianCutDiffusion(S, 8); }},
    {TReduceMethod::MedianCutVarianceDiffusion, "mediancut-variance-diffusion",
     [](const TBitmap& S) { return ReduceMedianCutVarianceDiffusion(S, 8); }},
    {TReduceMethod::StaticColor, "static", [](const TBitmap& S) { return ReduceStaticColor(S); }},
};

} // namespace

std::span<const TReduceMethodInfo> ReduceMethods() {
    return Methods;
}

const TReduceMethodInfo* FindReduceMethod(unsigned Number) {
    return Number < std::size(Methods) ? &Methods[Number] : nullptr;
}

} // namespace mirel
