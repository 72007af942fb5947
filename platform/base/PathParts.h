// The parts of a file path, split at its last separator: for the window, the settings and the
// file writer alike. Header only, so that the settings need no library for it.
#pragma once

#include <string>

namespace mirel {

// The folder, up to and including the last separator; empty when there is none.
inline std::string FolderOf(const std::string& Path) {
    return Path.substr(0, Path.rfind('/') + 1);
}

// The name after the last separator.
inline std::string FileNamePart(const std::string& Path) {
    return Path.substr(Path.rfind('/') + 1);
}

} // namespace mirel
