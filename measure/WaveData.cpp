#include "measure/WaveData.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/FileBytes.h"

namespace orv::measure {

namespace {

constexpr char kSignalChunk[5] = "orvm";
constexpr const char* kSignalMagic = "orv-measure signal 1";
constexpr uint16_t kPcm = 1;
constexpr uint16_t kFloat = 3;
constexpr uint16_t kExtensible = 0xFFFE;

uint32_t Get32(const std::string& b, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8
        | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16
        | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

uint16_t Get16(const std::string& b, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

void Put32(std::string& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b += static_cast<char>((v >> (8 * i)) & 0xFFu);
}

void Put16(std::string& b, uint32_t v)
{
    b += static_cast<char>(v & 0xFFu);
    b += static_cast<char>((v >> 8) & 0xFFu);
}

// A sample of the given layout as a float, full scale 1.0.
float Decode(const char* p, uint16_t format, uint16_t bits)
{
    const auto u = [p](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(p[i])); };
    if (format == kFloat) {
        if (bits == 32) {
            const uint32_t v = u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
            float f;
            std::memcpy(&f, &v, sizeof f);
            return f;
        }
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= static_cast<uint64_t>(u(i)) << (8 * i);
        double d;
        std::memcpy(&d, &v, sizeof d);
        return static_cast<float>(d);
    }
    switch (bits) {
    case 8: return (static_cast<float>(u(0)) - 128.0f) / 128.0f;
    case 16: return static_cast<float>(static_cast<int16_t>(u(0) | u(1) << 8)) / 32768.0f;
    case 24: return static_cast<float>(static_cast<int32_t>((u(0) << 8 | u(1) << 16 | u(2) << 24)) >> 8) / 8388608.0f;
    default: return static_cast<float>(static_cast<double>(static_cast<int32_t>(u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24)) / 2147483648.0);
    }
}

std::string ReadAll(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::strerror(errno);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        return "cannot be read";
    if (static_cast<uint64_t>(size) > kMaxWaveBytes)
        return "too large (more than 1 GiB)";
    in.seekg(0);
    bytes.resize(static_cast<size_t>(size));
    if (!in.read(bytes.data(), size))
        return "cannot be read";
    return {};
}

}  // namespace

WaveRead ReadWave(const std::string& path)
{
    WaveRead r;
    std::string b;
    if (std::string why = ReadAll(path, b); !why.empty()) {
        r.Error = why;
        return r;
    }
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
        r.Error = "not a WAVE file";
        return r;
    }
    bool haveFormat = false;
    uint16_t format = 0, channels = 0, bits = 0, align = 0;
    uint32_t rate = 0;
    size_t dataAt = 0, dataSize = 0;
    bool haveData = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        // A size past the end, as streamed recordings leave it, means "to the end".
        const size_t size = std::min<size_t>(Get32(b, at + 4), b.size() - at - 8);
        const size_t body = at + 8;
        if (id == "fmt " && size >= 16) {
            format = Get16(b, body);
            channels = Get16(b, body + 2);
            rate = Get32(b, body + 4);
            align = Get16(b, body + 12);
            bits = Get16(b, body + 14);
            if (format == kExtensible && size >= 26)
                format = Get16(b, body + 24);
            haveFormat = true;
        } else if (id == "data" && !haveData) {
            dataAt = body;
            dataSize = size;
            haveData = true;
        } else if (id == kSignalChunk) {
            r.Settings = b.substr(body, size);
        }
        at = body + size + (size & 1u);
    }
    if (!haveFormat || !haveData) {
        r.Error = haveFormat ? "a WAVE file without samples" : "a WAVE file without a format";
        return r;
    }
    const bool pcm = format == kPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool floating = format == kFloat && (bits == 32 || bits == 64);
    if (!pcm && !floating) {
        r.Error = "a WAVE format that cannot be read (only 8-, 16-, 24- and 32-bit PCM and 32- and 64-bit floating point)";
        return r;
    }
    const size_t sampleBytes = bits / 8u;
    if (channels == 0 || rate == 0 || align != channels * sampleBytes) {
        r.Error = "a WAVE file whose format is damaged";
        return r;
    }
    Audio a;
    a.Rate = rate > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(rate);
    a.Channels = channels;
    const size_t frames = dataSize / align;
    a.Samples.resize(frames * channels);
    for (size_t i = 0; i < a.Samples.size(); ++i)
        a.Samples[i] = Decode(b.data() + dataAt + i * sampleBytes, format, bits);
    r.Data = std::move(a);
    return r;
}

