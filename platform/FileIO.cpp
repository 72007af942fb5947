/*
 * Reads whole files into memory, writes files by way of a temporary neighbour, and takes the
 * extension off a path. Reading and writing both keep their descriptor in a guard that closes it
 * when an exception unwinds. A read checks type and size before it allocates, and the vector form
 * copies out of the buffer form. A write runs in the order temporary file, permissions, data,
 * sync, close, rename, so the target name changes hands last.
 */
#include "FileIO.h"

#include "Exceptions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace mirel {
namespace {

std::string Reason() { return std::strerror(errno); }

class TFileDescriptor {
public:
    explicit TFileDescriptor(int Fd) : FFd(Fd) {}
    ~TFileDescriptor() {
        if (FFd >= 0) ::close(FFd);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Get() const { return FFd; }
    // Hands the descriptor to the caller and leaves -1 behind, so the destructor does not close it
    // a second time.
    int Release() {
        int Fd = FFd;
        FFd = -1;
        return Fd;
    }

private:
    int FFd;
};

} // namespace

TFileBytes ReadFileBuffer(const std::string& FileName, std::uint64_t MaxSize) {
    TFileDescriptor F(::open(FileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (F.Get() < 0)
        throw EFOpenError("Cannot open file \"" + FileName + "\". " + Reason());
    struct stat St {};
    // Asking the open descriptor rather than the path ties the checks to the very file that is
    // read below.
    if (::fstat(F.Get(), &St) != 0)
        throw EFOpenError("Cannot open file \"" + FileName + "\". " + Reason());
    if (!S_ISREG(St.st_mode))
        throw EFOpenError("Cannot open file \"" + FileName + "\". It is not a regular file");
    if (std::uint64_t(St.st_size) > MaxSize)
        throw EInvalidGraphic("File \"" + FileName + "\" is too large (" +
                              std::to_string(St.st_size) + " bytes)");
    const std::size_t Size = std::size_t(St.st_size);
    TFileBytes Bytes{AcquirePixelBuffer(Size), 0};
    // read may deliver less than asked for, so Bytes.Size serves as both the write offset and the
    // count of valid bytes.
    while (Bytes.Size < Size) {
        ssize_t N = ::read(F.Get(), Bytes.Buffer.get() + Bytes.Size, Size - Bytes.Size);
        if (N < 0 && errno == EINTR) continue;
        if (N < 0)
            throw EFOpenError("Cannot read file \"" + FileName + "\". " + Reason());
        if (N == 0) break; // the file shrank while being read
        Bytes.Size += std::size_t(N);
    }
    return Bytes;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& FileName, std::uint64_t MaxSize) {
    TFileBytes Bytes = ReadFileBuffer(FileName, MaxSize);
    auto S = Bytes.Span();
    return std::vector<std::uint8_t>(S.begin(), S.end());
}

void WriteFileAtomically(const std::string& FileName, std::span<const std::uint8_t> Data) {
    namespace fs = std::filesystem;
    fs::path Target(FileName);
    fs::path Folder = Target.parent_path();
    // A bare name such as "a.bmp" has no parent path; the temporary file then goes to the current
    // folder.
    if (Folder.empty()) Folder = ".";
    std::string Pattern = (Folder / ("." + Target.filename().string() + ".XXXXXX")).string();
    std::vector<char> TempName(Pattern.begin(), Pattern.end());
    TempName.push_back('\0');
    auto Fail = [&](const std::string& Why) -> void {
        throw EFCreateError("Cannot create file \"" + FileName + "\". " + Why);
    };
    TFileDescriptor F(::mkstemp(TempName.data()));
    if (F.Get() < 0) Fail(Reason());
    std::string Temp(TempName.data());
    bool Done = false;
    // Unlinks the temporary file on every exit before Done is set. It holds references, so Temp
    // and Done must be declared ahead of it and outlive it.
    struct TRemoveTemp {
        const std::string& Name;
        const bool& Kept;
        ~TRemoveTemp() {
            if (!Kept) ::unlink(Name.c_str());
        }
    } Cleanup{Temp, Done};

    // mkstemp makes the file private; give it the usual permissions, or keep those of the
    // file it replaces.
    mode_t Mode = 0666;
    struct stat Old {};
    if (::stat(FileName.c_str(), &Old) == 0) {
        Mode = Old.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, hence the second call that puts it back. A mask
        // of 022 turns 0666 into 0644.
        mode_t Mask = ::umask(0);
        ::umask(Mask);
        Mode &= ~Mask;
    }
    ::fchmod(F.Get(), Mode);

    std::size_t Written = 0;
    while (Written < Data.size()) {
        ssize_t N = ::write(F.Get(), Data.data() + Written, Data.size() - Written);
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) Fail(Reason());
        Written += std::size_t(N);
    }
    if (::fsync(F.Get()) != 0) Fail(Reason());
    // Closing by hand lets a late write error still stop the rename; the destructor would drop it.
    if (::close(F.Release()) != 0) Fail(Reason());
    if (::rename(Temp.c_str(), FileName.c_str()) != 0) Fail(Reason());
    Done = true;
}

std::string LowerExtension(const std::string& FileName) {
    std::string Name = std::filesystem::path(FileName).filename().string();
    auto Dot = Name.rfind('.');
    if (Dot == std::string::npos) return {};
    // "Photo.old.JPG" gives ".jpg", and a name that is all extension, such as ".bmp", gives
    // ".bmp".
    std::string Ext = Name.substr(Dot);
    for (char& C : Ext)
        if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
    return Ext;
}

} // namespace mirel
