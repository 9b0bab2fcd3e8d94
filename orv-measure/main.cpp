// orv-measure: the test signal as a file, and what a recording of it says
// about the device it passed through; or the whole measurement through the
// machine's own playback and recording devices.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/FileBytes.h"
#include "common/PrintableText.h"
#include "common/StandardOutput.h"
#include "generator/audioin/AlsaWaveIn.h"
#include "generator/analyser/LiveCapture.h"
#include "generator/audioin/SystemWaveIn.h"
#include "generator/audioout/AlsaWaveOut.h"
#include "generator/soundsystem/AlsaPcms.h"
#include "generator/soundsystem/PipeWireGraph.h"
#include "generator/audioout/SystemWaveOut.h"
#include "generator/loopback/DeviceClaim.h"
#include "generator/loopback/LoopbackRun.h"
#include "generator/loopback/RunSeries.h"
#include "generator/loopback/MeasureDevices.h"
#include "generator/loopback/PlayingGenerators.h"
#include "measure/Analysis.h"
#include "measure/Average.h"
#include "measure/Plausibility.h"
#include "measure/Report.h"
#include "measure/SavedMeasurement.h"
#include "measure/TestSignal.h"
#include "measure/WaveData.h"
#include "orv-measure/Messages.h"
#include "orv-measure/QuitSignals.h"
#include "orv-measure/SuiteCommands.h"

