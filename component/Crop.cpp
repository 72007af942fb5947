// Crop: the part of the picture inside a rectangle, an exact copy in the picture's own pixel
// format with its palette. A rectangle that is empty or not wholly inside the picture, or the
// whole picture, stops the operation without a change.
#include "TovelImage.h"

#include <cstring>
#include <utility>

namespace mirel {

TBitmap CroppedBitmap(const TBitmap& Source, int Left, int Top, int Width, int Height) {
    TBitmap D(Width, Height, Source.PixelFormat(), TUninitialized{});
    D.SetPalette(CopyPalette(Source.Palette()));
    D.SetHandleType(Source.HandleType());
    const int Bits = Source.BitCount();
    for (int Y = 0; Y < Height; ++Y) {
        const std::uint8_t* From = Source.ScanLine(Top + Y);
        std::uint8_t* To = D.ScanLine(Y);
        if (Bits >= 8) {
            const std::size_t Bytes = std::size_t(Bits / 8);
            std::memcpy(To, From + Bytes * std::size_t(Left), Bytes * std::size_t(Width));
            continue;
        }
        // 1 and 4 bits: the leftmost pixel in the high bits of a byte.
        const int PerByte = 8 / Bits, Mask = (1 << Bits) - 1;
        std::memset(To, 0, (std::size_t(Width) * std::size_t(Bits) + 7) / 8);
        for (int X = 0; X < Width; ++X) {
            const int S = Left + X;
            const int Value = From[S / PerByte] >> ((PerByte - 1 - S % PerByte) * Bits) & Mask;
            To[X / PerByte] |= std::uint8_t(Value << ((PerByte - 1 - X % PerByte) * Bits));
        }
    }
    return D;
}

void TTovelImage::Crop(int Left, int Top, int NewWidth, int NewHeight) {
    Amend("Crop", [&](const TBitmap& B) {
        if (NewWidth <= 0 || NewHeight <= 0 || Left < 0 || Top < 0 ||
            NewWidth > B.Width() - Left || NewHeight > B.Height() - Top)
            return false;
        if (NewWidth == B.Width() && NewHeight == B.Height()) return false;
        TBitmap R = CroppedBitmap(B, Left, Top, NewWidth, NewHeight);
        Picture().SetGraphic(std::make_unique<TBitmap>(std::move(R)));
        return true;
    });
}

} // namespace mirel
