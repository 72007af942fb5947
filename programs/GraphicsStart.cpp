#include "programs/GraphicsStart.h"

#include "platform/raster/Canvas.h"

#include <QGuiApplication>

namespace mirel {

void StartGraphics() {
    if (QCoreApplication::instance() != nullptr) return;
    // A program without windows draws offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt draws text only with its one application object per process: made here, never freed.
    static int Argc = 1;
    static char Name[] = "mirel";
    static char* Argv[] = {Name, nullptr};
    static QGuiApplication* App = new QGuiApplication(Argc, Argv);
    (void)App;
}

void StartGraphicsAtFirstNeed() {
    SetGraphicsStarter(&StartGraphics);
}

} // namespace mirel
