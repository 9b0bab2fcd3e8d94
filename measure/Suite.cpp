#include "measure/Suite.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

#include "measure/Fft.h"
#include "measure/Report.h"

namespace orv::measure {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kPartSeconds = 1.0;
constexpr double kStepSeconds = 0.5;
constexpr double kGuardSeconds = 0.1;  // left out at both ends of a part
constexpr double kFadeSeconds = 0.01;
constexpr double kTailSeconds = 1.0;
constexpr double kMaxStartSeconds = 5.0;  // as early as a recording may start
constexpr double kStepFromDbfs = 0.0;
constexpr double kStepToDbfs = -120.0;
constexpr double kStepDb = 10.0;
constexpr double kDistortionHz[] = {50, 100, 200, 500, 1000, 2000, 5000, 10000, 15000, 20000};
constexpr const char* kSuiteMagic = "orv-measure suite 1";

// What the checks take for a finding.
constexpr double kLevelChangeDb = 0.1;
constexpr double kBandLimitDb = 3.0;
constexpr double kRateErrorPpm = 1000.0;  // beyond two clocks of one machine
constexpr double kSpurDb = -120.0;        // against the tone
constexpr double kSpurOverNoiseDb = 20.0;
constexpr double kLostToneDbfs = -50.0;

int64_t Frames(double seconds, int32_t rate)
{
    return std::llround(seconds * rate);
}

double FromDb(double db)
{
    return std::pow(10.0, db / 20.0);
}

double Db(double ratio)
{
    return 20.0 * std::log10(std::max(ratio, 1e-15));
}

std::string Fixed(double v, int decimals, bool sign = false)
{
    const std::string format = std::string("%") + (sign ? "+" : "") + "." + std::to_string(decimals) + "f";
    return FormatNumber(format.c_str(), v);
}

std::string ChannelWord(int32_t channels, size_t c)
{
    return channels == 1 ? std::string("the recording") : "channel " + std::to_string(c + 1);
}

std::vector<double> PartSignal(const SuitePart& p, int32_t rate)
{
    std::vector<double> x(static_cast<size_t>(p.Frames), 0.0);
    // Cosines that peak together in the part's middle: two tones reach
    // their combined peak there.
    const double middle = static_cast<double>(p.Frames / 2);
    const auto add = [&](double hz, double amplitude) {
        for (size_t n = 0; n < x.size(); ++n)
            x[n] += amplitude * std::cos(2.0 * kPi * hz * (static_cast<double>(n) - middle) / rate);
    };
    const double peak = FromDb(p.LevelDbfs);
    switch (p.Kind) {
        case PartKind::Silence:
            return x;
        case PartKind::Smpte:
            add(kSmpteLowHz, 0.8 * peak);
            add(kSmpteHighHz, 0.2 * peak);
            break;
        case PartKind::Ccif:
            add(kCcifLowHz, 0.5 * peak);
            add(kCcifHighHz, 0.5 * peak);
            break;
        default:
            add(p.Hz, peak);
            break;
    }
    const int64_t fade = Frames(kFadeSeconds, rate);
    FadeEnds(x, fade, fade);
    return x;
}

struct Placed {
    std::vector<std::vector<double>> X;  // per channel, the whole recording
    std::vector<double> Latency;         // where the suite's frame 0 lies, per channel
    double DriftPpm = 0.0;
    int64_t MarkerAt = 0;
    int32_t Rate = 0;

