/*
 * Makes, copies and reads palette handles, giving each handle its own vector so that two handles
 * do not share entries.
 */
#include "platform/raster/Palette.h"

#include "platform/base/Exceptions.h"

#include <algorithm>

namespace mirel {

HPALETTE::HPALETTE(std::vector<TPaletteEntry> Entries)
    : FEntries(std::make_unique<std::vector<TPaletteEntry>>(std::move(Entries))) {}

std::span<const TPaletteEntry> HPALETTE::Entries() const {
    // A null handle reads as an empty span, so Count() gives 0 for it.
    if (!FEntries) return {};
    return *FEntries;
}

HPALETTE CreatePalette(const TLogPalette& Log) {
    // The range below would otherwise run past the vector's end.
    Assert(Log.palPalEntry.size() >= Log.palNumEntries, "Graphics");
    return HPALETTE(std::vector<TPaletteEntry>(Log.palPalEntry.begin(),
                                               Log.palPalEntry.begin() + Log.palNumEntries));
}

HPALETTE CopyPalette(const HPALETTE& Palette) {
    // Null stays null instead of becoming a handle that owns an empty vector and tests true.
    if (!Palette) return {};
    auto E = Palette.Entries();
    return HPALETTE(std::vector<TPaletteEntry>(E.begin(), E.end()));
}

unsigned GetPaletteEntries(const HPALETTE& Palette, unsigned StartIndex, unsigned Count,
                           TPaletteEntry* Out) {
    auto E = Palette.Entries();
    if (Out == nullptr) return unsigned(E.size());
    // Must precede the subtraction, which is unsigned and would wrap.
    if (StartIndex >= E.size()) return 0;
    unsigned N = std::min<unsigned>(Count, unsigned(E.size()) - StartIndex);
    std::copy_n(E.begin() + StartIndex, N, Out);
    return N;
}

} // namespace mirel
