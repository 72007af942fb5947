// TIcon: an icon held as the bytes of its file together with the picture of the image it
// shows (the largest; see IcoCodec.h). An image of more than MaxKeptIconPixels pixels is not
// kept decoded: it is checked whole when loaded and decoded again each time it is drawn, and
// drawn a strip at a time, so that drawing it needs little more than the target's memory (a
// PNG image is decoded strip by strip; a bitmap's own pixels, 1 bit a pixel for a large
// image of a small file, are held while it is drawn). On a bitmap, only the rows that land
// on it are widened and drawn, and decoding stops below them. Saving writes the held bytes,
// so every image of the file is kept, byte for byte. A file named ".ico" that is really a
// PNG or BMP file is held the same way, as an icon of one image.
#pragma once

#include "platform/formats/IcoCodec.h"
#include "platform/raster/Bitmap.h"
#include "platform/raster/Graphic.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mirel {

// Pixels of a shown image kept decoded: 64 MB of pf32bit.
constexpr long long MaxKeptIconPixels = 1LL << 24;

class TIcon : public TGraphic {
public:
    TIcon() = default;
    TIcon(const TIcon&) = default;
    TIcon& operator=(const TIcon&) = default;
    TIcon(TIcon&&) noexcept = default;
    TIcon& operator=(TIcon&&) noexcept = default;

    // The shown image's size.
    int Width() const override;
    int Height() const override;
    // An icon's images have the sizes they were drawn at; these raise EInvalidGraphic.
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;

    // What the file holds: its kind and images, and which one is shown.
    const TIcoInfo& Info() const { return FInfo; }
    // Images in the file; 0 for an empty icon.
    int ImageCount() const { return int(FInfo.Images.size()); }
    // Bits per pixel of the shown image as stored; 0 for an empty icon.
    int BitCount() const { return FInfo.Images.empty() ? 0 : FInfo.ShownImage().BitCount; }
    // The shown image: pf32bit with each pixel's opacity in the 4th byte; empty when it is
    // too large to keep (Draw decodes it then).
    const TBitmap& Image() const { return FImage; }

    // From a TIcon: a copy. Other kinds raise EConvertError.
    void Assign(const TGraphic& Source) override;
    // Copies share the held bytes and picture, which nothing ever changes.
    std::unique_ptr<TGraphic> Clone() const override;
    // Blends the shown image, scaled into Dest, over what the canvas holds.
    void Draw(TCanvas& Canvas, const TRect& Dest) const override;
    // A failed load leaves the icon as it was.
    void LoadFromFile(const std::string& FileName);
    // Writes the held bytes safely; an empty icon raises EInvalidGraphic.
    void SaveToFile(const std::string& FileName) const;
    const char* ClassName() const override { return "TIcon"; }

    TGraphicKind Kind() const override { return TGraphicKind::Icon; }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> FData;
    TIcoInfo FInfo;
    TBitmap FImage;
    // The file it was loaded from, for the messages of a decode at drawing.
    std::string FName;
};

} // namespace mirel