    double Position(size_t c, int64_t frame) const
    {
        return Latency[c] + static_cast<double>(frame) +
               static_cast<double>(frame - MarkerAt) * DriftPpm * 1e-6;
    }
    // A stretch of channel c where the suite plays frames [from, from + count),
    // its ends left out.
    std::vector<double> Stretch(size_t c, int64_t from, int64_t count, size_t source) const
    {
        const int64_t guard = Frames(kGuardSeconds, Rate);
        const auto first = static_cast<int64_t>(std::llround(Position(c, from + guard)));
        const int64_t length = count - 2 * guard;
        const std::vector<double>& x = X[source];
        std::vector<double> out(static_cast<size_t>(std::max<int64_t>(length, 0)), 0.0);
        for (int64_t i = 0; i < length; ++i) {
            const int64_t at = first + i;
            if (at >= 0 && at < static_cast<int64_t>(x.size()))
                out[static_cast<size_t>(i)] = x[static_cast<size_t>(at)];
        }
        return out;
    }
    std::vector<double> Part(size_t c, const SuitePart& p) const { return Stretch(c, p.At, p.Frames, c); }
    std::vector<double> PartOf(size_t c, const SuitePart& p, size_t source) const
    {
        return Stretch(c, p.At, p.Frames, source);
    }
};

const SuitePart* Find(const SuiteLayout& l, PartKind kind, int32_t channel = -1)
{
    for (const SuitePart& p : l.Parts)
        if (p.Kind == kind && (channel < 0 || p.Channel == channel))
            return &p;
    return nullptr;
}

// The peak's share of samples in runs of three or more at the stretch's
// largest magnitude: a sine's samples never stay at its top.
bool FlatTopped(const std::vector<double>& x, double noiseRms)
{
    double peak = 0.0;
    for (double v : x)
        peak = std::max(peak, std::fabs(v));
    if (!(peak > 0.0))
        return false;
    const double near = std::max(peak * 1e-6, 3.0 * noiseRms);
    int run = 0;
    for (double v : x) {
        run = std::fabs(v) >= peak - near ? run + 1 : 0;
        if (run >= 3)
            return true;
    }
    return false;
}

std::vector<std::vector<double>> Deinterleave(const Audio& rec)
{
    const auto channels = static_cast<size_t>(rec.Channels);
    std::vector<std::vector<double>> x(channels, std::vector<double>(static_cast<size_t>(rec.Frames())));
    for (size_t i = 0; i < x[0].size(); ++i)
        for (size_t c = 0; c < channels; ++c)
            x[c][i] = rec.Samples[i * channels + c];
    return x;
}

Audio Prefix(const Audio& rec, int64_t frames, bool swap)
{
    Audio a;
    a.Rate = rec.Rate;
    a.Channels = rec.Channels;
    const int64_t count = std::min(frames, rec.Frames());
    a.Samples.assign(rec.Samples.begin(), rec.Samples.begin() + count * rec.Channels);
    if (swap)
        for (size_t i = 0; i + 1 < a.Samples.size(); i += 2)
            std::swap(a.Samples[i], a.Samples[i + 1]);
    return a;
}

// The strongest component of the tone's spectrum that is neither the tone,
// a harmonic, nor an alias of one, against the tone; and the median of the
// spectrum, against the tone, for the noise it stands over.
struct Spur {
    double Hz = 0.0;
    double Db = -300.0;
    double NoiseDb = 0.0;
};

Spur StrongestSpur(const std::vector<SpectrumPoint>& spectrum, const Tone& tone, int32_t rate, double binHz)
{
    Spur s;
    std::vector<double> levels;
    for (const SpectrumPoint& p : spectrum)
        levels.push_back(p.Db);
    if (levels.empty())
        return s;
    std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2),
                     levels.end());
    s.NoiseDb = levels[levels.size() / 2] - tone.LevelDbfs;
    std::vector<double> harmonics;
    for (int k = 1; k <= 200; ++k) {
        const double f = std::fmod(k * tone.Hz, static_cast<double>(rate));
        harmonics.push_back(std::min(f, rate - f));
    }
    const double reach = 10.0 * binHz;
    for (const SpectrumPoint& p : spectrum) {
        if (p.Hz < 1500.0)
            continue;
        const bool harmonic = std::any_of(harmonics.begin(), harmonics.end(),
                                          [&](double h) { return std::fabs(h - p.Hz) < reach; });
        if (!harmonic && p.Db - tone.LevelDbfs > s.Db) {
            s.Db = p.Db - tone.LevelDbfs;
            s.Hz = p.Hz;
        }
    }
    return s;
}

// The crosstalk of one channel's sweep into the other, by third octaves:
// the powers of both channels' transforms over each band.
std::vector<double> SweepCrosstalk(const std::vector<double>& driven, const std::vector<double>& other,
                                   const std::vector<double>& centresHz, int32_t rate)
{
    const size_t n = FastSize(driven.size());
    const Spectrum D = Forward(driven, n);
    const Spectrum O = Forward(other, n);
    std::vector<double> out;
    for (const double hz : centresHz) {
        const double lo = hz / std::pow(2.0, 1.0 / 6.0), hi = hz * std::pow(2.0, 1.0 / 6.0);
        double d = 0.0, o = 0.0;
        for (size_t k = static_cast<size_t>(lo * static_cast<double>(n) / rate);
             k < D.size() && static_cast<double>(k) * rate / static_cast<double>(n) <= hi; ++k) {
            d += std::norm(D[k]);
            o += std::norm(O[k]);
        }
        out.push_back(d > 0.0 ? 10.0 * std::log10(std::max(o / d, 1e-30)) : -300.0);
    }
    return out;
}

size_t NoiseBlock(int32_t rate)
{
    size_t block = 64;
    while (block * 2 <= static_cast<size_t>(rate) / 10)
        block *= 2;
    return block;
}

// What a person reads: a digital path's figures lie far beyond anything a
// converter shows.
std::string DbText(double db, const char* unit = " dB")
{
    return db < -150.0 ? std::string("below -150") + unit : Fixed(db, 1) + unit;
}

std::string RatioText(double db, const char* unit)
{
    return db > 150.0 ? std::string("above 150") + unit : Fixed(db, 1) + unit;
}

