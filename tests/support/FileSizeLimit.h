// A file-size limit (ulimit -f) for the length of a scope: writes past it fail part of the
// way through, even for root, which makes it the stand-in for a full disk.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace mirel::test {

class TFileSizeLimit {
public:
    // IgnoreSignal: past the limit the kernel sends SIGXFSZ, which kills a process that does
    // not ignore it; a test that runs a program to see it ignore the signal itself says false.
    explicit TFileSizeLimit(rlim_t Bytes, bool IgnoreSignal = true) {
        ::getrlimit(RLIMIT_FSIZE, &FSaved);
        if (IgnoreSignal) FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit Small = FSaved;
        Small.rlim_cur = Bytes;
        ::setrlimit(RLIMIT_FSIZE, &Small);
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &FSaved);
        if (FOldHandler != SIG_ERR) std::signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit FSaved{};
    void (*FOldHandler)(int) = SIG_ERR;
};

} // namespace mirel::test
