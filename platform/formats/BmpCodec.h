// The Windows bitmap file format: reading every variant in use, writing
// BITMAPINFOHEADER files in the bitmap's own pixel format.
#pragma once

#include "platform/raster/Bitmap.h"
#include "platform/formats/DibReader.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mirel {

// Reads a .bmp file; EFOpenError when it cannot be read, EInvalidGraphic naming the file
// and the fault when its content is bad.
TBitmap ReadBmpFile(const std::string& FileName);
// The same for the bytes of a file; Name is used in messages.
TBitmap DecodeBmp(std::span<const std::uint8_t> Data, const std::string& Name);

// The DIB of a .bmp file's bytes after the file header's checks: its header (with masks and
// palette) and its pixels, for DibReader.h. Subject names the data in messages
// (`Bitmap file "a.bmp"`).
struct TBmpParts {
    std::span<const std::uint8_t> Info;
    std::span<const std::uint8_t> Bits;
};
TBmpParts SplitBmp(std::span<const std::uint8_t> Data, const std::string& Subject);

// The header stage alone (file header, BITMAPINFO) and the size of uncompressed pixel data,
// checked as the readers above check them; the file version reads only the bytes before the
// pixels.
TDibInfo ReadBmpInfo(std::span<const std::uint8_t> Data, const std::string& Name);
TDibInfo ReadBmpFileInfo(const std::string& FileName);

// The bytes of a .bmp file of the bitmap in its own pixel format (with its palette).
std::vector<std::uint8_t> EncodeBmp(const TBitmap& Bitmap);
// The same without the file header: a packed DIB as metafile records hold it (the
// BITMAPINFO, InfoSize bytes, then the rows).
std::vector<std::uint8_t> EncodePackedDib(const TBitmap& Bitmap, std::size_t& InfoSize);
// Writes safely, row by row, through TAtomicFileWriter; EFCreateError on failure.
void WriteBmpFile(const TBitmap& Bitmap, const std::string& FileName);

} // namespace mirel