std::string SettingsText(const SweepSettings& s)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s\nrate %d\nfrom %.17g\nto %.17g\nlength %.17g\nlevel %.17g\nchannels %d\n",
                  kSignalMagic, static_cast<int>(s.Rate), s.From, s.To, s.Length, s.LevelDb,
                  static_cast<int>(s.Channels));
    return text;
}

std::optional<SweepSettings> ParseSettingsText(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    std::string line;
    if (!std::getline(in, line) || line != kSignalMagic)
        return std::nullopt;
    SweepSettings s;
    int seen = 0;
    std::string key;
    while (in >> key) {
        if (key == "rate" && in >> s.Rate)
            seen |= 1;
        else if (key == "from" && in >> s.From)
            seen |= 2;
        else if (key == "to" && in >> s.To)
            seen |= 4;
        else if (key == "length" && in >> s.Length)
            seen |= 8;
        else if (key == "level" && in >> s.LevelDb)
            seen |= 16;
        else if (key == "channels" && in >> s.Channels)
            seen |= 32;
        else
            return std::nullopt;
    }
    if (seen != 63 || CheckSettings(s))
        return std::nullopt;
    return s;
}

std::string WriteSignalFile(const std::string& path, const SweepSettings& s)
{
    if (const auto problem = CheckSettings(s))
        return *problem;
    return WriteMeasureWave(path, s.Rate, s.Channels, MakeSignal(s), SettingsText(s));
}

std::string WriteMeasureWave(const std::string& path, int32_t rate, int32_t channels, const std::vector<float>& samples,
                             std::string chunk)
{
    if (chunk.size() % 2 != 0)
        chunk += '\n';
    const uint64_t dataBytes = samples.size() * 4;
    const uint64_t riffBytes = 4 + (8 + 18) + (8 + chunk.size()) + (8 + dataBytes);
    if (riffBytes > UINT32_MAX)
        return "the signal is too long for a WAVE file";
    std::string b;
    b.reserve(static_cast<size_t>(riffBytes) + 8);
    b += "RIFF";
    Put32(b, static_cast<uint32_t>(riffBytes));
    b += "WAVE";
    b += "fmt ";
    Put32(b, 18);
    Put16(b, kFloat);
    Put16(b, static_cast<uint32_t>(channels));
    Put32(b, static_cast<uint32_t>(rate));
    Put32(b, static_cast<uint32_t>(rate * channels * 4));
    Put16(b, static_cast<uint32_t>(channels * 4));
    Put16(b, 32);
    Put16(b, 0);
    b += kSignalChunk;
    Put32(b, static_cast<uint32_t>(chunk.size()));
    b += chunk;
    b += "data";
    Put32(b, static_cast<uint32_t>(dataBytes));
    for (float f : samples) {
        uint32_t v;
        std::memcpy(&v, &f, sizeof v);
        Put32(b, v);
    }
    const FileResult written = ReplaceFileBytes(path, b);
    return written.Ok ? std::string() : written.ErrorText;
}

SignalRead ReadSignalFile(const std::string& path)
{
    SignalRead r;
    WaveRead w = ReadWave(path);
    if (!w.Data) {
        r.Error = w.Error;
        return r;
    }
    constexpr const char* kNotOurs = "not a test signal of orv-measure (make one with orv-measure signal)";
    const std::optional<SweepSettings> s = ParseSettingsText(w.Settings);
    if (!s) {
        r.Error = kNotOurs;
        return r;
    }
    const std::vector<float> expected = MakeSignal(*s);
    if (w.Data->Rate != s->Rate || w.Data->Channels != s->Channels || w.Data->Samples.size() != expected.size()) {
        r.Error = kNotOurs;
        return r;
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        if (std::fabs(w.Data->Samples[i] - expected[i]) > 1e-6f) {
            r.Error = "a test signal of orv-measure whose samples were changed";
            return r;
        }
    }
    r.Settings = s;
    return r;
}

}  // namespace orv::measure
