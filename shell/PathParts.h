// The parts of a file path the window shows and remembers.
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
