// The numbers of the device-independent bitmap layout that BMP files, icon entries and
// metafile bitmap records share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirel {

// BITMAPFILEHEADER ("BM", file size, two reserved words, offset of the pixels).
constexpr std::size_t BmpFileHeaderSize = 14;
// BITMAPCOREHEADER and BITMAPINFOHEADER; V4 and V5 headers are 108 and 124 bytes.
constexpr std::uint32_t DibCoreHeaderSize = 12;
constexpr std::uint32_t DibInfoHeaderSize = 40;
constexpr std::uint32_t DibV4HeaderSize = 108;
constexpr std::uint32_t DibV5HeaderSize = 124;

// biCompression values.
constexpr std::uint32_t BiRgb = 0;
constexpr std::uint32_t BiRle8 = 1;
constexpr std::uint32_t BiRle4 = 2;
constexpr std::uint32_t BiBitFields = 3;
constexpr std::uint32_t BiJpeg = 4;
constexpr std::uint32_t BiPng = 5;
constexpr std::uint32_t BiAlphaBitFields = 6;

// Red, green and blue masks of the 16- and 32-bit layouts without a mask table.
constexpr std::uint32_t Mask555[3] = {0x7C00, 0x03E0, 0x001F};
constexpr std::uint32_t Mask565[3] = {0xF800, 0x07E0, 0x001F};
constexpr std::uint32_t Mask888[3] = {0xFF0000, 0x00FF00, 0x0000FF};

// 72 dots per inch, as BMP headers state densities.
constexpr std::uint32_t PixelsPerMetreAt72Dpi = 2835;

// Bytes of one stored row of Width pixels of Bits bits: rows are padded to 4 bytes. Width
// up to 2^31 and Bits up to 64 cannot overflow 64 bits.
constexpr std::uint64_t DibRowSize(std::uint64_t Width, unsigned Bits) {
    return (Width * Bits + 31) / 32 * 4;
}

} // namespace mirel
