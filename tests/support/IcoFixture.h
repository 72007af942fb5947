// Icon files made in code for tests: a directory and its images, each a DIB with an AND mask
// or any bytes (a PNG picture, a damaged header).
#pragma once

#include "LittleEndian.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace mirel::test {

// A DIB icon image: a 40-byte header whose height counts colour and mask rows, the palette,
// the colour rows and the AND-mask rows, both bottom row first.
struct TIcoDib {
    TIcoDib(int W, int H, int BitCount, std::vector<std::uint32_t> Colours,
            std::vector<std::uint32_t> Values, std::vector<int> Transparent = {})
        : Width(W), Height(H), Bits(BitCount), Palette(std::move(Colours)),
          Pixels(std::move(Values)), Mask(std::move(Transparent)) {}

    int Width;
    int Height;
    int Bits;
    // 0x00RRGGBB entries (bit counts up to 8).
    std::vector<std::uint32_t> Palette;
    // Row by row from the top: palette indices, 0x00RRGGBB (24 bits) or 0xAARRGGBB (32 bits).
    std::vector<std::uint32_t> Pixels;
    // Row by row from the top, 1 = transparent; empty: all 0.
    std::vector<int> Mask;
    // Leaves the mask rows out.
    bool WithoutMask = false;

    TBytes Bytes() const {
        TBytes Out;
        for (std::uint32_t V : {40u, std::uint32_t(Width), std::uint32_t(2 * Height)})
            Put32(Out, V);
        Put16(Out, 1);
        Put16(Out, std::uint32_t(Bits));
        for (std::uint32_t V : {0u, 0u, 0u, 0u, std::uint32_t(Palette.size()), 0u})
            Put32(Out, V);
        for (std::uint32_t C : Palette)
            Put32(Out, C);
        auto Rows = [&](int RowBits, auto Value) {
            const std::size_t Stride = (std::size_t(Width) * std::size_t(RowBits) + 31) / 32 * 4;
            for (int Y = Height - 1; Y >= 0; --Y) {
                TBytes Row(Stride);
                for (int X = 0; X < Width; ++X) {
                    const std::uint32_t V = Value(std::size_t(Y) * std::size_t(Width) + X);
                    const std::size_t Bit = std::size_t(X) * std::size_t(RowBits);
                    if (RowBits >= 8)
                        for (int B = 0; B < RowBits / 8; ++B)
                            Row[Bit / 8 + std::size_t(B)] = std::uint8_t(V >> (8 * B));
                    else
                        Row[Bit / 8] |= std::uint8_t(V << (8 - RowBits - Bit % 8));
                }
                Out.insert(Out.end(), Row.begin(), Row.end());
            }
        };
        Rows(Bits, [&](std::size_t I) { return Pixels[I]; });
        if (!WithoutMask)
            Rows(1, [&](std::size_t I) { return Mask.empty() ? 0u : std::uint32_t(Mask[I]); });
        return Out;
    }
};

// One directory entry and its image's bytes. Size and Offset replace the true values.
struct TIcoEntry {
    TIcoEntry(TBytes Image, std::uint8_t DirWidth = 0, std::uint8_t DirHeight = 0,
              std::uint16_t DirPlanes = 1, std::uint16_t DirBits = 32,
              std::optional<std::uint32_t> DirSize = {},
              std::optional<std::uint32_t> DirOffset = {})
        : Data(std::move(Image)), Width(DirWidth), Height(DirHeight), Planes(DirPlanes),
          Bits(DirBits), Size(DirSize), Offset(DirOffset) {}

    TBytes Data;
    std::uint8_t Width;
    std::uint8_t Height;
    std::uint16_t Planes;
    std::uint16_t Bits;
    std::optional<std::uint32_t> Size;
    std::optional<std::uint32_t> Offset;
};

// The directory, then the images in order.
inline TBytes IcoFile(const std::vector<TIcoEntry>& Entries, std::uint16_t Type = 1) {
    TBytes Out;
    Put16(Out, 0);
    Put16(Out, Type);
    Put16(Out, std::uint32_t(Entries.size()));
    std::size_t At = 6 + 16 * Entries.size();
    for (const TIcoEntry& E : Entries) {
        Out.insert(Out.end(), {E.Width, E.Height, 0, 0});
        Put16(Out, E.Planes);
        Put16(Out, E.Bits);
        Put32(Out, E.Size.value_or(std::uint32_t(E.Data.size())));
        Put32(Out, E.Offset.value_or(std::uint32_t(At)));
        At += E.Data.size();
    }
    for (const TIcoEntry& E : Entries)
        Out.insert(Out.end(), E.Data.begin(), E.Data.end());
    return Out;
}

} // namespace mirel::test
