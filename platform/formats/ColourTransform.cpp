// How a transform is made:
//   1. Both profiles are read (none: sRGB); a profile that is not RGB gives no transform.
//   2. When both are matrix/shaper profiles that littleCMS uses as such (no lookup table for
//      the intent), the picture's curves are sampled at the 256 bytes, the matrix is the
//      screen's primaries inverted times the picture's (both adapted to D50 in the profiles),
//      and the screen's curves are inverted and sampled at OutSteps + 1 linear values. A few
//      colours are then checked against littleCMS's own conversion; a profile whose
//      conversion littleCMS makes otherwise (more than a level away) takes step 3 instead.
//   3. Otherwise littleCMS converts the lattice's nodes in floating point into the screen's
//      linear light (see Cube below), and the results, kept outside 0 .. 1 as far as the nodes
//      hold (littleCMS's floating point conversion does not clip), become the cube's nodes.
// The intent is perceptual, which littleCMS treats as relative colorimetric for matrix/shaper
// profiles.
#include "ColourTransform.h"

#include "platform/base/Exceptions.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace mirel {
namespace {

constexpr cmsUInt32Number Intent = INTENT_PERCEPTUAL;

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

struct TProfiles {
    cmsHPROFILE From = nullptr, To = nullptr;
    TProfiles(const TColourTransform::TProfile& Picture, const TColourTransform::TProfile& Screen)
        : From(OpenRgb(Picture)), To(OpenRgb(Screen)) {}
    ~TProfiles() {
        if (From != nullptr) cmsCloseProfile(From);
        if (To != nullptr) cmsCloseProfile(To);
    }
    bool Valid() const { return From != nullptr && To != nullptr; }
};

using TMatrix = std::array<std::array<double, 3>, 3>;

// The matrix from linear RGB to D50 XYZ (columns: the red, green and blue colorants), or false.
bool Primaries(cmsHPROFILE Profile, TMatrix& M) {
    const cmsTagSignature Tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                     cmsSigBlueColorantTag};
    for (int C = 0; C < 3; ++C) {
        const auto* XYZ = static_cast<const cmsCIEXYZ*>(cmsReadTag(Profile, Tags[C]));
        if (XYZ == nullptr) return false;
        M[0][std::size_t(C)] = XYZ->X;
        M[1][std::size_t(C)] = XYZ->Y;
        M[2][std::size_t(C)] = XYZ->Z;
    }
    return true;
}

bool Invert(const TMatrix& M, TMatrix& Inverse) {
    const double A = M[1][1] * M[2][2] - M[1][2] * M[2][1];
    const double B = M[1][2] * M[2][0] - M[1][0] * M[2][2];
    const double C = M[1][0] * M[2][1] - M[1][1] * M[2][0];
    const double Det = M[0][0] * A + M[0][1] * B + M[0][2] * C;
    if (!(std::fabs(Det) > 1e-12)) return false;
    Inverse = {{{A / Det, (M[0][2] * M[2][1] - M[0][1] * M[2][2]) / Det,
                 (M[0][1] * M[1][2] - M[0][2] * M[1][1]) / Det},
                {B / Det, (M[0][0] * M[2][2] - M[0][2] * M[2][0]) / Det,
                 (M[0][2] * M[1][0] - M[0][0] * M[1][2]) / Det},
                {C / Det, (M[0][1] * M[2][0] - M[0][0] * M[2][1]) / Det,
                 (M[0][0] * M[1][1] - M[0][1] * M[1][0]) / Det}}};
    return true;
}

const cmsToneCurve* Curve(cmsHPROFILE Profile, int Channel) {
    const cmsTagSignature Tags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    return static_cast<const cmsToneCurve*>(cmsReadTag(Profile, Tags[Channel]));
}

bool UsedAsMatrixShaper(cmsHPROFILE Profile, cmsUInt32Number Direction) {
    return cmsIsMatrixShaper(Profile) && !cmsIsCLUT(Profile, Intent, Direction);
}

