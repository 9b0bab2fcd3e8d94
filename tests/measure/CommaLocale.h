#pragma once
// A C locale whose only difference is the decimal comma, built for a test
// with localedef: what a user's locale (which Qt takes at start) does to
// printf and strtod.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace orv::measure::test {

class CommaLocale {
public:
    CommaLocale()
        : before_(std::setlocale(LC_NUMERIC, nullptr)),
          folder_(std::filesystem::temp_directory_path() / ("orv-comma-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder_);
        std::ofstream(folder_ / "comma.src")
            << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \"\"\ngrouping -1\n"
               "END LC_NUMERIC\n";
        const std::string command = "localedef -c -i '" + (folder_ / "comma.src").string() +
                                    "' -f ANSI_X3.4-1968 '" + (folder_ / "comma").string() +
                                    "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == -1)
            return;
        setenv("LOCPATH", folder_.c_str(), 1);
        char probe[16];
        active_ = std::setlocale(LC_NUMERIC, "comma") != nullptr &&
                  std::snprintf(probe, sizeof probe, "%.1f", 1.5) > 0 && std::string(probe) == "1,5";
    }
    ~CommaLocale()
    {
        std::setlocale(LC_NUMERIC, before_.c_str());
        unsetenv("LOCPATH");
        std::filesystem::remove_all(folder_);
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // Whether printf now writes a decimal comma.
    bool Active() const { return active_; }

private:
    std::string before_;
    std::filesystem::path folder_;
    bool active_ = false;
};

}  // namespace orv::measure::test
