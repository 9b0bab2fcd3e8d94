/*
 * Reads sound files through libsndfile, from a path or from bytes in memory, and writes 32-bit
 * float WAVE files byte by byte. Both readers open a SNDFILE and pass it to ReadOpen, which checks
 * the header, copies the orvm chunk's text into AudioRead::Settings and reads interleaved floats
 * in blocks under the kMaxAudioBytes limit. FloatWaveBytes builds the whole RIFF image, with the
 * settings chunk before the data, and the writers hand it to ReplaceFileBytes. Signal files
 * round-trip: SettingsText writes the sweep settings, ParseSettingsText reads them back, and
 * ReadSignalFile accepts a file only when MakeSignal on those settings gives its samples again.
 */
#include "measure/WaveData.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "common/FileBytes.h"

namespace orv::measure {

namespace {

// A four-character RIFF chunk id; the array also holds the terminating NUL, hence the sizeof minus
// one wherever the id is copied or sized.
constexpr char kSignalChunk[5] = "orvm";
constexpr const char* kSignalMagic = "orv-measure signal 1";
// The WAVE format tag for IEEE floating-point samples.
constexpr uint16_t kFloat = 3;
// A settings chunk larger than this is passed over rather than read.
constexpr size_t kMaxSettingsBytes = 4096;
// Frames read per block; each block grows the sample vector by this many frames times the channel
// count.
constexpr size_t kReadFrames = 65536;

// Little-endian, as RIFF stores its integers: 0x11223344 becomes the bytes 44 33 22 11.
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

// Lets Sndfile call sf_close when it leaves scope, on every return path of the readers.
struct SndfileClose {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileClose>;

constexpr const char* kNotReadable = "not a sound file that can be read (WAVE, FLAC, AIFF, CAF or W64)";

// The samples and the settings chunk of an open file, with its size
// checked before anything is read.
AudioRead ReadOpen(SNDFILE* file, const SF_INFO& info)
{
    AudioRead r;
    // Channels and rate must be positive before channels divides the size limit and both go into
    // Audio.
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
        r.Error = "a sound file whose format is damaged";
        return r;
    }
    constexpr const char* kTooLarge = "too large (more than 1 GiB of samples)";
    // With 2 channels: 2^30 / 4 / 2 = 134217728 frames at most.
    const uint64_t maxFrames = kMaxAudioBytes / sizeof(float) / static_cast<uint64_t>(info.channels);
    // A stream of unknown length says SF_COUNT_MAX; it is read up to the limit.
    if (static_cast<uint64_t>(info.frames) > maxFrames && info.frames != SF_COUNT_MAX) {
        r.Error = kTooLarge;
        return r;
    }
    SF_CHUNK_INFO chunk = {};
    std::memcpy(chunk.id, kSignalChunk, sizeof kSignalChunk - 1);
    chunk.id_size = sizeof kSignalChunk - 1;
    // A missing or oversize chunk, or one whose data cannot be read, leaves Settings empty; the
    // samples are read either way.
    if (SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(file, &chunk)) {
        if (sf_get_chunk_size(it, &chunk) == SF_ERR_NO_ERROR && chunk.datalen > 0 &&
            chunk.datalen <= kMaxSettingsBytes) {
            std::string text(chunk.datalen, '\0');
            chunk.data = text.data();
            if (sf_get_chunk_data(it, &chunk) == SF_ERR_NO_ERROR)
                r.Settings = std::move(text);
        }
    }
    Audio a;
    a.Rate = info.samplerate;
    a.Channels = info.channels;
    // In blocks: a file may hold fewer frames than its header says, and a
    // damaged header must not reserve memory for samples that are not there.
    const auto channels = static_cast<size_t>(info.channels);
    for (;;) {
        const size_t had = a.Samples.size();
        // The vector grows by a whole block, then shrinks to what was actually read; a negative
        // count from libsndfile counts as zero frames.
        a.Samples.resize(had + kReadFrames * channels);
        const sf_count_t read =
            sf_readf_float(file, a.Samples.data() + had, static_cast<sf_count_t>(kReadFrames));
        a.Samples.resize(had + static_cast<size_t>(std::max<sf_count_t>(read, 0)) * channels);
        // Checked after every block, so a stream of unknown length fails with kTooLarge once it
        // passes maxFrames instead of growing without end.
        if (a.Samples.size() / channels > maxFrames) {
            r.Error = kTooLarge;
            return r;
        }
        // A short block ends the reading, whether at the end of the data or at an error.
        if (read < static_cast<sf_count_t>(kReadFrames))
            break;
    }
    // A read error counts only when nothing at all was read; otherwise the samples read so far are
    // returned.
    if (sf_error(file) != SF_ERR_NO_ERROR && a.Samples.empty()) {
        r.Error = std::string("a sound file that cannot be read: ") + sf_strerror(file);
        return r;
    }
    r.Data = std::move(a);
    return r;
}

// Bytes in memory as a file libsndfile reads.
struct MemoryFile {
    std::string_view Bytes;
    sf_count_t At = 0;
};

sf_count_t MemoryLength(void* user)
{
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->Bytes.size());
}

sf_count_t MemorySeek(sf_count_t offset, int whence, void* user)
{
    auto* m = static_cast<MemoryFile*>(user);
    // The offset is taken from the start, the current position or the end, by whence.
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? m->At
                                                 : static_cast<sf_count_t>(m->Bytes.size());
    const sf_count_t to = base + offset;
    // A target before 0 or past the end fails with -1 and leaves At unchanged.
    if (to < 0 || to > static_cast<sf_count_t>(m->Bytes.size()))
        return -1;
    m->At = to;
    return m->At;
}

sf_count_t MemoryRead(void* out, sf_count_t count, void* user)
{
    auto* m = static_cast<MemoryFile*>(user);
    // Copies at most what remains: with 10 bytes, At 8 and count 5, n is 2; at the end, or for a
    // negative count, n is 0.
    const sf_count_t n = std::clamp<sf_count_t>(static_cast<sf_count_t>(m->Bytes.size()) - m->At, 0,
                                                std::max<sf_count_t>(count, 0));
    std::memcpy(out, m->Bytes.data() + m->At, static_cast<size_t>(n));
    m->At += n;
    return n;
}

sf_count_t MemoryWrite(const void*, sf_count_t, void*)
{
    // Nothing is ever written: the memory file is opened for reading only.
    return 0;
}

sf_count_t MemoryTell(void* user)
{
    return static_cast<MemoryFile*>(user)->At;
}

}  // namespace

