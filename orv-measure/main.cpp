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
#include "orv-measure/CalibrateCommand.h"
#include "orv-measure/LevelCommand.h"
#include "orv-measure/Messages.h"
#include "orv-measure/QuitSignals.h"
#include "orv-measure/SuiteCommands.h"
#include "orv-measure/TransferCommand.h"

namespace {

using namespace orv::measure;

// The text that --help prints; it states the same ranges and defaults that the commands below and
// the measuring code check, so a changed limit has to be changed here as well.
constexpr const char* kUsage =
    "Usage: orv-measure signal OUT.wav|- [--rate R] [--from HZ] [--to HZ] [--length S]\n"
    "                   [--level DBFS] [--channels 1|2]\n"
    "       orv-measure signal --suite OUT.wav|- [--rate R] [--channels 1|2]\n"
    "       orv-measure analyse SIGNAL.wav RECORDING.wav [--json] [--smooth N]\n"
    "                   [--a-weighting] [--reference HZ] [--save FILE]\n"
    "       orv-measure run [--output DEVICE] [--input DEVICE] [signal's options]\n"
    "                   [--json] [--smooth N] [--a-weighting] [--reference HZ]\n"
    "                   [--save FILE] [--average N] [--keep DIR]\n"
    "       orv-measure monitor [--input DEVICE] [--seconds S] [--json]\n"
    "       orv-measure report [--output DEVICE] [--input DEVICE] [--rate R]\n"
    "                   [--channels 1|2] [-o REPORT.html] [--repeat N] [--a-weighting]\n"
    "       orv-measure devices [--all]\n"
    "       orv-measure level FILE [--weighting A|C|Z] [--time fast|slow|impulse]\n"
    "                   [--bands 1|3|6|12|24] [--full-scale VALUE UNIT]\n"
    "                   [--mic-cal FILE] [--json]\n"
    "       orv-measure level --input DEVICE [--seconds S] [level's options]\n"
    "       orv-measure calibrate --input DEVICE --reference VALUE\n"
    "                   --unit dBSPL|dBu|dBV|V [--seconds S] [--json]\n"
    "       orv-measure calibrate --list [--json]\n"
    "       orv-measure calibrate --forget DEVICE\n"
    "       orv-measure transfer REFERENCE MEASURED [--fft N] [--average N]\n"
    "                   [--reference-channel N] [--channel N] [--json]\n"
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
    "(default: 48000 Hz, 2 channels). With - for OUT.wav it goes to standard\n"
    "output.\n"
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
    "error, linearity with its uncertainty, crosstalk and the path checks (see\n"
    "orv-measure(1) for their definitions); a figure whose signal lies below\n"
    "the noise, above the band or within the decay of the part before is\n"
    "withheld, with the reason and the most it can be.\n"
    "The JSON also holds the phase and the harmonics across the band\n"
    "(\"distortion\").\n"
    "  --json          one JSON object instead of the summary\n"
    "  --smooth N      the response smoothed over 1/N octave, N from 1 to 48\n"
    "  --a-weighting   the noise floor A-weighted\n"
    "  --reference HZ  where gain, harmonics, balance and phase are read, within\n"
    "                  the sweep (default 1000)\n"
    "  --save FILE     also keep the whole measurement as a JSON file that the\n"
    "                  Measure window opens and compares; never one of the files\n"
    "                  read, and checked before anything is measured\n"
    "Given a suite, analyse takes neither --reference nor --save.\n"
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
    "                  run fails; analyse reads them again. DIR and --save FILE\n"
    "                  are checked before anything plays\n"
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
    "20 Hz to 20 kHz, as the Analyser window reads them; or, when no tone stands\n"
    "out, the noise level; or, when two tones stand out together, both\n"
    "frequencies and levels. THD counts only the harmonics that stand 15 dB\n"
    "clear of the noise beside them; when none does, it reads \"below noise\"\n"
    "with the level it lies under. Levels are dBFS: a full-scale sine's level\n"
    "reads 0 dBFS, the noise level is the RMS against full scale 1.0. Digital\n"
    "silence has no figure. A channel whose signal changed within the second\n"
    "(its halves read another tone, level or noise level) has no figures but\n"
    "says so. A device that is lost (unplugged, its sink removed) is not replaced\n"
    "by another: standard error says so once, the line of each second says\n"
    "\"input lost\" until it returns, and standard error says when it is recorded\n"
    "again. Without --input the system's default input is recorded, whichever\n"
    "device that is at the time.\n"
    "  --input DEVICE  the recording device, a name as devices lists it, such as\n"
    "                  the monitor of a sink (default: the system's default)\n"
    "  --seconds S     stop after S seconds (default: run until Ctrl+C, SIGTERM\n"
    "                  or SIGHUP, which end it cleanly)\n"
    "  --json          one JSON object per line: time_s (the seconds recorded and\n"
    "                  those the input was lost), lost (true while it is, all\n"
    "                  figures null), and per channel in channels frequency_hz,\n"
    "                  level_dbfs, thd_db, thd_below_db (the bound of a THD below\n"
    "                  noise), thd_n_db, noise_dbfs and two_tones (frequency_hz\n"
    "                  and level_dbfs of each), null where a figure does not\n"
    "                  apply, and changed (true when the signal changed within\n"
    "                  the second, all figures null)\n"
    "\n"
    "report plays the suite through the devices as run does (after the same\n"
    "level check, at -1 dBFS), records and analyses it, and writes one HTML page\n"
    "that needs nothing else to be read: the devices, settings, date and\n"
    "version, the path checks as sentences, the figures with their definitions\n"
    "and plots; the JSON that analyse prints goes beside it (REPORT.json). Both\n"
    "places are checked before anything plays, and the two files are put in\n"
    "place together or not at all. Where PipeWire's channel mixer would raise\n"
    "the suite (one channel through a stereo sink and source: +3.01 dB), it\n"
    "plays lower by as much and says so; the page also names a server that\n"
    "resamples, as the rate its graph ran at tells.\n"
    "  -o REPORT.html  the page (default report.html)\n"
    "  --repeat N      N runs, 1 to 100; the page gives each figure's median and\n"
    "                  spread\n"
    "  --channels N    1 or 2 (default 2)\n"
    "\n"
    "level measures a sound file (WAVE, FLAC, AIFF, CAF, W64 and the rest) as a\n"
    "sound level meter of IEC 61672-1 does and prints per channel Leq, Lmax and\n"
    "Lmin (time-weighted), Lpeak (frequency-weighted), L10, L50 and L90 (the\n"
    "time-weighted levels exceeded 10, 50 and 90 % of the time) and SEL (Leq\n"
    "plus 10 log10 of the length in seconds). Levels are dBFS, a full-scale\n"
    "sine's level 0 dBFS (its Lpeak +3.01); digital silence has no figure.\n"
    "  --weighting W   frequency weighting A, C or Z (default A)\n"
    "  --time T        time weighting fast (125 ms), slow (1 s) or impulse (35 ms\n"
    "                  rise, 1.5 s decay) (default fast)\n"
    "  --bands N       also the Leq in each 1/N-octave band of IEC 61260-1, N 1,\n"
    "                  3, 6, 12 or 24, from 20 Hz to 20 kHz, with the frequency\n"
    "                  weighting (--weighting Z for plain bands)\n"
    "  --full-scale VALUE UNIT\n"
    "                  what a full-scale sine reads at the input: UNIT dBSPL\n"
    "                  (re 20 uPa), dBu (re 0.7746 V), dBV (re 1 V) or V (RMS);\n"
    "                  levels are then given in that unit\n"
    "  --mic-cal FILE  a microphone's calibration file, lines \"Hz dB [phase]\"\n"
    "                  rising in frequency, header lines skipped and shown; its\n"
    "                  response is taken out of every level and band\n"
    "  --json          one JSON object: weighting, time_weighting, unit and per\n"
    "                  channel in channels leq, lmax, lmin, lpeak, l10, l50, l90,\n"
    "                  sel and with --bands bands (nominal, hz, leq)\n"
    "  --input DEVICE  meter a recording device live (as monitor names it) instead\n"
    "                  of a file (without --bands): a line a second with the figures so far and the\n"
    "                  last second's Leq, and one at the end; Ctrl+C, SIGTERM or\n"
    "                  SIGHUP end it after that line. Recording starts with the\n"
    "                  first sound heard. Levels are in --full-scale's unit when\n"
    "                  given, else in that of the calibration kept for the device\n"
    "                  (see calibrate), else dBFS; a kept calibration that cannot\n"
    "                  be read is refused. With --json each line is the object\n"
    "                  above with time_s, final (true on the last line), per\n"
    "                  channel leq_1s, and calibration (device, date, reference,\n"
    "                  reference_hz, unit) when a kept one is used\n"
    "  --seconds S     end after S seconds recorded (default: on a signal)\n"
    "\n"
    "calibrate records a calibrator's tone (a sound calibrator's 94 or 114 dB SPL\n"
    "at 1 kHz, or a known voltage of 1 kHz at the input) from the input's first\n"
    "channel, after half a second to settle, and keeps the full scale it gives\n"
    "for that device in the settings (~/.config/Kelvane/Orvana.conf, group\n"
    "Calibration) with the reference, the level recorded and the date; level\n"
    "--input then reads in its unit. A tone off 1 kHz by more than 1 %, unsteady\n"
    "(0.2 dB), clipped, or less than 20 dB above everything else is refused and\n"
    "nothing is kept.\n"
    "  --input DEVICE  the device the calibrator is heard through, by name\n"
    "  --reference VALUE --unit dBSPL|dBu|dBV|V\n"
    "                  the calibrator's level\n"
    "  --seconds S     how long the tone is recorded, up to 60 (default 3)\n"
    "  --json          print the kept calibration as a JSON object (unit,\n"
    "                  full_scale, reference, reference_hz, measured_dbfs, device,\n"
    "                  date)\n"
    "  --list          print the kept calibrations, one a line (with --json, as\n"
    "                  objects); one that cannot be read is named on stderr\n"
    "  --forget DEVICE remove the device's kept calibration\n"
    "\n"
    "transfer compares two recordings of whatever played (pink noise, music):\n"
    "REFERENCE, the signal sent, and MEASURED, what came back (one rate; the\n"
    "forms analyse reads). It finds the delay between them (up to 2 s either\n"
    "way, to a small part of a sample) and the clocks' drift from the delay at\n"
    "the start, middle and end: a drift is followed, up to 1000 ppm; a delay\n"
    "that jumps is refused. It prints the transfer function H1 = Gxy/Gxx with\n"
    "the delay taken out and the coherence, from Hann-windowed blocks half\n"
    "overlapped, every 1/24 octave from 20 Hz (or two bins) to 20 kHz, each\n"
    "averaged over its 1/24 octave as complex values. A point where the\n"
    "reference carries too little (60 dB under its mean) has no figure; one\n"
    "whose coherence is too low for a figure within 0.1 dB is marked and left\n"
    "out of the coherent band.\n"
    "  --fft N         the block, a power of two from 256 to 262144 (default\n"
    "                  16384)\n"
    "  --average N     how many blocks are averaged, from the start: 0 for all\n"
    "                  (default), else at least 8\n"
    "  --reference-channel N\n"
    "                  the reference's channel, from 1 (default 1)\n"
    "  --channel N     the measurement's channel (default 1)\n"
    "  --json          one JSON object: delay_samples, delay_ms, drift_ppm (null\n"
    "                  when it cannot be told), points, a list of\n"
    "                  [hz, magnitude_db, phase_deg, coherence] (null where the\n"
    "                  reference is too weak), marks (per point null,\n"
    "                  \"low_reference\" or \"low_coherence\") and more; see\n"
    "                  orv-measure(1)\n"
    "\n"
    "devices lists the playback and recording devices, one per line, as\n"
    "\"output: DESCRIPTION (NAME)\" and \"input: DESCRIPTION (NAME)\": PipeWire's\n"
    "sinks, sources and sinks' monitors with their node names when a PipeWire\n"
    "daemon answers, otherwise ALSA's default and its cards' devices (plughw:) with\n"
    "their PCM names. ALSA's plug-ins and other routes to the same devices (null,\n"
    "rate converters, hw:, dmix:, sysdefault: and the like) are left out; they are\n"
    "still taken by name. A PipeWire daemon that does not answer (stopped or\n"
    "frozen) is said on stderr, and run, report and monitor then refuse the\n"
    "default device. Control characters in a name show as escapes (\\e, \\n,\n"
    "\\xNN).\n"
    "  --all           list ALSA's plug-ins and routes too\n"
    "\n"
    "  -h, --help      this text\n"
    "  -V, --version   the version\n"
    "\n"
    "--option=value works as well as --option value.\n"
    "Exit status: 0 when done; 1 after a wrong command line, a file that cannot\n"
    "be read or written (standard output too, as a closed pipe), a recording\n"
    "that gives no result, a device that fails, a level check that fails, or an\n"
    "interrupt (Ctrl+C, SIGTERM) of anything but monitor and level --input; these\n"
    "fail when their input cannot be opened at its start or nothing was recorded.\n";

// The command line parsed: args holds the words that are not options, in order, with args[0] the
// command; the booleans are the flags.
struct Options {
    std::vector<std::string> args;
    // In the order given, each name at most once, since Parse refuses repeats; --full-scale is
    // kept as "VALUE UNIT" joined by one space.
    std::vector<std::pair<std::string, std::string>> values;  // option, value
    bool json = false;
    bool aWeighting = false;
    bool suite = false;
    bool all = false;
    bool list = false;
    bool help = false;
    bool version = false;
};

// --full-scale takes a value and a unit, kept as "VALUE UNIT".
const char* const kTwoValued[] = {"--full-scale"};

// The options that take one value. A name found neither here, in kTwoValued nor among the flags is
// refused as unknown. --reference means a frequency to analyse and run but a calibrator's level to
// calibrate; each command reads it its own way.
const char* const kValued[] = {"--rate",      "--from",
                               "--to",        "--length",
                               "--level",     "--channels",
                               "--smooth",    "--output",
                               "--input",     "-o",
                               "--repeat",    "--reference",
                               "--save",      "--average",
                               "--keep",      "--seconds",
                               "--weighting", "--time",
                               "--bands",     "--mic-cal",
                               "--fft",       "--reference-channel",
                               "--channel",   "--unit",
                               "--forget"};

// Sorts argv into Options and returns the first problem found, or nothing. A name is taken from
// before the first '=', so "--save=a=b.json" gives --save the value "a=b.json".
std::optional<std::string> Parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" is kept as a word, so signal can take it for standard output. A value after a
        // valued option is taken below through ++i without this test, so "--level -12" works,
        // while a stray "-12" is an unknown option.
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
            // Only values are searched for a repeat; a repeated flag just sets its field again.
            for (const auto& [given, value] : o.values)
                if (given == name)
                    return name + " is given twice";
            // Without '=' the value is the next word, which must exist.
            if (!attached && i + 1 >= argc)
                return name + " needs a value";
            // An attached value may be empty ("--save="); the commands that read it refuse that
            // themselves.
            o.values.emplace_back(name, attached ? arg.substr(equals + 1) : std::string(argv[++i]));
            known = true;
        }
        for (const char* v : kTwoValued) {
            if (name != v)
                continue;
            for (const auto& [given, value] : o.values)
                if (given == name)
                    return name + " is given twice";
            // The attached form needs one word after it (the unit), the separate form two:
            // "--full-scale=94 dBSPL" and "--full-scale 94 dBSPL" both give "94 dBSPL".
            if (i + (attached ? 1 : 2) >= argc)
                return name + " needs a value and a unit";
            const std::string value = attached ? arg.substr(equals + 1) : std::string(argv[++i]);
            o.values.emplace_back(name, value + " " + argv[++i]);
            known = true;
        }
        // Each flag sets one field; -h and --help share one, as do -V and --version.
        const std::pair<const char*, bool*> flags[] = {
            {"--json", &o.json},   {"--a-weighting", &o.aWeighting},
            {"--suite", &o.suite}, {"--all", &o.all},
            {"--list", &o.list},   {"--help", &o.help},
            {"-h", &o.help},       {"--version", &o.version},
            {"-V", &o.version}};
        for (const auto& [flag, field] : flags) {
            if (name != flag)
                continue;
            // A flag with '=' attached, such as --json=1, is refused rather than read.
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

// The text must be a finite number to its last character: "12Hz" stops at 'H' and is refused, as
// are "inf", "nan" and a value that overflows, which sets errno.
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
    // A valued option outside the command's list is refused by name.
    for (const auto& [name, value] : o.values)
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            return name + " does not apply to " + command;
    // --help and --version are left out because main answers them before any command is looked at.
    const std::pair<bool, const char*> flags[] = {{o.json, "--json"},
                                                  {o.aWeighting, "--a-weighting"},
                                                  {o.suite, "--suite"},
                                                  {o.all, "--all"},
                                                  {o.list, "--list"}};
    for (const auto& [set, name] : flags)
        if (set && std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            return std::string(name) + " does not apply to " + command;
    return std::nullopt;
}

// Also what run takes besides its own options.
const std::vector<std::string> kSweepOptions = {"--rate",   "--from",  "--to",
                                                "--length", "--level", "--channels"};

// The sweep the options ask for, checked.
std::optional<std::string> SweepOf(const Options& o, SweepSettings& s)
{
    // Options that are not sweep options are skipped here; each given one replaces the default in
    // s, and CheckSettings judges the ranges afterwards.
    for (const auto& [name, text] : o.values) {
        if (std::find(kSweepOptions.begin(), kSweepOptions.end(), name) == kSweepOptions.end())
            continue;
        const auto v = Number(text);
        // Whole means integral and below 10^9, so the cast to int32_t keeps the value: "--rate
        // 4e4" gives 40000, "--rate 48000.5" is refused.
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

// Fills the analysis options from --a-weighting, --reference and --smooth; whether the reference
// lies within the sweep is not checked here.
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
        // After --reference the name cannot be --smooth, so it is skipped too, as are all other
        // options.
        if (name != "--smooth")
            continue;
        const auto v = Number(text);
        // Smoothing is 1/N octave, with N a whole number from 1 to 48.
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

// The value of an option; since Parse refuses repeats, it is the only one.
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
    // No --save is not an error; the status is 0 and nothing is written.
    const std::optional<std::string> path = Value(o, "--save");
    if (!path)
        return 0;
    SavedMeasurement m;
    // The saved measurement is named after the file without folder or ending: "/tmp/room.json" is
    // named "room".
    m.Name = std::filesystem::path(*path).stem().string();
    m.OutputDevice = output;
    m.InputDevice = input;
    m.Date = UtcNow();
    m.Program = ORV_VERSION;
    m.Settings = s;
    m.Options = options;
    m.Result = a;
    const std::string error = WriteSaved(*path, m);
    // WriteSaved reports success with an empty error text.
    return error.empty() ? 0 : Fail("cannot write " + *path + ": " + error);
}

// Why --save cannot write where it says, if it cannot; checked before
// anything is measured. `taken` are the files the command reads or writes
// besides, each with what it is, which the saved file must not replace.
std::optional<std::string> SaveProblem(const Options& o,
                                       const std::vector<std::pair<std::string, std::string>>& taken)
{
    // An absent --save has no problem; an empty one ("--save=") does.
    const std::optional<std::string> path = Value(o, "--save");
    if (!path)
        return std::nullopt;
    if (path->empty())
        return "--save needs a file name";
    // Each taken file is compared as a file, not as a name, so another path to the same file is
    // refused too: "--save x.wav is the recording x.wav; give another file".
    for (const auto& [what, other] : taken)
        if (orv::SameFile(*path, other))
            return "--save " + *path + " is " + what + " " + other + "; give another file";
    if (const orv::FileResult r = orv::CheckReplaceable(*path); !r.Ok)
        return "cannot write " + *path + ": " + r.ErrorText;
    return std::nullopt;
}

// Writes the test signal or, with --suite, the suite, and reports what it holds. The suite accepts
// only --rate and --channels; the sweep accepts kSweepOptions.
int Signal(const Options& o)
{
    // --suite is listed so that the flag that chose this list passes OnlyFor.
    const std::vector<std::string> suiteOptions = {"--rate", "--channels", "--suite"};
    if (const auto problem =
            OnlyFor(o, o.suite ? "signal --suite" : "signal", o.suite ? suiteOptions : kSweepOptions))
        return Fail(*problem + " (see orv-measure --help)");
    // One path after the command word: a file name, or "-" for standard output.
    if (o.args.size() != 2)
        return Fail("signal takes one output file (see orv-measure --help)");
    if (o.suite) {
        SuiteSettings suite;
        if (const auto problem = SuiteOf(o, suite))
            return Fail(*problem);
        // The suite's file and its summary are both left to WriteSuiteCommand.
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
        // The whole file is built in memory first, so a failure to build it leaves standard output
        // untouched.
        std::string bytes;
        if (const std::string error = SignalFileBytes(s, bytes); !error.empty())
            return Fail("cannot write " + shownName + ": " + error);
        if (const int status = WriteStandardOutput(bytes); status != 0)
            return status;
    } else if (const std::string error = WriteSignalFile(path, s); !error.empty()) {
        return Fail("cannot write " + path + ": " + error);
    }
    // The lengths shown are frame counts over the rate: 240000 sweep frames at 48000 Hz read 5.000
    // s.
    const SignalLayout l = LayoutOf(s);
    // snprintf cuts a longer line to the buffer rather than overrunning it.
    char line[256];
    std::snprintf(line, sizeof line,
                  ": %d Hz, %d channel%s, %.2f s; sweep from %g Hz to %g Hz in %.3f s at %g dBFS\n",
                  static_cast<int>(s.Rate), static_cast<int>(s.Channels), s.Channels == 1 ? "" : "s",
                  static_cast<double>(l.TotalFrames) / s.Rate, s.From, s.To,
                  static_cast<double>(l.SweepFrames) / s.Rate, s.LevelDb);
    // Control characters in the file name are escaped before it is shown.
    const std::string summary = orv::PrintableText(shownName) + line;
    if (toStdout) {
        // Standard output carries the WAVE bytes, so the summary goes to standard error, where it
        // cannot mix into the file.
        std::fputs(summary.c_str(), stderr);
        return 0;
    }
    return PrintResult(summary, "the summary");
}

// Analyses a recording against the signal file. A suite is recognised from the signal file and
// handed to AnalyseSuiteCommand; a sweep is read, analysed, checked for plausibility, saved if
// asked and printed.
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
    // IsSuite says the file is a suite even when its settings could not be read; then Settings is
    // empty and Error says why.
    if (const SuiteRead suite = ReadSuiteFile(signalPath); suite.IsSuite) {
        if (!suite.Settings)
            return Fail(signalPath + ": " + suite.Error);
        // OnlyFor allowed both options for analyse, so they are refused here once the file turns
        // out to be a suite.
        for (const char* option : {"--save", "--reference"})
            if (Value(o, option))
                return Fail(std::string(option) +
                            " does not apply to the analysis of a suite (see orv-measure --help)");
        return AnalyseSuiteCommand(*suite.Settings, recordingPath,
                                   SuiteOptions{options.AWeighting, options.Smoothing}, o.json);
    }
    // --save is checked before anything is read, and must not name the signal or the recording.
    if (const auto problem = SaveProblem(o, {{"the signal", signalPath}, {"the recording", recordingPath}}))
        return Fail(*problem);
    const SignalRead signal = ReadSignalFile(signalPath);
    if (!signal.Settings)
        return Fail(signalPath + ": " + signal.Error);
    const AudioRead recording = ReadAudioFile(recordingPath);
    if (!recording.Data)
        return Fail(recordingPath + ": " + recording.Error);
    // This calls the analysis taking settings, recording and options, not this function, which
    // takes only Options.
    const AnalysisOutcome outcome = Analyse(*signal.Settings, *recording.Data, options);
    if (!outcome.Result)
        return Fail(recordingPath + ": " + outcome.Error);
    // A result that came out but fails the plausibility check is refused rather than printed.
    if (const std::optional<std::string> doubt = Implausible(*outcome.Result))
        return Fail(recordingPath + ": the result cannot be right: " + *doubt);
    // A file analysis has no devices, so both names are empty; a failed save ends the command
    // before anything is printed.
    const int saved = Save(o, *signal.Settings, options, *outcome.Result, "", "");
    return saved != 0 ? saved : Print(*outcome.Result, options, o.json);
}

// The file name joined to the folder: "out" and "signal.wav" give "out/signal.wav".
std::string KeptPath(const std::string& dir, const char* name)
{
    return (std::filesystem::path(dir) / name).string();
}

// The signal and the run's recording as WAVE files in dir; empty when
// written, else why not.
std::string Keep(const std::string& dir, const SweepSettings& s, const Audio& recording)
{
    // mkdir makes only the last folder of the path; one that already exists is used as it is.
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        return "cannot make " + dir + ": " + std::strerror(errno);
    const std::string signalPath = KeptPath(dir, "signal.wav");
    // The signal is written even when nothing was recorded, so a failed run still leaves it.
    if (const std::string error = WriteSignalFile(signalPath, s); !error.empty())
        return "cannot write " + signalPath + ": " + error;
    // Without recorded samples no recording.wav is written, and that is not an error.
    if (recording.Samples.empty())
        return {};
    const std::string recordingPath = KeptPath(dir, "recording.wav");
    if (const std::string error = WriteRecordingFile(recordingPath, recording); !error.empty())
        return "cannot write " + recordingPath + ": " + error;
    return {};
}

// Why Keep could not write into dir, if it could not; checked before
// anything is measured.
std::optional<std::string> KeepProblem(const std::string& dir)
{
    // Reports whether the folder could be made or used and whether both files in it could be
    // replaced, before anything plays.
    if (dir.empty())
        return "--keep needs a folder";
    struct stat st {};
    // stat failing for any reason but a missing path is a problem in itself.
    if (::stat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return "cannot make " + dir + ": " + std::strerror(errno);
        // A missing folder is made: the folder it goes in must take it.
        std::string bare = dir;
        // Trailing slashes are dropped so that "out/" is checked as "out"; the loop stops at one
        // character, so "/" stays as it is.
        while (bare.size() > 1 && bare.back() == '/')
            bare.pop_back();
        if (const orv::FileResult r = orv::CheckReplaceable(bare); !r.Ok)
            return "cannot make " + dir + ": " + r.ErrorText;
        return std::nullopt;
    }
    // A path that exists must be a folder.
    if (!S_ISDIR(st.st_mode))
        return "--keep " + dir + " is not a folder";
    // Both files Keep writes must be replaceable in an existing folder.
    for (const char* name : {"signal.wav", "recording.wav"})
        if (const orv::FileResult r = orv::CheckReplaceable(KeptPath(dir, name)); !r.Ok)
            return "cannot write " + KeptPath(dir, name) + ": " + r.ErrorText;
    return std::nullopt;
}

// A device as run takes it: its id in the system service (or 0 in an ALSA
// service of its own PCM) and what it is claimed as, as the windows' device
// lists name it (empty for the default).
struct Chosen {
    // -1 is the system's default.
    int Id = -1;
    std::string Claim;
    // True when the device is opened through an ALSA service of its own rather than the system
    // service.
    bool OwnPcm = false;
    std::optional<MeasureDevice> Device;  // nothing for the default
};

// The device given names, the default when none is given; a name with a
// colon that no device has is an ALSA PCM of its own.
std::optional<Chosen> Choose(const std::vector<MeasureDevice>& devices,
                             const std::optional<std::string>& given, const std::string& kind,
                             std::string& problem)
{
    // No name given chooses the default: Id -1, an empty claim and no device.
    if (!given)
        return Chosen{};
    const DevicePick pick = PickDevice(devices, *given, kind);
    if (pick.Device)
        return Chosen{pick.Device->Id, pick.Device->Id == -1 ? std::string() : pick.Device->Description,
                      false, pick.Device};
    // A name with a colon that no listed device has, such as "hw:1,0", is opened as its own ALSA
    // PCM with Id 0 in that service.
    if (given->find(':') != std::string::npos)
        return Chosen{0, *given, true, MeasureDevice{*given, *given, 0, false, false}};
    // Any other name that PickDevice does not find is refused with its reason.
    problem = pick.Error;
    return std::nullopt;
}

// The devices the options name, opened through the system's services or an
// ALSA PCM of their own, and claimed for this measurement until it ends.
struct LiveDevices {
    // The playback service, either the system's or an ALSA one holding only the chosen PCM.
    std::unique_ptr<orv::WaveOutService> Out;
    std::unique_ptr<orv::WaveInService> In;
    int OutId = -1;  // -1 for the system's default
    int InId = -1;
    std::string OutName;  // as a person reads it
    std::string InName;
    // The claim taken for both devices is held by this member.
    DeviceClaim Claim;
    ServerGraph Graph;  // what the sound server tells of them
};

// Why the options name a device that is not there or is in use, if they do.
std::optional<std::string> ChooseDevices(const Options& o, LiveDevices& d)
{
    // Picks both devices by their options, opens their services, reads the server's graph and
    // claims them; returns why not, if it cannot.
    const std::optional<std::string> outName = Value(o, "--output");
    const std::optional<std::string> inName = Value(o, "--input");
    DeviceSources outputs = SystemDevices();
    // The inputs start as a copy of the system list, so each side gets only the ALSA PCMs of its
    // own direction.
    DeviceSources inputs = outputs;
    orv::ListAlsaPcms(false, outputs.AlsaNames, outputs.AlsaDescriptions);
    orv::ListAlsaPcms(true, inputs.AlsaNames, inputs.AlsaDescriptions);
    std::string problem;
    std::optional<Chosen> outChoice = Choose(MeasureOutputs(outputs), outName, "output", problem);
    if (!outChoice)
        return problem;
    std::optional<Chosen> inChoice = Choose(MeasureInputs(inputs), inName, "input", problem);
    if (!inChoice)
        return problem;
    // The default reaches the frozen daemon through ALSA too; ALSA's devices
    // named are opened as PCMs of their own, numbered apart from a daemon
    // that may wake up meanwhile.
    if (outputs.Daemon == orv::PipeWireDaemon::Silent) {
        // With a silent daemon neither side may be the default; each named device is opened as its
        // own PCM with Id 0.
        for (Chosen* c : {&*outChoice, &*inChoice}) {
            if (!c->Device || c->Device->Id < 0)
                return std::string(kSilentDaemon) +
                       "; give ALSA devices with --output and --input to measure without it";
            c->Id = 0;
            c->OwnPcm = true;
        }
    }
    // An own PCM gets an ALSA service that lists only that PCM, which is why its Id is 0.
    d.Out = outChoice->OwnPcm ? std::unique_ptr<orv::WaveOutService>(std::make_unique<orv::AlsaWaveOut>(
                                    std::vector<std::string>{outChoice->Device->Name}))
                              : std::make_unique<orv::SystemWaveOut>();
    d.In = inChoice->OwnPcm ? std::unique_ptr<orv::WaveInService>(std::make_unique<orv::AlsaWaveIn>(
                                  std::vector<std::string>{inChoice->Device->Name}))
                            : std::make_unique<orv::SystemWaveIn>();
    d.OutId = outChoice->Id;
    d.InId = inChoice->Id;
    // The names shown are the ones given on the command line, or words for the defaults.
    d.OutName = outName.value_or("the system's default output");
    d.InName = inName.value_or("the system's default input");
    d.Graph = QueryGraph(outputs, outChoice->Device, inChoice->Device);
    // The process id tells another run which process holds the devices.
    const std::string what = "the measurement of orv-measure (process " + std::to_string(::getpid()) + ")";
    // The claim is taken for both devices at once; either being held by another refuses the run.
    if (const auto problem = d.Claim.Claim({{"output", outChoice->Claim}, {"input", inChoice->Claim}}, what))
        return problem;
    // An own PCM is not checked against a generator playing into the device.
    if (outChoice->OwnPcm)
        return std::nullopt;
    // Whatever GeneratorPlayingInto reports about this output becomes the problem returned.
    return GeneratorPlayingInto(outChoice->Claim, d.Out->DeviceNames(), ::getpid());
}

// Lists the devices as the other commands pick them, with --all adding ALSA's plug-ins and routes.
int Devices(const Options& o, int argc, char** argv)
{
    if (const auto problem = OnlyFor(o, "devices", {"--all"}))
        return Fail(*problem + " (see orv-measure --help)");
    if (o.args.size() != 1)
        return Fail("devices takes no file (see orv-measure --help)");
    // The application object exists before the devices are asked for.
    QCoreApplication app(argc, argv);
    DeviceSources outputs = SystemDevices();
    DeviceSources inputs = outputs;
    orv::ListAlsaPcms(false, outputs.AlsaNames, outputs.AlsaDescriptions);
    orv::ListAlsaPcms(true, inputs.AlsaNames, inputs.AlsaDescriptions);
    // A silent daemon is only noted here; the list is still printed, from ALSA.
    if (outputs.Daemon == orv::PipeWireDaemon::Silent)
        Note(std::string(kSilentDaemon) + "; listing ALSA's devices instead");
    return PrintResult(DeviceListText(outputs, inputs, o.all), "the list");
}

// Measures a sweep through live devices. Every option, --keep and --save are checked before the
// application starts and any device is opened, so a bad command line plays nothing; the result
// then arrives through RunSeries's Finished signal inside the event loop.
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
    // CheckOptions judges the analysis options against the sweep itself.
    if (const auto problem = CheckOptions(s, options))
        return Fail(*problem);
    int sweeps = 1;
    if (const auto text = Value(o, "--average")) {
        const auto v = Number(*text);
        // --average must be a whole number from 1 to kMaxSweeps.
        if (!v || *v != std::floor(*v) || *v < 1 || *v > kMaxSweeps)
            return Fail("--average " + *text + " is not a whole number from 1 to " +
                        std::to_string(kMaxSweeps));
        sweeps = static_cast<int>(*v);
    }
    const std::optional<std::string> keep = Value(o, "--keep");
    if (keep)
        if (const auto problem = KeepProblem(*keep))
            return Fail(*problem);
    // --save is checked against the folder and both files --keep will write, so it cannot replace
    // any of them.
    std::vector<std::pair<std::string, std::string>> kept;
    if (keep)
        kept = {{"--keep's folder", *keep},
                {"--keep's signal", KeptPath(*keep, "signal.wav")},
                {"--keep's recording", KeptPath(*keep, "recording.wav")}};
    if (const auto problem = SaveProblem(o, kept))
        return Fail(*problem);

    QCoreApplication app(argc, argv);
    LiveDevices devices;
    if (const auto problem = ChooseDevices(o, devices))
        return Fail(*problem);

    // RunSeries plays and records sweeps times and reports once through Finished.
    RunSeries run(*devices.Out, devices.OutId, *devices.In, devices.InId, s, options, sweeps);
    bool interrupted = false;
    // Stays 1 unless Finished sets it.
    int status = 1;
    // Says each repeated attempt, keeps the files if asked, then saves and prints the result or
    // says why there is none, and ends the event loop with the status.
    QObject::connect(&run, &RunSeries::Finished, &app, [&](const RunOutcome& outcome) {
        // Each repeat is reported with its attempt number out of kRunAttempts and its reason.
        for (size_t i = 0; i < outcome.Repeats.size(); ++i)
            std::fprintf(stderr, "orv-measure: attempt %zu of %d measured again: %s\n", i + 1, kRunAttempts,
                         orv::PrintableText(outcome.Repeats[i]).c_str());
        // Keep runs whether or not the run gave a result, so the files exist for a failed run too.
        const std::string kept = keep ? Keep(*keep, s, outcome.Recording) : std::string();
        // A result is saved and printed only when keeping the files, if asked, succeeded.
        if (outcome.Result && kept.empty()) {
            Analysis result = *outcome.Result;
            // The devices are added from the server's graph, for the channels the sweep used.
            result.Devices = DevicesOf(devices.Graph, s.Channels);
            // The save comes first, and the result is printed only when it worked.
            status = Save(o, s, options, result, devices.OutName, devices.InName);
            if (status == 0)
                status = Print(result, options, o.json);
        } else if (interrupted || outcome.Cancelled)
            status = Fail("interrupted; nothing was measured");
        else if (!outcome.Result)
            status = Fail(outcome.Error);
        // When keeping the files failed, that failure is reported and sets the status.
        if (!kept.empty())
            status = Fail(kept);
        QCoreApplication::exit(status);
    });
    // Progress lines appear only when standard error is a terminal, so a log or pipe does not
    // receive them.
    if (::isatty(STDERR_FILENO) == 1)
        QObject::connect(&run, &RunSeries::Stage, &app, [](const QString& stage) {
            std::fprintf(stderr, "orv-measure: %s...\n", stage.toLocal8Bit().constData());
        });
    // A closed terminal ends the run as an interrupt does.
    QuitSignals quit;
    // An interrupt cancels the run; Finished then reports it and ends the loop.
    if (!quit.Watch([&] {
            interrupted = true;
            run.Cancel();
        }))
        return Fail(std::string("cannot watch for interrupts: ") + std::strerror(errno));
    // Start is called before the loop, but its signals are handled once exec runs.
    run.Start();
    QCoreApplication::exec();
    return status;
}

