#include "common/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>

namespace orv {
namespace {

FileResult Failure(int error)
{
    return {false, std::strerror(error)};
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Saving through a symbolic link replaces the file it names, not the link.
std::string ResolveLink(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The prefix of a hidden name beside the target; the base is shortened so
// that the name stays within the file system's limit.
std::string HiddenName(const std::string& target)
{
    return FolderOf(target) + "/." + BaseOf(target).substr(0, 200) + ".";
}

std::string RandomSuffix()
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string suffix(6, 'x');
    for (char& c : suffix)
        c = kChars[random() % (sizeof kChars - 1)];
    return suffix;
}

// The name under which an open file can be linked without privileges.
std::string ProcFdPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

FileResult ReadFileBytes(const std::string& path, std::string& bytes)
{
    // Non-blocking, so opening a pipe without a writer does not wait.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return Failure(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return Failure(errno);
    if (S_ISDIR(st.st_mode))
        return Failure(EISDIR);
    if (!S_ISREG(st.st_mode))
        return {false, "Not a regular file"};
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > kMaxFileBytes)
        return Failure(EFBIG);

    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Failure(errno);
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (data.size() + static_cast<size_t>(n) > kMaxFileBytes)
            return Failure(EFBIG);
        data.append(buffer, static_cast<size_t>(n));
    }
    bytes = std::move(data);
    return {};
}

ReplacingFile::~ReplacingFile()
{
    Discard();
}

FileResult ReplacingFile::Open(const std::string& path)
{
    Discard();
    const std::string target = ResolveLink(path);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        return Failure(EISDIR);
    if (exists && !S_ISREG(old.st_mode)) {
        // Non-blocking only for the open, so a FIFO without a reader fails
        // instead of hanging the program.
        fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0)
            return Failure(errno);
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0) {
            const int error = errno;
            Discard();
            return Failure(error);
        }
        return {};
    }
    // The rename needs only the folder's permission; without this check a
    // save would pass over a file its user may not write.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return Failure(errno);

    target_ = target;
    replacing_ = exists;
    // A file without a name vanishes with the process, however it ends; it
    // gets its name only in Commit. Where the file system cannot do that, a
    // hidden name beside the target serves.
    fd_ = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0 && ::access(ProcFdPath(fd_).c_str(), F_OK) == 0) {
        unnamed_ = true;
    } else {
        if (fd_ >= 0)
            ::close(fd_);
        std::string pattern = HiddenName(target) + "XXXXXX";
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) {
            const int error = errno;
            Discard();
            return Failure(error);
        }
        temp_ = pattern;
    }
    // A replaced file keeps its owner and group where this process may give
    // them (root always, a member of the file's group that group), so saving
    // as root does not take a user's file away from its user. The mode comes
    // after, as a change of owner clears the set-id bits.
    // Where neither can be given, the file stays this process's, as any new one.
    if (exists && ::fchown(fd_, old.st_uid, old.st_gid) != 0) {
        const int groupOnly = ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
        static_cast<void>(groupOnly);
    }
    // A replaced file keeps its mode; a new one gets what the umask leaves.
    if (::fchmod(fd_, exists ? old.st_mode & 07777 : NewFileMode()) != 0) {
        const int error = errno;
        Discard();
        return Failure(error);
    }
    return {};
}

