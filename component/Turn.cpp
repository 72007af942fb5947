// Turn and Reverse: exact pixel copies in the picture's own pixel format.
//
// Turn(Angle), clockwise:
//   1. Stop unless Angle % 360 != 0 and Angle % 90 == 0; t = ((Angle / 90) % 4) * 90 in
//      truncating integer arithmetic, plus 360 when negative.
//   2. Switch AutoSize, then Stretch, off; remember the control's size.
//   3. D gets S's pixel format, the turned size and a copy of S's palette; destination pixel
//      (j, i) comes from source (i, SH-1-j) for 90, (SW-1-j, SH-1-i) for 180, (SW-1-i, j) for
//      270.
//   4. A quarter turn exchanges the control's width and height; D becomes the picture; Stretch,
//      then AutoSize, come back.
// Reverse: D(j, i) = S(W-1-j, i), same format and palette; the control is left alone.
//
// The pixels are copied by the platform's Oriented (Orientation.h): Turn 90 is Turn90,
// 180 Turn180, 270 Turn270; Reverse is Mirror.
#include "TovelImage.h"

#include "platform/raster/Orientation.h"

#include <utility>

namespace mirel {

void TTovelImage::Turn(int Angle) {
    Amend("Turn", [&](TBitmap& Picture) {
        if (Angle % 360 == 0 || Angle % 90 != 0) return false;
        int T = (Angle / 90) % 4 * 90;
        if (T < 0) T += 360;

        const bool WasAutoSize = AutoSize(), WasStretch = Stretch();
        SetAutoSize(false);
        SetStretch(false);
        const int Wc = Width(), Hc = Height();

        Picture.SetHandleType(bmDIB);
        // Read through a const reference: a source shared with another bitmap stays shared.
        const TBitmap& S = Picture;
        TBitmap D = Oriented(S, T == 90    ? TOrientation::Turn90
                                : T == 180 ? TOrientation::Turn180
                                           : TOrientation::Turn270);
        // What the picture carries goes with it; a quarter turn exchanges its resolutions.
        TPictureMeta Meta = S.Meta();
        if (T != 180) {
            std::swap(Meta.XPerInch, Meta.YPerInch);
            SetWidth(Hc);
            SetHeight(Wc);
        }
        D.SetMeta(std::move(Meta));
        this->Picture().SetGraphic(std::make_unique<TBitmap>(std::move(D)));

        SetStretch(WasStretch);
        SetAutoSize(WasAutoSize);
        return true;
    });
}

void TTovelImage::Reverse() {
    Amend("Reverse", [&](TBitmap& Picture) {
        Picture.SetHandleType(bmDIB);
        TBitmap D = Oriented(std::as_const(Picture), TOrientation::Mirror);
        this->Picture().SetGraphic(std::make_unique<TBitmap>(std::move(D)));
        return true;
    });
}

} // namespace mirel
