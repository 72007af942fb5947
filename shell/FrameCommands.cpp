// The image commands: colour reduction, turns, the mirror, undo and reload. Each one (but
// reload) runs only on a bitmap, makes its result the new baseline and puts the tone sliders
// back to neutral. Each one that changes the picture is a step of the history.
#include "Frame.h"

#include "Application.h"

#include <QSlider>

namespace mirel {

bool TForm1::ShowsBitmap() const {
    return TovelImage1.PictureType() == picBitmap;
}

void TForm1::ShowBaseline() {
    TovelImage1.ShowGraphic(&FBaseBitmap);
}

// Reduces the picture as shown, pending tone adjustments included.
void TForm1::ReduceCommand(TReduceMethod Method) {
    if (!ShowsBitmap()) return;
    RunStep([&] {
        TWaitCursor Wait;
        // The control takes the method by its number.
        TovelImage1.Reduce(static_cast<std::uint8_t>(Method));
        TakeBaseline();
        NeutralReset();
        UpdateCaption();
        RefreshHistogram();
    });
}

void TForm1::Octree2561Click() {
    ReduceCommand(TReduceMethod::Octree);
}
void TForm1::MedianCut2561Click() {
    ReduceCommand(TReduceMethod::MedianCut);
}
void TForm1::MedianCutByVariance2561Click() {
    ReduceCommand(TReduceMethod::MedianCutVariance);
}
void TForm1::MedianCut2562Click() {
    ReduceCommand(TReduceMethod::MedianCutDiffusion);
}
void TForm1::MedianCut2563Click() {
    ReduceCommand(TReduceMethod::MedianCutVarianceDiffusion);
}
void TForm1::N4Click() {
    ReduceCommand(TReduceMethod::StaticColor);
}

// The platform's own conversion of the baseline; pending adjustments are dropped.
void TForm1::PixelFormat2561Click() {
    if (!ShowsBitmap()) return;
    RunStep([&] {
        TWaitCursor Wait;
        FBaseBitmap.SetPixelFormat(pf8bit);
        ShowBaseline();
        NeutralReset();
        UpdateCaption();
        RefreshHistogram();
    });
}

// A quarter turn keeps the zoom by exchanging the control's width and height.
void TForm1::QuarterTurn(int Angle) {
    if (!ShowsBitmap()) return;
    RunStep([&] {
        TWaitCursor Wait;
        TovelImage1.SetStretch(false);
        const int W = TovelImage1.Width(), H = TovelImage1.Height();
        ShowBaseline();
        TovelImage1.Turn(Angle);
        TakeBaseline();
        NeutralReset();
        TovelImage1.SetHeight(W);
        TovelImage1.SetWidth(H);
        TovelImage1.SetStretch(true);
        UpdateCaption();
    });
}

void TForm1::TurnOrMirror(THalfTurn Command) {
    if (!ShowsBitmap()) return;
    RunStep([&] {
        TWaitCursor Wait;
        ShowBaseline();
        if (Command == THalfTurn::Turn180)
            TovelImage1.Turn(180);
        else
            TovelImage1.Reverse();
        TakeBaseline();
        NeutralReset();
        UpdateCaption();
    });
}

void TForm1::N901Click() {
    QuarterTurn(90);
}
void TForm1::N2701Click() {
    QuarterTurn(270);
}
void TForm1::N1801Click() {
    TurnOrMirror(THalfTurn::Turn180);
}
void TForm1::R1Click() {
    TurnOrMirror(THalfTurn::Mirror);
}

void TForm1::Undo() {
    if (!ShowsBitmap()) return;
    auto Work = [this] {
        NeutralReset();
        ShowBaseline();
        UpdateCaption();
        RefreshHistogram();
    };
    // Only dropping pending moves is a step of the history.
    if (ToneSettings().Neutral())
        Work();
    else
        RunStep(Work);
}

void TForm1::U1Click() {
    Undo();
}

void TForm1::O1Click() {
    if (FPictureFile.empty()) return;
    RunStep([this] { LoadPicture(FPictureFile); });
}

} // namespace mirel