FileResult ReplacingFile::Commit()
{
    if (fd_ < 0)
        return Failure(EBADF);
    const auto abandon = [this](int error) {
        Discard();
        return Failure(error);
    };
    // The flush protects an old file from a crash between the rename and
    // the data reaching the disk; a new name has nothing to lose, and a long
    // render is not made to wait for the disk.
    if (replacing_ && ::fsync(fd_) != 0)
        return abandon(errno);
    if (unnamed_) {
        // A link cannot replace a file, so the complete file gets a hidden
        // name of its own first and is renamed over the target below.
        for (int attempt = 0;; ++attempt) {
            const std::string name = HiddenName(target_) + RandomSuffix();
            if (::linkat(AT_FDCWD, ProcFdPath(fd_).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temp_ = name;
                break;
            }
            if (errno != EEXIST || attempt == 100)
                return abandon(errno);
        }
    }
    // Closing reports late write errors (NFS, quotas), so it is checked.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        return abandon(errno);
    if (temp_.empty())
        return {};
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        return abandon(errno);
    temp_.clear();

    // Makes the rename itself durable. The new contents are in place by
    // now, so a folder that cannot be synced is not a failed save.
    const int dir = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

void ReplacingFile::Discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
    replacing_ = false;
    unnamed_ = false;
}

FileResult ReplaceFileBytes(const std::string& path, std::string_view bytes)
{
    ReplacingFile file;
    if (const FileResult opened = file.Open(path); !opened.Ok)
        return opened;
    if (!WriteAll(file.Descriptor(), bytes)) {
        const int error = errno;
        file.Discard();
        return Failure(error);
    }
    return file.Commit();
}

FileResult CheckReplaceable(const std::string& path)
{
    const std::string target = ResolveLink(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return Failure(EISDIR);
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return Failure(errno);
        // A device or FIFO is written directly, whatever its folder allows.
        if (!S_ISREG(st.st_mode))
            return {};
    } else if (errno != ENOENT) {
        return Failure(errno);
    }
    const std::string folder = FolderOf(target);
    if (::stat(folder.c_str(), &st) != 0)
        return Failure(errno);
    if (!S_ISDIR(st.st_mode))
        return Failure(ENOTDIR);
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return Failure(errno);
    return {};
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {};
    struct stat sb {};
    const bool aExists = ::stat(a.c_str(), &sa) == 0;
    const bool bExists = ::stat(b.c_str(), &sb) == 0;
    if (aExists && bExists)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (aExists || bExists)
        return false;
    std::error_code aError;
    std::error_code bError;
    const std::filesystem::path aPlace = std::filesystem::weakly_canonical(a, aError);
    const std::filesystem::path bPlace = std::filesystem::weakly_canonical(b, bError);
    return !aError && !bError && aPlace == bPlace;
}

namespace {

// The file at target kept under a hidden name beside it, so that it can
// take its place again. A hard link leaves the target as it is; where the
// file system has none, the file moves aside until the new one is in place.
FileResult KeepAside(const std::string& target, std::string& kept, bool& moved)
{
    for (int attempt = 0;; ++attempt) {
        const std::string name = HiddenName(target) + RandomSuffix();
        if (::link(target.c_str(), name.c_str()) == 0) {
            kept = name;
            return {};
        }
        if (errno == EEXIST && attempt < 100)
            continue;
        struct stat taken {};
        if (errno == EEXIST || ::lstat(name.c_str(), &taken) == 0)
            return Failure(EEXIST);
        if (::rename(target.c_str(), name.c_str()) != 0)
            return Failure(errno);
        kept = name;
        moved = true;
        return {};
    }
}

PairResult PairFailure(const std::string& path, const FileResult& r)
{
    return {false, path, r.ErrorText};
}

}  // namespace

PairResult ReplaceFilePair(const std::string& firstPath, std::string_view firstBytes,
                           const std::string& secondPath, std::string_view secondBytes)
{
    ReplacingFile first;
    ReplacingFile second;
    if (const FileResult r = first.Open(firstPath); !r.Ok)
        return PairFailure(firstPath, r);
    if (const FileResult r = second.Open(secondPath); !r.Ok)
        return PairFailure(secondPath, r);
    if (!WriteAll(first.Descriptor(), firstBytes))
        return PairFailure(firstPath, Failure(errno));
    if (!WriteAll(second.Descriptor(), secondBytes))
        return PairFailure(secondPath, Failure(errno));

    // A device or FIFO has taken its bytes already and has nothing to give
    // back; a regular file is kept until the second is in place.
    const std::string target = ResolveLink(firstPath);
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    const bool direct = existed && !S_ISREG(old.st_mode);
    std::string kept;
    bool moved = false;
    if (existed && !direct)
        if (const FileResult r = KeepAside(target, kept, moved); !r.Ok)
            return PairFailure(firstPath, r);
    if (const FileResult r = first.Commit(); !r.Ok) {
        if (moved)
            ::rename(kept.c_str(), target.c_str());
        else if (!kept.empty())
            ::unlink(kept.c_str());
        return PairFailure(firstPath, r);
    }
    if (const FileResult r = second.Commit(); !r.Ok) {
        if (!kept.empty())
            ::rename(kept.c_str(), target.c_str());
        else if (!direct)
            ::unlink(target.c_str());
        return PairFailure(secondPath, r);
    }
    if (!kept.empty())
        ::unlink(kept.c_str());
    return {};
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace orv
