// Canvas drawing on bitmaps, rasterised with QPainter.
//
// Direct pixel formats are painted in place: the bitmap's rows are wrapped in a QImage of
// the matching layout. Palette bitmaps are painted on a 32-bit copy, and the pixels that
// changed are mapped back to the nearest palette entry. Drawing is aliased, as on a classic
// desktop canvas, so that lines and text land on whole pixels.
#include "platform/raster/Canvas.h"

#include "platform/base/Exceptions.h"
#include "platform/raster/Bitmap.h"
#include "platform/raster/Graphic.h"
#include "platform/raster/PaintTarget.h"
#include "platform/raster/PixelConvert.h"
#include "platform/raster/QtGeometry.h"

#include <QFont>
#include <QFontMetrics>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace mirel {
namespace {

// A picture with opacity laid on white, for canvases that cannot blend: each channel
// c * a / 255 + 255 - a, rounded to nearest.
TBitmap OverWhite(const TBitmap& Source) {
    const int W = Source.Width();
    // Every pixel is written below, so the bitmap can start uninitialized. Source must have 4
    // bytes a pixel with opacity last; a channel of 100 at opacity 51 becomes 20 + 204 = 224.
    TBitmap Out(W, Source.Height(), pf24bit, TUninitialized{});
    for (int Y = 0; Y < Source.Height(); ++Y) {
        const std::uint8_t* S = Source.ScanLine(Y);
        std::uint8_t* D = Out.ScanLine(Y);
        for (int X = 0; X < W; ++X, S += 4, D += 3) {
            for (int C = 0; C < 3; ++C)
                D[C] = ChannelOverWhite(S[C], S[3]);
        }
    }
    return Out;
}

} // namespace

int TFont::Size() const {
    // The sign only says how the height is measured, so it is dropped here. At 96 pixels per inch
    // a height of -11 gives 8.25, rounded to 8 points.
    int H = FHeight < 0 ? -FHeight : FHeight;
    return int(std::lround(double(H) * 72 / ScreenPixelsPerInch));
}

void TFont::SetSize(int Points) {
    // Stored negative, so that points set the character height without the leading: 8 points at 96
    // pixels per inch is 10.67, stored as -11.
    FHeight = -int(std::lround(double(Points) * ScreenPixelsPerInch / 72));
}

namespace {

// Guards GraphicsStarter and stays held while the starter runs. The mutex is not recursive, so a
// starter must not call SetGraphicsStarter.
std::mutex GraphicsStartLock;
std::function<void()> GraphicsStarter;

} // namespace

void SetGraphicsStarter(std::function<void()> Starter) {
    const std::lock_guard<std::mutex> Hold(GraphicsStartLock);
    GraphicsStarter = std::move(Starter);
}

void EnsureGraphicsSystem() {
    // Once the application object exists, calls return here without taking the lock.
    if (QCoreApplication::instance() != nullptr) return;
    const std::lock_guard<std::mutex> Hold(GraphicsStartLock);
    // Another thread may have run the starter while this one waited for the lock; checking again
    // keeps it from running twice.
    if (QCoreApplication::instance() != nullptr) return;
    if (GraphicsStarter) GraphicsStarter();
    if (QCoreApplication::instance() == nullptr)
        throw EInvalidOperation("Cannot draw text: the program has not started Qt's graphics "
                                "(no application object, and no starter installed)");
}

TCanvas::TCanvas() = default;
TCanvas::TCanvas(TBitmap& Target) : FTarget(&Target) {}

std::optional<TRect> TCanvas::Bounds() const {
    if (FTarget == nullptr) return std::nullopt;
    return TRect{0, 0, FTarget->Width(), FTarget->Height()};
}
TCanvas::~TCanvas() = default;

void TCanvas::FillRect(const TRect& R) {
    if (FTarget == nullptr) return;
    // The painter is declared after T and so is destroyed first: painting has ended when T's
    // destructor writes changed pixels back to the bitmap. The other drawing methods depend on the
    // same order.
    TPaintTarget T(*FTarget);
    if (!T.Valid()) return;
    QPainter P(&T.Image());
    P.fillRect(ToQRect(R), ToQColor(Brush.Color));
}

void TCanvas::MoveTo(int X, int Y) {
    FPenPos = {X, Y};
}

