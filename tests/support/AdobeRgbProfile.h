// A profile that is not sRGB, made with littleCMS for tests and benchmarks: Adobe RGB (1998)'s
// primaries, D65 white and its 2.2 gamma (563/256), described as "Test Adobe RGB".
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace mirel::test {

// An RGB profile of these primaries and white with one gamma curve for the three channels.
inline std::vector<std::uint8_t> MakeRgbProfile(const cmsCIExyY& White,
                                                const cmsCIExyYTRIPLE& Primaries, double Gamma,
                                                const char* Description) {
    cmsToneCurve* Curve = cmsBuildGamma(nullptr, Gamma);
    cmsToneCurve* Curves[3] = {Curve, Curve, Curve};
    cmsHPROFILE P = cmsCreateRGBProfile(&White, &Primaries, Curves);
    cmsMLU* Text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(Text, "en", "US", Description);
    cmsWriteTag(P, cmsSigProfileDescriptionTag, Text);
    cmsMLUfree(Text);
    cmsUInt32Number Size = 0;
    cmsSaveProfileToMem(P, nullptr, &Size);
    std::vector<std::uint8_t> Bytes(Size);
    cmsSaveProfileToMem(P, Bytes.data(), &Size);
    cmsCloseProfile(P);
    cmsFreeToneCurve(Curve);
    return Bytes;
}

inline std::vector<std::uint8_t> MakeAdobeRgbProfile() {
    cmsCIExyY White;
    cmsWhitePointFromTemp(&White, 6504);
    return MakeRgbProfile(White, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, 2.19921875,
                          "Test Adobe RGB");
}

// Made once: its header holds the time it was made.
inline const std::vector<std::uint8_t>& AdobeRgbProfile() {
    static const std::vector<std::uint8_t> Profile = MakeAdobeRgbProfile();
    return Profile;
}

} // namespace mirel::test
