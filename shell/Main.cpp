// mirel [FILE]: the picture editor. FILE, when given, is opened once the main window is up,
// as if it had been chosen in the open dialog.
#include "Application.h"
#include "Frame.h"
#include "Histgram.h"

#include "platform/base/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

int main(int argc, char** argv) {
    // Past the file-size limit a save fails with a message instead of killing the editor.
    mirel::IgnoreFileSizeSignal();
    mirel::TApplication App(argc, argv);
    mirel::TForm1 Form1;
    mirel::TForm2 Form2(Form1);
    Form1.Form2 = &Form2;
    Form1.show();
    const QStringList Arguments = App.arguments();
    if (Arguments.size() > 1) {
        // A path as the open dialog would give it, so the caption and the open folder are whole.
        const std::string File =
            QFile::encodeName(QFileInfo(Arguments.at(1)).absoluteFilePath()).toStdString();
        QTimer::singleShot(0, &Form1, [&Form1, File] { Form1.OpenFile(File); });
    }
    return App.exec();
}
