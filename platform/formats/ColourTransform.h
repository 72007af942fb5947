// TColourTransform: shown pixels converted from a picture's ICC profile to the screen's, with
// littleCMS. The view, not the picture, pays for it: the pixels stay as stored, only what is on
// screen is converted.
//
// A transform is made once per pair of profiles and kept (the last few pairs), so a slider step
// or a scroll costs the conversion of the visible pixels alone; littleCMS precalculates the
// 8-bit conversion when it makes the transform (a device link or joined curves and matrix), so
// each pixel costs a few table lookups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mirel {

class TColourTransform {
public:
    using TProfile = std::shared_ptr<const std::vector<std::uint8_t>>;

    // The transform from the Picture's profile to the Screen's (null or empty: sRGB). Null
    // when there is nothing to convert: the picture has no profile, its profile is the
    // screen's, or either profile is not an RGB profile littleCMS can read (shown as stored).
    static std::shared_ptr<const TColourTransform> For(const TProfile& Picture,
                                                       const TProfile& Screen);

    TColourTransform(const TColourTransform&) = delete;
    TColourTransform& operator=(const TColourTransform&) = delete;
    ~TColourTransform();

    // Count 0xFFRRGGBB pixels (QImage::Format_RGB32) converted in place; the top byte is kept.
    void Apply(std::uint32_t* Pixels, std::size_t Count) const;

private:
    explicit TColourTransform(void* Transform) : FTransform(Transform) {}
    void* FTransform;
};

} // namespace mirel
