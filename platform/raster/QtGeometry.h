// The platform's geometry in Qt's terms, for the drawing code (canvas, raster sink, WMF
// recorder) only: it brings in Qt Gui and is included by platform .cpp files, never by a
// header.
#pragma once

#include "platform/raster/Drawing.h"
#include "platform/raster/Types.h"

#include <QRect>
#include <QRectF>
#include <QTransform>

namespace mirel {

inline QRect ToQRect(const TRect& R) {
    return QRect(R.Left, R.Top, R.Width(), R.Height());
}

// In doubles: a logical rectangle from a record may span more than an int holds.
inline QRectF ToQRectF(const TRect& R) {
    return QRectF(R.Left, R.Top, double(R.Right) - R.Left, double(R.Bottom) - R.Top);
}

inline QTransform ToQTransform(const TXForm& X) {
    return QTransform(X.M11, X.M12, X.M21, X.M22, X.Dx, X.Dy);
}

inline Qt::FillRule ToQFillRule(TFillMode Mode) {
    return Mode == TFillMode::Winding ? Qt::WindingFill : Qt::OddEvenFill;
}

} // namespace mirel
