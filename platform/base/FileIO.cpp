/*
 * Reads picture files whole through TInputFile and handles their extensions. ReadFileBuffer opens
 * the file, checks its size, then allocates and reads; ReadFileBytes copies that result into a
 * vector. ThrowUnknownExtension builds its message from LowerExtension, so it shows the extension
 * in lower case.
 */
#include "platform/base/FileIO.h"

#include "platform/base/Exceptions.h"

#include <filesystem>

namespace mirel {

void CheckPictureFileSize(const std::string& FileName, std::uint64_t Size, std::uint64_t MaxSize) {
    // A file of exactly MaxSize bytes is still accepted.
    if (Size > MaxSize)
        throw EInvalidGraphic("File \"" + FileName + "\" is too large (" + std::to_string(Size) +
                              " bytes)");
}

TFileBytes ReadFileBuffer(const std::string& FileName, std::uint64_t MaxSize) {
    TInputFile File(FileName);
    CheckPictureFileSize(FileName, File.Size(), MaxSize);
    const std::size_t Size = std::size_t(File.Size());
    // Size starts at 0 and is set from what Read returns, so Span() covers bytes read rather than
    // bytes allocated.
    TFileBytes Bytes{AcquirePixelBuffer(Size), 0};
    // A file that shrank while being read yields what it still holds.
    Bytes.Size = File.Read(Bytes.Buffer.get(), Size);
    return Bytes;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& FileName, std::uint64_t MaxSize) {
    TFileBytes Bytes = ReadFileBuffer(FileName, MaxSize);
    auto S = Bytes.Span();
    return std::vector<std::uint8_t>(S.begin(), S.end());
}

std::string LowerExtension(const std::string& FileName) {
    // Cutting down to the file name first keeps a dot in a folder name from counting:
    // "v1.2/readme" has no extension.
    std::string Name = std::filesystem::path(FileName).filename().string();
    auto Dot = Name.rfind('.');
    if (Dot == std::string::npos) return {};
    std::string Ext = Name.substr(Dot);
    for (char& C : Ext)
        if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
    return Ext;
}

void ThrowUnknownExtension(const std::string& FileName) {
    const std::string Ext = LowerExtension(FileName);
    throw EInvalidGraphic("Unknown picture file extension (" + (Ext.empty() ? "none" : Ext) +
                          ") of \"" + FileName + "\"");
}

} // namespace mirel
