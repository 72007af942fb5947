/*
 * Reads and replaces whole files as raw bytes, leaving the opening and the commit of a replacement
 * to the SafeFile classes.
 */
#include "settings/TextFile.h"

#include "platform/base/SafeFile.h"

#include <sys/stat.h>

namespace mirel {

bool TextFileExists(const std::string& Path) {
    struct stat Info {};
    return !Path.empty() && ::stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
}

std::string ReadTextFile(const std::string& Path) {
    TInputFile File(Path);
    std::string Bytes;
    char Buffer[65536];
    while (const std::size_t Got = File.Read(Buffer, sizeof Buffer)) {
        Bytes.append(Buffer, Got);
        // A short read counts as the end; a file of exactly 65536 bytes takes a second read, which
        // returns 0.
        if (Got < sizeof Buffer) break;
    }
    return Bytes;
}

void ReplaceTextFile(const std::string& Path, std::string_view Bytes) {
    TAtomicFileWriter Writer(Path);
    Writer.Write(Bytes);
    Writer.Commit();
}

} // namespace mirel
