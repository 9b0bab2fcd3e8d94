#pragma once
// orv-measure transfer: the transfer function, coherence and delay between
// a reference and a measurement recorded as sound files.
#include <string>
#include <utility>
#include <vector>

namespace orv::measure {

// The options transfer takes; the others are refused before it runs.
inline const std::vector<std::string> kTransferOptions = {"--fft", "--average", "--reference-channel",
                                                          "--channel", "--json"};

// args: "transfer", the reference's and the measurement's path; values: the
// valued options given. The exit status.
int TransferCommand(const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& values, bool json);

}  // namespace orv::measure
