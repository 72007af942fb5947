#include "platform/base/SafeFile.h"

#include "platform/base/Exceptions.h"
#include "platform/base/PathParts.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace mirel {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t WriteBufferSize = std::size_t(1) << 20;
// As the kernel's own limit on links followed in one lookup.
constexpr int MaxLinks = 40;

std::string ErrorText(int Error) {
    return std::strerror(Error);
}

void CloseQuietly(int& Fd) {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
}

// The file that a path finally names: links followed one at a time, so that a dangling
// link yields the path its target would have. Errno-style failure in Error.
std::string ResolveLinks(const std::string& FileName, int& Error) {
    fs::path Path = FileName;
    for (int Hop = 0; Hop < MaxLinks; ++Hop) {
        struct stat Info {};
        if (::lstat(Path.c_str(), &Info) != 0 || !S_ISLNK(Info.st_mode)) return Path.string();
        std::vector<char> Target(std::size_t(std::max<off_t>(Info.st_size, 255)) + 1);
        const ssize_t Length = ::readlink(Path.c_str(), Target.data(), Target.size());
        if (Length < 0) {
            Error = errno;
            return {};
        }
        const fs::path Next(std::string(Target.data(), std::size_t(Length)));
        Path = Next.is_absolute() ? Next : Path.parent_path() / Next;
    }
    Error = ELOOP;
    return {};
}

// The folder that holds Path, to open: "." for a bare name.
std::string FolderToOpen(const std::string& Path) {
    const std::string Folder = FolderOf(Path);
    return Folder.empty() ? std::string(".") : Folder;
}

// ".NAME.XXXXXX" beside the target, with six random letters or digits.
std::string TemporaryName(const std::string& Target) {
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // One per process, seeded once: temporary names need to differ, not to be unguessable.
    static std::minstd_rand Random(std::random_device{}());
    std::string Suffix(6, 'x');
    for (char& C : Suffix)
        C = Letters[Random() % (sizeof Letters - 1)];
    const fs::path Path(Target);
    return (fs::path(FolderToOpen(Target)) / ("." + Path.filename().string() + "." + Suffix))
        .string();
}

bool NoUnnamedFiles(int Error) {
    // Kernels and file systems without O_TMPFILE answer with one of these.
    return Error == EOPNOTSUPP || Error == EISDIR || Error == EINVAL;
}

// The group that saves on this thread hand their files to, if any.
thread_local TCommitGroup* OpenGroup = nullptr;

std::string FailureText(const std::string& Name, const std::string& Step, int Error) {
    return "Cannot create file \"" + Name + "\". " + Step + ": " + ErrorText(Error);
}

[[noreturn]] void FailFor(const std::string& Name, const std::string& Step, int Error) {
    throw EFCreateError(FailureText(Name, Step, Error));
}

// Gives the written file Fd (unnamed while TempName is empty) a temporary name beside Target,
// closes it and renames it over Target. On failure Fd is closed and TempName holds the name
// to remove, if it got one.
void PutInPlace(const std::string& Name, const std::string& Target, std::string& TempName,
                int& Fd) {
    // The unnamed file gets a name only now, so that a kill leaves a name behind only in the
    // moment between this link and the rename.
    while (TempName.empty()) {
        std::string Temp = TemporaryName(Target);
        int Linked = ::linkat(Fd, "", AT_FDCWD, Temp.c_str(), AT_EMPTY_PATH);
        // Without CAP_DAC_READ_SEARCH an empty path is refused; /proc names the file too.
        if (Linked != 0 && (errno == ENOENT || errno == EPERM)) {
            const std::string Proc = "/proc/self/fd/" + std::to_string(Fd);
            Linked = ::linkat(AT_FDCWD, Proc.c_str(), AT_FDCWD, Temp.c_str(), AT_SYMLINK_FOLLOW);
        }
        if (Linked == 0) {
            TempName = Temp;
        } else if (errno != EEXIST) {
            const int Why = errno;
            CloseQuietly(Fd);
            FailFor(Name, "Cannot name the new file", Why);
        }
    }
    const int Closing = Fd;
    Fd = -1;
    // On some file systems a write error shows up only when the file is closed.
    if (::close(Closing) != 0) FailFor(Name, "Writing failed", errno);
    if (::rename(TempName.c_str(), Target.c_str()) != 0)
        FailFor(Name, "Cannot put the new file in place", errno);
}

