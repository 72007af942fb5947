// RGB profiles made with littleCMS for the colour conversion's tests and benchmarks, beside the
// Adobe RGB-like one: ProPhoto-like, Display P3-like, a gamma 1.8 one, and a P3-like profile
// that converts through a lookup table rather than its primaries.
#pragma once

#include "tests/support/AdobeRgbProfile.h"

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace mirel::test {

inline std::vector<std::uint8_t> SavedProfile(cmsHPROFILE P) {
    cmsUInt32Number Size = 0;
    cmsSaveProfileToMem(P, nullptr, &Size);
    std::vector<std::uint8_t> Bytes(Size);
    cmsSaveProfileToMem(P, Bytes.data(), &Size);
    cmsCloseProfile(P);
    return Bytes;
}

// A matrix/shaper profile of the given white, primaries and one curve for all channels (taken).
inline cmsHPROFILE MatrixProfile(const cmsCIExyY& White, const cmsCIExyYTRIPLE& Primaries,
                                 cmsToneCurve* Curve) {
    cmsToneCurve* Curves[3] = {Curve, Curve, Curve};
    cmsHPROFILE P = cmsCreateRGBProfile(&White, &Primaries, Curves);
    cmsFreeToneCurve(Curve);
    return P;
}

inline cmsCIExyY D65() {
    cmsCIExyY White;
    cmsWhitePointFromTemp(&White, 6504);
    return White;
}

inline cmsToneCurve* SrgbCurve() {
    const cmsFloat64Number Parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, Parameters);
}

// ProPhoto RGB's primaries, D50 white and gamma 1.8.
inline cmsHPROFILE ProPhotoLike() {
    return MatrixProfile(*cmsD50_xyY(),
                         {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}},
                         cmsBuildGamma(nullptr, 1.8));
}

// Display P3: DCI-P3 primaries, D65 white, the sRGB curve.
inline cmsHPROFILE DisplayP3Like() {
    return MatrixProfile(D65(), {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}},
                         SrgbCurve());
}

// sRGB's primaries and white with a plain gamma 1.8.
inline cmsHPROFILE Gamma18() {
    return MatrixProfile(D65(), {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}},
                         cmsBuildGamma(nullptr, 1.8));
}

// An input profile whose conversion to the connection space is a 17^3 lookup table to Lab,
// sampled from DisplayP3Like(): littleCMS uses the table, not primaries.
inline cmsHPROFILE TableP3Like() {
    cmsHPROFILE P3 = DisplayP3Like();
    cmsHPROFILE Lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM ToLab =
        cmsCreateTransform(P3, TYPE_RGB_16, Lab, TYPE_Lab_16, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    cmsPipeline* Pipeline = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* Table = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    cmsStageSampleCLut16bit(
        Table,
        [](const cmsUInt16Number In[], cmsUInt16Number Out[], void* Cargo) -> cmsInt32Number {
            cmsDoTransform(static_cast<cmsHTRANSFORM>(Cargo), In, Out, 1);
            return 1;
        },
        ToLab, 0);
    // Identity curves before and after the table, as a table-based profile holds them.
    cmsPipelineInsertStage(Pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(Pipeline, cmsAT_END, Table);
    cmsPipelineInsertStage(Pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsHPROFILE P = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(P, 4.3);
    cmsSetDeviceClass(P, cmsSigInputClass);
    cmsSetColorSpace(P, cmsSigRgbData);
    cmsSetPCS(P, cmsSigLabData);
    cmsWriteTag(P, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsWriteTag(P, cmsSigAToB0Tag, Pipeline);
    cmsPipelineFree(Pipeline);
    cmsDeleteTransform(ToLab);
    cmsCloseProfile(Lab);
    cmsCloseProfile(P3);
    return P;
}

inline std::vector<std::uint8_t> ProPhotoLikeProfile() { return SavedProfile(ProPhotoLike()); }
inline std::vector<std::uint8_t> DisplayP3LikeProfile() { return SavedProfile(DisplayP3Like()); }
inline std::vector<std::uint8_t> Gamma18Profile() { return SavedProfile(Gamma18()); }
inline std::vector<std::uint8_t> TableP3LikeProfile() { return SavedProfile(TableP3Like()); }

} // namespace mirel::test
