#include "Batch.h"

#include "platform/base/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mirel {
namespace {

namespace fs = std::filesystem;

// A worker puts its outputs in place once it holds this many, or this many bytes: enough for
// one wait to cover several files, few enough for the descriptors and for outputs to appear
// as the batch goes.
constexpr std::size_t MaxHeldFiles = 16;
constexpr std::uint64_t MaxHeldBytes = std::uint64_t(512) << 20;
// The order that tells a worker there is nothing more to do.
constexpr std::uint32_t NoMoreFiles = 0xffffffff;

// The signals that stop a batch (see Batch.h), and the pipe their handler writes the signal's
// number to, so that the batch's wait sees them.
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};
int StopPipe[2] = {-1, -1};

// What a worker says about a file: written and waiting to be put in place, in place, declined
// by the operation, or failed (with the reason).
enum class TNews : std::uint8_t { Held, Done, Unchanged, Failed };

// A worker as the batch sees it: the pipe of orders (file numbers) to it, the pipe of news
// from it, the file it is on and the files it has written but not yet put in place.
struct TWorker {
    pid_t Pid = -1;
    int Orders = -1;
    int News = -1;
    std::string Unread;
    std::optional<std::uint32_t> Current;
    std::vector<std::uint32_t> Held;
};

std::string Trimmed(std::string Text) {
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == ' '))
        Text.pop_back();
    return Text;
}

int JobsValue(const std::string& Text) {
    char* End = nullptr;
    errno = 0;
    const long V = std::strtol(Text.c_str(), &End, 10);
    if (Text.empty() || *End != '\0' || errno == ERANGE || V < 1 || V > 1024)
        throw std::invalid_argument("-j must be a number of files from 1 to 1024, not \"" + Text +
                                    "\"");
    return int(V);
}

bool WriteAll(int Fd, const void* Data, std::size_t Size) {
    const char* P = static_cast<const char*>(Data);
    while (Size > 0) {
        const ssize_t N = ::write(Fd, P, Size);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) return false;
        P += N;
        Size -= std::size_t(N);
    }
    return true;
}

bool ReadAll(int Fd, void* Data, std::size_t Size) {
    char* P = static_cast<char*>(Data);
    while (Size > 0) {
        const ssize_t N = ::read(Fd, P, Size);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) return false;
        P += N;
        Size -= std::size_t(N);
    }
    return true;
}

// News as it goes down the pipe: file number, kind, length of the reason, the reason.
constexpr std::size_t NewsHead = 4 + 1 + 4;

std::string EncodeNews(std::uint32_t File, TNews News, const std::string& Reason) {
    std::string Bytes(NewsHead, '\0');
    const auto Length = std::uint32_t(Reason.size());
    std::memcpy(Bytes.data(), &File, 4);
    Bytes[4] = char(News);
    std::memcpy(Bytes.data() + 5, &Length, 4);
    return Bytes + Reason;
}

// The worker's life: takes file numbers from Orders until told there are no more, runs the
// action on each and sends what became of it to News. Its outputs are held in a commit group
// and put in place together; a worker whose batch has gone away leaves them as they were.
// Returns the worker's exit status.
int Serve(int Orders, int News, const TFileAction& Action, const std::vector<std::string>& Files,
          const std::vector<std::string>& Outputs) {
    bool Heard = true;
    auto Send = [&](std::uint32_t File, TNews Kind, const std::string& Reason) {
        const std::string Bytes = EncodeNews(File, Kind, Reason);
        Heard = Heard && WriteAll(News, Bytes.data(), Bytes.size());
    };
    TCommitGroup Group;
    // The file each held output belongs to.
    std::vector<std::uint32_t> Owners;
    auto PutInPlace = [&] {
        const std::vector<std::string> Results = Group.Commit();
        // A file is done when all it wrote is in place (every operation writes one file).
        std::map<std::uint32_t, std::string> Failures;
        for (std::size_t I = 0; I < Results.size(); ++I)
            if (!Results[I].empty()) Failures.emplace(Owners[I], Results[I]);
        for (std::size_t I = 0; I < Owners.size(); ++I) {
            if (I > 0 && Owners[I] == Owners[I - 1]) continue;
            const auto Failure = Failures.find(Owners[I]);
            if (Failure == Failures.end())
                Send(Owners[I], TNews::Done, {});
            else
                Send(Owners[I], TNews::Failed, Failure->second);
        }
        Owners.clear();
    };
    while (Heard) {
        std::uint32_t File = 0;
        if (!ReadAll(Orders, &File, sizeof File)) break;
        if (File == NoMoreFiles) {
            PutInPlace();
            return 0;
        }
        const std::size_t Before = Group.Size();
        TNews Kind = TNews::Held;
        std::string Reason;
        try {
            if (!Action(Files[File], Outputs[File])) Kind = TNews::Unchanged;
        } catch (const std::bad_alloc&) {
            Kind = TNews::Failed;
            Reason = "Out of memory";
        } catch (const std::exception& E) {
            Kind = TNews::Failed;
            Reason = Trimmed(E.what());
            if (Reason.empty()) Reason = "failed";
        }
        Owners.resize(Group.Size(), File);
        if (Kind == TNews::Held && Group.Size() == Before) Kind = TNews::Done;
        Send(File, Kind, Reason);
        if (Group.Size() >= MaxHeldFiles || Group.Bytes() >= MaxHeldBytes) PutInPlace();
    }
    return 1;
}

