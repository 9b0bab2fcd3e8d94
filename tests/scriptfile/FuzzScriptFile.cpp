/*
 * Fuzzer entry point that hands the raw bytes to ExerciseScriptInput as text. When a check names a
 * fault, it prints the fault to stderr and traps, so the fuzzer keeps the input as a crash.
 */
#include "ScriptExercise.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string fault =
        orv::script::ExerciseScriptInput(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        // The fault text printed just before the trap tells which check failed.
        __builtin_trap();
    }
    return 0;
}