// A figure of the monitor's line: JSON's null or the number, or the text's
// words.
std::string Figure(const std::optional<double>& v, const char* format, bool json)
{
    // A missing figure is JSON's null, or nothing in the text line.
    if (!v)
        return json ? "null" : "";
    char text[64];
    std::snprintf(text, sizeof text, format, *v);
    return text;
}

// A lost input's line has no figures, nor has a channel whose signal
// changed within the second.
std::string MonitorLine(double seconds, const std::vector<orv::analyser::SteadyReadout>& channels, bool lost,
                        bool json)
{
    // Builds one line of monitor output, in JSON or as text, for the given time and channels.
    std::string line;
    char time[32];
    // The time is shown to the millisecond.
    std::snprintf(time, sizeof time, "%.3f", seconds);
    if (json) {
        line = std::string("{\"time_s\": ") + time + ", \"lost\": " + (lost ? "true" : "false") +
               ", \"channels\": [";
        for (size_t c = 0; c < channels.size(); ++c) {
            // A channel that changed is written with an empty readout, so every figure is null and
            // only changed is true.
            const auto& r = channels[c].Changed ? orv::analyser::ToneReadout() : channels[c].Tone;
            std::string two = "null";
            if (r.TwoTones) {
                two = "[";
                // two is "[" alone before the first tone (size 1), so only later tones get a comma
                // before them.
                for (const auto& t : *r.TwoTones)
                    two += std::string(two.size() > 1 ? ", " : "") +
                           "{\"frequency_hz\": " + Figure(t.Hz, "%.6f", true) +
                           ", \"level_dbfs\": " + Figure(t.LevelDbfs, "%.4f", true) + "}";
                two += "]";
            }
            line += (c ? ", " : "") + std::string("{\"frequency_hz\": ") +
                    Figure(r.FrequencyHz, "%.6f", true) +
                    ", \"level_dbfs\": " + Figure(r.LevelDbfs, "%.4f", true) +
                    ", \"thd_db\": " + Figure(r.ThdDb, "%.2f", true) +
                    ", \"thd_below_db\": " + Figure(r.ThdBoundDb, "%.2f", true) +
                    ", \"thd_n_db\": " + Figure(r.ThdNDb, "%.2f", true) +
                    ", \"noise_dbfs\": " + Figure(r.NoiseDbfs, "%.2f", true) + ", \"two_tones\": " + two +
                    ", \"changed\": " + (channels[c].Changed ? "true" : "false") + "}";
        }
        return line + "]}\n";
    }
    line = std::string(time) + " s:";
    // A lost input's text line names no channels.
    if (lost)
        return line + " input lost\n";
    for (size_t c = 0; c < channels.size(); ++c) {
        // The text shows, in this order of choice, a change, a tone, two tones, the noise level or
        // digital silence.
        const auto& r = channels[c].Tone;
        line += (c ? "; " : " ") + std::to_string(c + 1) + ": ";
        if (channels[c].Changed) {
            line += "the signal changed within the second";
        } else if (r.FrequencyHz) {
            line += Figure(r.FrequencyHz, "%.3f Hz", false) + ", " + Figure(r.LevelDbfs, "%.2f dBFS", false);
            // THD is shown as a figure, or as the bound it lies under, or not at all.
            if (r.ThdDb)
                line += ", THD " + Figure(r.ThdDb, "%.1f dB", false);
            else if (r.ThdBoundDb)
                line += ", THD below noise (under " + Figure(r.ThdBoundDb, "%.1f dB", false) + ")";
            line += ", THD+N " + Figure(r.ThdNDb, "%.1f dB", false);
        } else if (r.TwoTones) {
            const auto& [a, b] = *r.TwoTones;
            line += "two tones: " + Figure(a.Hz, "%.3f Hz", false) + ", " +
                    Figure(a.LevelDbfs, "%.2f dBFS", false) + " and " + Figure(b.Hz, "%.3f Hz", false) +
                    ", " + Figure(b.LevelDbfs, "%.2f dBFS", false);
        } else if (r.NoiseDbfs) {
            line += "noise " + Figure(r.NoiseDbfs, "%.1f dBFS", false);
        } else {
            line += "digital silence";
        }
    }
    return line + "\n";
}

