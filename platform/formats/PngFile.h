// PNG files read with libpng itself, the library under Qt's PNG plugin, for what the plugin
// does not do: it ignores the transparent colour (tRNS) of 16-bit colour pictures, and the
// reason libpng gives for refusing a damaged file (a CRC error, data cut short) goes to
// standard error instead of into the refusal. Pixels come out as QtImageFile.h describes:
// palette and grey pictures (with or without transparency) as pf8bit, 1-bit ones as pf1bit,
// colour as pf24bit, transparency laid on white, samples as stored (gAMA, sBIT and bKGD are
// not applied), 16-bit samples rounded to 8.
#pragma once

#include "platform/formats/QtImageFile.h"

namespace mirel {

TBitmap DecodePng(std::span<const std::uint8_t> Data, const std::string& Name);
TQtImageInfo ReadPngInfo(std::span<const std::uint8_t> Data, const std::string& Name);

} // namespace mirel
