// JPEG XL pictures (.jxl) read and written through libjxl. Opened as QtImageFile.h says of
// the plugin kinds: the first frame (of an animation, as shown: blended onto the frames
// before it), as a pf24bit bitmap; more than 8 bits rounded to 8 by libjxl; alpha laid over
// white; the orientation the file declares applied; upsampling and patches as the decoder
// gives them. The picture carries the profile of the pixels the decoder gives (none for
// sRGB) and the container's Exif and XMP boxes, without an orientation, since the file's own
// is applied.
//
// Bounded: libjxl has no limit of its own, so the size is checked when the decoder reports
// the basic information, before any pixel is decoded; and the decoder is given a memory
// manager that counts what it holds and refuses past JxlMemoryBound of the declared size.
#pragma once

#include "platform/formats/QtImageFile.h"
#include "platform/formats/QtImageWriter.h"
#include "platform/raster/PictureMeta.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mirel {

// The most the decoder may hold at once for a picture of Pixels pixels (as its header
// declares it, extra channels included), over the picture buffer Mirel itself fills.
std::size_t JxlMemoryBound(long long Pixels);

// EInvalidGraphic ("JPEG XL file "<name>" is invalid: <what>") for a damaged or cut file,
// EOutOfMemory for a picture of more than MaxPicturePixels pixels or one whose decoding
// would take more than its bound.
TBitmap DecodeJxl(std::span<const std::uint8_t> Data, const std::string& Name);
TQtImageInfo ReadJxlInfo(std::span<const std::uint8_t> Data, const std::string& Name);
// The profile DecodeJxl gives the picture, from the headers up to the colour encoding; empty
// when there is none (sRGB) or they cannot be read.
std::vector<std::uint8_t> JxlPixelProfile(std::span<const std::uint8_t> Data);

// libjxl 0.7 takes a Butteraugli distance, not a quality: ours is the curve cjxl's --quality
// follows (JxlQualityToDistance). Lossless writes the exact pixels (modular, distance 0).
float JxlQualityToDistance(int Quality);
// Meta's colour profile, when libjxl takes it, says what the pixels' colours are (otherwise
// they are sRGB); its EXIF and XMP go into Exif and "xml " boxes before the codestream, mended
// as every save mends them (PictureMetaFile.h). Raises EInvalidGraphic ("Cannot write "<Name>"
// as JPEG XL: <reason>").
std::vector<std::uint8_t> EncodeJxl(const TBitmap& Bitmap, const TLossyOptions& Options,
                                    const std::string& Name, const TPictureMeta& Meta = {});

} // namespace mirel
