// A profile that is not sRGB, made with littleCMS for tests and benchmarks: Adobe RGB (1998)'s
// primaries, D65 white and its 2.2 gamma (563/256), described as "Test Adobe RGB".
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace mirel::test {

inline std::vector<std::uint8_t> MakeAdobeRgbProfile() {
    cmsCIExyY White;
    cmsWhitePointFromTemp(&White, 6504);
    const cmsCIExyYTRIPLE Primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* Gamma = cmsBuildGamma(nullptr, 2.19921875);
    cmsToneCurve* Curves[3] = {Gamma, Gamma, Gamma};
    cmsHPROFILE P = cmsCreateRGBProfile(&White, &Primaries, Curves);
    cmsMLU* Description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(Description, "en", "US", "Test Adobe RGB");
    cmsWriteTag(P, cmsSigProfileDescriptionTag, Description);
    cmsMLUfree(Description);
    cmsUInt32Number Size = 0;
    cmsSaveProfileToMem(P, nullptr, &Size);
    std::vector<std::uint8_t> Bytes(Size);
    cmsSaveProfileToMem(P, Bytes.data(), &Size);
    cmsCloseProfile(P);
    cmsFreeToneCurve(Gamma);
    return Bytes;
}

// Made once: its header holds the time it was made.
inline const std::vector<std::uint8_t>& AdobeRgbProfile() {
    static const std::vector<std::uint8_t> Profile = MakeAdobeRgbProfile();
    return Profile;
}

} // namespace mirel::test
