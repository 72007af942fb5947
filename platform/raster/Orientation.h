// The eight ways of turning and mirroring a picture onto itself, as exact pixel copies in the
// picture's own pixel format (palette included). Numbered as EXIF's orientation tag numbers
// them: a photo stored with orientation N is shown upright by Oriented(Stored, N).
#pragma once

#include "platform/raster/Bitmap.h"

#include <memory>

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
// Any other value of How copies the picture unchanged. Source's notes that know how to follow
// a turn (TOrientableNote) go with the pixels.
TBitmap Oriented(const TBitmap& Source, TOrientation How);

// The one orientation that does First, then Then: Oriented(Oriented(S, First), Then) is
// Oriented(S, Composed(First, Then)). Values outside 1..8 count as Identity.
TOrientation Composed(TOrientation First, TOrientation Then);

// A fact about a bitmap's pixels (TBitmap::SetNote) that stays true of them turned or
// mirrored, in another form: Oriented sets After(How) on the bitmap it makes.
struct TOrientableNote : TBitmap::TPixelNote {
    virtual std::shared_ptr<const TOrientableNote> After(TOrientation How) const = 0;
};

} // namespace mirel
