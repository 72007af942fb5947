// Reading and writing what a photo carries besides its pixels (TPictureMeta) through exiv2: the
// EXIF, XMP and IPTC tags, the comment and the ICC profile of JPEG, PNG, WebP and TIFF files.
//
// Reading never refuses a picture: metadata exiv2 cannot make sense of is left behind and the
// picture is opened without it. Writing puts the meta into the bytes of a picture just encoded,
// before they reach the file (through the one atomic writer), and mends what the edit made stale:
// the pixels written are upright, so the orientation becomes 1; the EXIF image size becomes the
// size written; the EXIF thumbnail, a picture of what was, is dropped.
#pragma once

#include "platform/raster/PictureMeta.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirel {

// The meta in a picture file's bytes; empty when there is none or it cannot be read. The tags
// that describe how the file stored its pixels (a TIFF's strips, sizes, compression) are not
// kept: they belong to that file, not to the picture.
TPictureMeta ReadPictureMeta(std::span<const std::uint8_t> Data);

// The meta of a picture whose container holds its EXIF block (a TIFF structure, from its byte
// order mark on) and its ICC profile beside the picture, as a HEIF file does; either may be
// empty. The container states its own turns and mirrors, already applied to the pixels, so the
// EXIF orientation is not kept.
// An XMP packet, when the container holds one, is kept too, without its orientation.
TPictureMeta MetaFromParts(std::span<const std::uint8_t> Exif, std::span<const std::uint8_t> Icc,
                           std::string_view Xmp = {});

// The EXIF block of an EXIF item or box as HEIF and JPEG XL store it: four bytes (big-endian)
// giving the offset of the TIFF header after them, then the block. Empty when the offset
// points outside the item.
std::span<const std::uint8_t> ExifOfItem(std::span<const std::uint8_t> Item);

// The tags of Meta as they are written beside Width x Height upright pixels (mended as
// WritePictureMeta mends them), encoded for a container that holds them as blocks of its own:
// the EXIF block as a TIFF structure from its byte order mark on, and the XMP packet. Each is
// empty when there is none. Raises EInvalidGraphic as WritePictureMeta does.
struct TMetaBlocks {
    std::vector<std::uint8_t> Exif;
    std::string Xmp;
};
TMetaBlocks EncodedMetaBlocks(const TPictureMeta& Meta, int Width, int Height,
                              const std::string& Name);

// The EXIF orientation the meta gives its pixels, 1..8; 1 when there is none or it is not one
// of those.
int MetaOrientation(const TPictureMeta& Meta);

// Writes Meta into File, the whole bytes of a JPEG, PNG, WebP or TIFF file of Width x Height
// upright pixels, as described above. Nothing happens for an empty meta. Raises EInvalidGraphic
// ("Cannot write the metadata of "<Name>": <reason>") when exiv2 fails; File is then unchanged.
void WritePictureMeta(std::vector<std::uint8_t>& File, const TPictureMeta& Meta, int Width,
                      int Height, const std::string& Name);

// The description an ICC profile gives itself ("Adobe RGB (1998)"), read with littleCMS; empty
// when it has none or is not a profile.
std::string ProfileDescription(std::span<const std::uint8_t> Icc);
// The description of the profile a picture file carries, reading only its headers; empty when
// it carries none (or its metadata cannot be read).
std::string FileProfileDescription(const std::string& FileName);

// The meta without EXIF, XMP, IPTC and comment (the camera, the date, the place); the colour
// profile, which is part of the colours, is kept.
TPictureMeta StrippedMeta(const TPictureMeta& Meta);

} // namespace mirel
