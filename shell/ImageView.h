// TImageView: the widget that shows a picture control (TImage) on screen.
//
// The widget takes the control's size and draws its picture, scaled to that size when
// Stretch is on. What it draws is kept at the displayed size and made again only when the
// control reports a change (picture, pixels, size or options), so exposing or scrolling never
// rescales a big picture. Bitmaps are scaled by picking the nearest pixel, as a classic
// canvas stretches them; SetSmooth asks for filtered scaling (small graphs).
//
// Sizes are the control's, in the window's logical pixels; on a screen of several device
// pixels per logical one (HiDPI) the picture is drawn straight at the device pixels, so the
// window system never scales it a second time: bitmaps stay crisp, metafiles sharp.
#pragma once

#include "platform/picture/Image.h"

#include <QImage>
#include <QWidget>

#include <functional>

namespace mirel {

class TImageView : public QWidget {
public:
    TImageView(TImage& Image, QWidget* Parent);
    ~TImageView() override;

    TImage& Image() { return FImage; }
    void SetSmooth(bool Value) { FSmooth = Value; }

    // What is on screen, as drawn from the current picture: device pixels at the widget's
    // device pixel ratio, which the image carries.
    QImage Rendered();

    // Called after the widget took a new size from its control.
    std::function<void()> OnResized;

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    void ImageChanged();
    // Area of the widget drawn at Ratio device pixels per pixel (Area in device pixels).
    QImage Render(const QRect& Area, qreal Ratio) const;
    // The widget's size in device pixels at Ratio.
    QSize DeviceSize(qreal Ratio) const;
    bool Cacheable(qreal Ratio) const;

    TImage& FImage;
    QImage FCache;
    qreal FCacheRatio = 1;
    bool FDirty = true;
    bool FSmooth = false;
};

} // namespace mirel