// 0, or the errno-style reason the folder could not be flushed.
int FlushFolder(const std::string& Folder) {
    const int Fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0) return errno;
    // EINVAL: a file system that has nothing to flush for folders.
    const bool Synced = ::fsync(Fd) == 0 || errno == EINVAL;
    const int Why = errno;
    ::close(Fd);
    return Synced ? 0 : Why;
}

} // namespace

TInputFile::TInputFile(const std::string& FileName) : FName(FileName) {
    auto Fail = [&](const std::string& Why) {
        CloseQuietly(FFd);
        throw EFOpenError("Cannot open file \"" + FName + "\". " + Why);
    };
    FFd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (FFd < 0) Fail(ErrorText(errno));
    struct stat Info {};
    if (::fstat(FFd, &Info) != 0) Fail(ErrorText(errno));
    if (S_ISDIR(Info.st_mode)) Fail("It is a folder, not a file");
    if (!S_ISREG(Info.st_mode)) Fail("It is not a regular file (a pipe, socket or device)");
    // Regular files never block; the flag goes so that reads behave as usual.
    ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) & ~O_NONBLOCK);
    FSize = std::uint64_t(Info.st_size);
}

TInputFile::~TInputFile() {
    CloseQuietly(FFd);
}

std::size_t TInputFile::Read(void* To, std::size_t Count) {
    std::size_t Done = 0;
    while (Done < Count) {
        const ssize_t N = ::read(FFd, static_cast<char*>(To) + Done, Count - Done);
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) throw EFOpenError("Cannot read file \"" + FName + "\". " + ErrorText(errno));
        if (N == 0) break;
        Done += std::size_t(N);
    }
    return Done;
}

