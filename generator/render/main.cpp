// orv-render: the generator's signals as WAVE files, without a window.
#include <QLocale>
#include <QSettings>
#include <QString>

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/NumberText.h"
#include "common/FileBytes.h"
#include "common/PrintableText.h"
#include "common/StandardOutput.h"
#include "generator/files/PresetFile.h"
#include "generator/render/HeadlessGenerator.h"
#include "generator/render/OutputFile.h"
#include "generator/render/RenderJob.h"
#include "generator/render/ScriptCheck.h"
#include "generator/render/SoundFile.h"

namespace {

// The waveform and function codes come from the script reader's lists.
std::string Usage()
{
    // The help is assembled on each call, with the waveform and function lists spliced in from the
    // same calls CheckLine's messages use. In the first example, "tone 1000 3 -6 0 M 0 0" has
    // seven fields after the keyword, and MOD 0 means no groups follow.
    return std::string(
               "Usage: orv-render PRESETFILE --memory N -o OUT.wav\n"
               "       orv-render SCRIPTFILE.ovs -o OUT.wav\n"
               "       orv-render -e LINE [-e LINE ...] -o OUT.wav\n"
               "\n"
               "Renders the generator's signals into a WAVE, FLAC, AIFF or CAF file.\n"
               "\n"
               "  -m, --memory N   memory 1 to 4 of the preset file, as Save Tone As exports it\n"
               "                   after recalling that memory\n"
               "  -e, --line LINE  a script line (format below); several make a script\n"
               "  -o, --output F   the file, always after -o: .wav (.wave) or no extension is\n"
               "                   WAVE, .flac, .aiff (.aif) and .caf name their container,\n"
               "                   other extensions are refused; \"-\" writes WAVE to standard\n"
               "                   output\n"
               "  -r, --rate R     11025, 22050, 44100, 48000, 88200, 96000, 176400 or 192000 Hz;\n"
               "                   44.1k is 44100 (default: the generator's stored setting,\n"
               "                   else 48000)\n"
               "  -b, --bits B     16 (default), 24, or 32f for 32-bit float samples\n"
               "  -d, --dither tpdf  triangular dither before rounding to 16 or 24 bits\n"
               "                   (default: none, so a render is the same every time)\n"
               "  -s, --seed N     white and pink noise and the dither from seed N (0 to\n"
               "                   18446744073709551615): the same seed gives the same file;\n"
               "                   without it the clock seeds them\n"
               "  -q, --quiet      no progress bar\n"
               "  -h, --help       this text\n"
               "  -V, --version    the version\n"
               "\n"
               "--option=value works as well as --option value, and -- ends the options.\n"
               "An input file \"-\" is read from standard input: a script, or a preset file\n"
               "with --memory.\n"
               "\n"
               "A script renders each tone and sweep as one pass, a delay as its silence,\n"
               "skips pauses and stops at repeat or end. Nothing is left under the output\n"
               "name unless the whole file was written. A line with a field missing, not\n"
               "valid or one too many is refused with a message that names the field.\n"
               "\n"
               "Script lines, fields separated by single blanks (the keyword in any case):\n"
               "  tone  FREQ DUR AMP WAVE CH PHASE MOD [LEFT [RIGHT]]\n"
               "  sweep FROM TO DUR AMP WAVE CH PHASE LAW MOD [LEFT [RIGHT]]\n"
               "  delay SECONDS        silence, in whole steps of 100 ms, at least one\n"
               "  pause                skipped (nobody is there to press OK)\n"
               "  repeat, end          end the render\n"
               "  rem TEXT             a comment\n"
               "\n"
               "  FREQ, FROM, TO  frequency in Hz, above 0 and below half the rate; 1k is 1000\n"
               "  DUR     duration of one pass in seconds\n"
               "  AMP     amplitude in dBFS, 0 down to -100\n"
               "  WAVE    waveform: ") +
           orv::WaveFormChoices() + "\n" +
           std::string(
               "  CH      channels: M mono, L left only, R right only, LR both\n"
               "  PHASE   degrees the right channel is ahead of the left; used with LR only,\n"
               "          but always present\n"
               "  LAW     LOG logarithmic or LIN linear sweep\n"
               "  MOD     amplitude modulation: 0 off (no groups follow), 1 on\n"
               "  LEFT, RIGHT  with MOD 1, the modulation of the left (or mono) and the right\n"
               "          channel, four fields each: PERIOD in s, DEPTH in %, FUNCTION\n"
               "          and PHASE in degrees; a mono line may end after LEFT\n"
               "  FUNCTION  ") +
           orv::ModFunctionChoices() + "\n" +
           std::string(
               "\n"
               "Examples:\n"
               "  orv-render -e \"tone 1000 3 -6 0 M 0 0\" -o tone.wav\n"
               "      3 s of a 1000 Hz sine at -6 dBFS, mono, without modulation\n"
               "  orv-render -r 48000 -e \"sweep 20 20000 10 0 0 LR 90 LOG 0\" -o sweep.wav\n"
               "      a 10 s logarithmic sine sweep from 20 Hz to 20 kHz at 0 dBFS on both\n"
               "      channels, the right one 90 degrees ahead\n"
               "  orv-render -e \"tone 440 5 -10 1 LR 0 1 2 50 0 0 4 100 3 90\" -e \"delay 1\" \\\n"
               "             -e \"tone 440 5 -10 1 LR 0 0\" -o am.wav\n"
               "      a 440 Hz square at -10 dBFS on both channels, modulated on the left\n"
               "      every 2 s by 50 % with a sine and on the right every 4 s by 100 % with\n"
               "      a triangle starting at 90 degrees; then 1 s of silence and the same\n"
               "      square without modulation\n");
}

// Set by OnSignal and read by WriteRender's keepGoing callback between blocks. Being volatile
// sig_atomic_t lets a signal handler write it.
volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnSignal(int)
{
    gInterrupted = 1;
}

// Prints through PrintableText and returns the exit status 1, so main can return Fail's result
// directly.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "orv-render: %s\n", orv::PrintableText(message).c_str());
    return 1;
}

