// Whole-file byte I/O for the settings file.
#pragma once

#include <string>
#include <string_view>

namespace mirel {

// True when Path names a regular file (links followed). Anything else, including a
// folder or a path that cannot be examined, counts as absent.
bool TextFileExists(const std::string& Path);

// The file's bytes; EFOpenError naming Path when it cannot be opened or read, or is not a
// regular file.
std::string ReadTextFile(const std::string& Path);

// Replaces the file's contents by Bytes through the one safe writer (platform/base/SafeFile.h):
// a reader sees the old file or the new one, never a part; a link is followed; on failure
// EFCreateError names Path and the old file stays as it was.
void ReplaceTextFile(const std::string& Path, std::string_view Bytes);

} // namespace mirel
