// The view's colour conversion: its tables and kernels against littleCMS's own conversion, and
// every kernel this processor runs against the plain one.
#include "platform/formats/ColourTransform.h"

#include "tests/support/TestProfiles.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace mirel {
namespace {

using TProfile = TColourTransform::TProfile;

TProfile Shared(std::vector<std::uint8_t> Bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(Bytes));
}

// Every colour whose channels are each 0 .. 16 or a step of 7 above: the dark corner, where
// curves are steepest, closely, and the rest of the cube evenly.
std::vector<std::uint32_t> Sample() {
    std::vector<std::uint32_t> Levels;
    for (std::uint32_t V = 0; V <= 16; ++V)
        Levels.push_back(V);
    for (std::uint32_t V = 23; V < 255; V += 7)
        Levels.push_back(V);
    Levels.push_back(255);
    std::vector<std::uint32_t> Colours;
    for (std::uint32_t R : Levels)
        for (std::uint32_t G : Levels)
            for (std::uint32_t B : Levels)
                Colours.push_back(0xFF000000u | (R << 16) | (G << 8) | B);
    return Colours;
}

// littleCMS's conversion of Colours, unoptimised (its 16-bit pipeline).
std::vector<std::uint32_t> LittleCms(const TProfile& Picture, const TProfile& Screen,
                                     const std::vector<std::uint32_t>& Colours) {
    cmsHPROFILE From = cmsOpenProfileFromMem(Picture->data(), cmsUInt32Number(Picture->size()));
    cmsHPROFILE To = Screen ? cmsOpenProfileFromMem(Screen->data(), cmsUInt32Number(Screen->size()))
                            : cmsCreate_sRGBProfile();
    cmsHTRANSFORM Transform = cmsCreateTransform(From, TYPE_BGRA_8, To, TYPE_BGRA_8,
                                                 INTENT_PERCEPTUAL,
                                                 cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    std::vector<std::uint32_t> Out(Colours.size());
    cmsDoTransform(Transform, Colours.data(), Out.data(), cmsUInt32Number(Colours.size()));
    cmsDeleteTransform(Transform);
    cmsCloseProfile(From);
    cmsCloseProfile(To);
    return Out;
}

// The largest difference of a channel between A and B.
int MaxDifference(const std::vector<std::uint32_t>& A, const std::vector<std::uint32_t>& B) {
    int Max = 0;
    for (std::size_t I = 0; I < A.size(); ++I)
        for (int Shift = 0; Shift < 24; Shift += 8)
            Max = std::max(Max, std::abs(int((A[I] >> Shift) & 0xFF) - int((B[I] >> Shift) & 0xFF)));
    return Max;
}

const std::vector<TColourKernel> Kernels = {TColourKernel::Scalar, TColourKernel::Avx2};

struct TPair {
    const char* Name;
    TProfile Picture, Screen; // a null screen is sRGB
    TColourTransform::TMethod Method;
    int Bound;     // levels from littleCMS, by the method For picks
    int CubeBound; // the same by the lattice
};

std::vector<TPair> Pairs() {
    using enum TColourTransform::TMethod;
    const TProfile Adobe = Shared(test::AdobeRgbProfile());
    const TProfile ProPhoto = Shared(test::ProPhotoLikeProfile());
    const TProfile P3 = Shared(test::DisplayP3LikeProfile());
    const TProfile Gamma18 = Shared(test::Gamma18Profile());
    const TProfile TableP3 = Shared(test::TableP3LikeProfile());
    // The lattice is furthest off near black on a screen whose curve is a plain power (Adobe
    // RGB's), where the light between two of its steps is several levels apart.
    return {{"Adobe to sRGB", Adobe, nullptr, MatrixShaper, 1, 2},
            {"ProPhoto to sRGB", ProPhoto, nullptr, MatrixShaper, 1, 3},
            {"P3 to sRGB", P3, nullptr, MatrixShaper, 1, 2},
            {"gamma 1.8 to sRGB", Gamma18, nullptr, MatrixShaper, 1, 2},
            {"Adobe to a P3 screen", Adobe, P3, MatrixShaper, 1, 2},
            {"gamma 1.8 to a ProPhoto screen", Gamma18, ProPhoto, MatrixShaper, 1, 3},
            {"table P3 to sRGB", TableP3, nullptr, Cube, 2, 2},
            {"table P3 to an Adobe screen", TableP3, Adobe, Cube, 5, 5}};
}

TEST(ColourTransformTest, ConvertsAsLittleCmsDoesWithEveryKernel) {
    const std::vector<std::uint32_t> Colours = Sample();
    for (const TPair& Pair : Pairs()) {
        SCOPED_TRACE(Pair.Name);
        const auto Transform = TColourTransform::For(Pair.Picture, Pair.Screen);
        ASSERT_TRUE(Transform);
        EXPECT_EQ(Transform->Method(), Pair.Method);
        const std::vector<std::uint32_t> Expected = LittleCms(Pair.Picture, Pair.Screen, Colours);
        for (TColourKernel Kernel : Kernels) {
            if (!ColourKernelAvailable(Kernel)) continue;
            SCOPED_TRACE(int(Kernel));
            std::vector<std::uint32_t> Shown = Colours;
            Transform->ApplyWith(Kernel, Shown.data(), Shown.size());
            EXPECT_LE(MaxDifference(Shown, Expected), Pair.Bound);
        }
    }
}

// The lattice serves any pair, the matrix/shaper pairs too.
TEST(ColourTransformTest, CubeOfAnyPairStaysNearLittleCms) {
    const std::vector<std::uint32_t> Colours = Sample();
    for (const TPair& Pair : Pairs()) {
        SCOPED_TRACE(Pair.Name);
        const auto Transform =
            TColourTransform::Make(Pair.Picture, Pair.Screen, TColourTransform::TMethod::Cube);
        ASSERT_TRUE(Transform);
        std::vector<std::uint32_t> Shown = Colours;
        Transform->Apply(Shown.data(), Shown.size());
        EXPECT_LE(MaxDifference(Shown, LittleCms(Pair.Picture, Pair.Screen, Colours)),
                  Pair.CubeBound);
    }
}

// All 2^24 colours, with top bytes of every value, through each kernel: the same words as the
// plain kernel's, top bytes kept; and rows of every length up to two vector steps.
TEST(ColourTransformTest, EveryKernelGivesThePlainKernelsWords) {
    std::vector<std::uint32_t> All(std::size_t(1) << 24);
    for (std::uint32_t I = 0; I < All.size(); ++I)
        All[I] = I | ((I * 2654435761u) & 0xFF000000u);
    const TProfile Adobe = Shared(test::AdobeRgbProfile());
    for (auto Method : {TColourTransform::TMethod::MatrixShaper, TColourTransform::TMethod::Cube}) {
        SCOPED_TRACE(int(Method));
        const auto Transform = TColourTransform::Make(Adobe, nullptr, Method);
        ASSERT_TRUE(Transform);
        std::vector<std::uint32_t> Plain = All;
        Transform->ApplyWith(TColourKernel::Scalar, Plain.data(), Plain.size());
        for (std::size_t I = 0; I < All.size(); ++I)
            ASSERT_EQ(Plain[I] >> 24, All[I] >> 24) << I;
        for (TColourKernel Kernel : Kernels) {
            if (Kernel == TColourKernel::Scalar || !ColourKernelAvailable(Kernel)) continue;
            SCOPED_TRACE(int(Kernel));
            std::vector<std::uint32_t> Wide = All;
            Transform->ApplyWith(Kernel, Wide.data(), Wide.size());
            EXPECT_TRUE(Wide == Plain);
            for (std::size_t Count = 1; Count <= 17; ++Count) {
                std::vector<std::uint32_t> Row(All.begin() + 4096, All.begin() + 4096 + 20);
                Transform->ApplyWith(Kernel, Row.data(), Count);
                EXPECT_TRUE(std::equal(Row.begin(), Row.begin() + long(Count), Plain.begin() + 4096));
                EXPECT_TRUE(std::equal(Row.begin() + long(Count), Row.end(),
                                       All.begin() + 4096 + long(Count)));
            }
        }
    }
}

// A tone table composed into the conversion gives, with each kernel, the words of the table
// applied to the bytes and then the conversion (both methods; all 2^24 colours through a table
// that scrambles every value, every 61st through one that clips and through none): on words in
// place, top bytes kept, and from 24-bit rows, rows of every length up to two vector steps
// writing nothing past their end.
TEST(ColourTransformTest, TonedConversionGivesTheTableThenTheConversion) {
    std::vector<std::uint32_t> All(std::size_t(1) << 24);
    for (std::uint32_t I = 0; I < All.size(); ++I)
        All[I] = I | ((I * 2654435761u) & 0xFF000000u);
    std::vector<std::uint8_t> AllBytes(3 * All.size());
    for (std::size_t I = 0; I < All.size(); ++I)
        for (std::size_t C = 0; C < 3; ++C)
            AllBytes[3 * I + C] = std::uint8_t(All[I] >> (8 * C));
    std::array<std::uint8_t, 256> Bright{}, Scrambled{};
    for (std::uint32_t V = 0; V < 256; ++V) {
        Bright[V] = std::uint8_t(std::min(255u, V * 3 / 2));
        Scrambled[V] = std::uint8_t(V * 167 + 13);
    }
    const TProfile Adobe = Shared(test::AdobeRgbProfile());
    for (auto Method : {TColourTransform::TMethod::MatrixShaper, TColourTransform::TMethod::Cube}) {
        SCOPED_TRACE(int(Method));
        const auto Transform = TColourTransform::Make(Adobe, nullptr, Method);
        ASSERT_TRUE(Transform);
        const std::pair<const std::uint8_t*, std::size_t> Tones[] = {
            {Scrambled.data(), 1}, {Bright.data(), 61}, {nullptr, 61}};
        for (const auto& [Tone, Step] : Tones) {
            SCOPED_TRACE(Tone == Bright.data() ? "bright" : Tone != nullptr ? "scrambled" : "none");
            std::vector<std::uint32_t> Colours;
            std::vector<std::uint8_t> Bytes;
            for (std::size_t I = 0; I < All.size(); I += Step) {
                Colours.push_back(All[I]);
                Bytes.insert(Bytes.end(), AllBytes.begin() + long(3 * I),
                             AllBytes.begin() + long(3 * I + 3));
            }
            const auto Toned = Transform->Toned(Tone);
            for (TColourKernel Kernel : Kernels) {
                if (!ColourKernelAvailable(Kernel)) continue;
                SCOPED_TRACE(int(Kernel));
                std::vector<std::uint32_t> Expected = Colours;
                if (Tone != nullptr)
                    for (std::uint32_t& P : Expected)
                        P = (P & 0xFF000000u) | std::uint32_t(Tone[(P >> 16) & 0xFF]) << 16 |
                            std::uint32_t(Tone[(P >> 8) & 0xFF]) << 8 | Tone[P & 0xFF];
                Transform->ApplyWith(Kernel, Expected.data(), Expected.size());
                std::vector<std::uint32_t> Words = Colours;
                Toned.ApplyWith(Kernel, Words.data(), Words.size());
                EXPECT_TRUE(Words == Expected);
                std::vector<std::uint32_t> Rows(Colours.size());
                Toned.Convert24With(Kernel, Bytes.data(), Rows.data(), Rows.size());
                for (std::uint32_t& P : Expected)
                    P |= 0xFF000000u;
                EXPECT_TRUE(Rows == Expected);
                for (std::size_t Count = 1; Count <= 17; ++Count) {
                    std::vector<std::uint32_t> Row(20, 0x12345678u);
                    Toned.Convert24With(Kernel, Bytes.data() + 3 * 4096, Row.data(), Count);
                    EXPECT_TRUE(std::equal(Row.begin(), Row.begin() + long(Count),
                                           Expected.begin() + 4096));
                    EXPECT_TRUE(std::all_of(Row.begin() + long(Count), Row.end(),
                                            [](std::uint32_t P) { return P == 0x12345678u; }));
                }
            }
        }
    }
}

TEST(ColourTransformTest, NothingToConvert) {
    const TProfile Adobe = Shared(test::AdobeRgbProfile());
    cmsHPROFILE Grey = cmsCreateGrayProfile(cmsD50_xyY(), nullptr);
    const TProfile GreyBytes = Shared(test::SavedProfile(Grey));
    for (const auto& [Name, Picture, Screen] :
         std::vector<std::tuple<std::string, TProfile, TProfile>>{
             {"untagged", nullptr, nullptr},
             {"empty profile", Shared({}), Adobe},
             {"the screen's own profile", Adobe, Shared(test::AdobeRgbProfile())},
             {"a grey profile", GreyBytes, nullptr},
             {"to a grey screen", Adobe, GreyBytes},
             {"garbage", Shared(std::vector<std::uint8_t>(300, 0x5A)), nullptr}}) {
        SCOPED_TRACE(Name);
        EXPECT_FALSE(TColourTransform::For(Picture, Screen));
    }
    // A pair of matrix/shaper profiles has no lattice made for it, and the other way round.
    EXPECT_FALSE(TColourTransform::Make(Shared(test::TableP3LikeProfile()), nullptr,
                                        TColourTransform::TMethod::MatrixShaper));
}

} // namespace
} // namespace mirel