AudioRead ReadAudioFile(const std::string& path)
{
    AudioRead r;
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the type check comes
    // next.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        r.Error = std::strerror(errno);
        return r;
    }
    struct stat st {};
    // Only regular files: a FIFO or a device could block or read without end.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // If fstat itself failed, st is still zeroed, so the message is "not a regular file".
        r.Error = S_ISDIR(st.st_mode) ? "a folder, not a sound file" : "not a regular file";
        return r;
    }
    SF_INFO info = {};
    // SF_TRUE has libsndfile close fd together with the file, so the paths after this do not close
    // it themselves.
    const Sndfile file(sf_open_fd(fd, SFM_READ, &info, SF_TRUE));
    if (!file) {
        r.Error = kNotReadable;
        return r;
    }
    return ReadOpen(file.get(), info);
}

AudioRead ReadAudioBytes(std::string_view bytes)
{
    // The SNDFILE keeps memory's address; file is declared after memory, so it is closed before
    // memory goes out of scope.
    MemoryFile memory{bytes, 0};
    SF_VIRTUAL_IO io = {MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
    SF_INFO info = {};
    const Sndfile file(sf_open_virtual(&io, SFM_READ, &info, &memory));
    if (!file) {
        AudioRead r;
        r.Error = kNotReadable;
        return r;
    }
    return ReadOpen(file.get(), info);
}

std::string SettingsText(const SweepSettings& s)
{
    char text[256];
    // %.17g gives every double enough digits to be read back exactly, so ParseSettingsText
    // rebuilds the very same sweep.
    std::snprintf(text, sizeof text,
                  "%s\nrate %d\nfrom %.17g\nto %.17g\nlength %.17g\nlevel %.17g\nchannels %d\n", kSignalMagic,
                  static_cast<int>(s.Rate), s.From, s.To, s.Length, s.LevelDb, static_cast<int>(s.Channels));
    return text;
}

std::optional<SweepSettings> ParseSettingsText(const std::string& text)
{
    std::istringstream in(text);
    // The classic locale keeps "." as the decimal point whatever the user's locale.
    in.imbue(std::locale::classic());
    std::string line;
    if (!std::getline(in, line) || line != kSignalMagic)
        return std::nullopt;
    SweepSettings s;
    // One bit per key, so all six give 63. A repeated key is accepted and its last value wins; an
    // unknown key or an unreadable value refuses the whole text.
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
    // CheckSettings returns a problem when the values are out of range, so any value it returns
    // means refusal.
    if (seen != 63 || CheckSettings(s))
        return std::nullopt;
    return s;
}

std::optional<std::string> FloatWaveBytes(int32_t rate, int32_t channels, const std::vector<float>& samples,
                                          const std::string& settings)
{
    std::string chunk = settings;
    // RIFF chunks have even lengths; padding with a newline keeps the stored size equal to the
    // bytes written.
    if (chunk.size() % 2 != 0)
        chunk += '\n';
    // A chunk's id and size take 8 bytes; an empty settings text writes no chunk at all.
    const uint64_t chunkBytes = chunk.empty() ? 0 : 8 + chunk.size();
    const uint64_t dataBytes = samples.size() * 4;
    // The RIFF size counts all after its own 8-byte header: "WAVE", the fmt chunk of 8 + 18, the
    // optional settings chunk and the data chunk. With 1000 samples and no settings: 4 + 26 + 0 +
    // 4008 = 4038.
    const uint64_t riffBytes = 4 + (8 + 18) + chunkBytes + (8 + dataBytes);
    // The RIFF size field has 32 bits, which caps the whole file.
    if (riffBytes > UINT32_MAX)
        return std::nullopt;
    std::string b;
    // The extra 8 are the RIFF header itself, which riffBytes does not count.
    b.reserve(static_cast<size_t>(riffBytes) + 8);
    b += "RIFF";
    Put32(b, static_cast<uint32_t>(riffBytes));
    b += "WAVE";
    b += "fmt ";
    // An 18-byte fmt body: the 16 standard bytes plus the zero extension size written last.
    Put32(b, 18);
    Put16(b, kFloat);
    Put16(b, static_cast<uint32_t>(channels));
    Put32(b, static_cast<uint32_t>(rate));
    // The byte rate and, next, the block align follow from 4 bytes per sample.
    Put32(b, static_cast<uint32_t>(rate * channels * 4));
    Put16(b, static_cast<uint32_t>(channels * 4));
    Put16(b, 32);
    Put16(b, 0);
    if (!chunk.empty()) {
        b += kSignalChunk;
        Put32(b, static_cast<uint32_t>(chunk.size()));
        b += chunk;
    }
    b += "data";
    Put32(b, static_cast<uint32_t>(dataBytes));
    // Each sample goes out as its raw IEEE bit pattern, little-endian.
    for (float f : samples) {
        uint32_t v;
        std::memcpy(&v, &f, sizeof v);
        Put32(b, v);
    }
    return b;
}

namespace {

constexpr const char* kTooLong = "the signal is too long for a WAVE file";

}  // namespace

std::string SignalFileBytes(const SweepSettings& s, std::string& b)
{
    // Bytes are built only for settings CheckSettings accepts; b is left untouched on any failure.
    if (const auto problem = CheckSettings(s))
        return *problem;
    // The chunk carries the same settings the samples were made from.
    std::optional<std::string> bytes = FloatWaveBytes(s.Rate, s.Channels, MakeSignal(s), SettingsText(s));
    if (!bytes)
        return kTooLong;
    b = std::move(*bytes);
    return {};
}

std::string WriteMeasureWave(const std::string& path, int32_t rate, int32_t channels,
                             const std::vector<float>& samples, const std::string& settings)
{
    const std::optional<std::string> b = FloatWaveBytes(rate, channels, samples, settings);
    if (!b)
        return kTooLong;
    // An empty string means success; otherwise ReplaceFileBytes' error text is passed on.
    const FileResult written = ReplaceFileBytes(path, *b);
    return written.Ok ? std::string() : written.ErrorText;
}

std::string WriteRecordingFile(const std::string& path, const Audio& audio)
{
    if (audio.Rate <= 0 || audio.Channels <= 0)
        return "there is no recording";
    // No settings chunk is written, so ReadSignalFile refuses a recording as not a test signal.
    const std::optional<std::string> b = FloatWaveBytes(audio.Rate, audio.Channels, audio.Samples);
    if (!b)
        return "the recording is too long for a WAVE file";
    const FileResult written = ReplaceFileBytes(path, *b);
    return written.Ok ? std::string() : written.ErrorText;
}

std::string WriteSignalFile(const std::string& path, const SweepSettings& s)
{
    if (const auto problem = CheckSettings(s))
        return *problem;
    return WriteMeasureWave(path, s.Rate, s.Channels, MakeSignal(s), SettingsText(s));
}

SignalRead ReadSignalFile(const std::string& path)
{
    SignalRead r;
    AudioRead w = ReadAudioFile(path);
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
    // The settings alone do not suffice: the signal is rebuilt from them and compared sample by
    // sample, and a difference above 1e-6 in any sample refuses the file.
    const std::vector<float> expected = MakeSignal(*s);
    if (w.Data->Rate != s->Rate || w.Data->Channels != s->Channels ||
        w.Data->Samples.size() != expected.size()) {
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
