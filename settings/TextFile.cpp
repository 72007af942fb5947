#include "settings/TextFile.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace mirel {

namespace {

std::string ErrnoText(int Error) {
    return std::generic_category().message(Error);
}

[[noreturn]] void RaiseOpenError(const std::string& Path, int Error) {
    throw EFOpenError("Cannot open file \"" + Path + "\". " + ErrnoText(Error));
}

[[noreturn]] void RaiseCreateError(const std::string& Path, int Error) {
    throw EFCreateError("Cannot create file \"" + Path + "\". " + ErrnoText(Error));
}

// Closes the descriptor on every path out of a function.
class TFileHandle {
public:
    explicit TFileHandle(int Fd) : FFd(Fd) {}
    ~TFileHandle() {
        if (FFd >= 0) ::close(FFd);
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    int Get() const { return FFd; }
    // Hands the descriptor back so that the caller can see close() fail: on some file
    // systems a write error shows up only there.
    int Release() {
        int Fd = FFd;
        FFd = -1;
        return Fd;
    }

private:
    int FFd;
};

// Removes the temporary file unless the rename has taken it over.
class TTempFile {
public:
    explicit TTempFile(std::string Path) : FPath(std::move(Path)) {}
    ~TTempFile() {
        if (!FPath.empty()) ::unlink(FPath.c_str());
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    const std::string& Path() const { return FPath; }
    void Committed() { FPath.clear(); }

private:
    std::string FPath;
};

// A link to the settings file (a user keeping it elsewhere) must survive a save, so the
// file it finally points at is the one replaced.
std::string ResolveTarget(const std::string& Path) {
    std::error_code Error;
    if (!std::filesystem::is_symlink(Path, Error)) return Path;
    std::filesystem::path Target = std::filesystem::canonical(Path, Error);
    return Error ? Path : Target.string();
}

int CreateTempBeside(const std::string& Target, std::string& TempPath) {
    // O_EXCL with mode 0666 rather than mkstemp, so that a new settings file gets the
    // permissions the user's umask asks for, not mkstemp's 0600.
    const std::string Prefix = Target + "." + std::to_string(::getpid()) + ".";
    for (int Attempt = 0;; ++Attempt) {
        TempPath = Prefix + std::to_string(Attempt) + ".tmp";
        int Fd = ::open(TempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (Fd >= 0 || errno != EEXIST || Attempt == 99) return Fd;
    }
}

void WriteAll(int Fd, std::string_view Bytes) {
    while (!Bytes.empty()) {
        ssize_t Written = ::write(Fd, Bytes.data(), Bytes.size());
        if (Written < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category());
        }
        Bytes.remove_prefix(static_cast<size_t>(Written));
    }
}

void SyncFolderOf(const std::string& Path) {
    std::filesystem::path Folder = std::filesystem::path(Path).parent_path();
    if (Folder.empty()) Folder = ".";
    TFileHandle Dir(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new file is already in place; a folder that cannot be flushed only weakens the
    // guarantee across a power loss, so it is not reported as a failed save.
    if (Dir.Get() >= 0) ::fsync(Dir.Get());
}

} // namespace

bool TextFileExists(const std::string& Path) {
    struct stat Info {};
    return !Path.empty() && ::stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
}

std::string ReadTextFile(const std::string& Path) {
    TFileHandle File(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
    if (File.Get() < 0) RaiseOpenError(Path, errno);
    std::string Bytes;
    char Buffer[65536];
    for (;;) {
        ssize_t Got = ::read(File.Get(), Buffer, sizeof Buffer);
        if (Got < 0) {
            if (errno == EINTR) continue;
            RaiseOpenError(Path, errno);
        }
        if (Got == 0) break;
        Bytes.append(Buffer, static_cast<size_t>(Got));
    }
    return Bytes;
}

void ReplaceTextFile(const std::string& Path, std::string_view Bytes) {
    const std::string Target = ResolveTarget(Path);
    struct stat Old {};
    const bool HadOld = ::stat(Target.c_str(), &Old) == 0 && S_ISREG(Old.st_mode);

    std::string TempPath;
    TFileHandle File(CreateTempBeside(Target, TempPath));
    if (File.Get() < 0) RaiseCreateError(Path, errno);
    TTempFile Temp(TempPath);
    try {
        // Someone who restricted the old file to themselves must not find it readable
        // by all after a save.
        if (HadOld && ::fchmod(File.Get(), Old.st_mode & 07777) != 0)
            throw std::system_error(errno, std::generic_category());
        WriteAll(File.Get(), Bytes);
        if (::fsync(File.Get()) != 0) throw std::system_error(errno, std::generic_category());
        if (::close(File.Release()) != 0) throw std::system_error(errno, std::generic_category());
        if (::rename(Temp.Path().c_str(), Target.c_str()) != 0)
            throw std::system_error(errno, std::generic_category());
    } catch (const std::system_error& Error) {
        RaiseCreateError(Path, Error.code().value());
    }
    Temp.Committed();
    SyncFolderOf(Target);
}

} // namespace mirel
