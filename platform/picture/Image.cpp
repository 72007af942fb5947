/*
 * Funnels changes of size, stretching and picture into one redraw callback, first fitting the size
 * to the picture when auto-sizing is on.
 */
#include "platform/picture/Image.h"

namespace mirel {

TImage::TImage() {
    FPicture.OnChange = [this] {
        GraphicReplaced();
        PictureChanged();
    };
}

// The callback captures this, so it is dropped before the members go.
TImage::~TImage() { FPicture.OnChange = nullptr; }

void TImage::SetWidth(int Value) {
    if (Value == FWidth) return;
    FWidth = Value;
    Invalidate();
}

void TImage::SetHeight(int Value) {
    if (Value == FHeight) return;
    FHeight = Value;
    Invalidate();
}

void TImage::SetAutoSize(bool Value) {
    // No equality test: setting true again refits a size changed by SetWidth.
    FAutoSize = Value;
    if (FAutoSize)
        PictureChanged();
}

void TImage::SetStretch(bool Value) {
    if (Value == FStretch) return;
    FStretch = Value;
    Invalidate();
}

void TImage::Invalidate() {
    if (OnInvalidate) OnInvalidate(*this);
}

void TImage::PictureChanged() {
    // A cleared picture keeps the last size; assigning the fields directly gives one redraw
    // request, not three.
    if (FAutoSize && FPicture.Graphic() != nullptr) {
        FWidth = FPicture.Width();
        FHeight = FPicture.Height();
    }
    Invalidate();
}

} // namespace mirel