// Records an input and prints a line per second of signal, lines a second while the input is lost,
// and a last line at the end. The time on each line counts frames recorded plus every second spent
// lost; --seconds, an interrupt or a write failure end the loop.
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
        // --seconds is above 0 and at most 10^6.
        if (!seconds || *seconds <= 0.0 || *seconds > 1e6)
            return Fail("--seconds " + *text + " is not a number above 0 and at most 1000000");
    }

    QCoreApplication app(argc, argv);
    const std::optional<std::string> given = Value(o, "--input");
    // The capture opens its device by the description the system lists.
    std::string name = kDefaultDevice;
    DeviceSources inputs = SystemDevices();
    if (given) {
        orv::ListAlsaPcms(true, inputs.AlsaNames, inputs.AlsaDescriptions);
        const DevicePick pick = PickDevice(MeasureInputs(inputs), *given, "input");
        if (!pick.Device)
            return Fail(pick.Error);
        if (pick.Device->Id != -1)
            name = pick.Device->Description;
    }
    // The default reaches the frozen daemon through ALSA too.
    if (inputs.Daemon == orv::PipeWireDaemon::Silent && name == kDefaultDevice)
        return Fail(std::string(kSilentDaemon) + "; give an ALSA device with --input to record without it");
    const std::string shown = given ? "\"" + name + "\"" : "the default input";
    // The capture always runs at 48000 Hz with two channels.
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
    // Kept so that a line is printed only when the frames cross a whole second.
    uint64_t printed = 0;  // frames, at the last line
    // The time counts what was recorded and how long the input was lost.
    using Clock = std::chrono::steady_clock;
    // Seconds of earlier losses; a current loss is counted from lostSince.
    double lostSeconds = 0.0;  // before the current loss
    Clock::time_point lostSince;
    QTimer lostLines;
    lostLines.setTimerType(Qt::PreciseTimer);
    // The frames over the rate plus the lost time: 96000 frames and 3.5 s lost before give 5.5 s.
    const auto elapsed = [&] {
        const double lost =
            capture.InputLost() ? std::chrono::duration<double>(Clock::now() - lostSince).count() : 0.0;
        return static_cast<double>(capture.TotalFrames()) / kRate + lostSeconds + lost;
    };
    // Reads each channel's last second, or what was heard if less, and prints one line; a lost
    // input leaves the readouts empty.
    const auto print = [&] {
        printed = capture.TotalFrames();
        const bool lost = capture.InputLost();
        std::vector<SteadyReadout> channels(kChannels);
        for (int c = 0; c < kChannels && !lost; ++c)
            channels[static_cast<size_t>(c)] =
                ReadSteadyTone(capture.Analysis().Latest(
                                   c, static_cast<size_t>(std::min<uint64_t>(
                                          static_cast<uint64_t>(kRate), capture.Analysis().HeardFrames()))),
                               kRate);
        const std::string line = MonitorLine(elapsed(), channels, lost, o.json);
        // A failed write, such as a closed pipe, ends the monitor with its reason.
        if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            status = Fail(std::string("cannot write the readings: ") + std::strerror(errno));
            QCoreApplication::exit(status);
        }
    };
    // Ending with nothing recorded fails; otherwise the last line is printed first.
    const auto end = [&] {
        if (!recorded)
            status = Fail("nothing was recorded from " + shown);
        else
            print();
        QCoreApplication::exit(status);
    };
    QObject::connect(&capture, &LiveCapture::StatusChanged, &app, [&](const QString& text, bool recording) {
        // A status that is not recording before anything was ever recorded means the device could
        // not be opened.
        if (!recording && !recorded) {
            status = Fail("cannot record from " + shown + ": " + capture.OpenError());
            QCoreApplication::exit(status);
            return;
        }
        recorded = recorded || recording;
        // Status lines are written only from the first recording on.
        if (recorded)
            std::fprintf(stderr, "orv-measure: %s\n", orv::PrintableText(text.toStdString()).c_str());
        // A lost input gets a line a second until it returns.
        if (capture.InputLost() && !lostLines.isActive()) {
            lostSince = Clock::now();
            lostLines.start(1000);
        } else if (recording && lostLines.isActive()) {
            lostSeconds += std::chrono::duration<double>(Clock::now() - lostSince).count();
            lostLines.stop();
        }
    });
    QObject::connect(&lostLines, &QTimer::timeout, &app, [&] {
        // A line a second, and the last one when --seconds are over.
        const double left = seconds ? *seconds - elapsed() : 1.0;
        if (left < 0.001) {
            end();
            return;
        }
        print();
        // The next line comes in a second, or sooner when less remains: 0.3 s left waits 300 ms.
        lostLines.start(static_cast<int>(std::ceil(std::min(left, 1.0) * 1000.0)));
    });
    QObject::connect(&capture, &LiveCapture::Received, &app, [&] {
        const uint64_t total = capture.TotalFrames();
        if (seconds && elapsed() >= *seconds) {
            end();
            return;
        }
        // A line is printed when the frames cross a whole second: with printed at 47000 and total
        // at 48960, 1 exceeds 0.
        if (total / static_cast<uint64_t>(kRate) > printed / static_cast<uint64_t>(kRate))
            print();
    });
    QuitSignals quit;
    // An interrupt ends the monitor as --seconds does, with a last line and status 0 when
    // something was recorded.
    if (!quit.Watch(end))
        return Fail(std::string("cannot watch for interrupts: ") + std::strerror(errno));
    // The capture starts from within the loop, after every connection is made.
    QTimer::singleShot(0, &capture, &LiveCapture::Start);
    QCoreApplication::exec();
    return status;
}

