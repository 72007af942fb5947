// mirel-cli on many files at once: OP [ARGS...] -o DIR FILE... runs the one-file command
// "OP ARGS... FILE DIR/<FILE's name>" for every FILE, several at a time.
//
// Each file runs in a child process of this same program (started with posix_spawn, no
// shell), so every output is byte for byte what a one-file run writes, and nothing the
// platform keeps per process (Qt's graphics system, brought up on demand by drawing) is ever
// shared between threads.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mirel {

struct TBatchOptions {
    std::string Dir;
    // The extension of the outputs (".png"); empty: each FILE's own.
    std::string To;
    // Files run at the same time.
    int Jobs = 1;
};

// Takes -o DIR, --to EXT and -j N out of Args (wherever they stand); nothing when -o is not
// among them and neither of the others is. Throws std::invalid_argument with the reason for a
// missing or bad value, or --to or -j without -o.
std::optional<TBatchOptions> TakeBatchOptions(std::vector<std::string>& Args);

// DIR/<File's name>, with the extension replaced when Options.To is set.
std::string BatchOutputName(const std::string& File, const TBatchOptions& Options);

// Runs Program (this program, as argv[0] named it) with Command (OP and its arguments) on
// every file. A file that fails is reported on standard error with its name and reason, and
// the others go on; one the operation declined is reported on standard output. While standard
// error is a terminal a progress line shows the files done, the total and the time taken.
// Returns 0, or 1 when any file failed.
int RunBatch(const std::string& Program, const std::vector<std::string>& Command,
             const std::vector<std::string>& Files, const TBatchOptions& Options);

// The processors this process may run on (at least 1).
int AvailableProcessors();

} // namespace mirel
