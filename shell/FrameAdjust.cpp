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

TToneSettings TForm1::ToneSettings() const {
    return {TrackBar2->value(), TrackBar3->value(), TrackBar4->value()};
}

void TForm1::ApplyAdjustments(const TToneSettings& Tone) {
    TovelImage1.Gamma(GammaOf(Tone.Gamma));
    TovelImage1.Contrast(Tone.Contrast, 127);
    TovelImage1.Bright(Tone.Bright);
}

void TForm1::ToneSliderMoved(const TToneSettings& Tone) {
    if (Tag == -1 || TovelImage1.PictureType() == picNil || TovelImage1.PictureType() == picIcon)
        return;
    ShowBaseline();
    ApplyAdjustments(Tone);
}

void TForm1::TrackBar2Change() {
    const TToneSettings Tone = ToneSettings();
    SetCaption(Label3, "明るさ ( " + std::to_string(Tone.Bright) + " % )");
    ToneSliderMoved(Tone);
}

void TForm1::TrackBar3Change() {
    const TToneSettings Tone = ToneSettings();
    SetCaption(Label5, "コントラスト ( " + std::to_string(Tone.Contrast) + " % )");
    ToneSliderMoved(Tone);
}

void TForm1::TrackBar4Change() {
    const TToneSettings Tone = ToneSettings();
    char Gamma[32];
    std::snprintf(Gamma, sizeof Gamma, "%.2Lf", GammaOf(Tone.Gamma));
    SetCaption(Label7, std::string("ガンマ値 ( ") + Gamma + " )");
    ToneSliderMoved(Tone);
}

void TForm1::Button2Click() {
    if (ToneSettings().Neutral()) return;
    RunStep([this] {
        TakeBaseline();
        NeutralReset();
    });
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
    RunStep([this] {
        TWaitCursor Wait;
        const int W = TovelImage1.Width(), H = TovelImage1.Height();
        if (const TMetafile* Metafile = AsMetafile(TovelImage1.Picture().Graphic())) {
            TovelImage1.Picture().SetGraphic(RecordMetafile(*Metafile, W, H));
        } else if (TovelImage1.PictureType() == picBitmap) {
            ShowBaseline();
            if (TrackBar1->value() < 100)
                TovelImage1.Shrink(W, H);
            else
                TovelImage1.Enlarge(W, H);
        }
        TakeBaseline();
        if (TovelImage1.PictureType() == picBitmap) ApplyAdjustments(ToneSettings());
        SetPosition(TrackBar1, 100);
    });
}

void TForm1::Panel1Resize() {
    Button2->move(Button2->x(), Panel1->height() - Panel2->height() - Button2->height() - 8);
}

} // namespace mirel
