#pragma once
// Whole files as bytes, for the preset, script and other small files both
// programs read and save. Texts are the system's own error texts.
#include <string>
#include <string_view>

namespace orv {

struct FileResult {
    bool Ok = true;
    std::string ErrorText;  // why it failed, e.g. "Permission denied"
};

// Writes all bytes to an open descriptor, retrying short and interrupted
// writes; false with errno set when the descriptor refuses them.
[[nodiscard]] bool WriteAll(int fd, std::string_view bytes);

// Larger files are refused rather than read into memory.
inline constexpr size_t kMaxFileBytes = 16 * 1024 * 1024;

// Reads a regular file whole. Directories, devices and pipes are refused, so
// nothing blocks or reads without end.
[[nodiscard]] FileResult ReadFileBytes(const std::string& path, std::string& bytes);

// A file that takes the place of another only once it is complete. The
// bytes go to a new file in the target's folder, are flushed to the disk
// (when an old file is replaced) and only then renamed over the target, so a
// failure at any step, or giving up, leaves the old file as it was and
// removes the new one. Where the file system allows, the new file has no name
// until Commit, so even a killed process leaves nothing behind; elsewhere it
// has a hidden name beside the target. A file the user may not write is
// refused with the system's reason, although its folder would let a rename
// pass. A replaced file keeps its permission bits, and its owner and group
// where the process may set them; a symbolic link keeps pointing at the file
// it names. The name gets a new file: another hard link to the old one keeps
// the old contents. An existing device or FIFO cannot be
// renamed onto and is written directly.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();  // gives up an uncommitted file
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    [[nodiscard]] FileResult Open(const std::string& path);
    // Where the bytes go while open, -1 otherwise; seekable unless the
    // target is a device or FIFO. Writers that wrap it must not close it.
    int Descriptor() const { return fd_; }
    // Puts the new file in place of the old one.
    [[nodiscard]] FileResult Commit();
    // Closes and removes the new file; the old one stays.
    void Discard();

private:
    int fd_ = -1;
    std::string temp_;  // empty when written directly
    std::string target_;
    bool replacing_ = false;
    bool unnamed_ = false;  // an O_TMPFILE file, linked in by Commit
};

// Replaces the file's contents with bytes, or creates it, as ReplacingFile
// does.
[[nodiscard]] FileResult ReplaceFileBytes(const std::string& path, std::string_view bytes);

// Whether ReplacingFile could put a file at path, checked without making
// anything: its folder exists and may be written, and the path names no
// folder nor a file the user may not write.
[[nodiscard]] FileResult CheckReplaceable(const std::string& path);

// Whether both name one file: the same file where both exist (through a
// link or another spelling), else the same place once made.
[[nodiscard]] bool SameFile(const std::string& a, const std::string& b);

struct PairResult {
    bool Ok = true;
    std::string FailedPath;  // the file that could not be written
    std::string ErrorText;
};

// Two files that belong together, replaced as ReplaceFileBytes does, both
// or neither: both are written in full before either is put in place, and
// when the second cannot take its place the first gets its old file back
// (or goes, when it had none).
[[nodiscard]] PairResult ReplaceFilePair(const std::string& firstPath, std::string_view firstBytes,
                                         const std::string& secondPath, std::string_view secondBytes);

}  // namespace orv
