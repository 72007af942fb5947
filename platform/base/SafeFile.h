// Reading and replacing whole files safely, for every layer that touches files (the picture
// codecs and the settings file). It needs nothing but the standard library and the
// exceptions, so that the settings layer can link it without the rest of the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirel {

// A file opened for reading. Anything but a regular file (a FIFO, a device, a folder) is
// refused at once: it is opened without blocking and examined before a byte is read, since
// a FIFO would wait for a writer forever and a device may never end. EFOpenError names
// the file and the reason.
class TInputFile {
public:
    explicit TInputFile(const std::string& FileName);
    ~TInputFile();
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    // The size the file had when it was opened.
    std::uint64_t Size() const { return FSize; }
    // Reads up to Count bytes; fewer only at the end of the file.
    std::size_t Read(void* To, std::size_t Count);

private:
    std::string FName;
    int FFd = -1;
    std::uint64_t FSize = 0;
};

// Replaces a file by new contents so that a reader, a crash or a kill sees either the old
// file or the complete new one, and nothing is left behind:
// 1. Symbolic links are followed: the file they finally name is replaced and the links
//    stay; a dangling link gets its target created.
// 2. The bytes go into an unnamed file (O_TMPFILE) in the target's folder, which vanishes
//    by itself if the program dies; where the file system has no unnamed files, into a
//    hidden ".NAME.XXXXXX" file there, removed on every failure the program survives.
// 3. Commit: the new file gets the permissions of the one it replaces (a new file those
//    the umask allows), is flushed to the disk, given a temporary name only now, renamed
//    over the target, and the folder is flushed.
// Every failed step raises EFCreateError naming the file (as the caller gave it) and the
// reason; up to the rename the old file then stays as it was. The folder is flushed after
// the rename, so a failure there is raised with the new file already in place (complete,
// but not yet sure to survive a power cut). A writer destroyed without Commit discards what
// it wrote. While a TCommitGroup is open on the thread, Commit hands the file to the group
// instead of putting it in place.
class TAtomicFileWriter {
public:
    enum class TTemporary { Unnamed, Named };
    // Temporary: Named forces the fallback for file systems without unnamed files.
    explicit TAtomicFileWriter(const std::string& FileName,
                               TTemporary Temporary = TTemporary::Unnamed);
    ~TAtomicFileWriter();
    TAtomicFileWriter(const TAtomicFileWriter&) = delete;
    TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

    void Write(std::span<const std::uint8_t> Bytes);
    void Write(std::string_view Bytes);
    void Commit();

private:
    [[noreturn]] void Fail(const std::string& Step, int Error) const;
    void WriteOut(std::span<const std::uint8_t> Bytes);
    void Flush();

    std::string FName;     // as the caller gave it, for messages
    std::string FTarget;   // the file replaced, links resolved
    std::string FTempName; // the named temporary, once there is one
    int FFd = -1;
    std::uint64_t FSize = 0;
    bool FCommitted = false;
    std::vector<std::uint8_t> FBuffer;
};

// Saves put in place together, so that one wait for the disk covers many files. While a
// group is open on a thread, the Commit of every TAtomicFileWriter on that thread writes its
// bytes out, asks the disk to start storing them and hands the still unnamed file to the
// group; the target stays as it was. The group's Commit then flushes every file it holds
// (the disk has been storing the early ones meanwhile), names and renames each over its
// target, and flushes each folder once. Every file keeps the guarantee of a lone writer: it
// is renamed only once its bytes are on the disk, so a crash at any moment leaves either the
// old file or the complete new one. A group destroyed before its Commit, or a process that
// dies holding one, leaves every target as it was and no file behind (a named temporary,
// on a file system without unnamed files, is removed unless the process is killed).
// Groups nest: the inner one holds the saves while it is open.
class TCommitGroup {
public:
    TCommitGroup();
    ~TCommitGroup();
    TCommitGroup(const TCommitGroup&) = delete;
    TCommitGroup& operator=(const TCommitGroup&) = delete;

    // Files held, and their bytes.
    std::size_t Size() const { return FHeld.size(); }
    std::uint64_t Bytes() const { return FBytes; }
    // Puts every held file in place and empties the group. The result has one entry per file,
    // in the order they were handed over: empty when the file is in place and flushed, else
    // the message EFCreateError would carry for it. A file that fails costs only itself; a
    // folder that cannot be flushed is reported for each of its files (already in place).
    std::vector<std::string> Commit();

private:
    friend class TAtomicFileWriter;
    // A written file waiting for its rename: the writer's names and its open descriptor.
    struct THeld {
        std::string Name, Target, TempName;
        int Fd = -1;
    };
    void Hold(THeld Held, std::uint64_t Bytes);

    std::vector<THeld> FHeld;
    std::uint64_t FBytes = 0;
    TCommitGroup* FOuter = nullptr;
};

// The whole of Data as the new contents of FileName (see TAtomicFileWriter).
void WriteFileAtomically(const std::string& FileName, std::span<const std::uint8_t> Data);

// Past the file-size limit (ulimit -f) the kernel kills a writer with SIGXFSZ, leaving its
// temporary file; ignored, the write fails with EFBIG and the save reports it. Programs
// call this once at start-up.
void IgnoreFileSizeSignal();

} // namespace mirel
