#include "ColourTransform.h"

#include <lcms2.h>

#include <algorithm>
#include <mutex>

namespace mirel {
namespace {

bool SameBytes(const TColourTransform::TProfile& A, const TColourTransform::TProfile& B) {
    const bool EmptyA = !A || A->empty(), EmptyB = !B || B->empty();
    if (EmptyA || EmptyB) return EmptyA == EmptyB;
    return A == B || *A == *B;
}

// An RGB profile read from Bytes (sRGB for none), or null.
cmsHPROFILE OpenRgb(const TColourTransform::TProfile& Bytes) {
    if (!Bytes || Bytes->empty()) return cmsCreate_sRGBProfile();
    cmsHPROFILE Profile = cmsOpenProfileFromMem(Bytes->data(), cmsUInt32Number(Bytes->size()));
    if (Profile != nullptr && cmsGetColorSpace(Profile) != cmsSigRgbData) {
        cmsCloseProfile(Profile);
        return nullptr;
    }
    return Profile;
}

struct TCached {
    TColourTransform::TProfile Picture, Screen;
    std::shared_ptr<const TColourTransform> Transform;
};

} // namespace

TColourTransform::~TColourTransform() {
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(FTransform));
}

std::shared_ptr<const TColourTransform> TColourTransform::For(const TProfile& Picture,
                                                              const TProfile& Screen) {
    if (!Picture || Picture->empty() || SameBytes(Picture, Screen)) return nullptr;
    // The last pairs asked for, newest first: a picture and its undo steps share one profile,
    // the screen's rarely changes.
    static std::mutex Lock;
    static std::vector<TCached> Cache;
    constexpr std::size_t Kept = 4;
    std::lock_guard<std::mutex> Guard(Lock);
    for (auto It = Cache.begin(); It != Cache.end(); ++It) {
        if (SameBytes(It->Picture, Picture) && SameBytes(It->Screen, Screen)) {
            std::rotate(Cache.begin(), It, It + 1);
            return Cache.front().Transform;
        }
    }
    std::shared_ptr<const TColourTransform> Made;
    cmsHPROFILE From = OpenRgb(Picture);
    cmsHPROFILE To = OpenRgb(Screen);
    if (From != nullptr && To != nullptr) {
        // 0xFFRRGGBB words are B, G, R, A in memory; default flags let littleCMS precalculate.
        cmsHTRANSFORM Transform = cmsCreateTransform(From, TYPE_BGRA_8, To, TYPE_BGRA_8,
                                                     INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
        if (Transform != nullptr)
            Made = std::shared_ptr<const TColourTransform>(new TColourTransform(Transform));
    }
    if (From != nullptr) cmsCloseProfile(From);
    if (To != nullptr) cmsCloseProfile(To);
    // A profile that cannot be used is remembered too, so it is not read again at each paint.
    Cache.insert(Cache.begin(), TCached{Picture, Screen, Made});
    if (Cache.size() > Kept) Cache.pop_back();
    return Made;
}

void TColourTransform::Apply(std::uint32_t* Pixels, std::size_t Count) const {
    // In runs littleCMS counts in 32 bits.
    constexpr std::size_t Run = std::size_t(1) << 24;
    while (Count > 0) {
        const std::size_t N = std::min(Count, Run);
        cmsDoTransform(static_cast<cmsHTRANSFORM>(FTransform), Pixels, Pixels, cmsUInt32Number(N));
        Pixels += N;
        Count -= N;
    }
}

} // namespace mirel
