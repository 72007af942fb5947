// Picture files written through Qt's image writers: PNG (qtbase), WebP and TIFF
// (qt6-image-formats-plugins).
//
// What each pixel format becomes, so that reading the file back gives every pixel's colour:
//   pf1bit           a 1-bit palette picture (its two colours); a TIFF stays 1-bit for
//                    black and white only, other colours make an 8-bit palette TIFF;
//   pf4bit, pf8bit   an 8-bit palette picture with the bitmap's palette (Qt writes no 4-bit
//                    files); a palette of the 256 greys in order becomes a greyscale file;
//   pf15bit..pf32bit 24-bit RGB (a pf32bit bitmap's fourth byte is not alpha and is dropped).
// WebP keeps no palette: palette pictures are written as their colours, losslessly; photos
// (24 and 32 bits) are written lossy unless asked otherwise (see EncodeWithQt).
#pragma once

#include "platform/raster/Bitmap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirel {

enum class TQtFileFormat { Png, Webp, Tiff };

// How a lossy kind (WebP, AVIF, JPEG XL) is written: at Quality (1..100), or losslessly.
struct TLossyOptions {
    int Quality = 90;
    bool Lossless = false;
};

// The file's bytes for the bitmap; Name is the file named in messages. Raises
// EInvalidGraphic ("Cannot write "<Name>" as <format>: <reason>") for an empty bitmap and
// when the writer fails (a plugin that is not installed, or a picture larger than the format
// allows: WebP stops at 16383 pixels a side).
// WebP: a 24- or 32-bit bitmap is written lossy at Lossy's quality unless it asks for
// lossless; other bitmaps (palette, 15 and 16 bits) always losslessly. PNG and TIFF ignore it.
std::vector<std::uint8_t> EncodeWithQt(const TBitmap& Bitmap, TQtFileFormat Format,
                                       const std::string& Name,
                                       const TLossyOptions& Lossy = {100, true});

} // namespace mirel
