#pragma once
// A disk that takes no more than a few bytes, for the tests of what a failed
// save leaves behind: while a FullDisk lives, no regular file of this process
// can grow beyond the limit, and writes past it fail as on a full disk.
#include <sys/resource.h>

#include <csignal>

namespace orv::test {

class FullDisk {
public:
    explicit FullDisk(rlim_t limit)
    {
        // The write fails (EFBIG) instead of ending the process.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        struct rlimit tight = previous_;
        tight.rlim_cur = limit;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool Ok() const { return ok_; }

private:
    struct rlimit previous_ {};
    void (*previousHandler_)(int) = nullptr;
    bool ok_ = false;
};

}  // namespace orv::test