// Checks every option and both report paths before the devices are opened, then hands the request
// to ReportCommand.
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
    // Without -o the request keeps report.html.
    request.HtmlPath = Value(o, "-o").value_or(request.HtmlPath);
    if (request.HtmlPath.empty())
        return Fail("-o needs a file name");
    if (const auto problem = ReportPathsProblem(request.HtmlPath))
        return Fail(*problem);
    if (const auto repeat = Value(o, "--repeat")) {
        const auto v = Number(*repeat);
        // --repeat is a whole number from 1 to kMaxRepeat.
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
    // A reader that goes away makes a write fail with EPIPE, which is said,
    // instead of ending the program without a word.
    std::signal(SIGPIPE, SIG_IGN);
    // Parse problems are refused before help or version are looked at.
    Options o;
    if (const auto problem = Parse(argc, argv, o))
        return Fail(*problem + " (see orv-measure --help)");
    // Help and version answer before any command is checked, so they work with or without one.
    if (o.help)
        return orv::PrintAndExit("orv-measure", kUsage);
    if (o.version)
        return orv::PrintAndExit("orv-measure", "orv-measure (Orvana) " ORV_VERSION "\n");
    if (o.args.empty())
        return Fail(
            "no command: give signal, analyse, run, report, monitor, level, calibrate, transfer or devices "
            "(see orv-measure --help)");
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
    // level's options are checked here; --input then selects the live meter instead of a file.
    if (o.args[0] == "level") {
        if (const auto problem = OnlyFor(o, "level", kLevelOptions))
            return Fail(*problem + " (see orv-measure --help)");
        if (Value(o, "--input"))
            return LiveLevelCommand(o.args, o.values, o.json, argc, argv);
        return LevelCommand(o.args, o.values, o.json);
    }
    if (o.args[0] == "calibrate") {
        if (const auto problem = OnlyFor(o, "calibrate", kCalibrateOptions))
            return Fail(*problem + " (see orv-measure --help)");
        return CalibrateCommand(o.args, o.values, o.list, o.json, argc, argv);
    }
    if (o.args[0] == "transfer") {
        if (const auto problem = OnlyFor(o, "transfer", kTransferOptions))
            return Fail(*problem + " (see orv-measure --help)");
        return TransferCommand(o.args, o.values, o.json);
    }
    if (o.args[0] == "report")
        return Report(o, argc, argv);
    // Any other first word is refused.
    return Fail("unknown command " + o.args[0] + " (see orv-measure --help)");
}
