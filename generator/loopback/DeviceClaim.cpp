/*
 * Keeps each measured playback or recording device claimed through an advisory lock file, so that
 * every process of this user can see which measurement uses it. Claim turns each kind and name
 * into an escaped file name in a folder the user alone may write to, opens the file, takes an
 * exclusive non-blocking flock and writes the measurement's text into it. Any failure closes every
 * descriptor held so far, so the devices are claimed all or none. Holder probes with a shared lock
 * and reads the text when that lock is refused.
 */
#include "generator/loopback/DeviceClaim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orv::measure {

namespace {

// Whether path is a folder of this user's own that nobody else may write
// into: a name in /tmp can have been made first by another user.
bool OwnFolder(const std::string& path)
{
    // lstat does not follow a symbolic link, so a link at path fails the S_ISDIR test.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder of the locks: the user's runtime folder, else one in /tmp of
// this user's own; empty when it is not this user's own.
std::string ClaimFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string base =
        runtime && *runtime ? std::string(runtime) : "/tmp/orvana-" + std::to_string(::getuid());
    ::mkdir(base.c_str(), 0700);
    const std::string folder = base + "/orvana-measure";
    ::mkdir(folder.c_str(), 0700);
    return OwnFolder(base) && OwnFolder(folder) ? folder : std::string();
}

// A file name that stands for the device and nothing else.
std::string LockPath(const std::string& kind, const std::string& name)
{
    std::string file = kind + (name.empty() ? "-default" : "-");
    for (const unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '.') {
            file += static_cast<char>(c);
        } else {
            char hex[4];
            // Every other byte becomes "_" and two hex digits, including "_" itself, so "/" cannot
            // leave the folder; "Built-in Audio" becomes "Built-in_20Audio".
            std::snprintf(hex, sizeof hex, "_%02x", c);
            file += hex;
        }
    }
    const std::string folder = ClaimFolder();
    return folder.empty() ? std::string() : folder + "/" + file.substr(0, 200) + ".lock";
}

std::string Shown(const std::string& kind, const std::string& name)
{
    return name.empty() ? "the default " + kind : "the " + kind + " \"" + name + "\"";
}

std::string HolderText(int fd)
{
    char text[512];
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string("another measurement");
}

}  // namespace

DeviceClaim::~DeviceClaim()
{
    Release();
}

void DeviceClaim::Release()
{
    for (const int fd : fds_)
        ::close(fd);
    fds_.clear();
}

std::optional<std::string> DeviceClaim::Claim(const std::vector<std::pair<std::string, std::string>>& devices,
                                              const std::string& what)
{
    Release();
    for (const auto& [kind, name] : devices) {
        const std::string path = LockPath(kind, name);
        if (path.empty()) {
            Release();
            return "cannot claim " + Shown(kind, name) +
                   " for the measurement: the folder of the claims is not "
                   "this user's own";
        }
        // O_NOFOLLOW refuses a symbolic link at the lock path; O_CLOEXEC keeps child processes
        // from inheriting the lock.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            Release();
            return "cannot claim " + Shown(kind, name) + " for the measurement (" + path + ": " +
                   std::strerror(errno) + ")";
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const std::string holder = HolderText(fd);
            ::close(fd);
            Release();
            return Shown(kind, name) + " is in use by " + holder + "; measure once it has ended";
        }
        // Pushed before the write, so that the Release on a write failure closes this descriptor
        // too.
        fds_.push_back(fd);
        // Truncating first leaves nothing of a longer earlier text behind the new one.
        if (::ftruncate(fd, 0) != 0 ||
            ::pwrite(fd, what.data(), what.size(), 0) != static_cast<ssize_t>(what.size())) {
            // errno is copied before Release, whose close calls may change it.
            const std::string error = std::strerror(errno);
            Release();
            return "cannot claim " + Shown(kind, name) + " for the measurement (" + path + ": " + error + ")";
        }
    }
    return std::nullopt;
}

std::optional<std::string> DeviceClaim::Holder(const std::string& kind, const std::string& name)
{
    const std::string path = LockPath(kind, name);
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> holder;
    // The shared lock is refused only while an exclusive one is held; close lets go of it again.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        holder = HolderText(fd);
    ::close(fd);
    return holder;
}

}  // namespace orv::measure
