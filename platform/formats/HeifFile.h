// HEIF (.heic, .heif) and AVIF (.avif) pictures read through libheif, which decodes HEVC with
// libde265 and AV1 with dav1d or aom; AVIF written through libheif with aom. Opened as
// QtImageFile.h says of the plugin kinds: the primary image, as a pf24bit bitmap; 10 and
// 12 bits rounded to 8 by libheif; alpha laid over white; the rotation, mirror and clean
// aperture the file declares applied (libheif does this on decode), a grid assembled.
//
// Bounded: before anything is decoded the picture's size is checked, and so is the size the
// decoder will fill before its transforms (the 'ispe' of the image, which for a grid is the
// canvas its tiles are laid on): a clean aperture can make a small picture of a huge canvas.
// libheif is also told the largest side it may meet (MaxHeifSide), which bounds every canvas
// and tile it allocates, the grid's own output size included.
#pragma once

#include "platform/formats/QtImageFile.h"
#include "platform/formats/QtImageWriter.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mirel {

// The longest side libheif accepts for any image of a file; with MaxPicturePixels checked on
// the sizes the file states, nothing libheif decodes is larger than MaxHeifSide squared.
constexpr int MaxHeifSide = 16384;

bool IsHeifExtension(const std::string& LowerExt);

// The kind is taken from the extension of Name (".heic", ".heif": "HEIF"; ".avif": "AVIF").
// EInvalidGraphic with libheif's reason for a damaged or cut file, EOutOfMemory for a
// picture (or its undecoded canvas) of more than MaxPicturePixels pixels.
TBitmap DecodeHeif(std::span<const std::uint8_t> Data, const std::string& Name);
TQtImageInfo ReadHeifInfo(std::span<const std::uint8_t> Data, const std::string& Name);
// The primary image's ICC profile, from the headers alone; empty when it has none.
std::vector<std::uint8_t> HeifProfile(std::span<const std::uint8_t> Data, const std::string& Name);

// The bytes of an AVIF file of the bitmap: lossy at the quality (AV1 through aom, 4:2:0), or
// lossless (4:4:4, RGB carried as is: the identity matrix, matrix_coefficients 0). Meta's
// colour profile goes into a colr box, its EXIF and XMP into items of the picture, mended as
// every save mends them (PictureMetaFile.h). Raises EInvalidGraphic ("Cannot write "<Name>" as
// AVIF: <reason>").
std::vector<std::uint8_t> EncodeAvif(const TBitmap& Bitmap, const TLossyOptions& Options,
                                     const std::string& Name, const TPictureMeta& Meta = {});

} // namespace mirel
