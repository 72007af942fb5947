// Small helpers shared by the component tests: pictures made in code and a recorder of the
// component's events.
#pragma once

#include "component/TovelImage.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace mirel::test {

// Records "Amend:Kind" and "Amended:Kind" in the order the events fire.
struct TEventLog {
    std::vector<std::string> Events;
    void Attach(TTovelImage& Image) {
        Image.OnAmend = [this](TTovelImage&, const std::string& Kind) {
            Events.push_back("Amend:" + Kind);
        };
        Image.OnAmended = [this](TTovelImage&, const std::string& Kind) {
            Events.push_back("Amended:" + Kind);
        };
    }
    // The events of an operation that changed the picture, or of one that declined.
    static std::vector<std::string> Changed(const std::string& Kind) {
        return {"Amend:" + Kind, "Amended:" + Kind};
    }
    static std::vector<std::string> Declined(const std::string& Kind) { return {"Amend:" + Kind}; }
};

inline TPixelTriple PixelAt(const TBitmap& Bitmap, int X, int Y) {
    const std::uint8_t* P = Bitmap.ScanLine(Y) + 3 * X;
    return {P[0], P[1], P[2]};
}

inline void SetPixel(TBitmap& Bitmap, int X, int Y, TPixelTriple C) {
    std::uint8_t* P = Bitmap.ScanLine(Y) + 3 * X;
    P[0] = C.Blue;
    P[1] = C.Green;
    P[2] = C.Red;
}

// A 24-bit bitmap of W x H with every pixel's bytes taken from Fill(x, y).
template <class F> TBitmap MakeBitmap24(int W, int H, F Fill) {
    TBitmap B(W, H, pf24bit);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X)
            SetPixel(B, X, Y, Fill(X, Y));
    return B;
}

// A bitmap of any format whose pixel bytes (not the row padding) are random, with a random
// palette of the format's full size for palette formats.
inline TBitmap RandomBitmap(int W, int H, TPixelFormat Format, std::mt19937& Rng) {
    TBitmap B(W, H, Format);
    const int Bits = BitsPerPixel(Format);
    if (Bits <= 8) {
        std::vector<TPaletteEntry> Entries(std::size_t(1) << Bits);
        for (auto& E : Entries)
            E = {std::uint8_t(Rng()), std::uint8_t(Rng()), std::uint8_t(Rng()), 0};
        B.SetPalette(HPALETTE(std::move(Entries)));
    }
    const std::size_t RowBits = std::size_t(W) * std::size_t(Bits);
    for (int Y = 0; Y < H; ++Y) {
        std::uint8_t* Row = B.ScanLine(Y);
        for (std::size_t I = 0; I < RowBits / 8; ++I)
            Row[I] = std::uint8_t(Rng());
        if (RowBits % 8 != 0) {
            // Only the pixels' bits of the last byte; the rest stays as the bitmap made it.
            const auto Mask = std::uint8_t(0xFF00 >> (RowBits % 8));
            Row[RowBits / 8] = std::uint8_t((Row[RowBits / 8] & ~Mask) | (Rng() & Mask));
        }
    }
    return B;
}

// Pixel p of a row in the bitmap's packing, as a number.
inline std::uint32_t PackedPixel(const std::uint8_t* Row, int P, int Bits) {
    switch (Bits) {
    case 32:
        return Row[4 * P] | Row[4 * P + 1] << 8 | Row[4 * P + 2] << 16 |
               std::uint32_t(Row[4 * P + 3]) << 24;
    case 24:
        return Row[3 * P] | Row[3 * P + 1] << 8 | Row[3 * P + 2] << 16;
    case 16:
        return Row[2 * P] | Row[2 * P + 1] << 8;
    case 8:
        return Row[P];
    case 4:
        return (Row[P / 2] >> ((1 - P % 2) * 4)) & 0x0F;
    case 1:
        return (Row[P / 8] >> (7 - P % 8)) & 1;
    default:
        return 0;
    }
}

// Whether two bitmaps hold the same format, size, palette and pixels.
inline bool SamePicture(const TBitmap& A, const TBitmap& B) {
    if (A.PixelFormat() != B.PixelFormat() || A.Width() != B.Width() || A.Height() != B.Height())
        return false;
    auto PA = A.Palette().Entries(), PB = B.Palette().Entries();
    if (!std::equal(PA.begin(), PA.end(), PB.begin(), PB.end())) return false;
    const int Bits = BitsPerPixel(A.PixelFormat());
    for (int Y = 0; Y < A.Height(); ++Y)
        for (int X = 0; X < A.Width(); ++X)
            if (PackedPixel(A.ScanLine(Y), X, Bits) != PackedPixel(B.ScanLine(Y), X, Bits))
                return false;
    return true;
}

// The picture's bitmap as shown (a pending tone adjustment written into it).
inline const TBitmap& PictureBitmap(TTovelImage& Image) {
    return dynamic_cast<const TBitmap&>(*Image.Picture().Graphic());
}

inline void SetPictureBitmap(TTovelImage& Image, const TBitmap& Bitmap) {
    Image.Picture().SetGraphic(&Bitmap);
}

} // namespace mirel::test
