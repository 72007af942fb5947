// TJPEGImage: a JPEG picture held as the bytes of its file together with the picture they
// decode to. Saving writes the held bytes, so a loaded file saved unchanged is written back
// byte for byte; assigning a bitmap encodes it once, with the quality set at that time.
//
// What is read: baseline, progressive and arithmetic-coded files, greyscale (into a pf8bit
// bitmap with a grey palette), YCbCr and RGB (into pf24bit), CMYK and YCCK (converted to RGB,
// Adobe's inverted values taken into account). A file whose data is cut short or damaged
// (a premature end, bad entropy codes, markers where data should be) is refused rather than
// shown with grey or garbled parts: the editor has no way to tell the user that what is on
// screen is not the whole picture, and saving it would silently keep the damage. Harmless
// oddities (stray bytes between markers, unknown JFIF or Adobe versions) are accepted.
// A photo is shown upright: the EXIF orientation (values 1 to 8) of the file's APP1 segment
// turns or mirrors the decoded picture (Orientation.h); the file and the bytes held are not
// touched. Any other value, or a segment libexif cannot read, leaves the picture as stored.
// The picture carries the file's bytes as a note (JpegTransform.h) while its pixels are the
// file's, turned or mirrored.
#pragma once

#include "platform/raster/Bitmap.h"
#include "platform/raster/Graphic.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace mirel {

// Decodes the bytes of a JPEG file; Name is used in messages. Follows the picture readers'
// contract: anything that is not a whole, readable JPEG picture raises EInvalidGraphic
// ("JPEG file "<Name>" is invalid: <fault>"), a picture of more than MaxPicturePixels pixels
// EOutOfMemory ("... is too large: W x H pixels ..."); data too short to cover the picture
// the headers describe is refused before the picture is allocated.
TBitmap DecodeJpeg(std::span<const std::uint8_t> Data, const std::string& Name);

// What the headers say, checked as DecodeJpeg checks them before it decodes.
struct TJpegInfo {
    int Width = 0; // upright, after the EXIF orientation
    int Height = 0;
    bool Grey = false;   // decodes to pf8bit with a grey palette, else pf24bit
    int Orientation = 1; // the EXIF orientation that is applied, 1..8 (1: none)
};
TJpegInfo ReadJpegInfo(std::span<const std::uint8_t> Data, const std::string& Name);
// The same from a file, reading only as much of it as the headers take.
TJpegInfo ReadJpegFileInfo(const std::string& FileName);

// Encodes a bitmap of any pixel format at Quality (1..100). Palette bitmaps whose colours are
// all grey become greyscale files; everything else is encoded as colour (4:2:0 YCbCr).
// Raises EInvalidGraphic for an empty bitmap or one too large for the format.
std::vector<std::uint8_t> EncodeJpeg(const TBitmap& Bitmap, int Quality);

class TJPEGImage : public TGraphic {
public:
    static constexpr int DefaultCompressionQuality = 90;

    TJPEGImage() = default;
    TJPEGImage(const TJPEGImage&) = default;
    TJPEGImage& operator=(const TJPEGImage&) = default;
    TJPEGImage(TJPEGImage&&) noexcept = default;
    TJPEGImage& operator=(TJPEGImage&&) noexcept = default;

    int Width() const override { return FBitmap.Width(); }
    int Height() const override { return FBitmap.Height(); }
    // A JPEG picture is only ever as large as its data; these raise EInvalidGraphic.
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;

    // The decoded picture: pf24bit, or pf8bit with a grey palette for greyscale files.
    const TBitmap& Bitmap() const { return FBitmap; }

    // The quality a bitmap is encoded with when it is assigned; changing it does not touch
    // the picture already held.
    int CompressionQuality() const { return FCompressionQuality; }
    void SetCompressionQuality(int Value);

    // From a TJPEGImage: a copy. From a bitmap (any other graphic is first drawn onto one):
    // encodes it, and holds the encoded bytes and the picture they decode to. An empty
    // source empties the image.
    void Assign(const TGraphic& Source) override;
    std::unique_ptr<TGraphic> Clone() const override;
    void Draw(TCanvas& Canvas, const TRect& Dest) const override;
    // A failed load leaves the image as it was.
    void LoadFromFile(const std::string& FileName);
    // Writes the held bytes safely; an empty image raises EInvalidGraphic.
    void SaveToFile(const std::string& FileName) const;
    const char* ClassName() const override { return "TJPEGImage"; }

    TGraphicKind Kind() const override { return TGraphicKind::Jpeg; }
    const TBitmap* HeldBitmap() const override { return &FBitmap; }
    // The bytes of the file the picture was loaded from or encoded to.
    std::span<const std::uint8_t> Bytes() const {
        return FData ? std::span<const std::uint8_t>(*FData) : std::span<const std::uint8_t>();
    }

private:
    // Holds Data and the picture it decodes to, which gets a note of the bytes it came from
    // (TJpegBlocksNote), so that it can be turned and saved without another encoding.
    void Hold(std::vector<std::uint8_t> Data, TBitmap Decoded);

    // Shared by the copies, never changed.
    std::shared_ptr<const std::vector<std::uint8_t>> FData;
    TBitmap FBitmap;
    int FCompressionQuality = DefaultCompressionQuality;
};

} // namespace mirel
