// Quarter turns and mirrors of a JPEG file done on its DCT blocks with TurboJPEG's tjTransform,
// so that no generation is lost to decoding and encoding again.
//
// A picture decoded from a JPEG file carries a note (TJpegBlocksNote) with the file's bytes
// and the orientation that leads from the stored picture to its pixels. The note follows the
// pixels through turns and mirrors (Oriented composes it) and goes with any other change of
// them (the bitmap drops its notes), so that a picture still carrying one is exactly what the
// note says, and saving it as JPEG can transform the file instead of encoding the pixels.
#pragma once

#include "platform/raster/Orientation.h"
#include "platform/raster/PictureMeta.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mirel {

// The pixels are the stored picture of File (the EXIF orientation not applied) oriented as
// Orientation says.
struct TJpegBlocksNote : TOrientableNote {
    TJpegBlocksNote(std::shared_ptr<const std::vector<std::uint8_t>> F, TOrientation O)
        : File(std::move(F)), Orientation(O) {}
    std::shared_ptr<const TOrientableNote> After(TOrientation How) const override;

    std::shared_ptr<const std::vector<std::uint8_t>> File;
    TOrientation Orientation;
};

// The stored picture of the JPEG file Data (its EXIF orientation not applied) oriented as How
// says, as the bytes of a new JPEG file. Meta is written into it as WritePictureMeta writes it
// (orientation 1); nothing else of the file's markers is copied. Only an exact transform is
// made: none (nullopt) when an edge the transform moves is not made of whole blocks, or when
// TurboJPEG cannot transform the file; the caller then encodes the picture. Raises
// EInvalidGraphic when the metadata cannot be written (Name is used in messages).
std::optional<std::vector<std::uint8_t>> TransformJpeg(std::span<const std::uint8_t> Data,
                                                       TOrientation How, const TPictureMeta& Meta,
                                                       const std::string& Name);

// The JPEG file of Picture made from the blocks of the file it was decoded from, with Meta,
// when its pixels are that file's picture, turned and mirrored or not since (its
// TJpegBlocksNote says so), the file is YCbCr or grey, the transform is exact and gives
// Picture's size; none otherwise, and then the caller encodes Picture. So a photo saved as it
// was opened loses no generation either: its blocks are written again, upright (the EXIF
// orientation applied at open is a turn like any other).
std::optional<std::vector<std::uint8_t>>
TurnedJpeg(const TBitmap& Picture, const TPictureMeta& Meta, const std::string& Name);

} // namespace mirel