void TCanvas::LineTo(int X, int Y) {
    // The pen moves even when nothing is drawn, so a following LineTo starts from the right place.
    TPoint From = FPenPos;
    FPenPos = {X, Y};
    if (FTarget == nullptr || From == FPenPos) return;
    TPaintTarget T(*FTarget);
    if (!T.Valid()) return;
    QImage& Img = T.Image();
    const QColor C = ToQColor(Pen.Color);
    // ThinLine walks single pixels only, so thicker pens go to QPainter.
    if (Pen.Width > 1) {
        QPainter P(&Img);
        QPen Wide(C);
        Wide.setWidth(Pen.Width);
        P.setPen(Wide);
        P.drawLine(From.X, From.Y, X, Y);
        return;
    }
    // ThinLine declines, having drawn nothing, when either end lies outside the image; QPainter
    // then clips the line.
    if (ThinLine(Img, QPoint(From.X, From.Y), QPoint(X, Y), C, Img.rect())) return;
    QPainter P(&Img);
    P.setPen(C);
    P.drawLine(From.X, From.Y, X, Y);
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
    if (FTarget == nullptr) return;
    TPaintTarget T(*FTarget);
    if (!T.Valid()) return;
    QPainter P(&T.Image());
    QFont F = MakeQFont(QString::fromStdString(Font.Name), Font.Height());
    P.setFont(F);
    QFontMetrics M(F, &T.Image());
    QString S = QString::fromStdString(Text);
    // The background is filled first, or it would cover the glyphs. QPainter places text by its
    // baseline, hence the ascent below: with Y = 10 and an ascent of 9 the baseline is at 19.
    P.fillRect(QRect(X, Y, M.horizontalAdvance(S), M.height()), ToQColor(Brush.Color));
    P.setPen(ToQColor(Font.Color));
    P.drawText(X, Y + M.ascent(), S);
}

int TCanvas::TextWidth(const std::string& Text) {
    QFont F = MakeQFont(QString::fromStdString(Font.Name), Font.Height());
    // Measured without a target, so this also works on a canvas that has no bitmap.
    QFontMetrics M(F);
    return M.horizontalAdvance(QString::fromStdString(Text));
}

int TCanvas::TextHeight(const std::string& Text) {
    (void)Text;
    // The height belongs to the font, so the result is the same for any text, empty included.
    QFont F = MakeQFont(QString::fromStdString(Font.Name), Font.Height());
    return QFontMetrics(F).height();
}

void TCanvas::Draw(int X, int Y, const TGraphic& Graphic) {
    Graphic.Draw(*this, Rect(X, Y, X + Graphic.Width(), Y + Graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& Dest, const TGraphic& Graphic) {
    Graphic.Draw(*this, Dest);
}

void TCanvas::StretchDrawBitmap(const TRect& Dest, const TBitmap& Source) {
    if (FTarget == nullptr || Source.Empty() || Dest.Width() == 0 || Dest.Height() == 0) return;
    // Drawing a bitmap onto itself would read pixels already overwritten. The copy is a different
    // object, so the call recurses just once.
    if (&Source == FTarget) {
        TBitmap Copy(Source);
        StretchDrawBitmap(Dest, Copy);
        return;
    }
    TPaintTarget T(*FTarget);
    if (!T.Valid()) return;
    QPainter P(&T.Image());
    P.drawImage(ToQRect(Dest), ToQImage(Source));
}

void TCanvas::StretchDrawBlended(const TRect& Dest, const TBitmap& Source) {
    if (Source.Empty() || Dest.Width() == 0 || Dest.Height() == 0) return;
    Assert(Source.PixelFormat() == pf32bit, "Canvas");
    if (FTarget == nullptr) {
        // The call is virtual: a derived canvas receives the flattened picture in its own
        // StretchDrawBitmap.
        StretchDrawBitmap(Dest, OverWhite(Source));
        return;
    }
    if (&Source == FTarget) {
        TBitmap Copy(Source);
        StretchDrawBlended(Dest, Copy);
        return;
    }
    TPaintTarget T(*FTarget);
    if (!T.Valid()) return;
    // Format_ARGB32 is B, G, R, A in memory: the source's rows are used as they are.
    const int H = Source.Height();
    const std::uint8_t* First = Source.ScanLine(0);
    // The step is measured between the first two rows; a single row has no second one to measure
    // to, so its step is computed from the width.
    const qsizetype Stride =
        H > 1 ? Source.ScanLine(1) - First : qsizetype(RowStride(Source.Width(), pf32bit));
    // This image borrows the source's memory without owning it, so Source must stay alive and
    // unchanged until the drawing is done.
    const QImage Image(First, Source.Width(), H, Stride, QImage::Format_ARGB32);
    QPainter P(&T.Image());
    P.drawImage(ToQRect(Dest), Image);
}

void TCanvas::StretchDrawMetafile(const TRect&, const TMetafile&) {}

} // namespace mirel