// THD of the harmonics that stand clear of the noise beside them in the
// stretch's spectrum, kClearOfNoiseDb over its mean power 12 to 40 bins
// away, as the sweep counts them: a reading within the noise is no
// distortion. Nothing when none stands clear.
std::optional<double> ClearThdDb(const ToneDistortion& d, const std::vector<SpectrumPoint>& spectrum)
{
    if (spectrum.size() < 2 || !(d.Fundamental.Hz > 0.0))
        return std::nullopt;
    const double step = spectrum[1].Hz - spectrum[0].Hz;
    // The spectrum's point i lies at (i + 1) steps.
    const auto index = [&](double hz) { return static_cast<long>(std::lround(hz / step)) - 1; };
    const auto nearComponent = [&](double hz) {
        const double k = std::round(hz / d.Fundamental.Hz);
        return std::fabs(hz - k * d.Fundamental.Hz) < 8.0 * step;
    };
    double power = 0.0;
    bool any = false;
    for (const auto& [k, db] : d.HarmonicsDb) {
        const double hz = k * d.Fundamental.Hz;
        double noise = 0.0;
        int count = 0;
        for (const int side : {-1, 1}) {
            for (int bins = 12; bins <= 40; ++bins) {
                const long i = index(hz) + side * bins;
                if (i < 0 || i >= static_cast<long>(spectrum.size()) ||
                    nearComponent(spectrum[static_cast<size_t>(i)].Hz))
                    continue;
                noise += std::pow(10.0, spectrum[static_cast<size_t>(i)].Db / 10.0);
                ++count;
            }
        }
        const double a = FromDb(db) * d.Fundamental.Amplitude;
        if (count == 0 || a * a < std::pow(10.0, kClearOfNoiseDb / 10.0) * noise / count)
            continue;
        power += a * a;
        any = true;
    }
    if (!any)
        return std::nullopt;
    return Db(std::sqrt(power) / d.Fundamental.Amplitude);
}

void AddCheck(SuiteResult& r, const char* field, bool warning, std::string sentence)
{
    r.Path.push_back({field, warning, std::move(sentence)});
}

}  // namespace

std::optional<std::string> CheckSuite(const SuiteSettings& s)
{
    if (s.Rate < kMinRate || s.Rate > kMaxRate)
        return "the rate must lie between " + std::to_string(kMinRate) + " and " + std::to_string(kMaxRate) +
               " Hz";
    if (s.Channels != 1 && s.Channels != 2)
        return std::string("the channels must be 1 or 2");
    return CheckSettings(SuiteSweep(s));
}

SweepSettings SuiteSweep(const SuiteSettings& s)
{
    SweepSettings sweep;
    sweep.Rate = s.Rate;
    sweep.Channels = s.Channels;
    sweep.From = 20.0;
    sweep.To = 0.48 * s.Rate;
    sweep.Length = 2.0;
    sweep.LevelDb = -12.0;
    return sweep;
}

SuiteLayout SuiteLayoutOf(const SuiteSettings& s)
{
    SuiteLayout l;
    l.Sweep = SuiteSweep(s);
    l.SweepSignalFrames = LayoutOf(l.Sweep).TotalFrames;
    int64_t at = l.SweepSignalFrames;
    const auto add = [&](PartKind kind, int32_t channel, double hz, double dbfs, double seconds) {
        SuitePart p;
        p.Kind = kind;
        p.Channel = channel;
        p.Hz = hz;
        p.LevelDbfs = dbfs;
        p.At = at;
        p.Frames = Frames(seconds, s.Rate);
        l.Parts.push_back(p);
        at += p.Frames;
    };
    add(PartKind::Silence, -1, 0.0, 0.0, kPartSeconds);
    add(PartKind::Tone, -1, kSuiteToneHz, kSuiteTopDbfs, kPartSeconds);
    add(PartKind::LowTone, -1, kSuiteToneHz, kSuiteLowDbfs, kPartSeconds);
    if (s.Channels == 2)
        for (int32_t c = 0; c < 2; ++c)
            add(PartKind::Alone, c, kSuiteToneHz, kSuiteTopDbfs, kPartSeconds);
    if (SmpteFits(s.Rate))
        add(PartKind::Smpte, -1, 0.0, kSuiteTopDbfs, kPartSeconds);
    if (CcifFits(s.Rate))
        add(PartKind::Ccif, -1, 0.0, kSuiteTopDbfs, kPartSeconds);
    for (const double hz : kDistortionHz)
        if (hz <= AudioBand(s.Rate).HighHz)
            add(PartKind::Distortion, -1, hz, kSuiteTopDbfs, kStepSeconds);
    // The steps come last: what the 0 dBFS step does to a path that clips
    // stays away from the stretch where the sweep's analysis looks.
    for (double db = kStepFromDbfs; db >= kStepToDbfs - 0.5; db -= kStepDb)
        add(PartKind::Step, -1, kSuiteToneHz, db, kStepSeconds);
    l.TotalFrames = at + Frames(kTailSeconds, s.Rate);
    return l;
}

std::vector<float> MakeSuite(const SuiteSettings& s)
{
    const SuiteLayout l = SuiteLayoutOf(s);
    const auto channels = static_cast<size_t>(s.Channels);
    std::vector<float> out(static_cast<size_t>(l.TotalFrames) * channels, 0.0f);
    const std::vector<float> sweep = MakeSignal(l.Sweep);
    std::copy(sweep.begin(), sweep.end(), out.begin());
    for (const SuitePart& p : l.Parts) {
        const std::vector<double> x = PartSignal(p, s.Rate);
        for (size_t c = 0; c < channels; ++c) {
            if (p.Channel >= 0 && static_cast<size_t>(p.Channel) != c)
                continue;
            for (size_t i = 0; i < x.size(); ++i)
                out[(static_cast<size_t>(p.At) + i) * channels + c] = static_cast<float>(x[i]);
        }
    }
    return out;
}

