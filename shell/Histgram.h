// TForm2: the histogram window. A top-level window that stays on top of the others, shows
// the per-channel histogram graph of the main window's picture scaled to its client area,
// and keeps its placement in the main window's settings store. Closing it only hides it.
#pragma once

#include "ImageView.h"

#include "platform/picture/Image.h"

#include <QWidget>

namespace mirel {

class TForm1;

class TForm2 : public QWidget {
public:
    explicit TForm2(TForm1& Form1);
    ~TForm2() override;

    // The graph, and the widget that shows it (objectName "Image1").
    TImage Image1;
    TImageView* Image1View;

    void FormShow();
    void FormCloseQuery(bool& CanClose);

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    TForm1& FForm1;
};

} // namespace mirel
