// Pixel-format conversion of bitmaps and the row kernels it is made of.
#pragma once

#include "platform/raster/Bitmap.h"

#include <cstdint>
#include <span>

namespace mirel {

inline bool IsPaletteFormat(TPixelFormat Format) {
    return Format == pf1bit || Format == pf4bit || Format == pf8bit;
}

// The palette a bitmap of a palette format starts with: black and white for 1 bit, the 16
// VGA colours for 4 bits, the halftone palette (6 x 6 x 6 colour cube, then 40 greys) for
// 8 bits.
HPALETTE DefaultPalette(TPixelFormat Format);

// Extends the palette of an 8-bit bitmap with black entries up to the highest index its
// pixels hold, so that every pixel names an entry of its own colour table (what a file
// written from it holds) and reads as it did: black, the colour an index past a palette
// reads as everywhere (UnpackRow, libpng's own rule for such an index). Other bitmaps are
// left as they are (a 1-bit palette always has its two entries; 4-bit pictures are made by
// no reader).
void CoverPaletteIndices(TBitmap& Bitmap);

// The byte that fills a row with white (or the palette's nearest colour to white).
std::uint8_t WhiteByte(TPixelFormat Format, const HPALETTE& Palette);

// One channel C of a colour with opacity A (0 transparent, 255 opaque) laid on white, rounded
// to nearest: how every picture with transparency is flattened.
constexpr std::uint8_t ChannelOverWhite(unsigned C, unsigned A) {
    return std::uint8_t((C * A + 255 * (255 - A) + 127) / 255);
}

// A 16-bit sample as 8 bits: v x 255 / 65535, rounded to nearest.
constexpr std::uint8_t Round16To8(unsigned V) {
    return std::uint8_t((V * 255 + 32767) / 65535);
}

// Row kernels through 32 bits: each pixel as a TPackedPixel. Palette indices past the
// palette's end read as black.
void UnpackRow(const std::uint8_t* Row, TPixelFormat Format, std::span<const TPaletteEntry> Palette,
               int Width, TPackedPixel* Out);
// Direct formats only (15, 16, 24, 32 bits).
void PackRow(const TPackedPixel* In, int Width, TPixelFormat Format, std::uint8_t* Row);

// Row Y of any bitmap as R, G, B bytes, the order encoders take (Out holds 3 x Width bytes;
// Wide is room for Width pixels, used for formats other than pf24bit).
void RowToRgb(const TBitmap& Bitmap, int Y, std::uint8_t* Out, TPackedPixel* Wide);

// Index of the palette entry nearest to a colour (squared distance, first entry on ties).
int NearestPaletteIndex(std::span<const TPaletteEntry> Palette, TPackedPixel Rgb);

// Converts Bitmap's pixels to Target (not pfDevice or pfCustom); see TBitmap::SetPixelFormat.
void ConvertPixelFormat(TBitmap& Bitmap, TPixelFormat Target);

} // namespace mirel