// The byte of each linear value k / Steps through the inverse of Curve, or nothing.
std::vector<std::uint8_t> ReverseTable(const cmsToneCurve* Curve, int Steps) {
    cmsToneCurve* Reverse = Curve != nullptr ? cmsReverseToneCurve(Curve) : nullptr;
    if (Reverse == nullptr) return {};
    std::vector<std::uint8_t> Table(std::size_t(Steps) + 1);
    for (int K = 0; K <= Steps; ++K) {
        const float V = cmsEvalToneCurveFloat(Reverse, float(K) / float(Steps));
        Table[std::size_t(K)] = std::uint8_t(std::lround(std::clamp(V, 0.0f, 1.0f) * 255.0f));
    }
    cmsFreeToneCurve(Reverse);
    return Table;
}

std::unique_ptr<TMatrixShaperTables> MatrixShaperTables(cmsHPROFILE From, cmsHPROFILE To) {
    if (!UsedAsMatrixShaper(From, LCMS_USED_AS_INPUT) ||
        !UsedAsMatrixShaper(To, LCMS_USED_AS_OUTPUT))
        return nullptr;
    TMatrix In, Out, OutInverse;
    if (!Primaries(From, In) || !Primaries(To, Out) || !Invert(Out, OutInverse)) return nullptr;
    auto Tables = std::make_unique<TMatrixShaperTables>();
    for (std::size_t Row = 0; Row < 3; ++Row)
        for (std::size_t Column = 0; Column < 3; ++Column) {
            double Sum = 0;
            for (std::size_t K = 0; K < 3; ++K)
                Sum += OutInverse[Row][K] * In[K][Column];
            Tables->Matrix[Row][Column] = float(Sum);
        }
    constexpr int Steps = TMatrixShaperTables::OutSteps;
    for (int C = 0; C < 3; ++C) {
        const cmsToneCurve* Forward = Curve(From, C);
        const cmsToneCurve* Backward = Curve(To, C);
        if (Forward == nullptr || Backward == nullptr) return nullptr;
        for (int X = 0; X < 256; ++X)
            Tables->In[std::size_t(C)][std::size_t(X)] =
                std::clamp(cmsEvalToneCurveFloat(Forward, float(X) / 255.0f), 0.0f, 1.0f);
        Tables->Out[std::size_t(C)] = ReverseTable(Backward, Steps);
        if (Tables->Out[std::size_t(C)].empty()) return nullptr;
    }
    Tables->Prepare();
    return Tables;
}

// Whether the tables convert a few colours as littleCMS does, within a level.
bool AgreesWithLittleCms(cmsHPROFILE From, cmsHPROFILE To, const TMatrixShaperTables& Tables) {
    cmsHTRANSFORM Transform =
        cmsCreateTransform(From, TYPE_BGRA_8, To, TYPE_BGRA_8, Intent, cmsFLAGS_NOCACHE);
    if (Transform == nullptr) return false;
    constexpr std::uint32_t Levels[] = {0, 1, 8, 40, 128, 200, 254, 255};
    std::vector<std::uint32_t> Colours;
    for (std::uint32_t R : Levels)
        for (std::uint32_t G : Levels)
            for (std::uint32_t B : Levels)
                Colours.push_back(0xFF000000u | (R << 16) | (G << 8) | B);
    std::vector<std::uint32_t> Expected(Colours.size());
    cmsDoTransform(Transform, Colours.data(), Expected.data(), cmsUInt32Number(Colours.size()));
    cmsDeleteTransform(Transform);
    ApplyMatrixShaper(TColourKernel::Scalar, Tables, Colours.data(), Colours.size());
    for (std::size_t I = 0; I < Colours.size(); ++I)
        for (int Shift = 0; Shift < 24; Shift += 8)
            if (std::abs(int((Colours[I] >> Shift) & 0xFF) - int((Expected[I] >> Shift) & 0xFF)) >
                1)
                return false;
    return true;
}

