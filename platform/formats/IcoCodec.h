// The icon file format: the directory, which image is shown, and the images themselves
// (device-independent bitmaps with an AND mask, or PNG pictures).
//
// A file named ".ico" that is really a PNG or BMP file is read as an icon of one image, so
// that it opens as what it is and is saved back unchanged.
#pragma once

#include "platform/formats/PngFile.h"
#include "platform/raster/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mirel {

// What the bytes of an ".ico" file really are.
enum class TIcoFileKind : std::uint8_t { Icon, Png, Bitmap };

// How one image is stored.
enum class TIcoImageKind : std::uint8_t { Dib, Png };

// One image of an icon, as its own header describes it (the directory's size and depth are
// often 0 or wrong, and are not used).
struct TIcoImage {
    TIcoImageKind Kind = TIcoImageKind::Dib;
    int Width = 0;
    int Height = 0;
    // Bits per stored pixel: the DIB's bit count, or for PNG the channels times their depth.
    int BitCount = 0;
    // Where the image's bytes lie in the file.
    std::size_t Offset = 0;
    std::size_t Size = 0;
};

struct TIcoInfo {
    TIcoFileKind Kind = TIcoFileKind::Icon;
    // In directory order; one for a PNG or BMP file.
    std::vector<TIcoImage> Images;
    // The shown image: the largest (most pixels), on a tie the one with most bits per pixel,
    // then the first.
    std::size_t Shown = 0;
    const TIcoImage& ShownImage() const { return Images[Shown]; }
};

// Reads the directory and the header of every image, without decoding pixels. Name is used
// in messages: a fault raises EInvalidGraphic ("Icon file \"<Name>\" is invalid: <fault>";
// for a BMP file under an icon's name the bitmap reader's message), an image over the size
// limit EOutOfMemory ("... is too large ...").
TIcoInfo ReadIcoInfo(std::span<const std::uint8_t> Data, const std::string& Name);
// The same for a file; EFOpenError when it cannot be read.
TIcoInfo ReadIcoFileInfo(const std::string& FileName);

// An icon read whole: what ReadIcoInfo says and the shown image as a pf32bit bitmap whose 4th
// byte is each pixel's opacity (0 transparent, 255 opaque; colours not premultiplied). The
// AND mask makes pixels transparent; a 32-bit image whose alpha bytes are not all 0 takes
// its opacity from them instead.
struct TIcoPicture {
    TIcoInfo Info;
    TBitmap Image;
};

// Decodes the bytes of an ".ico" file; raises as ReadIcoInfo does, and for damaged pixels.
TIcoPicture DecodeIco(std::span<const std::uint8_t> Data, const std::string& Name);
// The shown image of Data, which ReadIcoInfo read as Info, as DecodeIco gives it.
TBitmap DecodeIcoImage(std::span<const std::uint8_t> Data, const TIcoInfo& Info,
                       const std::string& Name);

// The shown image of Data, which ReadIcoInfo read as Info, as DecodeIco gives it but handed
// over in strips of a few hundred rows (see DecodePngStrips): a PNG image decoded strip by
// strip, a bitmap decoded whole in its own pixel format and widened strip by strip. Only the
// strips holding Wanted rows are handed over; those past it are not decoded.
void DecodeIcoStrips(std::span<const std::uint8_t> Data, const TIcoInfo& Info,
                     const std::string& Name, const TPngStrip& Take, TRowSpan Wanted = {});

} // namespace mirel
