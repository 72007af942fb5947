// mirel-cli on many files at once: OP [ARGS...] -o DIR FILE... does for every FILE what the
// one-file command "OP ARGS... FILE DIR/<FILE's name>" does, several files at a time.
//
// The files are dealt out to worker processes forked once at the start, each running one file
// after another through the code of a one-file run, so every output is byte for byte what a
// one-file run writes, and program start, Qt and the decoders are paid once per worker, not
// once per file. Processes, not threads: nothing the platform keeps per process (Qt's
// graphics system, brought up on demand by drawing) is ever shared, and a file that crashes
// its worker costs only itself (the files that worker had finished are made again by another).
//
// A worker puts its outputs in place a few at a time (TCommitGroup): the disk stores each file
// while the next ones are made, and one wait covers them all. Each output is still replaced
// atomically and durably; a file is reported done only once it is in place.
#pragma once

#include <functional>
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

// Takes -o DIR, --to EXT and -j N out of Args (wherever they stand before "--"), and the
// first "--" itself: what follows it is left as it is, files whatever they look like ("-o",
// "-jpeg-scan.png"). Nothing when -o is not among them and neither of the others is (Args
// then keeps the rest without the "--"). Throws std::invalid_argument with the reason for a
// missing or bad value, an option given twice, or --to or -j without -o.
std::optional<TBatchOptions> TakeBatchOptions(std::vector<std::string>& Args);

// DIR/<File's name>, with the extension replaced when Options.To is set.
std::string BatchOutputName(const std::string& File, const TBatchOptions& Options);

// What a worker does with one file: writes Output from File and returns true, or returns false
// when the operation declined and wrote nothing; throws with the reason when the file fails.
using TFileAction = std::function<bool(const std::string& File, const std::string& Output)>;

// Runs Action on every file in Options.Jobs worker processes. A file that fails is reported
// on standard error with its name and reason, and the others go on; one the operation
// declined is reported on standard output. A file whose output would be the file itself (the
// same file once links and paths are resolved: an input inside DIR without --to) is refused
// and left alone. While standard error is a terminal a progress line shows the files done,
// the total and the time taken. Returns 0, or 1 when any file failed or was refused.
//
// SIGINT, SIGTERM or SIGHUP to the batch stops it: the workers are killed and waited for, the
// temporaries they may have left beside the outputs are removed, and the batch then ends by
// that signal. Outputs put in place before stay; none is written after it has ended (a worker
// also dies with the batch if the batch is killed outright).
int RunBatch(const TFileAction& Action, const std::vector<std::string>& Files,
             const TBatchOptions& Options);

// The processors this process may run on (at least 1).
int AvailableProcessors();

} // namespace mirel
