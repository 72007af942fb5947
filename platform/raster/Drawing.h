// The drawing values the raster floor shares with the metafile floor above it: the affine
// map from logical units to pixels, the polygon fill rule, the kinds of arc. The metafile
// sinks take them as the files store them; the canvas and its Qt glue draw with them.
#pragma once

#include <cstdint>

namespace mirel {

// An affine map: x' = x * M11 + y * M21 + Dx, y' = x * M12 + y * M22 + Dy.
struct TXForm {
    double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
    friend bool operator==(const TXForm&, const TXForm&) = default;
    bool IsIdentity() const { return *this == TXForm{}; }
    // This map followed by Then.
    TXForm Then(const TXForm& After) const;
    void Map(double X, double Y, double& OutX, double& OutY) const {
        OutX = X * M11 + Y * M21 + Dx;
        OutY = X * M12 + Y * M22 + Dy;
    }
};

enum class TFillMode : std::uint8_t { Alternate = 1, Winding = 2 };
enum class TArcKind : std::uint8_t { Arc, ArcTo, Chord, Pie };

} // namespace mirel