[[noreturn]] void Work(int Orders, int News, const TFileAction& Action,
                       const std::vector<std::string>& Files,
                       const std::vector<std::string>& Outputs) {
    // Whatever a library prints is no business of the batch: reasons travel as news.
    const int Null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (Null >= 0) {
        ::dup2(Null, STDOUT_FILENO);
        ::dup2(Null, STDERR_FILENO);
        ::close(Null);
    }
    // Nothing may leave this function: below it is the batch's own code. No exit handlers
    // either: they belong to the batch's process, not to a fork of it.
    int Status = 1;
    try {
        Status = Serve(Orders, News, Action, Files, Outputs);
    } catch (...) {
    }
    ::_exit(Status);
}

// Forks a worker; the batch keeps the write end of its orders and the read end of its news.
TWorker StartWorker(const std::vector<TWorker>& Others, const TFileAction& Action,
                    const std::vector<std::string>& Files,
                    const std::vector<std::string>& Outputs) {
    int Orders[2], News[2];
    if (::pipe2(Orders, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("Cannot make a pipe: ") + std::strerror(errno));
    if (::pipe2(News, O_CLOEXEC) != 0) {
        const int Why = errno;
        ::close(Orders[0]);
        ::close(Orders[1]);
        throw std::runtime_error(std::string("Cannot make a pipe: ") + std::strerror(Why));
    }
    // What is buffered now must not be written twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t Parent = ::getpid();
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        // The batch's stop handlers are the batch's: a worker ends at once on these signals
        // (its held files were never put in place), and when the batch itself is gone.
        for (const int Signal : StopSignals)
            std::signal(Signal, SIG_DFL);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != Parent) ::_exit(1);
        // Only its own pipes stay open, so that each end sees the other go.
        for (const TWorker& W : Others) {
            ::close(W.Orders);
            ::close(W.News);
        }
        ::close(Orders[1]);
        ::close(News[0]);
        Work(Orders[0], News[1], Action, Files, Outputs);
    }
    const int Why = errno;
    ::close(Orders[0]);
    ::close(News[1]);
    if (Pid < 0) {
        ::close(Orders[1]);
        ::close(News[0]);
        throw std::runtime_error(std::string("Cannot start a process: ") + std::strerror(Why));
    }
    TWorker W;
    W.Pid = Pid;
    W.Orders = Orders[1];
    W.News = News[0];
    return W;
}

void NoteStop(int Signal) {
    const int Saved = errno;
    const auto Byte = static_cast<unsigned char>(Signal);
    [[maybe_unused]] const ssize_t N = ::write(StopPipe[1], &Byte, 1);
    errno = Saved;
}

