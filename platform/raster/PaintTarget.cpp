/*
 * Gives QPainter an image to paint on for a bitmap of any pixel format, and brings the result
 * back. The constructor either wraps the bitmap's own memory or unpacks a range of rows into a
 * 32-bit copy; the destructor then tidies the fourth byte, packs the rows back, or maps changed
 * pixels to palette entries. The bitmap must therefore outlive the target, and painters must
 * finish before it is destroyed. Colour, font, image, line and arc helpers for the drawing code
 * stand beside it.
 */
#include "platform/raster/PaintTarget.h"

#include "platform/raster/PixelConvert.h"
#include "platform/raster/QtGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <unordered_map>

namespace mirel {
namespace {

// Format_Invalid marks formats that cannot be wrapped directly and need the 32-bit copy; palette
// formats end up there.
QImage::Format QtFormat(TPixelFormat F) {
    switch (F) {
    case pf15bit:
        return QImage::Format_RGB555;
    case pf16bit:
        return QImage::Format_RGB16;
    case pf24bit:
        return QImage::Format_BGR888;
    case pf32bit:
        return QImage::Format_RGB32;
    default:
        return QImage::Format_Invalid;
    }
}

} // namespace

QColor ToQColor(TColor C) {
    return QColor(GetRValue(C), GetGValue(C), GetBValue(C));
}

QFont MakeQFont(const QString& Family, int Height) {
    // Must come before the QFont is made, since Qt's fonts need the application object; it throws
    // when there is none.
    EnsureGraphicsSystem();
    QFont F(Family);
    // A negative height is the character height; a positive one includes the leading,
    // which for the fonts in use is about a fifth of it.
    const int Pixels = Height < 0 ? -Height : std::max(1, Height * 4 / 5);
    // Qt needs a pixel size above zero. Height -11 gives 11, 20 gives 16, and 0 gives 1.
    F.setPixelSize(std::max(1, Pixels));
    // Without smoothing, glyph pixels take the pen's colour alone, with no in-between shades to
    // map to a palette.
    F.setStyleStrategy(QFont::NoAntialias);
    F.setHintingPreference(QFont::PreferFullHinting);
    return F;
}

bool TPaintTarget::InPlace(const TBitmap& Bitmap, bool Rgb32) {
    const QImage::Format Format = QtFormat(Bitmap.PixelFormat());
    return Format != QImage::Format_Invalid && (!Rgb32 || Format == QImage::Format_RGB32);
}

TPaintTarget::TPaintTarget(TBitmap& Bitmap, bool Rgb32, int FirstRow, int Rows,
                           std::uint8_t* Memory)
    : FBitmap(Bitmap) {
    const int W = Bitmap.Width();
    // An empty bitmap leaves FImage null, and the destructor then does nothing.
    if (W == 0 || Bitmap.Height() == 0) return;
    if (InPlace(Bitmap, Rgb32)) {
        // In place, the image covers the whole bitmap: FirstRow, Rows and Memory are ignored.
        const TBitmap::TPixelBlock Block = Bitmap.PixelBlock();
        FImage = QImage(Block.Top, W, Bitmap.Height(), qsizetype(Block.RowStep),
                        QtFormat(Bitmap.PixelFormat()));
        if (Bitmap.PixelFormat() == pf32bit) FSaved32 = true;
        return;
    }
    FRow = std::clamp(FirstRow, 0, Bitmap.Height());
    // A negative Rows means all rows down to the bottom. For a bitmap 100 high, FirstRow 90 and
    // Rows 20 give 10 rows.
    const int H = Rows < 0 ? Bitmap.Height() - FRow : std::min(Rows, Bitmap.Height() - FRow);
    if (H <= 0) return;
    FCopy = true;
    // Memory given by the caller stays the caller's: it must hold W * 4 * H bytes and outlive this
    // object.
    FImage = Memory != nullptr ? QImage(Memory, W, H, qsizetype(W) * 4, QImage::Format_RGB32)
                               : QImage(W, H, QImage::Format_RGB32);
    const auto Palette = Bitmap.Palette().Entries();
    for (int Y = 0; Y < H; ++Y)
        UnpackRow(Bitmap.ScanLine(FRow + Y), Bitmap.PixelFormat(), Palette, W,
                  reinterpret_cast<TPackedPixel*>(FImage.scanLine(Y)));
    // Direct formats take back every row (what was unpacked packs back as it was); palette
    // bitmaps only the pixels drawn, so that no other pixel changes its index.
    if (IsPaletteFormat(Bitmap.PixelFormat())) FBefore = FImage.copy();
}

TPaintTarget::~TPaintTarget() {
    if (FImage.isNull()) return;
    const int W = FBitmap.Width(), H = FImage.height();
    if (FSaved32) {
        // Qt keeps 0xFF in the unused byte of the pixels it paints; ours is 0.
        for (int Y = 0; Y < H; ++Y) {
            std::uint8_t* Row = FBitmap.ScanLine(Y);
            for (int X = 0; X < W; ++X)
                Row[4 * X + 3] = 0;
        }
        return;
    }
    if (!FCopy) return;
    const TPixelFormat Format = FBitmap.PixelFormat();
    if (!IsPaletteFormat(Format)) {
        for (int Y = 0; Y < H; ++Y)
            PackRow(reinterpret_cast<const TPackedPixel*>(FImage.constScanLine(Y)), W, Format,
                    FBitmap.ScanLine(FRow + Y));
        return;
    }
    const auto Palette = FBitmap.Palette().Entries();
    // Remembers the entry found for each colour, so the palette is searched once per distinct
    // colour rather than once per pixel.
    std::unordered_map<std::uint32_t, int> Nearest;
    const int Bits = BitsPerPixel(Format);
    for (int Y = 0; Y < H; ++Y) {
        auto* Now = reinterpret_cast<const std::uint32_t*>(FImage.constScanLine(Y));
        auto* Was = reinterpret_cast<const std::uint32_t*>(FBefore.constScanLine(Y));
        std::uint8_t* Row = nullptr;
        for (int X = 0; X < W; ++X) {
            // An untouched pixel keeps its index, even where the palette holds the same colour
            // twice.
            if (Now[X] == Was[X]) continue;
            if (Row == nullptr) Row = FBitmap.ScanLine(FRow + Y);
            const std::uint32_t Rgb = Now[X] & 0xFFFFFF;
            auto It = Nearest.find(Rgb);
            if (It == Nearest.end())
                It = Nearest.emplace(Rgb, NearestPaletteIndex(Palette, TPackedPixel(Rgb))).first;
            const unsigned I = unsigned(It->second);
            if (Bits == 8) {
                Row[X] = std::uint8_t(I);
            } else if (Bits == 4) {
                // Even columns use the high nibble: X = 5 writes the low nibble of byte 2 and
                // keeps the high one.
                const int Shift = X % 2 ? 0 : 4;
                Row[X / 2] = std::uint8_t((Row[X / 2] & ~(0x0F << Shift)) | ((I & 0x0F) << Shift));
            } else {
                // The leftmost pixel is the highest bit: X = 10 is mask 0x20 in byte 1.
                const auto Bit = std::uint8_t(0x80 >> (X % 8));
                Row[X / 8] = std::uint8_t(I & 1 ? Row[X / 8] | Bit : Row[X / 8] & ~Bit);
            }
        }
    }
}

QImage ToQImage(const TBitmap& Bitmap) {
    const int W = Bitmap.Width(), H = Bitmap.Height();
    // The result is a separate opaque copy, so a fourth byte in the source does not count as
    // opacity.
    QImage Image(W, H, QImage::Format_RGB32);
    const auto Palette = Bitmap.Palette().Entries();
    for (int Y = 0; Y < H; ++Y)
        UnpackRow(Bitmap.ScanLine(Y), Bitmap.PixelFormat(), Palette, W,
                  reinterpret_cast<TPackedPixel*>(Image.scanLine(Y)));
    return Image;
}

bool ThinLine(QImage& Image, QPoint From, QPoint To, const QColor& Color, const QRect& Clip,
              int Origin, int PictureHeight) {
    // Only lines inside the clipping are walked, so the walk is never longer than the image.
    const QRect Box =
        Clip & QRect(0, 0, Image.width(), PictureHeight < 0 ? Image.height() : PictureHeight);
    // With both ends inside the box, every pixel between them is inside too. False means nothing
    // was drawn and the caller must draw the line another way.
    if (!Box.contains(From) || !Box.contains(To)) return false;
    const long long Dx = std::llabs((long long)To.x() - From.x());
    const long long Dy = -std::llabs((long long)To.y() - From.y());
    // Bresenham's error term. From (0, 0) to (3, 1) it starts at 3 - 1 = 2, and the walk sets (0,
    // 0), (1, 0) and (2, 1); the loop stops on reaching the end point, which stays undrawn.
    int Err = int(Dx + Dy), Px = From.x(), Py = From.y();
    const int Sx = From.x() < To.x() ? 1 : -1, Sy = From.y() < To.y() ? 1 : -1;
    // Formats of whole bytes a pixel get the colour's bytes, made once as QImage makes them
    // (directly for the common ones: a line is often only a few pixels long); others are set
    // pixel by pixel.
    const int Bytes = Image.depth() / 8;
    // Indexed8 is excluded because its bytes are palette indexes, not colours.
    const bool Direct = Image.depth() % 8 == 0 && Bytes >= 1 && Bytes <= 8 &&
                        Image.format() != QImage::Format_Indexed8;
    std::array<uchar, 8> Value{};
    uchar* Bits = nullptr;
    if (Direct) {
        const QImage::Format Format = Image.format();
        const bool Opaque = Color.alpha() == 255;
        if (Opaque && (Format == QImage::Format_RGB32 || Format == QImage::Format_ARGB32 ||
                       Format == QImage::Format_ARGB32_Premultiplied)) {
            const std::uint32_t Pixel = Color.rgba();
            std::memcpy(Value.data(), &Pixel, 4);
        } else if (Opaque && Format == QImage::Format_RGB888) {
            Value = {uchar(Color.red()), uchar(Color.green()), uchar(Color.blue())};
        } else {
            QImage One(1, 1, Format);
            One.setPixelColor(0, 0, Color);
            std::memcpy(Value.data(), One.constBits(), std::size_t(Bytes));
        }
        // Calling bits() detaches an image that shares its data, so it is fetched once, before the
        // loop.
        Bits = Image.bits();
    }
    const qsizetype Stride = Image.bytesPerLine();
    while (Px != To.x() || Py != To.y()) {
        // Image may hold only the rows from Origin on. Rows outside it are skipped but still
        // walked, so strips of one picture show the same line.
        if (Box.contains(Px, Py) && Py >= Origin && Py - Origin < Image.height()) {
            if (Direct)
                std::memcpy(Bits + (Py - Origin) * Stride + qsizetype(Px) * Bytes, Value.data(),
                            std::size_t(Bytes));
            else
                Image.setPixelColor(Px, Py - Origin, Color);
        }
        const int E2 = 2 * Err;
        if (E2 >= Dy) {
            Err += int(Dy);
            Px += Sx;
        }
        if (E2 <= Dx) {
            Err += int(Dx);
            Py += Sy;
        }
    }
    return true;
}

QPainterPath ArcPath(TArcKind Kind, const TRect& Box, TPoint Start, TPoint End, bool Clockwise,
                     QPointF From) {
    QPainterPath Path;
    const QRectF R = ToQRectF(Box);
    if (R.width() <= 0 || R.height() <= 0) return Path;
    const QPointF C = R.center();
    auto Angle = [&](TPoint P) {
        // Dividing by the box's sizes measures the angle as on a circle; y is negated because Qt's
        // angles run anticlockwise while y grows downwards.
        return std::atan2(-(P.Y - C.y()) / R.height(), (P.X - C.x()) / R.width()) * 180 /
               std::numbers::pi;
    };
    const double A0 = Angle(Start), A1 = Angle(End);
    // Adding 720 keeps the operand of fmod positive. From 170 to -170 degrees the sweep is 20
    // anticlockwise, or -340 clockwise.
    double Sweep = Clockwise ? -std::fmod(A0 - A1 + 720, 360) : std::fmod(A1 - A0 + 720, 360);
    if (Sweep == 0) Sweep = Clockwise ? -360 : 360; // the same radial: the whole ellipse
    // For Pie and ArcTo, arcTo adds a line from the centre or From to the arc's start; Arc and
    // Chord begin on the ellipse itself.
    if (Kind == TArcKind::Pie)
        Path.moveTo(C);
    else if (Kind == TArcKind::ArcTo)
        Path.moveTo(From);
    else
        Path.arcMoveTo(R, A0);
    Path.arcTo(R, A0, Sweep);
    // Closing adds the chord, or the pie's second radius.
    if (Kind == TArcKind::Chord || Kind == TArcKind::Pie) Path.closeSubpath();
    return Path;
}

} // namespace mirel
