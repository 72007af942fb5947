// Printing: Qt's print preview, whose print button opens Qt's print dialog. The picture is
// printed as shown (pending tone adjustments included), fitted to the page or at its own
// resolution, centred, in the orientation of its shape.
#include "Frame.h"

#include "Application.h"

#include "platform/picture/Picture.h"
#include "platform/raster/PaintTarget.h"

#include <QComboBox>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>

namespace mirel {

// Both fits differ only in Size; the centring is shared. A 400 x 300 picture fitted to a 2000 x
// 3000 page becomes 2000 x 1500 at (0, 750). At its own resolution a picture larger than the page
// gets a negative offset, so its middle stays on the page. An empty page or picture gives an empty
// rectangle.
QRectF PrintedArea(QSizeF Page, QSize Picture, TPrintFit Fit, qreal DotsPerInch) {
    if (Picture.isEmpty() || Page.isEmpty()) return {};
    QSizeF Size;
    if (Fit == TPrintFit::Page)
        Size = QSizeF(Picture).scaled(Page, Qt::KeepAspectRatio);
    else
        Size = QSizeF(Picture) * (DotsPerInch / PictureDotsPerInch);
    return {(Page.width() - Size.width()) / 2, (Page.height() - Size.height()) / 2, Size.width(),
            Size.height()};
}

void PrintPicture(QPrinter& Printer, const QImage& Picture, TPrintFit Fit) {
    QPainter Painter(&Printer);
    // Only the size of this rectangle is used: the painter's origin already stands at the corner
    // of the printable area, so adding the margins would shift the picture twice.
    const QRectF Page = Printer.pageLayout().paintRectPixels(Printer.resolution());
    const QRectF Area =
        PrintedArea(Page.size(), Picture.size(), Fit, qreal(Printer.resolution()));
    // Cuts off what overhangs the page when the picture is printed at its own resolution.
    Painter.setClipRect(QRectF(QPointF(0, 0), Page.size()));
    Painter.drawImage(Area, Picture);
}

void TForm1::Print1Click() {
    const TGraphic* Graphic = TovelImage1.Picture().Graphic();
    if (Graphic == nullptr) return;
    const TBitmap* Held = Graphic->HeldBitmap();
    const QImage Picture = ToQImage(Held != nullptr ? *Held : DrawnBitmap(*Graphic));
    QPrinter Printer(QPrinter::HighResolution);
    Printer.setDocName(windowTitle());
    // A square picture gets portrait.
    Printer.setPageOrientation(Picture.width() > Picture.height() ? QPageLayout::Landscape
                                                                  : QPageLayout::Portrait);
    QPrintPreviewDialog Preview(&Printer, this);
    Preview.setObjectName("PrintPreview1");
    Preview.setAccessibleName(QString::fromUtf8("印刷"));
    auto* Fit = new QComboBox(&Preview);
    Fit->setObjectName("PrintFit");
    Fit->setAccessibleName(QString::fromUtf8("大きさ"));
    // The order of the items matters: paintRequested below takes index 0 as the page fit.
    Fit->addItem(QString::fromUtf8("ページに合わせる"));
    Fit->addItem(QString::fromUtf8("画像の解像度"));
    if (auto* Tools = Preview.findChild<QToolBar*>()) {
        Tools->addSeparator();
        Tools->addWidget(Fit);
    }
    auto* View = Preview.findChild<QPrintPreviewWidget*>();
    // Makes the preview emit paintRequested again, which reads the new choice.
    connect(Fit, &QComboBox::currentIndexChanged, &Preview, [View] {
        if (View != nullptr) View->updatePreview();
    });
    // Serves the preview and the real printing alike. Picture and Fit are captured by reference,
    // so the dialog has to finish before this function returns.
    connect(&Preview, &QPrintPreviewDialog::paintRequested, &Preview, [&](QPrinter* Target) {
        PrintPicture(*Target, Picture, Fit->currentIndex() == 0 ? TPrintFit::Page
                                                                : TPrintFit::OwnResolution);
    });
    RunDialog(Preview);
}

} // namespace mirel