// The stop handlers for as long as it lives.
class TStopSignals {
public:
    TStopSignals() {
        if (::pipe2(StopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error(std::string("Cannot make a pipe: ") + std::strerror(errno));
        struct sigaction Action = {};
        Action.sa_handler = NoteStop;
        sigemptyset(&Action.sa_mask);
        for (std::size_t I = 0; I < std::size(StopSignals); ++I)
            ::sigaction(StopSignals[I], &Action, &FPrevious[I]);
    }
    ~TStopSignals() {
        for (std::size_t I = 0; I < std::size(StopSignals); ++I)
            ::sigaction(StopSignals[I], &FPrevious[I], nullptr);
        ::close(StopPipe[0]);
        ::close(StopPipe[1]);
        StopPipe[0] = StopPipe[1] = -1;
    }
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;
    int Fd() const { return StopPipe[0]; }
    // The first stop signal received, or 0.
    int Received() const {
        unsigned char Byte = 0;
        return ::read(StopPipe[0], &Byte, 1) == 1 ? Byte : 0;
    }

private:
    struct sigaction FPrevious[std::size(StopSignals)] = {};
};

// The named temporaries killed writers may leave beside Outputs (".NAME.XXXXXX", see
// SafeFile.h), beside the files they name too when they are links: each folder read once.
void RemoveTemporaries(const std::vector<std::string>& Outputs) {
    std::map<fs::path, std::vector<std::string>> Prefixes;
    for (const std::string& Output : Outputs) {
        std::error_code Code;
        const fs::path Given = fs::absolute(Output, Code);
        if (Code) continue;
        const fs::path Resolved = fs::weakly_canonical(Given, Code);
        for (const fs::path& Target : {Given, Code ? Given : Resolved})
            Prefixes[Target.parent_path()].push_back("." + Target.filename().string() + ".");
    }
    for (const auto& [Folder, Names] : Prefixes) {
        std::error_code Code;
        fs::directory_iterator It(Folder, Code);
        for (; !Code && It != fs::directory_iterator(); It.increment(Code)) {
            const std::string Name = It->path().filename().string();
            for (const std::string& Prefix : Names)
                if (Name.size() == Prefix.size() + 6 && Name.starts_with(Prefix)) {
                    std::error_code Ignored;
                    fs::remove(It->path(), Ignored);
                    break;
                }
        }
    }
}

// Whether writing Output would replace File itself (links followed, as the writer does).
bool IsItself(const std::string& File, const std::string& Output) {
    std::error_code Code;
    return fs::equivalent(File, Output, Code) && !Code;
}

// Why a worker that still had files ended.
std::string EndOf(pid_t Pid) {
    int Status = 0;
    while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(Status)) return "stopped by signal " + std::to_string(WTERMSIG(Status));
    return "failed with exit status " +
           std::to_string(WIFEXITED(Status) ? WEXITSTATUS(Status) : -1);
}

// Kills every worker and waits for it, so that none puts an output in place afterwards, and
// removes the temporaries any of them may have left for the outputs of Given files (those
// handed out: a worker may hold files it has not told of yet).
void StopWorkers(std::vector<TWorker>& Workers, const std::vector<std::string>& Outputs,
                 const std::vector<int>& Given) {
    for (const TWorker& W : Workers)
        ::kill(W.Pid, SIGKILL);
    for (TWorker& W : Workers) {
        ::close(W.Orders);
        ::close(W.News);
        EndOf(W.Pid);
    }
    Workers.clear();
    std::vector<std::string> Touched;
    for (std::size_t I = 0; I < Outputs.size(); ++I)
        if (Given[I] > 0) Touched.push_back(Outputs[I]);
    RemoveTemporaries(Touched);
}

} // namespace

