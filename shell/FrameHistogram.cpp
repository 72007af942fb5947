// The main window's half of the histogram window: the menu item that shows and hides it,
// and the redraws after the picture changed.
#include "Frame.h"

#include "Histgram.h"

#include "platform/metafile/Metafile.h"

#include <QAction>
#include <QSlider>

namespace mirel {

std::unique_ptr<TGraphic> TForm1::HistogramGraph() {
    std::unique_ptr<TGraphic> Target = std::make_unique<TMetafile>();
    TovelImage1.Histogram(*Target, 2, 2, 0);
    return Target;
}

void TForm1::H1Click() {
    if (Form2 == nullptr) return;
    if (H1->isChecked())
        Form2->close();
    else
        Form2->show();
}

// A hidden histogram window is not drawn; it draws itself when shown.
void TForm1::RefreshHistogram() {
    if (Form2 == nullptr || !Form2->isVisible()) return;
    Form2->Image1.Picture().SetGraphic(HistogramGraph());
}

// A tone update ends with Bright, which reports a change only away from 100; at 100 its
// announcement stands in, so the graph is drawn once per update, after the whole chain.
void TForm1::TovelImage1Amend(TTovelImage& Sender, const std::string& Kind) {
    (void)Sender;
    if (Kind == "Bright" && TrackBar2->value() == 100) RefreshHistogram();
}

void TForm1::TovelImage1Amended(TTovelImage& Sender, const std::string& Kind) {
    (void)Sender;
    if (Kind == "Bright") RefreshHistogram();
}

} // namespace mirel
