// An address-space limit (ulimit -v) for the length of a scope, a little above what the
// process maps already: the next large allocation fails as it would on a machine out of
// memory. AddressSanitizer reserves terabytes of address space, so its builds cannot have one.
#pragma once

#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace mirel::test {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool CanLimitMemory = false;
#else
constexpr bool CanLimitMemory = true;
#endif

class TMemoryLimit {
public:
    explicit TMemoryLimit(rlim_t ExtraBytes) {
        ::getrlimit(RLIMIT_AS, &FSaved);
        unsigned long long Pages = 0;
        std::ifstream("/proc/self/statm") >> Pages;
        rlimit Small = FSaved;
        Small.rlim_cur = rlim_t(Pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + ExtraBytes;
        ::setrlimit(RLIMIT_AS, &Small);
    }
    ~TMemoryLimit() { ::setrlimit(RLIMIT_AS, &FSaved); }
    TMemoryLimit(const TMemoryLimit&) = delete;
    TMemoryLimit& operator=(const TMemoryLimit&) = delete;

private:
    rlimit FSaved{};
};

} // namespace mirel::test