namespace {

using namespace orv::measure;

constexpr const char* kUsage =
    "Usage: orv-measure signal OUT.wav|- [--rate R] [--from HZ] [--to HZ] [--length S]\n"
    "                   [--level DBFS] [--channels 1|2]\n"
    "       orv-measure signal --suite OUT.wav [--rate R] [--channels 1|2]\n"
    "       orv-measure analyse SIGNAL.wav RECORDING.wav [--json] [--smooth N]\n"
    "                   [--a-weighting] [--reference HZ] [--save FILE]\n"
    "       orv-measure run [--output DEVICE] [--input DEVICE] [signal's options]\n"
    "                   [--json] [--smooth N] [--a-weighting] [--reference HZ]\n"
    "                   [--save FILE] [--average N] [--keep DIR]\n"
    "       orv-measure monitor [--input DEVICE] [--seconds S] [--json]\n"
    "       orv-measure report [--output DEVICE] [--input DEVICE] [--rate R]\n"
    "                   [--channels 1|2] [-o REPORT.html] [--repeat N] [--a-weighting]\n"
    "       orv-measure devices\n"
    "\n"
    "Measures a playback and recording chain, or any device between them, with an\n"
    "exponential sine sweep.\n"
    "\n"
    "signal writes the test signal as a 32-bit floating-point WAVE file: half a\n"
    "second of silence for the noise floor, a short timing marker, the sweep\n"
    "(with two channels, on the first and then on the second), and a second\n"
    "marker. Play it through the device and record the result from its start.\n"
    "With - for OUT.wav the file goes to standard output.\n"
    "  --rate R        sample rate in Hz, 8000 to 384000 (default 48000)\n"
    "  --from HZ       where the sweep starts (default 20)\n"
    "  --to HZ         where it ends, below half the rate and at least an octave\n"
    "                  and 100 Hz above the start (default 20000)\n"
    "  --length S      the sweep's length in seconds, 0.5 to 60 (default 5); the\n"
    "                  sweep's own length is close to it, so that its harmonics\n"
    "                  fall at fixed times\n"
    "  --level DBFS    its peak level, -60 to 0 (default -12)\n"
    "  --channels N    1, or 2 for one channel after the other (default 1)\n"
    "\n"
    "signal --suite writes the suite: the test sweep (20 Hz to 0.48 times the\n"
    "rate, 2 s per channel) followed by silence, a 1 kHz tone at -1 and at\n"
    "-60 dBFS, the tone on each channel alone, the SMPTE and CCIF twin tones,\n"
    "tones from 50 Hz to 20 kHz and the tone stepped from 0 to -120 dBFS\n"
    "(default: 48000 Hz, 2 channels).\n"
    "\n"
    "analyse reads the signal file and a recording of it (same rate, same number\n"
    "of channels; WAVE, FLAC, AIFF, CAF or W64) and prints per channel the\n"
    "latency, the gain and polarity at 1 kHz, the frequency response, the 2nd to\n"
    "5th harmonics and the total harmonic distortion at 1 kHz, the noise floor\n"
    "and the clock drift between player and recorder; with two channels also\n"
    "their balance and phase at 1 kHz. The recording may start up to 5 s before\n"
    "the signal, each channel on its own; the latency counts from its start. A DC\n"
    "offset is taken out and reported; a harmonic that does not stand clear of\n"
    "the noise is given as \"below noise\" with the level it lies under. Given\n"
    "a suite, it adds THD, THD+N, noise, dynamic range, SNR, IMD, frequency\n"
    "error, linearity, crosstalk and the path checks (see orv-measure(1) for\n"
    "their definitions).\n"
    "The JSON also holds the phase and the harmonics across the band\n"
    "(\"distortion\").\n"
    "  --json          one JSON object instead of the summary\n"
    "  --smooth N      the response smoothed over 1/N octave, N from 1 to 48\n"
    "  --a-weighting   the noise floor A-weighted\n"
    "  --reference HZ  where gain, harmonics, balance and phase are read, within\n"
    "                  the sweep (default 1000)\n"
    "  --save FILE     also keep the whole measurement as a JSON file that the\n"
    "                  Measure window opens and compares\n"
    "\n"
    "run measures through this machine's own devices: it records the input while\n"
    "it plays a short tone to check the level (the input must neither clip nor\n"
    "stay below -50 dBFS), then plays the test signal while it records it, and\n"
    "prints what analyse prints. The latency counts from when the first frame of\n"
    "the signal leaves the output, as the devices tell it, so it is what the\n"
    "path from output to input adds.\n"
    "  --output DEVICE the playback device (default: the system's default): as\n"
    "                  devices lists it, its description alone where no other\n"
    "                  device has it, its PipeWire node name, or an ALSA PCM name\n"
    "                  (as hw:1,0 or plughw:CARD=PCH,DEV=0)\n"
    "  --input DEVICE  the recording device, likewise; a sink's monitor is also\n"
    "                  the sink's node name followed by .monitor\n"
    "  --keep DIR      keeps the played signal and what was recorded of it, from its\n"
    "                  first played frame on, as DIR/signal.wav and\n"
    "                  DIR/recording.wav (DIR is made if missing), also when the\n"
    "                  run fails; analyse reads them again\n"
    "  --average N     plays N sweeps, 1 to 100 (default 1), and prints their\n"
    "                  average and how far they differ\n"
    "\n"
    "A run whose recording lost frames, whose output ran short, or whose result\n"
    "shows a drift no two clocks of one machine have (over 500 ppm) is measured\n"
    "again, up to 3 attempts in all; each repeat is said on standard error, and\n"
    "after the third the run fails with the reason. While it runs, its output and\n"
    "input belong to it: a second run on either of them is refused.\n"
    "\n"
    "monitor records an input and prints, once a second and once more at the end,\n"
    "per channel the fundamental's frequency and level, THD (harmonics 2 to 10)\n"
    "and THD+N (all but the fundamental), each over the last second and within\n"
    "20 Hz to 20 kHz; or, when no tone stands out, the noise level. Levels are\n"
    "dBFS: a full-scale sine's level reads 0 dBFS, the noise level is the RMS\n"
    "against full scale 1.0. Digital silence has no figure. An input that is lost\n"
    "is waited for and recorded again when it returns.\n"
    "  --input DEVICE  the recording device, a name as devices lists it, such as\n"
    "                  the monitor of a sink (default: the system's default)\n"
    "  --seconds S     stop after S seconds (default: run until Ctrl+C, SIGTERM\n"
    "                  or SIGHUP, which end it cleanly)\n"
    "  --json          one JSON object per line: time_s, and per channel in\n"
    "                  channels frequency_hz, level_dbfs, thd_db, thd_n_db and\n"
    "                  noise_dbfs, null where a figure does not apply\n"
    "\n"
    "report plays the suite through the devices as run does (after the same\n"
    "level check, at -1 dBFS), records and analyses it, and writes one HTML page\n"
    "that needs nothing else to be read: the devices, settings, date and\n"
    "version, the path checks as sentences, the figures with their definitions\n"
    "and plots; the JSON that analyse prints goes beside it (REPORT.json).\n"
    "  -o REPORT.html  the page (default report.html)\n"
    "  --repeat N      N runs, 1 to 100; the page gives each figure's median and\n"
    "                  spread\n"
    "  --channels N    1 or 2 (default 2)\n"
    "\n"
    "devices lists the playback and recording devices, one per line, as\n"
    "\"output: DESCRIPTION (NAME)\" and \"input: DESCRIPTION (NAME)\": PipeWire's\n"
    "sinks, sources and sinks' monitors with their node names when a PipeWire\n"
    "daemon answers, otherwise ALSA's default and its cards with their PCM names.\n"
    "\n"
    "  -h, --help      this text\n"
    "  -V, --version   the version\n"
    "\n"
    "--option=value works as well as --option value.\n"
    "Exit status: 0 when done; 1 after a wrong command line, a file that cannot\n"
    "be read or written, a recording that gives no result, a device that fails,\n"
    "a level check that fails, or an interrupt (Ctrl+C, SIGTERM) of anything but\n"
    "monitor; monitor fails when its input cannot be opened at its start or\n"
    "nothing was recorded.\n";

struct Options {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> values;  // option, value
    bool json = false;
    bool aWeighting = false;
    bool suite = false;
    bool help = false;
    bool version = false;
};

const char* const kValued[] = {"--rate",   "--from",    "--to",    "--length", "--level",  "--channels",
                               "--smooth", "--output",  "--input", "-o",       "--repeat", "--reference",
                               "--save",   "--average", "--keep",  "--seconds"};

std::optional<std::string> Parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-') {
            o.args.push_back(arg);
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const bool attached = equals != std::string::npos;
        bool known = false;
        for (const char* v : kValued) {
            if (name != v)
                continue;
            for (const auto& [given, value] : o.values)
                if (given == name)
                    return name + " is given twice";
            if (!attached && i + 1 >= argc)
                return name + " needs a value";
            o.values.emplace_back(name, attached ? arg.substr(equals + 1) : std::string(argv[++i]));
            known = true;
        }
        const std::pair<const char*, bool*> flags[] = {
            {"--json", &o.json}, {"--a-weighting", &o.aWeighting}, {"--suite", &o.suite}, {"--help", &o.help},
            {"-h", &o.help},     {"--version", &o.version},        {"-V", &o.version}};
        for (const auto& [flag, field] : flags) {
            if (name != flag)
                continue;
            if (attached)
                return name + " takes no value";
            *field = true;
            known = true;
        }
        if (!known)
            return "unknown option " + name;
    }
    return std::nullopt;
}

