#pragma once
// The output of orv-render: a file that appears under its name only when
// complete, or standard output.
#include <cstdint>
#include <string>
#include <vector>

#include "common/FileBytes.h"
#include "generator/files/WaveFile.h"

namespace orv {

// Whether the output name, through links and any spelling of the path, is
// the regular file read as the input ("-" for standard input), which the
// render would replace.
[[nodiscard]] bool NamesInput(const std::string& output, const std::string& input);

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // A file is written as ReplacingFile writes it (a regular file appears
    // only when complete; a device or FIFO is written directly); "-" is
    // standard output. False with ErrorText set when it cannot be opened.
    [[nodiscard]] bool Open(const std::string& path);

    // Gathers the bytes into large writes, so that a reader of a pipe gets
    // the header with the first samples.
    [[nodiscard]] ByteSink Sink();

    // Puts the file under its name. False with ErrorText set when that
    // fails; nothing is left under the name then.
    [[nodiscard]] bool Commit();

    // Gives up the file; an old one stays as it was.
    void Discard();

    const std::string& ErrorText() const { return error_; }

    // Where the bytes go while open, for a writer of its own; -1 otherwise.
    int Descriptor() const;

private:
    [[nodiscard]] bool Flush();

    ReplacingFile file_;
    bool toStdout_ = false;
    std::string error_;
    std::vector<uint8_t> pending_;
};

}  // namespace orv
