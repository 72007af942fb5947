// The fixed palette: 6 red levels x 7 green levels x 5 blue levels, 210 colours.
//
// A colour is quantised channel by channel through the index tables (no distance is
// computed), and a picture is reduced onto the palette with error diffusion; the index of a
// diffused pixel is RedIndex*35 + GreenIndex*5 + BlueIndex, blue changing fastest. The index
// tables are runs of equal values; they give the nearest level except at red 230 (level 4)
// and green 234 (level 6), and ties go up.
#pragma once

#include "reduce/QuantizeColor.h"

#include <array>
#include <cstdint>
#include <initializer_list>

namespace mirel {

inline constexpr std::array<std::uint8_t, 6> RedLevels{0, 51, 102, 153, 204, 255};
inline constexpr std::array<std::uint8_t, 7> GreenLevels{0, 43, 85, 128, 171, 214, 255};
inline constexpr std::array<std::uint8_t, 5> BlueLevels{0, 64, 128, 192, 255};

namespace StaticColorDetail {
constexpr std::array<std::uint8_t, 256> IndexOfRuns(std::initializer_list<int> Runs) {
    std::array<std::uint8_t, 256> Table{};
    int Value = 0;
    int Level = 0;
    for (int Run : Runs) {
        for (int I = 0; I < Run; ++I)
            Table[std::size_t(Value++)] = std::uint8_t(Level);
        ++Level;
    }
    return Table;
}
} // namespace StaticColorDetail

inline constexpr std::array<std::uint8_t, 256> RedIndex =
    StaticColorDetail::IndexOfRuns({26, 51, 51, 51, 52, 25});
inline constexpr std::array<std::uint8_t, 256> GreenIndex =
    StaticColorDetail::IndexOfRuns({22, 42, 43, 43, 43, 41, 22});
inline constexpr std::array<std::uint8_t, 256> BlueIndex =
    StaticColorDetail::IndexOfRuns({32, 64, 64, 64, 32});

constexpr int StaticColorCount = 210;

// Built when the program starts, released when it ends; read-only in between. Every
// bitmap gets its own copy of StaticPalette.
extern const TLogPalette StaticLogPalette;
extern const HPALETTE StaticPalette;

class TQuantizeToStaticColor final : public TQuantizeColor {
public:
    TPixelTriple Quantize(TPixelTriple Color) override {
        return TPixelTriple{BlueLevels[BlueIndex[Color.Blue]], GreenLevels[GreenIndex[Color.Green]],
                            RedLevels[RedIndex[Color.Red]]};
    }
};

// A new pf8bit bitmap of Source's size on a copy of StaticPalette, each pixel the entry
// that error diffusion chose. Source must be pf24bit (else the filter's Exception); it is
// only read.
TBitmap ReduceStaticColor(const TBitmap& Source);

} // namespace mirel
