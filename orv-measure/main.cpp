// orv-measure: the test signal as a file, and what a recording of it says
// about the device it passed through; or the whole measurement through the
// machine's own playback and recording devices.
#include <QCoreApplication>
#include <QSocketNotifier>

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
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "generator/audioin/AlsaWaveIn.h"
#include "generator/audioin/SystemWaveIn.h"
#include "generator/audioout/AlsaWaveOut.h"
#include "generator/audioout/PipeWireNodes.h"
#include "generator/audioout/SystemWaveOut.h"
#include "generator/loopback/DeviceClaim.h"
#include "generator/loopback/LoopbackRun.h"
#include "generator/loopback/MeasureDevices.h"
#include "measure/Analysis.h"
#include "measure/Report.h"
#include "measure/TestSignal.h"
#include "measure/WaveData.h"

namespace {

using namespace orv::measure;

constexpr const char* kUsage =
    "Usage: orv-measure signal OUT.wav [--rate R] [--from HZ] [--to HZ] [--length S]\n"
    "                   [--level DBFS] [--channels 1|2]\n"
    "       orv-measure analyse SIGNAL.wav RECORDING.wav [--json] [--smooth N]\n"
    "                   [--a-weighting]\n"
    "       orv-measure run [--output DEVICE] [--input DEVICE] [signal's options]\n"
    "                   [--json] [--smooth N] [--a-weighting] [--keep DIR]\n"
    "       orv-measure devices\n"
    "\n"
    "Measures a playback and recording chain, or any device between them, with an\n"
    "exponential sine sweep.\n"
    "\n"
    "signal writes the test signal as a 32-bit floating-point WAVE file: half a\n"
    "second of silence for the noise floor, a short timing marker, the sweep\n"
    "(with two channels, on the first and then on the second), and a second\n"
    "marker. Play it through the device and record the result from its start.\n"
    "  --rate R        sample rate in Hz, 8000 to 384000 (default 48000)\n"
    "  --from HZ       where the sweep starts (default 20)\n"
    "  --to HZ         where it ends, below half the rate (default 20000)\n"
    "  --length S      the sweep's length in seconds, 0.5 to 60 (default 5); the\n"
    "                  sweep's own length is close to it, so that its harmonics\n"
    "                  fall at fixed times\n"
    "  --level DBFS    its peak level, -60 to 0 (default -12)\n"
    "  --channels N    1, or 2 for one channel after the other (default 1)\n"
    "\n"
    "analyse reads the signal file and a recording of it (same rate, same number\n"
    "of channels; 8- to 32-bit PCM or floating point) and prints per channel the\n"
    "latency, the gain and polarity at 1 kHz, the frequency response, the 2nd to\n"
    "5th harmonics and the total harmonic distortion at 1 kHz, the noise floor\n"
    "and the clock drift between player and recorder; with two channels also\n"
    "their balance and phase at 1 kHz. The recording may start up to 5 s before\n"
    "the signal; the latency counts from its start.\n"
    "  --json          one JSON object instead of the summary\n"
    "  --smooth N      the response smoothed over 1/N octave, N from 1 to 48\n"
    "  --a-weighting   the noise floor A-weighted\n"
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
    "\n"
    "A run whose recording lost frames, whose output ran short, or whose result\n"
    "shows a drift no two clocks of one machine have (over 500 ppm) is measured\n"
    "again, up to 3 attempts in all; each repeat is said on standard error, and\n"
    "after the third the run fails with the reason. While it runs, its output and\n"
    "input belong to it: a second run on either of them is refused.\n"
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
    "a level check that fails, or an interrupt (Ctrl+C, SIGTERM).\n";

int Fail(const std::string& message)
{
    std::fprintf(stderr, "orv-measure: %s\n", message.c_str());
    return 1;
}

struct Options {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> values;  // option, value
    bool json = false;
    bool aWeighting = false;
    bool help = false;
    bool version = false;
};

const char* const kValued[] = {"--rate",     "--from",   "--to",     "--length", "--level",
                               "--channels", "--smooth", "--output", "--input", "--keep"};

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
        const std::pair<const char*, bool*> flags[] = {{"--json", &o.json}, {"--a-weighting", &o.aWeighting},
                                                       {"--help", &o.help}, {"-h", &o.help},
                                                       {"--version", &o.version}, {"-V", &o.version}};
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
std::optional<std::string> OnlyFor(const Options& o, const std::string& command, const std::vector<std::string>& allowed)
{
    for (const auto& [name, value] : o.values)
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            return name + " does not apply to " + command;
    const std::pair<bool, const char*> flags[] = {{o.json, "--json"}, {o.aWeighting, "--a-weighting"}};
    for (const auto& [set, name] : flags)
        if (set && std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            return std::string(name) + " does not apply to " + command;
    return std::nullopt;
}

const std::vector<std::string> kSweepOptions = {"--rate", "--from", "--to", "--length", "--level", "--channels"};

// The sweep the options ask for, checked.
std::optional<std::string> SweepOf(const Options& o, SweepSettings& s)
{
    for (const auto& [name, text] : o.values) {
        if (std::find(kSweepOptions.begin(), kSweepOptions.end(), name) == kSweepOptions.end())
            continue;
        const auto v = Number(text);
        const bool whole = v && *v == std::floor(*v) && std::fabs(*v) < 1e9;
        if (!v || ((name == "--rate" || name == "--channels") && !whole))
            return name + " " + text + " is not a" + (name == "--rate" || name == "--channels" ? " whole" : "") + " number";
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
    const std::string text = json ? JsonText(a, options) : SummaryText(a, options);
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : Fail(std::string("cannot write the result: ") + std::strerror(errno));
}

int Signal(const Options& o)
{
    if (const auto problem = OnlyFor(o, "signal", kSweepOptions))
        return Fail(*problem + " (see orv-measure --help)");
    if (o.args.size() != 2)
        return Fail("signal takes one output file (see orv-measure --help)");
    SweepSettings s;
    if (const auto problem = SweepOf(o, s))
        return Fail(*problem);
    const std::string& path = o.args[1];
    if (const std::string error = WriteSignalFile(path, s); !error.empty())
        return Fail("cannot write " + path + ": " + error);
    const SignalLayout l = LayoutOf(s);
    std::printf("%s: %d Hz, %d channel%s, %.2f s; sweep from %g Hz to %g Hz in %.3f s at %g dBFS\n", path.c_str(),
                static_cast<int>(s.Rate), static_cast<int>(s.Channels), s.Channels == 1 ? "" : "s",
                static_cast<double>(l.TotalFrames) / s.Rate, s.From, s.To,
                static_cast<double>(l.SweepFrames) / s.Rate, s.LevelDb);
    return 0;
}

int Analyse(const Options& o)
{
    if (const auto problem = OnlyFor(o, "analyse", {"--smooth", "--json", "--a-weighting"}))
        return Fail(*problem + " (see orv-measure --help)");
    if (o.args.size() != 3)
        return Fail("analyse takes the signal file and the recording (see orv-measure --help)");
    AnalysisOptions options;
    if (const auto problem = AnalysisOptionsOf(o, options))
        return Fail(*problem);
    const std::string& signalPath = o.args[1];
    const std::string& recordingPath = o.args[2];
    const SignalRead signal = ReadSignalFile(signalPath);
    if (!signal.Settings)
        return Fail(signalPath + ": " + signal.Error);
    const WaveRead recording = ReadWave(recordingPath);
    if (!recording.Data)
        return Fail(recordingPath + ": " + recording.Error);
    const AnalysisOutcome outcome = Analyse(*signal.Settings, *recording.Data, options);
    if (!outcome.Result)
        return Fail(recordingPath + ": " + outcome.Error);
    return Print(*outcome.Result, options, o.json);
}

// The signals that end a run reach the event loop through a pipe.
int gQuitPipe[2] = {-1, -1};

extern "C" void OnQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gQuitPipe[1], &byte, 1);
}

// What the system offers a measurement: asks PipeWire and ALSA.
DeviceSources SystemDevices()
{
    DeviceSources sources;
    std::vector<orv::PipeWireNode> nodes;
    if (orv::ListPipeWireNodes(nodes))
        sources.Nodes = std::move(nodes);
    return sources;
}

std::optional<std::string> Value(const Options& o, const std::string& option)
{
    for (const auto& [name, value] : o.values)
        if (name == option)
            return value;
    return std::nullopt;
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
};

// The device given names, the default when none is given; a name with a
// colon that no device has is an ALSA PCM of its own.
std::optional<Chosen> Choose(const std::vector<MeasureDevice>& devices, const std::optional<std::string>& given,
                             const std::string& kind, std::string& problem)
{
    if (!given)
        return Chosen{};
    const DevicePick pick = PickDevice(devices, *given, kind);
    if (pick.Device)
        return Chosen{pick.Device->Id, pick.Device->Id == -1 ? std::string() : pick.Device->Description, false};
    if (given->find(':') != std::string::npos)
        return Chosen{0, *given, true};
    problem = pick.Error;
    return std::nullopt;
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
    allowed.insert(allowed.end(), {"--smooth", "--json", "--a-weighting", "--output", "--input", "--keep"});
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

    QCoreApplication app(argc, argv);
    std::unique_ptr<orv::WaveOutService> out = std::make_unique<orv::SystemWaveOut>();
    std::unique_ptr<orv::WaveInService> in = std::make_unique<orv::SystemWaveIn>();
    const std::optional<std::string> outName = Value(o, "--output");
    const std::optional<std::string> inName = Value(o, "--input");
    DeviceSources outputs = SystemDevices();
    DeviceSources inputs = outputs;
    orv::ListAlsaPcms(false, outputs.AlsaNames, outputs.AlsaDescriptions);
    orv::ListAlsaPcms(true, inputs.AlsaNames, inputs.AlsaDescriptions);
    std::string problem;
    const std::optional<Chosen> outChoice = Choose(MeasureOutputs(outputs), outName, "output", problem);
    if (!outChoice)
        return Fail(problem);
    const std::optional<Chosen> inChoice = Choose(MeasureInputs(inputs), inName, "input", problem);
    if (!inChoice)
        return Fail(problem);
    if (outChoice->OwnPcm)
        out = std::make_unique<orv::AlsaWaveOut>(std::vector<std::string>{*outName});
    if (inChoice->OwnPcm)
        in = std::make_unique<orv::AlsaWaveIn>(std::vector<std::string>{*inName});
    // The devices belong to this run until the process ends.
    DeviceClaim claim;
    const std::string what = "the measurement of orv-measure (process " + std::to_string(::getpid()) + ")";
    if (const auto held = claim.Claim({{"output", outChoice->Claim}, {"input", inChoice->Claim}}, what))
        return Fail(*held);

    const std::optional<std::string> keep = Value(o, "--keep");
    if (keep && keep->empty())
        return Fail("--keep needs a folder");

    LoopbackRun run(*out, outChoice->Id, *in, inChoice->Id, s, options);
    bool interrupted = false;
    int status = 1;
    QObject::connect(&run, &LoopbackRun::Finished, &app, [&](const RunOutcome& outcome) {
        for (size_t i = 0; i < outcome.Repeats.size(); ++i)
            std::fprintf(stderr, "orv-measure: attempt %zu of %d measured again: %s\n", i + 1, kRunAttempts,
                         outcome.Repeats[i].c_str());
        const std::string kept = keep ? Keep(*keep, s, outcome.Recording) : std::string();
        if (outcome.Result && kept.empty())
            status = Print(*outcome.Result, options, o.json);
        else if (interrupted || outcome.Cancelled)
            status = Fail("interrupted; nothing was measured");
        else if (!outcome.Result)
            status = Fail(outcome.Error);
        if (!kept.empty())
            status = Fail(kept);
        QCoreApplication::exit(status);
    });
    if (::isatty(STDERR_FILENO) == 1)
        QObject::connect(&run, &LoopbackRun::Stage, &app, [](const QString& stage) {
            std::fprintf(stderr, "orv-measure: %s...\n", stage.toLocal8Bit().constData());
        });
    if (::pipe2(gQuitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return Fail(std::string("cannot watch for interrupts: ") + std::strerror(errno));
    QSocketNotifier quit(gQuitPipe[0], QSocketNotifier::Read);
    QObject::connect(&quit, &QSocketNotifier::activated, &app, [&] {
        char bytes[16];
        while (::read(gQuitPipe[0], bytes, sizeof bytes) > 0) {
        }
        interrupted = true;
        run.Cancel();
    });
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A closed terminal ends the run as an interrupt does.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    run.Start();
    QCoreApplication::exec();
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (const auto problem = Parse(argc, argv, o))
        return Fail(*problem + " (see orv-measure --help)");
    if (o.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (o.version) {
        std::puts("orv-measure (Orvana) " ORV_VERSION);
        return 0;
    }
    if (o.args.empty())
        return Fail("no command: give signal, analyse, run or devices (see orv-measure --help)");
    if (o.args[0] == "signal")
        return Signal(o);
    if (o.args[0] == "analyse")
        return Analyse(o);
    if (o.args[0] == "run")
        return Run(o, argc, argv);
    if (o.args[0] == "devices")
        return Devices(o, argc, argv);
    return Fail("unknown command " + o.args[0] + " (see orv-measure --help)");
}
