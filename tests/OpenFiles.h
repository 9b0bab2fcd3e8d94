#pragma once
// Whether a process has a file of a folder open, named or not: a file being
// written that has no name yet shows only among the process's descriptors.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace orv::test {

inline bool HasFileOpenIn(pid_t pid, const std::filesystem::path& folder)
{
    const std::string prefix = std::filesystem::weakly_canonical(folder).string() + "/";
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (std::filesystem::read_symlink(fd.path(), ec).string().rfind(prefix, 0) == 0)
            return true;
    return false;
}

}  // namespace orv::test
