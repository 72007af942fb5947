// TImage: the model of a picture control. It owns a picture and a size, and tells its view
// (through OnInvalidate) when it must be drawn again. It knows nothing of windows.
#pragma once

#include "platform/picture/Picture.h"

#include <array>
#include <cstdint>
#include <functional>

namespace mirel {

class TImage {
public:
    TImage();
    virtual ~TImage();
    TImage(const TImage&) = delete;
    TImage& operator=(const TImage&) = delete;

    TPicture& Picture() { return FPicture; }
    const TPicture& Picture() const { return FPicture; }

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetWidth(int Value);
    void SetHeight(int Value);

    // With AutoSize the control takes the picture's size whenever the picture changes.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);
    // With Stretch the picture is drawn scaled to the control's size.
    bool Stretch() const { return FStretch; }
    void SetStretch(bool Value);

    // Asks the view to draw the control again.
    void Invalidate();

    // Called on Invalidate and whenever size, picture or drawing options change.
    std::function<void(TImage&)> OnInvalidate;

    // A table that every colour byte of the picture's bitmap goes through as it is shown, or
    // null. A control may keep an adjustment pending instead of writing it into the pixels at
    // once; a view applies the table to the pixels it shows.
    virtual const std::array<std::uint8_t, 256>* ShownTable() const { return nullptr; }

protected:
    // Called after the picture's graphic was replaced or cleared, before the view hears of it.
    virtual void GraphicReplaced() {}

private:
    void PictureChanged();

    TPicture FPicture;
    int FWidth = 105;
    int FHeight = 105;
    bool FAutoSize = false;
    bool FStretch = false;
};

} // namespace mirel