// Raw option texts; main checks each of them after parsing. inputs collects every word that is not
// an option, including "-" and, after "--", every remaining word.
struct Options {
    std::vector<std::string> inputs;
    std::optional<std::string> memory;
    std::vector<std::string> lines;
    std::optional<std::string> output;
    std::optional<std::string> rate;
    std::optional<std::string> seed;
    std::optional<std::string> bits;
    std::optional<std::string> dither;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

struct OptionName {
    const char* Short;
    const char* Long;
};

// Options that take a value; a second one of those held in one field is an
// error rather than silently replacing the first.
constexpr OptionName kMemory{"-m", "--memory"}, kLine{"-e", "--line"}, kOutput{"-o", "--output"},
    kRate{"-r", "--rate"}, kSeed{"-s", "--seed"}, kBits{"-b", "--bits"}, kDither{"-d", "--dither"};
constexpr OptionName kQuiet{"-q", "--quiet"}, kHelp{"-h", "--help"}, kVersion{"-V", "--version"};

// Parses the command line, or says what is wrong with it.
std::optional<std::string> Parse(int argc, char** argv, Options& o)
{
    // The options that take one value, paired with the Options field each one fills. The field is
    // already set when the option appears a second time, and that is refused.
    const std::pair<OptionName, std::optional<std::string>*> single[] = {
        {kMemory, &o.memory}, {kOutput, &o.output}, {kRate, &o.rate},
        {kSeed, &o.seed},     {kBits, &o.bits},     {kDither, &o.dither}};
    const std::pair<OptionName, bool*> flags[] = {
        {kQuiet, &o.quiet}, {kHelp, &o.help}, {kVersion, &o.version}};
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // "-" names standard input, and an empty word is an input too, so neither is looked up as
        // an option.
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            o.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" is "--name value".
        const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        std::optional<std::string> attached;
        if (equals != std::string::npos)
            attached = arg.substr(equals + 1);
        const auto is = [&name](const OptionName& n) { return name == n.Short || name == n.Long; };
        // Uses the attached value, or else takes the next word and advances i past it. That word
        // is taken even if it starts with '-', so "-o -" names standard output.
        const auto value = [&]() -> std::optional<std::string> {
            if (attached)
                return attached;
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };

        bool known = false;
        for (const auto& [flag, field] : flags) {
            if (!is(flag))
                continue;
            // A flag with a value, such as "--quiet=1", is refused. A repeated flag just sets its
            // field again.
            if (attached)
                return name + " takes no value";
            *field = true;
            known = true;
        }
        for (const auto& [option, field] : single) {
            if (!is(option))
                continue;
            if (*field)
                return option.Long + std::string(" is given twice");
            *field = value();
            if (!*field)
                return name + " needs a value";
            known = true;
        }
        // -e is the only value option that may repeat; each one adds a line in the order given.
        if (is(kLine)) {
            const auto line = value();
            if (!line)
                return name + " needs a value";
            o.lines.push_back(*line);
            known = true;
        }
        if (!known)
            return "unknown option " + name;
    }
    return std::nullopt;
}

