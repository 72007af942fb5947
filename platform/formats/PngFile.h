// PNG files read with libpng itself, the library under Qt's PNG plugin, for what the plugin
// does not do: it ignores the transparent colour (tRNS) of 16-bit colour pictures, and the
// reason libpng gives for refusing a damaged file (a CRC error, data cut short) goes to
// standard error instead of into the refusal. Pixels come out as QtImageFile.h describes:
// palette and grey pictures (with or without transparency) as pf8bit, 1-bit ones as pf1bit,
// colour as pf24bit, transparency laid on white, samples as stored (gAMA, sBIT and bKGD are
// not applied), 16-bit samples rounded to 8. A colour picture without an iCCP or sRGB chunk
// whose gAMA (and cHRM) describe something other than sRGB carries the profile they describe
// (made with littleCMS) in its meta, as if it had been embedded.
#pragma once

#include "platform/formats/QtImageFile.h"

#include <climits>
#include <functional>
#include <memory>
#include <vector>

namespace mirel {

TBitmap DecodePng(std::span<const std::uint8_t> Data, const std::string& Name);
TQtImageInfo ReadPngInfo(std::span<const std::uint8_t> Data, const std::string& Name);
// The profile the gAMA and cHRM chunks describe, as DecodePng gives it, from the headers
// alone; null when there is none or the headers cannot be read.
std::shared_ptr<const std::vector<std::uint8_t>> PngChunkProfile(std::span<const std::uint8_t> Data);

// A picture's faults said as the caller's reader says them: Message(fault) is the whole
// message of the EInvalidGraphic raised.
using TPngFault = std::function<std::string(const std::string&)>;
// Take(Top, Strip) is given rows Top to Top + Strip.Height() - 1 of the picture.
using TPngStrip = std::function<void(int Top, const TBitmap& Strip)>;
// The rows a caller wants handed over, First to End - 1: a strip without any of them is not
// handed over, and decoding stops after the strip that holds row End - 1 (the rest of the
// picture is then neither decoded nor checked).
struct TRowSpan {
    int First = 0;
    int End = INT_MAX;
    bool Holds(int Top, int Rows) const { return Top < End && Top + Rows > First; }
};
// The picture with its opacity, as an icon's images are held: pf32bit rows of B, G, R, A
// (opacity as stored, 255 where the picture has none), handed over a strip of at most
// StripRows rows at a time, top strip first, so that a large picture need not be held whole.
// Subject names the picture in the size limit's message. A fault found after some strips
// were taken raises all the same: a caller keeps nothing of a picture until the call returns.
// Of an interlaced picture the even rows are held (as stored, 16-bit samples made 8) while
// its first six passes come, since they complete them; the odd rows, sent whole in the last
// pass, are read a strip at a time. Without Take the picture is only checked: decoded to its
// end, nothing kept, whatever Wanted says.
void DecodePngStrips(std::span<const std::uint8_t> Data, const std::string& Subject,
                     const TPngFault& Message, int StripRows, const TPngStrip& Take,
                     TRowSpan Wanted = {});

} // namespace mirel
