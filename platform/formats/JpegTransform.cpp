#include "platform/formats/JpegTransform.h"

#include "platform/formats/JpegImage.h"
#include "platform/formats/PictureMetaFile.h"

#include <turbojpeg.h>

#include <array>
#include <memory>

namespace mirel {
namespace {

// Where each EXIF orientation (1..8, as TOrientation numbers them) moves a point (x, y) of a
// picture centred on the origin, y downwards: x' = a x + b y, y' = c x + d y.
using TMatrix = std::array<int, 4>;
constexpr std::array<TMatrix, 8> OrientationMatrices = {{
    {1, 0, 0, 1},   // 1 identity
    {-1, 0, 0, 1},  // 2 mirror left to right
    {-1, 0, 0, -1}, // 3 half turn
    {1, 0, 0, -1},  // 4 flip top to bottom
    {0, 1, 1, 0},   // 5 transpose
    {0, -1, 1, 0},  // 6 quarter turn clockwise
    {0, -1, -1, 0}, // 7 transverse
    {0, 1, -1, 0},  // 8 quarter turn anticlockwise
}};
// TurboJPEG's operation for each orientation.
constexpr std::array<int, 8> Operations = {TJXOP_NONE,      TJXOP_HFLIP, TJXOP_ROT180,
                                           TJXOP_VFLIP,     TJXOP_TRANSPOSE, TJXOP_ROT90,
                                           TJXOP_TRANSVERSE, TJXOP_ROT270};

// First B, then A.
TMatrix Then(const TMatrix& A, const TMatrix& B) {
    return {A[0] * B[0] + A[1] * B[2], A[0] * B[1] + A[1] * B[3], A[2] * B[0] + A[3] * B[2],
            A[2] * B[1] + A[3] * B[3]};
}

} // namespace

std::optional<std::vector<std::uint8_t>> TransformJpeg(std::span<const std::uint8_t> Data,
                                                       int QuarterTurns, bool Mirror,
                                                       const TPictureMeta& Meta,
                                                       const std::string& Name) {
    const int Orientation = ReadJpegInfo(Data, Name).Orientation;
    TMatrix M = OrientationMatrices[std::size_t(Orientation - 1)];
    if (Mirror) M = Then(OrientationMatrices[1], M);
    for (int I = ((QuarterTurns % 4) + 4) % 4; I > 0; --I)
        M = Then(OrientationMatrices[5], M);
    int Op = -1;
    for (std::size_t I = 0; I < OrientationMatrices.size(); ++I)
        if (OrientationMatrices[I] == M) Op = Operations[I];
    if (Op < 0) return std::nullopt;

    const std::unique_ptr<void, int (*)(tjhandle)> Handle(tjInitTransform(), tjDestroy);
    if (Handle == nullptr) return std::nullopt;
    tjtransform Transform{};
    Transform.op = Op;
    Transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
    unsigned char* Out = nullptr;
    unsigned long OutSize = 0;
    const int Status = tjTransform(Handle.get(), Data.data(), Data.size(), 1, &Out, &OutSize,
                                   &Transform, 0);
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> Owned(Out, tjFree);
    if (Status != 0 || Out == nullptr || OutSize == 0) return std::nullopt;
    std::vector<std::uint8_t> File(Out, Out + OutSize);
    const TJpegInfo Info = ReadJpegInfo(File, Name);
    WritePictureMeta(File, Meta, Info.Width, Info.Height, Name);
    return File;
}

} // namespace mirel
