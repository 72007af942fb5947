// Logical palettes and palette handles.
//
// A palette handle owns its entries and is move-only: giving it to a bitmap moves it in,
// CopyPalette makes an independent copy.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace mirel {

struct TPaletteEntry {
    std::uint8_t peRed = 0;
    std::uint8_t peGreen = 0;
    std::uint8_t peBlue = 0;
    std::uint8_t peFlags = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

struct TLogPalette {
    std::uint16_t palVersion = 0x300;
    std::uint16_t palNumEntries = 0;
    // At least palNumEntries entries; only the first palNumEntries are used.
    std::vector<TPaletteEntry> palPalEntry;
};

class HPALETTE {
public:
    HPALETTE() = default;
    explicit HPALETTE(std::vector<TPaletteEntry> Entries);
    HPALETTE(HPALETTE&&) noexcept = default;
    HPALETTE& operator=(HPALETTE&&) noexcept = default;
    HPALETTE(const HPALETTE&) = delete;
    HPALETTE& operator=(const HPALETTE&) = delete;

    // A null handle owns nothing.
    explicit operator bool() const { return FEntries != nullptr; }
    std::span<const TPaletteEntry> Entries() const;
    int Count() const { return int(Entries().size()); }

private:
    std::unique_ptr<std::vector<TPaletteEntry>> FEntries;
};

// Builds a palette from the first palNumEntries entries (at most 65535; a record with fewer
// entries than it claims is refused with an assertion failure).
HPALETTE CreatePalette(const TLogPalette& Log);
HPALETTE CopyPalette(const HPALETTE& Palette);
// Copies up to Count entries from StartIndex into Out and returns how many were copied;
// with Out null it returns the palette's entry count.
unsigned GetPaletteEntries(const HPALETTE& Palette, unsigned StartIndex, unsigned Count,
                           TPaletteEntry* Out);

} // namespace mirel
