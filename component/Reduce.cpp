// Reduce: a bitmap picture of more than 8 bits per pixel becomes an 8-bit palette picture of
// at most 256 colours, by one of the six methods of the colour-reduction unit (ReduceMethod.h).
//
//   1. Stop unless Method is a method number.
//   2. Make the bitmap a DIB; stop if its bit count is 8 or less (palette pictures, and an
//      empty bitmap, whose bit count is 0).
//   3. Convert the picture's own bitmap to pf24bit in place: it stays converted even when the
//      reduction then fails.
//   4. The method's reduction of that bitmap becomes the picture.
#include "TovelImage.h"

#include "reduce/ReduceMethod.h"

#include <memory>

namespace mirel {

void TTovelImage::Reduce(std::uint8_t Method) {
    Amend("Reduce", [&](TBitmap& B) {
        const TReduceMethodInfo* M = FindReduceMethod(Method);
        if (M == nullptr) return false;
        B.SetHandleType(bmDIB);
        if (B.BitCount() <= 8) return false;
        B.SetPixelFormat(pf24bit);
        Picture().SetGraphic(std::make_unique<TBitmap>(M->Reduce(B)));
        return true;
    });
}

} // namespace mirel
