/*
 * Checks a script against stricter rules than the runner's and rewrites it into the text the
 * render walk reads. CheckScript reads each line in turn and splits it on single blanks with
 * AllFields, which keeps empty fields. It finds the command and hands the fields to CheckLine.
 * CheckLine pairs each field with Layout's list of fields for that command, adds one or two
 * modulation groups with AddGroup when MOD is 1, and then refuses any extra field. Accepted tests
 * a field and also normalizes it, writing a "1k" frequency out in hertz. Valid supplies the hint
 * for a refused field. Lines after an end or repeat are copied without checks.
 */
#include "generator/render/ScriptCheck.h"

#include "scriptfile/WaveForms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/NumberText.h"
#include "generator/render/RenderJob.h"
#include "scriptfile/ScriptFile.h"
#include "scriptfile/ScriptReader.h"

namespace orv {

namespace {

// "0 sine, 1 square or 2 triangular" from a list's items.
template <typename Items>
std::string Choices(const Items& items)
{
    // Upper-case ASCII letters are lowered and each item is prefixed by its index. Items
    // {"Sine","Square","Triangular"} give "0 sine, 1 square or 2 triangular". One item gives "0
    // sine" alone, and an empty list gives an empty text.
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        // The separator goes before every item but the first; it is " or " before the last one and
        // ", " before the others.
        if (i > 0)
            text += i + 1 == items.size() ? " or " : ", ";
        text += IntToText(static_cast<int64_t>(i)) + " ";
        for (const char c : items[i])
            text += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
}

// What a field holds. The kind chooses both the test in Accepted and the hint in Valid.
enum class Kind {
    Frequency,
    Seconds,
    Amplitude,
    Phase,
    WaveForm,
    Channels,
    Law,
    Modulation,
    Depth,
    Function
};

// One field of a line's layout. Its Name goes into messages together with the command's keyword.
struct Field {
    std::string Name;  // as the help names it: FREQ, LEFT DEPTH
    Kind What;
};

// What a field takes, for the message that refuses it.
std::string Valid(Kind kind, char sep)
{
    // The example half is written with the caller's separator, so the hint shows a number as
    // TextToFloat would read it, such as "0,5" under a comma locale.
    const std::string half = std::string("0") + sep + "5";
    switch (kind) {
        case Kind::Frequency:
            return "give the hertz as a number, such as 440 or 1k";
        case Kind::Seconds:
            return "give the seconds as a number, such as 3 or " + half;
        case Kind::Amplitude:
            return "give the dBFS from 0 down to -100";
        case Kind::Phase:
            return "give the degrees as a number, such as 0 or 90";
        case Kind::WaveForm:
            return "give " + WaveFormChoices();
        case Kind::Channels:
            return "give M mono, L left only, R right only or LR both";
        case Kind::Law:
            return "give LOG logarithmic or LIN linear";
        case Kind::Modulation:
            return "give 0 off or 1 on (the modulation fields follow)";
        case Kind::Depth:
            return "give the percent as a number, such as 50";
        case Kind::Function:
            return "give " + ModFunctionChoices();
    }
    return {};
}

// No number is parsed here: only a text equal to IntToText of an index from 0 to items - 1 passes.
// With zero items nothing passes.
bool IsIndex(std::string_view text, size_t items)
{
    for (size_t i = 0; i < items; ++i)
        if (text == IntToText(static_cast<int64_t>(i)))
            return true;
    return false;
}

// The text as the walk should read it, or nothing when the field refuses it.
std::optional<std::string> Accepted(Kind kind, const std::string& text, char sep)
{
    const auto number = [&]() { return TextToFloat(text, sep); };
    switch (kind) {
        case Kind::Frequency: {
            const auto hertz = KiloNumber(text, sep);
            if (!hertz)
                return std::nullopt;
            // The k form is replaced by the hertz written out, because the walk reads plain
            // numbers. "1k" becomes FloatToText(1000). A plain number is kept exactly as written.
            return text.back() == 'k' ? FloatToText(*hertz, sep) : text;
        }
        case Kind::Seconds:
        case Kind::Phase:
        case Kind::Depth:
            // These kinds only have to parse as numbers here; their sign and range are not
            // checked.
            return number() ? std::optional(text) : std::nullopt;
        case Kind::Amplitude: {
            const auto dbfs = number();
            // The range is inclusive: "0" and "-100" pass, while "1", "-100.5" and any non-number
            // are refused.
            return dbfs && *dbfs <= 0 && *dbfs >= -100 ? std::optional(text) : std::nullopt;
        }
        case Kind::WaveForm:
            return IsIndex(text, script::kWaveFormNames.size()) ? std::optional(text) : std::nullopt;
        case Kind::Function:
            return IsIndex(text, script::kModFunctionItems.size()) ? std::optional(text) : std::nullopt;
        case Kind::Channels:
            // Empty is what the editor writes for a line with neither channel
            // ticked; the readers take it as both.
            return text.empty() || text == "M" || text == "L" || text == "R" || text == "LR"
                       ? std::optional(text)
                       : std::nullopt;
        case Kind::Law:
            return text == "LOG" || text == "LIN" ? std::optional(text) : std::nullopt;
        case Kind::Modulation:
            return text == "0" || text == "1" ? std::optional(text) : std::nullopt;
    }
    return std::nullopt;
}

// The fields that follow the keyword, in order: layout[n - 1] is checked against parts[n].
// Commands other than tone, sweep and delay get an empty layout, so any non-empty field after
// their keyword counts as one too many.
std::vector<Field> Layout(script::Command command)
{
    if (command == script::Command::Tone)
        return {{"FREQ", Kind::Frequency}, {"DUR", Kind::Seconds}, {"AMP", Kind::Amplitude},
                {"WAVE", Kind::WaveForm},  {"CH", Kind::Channels}, {"PHASE", Kind::Phase},
                {"MOD", Kind::Modulation}};
    if (command == script::Command::Sweep)
        return {{"FROM", Kind::Frequency}, {"TO", Kind::Frequency},  {"DUR", Kind::Seconds},
                {"AMP", Kind::Amplitude},  {"WAVE", Kind::WaveForm}, {"CH", Kind::Channels},
                {"PHASE", Kind::Phase},    {"LAW", Kind::Law},       {"MOD", Kind::Modulation}};
    if (command == script::Command::Delay)
        return {{"SECONDS", Kind::Seconds}};
    return {};
}

// One side's modulation group: four fields in the order the help gives, PERIOD, DEPTH, FUNCTION
// and PHASE.
void AddGroup(std::vector<Field>& layout, const std::string& side)
{
    layout.push_back({side + " PERIOD", Kind::Seconds});
    layout.push_back({side + " DEPTH", Kind::Depth});
    layout.push_back({side + " FUNCTION", Kind::Function});
    layout.push_back({side + " PHASE", Kind::Phase});
}

// Every single blank starts a new field, so the list starts with one element and parts.front()
// always exists. Two blanks in a row give an empty field: "tone  440" gives {"tone", "", "440"}. A
// trailing blank gives an empty last field, and an empty line gives {""}.
std::vector<std::string> AllFields(std::string_view line)
{
    std::vector<std::string> parts(1);
    for (const char c : line) {
        if (c == ' ')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// Undoes AllFields: empty fields come back as doubled blanks. A line therefore changes only where
// Accepted rewrote a field.
std::string Joined(const std::vector<std::string>& parts)
{
    std::string line = parts.front();
    for (size_t i = 1; i < parts.size(); ++i)
        line += " " + parts[i];
    return line;
}

// Checks one command line; fields that read differently are rewritten in
// parts, where parts[n] is field n + 1. The message lacks the line number.
std::optional<std::string> CheckLine(script::Command command, std::vector<std::string>& parts, char sep)
{
    // KeywordOf gives the keyword in the spelling messages use, whatever case the line wrote it
    // in.
    const std::string keyword(script::KeywordOf(command));
    // Reads past the end as empty, so a missing trailing field compares like an empty one.
    const auto field = [&parts](size_t n) { return n < parts.size() ? parts[n] : std::string(); };
    std::vector<Field> layout = Layout(command);
    // Checks layout entries first through layout.size(). Because parts[0] is the keyword, entry n
    // - 1 is in parts[n] and is reported as field n + 1. For example, tone WAVE is layout[3], is
    // held in parts[4] and is named "field 5".
    const auto check = [&](size_t first) -> std::optional<std::string> {
        for (size_t n = first; n <= layout.size(); ++n) {
            const Field& f = layout[n - 1];
            const std::string name =
                keyword + " " + f.Name + " (field " + IntToText(static_cast<int64_t>(n + 1)) + ")";
            if (n >= parts.size())
                return name + " is missing; " + Valid(f.What, sep);
            // The channel phase matters only with both channels.
            if (f.Name == "PHASE" && parts[n - 1].size() == 1)
                continue;
            if (const auto text = Accepted(f.What, parts[n], sep)) {
                parts[n] = *text;
                continue;
            }
            if (parts[n].empty())
                return name + " is empty (two blanks in a row?); " + Valid(f.What, sep);
            return name + " '" + parts[n] + "' is not valid; " + Valid(f.What, sep);
        }
        return std::nullopt;
    };
    if (auto problem = check(1))
        return problem;
    const bool signal = command == script::Command::Tone || command == script::Command::Sweep;
    // MOD is the last entry of the base layout, so it sits in parts[layout.size()]: parts[7] for a
    // tone and parts[9] for a sweep.
    if (signal && field(layout.size()) == "1") {
        // A mono line may end after the left group, as the editor writes it.
        const size_t right = layout.size() + 5;
        bool rightGiven = false;
        for (size_t n = right; n < right + 4; ++n)
            rightGiven = rightGiven || !field(n).empty();
        // Taken before AddGroup grows the layout, so that the second check covers only the group
        // fields.
        const size_t first = layout.size() + 1;
        AddGroup(layout, "LEFT");
        // CH is parts[5] on a tone and parts[6] on a sweep. The right group is required unless the
        // line is mono with nothing written where the right group would be. Once any right field
        // is given, all four are checked.
        if (field(command == script::Command::Tone ? 5 : 6) != "M" || rightGiven)
            AddGroup(layout, "RIGHT");
        if (auto problem = check(first))
            return problem;
    }
    // Trailing empty fields, such as those from blanks at the end of a line, are let through. The
    // first non-empty field beyond the layout is refused.
    for (size_t n = layout.size() + 1; n < parts.size(); ++n) {
        if (parts[n].empty())
            continue;
        const std::string extra = keyword + ": field " + IntToText(static_cast<int64_t>(n + 1)) + " '" +
                                  parts[n] + "' is one too many; ";
        // For example, "pause x" gives "pause: field 2 'x' is one too many; pause takes no
        // fields".
        if (layout.empty())
            return extra + keyword + " takes no fields";
        return extra + "the line ends with " + layout.back().Name + " (field " +
               IntToText(static_cast<int64_t>(layout.size() + 1)) + ")";
    }
    return std::nullopt;
}

}  // namespace

std::string WaveFormChoices()
{
    return Choices(script::kWaveFormNames);
}

std::string ModFunctionChoices()
{
    return Choices(script::kModFunctionItems);
}

// Only a lower-case k is taken off, and only one. The rest is parsed with the given separator and
// then multiplied by 1000, so "44.1k" with '.' reads as 44.1 × 1000. A result that is not finite
// is refused, as when the multiplication overflows.
std::optional<double> KiloNumber(std::string_view text, char decimalSeparator)
{
    const bool kilo = !text.empty() && text.back() == 'k';
    if (kilo)
        text.remove_suffix(1);
    const auto value = TextToFloat(text, decimalSeparator);
    if (!value)
        return std::nullopt;
    const double number = kilo ? *value * 1000.0 : *value;
    return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

CheckedScript CheckScript(std::string_view text, char decimalSeparator)
{
    CheckedScript checked;
    script::LineReader reader{std::string(text)};
    // The loop counts lines with LineCount because the reader keeps returning empty texts past the
    // last line, and those must not be checked as empty lines.
    const int64_t lines = LineCount(text);
    // Stays true until an end or repeat has been checked. The lines that follow are ones the
    // runner never reaches.
    bool reached = true;
    for (int64_t n = 1; n <= lines; ++n) {
        const std::string_view line = reader.NextLine();
        if (!reached) {
            // Unreached lines are copied as read, without being split or checked.
            checked.Text += std::string(line) + std::string(script::kLineEnd);
            continue;
        }
        std::vector<std::string> parts = AllFields(line);
        // The keyword from SplitLine decides the line's kind. The message shows parts.front(), the
        // first field exactly as written.
        const std::string keyword = script::SplitLine(line).Field(1);
        const std::string where = "line " + IntToText(n) + ": ";
        if (!script::IsComment(keyword)) {
            const auto command = script::CommandOf(keyword);
            if (!command) {
                // InvalidCommandText carries the line number itself, so `where` is not put in
                // front here.
                checked.Error = script::InvalidCommandText(n) +
                                (keyword.empty() ? std::string(": the line is empty or starts with a blank")
                                                 : ": '" + parts.front() + "' is no command") +
                                "; give tone, sweep, delay, pause, repeat, end or rem";
                return checked;
            }
            if (const auto problem = CheckLine(*command, parts, decimalSeparator)) {
                checked.Error = where + *problem;
                return checked;
            }
            // The end or repeat line is itself checked and kept; only the lines after it go
            // unchecked.
            reached = *command != script::Command::End && *command != script::Command::Repeat;
        }
        // The reader takes one CR off before the LF, so a line that ends in
        // CR itself comes back whole.
        checked.Text += Joined(parts) + std::string(script::kLineEnd);
    }
    return checked;
}

}  // namespace orv
