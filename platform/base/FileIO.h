// Whole-file reading for the picture codecs; they write through SafeFile.h.
#pragma once

#include "platform/base/PixelBuffer.h"
#include "platform/base/SafeFile.h" // the writer every file goes through

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mirel {

constexpr std::uint64_t MaxPictureFileSize = std::uint64_t(2) << 30;

// The bytes of a file in a recycled pixel buffer: a picture file is about as large as the
// bitmap made from it, and memory of that size is slow to touch the first time.
struct TFileBytes {
    TPixelBufferRef Buffer;
    std::size_t Size = 0;
    std::span<const std::uint8_t> Span() const { return {Buffer.get(), Size}; }
};

// Refuses, with EInvalidGraphic, a picture file of more than MaxSize bytes.
void CheckPictureFileSize(const std::string& FileName, std::uint64_t Size,
                          std::uint64_t MaxSize = MaxPictureFileSize);
// The file's bytes; EFOpenError naming the file when it cannot be read or is not a regular
// file (see TInputFile). Files larger than MaxSize bytes are refused with EInvalidGraphic
// before anything is allocated.
TFileBytes ReadFileBuffer(const std::string& FileName, std::uint64_t MaxSize = MaxPictureFileSize);
std::vector<std::uint8_t> ReadFileBytes(const std::string& FileName,
                                        std::uint64_t MaxSize = MaxPictureFileSize);

// The extension of a path, from its last "." on (dot included) in lower case; empty when
// the file name has none.
std::string LowerExtension(const std::string& FileName);

// EInvalidGraphic for a file whose extension no reader takes, naming the extension and file.
[[noreturn]] void ThrowUnknownExtension(const std::string& FileName);

} // namespace mirel
