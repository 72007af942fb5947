// What a desktop adds to the main window: files dropped from a file manager, and Ctrl + wheel
// over the picture for the zoom slider.
#include "Frame.h"

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSlider>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <cstdlib>

namespace mirel {
namespace {

// The first local file among the dropped items; empty when there is none.
std::string DroppedFile(const QMimeData* Data) {
    if (Data == nullptr || !Data->hasUrls()) return {};
    for (const QUrl& Url : Data->urls())
        if (Url.isLocalFile() && !Url.toLocalFile().isEmpty())
            return QFile::encodeName(Url.toLocalFile()).toStdString();
    return {};
}

} // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* Event) {
    if (!DroppedFile(Event->mimeData()).empty()) Event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* Event) {
    if (!DroppedFile(Event->mimeData()).empty()) Event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* Event) {
    const std::string File = DroppedFile(Event->mimeData());
    if (File.empty()) return;
    Event->acceptProposedAction();
    // Loaded once the drop is over, so that the file manager is not kept waiting and an
    // error box does not open inside the drag.
    QTimer::singleShot(0, this, [this, File] { OpenFile(File); });
}

bool TForm1::WheelZoom(QWheelEvent* Event) {
    if (!(Event->modifiers() & Qt::ControlModifier)) {
        FWheelAngle = 0;
        return false;
    }
    // One notch (120) is one line step; finer wheels add up to notches.
    FWheelAngle += Event->angleDelta().y();
    const int Steps = FWheelAngle / 120;
    FWheelAngle -= Steps * 120;
    for (int I = 0; I < std::abs(Steps); ++I)
        TrackBar1->triggerAction(Steps > 0 ? QSlider::SliderSingleStepAdd
                                           : QSlider::SliderSingleStepSub);
    Event->accept();
    return true;
}

} // namespace mirel