// Script numbers are read with the system locale's decimal point. A point that is not one ASCII
// character falls back to '.'.
char LocaleSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    return point.size() == 1 && point[0].unicode() < 128 ? static_cast<char>(point[0].unicode()) : '.';
}

// The rate of the generator's settings window: its stored list position;
// without one, the rate most sound cards and tools work at today.
int32_t StoredRate()
{
    const QSettings store(QStringLiteral("Kelvane"), QStringLiteral("Orvana"));
    const QString key = QStringLiteral("Fs");
    constexpr int32_t fallback = 48000;
    if (!store.contains(key))
        return fallback;
    bool ok = false;
    // Fs holds a position in kSampleRates, not a rate in hertz, so it is checked against the
    // list's bounds before it is used as an index.
    const int position = store.value(key).toString().trimmed().toInt(&ok);
    if (!ok || position < 0 || position >= static_cast<int>(orv::kSampleRates.size())) {
        std::fprintf(stderr, "orv-render: the stored rate setting is not valid; using %d Hz\n",
                     static_cast<int>(fallback));
        return fallback;
    }
    return orv::kSampleRates[static_cast<size_t>(position)];
}

// A listed rate, also written in thousands (44.1k).
std::optional<int32_t> RateOf(const std::string& text)
{
    // A plain integer must be one of the listed rates exactly. Otherwise the text is read as a k
    // number with '.' whatever the locale: "44.1k" and "48k" pass, while a value that is not whole
    // or lies beyond 1e9 is refused before the cast to int32_t.
    if (const auto n = orv::TextToInt(text))
        return orv::IsListedRate(*n) ? n : std::nullopt;
    // "44.1k": thousands, as long as they name a listed rate exactly.
    const auto hertz = orv::KiloNumber(text, '.');
    if (!hertz || *hertz != std::round(*hertz) || std::fabs(*hertz) > 1e9)
        return std::nullopt;
    const auto rate = static_cast<int32_t>(*hertz);
    return orv::IsListedRate(rate) ? std::optional(rate) : std::nullopt;
}

// Standard input whole, with the same limit as a file.
orv::FileResult ReadStandardInput(std::string& bytes)
{
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        // The size is checked before appending, so bytes never grows past kMaxFileBytes. A longer
        // input fails with the EFBIG message.
        if (bytes.size() + got > orv::kMaxFileBytes)
            return {false, std::strerror(EFBIG)};
        bytes.append(buffer, got);
    }
    // fread returning 0 means either end of input or an error; ferror tells the two apart.
    if (std::ferror(stdin))
        return {false, std::strerror(errno)};
    return {};
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A bar on a terminal's stderr, once the render has taken about a second.
class Progress {
public:
    // The bar is drawn only when it was asked for and stderr is a terminal. The one-second delay
    // counts from construction.
    explicit Progress(bool enabled) : enabled_(enabled && ::isatty(STDERR_FILENO) == 1) {}

