#include "Histgram.h"

#include "Application.h"
#include "Frame.h"
#include "Placement.h"

#include <QAction>
#include <QCloseEvent>
#include <QShowEvent>

namespace mirel {

TForm2::TForm2(TForm1& Form1)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), FForm1(Form1) {
    DesignWindow(*this, "Form2", "Histgram");
    // The program ends with the main window, whatever this one is doing.
    setAttribute(Qt::WA_QuitOnClose, false);
    Image1.SetStretch(true);
    Image1View = new TImageView(Image1, this);
    Image1View->setObjectName("Image1");
    Image1View->setAccessibleName(QString::fromUtf8("ヒストグラム"));
    Image1View->SetSmooth(true);
    SetBounds(*this, HistogramWindowDesign);
}

// The view goes before the control it shows, which is a member and dies before the widgets.
TForm2::~TForm2() {
    delete Image1View;
}

void TForm2::resizeEvent(QResizeEvent* Event) {
    Image1.SetWidth(width());
    Image1.SetHeight(height());
    QWidget::resizeEvent(Event);
}

void TForm2::showEvent(QShowEvent* Event) {
    if (!Event->spontaneous()) RunHandler([this] { FormShow(); });
    QWidget::showEvent(Event);
}

void TForm2::closeEvent(QCloseEvent* Event) {
    bool CanClose = true;
    RunHandler([&] { FormCloseQuery(CanClose); });
    Event->accept();
}

void TForm2::FormShow() {
    RestorePlacement(*this, "H", [this](const std::string& Name) {
        return FForm1.Parameter1.ReadInteger(Name);
    });
    Image1.Picture().SetGraphic(FForm1.HistogramGraph());
    FForm1.H1->setChecked(true);
}

void TForm2::FormCloseQuery(bool& CanClose) {
    CanClose = true;
    StorePlacement(FForm1.Parameter1, "H", *this);
    FForm1.H1->setChecked(false);
}

} // namespace mirel
