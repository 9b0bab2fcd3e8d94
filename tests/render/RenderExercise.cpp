/*
 * Drives one input text through orv-render's check, walk, plan and render and returns the first
 * disagreement it finds, or an empty text. The input's length picks the sample rate and the
 * decimal separator. A refused script passes if its message is one line. An accepted script must
 * check again to the same text, and its plan may refuse only for reasons the field rules do not
 * cover. Plans with no frames or over kLargestRender bytes stop there; the rest are rendered, and
 * CheckHeader compares the bytes with the plan.
 */
#include "RenderExercise.h"

#include <cstdint>
#include <vector>

#include "RenderTestSupport.h"
#include "generator/render/ScriptCheck.h"

namespace orv {

namespace {

// Renders longer than this are planned but not written, so that each input
// stays quick.
constexpr uint64_t kLargestRender = 256 * 1024;

// Compares a canonical 44-byte 16-bit PCM WAVE header with the plan. At 22050 Hz mono with 2205
// frames, the data size is 4410, the RIFF size is 4446, the byte rate is 44100 and the block align
// is 2.
std::string CheckHeader(const std::vector<uint8_t>& b, const RenderPlan& plan)
{
    const auto tag = [&b](size_t at, const char* text) {
        return std::string(b.begin() + at, b.begin() + at + 4) == text;
    };
    const uint32_t channels = static_cast<uint32_t>(plan.Channels);
    const uint32_t data = static_cast<uint32_t>(static_cast<uint64_t>(plan.Frames) * channels * 2);
    // The length is compared first, so every later message assumes the file is exactly as long as
    // the plan.
    if (b.size() != plan.Bytes())
        return "the file holds " + std::to_string(b.size()) + " bytes, the plan " +
               std::to_string(plan.Bytes());
    if (!tag(0, "RIFF") || !tag(8, "WAVE") || !tag(12, "fmt ") || !tag(36, "data"))
        return "a chunk identifier is wrong";
    if (U32(b, 4) != 36 + data || U32(b, 40) != data)
        return "a chunk size is wrong";
    if (U32(b, 16) != 16 || U16(b, 20) != 1 || U16(b, 34) != 16)
        return "the format chunk is not 16-bit PCM";
    if (U16(b, 22) != channels || (channels != 1 && channels != 2))
        return "the channel count is wrong";
    if (U32(b, 24) != static_cast<uint32_t>(plan.Rate) || U32(b, 28) != plan.Rate * channels * 2 ||
        U16(b, 32) != channels * 2)
        return "a rate field is wrong";
    if ((b.size() - 44) / (2 * channels) != static_cast<uint64_t>(plan.Frames))
        return "the sample count differs from the plan";
    return "";
}

}  // namespace

std::string ExerciseRender(std::string_view text)
{
    // Length n uses rate n mod the rate count. The quotient picks '.' when even and ',' when odd,
    // so consecutive lengths cycle through every rate before the separator flips.
    const int32_t rate = kSampleRates[text.size() % kSampleRates.size()];
    const char sep = (text.size() / kSampleRates.size()) % 2 == 0 ? '.' : ',';
    const CheckedScript checked = CheckScript(text, sep);
    if (!checked.ok())
        return checked.Error.find('\n') == std::string::npos ? "" : "a message of more than one line";
    // What the check accepts it accepts again unchanged.
    const CheckedScript again = CheckScript(checked.Text, sep);
    if (!again.ok() || again.Text != checked.Text)
        return "the checked script does not check the same again";

    const Walker walk = ScriptWalker(checked.Text, rate, sep);
    const RenderPlan plan = PlanRender(walk, rate);
    // A plan refusal whose text matches a field reader's message means the check let through a
    // line it should have refused.
    if (!plan.ok()) {
        // The check leaves the walk only what no field rule refuses.
        for (const char* reader : {"is not a valid", "Invalid command", "is not a number"})
            if (plan.Error.find(reader) != std::string::npos)
                return "the check passed a line the walk refuses: " + plan.Error;
        return plan.Error.empty() ? "a refusal without a reason" : "";
    }
    if (plan.Frames < 0)
        return "a negative length";
    // An empty or oversized plan is still a pass, but it is not rendered.
    if (plan.Frames == 0 || plan.Bytes() > kLargestRender)
        return "";
    const Rendered r = RenderToBytes(walk, rate);
    if (r.Status != RenderStatus::Complete)
        return "a planned render did not complete";
    return CheckHeader(r.Bytes, plan);
}

}  // namespace orv