std::string SuiteText(const SuiteSettings& s)
{
    return std::string(kSuiteMagic) + "\nrate " + std::to_string(s.Rate) + "\nchannels " +
           std::to_string(s.Channels) + "\n";
}

bool IsSuiteText(const std::string& text)
{
    return text.rfind(std::string(kSuiteMagic) + "\n", 0) == 0;
}

std::optional<SuiteSettings> ParseSuiteText(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    std::string line;
    if (!std::getline(in, line) || line != kSuiteMagic)
        return std::nullopt;
    SuiteSettings s;
    int seen = 0;
    std::string key;
    while (in >> key) {
        if (key == "rate" && in >> s.Rate)
            seen |= 1;
        else if (key == "channels" && in >> s.Channels)
            seen |= 2;
        else
            return std::nullopt;
    }
    if (seen != 3 || CheckSuite(s))
        return std::nullopt;
    return s;
}

std::string WriteSuiteFile(const std::string& path, const SuiteSettings& s)
{
    if (const auto problem = CheckSuite(s))
        return *problem;
    return WriteMeasureWave(path, s.Rate, s.Channels, MakeSuite(s), SuiteText(s));
}

SuiteRead ReadSuiteFile(const std::string& path)
{
    SuiteRead r;
    const AudioRead w = ReadAudioFile(path);
    if (!w.Data || !IsSuiteText(w.Settings))
        return r;
    r.IsSuite = true;
    r.Settings = ParseSuiteText(w.Settings);
    if (!r.Settings) {
        r.Error =
            "a suite of orv-measure whose settings are damaged (make one with orv-measure signal --suite)";
        return r;
    }
    const std::vector<float> expected = MakeSuite(*r.Settings);
    bool same = w.Data->Rate == r.Settings->Rate && w.Data->Channels == r.Settings->Channels &&
                w.Data->Samples.size() == expected.size();
    for (size_t i = 0; same && i < expected.size(); ++i)
        same = std::fabs(w.Data->Samples[i] - expected[i]) <= 1e-6f;
    if (!same) {
        r.Settings.reset();
        r.Error = "a suite of orv-measure whose samples were changed";
    }
    return r;
}