// The lattice into the screen's linear light: for a matrix/shaper screen, a copy of its profile
// with straight curves (which littleCMS extends beyond 0 .. 1) and tables of its own curves
// for Out; for any other, its encoded values taken through the sRGB curve.
std::unique_ptr<TColourCube> Cube(cmsHPROFILE From, cmsHPROFILE To,
                                  const TColourTransform::TProfile& Screen) {
    auto Made = std::make_unique<TColourCube>();
    constexpr int Steps = TColourCube::Steps;
    cmsHPROFILE Linear = nullptr;
    if (UsedAsMatrixShaper(To, LCMS_USED_AS_OUTPUT)) {
        std::vector<std::uint8_t> Tables[3];
        for (int C = 0; C < 3; ++C)
            Tables[C] = ReverseTable(Curve(To, C), Steps);
        Linear = OpenRgb(Screen);
        cmsToneCurve* Straight = cmsBuildGamma(nullptr, 1.0);
        const bool Made3 = !Tables[0].empty() && !Tables[1].empty() && !Tables[2].empty() &&
                           Linear != nullptr && Straight != nullptr &&
                           cmsWriteTag(Linear, cmsSigRedTRCTag, Straight) &&
                           cmsWriteTag(Linear, cmsSigGreenTRCTag, Straight) &&
                           cmsWriteTag(Linear, cmsSigBlueTRCTag, Straight);
        if (Straight != nullptr) cmsFreeToneCurve(Straight);
        if (Made3) {
            for (std::size_t K = 0; K <= std::size_t(Steps); ++K)
                for (std::size_t C = 0; C < 3; ++C)
                    Made->Out[4 * K + C] = Tables[2 - C][K];
        } else if (Linear != nullptr) {
            cmsCloseProfile(Linear);
            Linear = nullptr;
        }
    }
    cmsHTRANSFORM Transform = cmsCreateTransform(From, TYPE_RGB_FLT, Linear ? Linear : To,
                                                 TYPE_RGB_FLT, Intent, cmsFLAGS_NOCACHE);
    if (Transform == nullptr) {
        if (Linear != nullptr) cmsCloseProfile(Linear);
        return nullptr;
    }
    constexpr int Grid = TColourCube::Grid;
    std::vector<float> Row(std::size_t(Grid) * 3);
    for (int R = 0; R < Grid; ++R)
        for (int G = 0; G < Grid; ++G) {
            for (int B = 0; B < Grid; ++B) {
                Row[std::size_t(3 * B)] = float(R) / float(Grid - 1);
                Row[std::size_t(3 * B + 1)] = float(G) / float(Grid - 1);
                Row[std::size_t(3 * B + 2)] = float(B) / float(Grid - 1);
            }
            cmsDoTransform(Transform, Row.data(), Row.data(), cmsUInt32Number(Grid));
            for (int B = 0; B < Grid; ++B) {
                std::int16_t* Node =
                    Made->Nodes.data() +
                    4 * ((std::size_t(R) * Grid + std::size_t(G)) * Grid + std::size_t(B));
                // Nodes hold blue, green, red, as the pixels do.
                for (int C = 0; C < 3; ++C) {
                    const double V = Row[std::size_t(3 * B + C)];
                    const double Light = (Linear ? V : TColourCube::SrgbToLinear(V)) * Steps;
                    Node[2 - C] = std::int16_t(std::lround(std::clamp(Light, -32767.0, 32767.0)));
                }
            }
        }
    cmsDeleteTransform(Transform);
    if (Linear != nullptr) cmsCloseProfile(Linear);
    return Made;
}

struct TCached {
    TColourTransform::TProfile Picture, Screen;
    std::shared_ptr<const TColourTransform> Transform;
};

} // namespace

TColourTransform::~TColourTransform() = default;