std::optional<TBatchOptions> TakeBatchOptions(std::vector<std::string>& Args) {
    TBatchOptions Options;
    Options.Jobs = AvailableProcessors();
    bool HasDir = false, HasTo = false, HasJobs = false;
    std::vector<std::string> Rest;
    auto Once = [](bool& Seen, const std::string& Name) {
        if (Seen) throw std::invalid_argument(Name + " is given twice");
        Seen = true;
    };
    for (std::size_t I = 0; I < Args.size(); ++I) {
        const std::string& A = Args[I];
        auto Value = [&]() -> std::string {
            if (I + 1 >= Args.size()) throw std::invalid_argument(A + " needs a value");
            return Args[++I];
        };
        if (A == "--") {
            // Everything after it is a file, whatever it looks like.
            Rest.insert(Rest.end(), Args.begin() + std::ptrdiff_t(I) + 1, Args.end());
            break;
        }
        if (A == "-o") {
            Once(HasDir, A);
            Options.Dir = Value();
            if (Options.Dir.empty()) throw std::invalid_argument("-o needs a folder");
        } else if (A == "--to") {
            Once(HasTo, A);
            std::string Ext = Value();
            if (!Ext.empty() && Ext.front() != '.') Ext.insert(0, ".");
            if (Ext.size() < 2 || Ext.find('/') != std::string::npos)
                throw std::invalid_argument("--to needs an extension such as png, not \"" +
                                            Args[I] + "\"");
            Options.To = Ext;
        } else if (A == "-j") {
            Once(HasJobs, "-j");
            Options.Jobs = JobsValue(Value());
        } else if (A.size() > 2 && A.compare(0, 2, "-j") == 0) {
            Once(HasJobs, "-j");
            Options.Jobs = JobsValue(A.substr(2));
        } else {
            Rest.push_back(A);
        }
    }
    Args = std::move(Rest);
    if (!HasDir) {
        if (HasTo || HasJobs) throw std::invalid_argument("--to and -j need -o DIR");
        return std::nullopt;
    }
    return Options;
}

std::string BatchOutputName(const std::string& File, const TBatchOptions& Options) {
    fs::path Name = fs::path(File).filename();
    if (!Options.To.empty()) Name.replace_extension(Options.To);
    return (fs::path(Options.Dir) / Name).string();
}

