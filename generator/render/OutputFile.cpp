/*
 * Sends the render output either to standard output or through a ReplacingFile. Bytes from the
 * sink collect in pending_ and are written once they reach kWriteSize. The expected order is Open,
 * then Sink, then Commit or Discard; Commit first writes whatever bytes are still pending.
 */
#include "generator/render/OutputFile.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

constexpr size_t kWriteSize = 256 * 1024;

}  // namespace

bool NamesInput(const std::string& output, const std::string& input)
{
    // An empty input name never matches.
    if (input.empty())
        return false;
    struct stat in {
    }, out{};
    // Standard input is identified by its descriptor and a named input by its path. Device and
    // inode are then compared, so links and other spellings of one file match.
    const bool known = input == "-" ? ::fstat(STDIN_FILENO, &in) == 0 : ::stat(input.c_str(), &in) == 0;
    return known && ::stat(output.c_str(), &out) == 0 && S_ISREG(out.st_mode) && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}

bool OutputFile::Open(const std::string& path)
{
    Discard();
    if (path == "-") {
        toStdout_ = true;
        return true;
    }
    const FileResult opened = file_.Open(path);
    error_ = opened.ErrorText;
    return opened.Ok;
}

int OutputFile::Descriptor() const
{
    return toStdout_ ? STDOUT_FILENO : file_.Descriptor();
}

ByteSink OutputFile::Sink()
{
    pending_.reserve(kWriteSize);
    return [this](const uint8_t* data, size_t size) {
        pending_.insert(pending_.end(), data, data + size);
        // A failed write makes the sink return false, which stops the producer.
        return pending_.size() < kWriteSize || Flush();
    };
}

bool OutputFile::Flush()
{
    const int fd = Descriptor();
    const bool ok =
        fd >= 0 && WriteAll(fd, {reinterpret_cast<const char*>(pending_.data()), pending_.size()});
    // Pending bytes are dropped even when the write failed.
    pending_.clear();
    return ok;
}

bool OutputFile::Commit()
{
    if (Descriptor() < 0) {
        error_ = "not open";
        return false;
    }
    if (!Flush()) {
        // The message comes from errno as the failed write left it.
        error_ = std::strerror(errno);
        Discard();
        return false;
    }
    if (toStdout_) {
        toStdout_ = false;
        return true;
    }
    const FileResult committed = file_.Commit();
    error_ = committed.ErrorText;
    return committed.Ok;
}

void OutputFile::Discard()
{
    pending_.clear();
    toStdout_ = false;
    file_.Discard();
}

}  // namespace orv
