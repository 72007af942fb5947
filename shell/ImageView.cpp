#include "ImageView.h"

#include "Application.h"

#include "component/Tone.h"
#include "platform/base/Exceptions.h"
#include "platform/formats/ColourTransform.h"
#include "platform/raster/Bitmap.h"
#include "platform/raster/Canvas.h"
#include "platform/raster/PixelConvert.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace mirel {
namespace {

// Area of a picture of DestW x DestH (the picture scaled to it), by nearest pixel: the
// source column of destination column X is X * SourceW / DestW. A table the control keeps
// pending is applied to the sampled pixels alone. With a colour conversion (Colour, which has
// the table composed in), each row is converted as it is sampled: at one to one from the
// picture's bytes in one pass, otherwise in place right after, while the row is in the cache.
QImage SampleBitmap(const TBitmap& Source, int DestW, int DestH, const QRect& Area,
                    const TToneTable* Table, const TColourTransform::TToned* Colour = nullptr,
                    QImage Spare = QImage()) {
    // Every pixel of the area is written below, so a spare image of its size is drawn over.
    QImage Out = Spare.size() == Area.size() && Spare.format() == QImage::Format_RGB32
                     ? std::move(Spare)
                     : QImage(Area.size(), QImage::Format_RGB32);
    const int SW = Source.Width(), SH = Source.Height();
    std::vector<int> Columns(size_t(Area.width()));
    for (int X = 0; X < Area.width(); ++X)
        Columns[size_t(X)] = int((long long)(Area.left() + X) * SW / DestW);
    const TPixelFormat Format = Source.PixelFormat();
    auto Palette = Source.Palette().Entries();
    std::vector<TPackedPixel> Unpacked(Format == pf24bit ? 0 : size_t(SW));
    int UnpackedRow = -1;
    const TToneTable Identity = [] {
        TToneTable T;
        for (std::size_t I = 0; I < 256; ++I)
            T[I] = std::uint8_t(I);
        return T;
    }();
    const std::uint8_t* T = (Table != nullptr && Colour == nullptr ? *Table : Identity).data();
    // The red and green entries already in their places of a 0xFFRRGGBB pixel.
    std::uint32_t Red[256], Green[256];
    for (std::size_t I = 0; I < 256; ++I) {
        Red[I] = 0xFF000000u | std::uint32_t(T[I]) << 16;
        Green[I] = std::uint32_t(T[I]) << 8;
    }
    for (int Y = 0; Y < Area.height(); ++Y) {
        const int Row = int((long long)(Area.top() + Y) * SH / DestH);
        auto* Dest = reinterpret_cast<std::uint32_t*>(Out.scanLine(Y));
        const std::uint8_t* Line = Source.ScanLine(Row);
        if (Format == pf24bit && SW == DestW) {
            // One to one (zoom 100 %): the columns follow each other.
            // Four pixels from three words: half the loads of a byte at a time.
            const std::uint8_t* P = Line + 3 * std::size_t(Area.left());
            if (Colour != nullptr) {
                Colour->Convert24(P, Dest, std::size_t(Area.width()));
                continue;
            }
            int X = 0;
            for (; X + 4 <= Area.width(); X += 4, P += 12) {
                std::uint32_t A, B, C;
                std::memcpy(&A, P, 4);
                std::memcpy(&B, P + 4, 4);
                std::memcpy(&C, P + 8, 4);
                Dest[X] = Red[(A >> 16) & 0xFF] | Green[(A >> 8) & 0xFF] | T[A & 0xFF];
                Dest[X + 1] = Red[(B >> 8) & 0xFF] | Green[B & 0xFF] | T[A >> 24];
                Dest[X + 2] = Red[C & 0xFF] | Green[B >> 24] | T[(B >> 16) & 0xFF];
                Dest[X + 3] = Red[C >> 24] | Green[(C >> 16) & 0xFF] | T[(C >> 8) & 0xFF];
            }
            for (; X < Area.width(); ++X, P += 3)
                Dest[X] = Red[P[2]] | Green[P[1]] | T[P[0]];
        } else if (Format == pf24bit) {
            for (int X = 0; X < Area.width(); ++X) {
                const std::uint8_t* P = Line + 3 * Columns[size_t(X)];
                Dest[X] = 0xFF000000u | (std::uint32_t(T[P[2]]) << 16) |
                          (std::uint32_t(T[P[1]]) << 8) | T[P[0]];
            }
        } else {
            if (Row != UnpackedRow) {
                UnpackRow(Line, Format, Palette, SW, Unpacked.data());
                UnpackedRow = Row;
            }
            for (int X = 0; X < Area.width(); ++X) {
                const std::uint32_t P = std::uint32_t(Unpacked[size_t(Columns[size_t(X)])]);
                Dest[X] = 0xFF000000u | (std::uint32_t(T[(P >> 16) & 0xFF]) << 16) |
                          (std::uint32_t(T[(P >> 8) & 0xFF]) << 8) | T[P & 0xFF];
            }
        }
        // Converted while the row is still in the cache.
        if (Colour != nullptr) Colour->Apply(Dest, std::size_t(Area.width()));
    }
    return Out;
}

// The screen's colour profile: the X root window's _ICC_PROFILE when a colour manager set one,
// read once; null (sRGB) otherwise and on other window systems.
TColourTransform::TProfile ScreenProfile() {
    static const TColourTransform::TProfile Profile = []() -> TColourTransform::TProfile {
        auto* X11 = qGuiApp != nullptr
                        ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                        : nullptr;
        xcb_connection_t* Connection = X11 != nullptr ? X11->connection() : nullptr;
        if (Connection == nullptr) return nullptr;
        static const char Name[] = "_ICC_PROFILE";
        xcb_intern_atom_reply_t* Atom = xcb_intern_atom_reply(
            Connection, xcb_intern_atom(Connection, 1, sizeof Name - 1, Name), nullptr);
        if (Atom == nullptr) return nullptr;
        const xcb_atom_t Property = Atom->atom;
        std::free(Atom);
        if (Property == XCB_ATOM_NONE) return nullptr;
        const xcb_screen_t* Screen = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data;
        if (Screen == nullptr) return nullptr;
        // At most 16 MB (a length in 32-bit words): larger is no display profile.
        xcb_get_property_reply_t* Reply = xcb_get_property_reply(
            Connection,
            xcb_get_property(Connection, 0, Screen->root, Property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                             4u << 20),
            nullptr);
        if (Reply == nullptr) return nullptr;
        TColourTransform::TProfile Bytes;
        const int Length = xcb_get_property_value_length(Reply);
        if (Reply->format == 8 && Length > 0) {
            const auto* Value = static_cast<const std::uint8_t*>(xcb_get_property_value(Reply));
            Bytes = std::make_shared<const std::vector<std::uint8_t>>(Value, Value + Length);
        }
        std::free(Reply);
        return Bytes;
    }();
    return Profile;
}

// Any other graphic (metafile, icon) drawn over the face colour through the platform's canvas.
QImage DrawGraphic(const TGraphic& Graphic, int DestW, int DestH, const QRect& Area) {
    TBitmap Target(Area.width(), Area.height(), pf32bit);
    TCanvas& Canvas = Target.Canvas();
    Canvas.Brush.Color = clBtnFace;
    Canvas.FillRect(Rect(0, 0, Area.width(), Area.height()));
    try {
        Canvas.StretchDraw(Rect(-Area.left(), -Area.top(), DestW - Area.left(), DestH - Area.top()),
                           Graphic);
    } catch (const Exception&) {
        // A metafile too complex to draw at this size (it was measured at its own when opened)
        // shows the face colour; a paint event must not throw.
    }
    QImage Out(Area.size(), QImage::Format_RGB32);
    for (int Y = 0; Y < Area.height(); ++Y) {
        auto* Dest = reinterpret_cast<std::uint32_t*>(Out.scanLine(Y));
        std::memcpy(Dest, Target.ScanLine(Y), size_t(Area.width()) * 4);
        for (int X = 0; X < Area.width(); ++X)
            Dest[X] |= 0xFF000000u;
    }
    return Out;
}

} // namespace