SuiteOutcome AnalyseSuite(const SuiteSettings& s, const Audio& rec, const SuiteOptions& options)
{
    SuiteOutcome outcome;
    if (const auto problem = CheckSuite(s)) {
        outcome.Error = *problem;
        return outcome;
    }
    if (rec.Rate != s.Rate) {
        outcome.Error = "the recording's rate is " + std::to_string(rec.Rate) + " Hz, the suite's " +
                        std::to_string(s.Rate) + " Hz; is it a recording of another suite?";
        return outcome;
    }
    if (rec.Channels != s.Channels) {
        outcome.Error = "the recording has " + std::to_string(rec.Channels) +
                        (rec.Channels == 1 ? " channel" : " channels") + ", the suite " +
                        std::to_string(s.Channels) + "; is it a recording of another suite?";
        return outcome;
    }
    const SuiteLayout l = SuiteLayoutOf(s);
    const SignalLayout sweepLayout = LayoutOf(l.Sweep);
    const int64_t prefix =
        l.SweepSignalFrames + Frames(kMaxStartSeconds, s.Rate) + sweepLayout.MaxLatencyFrames;

    // The sweep places everything else. Channels that arrive swapped leave
    // each channel silent where its own sweep plays: read them the other way
    // round, and say so.
    AnalysisOptions sweepOptions;
    sweepOptions.Smoothing = options.Smoothing;
    AnalysisOutcome sweep = Analyse(l.Sweep, Prefix(rec, prefix, false), sweepOptions);
    bool swapped = false;
    if (!sweep.Result && s.Channels == 2) {
        AnalysisOutcome other = Analyse(l.Sweep, Prefix(rec, prefix, true), sweepOptions);
        if (other.Result) {
            sweep = std::move(other);
            swapped = true;
        }
    }
    if (!sweep.Result) {
        outcome.Error = "the suite's sweep: " + sweep.Error;
        return outcome;
    }

    Placed placed;
    placed.X = Deinterleave(rec);
    if (swapped)
        std::swap(placed.X[0], placed.X[1]);
    placed.DriftPpm = sweep.Result->Channels[0].DriftPpm;
    placed.MarkerAt = sweepLayout.MarkerAt[0];
    placed.Rate = s.Rate;
    for (const ChannelResult& c : sweep.Result->Channels)
        placed.Latency.push_back(c.LatencySamples);
    const auto channels = static_cast<size_t>(s.Channels);
    const int64_t lastPart = l.Parts.back().At + l.Parts.back().Frames;
    for (size_t c = 0; c < channels; ++c) {
        const double end = placed.Position(c, lastPart);
        if (end > static_cast<double>(rec.Frames()))
            return SuiteOutcome{
                std::nullopt,
                "the recording ends " +
                    Fixed(static_cast<double>(rec.Frames()) / s.Rate - placed.Latency[c] / s.Rate, 1) +
                    " s into the suite, which needs " + Fixed(static_cast<double>(lastPart) / s.Rate, 1) +
                    " s: it was cut short, or is a recording of another signal (the plain sweep?)"};
    }

    SuiteResult r;
    r.Sweep = std::move(*sweep.Result);
    r.AWeighted = options.AWeighting;
    const SuitePart& tonePart = *Find(l, PartKind::Tone);
    const SuitePart& lowPart = *Find(l, PartKind::LowTone);
    const SuitePart& silence = *Find(l, PartKind::Silence);
    bool topClips = false;
    for (size_t c = 0; c < channels; ++c) {
        SuiteChannel ch;
        const std::string who = ChannelWord(s.Channels, c);
        const std::vector<double> quiet = placed.Part(c, silence);
        const NoiseLevel noise = MeasureNoise(quiet, s.Rate);
        ch.NoiseDbfs = noise.Dbfs;
        ch.NoiseDbfsA = noise.DbfsA;
        ch.NoiseSpectrum = NoiseSpectrum(quiet, s.Rate, NoiseBlock(s.Rate));
        ch.SnrDb = 20.0 * std::log10(std::sqrt(0.5)) - noise.Dbfs;
        const double noiseRms = std::pow(10.0, noise.Dbfs / 20.0);

        const std::vector<double> tone = placed.Part(c, tonePart);
        const auto top = MeasureDistortion(tone, s.Rate, options.AWeighting, kSuiteToneHz);
        if (!top || top->Fundamental.LevelDbfs < kLostToneDbfs)
            return SuiteOutcome{
                std::nullopt, who + " holds no 1 kHz tone where the suite plays it at -1 dBFS" +
                                  (top ? " (it arrives at " + Fixed(top->Fundamental.LevelDbfs, 1) + " dBFS)"
                                       : std::string()) +
                                  "; is it a recording of this suite?"};
        if (FlatTopped(tone, noiseRms))
            return SuiteOutcome{
                std::nullopt,
                "the recording is clipped: " + who +
                    " has flat tops in the -1 dBFS tone; lower the input's gain and measure again"};
        ch.Fundamental = top->Fundamental;
        ch.ToneSpectrum = ToneSpectrum(tone, s.Rate);
        ch.ThdDb = ClearThdDb(*top, ch.ToneSpectrum);
        ch.ThdNDb = top->ThdNDb;
        ch.ThdNPercent = top->ThdNPercent;
        ch.FrequencyErrorPpm = FrequencyErrorPpm(top->Fundamental.Hz, kSuiteToneHz);
        const double scale = top->Fundamental.Hz / kSuiteToneHz;

        if (const auto low = MeasureDistortion(placed.Part(c, lowPart), s.Rate, true, top->Fundamental.Hz))
            ch.DynamicRangeDb = 60.0 - low->ThdNDb;
        if (const SuitePart* p = Find(l, PartKind::Smpte)) {
            const std::vector<double> x = placed.Part(c, *p);
            ch.ImdSmptePercent = ImdSmptePercent(x, s.Rate, scale);
            ch.SmpteSpectrum = ToneSpectrum(x, s.Rate);
        }
        if (const SuitePart* p = Find(l, PartKind::Ccif)) {
            const std::vector<double> x = placed.Part(c, *p);
            ch.ImdCcifDb = ImdCcifDb(x, s.Rate, scale);
            ch.CcifSpectrum = ToneSpectrum(x, s.Rate);
        }
        for (const SuitePart& p : l.Parts) {
            if (p.Kind == PartKind::Step) {
                const std::vector<double> x = placed.Part(c, p);
                if (p.LevelDbfs == kStepFromDbfs && FlatTopped(x, noiseRms))
                    topClips = true;
                const WindowedStretch w(x, s.Rate);
                const double hz = p.Hz * scale;
                const double a = w.AmplitudeAt(hz);
                const bool clear = a >= FromDb(kClearOfNoiseDb) * w.NoiseAmplitudeNear(hz, {});
                ch.LinearityDb.emplace_back(
                    p.LevelDbfs, clear ? std::optional<double>(Db(a) - p.LevelDbfs) : std::nullopt);
            } else if (p.Kind == PartKind::Distortion) {
                const std::vector<double> x = placed.Part(c, p);
                if (const auto d = MeasureDistortion(x, s.Rate, options.AWeighting, p.Hz * scale))
                    ch.Distortion.push_back({p.Hz, ClearThdDb(*d, ToneSpectrum(x, s.Rate)), d->ThdNDb});
            }
        }
        r.LevelChangeDb.push_back(ch.Fundamental.LevelDbfs - kSuiteTopDbfs);
        // The suite's silence, longer than the sweep's lead-in, gives the noise.
        r.Sweep.Channels[c].NoiseDbfs = ch.NoiseDbfs;
        r.Channels.push_back(std::move(ch));
    }

    // Crosstalk: each channel alone, the other's level at its tone; and the
    // sweep, which plays one channel after the other, by third octaves.
    bool crossedOver = false;
    if (channels == 2) {
        double db[2] = {0.0, 0.0};
        for (size_t c = 0; c < 2; ++c) {
            const SuitePart& p = *Find(l, PartKind::Alone, static_cast<int32_t>(c));
            const double hz = r.Channels[c].Fundamental.Hz;
            const double driven = WindowedStretch(placed.PartOf(c, p, c), s.Rate).AmplitudeAt(hz);
            const double other = WindowedStretch(placed.PartOf(c, p, 1 - c), s.Rate).AmplitudeAt(hz);
            db[c] = Db(other / driven);
            crossedOver = crossedOver || other > driven;
        }
        r.CrosstalkLeftToRightDb = db[0];
        r.CrosstalkRightToLeftDb = db[1];
        std::vector<double> centres;
        for (double hz = 20.0; hz <= l.Sweep.To / std::pow(2.0, 1.0 / 6.0); hz *= std::pow(2.0, 1.0 / 3.0))
            centres.push_back(hz);
        std::vector<double> across[2];
        for (size_t c = 0; c < 2; ++c) {
            const int64_t at = sweepLayout.SweepAt[c];
            const int64_t count = sweepLayout.SweepFrames + sweepLayout.GapFrames;
            // Stretch leaves out a guard at both ends; widen by it.
            const int64_t guard = Frames(kGuardSeconds, s.Rate);
            across[c] =
                SweepCrosstalk(placed.Stretch(c, at - guard, count + 2 * guard, c),
                               placed.Stretch(c, at - guard, count + 2 * guard, 1 - c), centres, s.Rate);
        }
        for (size_t i = 0; i < centres.size(); ++i)
            r.CrosstalkAcrossBand.push_back({centres[i], across[0][i], across[1][i]});
    }

    // The path checks.
    AddCheck(r, "clipping", topClips,
             topClips
                 ? "The top level clips: the 0 dBFS step arrives with flat tops, so the path cannot pass a "
                   "full-scale signal unharmed."
                 : "No clipping: the 0 dBFS step arrives without flat tops.");
    size_t worst = 0;
    for (size_t c = 0; c < r.LevelChangeDb.size(); ++c)
        if (std::fabs(r.LevelChangeDb[c]) > std::fabs(r.LevelChangeDb[worst]))
            worst = c;
    const bool levelChange = std::fabs(r.LevelChangeDb[worst]) > kLevelChangeDb;
    AddCheck(r, "level_change", levelChange,
             levelChange ? "A level control lies in the path: the -1 dBFS tone arrives at " +
                               Fixed(r.Channels[worst].Fundamental.LevelDbfs, 2) + " dBFS on " +
                               ChannelWord(s.Channels, worst) + " (" +
                               Fixed(r.LevelChangeDb[worst], 2, true) + " dB)."
                         : "No level control acts in the path: the -1 dBFS tone arrives within " +
                               Fixed(kLevelChangeDb, 1) + " dB of -1 dBFS.");
    const bool crossed = swapped || crossedOver;
    AddCheck(r, "channels_swapped", crossed,
             channels == 1 ? "One channel: none to swap."
             : crossed
                 ? "The channels arrive swapped: what plays on channel 1 comes back on channel 2 and the "
                   "other way round; the figures are given per channel as played."
                 : "The channels arrive in their places.");
    std::vector<std::string> inverted;
    for (size_t c = 0; c < channels; ++c)
        if (r.Sweep.Channels[c].Inverted)
            inverted.push_back(ChannelWord(s.Channels, c));
    std::string invertedText = inverted.empty() ? "" : inverted[0];
    if (inverted.size() == 2)
        invertedText = "both channels";
    AddCheck(r, "inverted", !inverted.empty(),
             inverted.empty()
                 ? "The polarity is kept."
                 : "The polarity is inverted on " + invertedText + ": a positive step arrives negative.");

    // A resampled stream: the response falls below the signal's top, images
    // stand beside the tone, or the rate is off.
    for (const ChannelResult& c : r.Sweep.Channels) {
        for (const ResponsePoint& p : c.Response) {
            if (p.Hz > r.Sweep.ReferenceHz && p.Db - c.GainDb < -kBandLimitDb) {
                if (!r.BandLimitHz || p.Hz < *r.BandLimitHz)
                    r.BandLimitHz = p.Hz;
                break;
            }
        }
    }
    AddCheck(r, "band_limit", r.BandLimitHz.has_value(),
             r.BandLimitHz
                 ? "The band is limited: the response falls 3 dB below its level at 1 kHz by " +
                       Fixed(*r.BandLimitHz, 0) + " Hz, below the signal's top at " + Fixed(l.Sweep.To, 0) +
                       " Hz; a resampler to a lower rate, or a filter, lies in the path."
                 : "The band reaches the signal's top at " + Fixed(l.Sweep.To, 0) + " Hz.");
    Spur spur;
    for (size_t c = 0; c < channels; ++c) {
        const std::vector<double> tone = placed.Part(c, tonePart);
        const Spur one =
            StrongestSpur(r.Channels[c].ToneSpectrum, r.Channels[c].Fundamental, s.Rate,
                          static_cast<double>(s.Rate) / static_cast<double>(FastSize(tone.size())));
        if (one.Db > spur.Db)
            spur = one;
    }
    const bool images = spur.Db > kSpurDb && spur.Db > spur.NoiseDb + kSpurOverNoiseDb;
    AddCheck(r, "images", images,
             images ? "A component that is no harmonic of the 1 kHz tone stands at " + Fixed(spur.Hz, 0) +
                          " Hz, " + Fixed(spur.Db, 1) +
                          " dB against it: images or aliases of a resampler, or interference."
                    : "No images or aliases stand beside the 1 kHz tone.");
    double rateError = 0.0;
    for (const SuiteChannel& c : r.Channels)
        rateError = std::fabs(c.FrequencyErrorPpm) > std::fabs(rateError) ? c.FrequencyErrorPpm : rateError;
    const bool rateWrong = std::fabs(rateError) > kRateErrorPpm;
    AddCheck(r, "rate_error", rateWrong,
             rateWrong
                 ? "The rate is off: the 1 kHz tone arrives " + Fixed(rateError, 0, true) +
                       " ppm off, more than two clocks differ; the stream was converted with a wrong ratio."
                 : "The rate holds: the 1 kHz tone arrives within " + Fixed(kRateErrorPpm, 0) + " ppm.");
    outcome.Result = std::move(r);
    return outcome;
}

