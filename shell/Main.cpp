// mirel [FILE]: the picture editor. FILE, when given, is opened once the main window is up,
// as if it had been chosen in the open dialog. --help and --version answer on standard
// output without opening a window (and without needing a display).
#include "Application.h"
#include "Frame.h"
#include "Histgram.h"

#include "platform/base/SafeFile.h"
#include "platform/picture/Picture.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

std::string UsageText() {
    return "Usage: mirel [FILE]\n"
           "The Mirel picture editor. FILE, when given, is opened at start\n"
           "(" +
           mirel::OpenableExtensions() +
           ").\n"
           "\n"
           "  -h, --help     print this help and exit\n"
           "  -v, --version  print the version and exit\n"
           "\n"
           "Qt's own options (-platform, -display, -style, ...) are taken as well.\n"
           "The settings are kept in mirel.ini beside the program when its folder can be\n"
           "written, else in $XDG_CONFIG_HOME/mirel/mirel.ini (by default\n"
           "~/.config/mirel/mirel.ini), which starts from the values of a mirel.ini\n"
           "beside the program until it is first written.\n";
}

// The answer to --help or --version, if one of them comes before "--".
const char* Question(int Argc, char** Argv) {
    for (int I = 1; I < Argc; ++I) {
        if (std::strcmp(Argv[I], "--") == 0) break;
        for (const char* Option : {"--help", "-h", "--version", "-v"})
            if (std::strcmp(Argv[I], Option) == 0) return Option;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (const char* Option = Question(argc, argv)) {
        if (std::strcmp(Option, "--version") == 0 || std::strcmp(Option, "-v") == 0)
            std::fputs("mirel " MIREL_VERSION "\n", stdout);
        else
            std::fputs(UsageText().c_str(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    // Past the file-size limit a save fails with a message instead of killing the editor.
    mirel::IgnoreFileSizeSignal();
    mirel::TApplication App(argc, argv);
    mirel::TForm1 Form1;
    mirel::TForm2 Form2(Form1);
    Form1.Form2 = &Form2;
    Form1.show();
    QStringList Arguments = App.arguments();
    Arguments.removeAll("--");
    if (Arguments.size() > 1) {
        // A path as the open dialog would give it, so the caption and the open folder are whole.
        const std::string File =
            QFile::encodeName(QFileInfo(Arguments.at(1)).absoluteFilePath()).toStdString();
        QTimer::singleShot(0, &Form1, [&Form1, File] { Form1.OpenFile(File); });
    }
    return App.exec();
}
