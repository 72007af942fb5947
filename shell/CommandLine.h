// The editor's command line once Qt has taken its own options out of it: "--help", "-h",
// "--version" and "-v" are answered before (see Main.cpp); any other word that starts with '-'
// before "--" is an unknown option; the first file is opened and the others are named as not
// opened, since the editor holds one picture at a time.
#pragma once

#include <QStringList>

namespace mirel {

struct TCommandLine {
    // The first unknown option; empty when there is none.
    QString Unknown;
    // The file to open; empty when none is given.
    QString File;
    // Files after the first one.
    QStringList NotOpened;
};

// Arguments as QCoreApplication::arguments() gives them, the program's name first.
TCommandLine ParseCommandLine(const QStringList& Arguments);

} // namespace mirel
