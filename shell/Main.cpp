// mirel [FILE]: the picture editor. FILE, when given, is opened once the main window is up,
// as if it had been chosen in the open dialog.
#include "Application.h"
#include "Frame.h"
#include "Histgram.h"

#include <QFile>
#include <QTimer>

int main(int argc, char** argv) {
    mirel::TApplication App(argc, argv);
    mirel::TForm1 Form1;
    mirel::TForm2 Form2(Form1);
    Form1.Form2 = &Form2;
    Form1.show();
    const QStringList Arguments = App.arguments();
    if (Arguments.size() > 1) {
        const std::string File = QFile::encodeName(Arguments.at(1)).toStdString();
        QTimer::singleShot(0, &Form1, [&Form1, File] { Form1.OpenFile(File); });
    }
    return App.exec();
}
