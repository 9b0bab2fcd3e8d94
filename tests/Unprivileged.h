#pragma once
// File permission checks as an ordinary user sees them, also when the tests
// run as root (as in CI), which passes every permission check. While an
// Unprivileged lives, a root process works with the effective ids of
// "nobody" (65534) and no supplementary groups; the real and saved ids stay
// root's, so the destructor takes root's ids back. Any other user keeps its
// ids: its checks are ordinary already.
#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace orv::test {

class Unprivileged {
public:
    static constexpr uid_t kNobody = 65534;

    Unprivileged()
    {
        if (::geteuid() != 0) {
            ok_ = true;
            return;
        }
        groups_.resize(static_cast<size_t>(::getgroups(0, nullptr)));
        if (::getgroups(static_cast<int>(groups_.size()), groups_.data()) < 0)
            return;
        dropped_ = ::setgroups(0, nullptr) == 0 && ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
        ok_ = dropped_;
        if (!dropped_)
            Restore();
    }
    ~Unprivileged()
    {
        if (dropped_)
            Restore();
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

    // False when root could not change its ids (no CAP_SETUID): the caller
    // skips its test then.
    bool Ok() const { return ok_; }

    // Gives a file or folder that the test made as root to the user the
    // checks run as; nothing to do for any other user.
    static bool Own(const std::string& path)
    {
        return ::geteuid() != 0 || ::lchown(path.c_str(), kNobody, kNobody) == 0;
    }

private:
    // The tests after this one run as root again, or not at all.
    void Restore()
    {
        if (::seteuid(0) != 0 || ::setegid(0) != 0 || ::setgroups(groups_.size(), groups_.data()) != 0)
            std::abort();
    }

    std::vector<gid_t> groups_;
    bool dropped_ = false;
    bool ok_ = false;
};

}  // namespace orv::test
