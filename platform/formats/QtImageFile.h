// Picture files read through Qt's image plugins: PNG, GIF, TIFF, WebP, TGA, PBM/PGM/PPM/PNM,
// XBM and XPM; and, by the same rules, HEIF and AVIF through libheif (HeifFile.h) and JPEG XL
// through libjxl (JxlFile.h). Each opens as a plain bitmap, the way the editor edits every picture:
//   - colour pictures become pf24bit;
//   - palette and grey pictures become pf8bit with their palette (grey: 256 greys), and
//     1-bit pictures pf1bit, whenever the plugin hands over the palette; a plugin that
//     hands over colours (GIF, WebP) gives pf24bit;
//   - 16 bits per channel are rounded to 8 (v x 255 / 65535);
//   - transparency (alpha, a PNG's tRNS, a GIF's transparent index) is laid over white,
//     the same white icons and metafiles are shown on; for a palette picture this is done
//     on its palette, so it stays a palette picture;
//   - of an animation or a multi-page file, the first frame or page;
//   - a TIFF the plugin refuses is read by libtiff itself when libtiff can: tiled ones with
//     tiles of any size, pyramids, CMYK of 8 bits (libtiff's RGBA decoding, a band of rows
//     at a time) and of 16 bits (the samples rounded to 8, then converted as 8-bit CMYK:
//     R = (255 - K) x (255 - C) / 255, truncated, as libtiff does), all as pf24bit; when
//     libtiff cannot either, the plugin's refusal (libtiff's reason) stands.
// The reader contract (Readers.md) holds: a damaged or cut-short file is refused with
// "<Kind> file "<name>" is invalid: <what>", the picture size is checked from the headers
// before any pixel memory is taken, and the headers can be read on their own.
#pragma once

#include "platform/raster/Bitmap.h"

#include <cstdint>
#include <span>
#include <string>

class QImage;

namespace mirel {

// Qt's own allocation limit, raised once to what MaxPicturePixels allows (the size is
// checked before every decode), and Qt's and libtiff's complaints about damaged files kept
// off standard error: they become the reason in the refusal instead. Called at start by the
// programs; a decode calls it too, for programs that did not (it runs only once).
void InitPictureReaders();

// Whether a lower-case extension (dot included) is read by this reader.
bool IsQtImageExtension(const std::string& LowerExt);

// What the headers say: the size and the bit count a load gives, and the kind's short name
// for mirel-cli's info ("png", "gif", "tiff", "webp", "tga", "pnm", "xbm", "xpm", "heif",
// "avif", "jxl").
struct TQtImageInfo {
    std::string Kind;
    int Width = 0;
    int Height = 0;
    int BitCount = 0;
};

// The kind is taken from the extension of Name. EInvalidGraphic for a damaged file,
// EOutOfMemory for a picture of more than MaxPicturePixels pixels.
TBitmap DecodeQtImage(std::span<const std::uint8_t> Data, const std::string& Name);
TQtImageInfo ReadQtImageInfo(std::span<const std::uint8_t> Data, const std::string& Name);
// An image Qt holds (the clipboard's) as the readers turn a decoded one into a bitmap.
// EOutOfMemory for one of more than MaxPicturePixels pixels.
TBitmap BitmapFromQImage(const QImage& Image);
TQtImageInfo ReadQtImageFileInfo(const std::string& FileName);

// A bitmap that loads itself from any of these files; anything made from it (copies,
// clones) is a plain TBitmap. The picture file table decides what saving writes (a BMP in
// the picture's own format, as for any bitmap).
class TQtImageFile : public TBitmap {
public:
    using TBitmap::TBitmap;
    // A failed load leaves the bitmap as it was.
    void LoadFromFile(const std::string& FileName);
};

} // namespace mirel
