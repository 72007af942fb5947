// The eight ways of turning and mirroring a picture onto itself, as exact pixel copies in the
// picture's own pixel format (palette included). Numbered as EXIF's orientation tag numbers
// them: a photo stored with orientation N is shown upright by Oriented(Stored, N).
#pragma once

#include "platform/raster/Bitmap.h"

namespace mirel {

enum class TOrientation {
    Identity = 1,
    Mirror = 2,     // left to right: D(x, y) = S(W-1-x, y)
    Turn180 = 3,    // D(x, y) = S(W-1-x, H-1-y)
    Flip = 4,       // top to bottom: D(x, y) = S(x, H-1-y)
    Transpose = 5,  // across the main diagonal: D(x, y) = S(y, x)
    Turn90 = 6,     // clockwise: D(x, y) = S(y, H-1-x)
    Transverse = 7, // across the other diagonal: D(x, y) = S(W-1-y, H-1-x)
    Turn270 = 8,    // clockwise (a quarter anticlockwise): D(x, y) = S(W-1-y, x)
};

// A new bitmap: Source turned or mirrored as How says; width and height exchange for 5..8.
// Any other value of How copies the picture unchanged.
TBitmap Oriented(const TBitmap& Source, TOrientation How);

} // namespace mirel
