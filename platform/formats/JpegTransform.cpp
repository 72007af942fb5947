#include "platform/formats/JpegTransform.h"

#include "platform/formats/JpegImage.h"
#include "platform/formats/PictureMetaFile.h"

#include <turbojpeg.h>

#include <array>

namespace mirel {
namespace {

// TurboJPEG's operation for each orientation (1..8).
constexpr std::array<int, 8> Operations = {TJXOP_NONE,      TJXOP_HFLIP, TJXOP_ROT180,
                                           TJXOP_VFLIP,     TJXOP_TRANSPOSE, TJXOP_ROT90,
                                           TJXOP_TRANSVERSE, TJXOP_ROT270};

using THandle = std::unique_ptr<void, int (*)(tjhandle)>;

// Whether TurboJPEG reads the file as YCbCr or grey: the kinds whose blocks decode after a
// transform to the same picture, with no colour marker to carry over.
bool PlainColours(std::span<const std::uint8_t> Data) {
    const THandle Handle(tjInitDecompress(), tjDestroy);
    int W = 0, H = 0, Sampling = 0, Space = -1;
    return Handle != nullptr &&
           tjDecompressHeader3(Handle.get(), Data.data(), Data.size(), &W, &H, &Sampling, &Space) ==
               0 &&
           (Space == TJCS_YCbCr || Space == TJCS_GRAY);
}

} // namespace

std::shared_ptr<const TOrientableNote> TJpegBlocksNote::After(TOrientation How) const {
    return std::make_shared<const TJpegBlocksNote>(File, Composed(Orientation, How));
}

std::optional<std::vector<std::uint8_t>> TransformJpeg(std::span<const std::uint8_t> Data,
                                                       TOrientation How, const TPictureMeta& Meta,
                                                       const std::string& Name) {
    const int N = int(How);
    if (N < 1 || N > 8) return std::nullopt;
    const THandle Handle(tjInitTransform(), tjDestroy);
    if (Handle == nullptr) return std::nullopt;
    tjtransform Transform{};
    Transform.op = Operations[std::size_t(N - 1)];
    Transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
    unsigned char* Out = nullptr;
    unsigned long OutSize = 0;
    // A warning means damaged data, and a progressive file of very many scans is refused
    // rather than read for long: either is then encoded from the picture shown.
    const int Status = tjTransform(Handle.get(), Data.data(), Data.size(), 1, &Out, &OutSize,
                                   &Transform, TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS);
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> Owned(Out, tjFree);
    if (Status != 0 || Out == nullptr || OutSize == 0) return std::nullopt;
    std::vector<std::uint8_t> File(Out, Out + OutSize);
    const TJpegInfo Info = ReadJpegInfo(File, Name);
    WritePictureMeta(File, Meta, Info.Width, Info.Height, Name);
    return File;
}

std::optional<std::vector<std::uint8_t>>
TurnedJpeg(const TBitmap& Picture, const TPictureMeta& Meta, const std::string& Name) {
    const std::shared_ptr<const TJpegBlocksNote> Note = Picture.NoteOf<TJpegBlocksNote>();
    if (Note == nullptr || Note->File == nullptr) return std::nullopt;
    const std::span<const std::uint8_t> Data(*Note->File);
    if (!PlainColours(Data)) return std::nullopt;
    // The picture the file decodes to has the format the note's pixels have.
    if (Picture.PixelFormat() != (ReadJpegInfo(Data, Name).Grey ? pf8bit : pf24bit))
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> File =
        TransformJpeg(Data, Note->Orientation, Meta, Name);
    if (!File) return std::nullopt;
    const TJpegInfo Written = ReadJpegInfo(*File, Name);
    if (Written.Width != Picture.Width() || Written.Height != Picture.Height() ||
        Written.Orientation != 1)
        return std::nullopt;
    return File;
}

} // namespace mirel