int AvailableProcessors() {
    cpu_set_t Set;
    if (sched_getaffinity(0, sizeof Set, &Set) == 0) return std::max(1, CPU_COUNT(&Set));
    return int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

int RunBatch(const TFileAction& Action, const std::vector<std::string>& Files,
             const TBatchOptions& Options) {
    std::error_code Code;
    if (!fs::is_directory(Options.Dir, Code))
        throw std::runtime_error("Cannot write into \"" + Options.Dir + "\": not a folder");
    const bool Progress = isatty(STDERR_FILENO) == 1;
    const auto Begin = std::chrono::steady_clock::now();
    std::size_t Done = 0;
    bool Failed = false;
    auto ShowProgress = [&] {
        if (!Progress) return;
        const double Seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
        std::fprintf(stderr, "\r%zu/%zu files, %.1f s", Done, Files.size(), Seconds);
        std::fflush(stderr);
    };
    auto Report = [&](const std::string& File, const std::string& Reason, bool Declined) {
        if (Progress) std::fputs("\r\x1b[K", stderr);
        if (Declined) {
            std::printf("%s: unchanged\n", File.c_str());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "mirel-cli: %s: %s\n", File.c_str(), Reason.c_str());
            Failed = true;
        }
        ++Done;
        ShowProgress();
    };
    auto Finished = [&] {
        ++Done;
        ShowProgress();
    };

    // Two files of one name would write one output: the second is refused.
    std::vector<std::string> Outputs;
    std::deque<std::uint32_t> Queue;
    std::map<std::string, std::string> Writers;
    ShowProgress();
    for (const std::string& File : Files) {
        Outputs.push_back(BatchOutputName(File, Options));
        if (IsItself(File, Outputs.back())) {
            Report(File,
                   "its output " + Outputs.back() +
                       " is the file itself; use --to EXT or another folder than " + Options.Dir,
                   false);
            continue;
        }
        const auto [Writer, New] = Writers.emplace(Outputs.back(), File);
        if (New)
            Queue.push_back(std::uint32_t(Outputs.size() - 1));
        else
            Report(File, "the same output " + Outputs.back() + " as " + Writer->second, false);
    }
    // A worker gone while it held files: they are made again by another, once.
    std::vector<int> Tries(Files.size(), 0);

    // A worker that ended would otherwise stop the batch with SIGPIPE.
    struct sigaction Ignore = {};
    struct sigaction Previous = {};
    Ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &Ignore, &Previous);

    const TStopSignals Stop;
    std::vector<TWorker> Workers;
    // The next file for W, or the word that there is none.
    auto Give = [&](TWorker& W) {
        std::uint32_t File = NoMoreFiles;
        if (!Queue.empty()) File = Queue.front();
        if (!WriteAll(W.Orders, &File, sizeof File)) return; // it has ended; its end is seen below
        if (File == NoMoreFiles) return;
        Queue.pop_front();
        ++Tries[File];
        W.Current = File;
    };
    // What a worker said: its current file finished or held, or a held file in place or failed.
    auto Hear = [&](TWorker& W, std::uint32_t File, TNews News, const std::string& Reason) {
        const auto Held = std::find(W.Held.begin(), W.Held.end(), File);
        if (Held != W.Held.end()) {
            W.Held.erase(Held);
        } else if (W.Current == File) {
            W.Current.reset();
            if (News == TNews::Held) W.Held.push_back(File);
            Give(W);
            if (News == TNews::Held) return;
        } else {
            return;
        }
        if (News == TNews::Done)
            Finished();
        else
            Report(Files[File], Reason, News == TNews::Unchanged);
    };
    // A worker whose news ended: what it was on failed, what it held is made again.
    auto Bury = [&](TWorker& W) {
        ::close(W.Orders);
        ::close(W.News);
        const std::string Reason = EndOf(W.Pid);
        if (W.Current) Report(Files[*W.Current], Reason, false);
        for (auto It = W.Held.rbegin(); It != W.Held.rend(); ++It) {
            if (Tries[*It] < 2)
                Queue.push_front(*It);
            else
                Report(Files[*It], Reason, false);
        }
    };

    while (!Queue.empty() || !Workers.empty()) {
        while (!Queue.empty() && Workers.size() < std::size_t(Options.Jobs)) {
            try {
                Workers.push_back(StartWorker(Workers, Action, Files, Outputs));
            } catch (const std::exception& E) {
                // With no worker at all the files cannot wait: each fails with the reason.
                if (!Workers.empty()) break;
                Report(Files[Queue.front()], E.what(), false);
                Queue.pop_front();
                continue;
            }
            Give(Workers.back());
        }
        if (Workers.empty()) continue;
        std::vector<pollfd> Polls;
        for (const TWorker& W : Workers)
            Polls.push_back({W.News, POLLIN, 0});
        Polls.push_back({Stop.Fd(), POLLIN, 0});
        if (::poll(Polls.data(), Polls.size(), Progress ? 200 : -1) < 0 && errno != EINTR)
            throw std::runtime_error("Cannot wait for the files' processes");
        if (const int Signal = Stop.Received(); Signal != 0) {
            StopWorkers(Workers, Outputs, Tries);
            if (Progress) std::fputs("\r\x1b[K", stderr);
            std::fprintf(stderr, "mirel-cli: stopped by signal %d (%s); %zu of %zu files done\n",
                         Signal, strsignal(Signal), Done, Files.size());
            std::fflush(stdout);
            std::fflush(stderr);
            // Ended by the signal, as the one who sent it expects.
            std::signal(Signal, SIG_DFL);
            ::raise(Signal);
            ::_exit(128 + Signal);
        }
        for (std::size_t I = Workers.size(); I-- > 0;) {
            if (Polls[I].revents == 0) continue;
            TWorker& W = Workers[I];
            char Buffer[4096];
            const ssize_t N = ::read(W.News, Buffer, sizeof Buffer);
            if (N < 0 && errno == EINTR) continue;
            if (N > 0) {
                W.Unread.append(Buffer, std::size_t(N));
                while (W.Unread.size() >= NewsHead) {
                    std::uint32_t File = 0, Length = 0;
                    std::memcpy(&File, W.Unread.data(), 4);
                    std::memcpy(&Length, W.Unread.data() + 5, 4);
                    if (W.Unread.size() < NewsHead + Length) break;
                    const auto News = TNews(W.Unread[4]);
                    const std::string Reason = W.Unread.substr(NewsHead, Length);
                    W.Unread.erase(0, NewsHead + Length);
                    if (File < Files.size()) Hear(W, File, News, Reason);
                }
                continue;
            }
            Bury(W);
            Workers.erase(Workers.begin() + std::ptrdiff_t(I));
        }
        ShowProgress();
    }
    ::sigaction(SIGPIPE, &Previous, nullptr);
    if (Progress) std::fputs("\n", stderr);
    return Failed ? 1 : 0;
}

} // namespace mirel
