// mirel [FILE]: the picture editor. FILE, when given, is opened once the main window is on
// the screen, as if it had been chosen in the open dialog, so that an error box about it
// stands over the window. --help and --version answer on standard output without opening a
// window (and without needing a display); an unknown option is refused with the usage on
// standard error and exit status 2, also without a window.
#include "Application.h"
#include "CommandLine.h"
#include "Frame.h"
#include "Histgram.h"

#include "platform/base/SafeFile.h"
#include "platform/picture/Picture.h"

#include <QFile>
#include <QFileInfo>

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
           "  --             end of options: what follows is a file, even if it starts\n"
           "                 with '-'\n"
           "\n"
           "One picture is open at a time: files after the first are not opened.\n"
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
    // Qt has taken its own options (-platform, -display, -style, ...) out by now.
    const mirel::TCommandLine Line = mirel::ParseCommandLine(App.arguments());
    if (!Line.Unknown.isEmpty()) {
        std::fprintf(stderr, "mirel: unknown option '%s'\n%s",
                     QFile::encodeName(Line.Unknown).constData(), UsageText().c_str());
        return 2;
    }
    for (const QString& Extra : Line.NotOpened)
        std::fprintf(stderr, "mirel: not opened (one picture at a time): %s\n",
                     QFile::encodeName(Extra).constData());
    mirel::TForm1 Form1;
    mirel::TForm2 Form2(Form1);
    Form1.Form2 = &Form2;
    Form1.show();
    if (!Line.File.isEmpty())
        // A path as the open dialog would give it, so the caption and the open folder are whole.
        Form1.OpenFileWhenShown(
            QFile::encodeName(QFileInfo(Line.File).absoluteFilePath()).toStdString());
    return App.exec();
}
