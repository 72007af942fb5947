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
// it wrote.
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
    bool FCommitted = false;
    std::vector<std::uint8_t> FBuffer;
};

// The whole of Data as the new contents of FileName (see TAtomicFileWriter).
void WriteFileAtomically(const std::string& FileName, std::span<const std::uint8_t> Data);

// Past the file-size limit (ulimit -f) the kernel kills a writer with SIGXFSZ, leaving its
// temporary file; ignored, the write fails with EFBIG and the save reports it. Programs
// call this once at start-up.
void IgnoreFileSizeSignal();

} // namespace mirel
