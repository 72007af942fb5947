/*
 * Joins two affine maps into one by matrix multiplication; points pass through this map first,
 * then through A.
 */
#include "platform/raster/Drawing.h"

namespace mirel {

TXForm TXForm::Then(const TXForm& A) const {
    TXForm R;
    R.M11 = M11 * A.M11 + M12 * A.M21;
    R.M12 = M11 * A.M12 + M12 * A.M22;
    R.M21 = M21 * A.M11 + M22 * A.M21;
    R.M22 = M21 * A.M12 + M22 * A.M22;
    R.Dx = Dx * A.M11 + Dy * A.M21 + A.Dx;
    R.Dy = Dx * A.M12 + Dy * A.M22 + A.Dy;
    return R;
}

} // namespace mirel
