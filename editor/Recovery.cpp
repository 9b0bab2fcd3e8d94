#include "editor/Recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace orv::editor {

namespace fs = std::filesystem;

namespace {

constexpr const char* kScriptExtension = ".ovs";
// Beside each kept script: the name of the file it belongs to.
constexpr const char* kNameExtension = ".name";

std::string NameFileOf(const std::string& scriptPath)
{
    return fs::path(scriptPath).replace_extension(kNameExtension).string();
}

}  // namespace

std::string RecoveryFolder()
{
    // A relative XDG_STATE_HOME is invalid and ignored, as the XDG rules say.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/orvana/recovery";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/orvana/recovery";
    return {};
}

FileResult KeepRecovery(const std::string& folder, const std::string& script, const std::string& fileName)
{
    if (folder.empty())
        return {false, "neither XDG_STATE_HOME nor HOME is set"};
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return {false, error.message()};
    ::chmod(folder.c_str(), 0700);
    // The time orders the kept scripts; the process id tells apart two
    // editors ended in the same second.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::string base = folder + "/" + std::to_string(seconds) + "-" + std::to_string(::getpid());
    // The name goes first: a script without its name is still offered.
    if (!fileName.empty())
        if (const FileResult named = ReplaceFileBytes(base + kNameExtension, fileName); !named.Ok)
            return named;
    return ReplaceFileBytes(base + kScriptExtension, script);
}

std::optional<Recovery> OldestRecovery(const std::string& folder)
{
    std::error_code error;
    std::optional<Recovery> oldest;
    fs::file_time_type oldestTime;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != kScriptExtension || !it->is_regular_file(error))
            continue;
        const fs::file_time_type time = it->last_write_time(error);
        if (error)
            continue;
        if (oldest && time >= oldestTime)
            continue;
        oldestTime = time;
        oldest = Recovery{it->path().string(), {}};
    }
    if (oldest) {
        std::string name;
        if (ReadFileBytes(NameFileOf(oldest->path), name).Ok)
            oldest->fileName = name;
    }
    return oldest;
}

void RemoveRecovery(const Recovery& recovery)
{
    std::error_code error;
    fs::remove(NameFileOf(recovery.path), error);
    fs::remove(recovery.path, error);
}

}  // namespace orv::editor