    void Update(uint64_t done, uint64_t total)
    {
        if (!enabled_ || total == 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
        constexpr int kWidth = 40;
        // For example, 500 of 2000 bytes gives 25 percent and 10 of the 40 cells filled.
        const int percent = static_cast<int>(done * 100 / total);
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), percent);
        shown_ = true;
    }

    void Finish()
    {
        // The bar line is "[" plus 40 cells, "]", a blank, three digits and "%", which is 47
        // columns. Blanking 48 columns covers it.
        if (shown_)
            std::fprintf(stderr, "\r%*s\r", 48, "");
        shown_ = false;
    }

private:
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (const auto problem = Parse(argc, argv, o))
        return Fail(*problem + " (see orv-render --help)");
    // Help and version are handled after parsing, so a bad option is reported even when --help is
    // given. They are handled before the input checks, so they work without any input.
    if (o.help)
        return orv::PrintAndExit("orv-render", Usage().c_str());
    if (o.version)
        return orv::PrintAndExit("orv-render", "orv-render (Orvana) " ORV_VERSION "\n");
    // sox takes the output as the last name; here it follows -o. The name
    // of a sound file among the words is the one meant.
    if (!o.output && (o.inputs.size() > 1 || (o.inputs.size() == 1 && !o.lines.empty()))) {
        std::string meant = "OUT.wav";
        for (const std::string& word : o.inputs) {
            if (orv::NamesSoundFile(word))
                meant = word;
        }
        return Fail("no output: give it as -o " + meant +
                    " (the output follows -o, it is not the last name)");
    }
    if (o.inputs.size() > 1)
        return Fail("more than one input file: " + o.inputs[0] + ", " + o.inputs[1] +
                    " (see orv-render --help)");
    const std::string input = o.inputs.empty() ? std::string() : o.inputs.front();
    // Exactly one of an input file or -e lines must be given; equal emptiness means both are given
    // or neither is.
    if (input.empty() == o.lines.empty())
        return Fail(o.lines.empty() ? "no input: give a preset file, a script file or -e LINE"
                                    : "give either an input file or -e lines, not both");
    if (!o.output)
        return Fail("no output: give -o OUT.wav, or -o - for standard output");
    if (o.memory && input.empty())
        return Fail("--memory needs a preset file");

    int32_t rate = 0;
    if (o.rate) {
        const auto r = RateOf(*o.rate);
        if (!r)
            return Fail("the rate " + *o.rate +
                        " is not one of 11025, 22050, 44100, 48000, 88200, 96000, 176400, 192000");
        rate = *r;
    } else {
        rate = StoredRate();
    }
    orv::SampleFormat format = orv::SampleFormat::Int16;
    if (o.bits) {
        const auto named = orv::SampleFormatNamed(*o.bits);
        if (!named)
            return Fail("the sample format " + *o.bits + " is not 16, 24 or 32f");
        format = *named;
    }
    if (o.dither && *o.dither != "tpdf")
        return Fail("the dither " + *o.dither + " is not tpdf");
    if (o.dither && !orv::CanDither(format))
        return Fail("--dither tpdf needs --bits 16 or 24: float samples are not rounded");
    // Standard output always gets WAVE. named stays empty for an unknown extension; that case is
    // refused further down, once the input has been read and planned. Until then WAVE stands in as
    // the container.
    const std::optional<orv::Container> named =
        *o.output == "-" ? std::optional(orv::Container::Wave) : orv::ContainerOf(*o.output);
    const orv::Container container = named.value_or(orv::Container::Wave);
    // WAVE is written here without libsndfile, so only the other containers are checked against
    // the format and rate.
    if (container != orv::Container::Wave) {
        if (const auto refusal = orv::ContainerRefusal(container, format, rate))
            return Fail(*o.output + ": " + *refusal);
    }
    const char sep = LocaleSeparator();
    std::optional<uint64_t> seed;
    if (o.seed) {
        uint64_t n = 0;
        const char* end = o.seed->data() + o.seed->size();
        const auto [at, ec] = std::from_chars(o.seed->data(), end, n);
        // from_chars into uint64_t refuses a sign, blanks and out-of-range values. Checking that
        // the parse ended at the end refuses trailing text such as "12x", and an empty seed is
        // refused explicitly.
        if (o.seed->empty() || ec != std::errc() || at != end)
            return Fail("the seed " + *o.seed + " is not a whole number from 0 to 18446744073709551615");
        seed = n;
    }

    // What is rendered, read whole before anything is written.
    std::string where = "-e";
    std::string bytes;
    orv::MemorySlots memories{};
    int memory = 0;
    if (!input.empty()) {
        const bool fromStdin = input == "-";
        where = fromStdin ? "standard input" : input;
        // Without --memory, a named file must end in "ovs" to be read as a script. Standard input
        // without --memory is always taken as a script.
        if (!o.memory && !fromStdin && !EndsWith(input, "ovs"))
            return Fail(input + ": give --memory N (1 to 4) to render a memory of a preset file");
        if (o.memory) {
            const auto n = orv::TextToInt(*o.memory);
            if (!n || *n < 1 || *n > orv::kMemoryCount)
                return Fail("the memory number " + *o.memory + " is not 1, 2, 3 or 4");
            memory = *n;
        }
        const orv::FileResult read = fromStdin ? ReadStandardInput(bytes) : orv::ReadFileBytes(input, bytes);
        if (!read.Ok)
            return Fail(where + ": " + read.ErrorText);
        // Only a memory render parses the bytes as a preset file. Scripts keep them as text for
        // CheckScript.
        if (memory != 0) {
            const orv::PresetLoadResult load = orv::ReadPresetBytes(bytes, memories);
            if (!load.Ok()) {
                std::string message = where + ": " + std::string(load.Message());
                if (load.Status == orv::PresetLoadStatus::InvalidNumber)
                    message += " (memory " + orv::IntToText(load.Slot) + ", line " +
                               orv::IntToText(load.BlockLine) + " of its block)";
                return Fail(message);
            }
        }
    } else {
        // Each -e line becomes one script line, so -e "tone ..." -e "delay 1" gives two lines.
        for (const std::string& line : o.lines)
            bytes += line + "\n";
    }
    if (memory == 0) {
        orv::CheckedScript checked = orv::CheckScript(bytes, sep);
        if (!checked.ok())
            return Fail(where + ": " + checked.Error);
        // The walk reads the checked text, in which "1k" frequencies are already written out in
        // hertz.
        bytes = std::move(checked.Text);
    }

    // Captures by reference and walks from the start on every call. PlanRender and WriteRender
    // each call it once, so both passes see the same segments.
    const orv::Walker walk = [&](const orv::SegmentVisitor& visit) {
        return memory != 0 ? orv::WalkMemory(memories[static_cast<size_t>(memory - 1)], rate, sep, visit)
                           : orv::WalkScript(bytes, rate, sep, visit);
    };
    orv::RenderPlan plan = orv::PlanRender(walk, rate, format);
    // This is set after planning and is read by plan.Bytes(), the progress total. For other
    // containers only the samples are counted, because libsndfile writes their headers.
    plan.WaveHeader = container == orv::Container::Wave;
    if (!plan.ok())
        return Fail(where + ": " + plan.Error);
    // A header without samples helps nobody; an empty script is a mistake.
    if (memory == 0 && plan.Frames == 0)
        return Fail(where + ": nothing to render");
    for (const std::string& note : plan.Notes)
        std::fprintf(stderr, "orv-render: %s: %s\n", orv::PrintableText(where).c_str(),
                     orv::PrintableText(note).c_str());

    if (*o.output == "-" && ::isatty(STDOUT_FILENO) == 1)
        return Fail("standard output is a terminal; give -o with a file name or redirect it");
    // With SIGPIPE ignored, writing to a closed pipe fails with EPIPE instead of ending the
    // process mid-render. The EPIPE case below then raises the signal on purpose.
    std::signal(SIGPIPE, SIG_IGN);
    // A closed terminal ends the render as an interrupt does.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, OnSignal);
    const std::string shownName = *o.output == "-" ? std::string("standard output") : *o.output;

    // Refused before the output is opened, so the input is not overwritten while it is still being
    // read.
    if (*o.output != "-" && orv::NamesInput(*o.output, input))
        return Fail("cannot write " + shownName + ": it is the input; give another output name");
    if (!named)
        return Fail("cannot write " + shownName + ": its extension names no format written here; give " +
                    orv::WrittenExtensions());
    // From here on, every failure calls Discard and only the final Commit keeps the output, which
    // is what the help means by nothing being left under the name unless the whole file was
    // written.
    orv::OutputFile out;
    if (!out.Open(*o.output))
        return Fail("cannot write " + shownName + ": " + out.ErrorText());
    orv::SoundFileWriter soundFile;
    // libsndfile writes onto the OutputFile's descriptor, with the plan's channel count; this is 2
    // when any pass is stereo.
    if (container != orv::Container::Wave &&
        !soundFile.Open(out.Descriptor(), container, format, rate, plan.Channels)) {
        out.Discard();
        return Fail("cannot write " + shownName + ": " + soundFile.ErrorText());
    }
    Progress progress(!o.quiet);
    uint64_t done = 0;
    int writeError = 0;
    const orv::ByteSink fileSink = container == orv::Container::Wave ? out.Sink() : soundFile.Sink();
    // Wraps the file sink to count bytes for the bar. It also keeps errno at the first failure,
    // before later calls can change it.
    const orv::ByteSink sink = [&](const uint8_t* data, size_t size) {
        if (!fileSink(data, size)) {
            writeError = errno;
            return false;
        }
        done += size;
        progress.Update(done, plan.Bytes());
        return true;
    };
    orv::NoiseSource noise = seed ? orv::NoiseSource(*seed) : orv::NoiseSource();
    // Dither is applied only with --dither. The noise and the dither share the seed, so one seed
    // reproduces the whole file.
    orv::Quantizer quantizer(format, o.dither.has_value(), seed ? *seed : orv::ClockSeed());
    const orv::RenderStatus status = orv::WriteRender(
        walk, plan, sink, noise, [] { return gInterrupted == 0; }, &quantizer);
    // The bar is cleared first, so any message below starts on a clean line.
    progress.Finish();
    switch (status) {
        case orv::RenderStatus::Complete:
            break;
        case orv::RenderStatus::Cancelled:
            out.Discard();
            return Fail("interrupted; nothing was written");
        case orv::RenderStatus::WriteFailed: {
            // A reader that has seen enough (| head) ends us as it ends sox and
            // the core utilities: by the signal, without a word.
            if (writeError == EPIPE) {
                // The default action is restored so that the raised SIGPIPE ends the process.
                std::signal(SIGPIPE, SIG_DFL);
                std::raise(SIGPIPE);
            }
            // libsndfile's own text comes first, then the errno saved by the sink, then a plain
            // fallback.
            const std::string why = !soundFile.ErrorText().empty() ? soundFile.ErrorText()
                                    : writeError != 0              ? std::strerror(writeError)
                                                                   : "write failed";
            out.Discard();
            return Fail("cannot write " + shownName + ": " + why);
        }
    }
    // Close completes the container's headers. If it fails, the output is discarded like any other
    // failed write.
    if (container != orv::Container::Wave && !soundFile.Close()) {
        out.Discard();
        return Fail("cannot write " + shownName + ": " + soundFile.ErrorText());
    }
    if (!out.Commit())
        return Fail("cannot write " + shownName + ": " + out.ErrorText());
    return 0;
}