void AddGraphCheck(SuiteResult& r, const ServerGraph& g, const ServerFormat& stream)
{
    r.Graph = g;
    const std::vector<std::string> changes = GraphChanges(g, stream);
    if (!changes.empty()) {
        std::string sentence = "The sound server changes the signal: ";
        for (size_t i = 0; i < changes.size(); ++i)
            sentence += (i ? "; " : "") + changes[i];
        AddCheck(r, "graph_format", true, sentence + ".");
        return;
    }
    if (!g.Output && !g.Input) {
        AddCheck(r, "graph_format", false, "The sound server does not tell the format of its devices.");
        return;
    }
    std::string told;
    for (const auto& [side, f] : {std::pair{"output", g.Output}, std::pair{"input", g.Input}})
        if (f)
            told += std::string(told.empty() ? "" : ", the ") + side + " " + f->Sample + " at " +
                    std::to_string(f->Rate) + " Hz";
    AddCheck(r, "graph_format", false, "The sound server takes the streams as they are: the " + told + ".");
}

SuiteOutcome AnalyseLiveSuite(const SuiteSettings& s, const Audio& recording, const SuiteOptions& options,
                              const ServerGraph& graph)
{
    SuiteOutcome outcome = AnalyseSuite(s, recording, options);
    if (outcome.Result) {
        AddGraphCheck(*outcome.Result, graph, ServerFormat{"F32", 32, true, s.Rate, s.Channels});
        outcome.Result->Sweep.Devices = DevicesOf(graph, s.Channels);
    }
    return outcome;
}

