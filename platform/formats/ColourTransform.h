// TColourTransform: shown pixels converted from a picture's ICC profile to the screen's, with
// littleCMS. The view, not the picture, pays for it: the pixels stay as stored, only what is on
// screen is converted.
//
// A transform is made once per pair of profiles and kept (the last few pairs), so a slider step
// or a scroll costs the conversion of the visible pixels alone. Making it asks littleCMS for the
// conversion once and keeps it as tables for our own kernels (ColourKernels.h): when both
// profiles are matrix/shaper profiles, their curves and the matrix between their primaries;
// otherwise the conversion sampled on a lattice and interpolated. Each pixel then costs a few
// table lookups and multiplications instead of a trip through littleCMS's general pipeline.
#pragma once

#include "ColourKernels.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mirel {

class TColourTransform {
public:
    using TProfile = std::shared_ptr<const std::vector<std::uint8_t>>;
    enum class TMethod { MatrixShaper, Cube };

    // The transform from the Picture's profile to the Screen's (null or empty: sRGB). Null
    // when there is nothing to convert: the picture has no profile, its profile is the
    // screen's, or either profile is not an RGB profile littleCMS can read (shown as stored).
    static std::shared_ptr<const TColourTransform> For(const TProfile& Picture,
                                                       const TProfile& Screen);
    // A transform made anew by the given method, for tests and benchmarks; null as For is, and
    // for MatrixShaper also when the pair is not two matrix/shaper profiles.
    static std::shared_ptr<const TColourTransform> Make(const TProfile& Picture,
                                                        const TProfile& Screen, TMethod Method);

    TColourTransform(const TColourTransform&) = delete;
    TColourTransform& operator=(const TColourTransform&) = delete;
    ~TColourTransform();

    TMethod Method() const { return FMethod; }
    // Count 0xFFRRGGBB pixels (QImage::Format_RGB32) converted in place; the top byte is kept.
    void Apply(std::uint32_t* Pixels, std::size_t Count) const;
    // The same with the given kernel, which must be available.
    void ApplyWith(TColourKernel Kernel, std::uint32_t* Pixels, std::size_t Count) const;

    // The conversion of pixels whose channel bytes go through a tone table first, made once for
    // the rows of a drawing: the table is composed into what the kernels read per byte, so a
    // pixel costs the conversion alone and gives the word the table then Apply would give.
    // It refers to the transform, which must outlive it.
    class TToned {
    public:
        // Count pixels of a 24-bit row (blue, green, red bytes) at From as 0xFFRRGGBB words
        // at To (in one pass for matrix/shaper tables).
        void Convert24(const std::uint8_t* From, std::uint32_t* To, std::size_t Count) const;
        // Count 0xFFRRGGBB words in place; the top byte is kept.
        void Apply(std::uint32_t* Pixels, std::size_t Count) const;
        // The same with the given kernel, which must be available.
        void Convert24With(TColourKernel Kernel, const std::uint8_t* From, std::uint32_t* To,
                           std::size_t Count) const;
        void ApplyWith(TColourKernel Kernel, std::uint32_t* Pixels, std::size_t Count) const;

    private:
        friend class TColourTransform;
        explicit TToned(const TColourTransform& Transform) : FTransform(&Transform) {}
        const TColourTransform* FTransform;
        std::unique_ptr<TLightTables> FLight;
        std::unique_ptr<std::array<std::uint32_t, 256>> FAxis;
    };
    // Tone: the new value of each of the 256 byte values; null for none.
    TToned Toned(const std::uint8_t* Tone) const;

private:
    TColourTransform() = default;
    TMethod FMethod = TMethod::Cube;
    std::unique_ptr<TMatrixShaperTables> FMatrixShaper;
    std::unique_ptr<TColourCube> FCube;
};

} // namespace mirel
