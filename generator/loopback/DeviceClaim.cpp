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

// The folder of the locks: the user's runtime folder, else one in /tmp of
// this user's own.
std::string ClaimFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string base = runtime && *runtime ? std::string(runtime) : "/tmp/orvana-" + std::to_string(::getuid());
    ::mkdir(base.c_str(), 0700);
    const std::string folder = base + "/orvana-measure";
    ::mkdir(folder.c_str(), 0700);
    return folder;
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
            std::snprintf(hex, sizeof hex, "_%02x", c);
            file += hex;
        }
    }
    return ClaimFolder() + "/" + file.substr(0, 200) + ".lock";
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
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            Release();
            return "cannot claim " + Shown(kind, name) + " for the measurement (" + path + ": " + std::strerror(errno)
                   + ")";
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const std::string holder = HolderText(fd);
            ::close(fd);
            Release();
            return Shown(kind, name) + " is in use by " + holder + "; measure once it has ended";
        }
        fds_.push_back(fd);
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, what.data(), what.size(), 0) != static_cast<ssize_t>(what.size())) {
            const std::string error = std::strerror(errno);
            Release();
            return "cannot claim " + Shown(kind, name) + " for the measurement (" + path + ": " + error + ")";
        }
    }
    return std::nullopt;
}

std::optional<std::string> DeviceClaim::Holder(const std::string& kind, const std::string& name)
{
    const int fd = ::open(LockPath(kind, name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> holder;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        holder = HolderText(fd);
    ::close(fd);
    return holder;
}

}  // namespace orv::measure
