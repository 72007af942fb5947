#include "Batch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mirel {
namespace {

namespace fs = std::filesystem;

// A file on its way through a child process.
struct TChild {
    pid_t Pid = -1;
    int Pipe = -1;
    std::string File;
    // What the child wrote on standard output and error.
    std::string Text;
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

// Starts the one-file command on File; the child's standard output and error go to a pipe.
TChild Start(const std::string& Program, const std::vector<std::string>& Command,
             const std::string& File, const std::string& Output) {
    TChild Child;
    Child.File = File;
    int Ends[2];
    if (pipe2(Ends, O_CLOEXEC) != 0) throw std::runtime_error("Cannot make a pipe");
    std::vector<std::string> Args = {Program};
    Args.insert(Args.end(), Command.begin(), Command.end());
    Args.push_back(File);
    Args.push_back(Output);
    std::vector<char*> Argv;
    for (std::string& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&Actions, Ends[1], STDERR_FILENO);
    const int Error =
        posix_spawn(&Child.Pid, "/proc/self/exe", &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    close(Ends[1]);
    if (Error != 0) {
        close(Ends[0]);
        throw std::runtime_error(std::string("Cannot start a process: ") + std::strerror(Error));
    }
    Child.Pipe = Ends[0];
    return Child;
}

// Waits for the child whose output has ended; empty when it did its work, else the reason.
std::string Finish(TChild& Child, bool& Declined) {
    close(Child.Pipe);
    int Status = 0;
    while (waitpid(Child.Pid, &Status, 0) < 0 && errno == EINTR) {
    }
    Declined = false;
    if (WIFSIGNALED(Status)) return "stopped by signal " + std::to_string(WTERMSIG(Status));
    const int Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    if (Exit == 0) return {};
    if (Exit == 3) {
        Declined = true;
        return {};
    }
    const std::string Reason = Trimmed(Child.Text);
    return Reason.empty() ? "failed with exit status " + std::to_string(Exit) : Reason;
}

} // namespace

std::optional<TBatchOptions> TakeBatchOptions(std::vector<std::string>& Args) {
    TBatchOptions Options;
    Options.Jobs = AvailableProcessors();
    bool HasDir = false, HasOther = false;
    std::vector<std::string> Rest;
    for (std::size_t I = 0; I < Args.size(); ++I) {
        const std::string& A = Args[I];
        auto Value = [&]() -> std::string {
            if (I + 1 >= Args.size()) throw std::invalid_argument(A + " needs a value");
            return Args[++I];
        };
        if (A == "-o") {
            Options.Dir = Value();
            if (Options.Dir.empty()) throw std::invalid_argument("-o needs a folder");
            HasDir = true;
        } else if (A == "--to") {
            std::string Ext = Value();
            if (!Ext.empty() && Ext.front() != '.') Ext.insert(0, ".");
            if (Ext.size() < 2 || Ext.find('/') != std::string::npos)
                throw std::invalid_argument("--to needs an extension such as png, not \"" +
                                            Args[I] + "\"");
            Options.To = Ext;
            HasOther = true;
        } else if (A == "-j") {
            Options.Jobs = JobsValue(Value());
            HasOther = true;
        } else if (A.size() > 2 && A.compare(0, 2, "-j") == 0) {
            Options.Jobs = JobsValue(A.substr(2));
            HasOther = true;
        } else {
            Rest.push_back(A);
        }
    }
    if (!HasDir) {
        if (HasOther) throw std::invalid_argument("--to and -j need -o DIR");
        return std::nullopt;
    }
    Args = std::move(Rest);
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

int RunBatch(const std::string& Program, const std::vector<std::string>& Command,
             const std::vector<std::string>& Files, const TBatchOptions& Options) {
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

    // Two files of one name would write one output: the second is refused.
    std::map<std::string, std::string> Writers;
    std::vector<TChild> Running;
    std::size_t Next = 0;
    ShowProgress();
    while (Next < Files.size() || !Running.empty()) {
        while (Next < Files.size() && Running.size() < std::size_t(Options.Jobs)) {
            const std::string& File = Files[Next++];
            const std::string Output = BatchOutputName(File, Options);
            const auto [Writer, New] = Writers.emplace(Output, File);
            if (!New) {
                Report(File, "the same output " + Output + " as " + Writer->second, false);
                continue;
            }
            try {
                Running.push_back(Start(Program, Command, File, Output));
            } catch (const std::exception& E) {
                Report(File, E.what(), false);
            }
        }
        if (Running.empty()) continue;
        std::vector<pollfd> Polls;
        for (const TChild& C : Running)
            Polls.push_back({C.Pipe, POLLIN, 0});
        if (poll(Polls.data(), Polls.size(), Progress ? 200 : -1) < 0 && errno != EINTR)
            throw std::runtime_error("Cannot wait for the files' processes");
        for (std::size_t I = Running.size(); I-- > 0;) {
            if (Polls[I].revents == 0) continue;
            char Buffer[4096];
            const ssize_t N = read(Running[I].Pipe, Buffer, sizeof Buffer);
            if (N > 0) {
                Running[I].Text.append(Buffer, std::size_t(N));
                continue;
            }
            if (N < 0 && errno == EINTR) continue;
            bool Declined = false;
            const std::string Reason = Finish(Running[I], Declined);
            if (!Reason.empty() || Declined) {
                Report(Running[I].File, Reason, Declined);
            } else {
                ++Done;
                ShowProgress();
            }
            Running.erase(Running.begin() + std::ptrdiff_t(I));
        }
        ShowProgress();
    }
    if (Progress) std::fputs("\n", stderr);
    return Failed ? 1 : 0;
}

} // namespace mirel
