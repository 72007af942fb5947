// The adjustment panel: the three tone sliders act live on the displayed picture, always
// starting again from the baseline, and their OK button commits them; the zoom slider sets
// the displayed size, and its OK button resamples the picture to that size.
#include "Frame.h"

#include "Application.h"

#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <cmath>
#include <cstdio>

namespace mirel {
namespace {

// Gamma of a slider position, 10^(Position / 20), in extended precision.
long double GammaOf(int Position) {
    return std::pow(10.0L, (long double)Position / 20);
}

void SetCaption(QLabel* Label, const std::string& Caption) {
    Label->setText(QString::fromStdString(Caption));
    Label->adjustSize();
}

} // namespace

void TForm1::ApplyAdjustments() {
    TovelImage1.Gamma(GammaOf(TrackBar4->value()));
    TovelImage1.Contrast(TrackBar3->value(), 127);
    TovelImage1.Bright(TrackBar2->value());
}

void TForm1::ToneSliderMoved() {
    if (Tag == -1 || TovelImage1.PictureType() == picNil || TovelImage1.PictureType() == picIcon)
        return;
    ShowBaseline();
    ApplyAdjustments();
}

void TForm1::TrackBar2Change() {
    SetCaption(Label3, "明るさ ( " + std::to_string(TrackBar2->value()) + " % )");
    ToneSliderMoved();
}

void TForm1::TrackBar3Change() {
    SetCaption(Label5, "コントラスト ( " + std::to_string(TrackBar3->value()) + " % )");
    ToneSliderMoved();
}

void TForm1::TrackBar4Change() {
    char Gamma[32];
    std::snprintf(Gamma, sizeof Gamma, "%.2Lf", GammaOf(TrackBar4->value()));
    SetCaption(Label7, std::string("ガンマ値 ( ") + Gamma + " )");
    ToneSliderMoved();
}

void TForm1::Button2Click() {
    if (TrackBar2->value() == 100 && TrackBar3->value() == 100 && TrackBar4->value() == 0) return;
    TakeBaseline();
    NeutralReset();
}

// The guard is restored even when a handler fails, so the tone sliders never stay dead.
void TForm1::NeutralReset() {
    struct TGuard {
        int& Tag;
        ~TGuard() { Tag = 0; }
    } Guard{Tag};
    Tag = -1;
    SetPosition(TrackBar4, 0);
    SetPosition(TrackBar3, 100);
    SetPosition(TrackBar2, 100);
}

void TForm1::TrackBar1Change() {
    if (TrackBar1->value() == 0) {
        SetPosition(TrackBar1, TrackBar1->tickInterval());
        return;
    }
    SetCaption(Label2, "表示倍率 ( " + std::to_string(TrackBar1->value()) + " % )");
    if (TovelImage1.PictureType() != picNil) {
        SizeControl(TrackBar1->value());
        UpdateCaption();
    }
}

void TForm1::Button1Click() {
    if (TrackBar1->value() == 100) return;
    TWaitCursor Wait;
    const int W = TovelImage1.Width(), H = TovelImage1.Height();
    if (auto* Metafile = dynamic_cast<const TMetafile*>(TovelImage1.Picture().Graphic())) {
        TovelImage1.Picture().SetGraphic(RecordMetafile(*Metafile, W, H));
    } else if (TovelImage1.PictureType() == picBitmap) {
        ShowBaseline();
        if (TrackBar1->value() < 100)
            TovelImage1.Shrink(W, H);
        else
            TovelImage1.Enlarge(W, H);
    }
    TakeBaseline();
    if (TovelImage1.PictureType() == picBitmap) ApplyAdjustments();
    SetPosition(TrackBar1, 100);
}

void TForm1::Panel1Resize() {
    Button2->move(Button2->x(), Panel1->height() - Panel2->height() - Button2->height() - 8);
}

} // namespace mirel