std::optional<double> Number(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno != 0 || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The options the command takes, all others refused.
std::optional<std::string> OnlyFor(const Options& o, const std::string& command,
                                   const std::vector<std::string>& allowed)
{
    for (const auto& [name, value] : o.values)
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            return name + " does not apply to " + command;
    const std::pair<bool, const char*> flags[] = {
        {o.json, "--json"}, {o.aWeighting, "--a-weighting"}, {o.suite, "--suite"}};
    for (const auto& [set, name] : flags)
        if (set && std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            return std::string(name) + " does not apply to " + command;
    return std::nullopt;
}

const std::vector<std::string> kSweepOptions = {"--rate",   "--from",  "--to",
                                                "--length", "--level", "--channels"};

// The sweep the options ask for, checked.
std::optional<std::string> SweepOf(const Options& o, SweepSettings& s)
{
    for (const auto& [name, text] : o.values) {
        if (std::find(kSweepOptions.begin(), kSweepOptions.end(), name) == kSweepOptions.end())
            continue;
        const auto v = Number(text);
        const bool whole = v && *v == std::floor(*v) && std::fabs(*v) < 1e9;
        if (!v || ((name == "--rate" || name == "--channels") && !whole))
            return name + " " + text + " is not a" +
                   (name == "--rate" || name == "--channels" ? " whole" : "") + " number";
        if (name == "--rate")
            s.Rate = static_cast<int32_t>(*v);
        else if (name == "--from")
            s.From = *v;
        else if (name == "--to")
            s.To = *v;
        else if (name == "--length")
            s.Length = *v;
        else if (name == "--level")
            s.LevelDb = *v;
        else
            s.Channels = static_cast<int32_t>(*v);
    }
    return CheckSettings(s);
}

std::optional<std::string> AnalysisOptionsOf(const Options& o, AnalysisOptions& options)
{
    options.AWeighting = o.aWeighting;
    for (const auto& [name, text] : o.values) {
        if (name == "--reference") {
            const auto hz = Number(text);
            if (!hz || *hz <= 0)
                return "--reference " + text + " is not a frequency in Hz";
            options.ReferenceHz = *hz;
        }
        if (name != "--smooth")
            continue;
        const auto v = Number(text);
        if (!v || *v != std::floor(*v) || *v < 1 || *v > 48)
            return "--smooth " + text + " is not a whole number from 1 to 48";
        options.Smoothing = static_cast<int32_t>(*v);
    }
    return std::nullopt;
}

int Print(const Analysis& a, const AnalysisOptions& options, bool json)
{
    return PrintResult(json ? JsonText(a, options) : SummaryText(a, options), "the result");
}

// The suite's rate and channels, checked.
std::optional<std::string> SuiteOf(const Options& o, SuiteSettings& s)
{
    for (const auto& [name, text] : o.values) {
        if (name != "--rate" && name != "--channels")
            continue;
        const auto v = Number(text);
        if (!v || *v != std::floor(*v) || std::fabs(*v) >= 1e9)
            return name + " " + text + " is not a whole number";
        if (name == "--rate")
            s.Rate = static_cast<int32_t>(*v);
        else if (name == "--channels")
            s.Channels = static_cast<int32_t>(*v);
    }
    return CheckSuite(s);
}

std::optional<std::string> Value(const Options& o, const std::string& option)
{
    for (const auto& [name, value] : o.values)
        if (name == option)
            return value;
    return std::nullopt;
}

// The measurement kept as --save asks, if it asks.
int Save(const Options& o, const SweepSettings& s, const AnalysisOptions& options, const Analysis& a,
         const std::string& output, const std::string& input)
{
    const std::optional<std::string> path = Value(o, "--save");
    if (!path)
        return 0;
    SavedMeasurement m;
    m.Name = std::filesystem::path(*path).stem().string();
    m.OutputDevice = output;
    m.InputDevice = input;
    m.Date = UtcNow();
    m.Program = ORV_VERSION;
    m.Settings = s;
    m.Options = options;
    m.Result = a;
    const std::string error = WriteSaved(*path, m);
    return error.empty() ? 0 : Fail("cannot write " + *path + ": " + error);
}

int Signal(const Options& o)
{
    const std::vector<std::string> suiteOptions = {"--rate", "--channels", "--suite"};
    if (const auto problem =
            OnlyFor(o, o.suite ? "signal --suite" : "signal", o.suite ? suiteOptions : kSweepOptions))
        return Fail(*problem + " (see orv-measure --help)");
    if (o.args.size() != 2)
        return Fail("signal takes one output file (see orv-measure --help)");
    if (o.suite) {
        SuiteSettings suite;
        if (const auto problem = SuiteOf(o, suite))
            return Fail(*problem);
        return WriteSuiteCommand(o.args[1], suite);
    }
    SweepSettings s;
    if (const auto problem = SweepOf(o, s))
        return Fail(*problem);
    const std::string& path = o.args[1];
    // "-" writes the file to standard output and what it holds to the
    // terminal's error stream.
    const bool toStdout = path == "-";
    const std::string shownName = toStdout ? std::string("standard output") : path;
    if (toStdout) {
        if (::isatty(STDOUT_FILENO) == 1)
            return Fail("standard output is a terminal; give a file name or redirect it");
        std::string bytes;
        if (const std::string error = SignalFileBytes(s, bytes); !error.empty())
            return Fail("cannot write " + shownName + ": " + error);
        if (!orv::WriteAll(STDOUT_FILENO, bytes))
            return Fail("cannot write " + shownName + ": " + std::strerror(errno));
    } else if (const std::string error = WriteSignalFile(path, s); !error.empty()) {
        return Fail("cannot write " + path + ": " + error);
    }
    const SignalLayout l = LayoutOf(s);
    char line[256];
    std::snprintf(line, sizeof line,
                  ": %d Hz, %d channel%s, %.2f s; sweep from %g Hz to %g Hz in %.3f s at %g dBFS\n",
                  static_cast<int>(s.Rate), static_cast<int>(s.Channels), s.Channels == 1 ? "" : "s",
                  static_cast<double>(l.TotalFrames) / s.Rate, s.From, s.To,
                  static_cast<double>(l.SweepFrames) / s.Rate, s.LevelDb);
    const std::string summary = orv::PrintableText(shownName) + line;
    if (toStdout) {
        std::fputs(summary.c_str(), stderr);
        return 0;
    }
    return PrintResult(summary, "the summary");
}

int Analyse(const Options& o)
{
    if (const auto problem =
            OnlyFor(o, "analyse", {"--smooth", "--json", "--a-weighting", "--reference", "--save"}))
        return Fail(*problem + " (see orv-measure --help)");
    if (o.args.size() != 3)
        return Fail("analyse takes the signal file and the recording (see orv-measure --help)");
    AnalysisOptions options;
    if (const auto problem = AnalysisOptionsOf(o, options))
        return Fail(*problem);
    const std::string& signalPath = o.args[1];
    const std::string& recordingPath = o.args[2];
    if (const SuiteRead suite = ReadSuiteFile(signalPath); suite.IsSuite) {
        if (!suite.Settings)
            return Fail(signalPath + ": " + suite.Error);
        return AnalyseSuiteCommand(*suite.Settings, recordingPath,
                                   SuiteOptions{options.AWeighting, options.Smoothing}, o.json);
    }
    const SignalRead signal = ReadSignalFile(signalPath);
    if (!signal.Settings)
        return Fail(signalPath + ": " + signal.Error);
    const AudioRead recording = ReadAudioFile(recordingPath);
    if (!recording.Data)
        return Fail(recordingPath + ": " + recording.Error);
    const AnalysisOutcome outcome = Analyse(*signal.Settings, *recording.Data, options);
    if (!outcome.Result)
        return Fail(recordingPath + ": " + outcome.Error);
    if (const std::optional<std::string> doubt = Implausible(*outcome.Result))
        return Fail(recordingPath + ": the result cannot be right: " + *doubt);
    const int saved = Save(o, *signal.Settings, options, *outcome.Result, "", "");
    return saved != 0 ? saved : Print(*outcome.Result, options, o.json);
}

// The signal and the run's recording as WAVE files in dir; empty when
// written, else why not.
std::string Keep(const std::string& dir, const SweepSettings& s, const Audio& recording)
{
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        return "cannot make " + dir + ": " + std::strerror(errno);
    const std::string signalPath = dir + "/signal.wav";
    if (const std::string error = WriteSignalFile(signalPath, s); !error.empty())
        return "cannot write " + signalPath + ": " + error;
    if (recording.Samples.empty())
        return {};
    const std::string recordingPath = dir + "/recording.wav";
    if (const std::string error = WriteRecordingFile(recordingPath, recording); !error.empty())
        return "cannot write " + recordingPath + ": " + error;
    return {};
}

// A device as run takes it: its id in the system service (or 0 in an ALSA
// service of its own PCM) and what it is claimed as, as the windows' device
// lists name it (empty for the default).
struct Chosen {
    int Id = -1;
    std::string Claim;
    bool OwnPcm = false;
    std::optional<MeasureDevice> Device;  // nothing for the default
};

// The device given names, the default when none is given; a name with a
// colon that no device has is an ALSA PCM of its own.
std::optional<Chosen> Choose(const std::vector<MeasureDevice>& devices,
                             const std::optional<std::string>& given, const std::string& kind,
                             std::string& problem)
{
    if (!given)
        return Chosen{};
    const DevicePick pick = PickDevice(devices, *given, kind);
    if (pick.Device)
        return Chosen{pick.Device->Id, pick.Device->Id == -1 ? std::string() : pick.Device->Description,
                      false, pick.Device};
    if (given->find(':') != std::string::npos)
        return Chosen{0, *given, true, MeasureDevice{*given, *given, 0, false, false}};
    problem = pick.Error;
    return std::nullopt;
}

// The devices the options name, opened through the system's services or an
// ALSA PCM of their own, and claimed for this measurement until it ends.
struct LiveDevices {
    std::unique_ptr<orv::WaveOutService> Out;
    std::unique_ptr<orv::WaveInService> In;
    int OutId = -1;  // -1 for the system's default
    int InId = -1;
    std::string OutName;  // as a person reads it
    std::string InName;
    DeviceClaim Claim;
    ServerGraph Graph;  // what the sound server tells of them
};

// Why the options name a device that is not there or is in use, if they do.
std::optional<std::string> ChooseDevices(const Options& o, LiveDevices& d)
{
    const std::optional<std::string> outName = Value(o, "--output");
    const std::optional<std::string> inName = Value(o, "--input");
    DeviceSources outputs = SystemDevices();
    DeviceSources inputs = outputs;
    orv::ListAlsaPcms(false, outputs.AlsaNames, outputs.AlsaDescriptions);
    orv::ListAlsaPcms(true, inputs.AlsaNames, inputs.AlsaDescriptions);
    std::string problem;
    const std::optional<Chosen> outChoice = Choose(MeasureOutputs(outputs), outName, "output", problem);
    if (!outChoice)
        return problem;
    const std::optional<Chosen> inChoice = Choose(MeasureInputs(inputs), inName, "input", problem);
    if (!inChoice)
        return problem;
    d.Out = outChoice->OwnPcm ? std::unique_ptr<orv::WaveOutService>(
                                    std::make_unique<orv::AlsaWaveOut>(std::vector<std::string>{*outName}))
                              : std::make_unique<orv::SystemWaveOut>();
    d.In = inChoice->OwnPcm ? std::unique_ptr<orv::WaveInService>(
                                  std::make_unique<orv::AlsaWaveIn>(std::vector<std::string>{*inName}))
                            : std::make_unique<orv::SystemWaveIn>();
    d.OutId = outChoice->Id;
    d.InId = inChoice->Id;
    d.OutName = outName.value_or("the system's default output");
    d.InName = inName.value_or("the system's default input");
    d.Graph = QueryGraph(outputs, outChoice->Device, inChoice->Device);
    const std::string what = "the measurement of orv-measure (process " + std::to_string(::getpid()) + ")";
    if (const auto problem = d.Claim.Claim({{"output", outChoice->Claim}, {"input", inChoice->Claim}}, what))
        return problem;
    if (outChoice->OwnPcm)
        return std::nullopt;
    return GeneratorPlayingInto(outChoice->Claim, d.Out->DeviceNames(), ::getpid());
}

int Devices(const Options& o, int argc, char** argv)
{
    if (const auto problem = OnlyFor(o, "devices", {}))
        return Fail(*problem + " (see orv-measure --help)");
    if (o.args.size() != 1)
        return Fail("devices takes no file (see orv-measure --help)");
    QCoreApplication app(argc, argv);
    DeviceSources outputs = SystemDevices();
    DeviceSources inputs = outputs;
    orv::ListAlsaPcms(false, outputs.AlsaNames, outputs.AlsaDescriptions);
    orv::ListAlsaPcms(true, inputs.AlsaNames, inputs.AlsaDescriptions);
    for (const MeasureDevice& d : MeasureOutputs(outputs))
        if (d.Listed)
            std::printf("output: %s\n", d.Shown().c_str());
    for (const MeasureDevice& d : MeasureInputs(inputs))
        if (d.Listed)
            std::printf("input: %s\n", d.Shown().c_str());
    return std::fflush(stdout) == 0 ? 0 : Fail(std::string("cannot write the list: ") + std::strerror(errno));
}

int Run(const Options& o, int argc, char** argv)
{
    std::vector<std::string> allowed = kSweepOptions;
    allowed.insert(allowed.end(), {"--smooth", "--json", "--a-weighting", "--output", "--input",
                                   "--reference", "--save", "--average", "--keep"});
    if (const auto problem = OnlyFor(o, "run", allowed))
        return Fail(*problem + " (see orv-measure --help)");
    if (o.args.size() != 1)
        return Fail("run takes no file (see orv-measure --help)");
    SweepSettings s;
    if (const auto problem = SweepOf(o, s))
        return Fail(*problem);
    AnalysisOptions options;
    if (const auto problem = AnalysisOptionsOf(o, options))
        return Fail(*problem);
    if (const auto problem = CheckOptions(s, options))
        return Fail(*problem);
    int sweeps = 1;
    if (const auto text = Value(o, "--average")) {
        const auto v = Number(*text);
        if (!v || *v != std::floor(*v) || *v < 1 || *v > kMaxSweeps)
            return Fail("--average " + *text + " is not a whole number from 1 to " +
                        std::to_string(kMaxSweeps));
        sweeps = static_cast<int>(*v);
    }

    QCoreApplication app(argc, argv);
    LiveDevices devices;
    if (const auto problem = ChooseDevices(o, devices))
        return Fail(*problem);
    const std::optional<std::string> keep = Value(o, "--keep");
    if (keep && keep->empty())
        return Fail("--keep needs a folder");

    RunSeries run(*devices.Out, devices.OutId, *devices.In, devices.InId, s, options, sweeps);
    bool interrupted = false;
    int status = 1;
    QObject::connect(&run, &RunSeries::Finished, &app, [&](const RunOutcome& outcome) {
        for (size_t i = 0; i < outcome.Repeats.size(); ++i)
            std::fprintf(stderr, "orv-measure: attempt %zu of %d measured again: %s\n", i + 1, kRunAttempts,
                         outcome.Repeats[i].c_str());
        const std::string kept = keep ? Keep(*keep, s, outcome.Recording) : std::string();
        if (outcome.Result && kept.empty()) {
            Analysis result = *outcome.Result;
            result.Devices = DevicesOf(devices.Graph, s.Channels);
            status = Save(o, s, options, result, devices.OutName, devices.InName);
            if (status == 0)
                status = Print(result, options, o.json);
        } else if (interrupted || outcome.Cancelled)
            status = Fail("interrupted; nothing was measured");
        else if (!outcome.Result)
            status = Fail(outcome.Error);
        if (!kept.empty())
            status = Fail(kept);
        QCoreApplication::exit(status);
    });
    if (::isatty(STDERR_FILENO) == 1)
        QObject::connect(&run, &RunSeries::Stage, &app, [](const QString& stage) {
            std::fprintf(stderr, "orv-measure: %s...\n", stage.toLocal8Bit().constData());
        });
    // A closed terminal ends the run as an interrupt does.
    QuitSignals quit;
    if (!quit.Watch([&] {
            interrupted = true;
            run.Cancel();
        }))
        return Fail(std::string("cannot watch for interrupts: ") + std::strerror(errno));
    run.Start();
    QCoreApplication::exec();
    return status;
}

// A figure of the monitor's line: JSON's null or the number, or the text's
// words.
std::string Figure(const std::optional<double>& v, const char* format, bool json)
{
    if (!v)
        return json ? "null" : "";
    char text[64];
    std::snprintf(text, sizeof text, format, *v);
    return text;
}

std::string MonitorLine(double seconds, const std::vector<orv::analyser::ToneReadout>& channels, bool json)
{
    std::string line;
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", seconds);
    if (json) {
        line = std::string("{\"time_s\": ") + time + ", \"channels\": [";
        for (size_t c = 0; c < channels.size(); ++c) {
            const auto& r = channels[c];
            line += (c ? ", " : "") + std::string("{\"frequency_hz\": ") +
                    Figure(r.FrequencyHz, "%.6f", true) +
                    ", \"level_dbfs\": " + Figure(r.LevelDbfs, "%.4f", true) +
                    ", \"thd_db\": " + Figure(r.ThdDb, "%.2f", true) +
                    ", \"thd_n_db\": " + Figure(r.ThdNDb, "%.2f", true) +
                    ", \"noise_dbfs\": " + Figure(r.NoiseDbfs, "%.2f", true) + "}";
        }
        return line + "]}\n";
    }
    line = std::string(time) + " s:";
    for (size_t c = 0; c < channels.size(); ++c) {
        const auto& r = channels[c];
        line += (c ? "; " : " ") + std::to_string(c + 1) + ": ";
        if (r.FrequencyHz) {
            line += Figure(r.FrequencyHz, "%.3f Hz", false) + ", " + Figure(r.LevelDbfs, "%.2f dBFS", false);
            if (r.ThdDb)
                line += ", THD " + Figure(r.ThdDb, "%.1f dB", false);
            line += ", THD+N " + Figure(r.ThdNDb, "%.1f dB", false);
        } else if (r.NoiseDbfs) {
            line += "noise " + Figure(r.NoiseDbfs, "%.1f dBFS", false);
        } else {
            line += "digital silence";
        }
    }
    return line + "\n";
}

int Monitor(const Options& o, int argc, char** argv)
{
    using namespace orv::analyser;
    if (const auto problem = OnlyFor(o, "monitor", {"--input", "--seconds", "--json"}))
        return Fail(*problem + " (see orv-measure --help)");
    if (o.args.size() != 1)
        return Fail("monitor takes no file (see orv-measure --help)");
    std::optional<double> seconds;
    if (const auto text = Value(o, "--seconds")) {
        seconds = Number(*text);
        if (!seconds || *seconds <= 0.0 || *seconds > 1e6)
            return Fail("--seconds " + *text + " is not a number above 0 and at most 1000000");
    }

    QCoreApplication app(argc, argv);
    const std::optional<std::string> given = Value(o, "--input");
    // The capture opens its device by the description the system lists.
    std::string name = kDefaultDevice;
    if (given) {
        DeviceSources inputs = SystemDevices();
        orv::ListAlsaPcms(true, inputs.AlsaNames, inputs.AlsaDescriptions);
        const DevicePick pick = PickDevice(MeasureInputs(inputs), *given, "input");
        if (!pick.Device)
            return Fail(pick.Error);
        if (pick.Device->Id != -1)
            name = pick.Device->Description;
    }
    const std::string shown = given ? "\"" + name + "\"" : "the default input";
    constexpr double kRate = 48000.0;
    constexpr int kChannels = 2;
    LiveSettings settings;
    settings.FftSize = kMinFftSize;
    // Buffers of 20 ms: a line's second ends with one.
    LiveCapture capture(OpenSystemInput(name), shown, kRate, kChannels, static_cast<size_t>(kRate / 50.0),
                        settings);
    capture.SetTimings(std::chrono::milliseconds(0), kRetryInterval, kStallLimit);

    int status = 0;
    bool recorded = false;
    uint64_t printed = 0;  // frames, at the last line
    const auto print = [&] {
        printed = capture.TotalFrames();
        std::vector<ToneReadout> channels;
        for (int c = 0; c < kChannels; ++c)
            channels.push_back(ReadTone(capture.Analysis().Latest(c, static_cast<size_t>(std::min<uint64_t>(
                                                                         static_cast<uint64_t>(kRate),
                                                                         capture.Analysis().HeardFrames()))),
                                        kRate));
        const std::string line = MonitorLine(static_cast<double>(printed) / kRate, channels, o.json);
        if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            status = Fail(std::string("cannot write the readings: ") + std::strerror(errno));
            QCoreApplication::exit(status);
        }
    };
    const auto end = [&] {
        if (!recorded)
            status = Fail("nothing was recorded from " + shown);
        else
            print();
        QCoreApplication::exit(status);
    };
    QObject::connect(&capture, &LiveCapture::StatusChanged, &app, [&](const QString& text, bool recording) {
        if (!recording && !recorded) {
            status = Fail("cannot record from " + shown + ": " + capture.OpenError());
            QCoreApplication::exit(status);
            return;
        }
        recorded = recorded || recording;
        if (recorded)
            std::fprintf(stderr, "orv-measure: %s\n", text.toLocal8Bit().constData());
    });
    QObject::connect(&capture, &LiveCapture::Received, &app, [&] {
        const uint64_t total = capture.TotalFrames();
        if (seconds && static_cast<double>(total) >= *seconds * kRate) {
            end();
            return;
        }
        if (total / static_cast<uint64_t>(kRate) > printed / static_cast<uint64_t>(kRate))
            print();
    });
    QuitSignals quit;
    if (!quit.Watch(end))
        return Fail(std::string("cannot watch for interrupts: ") + std::strerror(errno));
    QTimer::singleShot(0, &capture, &LiveCapture::Start);
    QCoreApplication::exec();
    return status;
}

int Report(const Options& o, int argc, char** argv)
{
    if (const auto problem = OnlyFor(
            o, "report", {"--output", "--input", "--rate", "--channels", "-o", "--repeat", "--a-weighting"}))
        return Fail(*problem + " (see orv-measure --help)");
    if (o.args.size() != 1)
        return Fail("report takes no file; name the report with -o (see orv-measure --help)");
    ReportRequest request;
    if (const auto problem = SuiteOf(o, request.Suite))
        return Fail(*problem);
    request.AWeighting = o.aWeighting;
    request.HtmlPath = Value(o, "-o").value_or(request.HtmlPath);
    if (request.HtmlPath.empty())
        return Fail("-o needs a file name");
    if (const auto repeat = Value(o, "--repeat")) {
        const auto v = Number(*repeat);
        if (!v || *v != std::floor(*v) || *v < 1 || *v > kMaxRepeat)
            return Fail("--repeat " + *repeat + " is not a whole number from 1 to " +
                        std::to_string(kMaxRepeat));
        request.Repeat = static_cast<int>(*v);
    }
    QCoreApplication app(argc, argv);
    LiveDevices devices;
    if (const auto problem = ChooseDevices(o, devices))
        return Fail(*problem);
    request.Output = devices.OutName;
    request.Input = devices.InName;
    request.Graph = devices.Graph;
    return ReportCommand(request, *devices.Out, devices.OutId, *devices.In, devices.InId);
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (const auto problem = Parse(argc, argv, o))
        return Fail(*problem + " (see orv-measure --help)");
    if (o.help)
        return orv::PrintAndExit("orv-measure", kUsage);
    if (o.version)
        return orv::PrintAndExit("orv-measure", "orv-measure (Orvana) " ORV_VERSION "\n");
    if (o.args.empty())
        return Fail(
            "no command: give signal, analyse, run, report, monitor or devices (see orv-measure --help)");
    if (o.args[0] == "signal")
        return Signal(o);
    if (o.args[0] == "analyse")
        return Analyse(o);
    if (o.args[0] == "run")
        return Run(o, argc, argv);
    if (o.args[0] == "monitor")
        return Monitor(o, argc, argv);
    if (o.args[0] == "devices")
        return Devices(o, argc, argv);
    if (o.args[0] == "report")
        return Report(o, argc, argv);
    return Fail("unknown command " + o.args[0] + " (see orv-measure --help)");
}
