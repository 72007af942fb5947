// Quarter turns and mirrors of a JPEG file done on its DCT blocks with TurboJPEG's tjTransform,
// so that no generation is lost to decoding and encoding again.
#pragma once

#include "platform/raster/PictureMeta.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mirel {

// The upright picture of the JPEG file Data (its EXIF orientation applied, as DecodeJpeg
// shows it), mirrored left to right when Mirror and then turned QuarterTurns quarters
// clockwise, as the bytes of a new JPEG file. Meta is written into it as WritePictureMeta
// writes it (orientation 1); nothing else of the file's markers is copied. Only an exact
// transform is made: none (nullopt) when an edge the transform moves is not made of whole
// blocks, or when TurboJPEG cannot transform the file; the caller then encodes the picture.
// Raises EInvalidGraphic when the metadata cannot be written (Name is used in messages).
std::optional<std::vector<std::uint8_t>> TransformJpeg(std::span<const std::uint8_t> Data,
                                                       int QuarterTurns, bool Mirror,
                                                       const TPictureMeta& Meta,
                                                       const std::string& Name);

} // namespace mirel
