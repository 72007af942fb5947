// QPainter access to a bitmap's pixels, for the platform's drawing code only: this header
// brings in Qt Gui and is included by platform .cpp files, never by a header.
#pragma once

#include "platform/raster/Bitmap.h"
#include "platform/raster/Canvas.h"
#include "platform/raster/Drawing.h"

#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPoint>
#include <QRect>

#include <cstdint>

namespace mirel {

// A QImage view of a bitmap for the time of some drawing. Direct pixel formats that Qt
// paints are wrapped in place unless Rgb32 is asked for; other formats (and Rgb32) are
// painted on a 32-bit copy whose rows are written back when the view ends (for palette
// bitmaps only the changed pixels, mapped to the nearest palette entry).
//
// A copy may cover a band of rows only (FirstRow, Rows), so that a large bitmap is drawn band
// by band without a 32-bit copy of the whole: the image then holds rows FirstRow.. of the
// bitmap, and drawing on it must be moved up by FirstRow. Bitmaps wrapped in place always
// come whole (Row() tells where the image starts).
class TPaintTarget {
public:
    // Memory, when given, holds the 32-bit copy (Rows x the bitmap's width), so that bands
    // reuse one buffer.
    explicit TPaintTarget(TBitmap& Bitmap, bool Rgb32 = false, int FirstRow = 0, int Rows = -1,
                          std::uint8_t* Memory = nullptr);
    ~TPaintTarget();
    TPaintTarget(const TPaintTarget&) = delete;
    TPaintTarget& operator=(const TPaintTarget&) = delete;

    bool Valid() const { return !FImage.isNull(); }
    QImage& Image() { return FImage; }
    // The bitmap row of the image's first row.
    int Row() const { return FRow; }
    // Whether the bitmap is drawn on in place (whole) rather than on a copy.
    static bool InPlace(const TBitmap& Bitmap, bool Rgb32);

private:
    TBitmap& FBitmap;
    int FRow = 0;
    QImage FImage;
    QImage FBefore;
    bool FSaved32 = false;
    // Drawn on a 32-bit copy, written back at the end.
    bool FCopy = false;
};

// The bitmap's pixels as an RGB32 image.
QImage ToQImage(const TBitmap& Bitmap);

QColor ToQColor(TColor C);

// The font a canvas draws with: Height as TFont has it (negative: character height, positive:
// cell height), aliased and fully hinted, as a classic desktop canvas draws text.
QFont MakeQFont(const QString& Family, int Height);

// A one-pixel line by Bresenham from From to To, the end point left out so that a polyline
// draws each joint once, as a classic canvas does. Returns false, drawing nothing, for a
// line that leaves Clip or the image (draw it with Qt then: Qt clips before it walks).
// Image may hold only the rows Origin.. of the picture (a band): From, To and Clip are in
// the picture's pixels, and the line is drawn or not the same in every band.
bool ThinLine(QImage& Image, QPoint From, QPoint To, const QColor& Color, const QRect& Clip,
              int Origin = 0, int PictureHeight = -1);

// The outline of an arc, chord or pie in logical units: the part of the ellipse in Box from
// the radial through Start to the radial through End, counterclockwise unless Clockwise; an
// arc drawn to (ArcTo) starts with a line from From. Empty for an empty box.
QPainterPath ArcPath(TArcKind Kind, const TRect& Box, TPoint Start, TPoint End, bool Clockwise,
                     QPointF From);

} // namespace mirel