std::string SuiteSummaryText(const SuiteResult& r)
{
    std::string t;
    for (size_t c = 0; c < r.Channels.size(); ++c) {
        const SuiteChannel& ch = r.Channels[c];
        if (r.Channels.size() > 1)
            t += "Channel " + std::to_string(c + 1) + "\n";
        t += "  1 kHz tone       " + Fixed(ch.Fundamental.LevelDbfs, 2) + " dBFS at " +
             Fixed(ch.Fundamental.Hz, 4) + " Hz (" + Fixed(ch.FrequencyErrorPpm, 2, true) + " ppm)\n";
        t += "  THD              " + (ch.ThdDb ? DbText(*ch.ThdDb) : std::string("below the noise")) + "\n";
        t += "  THD+N            " + DbText(ch.ThdNDb) + (r.AWeighted ? ", A-weighted" : "") + " (" +
             FormatNumber("%.3g", ch.ThdNPercent) + " %)\n";
        t += "  noise            " + DbText(ch.NoiseDbfs, " dBFS") + " RMS, " +
             DbText(ch.NoiseDbfsA, " dBFS(A)") + "\n";
        t += "  dynamic range    " +
             (ch.DynamicRangeDb ? RatioText(*ch.DynamicRangeDb, " dB(A)") : std::string("none")) + "\n";
        t += "  SNR              " + RatioText(ch.SnrDb, " dB") + "\n";
        t += "  IMD SMPTE        " +
             (ch.ImdSmptePercent ? FormatNumber("%.3g", *ch.ImdSmptePercent) + " %" : std::string("none")) +
             "\n";
        t += "  IMD CCIF         " + (ch.ImdCcifDb ? DbText(*ch.ImdCcifDb) : std::string("none")) + "\n";
        t += "  linearity        ";
        for (size_t i = 0; i < ch.LinearityDb.size(); ++i)
            t += (i ? ", " : "") + Fixed(ch.LinearityDb[i].first, 0) + ": " +
                 (ch.LinearityDb[i].second ? Fixed(*ch.LinearityDb[i].second, 2, true) : std::string("lost"));
        t += " dB\n";
    }
    if (r.CrosstalkLeftToRightDb && r.CrosstalkRightToLeftDb)
        t += "Crosstalk at 1 kHz: 1 to 2 " + DbText(*r.CrosstalkLeftToRightDb) + ", 2 to 1 " +
             DbText(*r.CrosstalkRightToLeftDb) + "\n";
    for (const PathCheck& p : r.Path)
        if (p.Warning)
            t += "Warning: " + p.Sentence + "\n";
    return t;
}

