// Device-independent bitmaps as BMP files, icon entries and metafile bitmap records hold
// them: a BITMAPINFO (header in any variant, colour masks, palette) and the pixel rows.
//
// The header and the pixels are given as separate spans because each container says on
// its own where they are (bfOffBits, an icon directory, a record's offsets). Info may be
// longer than the BITMAPINFO but must end where the pixels start when the container knows
// that: a palette or mask table is only looked for inside it.
#pragma once

#include "platform/raster/Bitmap.h"
#include "platform/raster/Palette.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mirel {

enum class TDibCompression : std::uint8_t { None, Rle8, Rle4, BitFields };

struct TDibOptions {
    // Icon and cursor entries: biHeight counts the colour rows and the 1-bit AND-mask rows
    // stored after them, so the picture is half as high as the header says.
    bool IconHeight = false;
};

// A BITMAPINFO after checking.
struct TDibInfo {
    std::uint32_t HeaderSize = 0;
    int Width = 0;
    // Rows of the picture (for icons without the mask rows).
    int Height = 0;
    bool TopDown = false;
    // Bits per stored pixel: 1, 2, 4, 8, 16, 24 or 32.
    int BitCount = 0;
    TDibCompression Compression = TDibCompression::None;
    // Red, green, blue and alpha masks of BitFields pictures (alpha 0: none).
    std::array<std::uint32_t, 4> Masks{};
    // Bit counts up to 8: the palette as stored, which may be shorter than 2^BitCount.
    std::vector<TPaletteEntry> Palette;
    // Bytes of header, masks and palette: where the pixels of a packed DIB start.
    std::size_t InfoSize = 0;
    // Bytes of one stored row, padding included (uncompressed pictures).
    std::size_t RowSize = 0;
    // The pixel format of the decoded bitmap.
    TPixelFormat Format = pf24bit;
    // The stored resolution in pixels per metre (info headers and later); 0: none.
    std::int32_t XPelsPerMeter = 0;
    std::int32_t YPelsPerMeter = 0;
};

// Reads and checks the header, masks and palette at the start of Info. Subject names the
// data in messages (`Bitmap file "a.bmp"`). A fault raises EInvalidGraphic
// ("<Subject> is invalid: <fault>"), a picture over the size limit EOutOfMemory; both are
// raised before any pixel memory is allocated.
TDibInfo ReadDibInfo(std::span<const std::uint8_t> Info, const std::string& Subject,
                     const TDibOptions& Options = {});

// Refuses uncompressed pixel data of Size bytes too short for the picture, as DecodeDib does
// first; for readers that look at the headers alone and know the data's size.
void CheckDibPixelBytes(const TDibInfo& Dib, std::uint64_t Size, const std::string& Subject);

// The picture of a DIB whose pixel rows start at Bits[0], in the pixel format that keeps
// the stored pixels (see TDibInfo::Format) and with the stored palette. Pixel data that
// ends early is refused.
TBitmap DecodeDib(std::span<const std::uint8_t> Info, std::span<const std::uint8_t> Bits,
                  const std::string& Subject, const TDibOptions& Options = {});
TBitmap DecodeDib(const TDibInfo& Dib, std::span<const std::uint8_t> Bits,
                  const std::string& Subject);

// An icon's AND mask, stored after its (uncompressed) colour rows: a pf1bit bitmap with
// the palette black, white, in which 1 marks a transparent pixel.
TBitmap DecodeDibMask(const TDibInfo& Dib, std::span<const std::uint8_t> Bits,
                      const std::string& Subject);

} // namespace mirel