TImageView::TImageView(TImage& Image, QWidget* Parent) : QWidget(Parent), FImage(Image) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    FImage.OnInvalidate = [this](TImage&) { ImageChanged(); };
    resize(FImage.Width(), FImage.Height());
}

TImageView::~TImageView() {
    FImage.OnInvalidate = nullptr;
}

void TImageView::ImageChanged() {
    // A selection belongs to the picture it was made on.
    const TGraphic* Graphic = FImage.Picture().Graphic();
    if (!FSelection.isEmpty() &&
        (Graphic == nullptr ||
         !QRect(0, 0, Graphic->Width(), Graphic->Height()).contains(FSelection))) {
        FSelection = QRect();
        FDragging = false;
    }
    FDirty = true;
    FSpare = std::move(FCache);
    FCache = QImage();
    FCacheArea = QRect();
    const QSize Wanted(std::max(0, FImage.Width()), std::max(0, FImage.Height()));
    if (size() != Wanted) {
        resize(Wanted);
        if (OnResized) OnResized();
    }
    update();
}

// Area of the widget as drawn: the picture (the whole widget when stretched, its own size at
// the top left otherwise) over the face colour.
QImage TImageView::Render(const QRect& Area, qreal Ratio) const {
    // The face colour, where the picture does not cover the area (made only then: a part the
    // picture fills is returned as drawn, without a write of the whole area first).
    const auto Face = [&] {
        QImage Out(Area.size(), QImage::Format_RGB32);
        Out.fill(FaceColor());
        return Out;
    };
    const TGraphic* Graphic = FImage.Picture().Graphic();
    if (Graphic == nullptr || Graphic->Empty() || Area.isEmpty()) return Face();
    const QSize Dest = FImage.Stretch() ? DeviceSize(Ratio)
                                        : QSize(qRound(Graphic->Width() * Ratio),
                                                qRound(Graphic->Height() * Ratio));
    const int DestW = Dest.width(), DestH = Dest.height();
    const QRect Picture = QRect(0, 0, DestW, DestH).intersected(Area);
    if (Picture.isEmpty()) return Face();
    QImage Part;
    if (const TBitmap* Bitmap = Graphic->HeldBitmap()) {
        const TToneTable* Table = FImage.ShownTable();
        // A tagged picture's colours as its profile means them, on the pixels shown alone.
        const auto Transform = TColourTransform::For(Bitmap->Meta().Icc, ScreenProfile());
        if (FSmooth && (DestW != Bitmap->Width() || DestH != Bitmap->Height())) {
            QImage Full = SampleBitmap(*Bitmap, Bitmap->Width(), Bitmap->Height(),
                                       QRect(0, 0, Bitmap->Width(), Bitmap->Height()), Table);
            Part = Full.scaled(DestW, DestH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .copy(Picture);
            if (Transform)
                for (int Y = 0; Y < Part.height(); ++Y)
                    Transform->Apply(reinterpret_cast<std::uint32_t*>(Part.scanLine(Y)),
                                     std::size_t(Part.width()));
        } else if (Transform) {
            const auto Toned = Transform->Toned(Table != nullptr ? Table->data() : nullptr);
            Part = SampleBitmap(*Bitmap, DestW, DestH, Picture, Table, &Toned,
                                std::exchange(FSpare, QImage()));
        } else {
            Part = SampleBitmap(*Bitmap, DestW, DestH, Picture, Table, nullptr,
                                std::exchange(FSpare, QImage()));
        }
    } else {
        Part = DrawGraphic(*Graphic, DestW, DestH, Picture);
    }
    if (Picture == Area) return Part;
    QImage Out = Face();
    QPainter Painter(&Out);
    Painter.drawImage(Picture.topLeft() - Area.topLeft(), Part);
    return Out;
}

QSize TImageView::DeviceSize(qreal Ratio) const {
    return QSize(qRound(width() * Ratio), qRound(height() * Ratio));
}

QImage TImageView::Rendered() {
    const qreal Ratio = devicePixelRatioF();
    QImage Out = Render(QRect(QPoint(0, 0), DeviceSize(Ratio)), Ratio);
    Out.setDevicePixelRatio(Ratio);
    return Out;
}

// What is drawn is kept for the part of the widget that can be seen (in a scroll area, the
// viewport's part), so that an expose or a repaint of the same place costs nothing, and a
// change of the picture (a slider step) costs the pixels on screen, whatever the zoom.
void TImageView::paintEvent(QPaintEvent* Event) {
    QPainter Painter(this);
    const qreal Ratio = devicePixelRatioF();
    auto ToDevice = [Ratio](const QRect& Area) {
        return QRectF(Area.x() * Ratio, Area.y() * Ratio, Area.width() * Ratio,
                      Area.height() * Ratio)
            .toAlignedRect();
    };
    // The exposed area in device pixels: whole pixels covering it.
    const QRect Device = ToDevice(Event->rect());
    const QRect Whole(QPoint(0, 0), DeviceSize(Ratio));
    if (FDirty || FCacheRatio != Ratio || !FCacheArea.contains(Device)) {
        const QRect Visible = ToDevice(visibleRegion().boundingRect()).intersected(Whole);
        FCacheArea = Visible.united(Device).intersected(Whole);
        FCache = Render(FCacheArea, Ratio);
        FCacheRatio = Ratio;
        FDirty = false;
    }
    const QRect Source = Device.intersected(FCacheArea).translated(-FCacheArea.topLeft());
    const QRectF Target(Device.x() / Ratio, Device.y() / Ratio, Device.width() / Ratio,
                        Device.height() / Ratio);
    Painter.drawImage(Target, FCache, Source);
    if (FSelection.isEmpty()) return;
    // The selection: a dashed frame over a light and a dark line, so it shows on any picture.
    const QRectF Frame = WidgetRect(FSelection).adjusted(0, 0, -1, -1);
    Painter.setPen(QPen(Qt::white, 1));
    Painter.drawRect(Frame);
    Painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    Painter.drawRect(Frame);
    if (!FDragging) return;
    const QString Size =
        QString::number(FSelection.width()) + " \u00D7 " + QString::number(FSelection.height());
    const QRectF Box = Painter.fontMetrics().boundingRect(Size).adjusted(-3, -2, 3, 2);
    QPointF Place = Frame.bottomRight() + QPointF(4, 4);
    if (Place.x() + Box.width() > width()) Place.setX(std::max(0.0, width() - Box.width()));
    if (Place.y() + Box.height() > height()) Place.setY(std::max(0.0, Frame.top() - Box.height() - 4));
    const QRectF Label(Place, Box.size());
    Painter.fillRect(Label, QColor(255, 255, 225));
    Painter.setPen(Qt::black);
    Painter.drawText(Label, Qt::AlignCenter, Size);
}

QPoint TImageView::PictureEdge(const QPointF& Position) const {
    const TGraphic* Graphic = FImage.Picture().Graphic();
    if (Graphic == nullptr || width() <= 0 || height() <= 0) return {};
    const int SW = Graphic->Width(), SH = Graphic->Height();
    const long long X = std::llround(Position.x() * SW / width());
    const long long Y = std::llround(Position.y() * SH / height());
    return {int(std::clamp<long long>(X, 0, SW)), int(std::clamp<long long>(Y, 0, SH))};
}

QRectF TImageView::WidgetRect(const QRect& Picture) const {
    const TGraphic* Graphic = FImage.Picture().Graphic();
    if (Graphic == nullptr || Graphic->Width() <= 0 || Graphic->Height() <= 0) return {};
    const qreal SX = qreal(width()) / Graphic->Width(), SY = qreal(height()) / Graphic->Height();
    return {Picture.x() * SX, Picture.y() * SY, Picture.width() * SX, Picture.height() * SY};
}

void TImageView::SetSelection(const QRect& Value) {
    FSelection = Value.normalized();
    FDragging = false;
    update();
}

void TImageView::DragTo(const QPointF& Position, bool KeepAspect) {
    QPoint End = PictureEdge(Position);
    const TGraphic* Graphic = FImage.Picture().Graphic();
    if (KeepAspect && Graphic != nullptr && Graphic->Width() > 0 && Graphic->Height() > 0) {
        // The picture's own aspect: the height follows the width dragged, or the width the
        // height, whichever gives the larger rectangle that still fits.
        const int SW = Graphic->Width(), SH = Graphic->Height();
        const int DX = End.x() - FAnchor.x(), DY = End.y() - FAnchor.y();
        const int RoomX = DX < 0 ? FAnchor.x() : SW - FAnchor.x();
        const int RoomY = DY < 0 ? FAnchor.y() : SH - FAnchor.y();
        long long W = std::abs(DX), H = std::abs(DY);
        if (W * SH >= H * SW)
            H = (W * SH + SW / 2) / SW;
        else
            W = (H * SW + SH / 2) / SH;
        if (H > RoomY) {
            H = RoomY;
            W = (H * SW + SH / 2) / SH;
        }
        if (W > RoomX) {
            W = RoomX;
            H = (W * SH + SW / 2) / SW;
        }
        End = QPoint(FAnchor.x() + int(DX < 0 ? -W : W), FAnchor.y() + int(DY < 0 ? -H : H));
    }
    FSelection = QRect(QPoint(std::min(FAnchor.x(), End.x()), std::min(FAnchor.y(), End.y())),
                       QSize(std::abs(End.x() - FAnchor.x()), std::abs(End.y() - FAnchor.y())));
    update();
}

void TImageView::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton || !CanSelect || !CanSelect()) {
        QWidget::mousePressEvent(Event);
        return;
    }
    FAnchor = PictureEdge(Event->position());
    FSelection = QRect();
    FDragging = true;
    update();
    Event->accept();
}

void TImageView::mouseMoveEvent(QMouseEvent* Event) {
    if (!FDragging) {
        QWidget::mouseMoveEvent(Event);
        return;
    }
    DragTo(Event->position(), Event->modifiers() & Qt::ShiftModifier);
    Event->accept();
}

void TImageView::mouseReleaseEvent(QMouseEvent* Event) {
    if (!FDragging || Event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(Event);
        return;
    }
    DragTo(Event->position(), Event->modifiers() & Qt::ShiftModifier);
    FDragging = false;
    update();
    Event->accept();
}

} // namespace mirel