std::string SuiteJsonText(const SuiteResult& r)
{
    const auto number = [](const std::optional<double>& v) {
        return v ? JsonNumber(*v) : std::string("null");
    };
    JsonAdditions more;
    for (const SuiteChannel& ch : r.Channels) {
        std::string j = ", \"thd_db\": " + number(ch.ThdDb) + ", \"thd_n_db\": " + JsonNumber(ch.ThdNDb) +
                        ", \"thd_n_percent\": " + JsonNumber(ch.ThdNPercent) + ", \"thd_n_weighting\": \"" +
                        (r.AWeighted ? "A" : "none") + "\", \"noise_dbfs_a\": " + JsonNumber(ch.NoiseDbfsA) +
                        ", \"dynamic_range_db\": " + number(ch.DynamicRangeDb) +
                        ", \"snr_db\": " + JsonNumber(ch.SnrDb) +
                        ", \"imd_smpte_percent\": " + number(ch.ImdSmptePercent) +
                        ", \"imd_ccif_db\": " + number(ch.ImdCcifDb) +
                        ", \"frequency_error_ppm\": " + JsonNumber(ch.FrequencyErrorPpm) +
                        ", \"tone_hz\": " + JsonNumber(ch.Fundamental.Hz) +
                        ", \"tone_dbfs\": " + JsonNumber(ch.Fundamental.LevelDbfs) + ", \"linearity_db\": [";
        for (size_t i = 0; i < ch.LinearityDb.size(); ++i)
            j += (i ? ", [" : "[") + JsonNumber(ch.LinearityDb[i].first) + ", " +
                 number(ch.LinearityDb[i].second) + "]";
        j += "], \"tone_distortion\": [";
        for (size_t i = 0; i < ch.Distortion.size(); ++i)
            j += (i ? ", [" : "[") + JsonNumber(ch.Distortion[i].Hz) + ", " + number(ch.Distortion[i].ThdDb) +
                 ", " + JsonNumber(ch.Distortion[i].ThdNDb) + "]";
        more.Channels.push_back(j + "]");
    }
    std::string top = ", \"crosstalk_db\": ";
    if (r.CrosstalkLeftToRightDb && r.CrosstalkRightToLeftDb) {
        top += "{\"left_to_right\": " + JsonNumber(*r.CrosstalkLeftToRightDb) +
               ", \"right_to_left\": " + JsonNumber(*r.CrosstalkRightToLeftDb) +
               "}, \"crosstalk_across_band\": [";
        for (size_t i = 0; i < r.CrosstalkAcrossBand.size(); ++i) {
            const CrosstalkPoint& p = r.CrosstalkAcrossBand[i];
            top += (i ? ", [" : "[") + JsonNumber(p.Hz) + ", " + JsonNumber(p.LeftToRightDb) + ", " +
                   JsonNumber(p.RightToLeftDb) + "]";
        }
        top += "]";
    } else {
        top += "null, \"crosstalk_across_band\": null";
    }
    top += ", \"path\": {";
    for (const PathCheck& p : r.Path)
        top += "\"" + p.Field + "\": " + (p.Warning ? "true" : "false") + ", ";
    top += "\"level_change_db\": [";
    for (size_t c = 0; c < r.LevelChangeDb.size(); ++c)
        top += (c ? ", " : "") + JsonNumber(r.LevelChangeDb[c]);
    top += "], \"band_limit_hz\": " + number(r.BandLimitHz);
    if (r.Graph) {
        const auto side = [](const std::optional<ServerFormat>& f) {
            return f ? "{\"format\": \"" + f->Sample + "\", \"rate\": " + std::to_string(f->Rate) +
                           ", \"channels\": " + std::to_string(f->Channels) + "}"
                     : std::string("null");
        };
        top += ", \"graph\": {\"output\": " + side(r.Graph->Output) + ", \"input\": " + side(r.Graph->Input) +
               "}";
    }
    top += ", \"warnings\": [";
    bool first = true;
    for (const PathCheck& p : r.Path) {
        if (!p.Warning)
            continue;
        top += (first ? "\"" : ", \"") + p.Sentence + "\"";
        first = false;
    }
    top += "], \"sentences\": [";
    for (size_t i = 0; i < r.Path.size(); ++i)
        top += (i ? ", \"" : "\"") + r.Path[i].Sentence + "\"";
    more.Top = top + "]}";
    return JsonText(r.Sweep, AnalysisOptions{}, more);
}

}  // namespace orv::measure