std::shared_ptr<const TColourTransform> TColourTransform::Make(const TProfile& Picture,
                                                               const TProfile& Screen,
                                                               TMethod Method) {
    if (!Picture || Picture->empty() || SameBytes(Picture, Screen)) return nullptr;
    const TProfiles Profiles(Picture, Screen);
    if (!Profiles.Valid()) return nullptr;
    std::shared_ptr<TColourTransform> Made(new TColourTransform());
    if (Method == TMethod::MatrixShaper) {
        Made->FMatrixShaper = MatrixShaperTables(Profiles.From, Profiles.To);
        if (!Made->FMatrixShaper ||
            !AgreesWithLittleCms(Profiles.From, Profiles.To, *Made->FMatrixShaper))
            return nullptr;
        Made->FMethod = TMethod::MatrixShaper;
        return Made;
    }
    Made->FCube = Cube(Profiles.From, Profiles.To, Screen);
    if (!Made->FCube) return nullptr;
    Made->FMethod = TMethod::Cube;
    return Made;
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
    std::shared_ptr<const TColourTransform> Made = Make(Picture, Screen, TMethod::MatrixShaper);
    if (!Made) Made = Make(Picture, Screen, TMethod::Cube);
    // A profile that cannot be used is remembered too, so it is not read again at each paint.
    Cache.insert(Cache.begin(), TCached{Picture, Screen, Made});
    if (Cache.size() > Kept) Cache.pop_back();
    return Made;
}

void TColourTransform::Apply(std::uint32_t* Pixels, std::size_t Count) const {
    ApplyWith(ChosenColourKernel(), Pixels, Count);
}

void TColourTransform::ApplyWith(TColourKernel Kernel, std::uint32_t* Pixels,
                                 std::size_t Count) const {
    Assert(ColourKernelAvailable(Kernel), "ColourTransform");
    if (FMethod == TMethod::MatrixShaper)
        ApplyMatrixShaper(Kernel, *FMatrixShaper, Pixels, Count);
    else
        ApplyColourCube(Kernel, *FCube, Pixels, Count);
}

TColourTransform::TToned TColourTransform::Toned(const std::uint8_t* Tone) const {
    static const std::array<std::uint8_t, 256> Identity = [] {
        std::array<std::uint8_t, 256> T{};
        for (std::size_t I = 0; I < 256; ++I)
            T[I] = std::uint8_t(I);
        return T;
    }();
    if (Tone == nullptr) Tone = Identity.data();
    TToned Made(*this);
    if (FMethod == TMethod::MatrixShaper) {
        Made.FLight = std::make_unique<TLightTables>();
        FMatrixShaper->Toned(Tone, *Made.FLight);
    } else {
        Made.FAxis = std::make_unique<std::array<std::uint32_t, 256>>();
        FCube->Toned(Tone, *Made.FAxis);
    }
    return Made;
}

void TColourTransform::TToned::Convert24(const std::uint8_t* From, std::uint32_t* To,
                                         std::size_t Count) const {
    Convert24With(ChosenColourKernel(), From, To, Count);
}

void TColourTransform::TToned::Apply(std::uint32_t* Pixels, std::size_t Count) const {
    ApplyWith(ChosenColourKernel(), Pixels, Count);
}

void TColourTransform::TToned::Convert24With(TColourKernel Kernel, const std::uint8_t* From,
                                             std::uint32_t* To, std::size_t Count) const {
    Assert(ColourKernelAvailable(Kernel), "ColourTransform");
    if (FLight)
        return ConvertMatrixShaper24(Kernel, *FTransform->FMatrixShaper, *FLight, From, To, Count);
    // The lattice reads words: the row becomes words first, while it is in the cache.
    for (std::size_t I = 0; I < Count; ++I, From += 3)
        To[I] = 0xFF000000u | std::uint32_t(From[2]) << 16 | std::uint32_t(From[1]) << 8 | From[0];
    ApplyColourCube(Kernel, *FTransform->FCube, *FAxis, To, Count);
}

void TColourTransform::TToned::ApplyWith(TColourKernel Kernel, std::uint32_t* Pixels,
                                         std::size_t Count) const {
    Assert(ColourKernelAvailable(Kernel), "ColourTransform");
    if (FLight)
        ApplyMatrixShaper(Kernel, *FTransform->FMatrixShaper, *FLight, Pixels, Count);
    else
        ApplyColourCube(Kernel, *FTransform->FCube, *FAxis, Pixels, Count);
}

} // namespace mirel
