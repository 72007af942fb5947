// Whole-file reading and safe writing for the picture codecs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mirel {

// The file's bytes; EFOpenError naming the file when it cannot be read. Files larger than
// MaxSize bytes are refused with EInvalidGraphic before anything is allocated.
std::vector<std::uint8_t> ReadFileBytes(const std::string& FileName,
                                        std::uint64_t MaxSize = std::uint64_t(2) << 30);

// Writes Data to a temporary file in the target's folder and renames it over the target
// only when everything is on disk, so a failed save never damages an existing file.
// Raises EFCreateError naming the file.
void WriteFileAtomically(const std::string& FileName, std::span<const std::uint8_t> Data);

// The extension of a path, from its last "." on (dot included) in lower case; empty when
// the file name has none.
std::string LowerExtension(const std::string& FileName);

} // namespace mirel
