#include "CommandLine.h"

namespace mirel {

TCommandLine ParseCommandLine(const QStringList& Arguments) {
    TCommandLine Result;
    bool Options = true;
    bool HasFile = false;
    for (qsizetype I = 1; I < Arguments.size(); ++I) {
        const QString& Argument = Arguments.at(I);
        if (Options && Argument == "--") {
            Options = false;
            continue;
        }
        // A lone "-" is a name like any other: the editor reads no standard input.
        if (Options && Argument.size() > 1 && Argument.startsWith('-')) {
            // The answers to these were given before Qt started.
            if (Argument == "--help" || Argument == "-h" || Argument == "--version" ||
                Argument == "-v")
                continue;
            if (Result.Unknown.isEmpty()) Result.Unknown = Argument;
            continue;
        }
        if (!HasFile) {
            HasFile = true;
            Result.File = Argument;
        } else
            Result.NotOpened.push_back(Argument);
    }
    return Result;
}

} // namespace mirel
