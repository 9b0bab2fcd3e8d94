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
    // Restored from another folder, a relative name would name another
    // file. Without a working folder to resolve it, the script is kept as a
    // new one rather than lost.
    std::string absolute;
    if (!fileName.empty()) {
        absolute = fs::absolute(fileName, error).string();
        if (error)
            absolute.clear();
    }
    // The time orders the kept scripts; the process id tells apart two
    // editors ended in the same second.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::string base = folder + "/" + std::to_string(seconds) + "-" + std::to_string(::getpid());
    if (absolute.empty())
        return ReplaceFileBytes(base + kScriptExtension, script);
    // Both parts are written whole before either takes its name, so a full
    // or failing folder is left with neither.
    const PairResult kept = ReplaceFilePair(base + kNameExtension, absolute, base + kScriptExtension, script);
    return {kept.Ok, kept.ErrorText};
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
        // A relative name, from before names were kept whole, says nothing
        // of the folder it meant: the script comes back as a new one.
        if (ReadFileBytes(NameFileOf(oldest->path), name).Ok && fs::path(name).is_absolute())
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
