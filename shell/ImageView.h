// TImageView: the widget that shows a picture control (TImage) on screen.
//
// The widget takes the control's size and draws its picture, scaled to that size when
// Stretch is on. It draws only the part that can be seen (in a scroll area, what the viewport
// shows), with a tone table the control keeps pending applied to those pixels alone; that
// part is kept and made again only when the control reports a change (picture, pixels, size
// or options) or another part comes into sight, so exposing never rescales a big picture. Bitmaps are scaled by picking the nearest pixel, as a classic
// canvas stretches them; SetSmooth asks for filtered scaling (small graphs). A bitmap tagged
// with a colour profile shows converted from it to the screen's (TColourTransform), after the
// tone table, on the pixels drawn alone; an untagged one shows as stored.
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

    // The whole widget as drawn from the current picture (what a screen as large as the
    // widget would show): device pixels at the widget's device pixel ratio, which the image
    // carries. Not kept.
    QImage Rendered();
    // The part of the widget kept from the last paint, in device pixels (empty when the
    // picture changed since).
    QRect PaintedArea() const { return FDirty ? QRect() : FCacheArea; }

    // Called after the widget took a new size from its control.
    std::function<void()> OnResized;

    // The crop selection: a rectangle dragged with the left button, in picture pixels (its
    // edges on pixel edges, inside the picture), empty for none. Shift keeps the picture's
    // aspect. While it is dragged its size is drawn beside it. Selecting is possible only
    // while CanSelect says so (no function: never).
    QRect Selection() const { return FSelection; }
    void SetSelection(const QRect& Value);
    std::function<bool()> CanSelect;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    void ImageChanged();
    // Area of the widget drawn at Ratio device pixels per pixel (Area in device pixels).
    QImage Render(const QRect& Area, qreal Ratio) const;
    // The widget's size in device pixels at Ratio.
    QSize DeviceSize(qreal Ratio) const;

    // The picture edge nearest to a widget position, clamped to the picture.
    QPoint PictureEdge(const QPointF& Position) const;
    // A picture rectangle in widget coordinates.
    QRectF WidgetRect(const QRect& Picture) const;
    void DragTo(const QPointF& Position, bool KeepAspect);

    TImage& FImage;
    QRect FSelection;
    QPoint FAnchor;
    bool FDragging = false;
    QImage FCache;
    // The last drawing's pixels after a change of the picture, drawn over by the next one of
    // the same size rather than allocated again (a slider step).
    mutable QImage FSpare;
    QRect FCacheArea;
    qreal FCacheRatio = 1;
    bool FDirty = true;
    bool FSmooth = false;
};

} // namespace mirel