TAtomicFileWriter::TAtomicFileWriter(const std::string& FileName, TTemporary Temporary)
    : FName(FileName) {
    int Error = 0;
    FTarget = ResolveLinks(FileName, Error);
    if (FTarget.empty()) Fail("Cannot follow its link", Error);
    struct stat Old {};
    const bool HasOld = ::stat(FTarget.c_str(), &Old) == 0;
    if (HasOld && !S_ISREG(Old.st_mode))
        throw EFCreateError("Cannot create file \"" + FName + "\". It exists and is not a " +
                            "regular file");
    // 0666 lets the umask decide for a new file; an old file's permissions are set below.
    if (Temporary == TTemporary::Unnamed) {
        FFd = ::open(FolderToOpen(FTarget).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (FFd < 0 && !NoUnnamedFiles(errno)) Fail("Cannot make a file in its folder", errno);
    }
    for (int Attempt = 0; FFd < 0; ++Attempt) {
        FTempName = TemporaryName(FTarget);
        FFd = ::open(FTempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (FFd < 0) {
            const int Why = errno;
            FTempName.clear();
            if (Why != EEXIST || Attempt == 99) Fail("Cannot make a file in its folder", Why);
        }
    }
    // Someone who restricted the old file to themselves must not find it readable by all.
    if (HasOld && ::fchmod(FFd, Old.st_mode & 07777) != 0)
        Fail("Cannot give it the permissions of the old file", errno);
    FBuffer.reserve(WriteBufferSize);
}

TAtomicFileWriter::~TAtomicFileWriter() {
    CloseQuietly(FFd);
    if (!FCommitted && !FTempName.empty()) ::unlink(FTempName.c_str());
}

void TAtomicFileWriter::Fail(const std::string& Step, int Error) const {
    FailFor(FName, Step, Error);
}

void TAtomicFileWriter::WriteOut(std::span<const std::uint8_t> Bytes) {
    while (!Bytes.empty()) {
        const ssize_t N = ::write(FFd, Bytes.data(), Bytes.size());
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) Fail("Writing failed", errno);
        FSize += std::uint64_t(N);
        Bytes = Bytes.subspan(std::size_t(N));
    }
}

void TAtomicFileWriter::Flush() {
    WriteOut(FBuffer);
    FBuffer.clear();
}

void TAtomicFileWriter::Write(std::span<const std::uint8_t> Bytes) {
    // Large blocks (a whole JPEG file) go out as they are, without a copy.
    if (FBuffer.empty() && Bytes.size() >= WriteBufferSize) {
        WriteOut(Bytes);
        return;
    }
    while (!Bytes.empty()) {
        const std::size_t Room = WriteBufferSize - FBuffer.size();
        const std::size_t Part = std::min(Room, Bytes.size());
        FBuffer.insert(FBuffer.end(), Bytes.begin(), Bytes.begin() + std::ptrdiff_t(Part));
        Bytes = Bytes.subspan(Part);
        if (FBuffer.size() == WriteBufferSize) Flush();
    }
}

void TAtomicFileWriter::Write(std::string_view Bytes) {
    Write({reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size()});
}

void TAtomicFileWriter::Commit() {
    Flush();
    if (OpenGroup != nullptr) {
        // The disk starts storing the bytes now and the group waits for them later, so that
        // the wait overlaps the making of the next files. Where this is not supported the
        // group's flush does it all.
        ::sync_file_range(FFd, 0, 0, SYNC_FILE_RANGE_WRITE);
        OpenGroup->Hold({FName, FTarget, FTempName, FFd}, FSize);
        FFd = -1;
        FTempName.clear();
        FCommitted = true;
        return;
    }
    if (::fsync(FFd) != 0) Fail("Cannot flush it to the disk", errno);
    PutInPlace(FName, FTarget, FTempName, FFd);
    FCommitted = true;
    if (const int Why = FlushFolder(FolderToOpen(FTarget)); Why != 0)
        Fail("Cannot flush its folder to the disk", Why);
}

TCommitGroup::TCommitGroup() : FOuter(OpenGroup) {
    OpenGroup = this;
}

TCommitGroup::~TCommitGroup() {
    OpenGroup = FOuter;
    for (THeld& H : FHeld) {
        CloseQuietly(H.Fd);
        if (!H.TempName.empty()) ::unlink(H.TempName.c_str());
    }
}

void TCommitGroup::Hold(THeld Held, std::uint64_t Bytes) {
    FHeld.push_back(std::move(Held));
    FBytes += Bytes;
}

std::vector<std::string> TCommitGroup::Commit() {
    std::vector<std::string> Results(FHeld.size());
    // 1. Every file's bytes on the disk before any rename: one after another, the later
    // flushes find their bytes already stored.
    for (std::size_t I = 0; I < FHeld.size(); ++I) {
        THeld& H = FHeld[I];
        if (::fsync(H.Fd) != 0)
            Results[I] = FailureText(H.Name, "Cannot flush it to the disk", errno);
    }
    // 2. Each file renamed over its target; a failed one is removed.
    std::vector<std::pair<std::string, std::size_t>> Placed;
    for (std::size_t I = 0; I < FHeld.size(); ++I) {
        if (!Results[I].empty()) continue;
        THeld& H = FHeld[I];
        try {
            PutInPlace(H.Name, H.Target, H.TempName, H.Fd);
            H.TempName.clear();
            Placed.emplace_back(FolderToOpen(H.Target), I);
        } catch (const EFCreateError& E) {
            Results[I] = E.what();
        }
    }
    // 3. Each folder flushed once, for all the files renamed into it.
    std::sort(Placed.begin(), Placed.end());
    for (std::size_t First = 0; First < Placed.size();) {
        std::size_t End = First;
        while (End < Placed.size() && Placed[End].first == Placed[First].first)
            ++End;
        if (const int Why = FlushFolder(Placed[First].first); Why != 0) {
            for (std::size_t K = First; K < End; ++K)
                Results[Placed[K].second] = FailureText(FHeld[Placed[K].second].Name,
                                                        "Cannot flush its folder to the disk", Why);
        }
        First = End;
    }
    // What failed is closed and removed here.
    for (THeld& H : FHeld) {
        CloseQuietly(H.Fd);
        if (!H.TempName.empty()) ::unlink(H.TempName.c_str());
    }
    FHeld.clear();
    FBytes = 0;
    return Results;
}

void WriteFileAtomically(const std::string& FileName, std::span<const std::uint8_t> Data) {
    TAtomicFileWriter Writer(FileName);
    Writer.Write(Data);
    Writer.Commit();
}

void IgnoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace mirel
