// The generator window's own output on a real PulseAudio server: what the
// server's null sink receives is recorded from its monitor and measured.
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <numbers>
#include <vector>

#include "generator/audioout/AlsaWaveOut.h"
#include "tests/soundserver/PulseServer.h"
#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

constexpr int kRate = 44100;
constexpr int kLoud = 1000;  // well above silence, well below a -6 dBFS peak

// One channel of the recording, from a frame on.
struct Channel {
    const int16_t* samples;
    qsizetype frames;
    int channel;
    double operator[](qsizetype i) const { return samples[2 * i + channel]; }
};

struct Span {
    qsizetype first = -1;
    qsizetype last = -1;
    qsizetype Frames() const { return first < 0 ? 0 : last - first + 1; }
};

Span LoudSpan(const Channel& c, qsizetype from = 0)
{
    Span s;
    for (qsizetype i = from; i < c.frames; ++i) {
        if (std::fabs(c[i]) >= kLoud) {
            if (s.first < 0)
                s.first = i;
            s.last = i;
        }
    }
    return s;
}

// Stretches of silence inside a tone (a 1 kHz sine is near zero for at
// most a frame or two): where the sink got nothing, as in an underrun.
std::vector<Span> Gaps(const Channel& c, const Span& sound)
{
    std::vector<Span> gaps;
    qsizetype quiet = 0;
    for (qsizetype i = sound.first; i <= sound.last; ++i) {
        if (std::fabs(c[i]) < 50) {
            ++quiet;
        } else {
            if (quiet > 4)
                gaps.push_back({i - quiet, i - 1});
            quiet = 0;
        }
    }
    return gaps;
}

// The longest stretch of the tone without a gap.
Span LongestStretch(const Span& sound, const std::vector<Span>& gaps)
{
    Span best, run{sound.first, sound.last};
    for (const Span& g : gaps) {
        run.last = g.first - 1;
        if (run.Frames() > best.Frames())
            best = run;
        run.first = g.last + 1;
    }
    run.last = sound.last;
    return run.Frames() > best.Frames() ? run : best;
}

// Rising zero crossings in [from, to), at sub-frame positions.
std::vector<double> RisingCrossings(const Channel& c, qsizetype from, qsizetype to)
{
    std::vector<double> at;
    for (qsizetype i = from; i + 1 < to; ++i) {
        if (c[i] < 0 && c[i + 1] >= 0)
            at.push_back(i + c[i] / (c[i] - c[i + 1]));
    }
    return at;
}

struct Measured {
    double frequency = 0;
    double levelDb = -200;
    double phaseDegrees = 0;  // of sin(2 pi f n / rate + phase), n from `origin`
};

// A steady sine between two of its rising crossings: frequency from their
// spacing, level from the RMS of whole periods, phase by projection.
Measured MeasureSine(const Channel& c, qsizetype from, qsizetype to, qsizetype origin)
{
    Measured m;
    const std::vector<double> at = RisingCrossings(c, from, to);
    if (at.size() < 3)
        return m;
    m.frequency = (at.size() - 1) * kRate / (at.back() - at.front());
    const auto a = static_cast<qsizetype>(std::ceil(at.front()));
    const auto b = static_cast<qsizetype>(std::floor(at.back()));
    double sum2 = 0, inPhase = 0, quadrature = 0;
    const double w = 2 * std::numbers::pi * m.frequency / kRate;
    for (qsizetype i = a; i <= b; ++i) {
        sum2 += c[i] * c[i];
        inPhase += c[i] * std::sin(w * (i - origin));
        quadrature += c[i] * std::cos(w * (i - origin));
    }
    const double peak = std::sqrt(2 * sum2 / (b - a + 1));
    m.levelDb = 20 * std::log10(peak / 32767);
    m.phaseDegrees = std::atan2(quadrature, inPhase) * 180 / std::numbers::pi;
    return m;
}

double WrapDegrees(double d)
{
    while (d > 180)
        d -= 360;
    while (d <= -180)
        d += 360;
    return d;
}

class SoundServerTest : public GeneratorTest {
protected:
    void SetUp() override
    {
        GeneratorTest::SetUp();
        ASSERT_TRUE(folder_.isValid() && Home().isValid());
        // The server is what this test is about: when it cannot start, the
        // test fails and says why.
        ASSERT_TRUE(server_.Start(folder_.path(), kRate))
            << "The PulseAudio server could not start: " << server_.Error().toStdString();
        ASSERT_TRUE(test::UsePulseAsDefault(Home().path(), server_));
        alsa_ = std::make_unique<AlsaWaveOut>();
        service_ = alsa_.get();
        Create();
        ChooseRate(settings_->FsList->findText(QString::number(kRate)));
        settings_->BufferSize->setCurrentIndex(settings_->BufferSize->findText("16384"));
        settings_->Buffers->setCurrentIndex(settings_->Buffers->findText("4"));
        gen_->fEdit->setText("1000");
        gen_->Amplitude->setText("-6");
        ASSERT_TRUE(recorder_.Start(server_, kRate)) << recorder_.Error().toStdString();
        ASSERT_TRUE(WaitForFrames(kRate / 10)) << "The sink's monitor records nothing";
    }

    void TearDown() override
    {
        if (gen_)
            gen_->AudioOut1->StopNow();
        recorder_.Stop();
        GeneratorTest::TearDown();
    }

    // ALSA reads its configuration once per process, so HOME stays put.
    static QTemporaryDir& Home()
    {
        static QTemporaryDir home;
        return home;
    }

    bool WaitForFrames(qsizetype frames, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return recorder_.Frames() >= frames; }, timeoutMs);
    }

    Channel Recorded(int channel) const { return {recorder_.Samples(), recorder_.Frames(), channel}; }

    // Seconds of one wave buffer and of one ALSA period, as the window's
    // output opens the default device.
    void Buffering(double& bufferSeconds, double& periodSeconds)
    {
        WaveFormat format;
        format.Channels = 1;
        format.SamplesPerSec = kRate;
        format.BlockAlign = 2;
        format.AvgBytesPerSec = 2 * kRate;
        QObject receiver;
        std::unique_ptr<WaveOutDevice> device;
        ASSERT_EQ(alsa_->Open(-1, format, 16384, &receiver, device), 0);
        AlsaBuffering b;
        ASSERT_TRUE(AlsaBufferingOf(*device, b));
        device->Close();
        bufferSeconds = 16384.0 / format.AvgBytesPerSec;
        periodSeconds = static_cast<double>(b.PeriodFrames) / kRate;
    }

    QTemporaryDir folder_;
    test::PulseServer server_;
    std::unique_ptr<AlsaWaveOut> alsa_;
    test::MonitorRecorder recorder_;
};

TEST_F(SoundServerTest, ToneArrivesAsPlayed)
{
    struct Case {
        const char* name;
        QString device;  // the device list's item
        bool stereo;
        const char* phase;  // degrees, the right channel ahead
        double expectedPhase;
    };
    const Case cases[] = {
        {"mono on the default device", "Default", false, "0", 0},
        {"stereo 90 degrees apart", "Default", true, "90", 90},
        {"mono through the server's own device", "PulseAudio Sound Server", false, "0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int item = gen_->WaveDevice->findText(c.device);
        ASSERT_GE(item, 0) << "The device list lacks " << c.device.toStdString();
        gen_->WaveDevice->setCurrentIndex(item);
        gen_->WaveDeviceChange();
        gen_->Loop->setChecked(false);
        gen_->Duration->setText("1");
        gen_->mono->setChecked(!c.stereo);
        gen_->PhaseEdit->setText(c.phase);
        dialogs_->Log.clear();

        const qsizetype from = recorder_.Frames();
        Start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !gen_->Playing; }, 5000));
        ASSERT_TRUE(dialogs_->Log.empty()) << dialogs_->Log.front().Text.toStdString();
        ASSERT_TRUE(WaitForFrames(recorder_.Frames() + kRate / 5));

        const Channel left = Recorded(0), right = Recorded(1);
        const Span sound = LoudSpan(left, from);
        ASSERT_GT(sound.Frames(), 0) << "Nothing reached the sink";
        // A busy machine may starve the stream for a moment; the sink then
        // plays silence, and the tone goes on where it stopped.
        const std::vector<Span> gaps = Gaps(left, sound);
        qsizetype silent = 0;
        for (const Span& g : gaps) {
            silent += g.Frames();
            std::cerr << "note: " << g.Frames() << " frames of silence " << g.first - sound.first
                      << " frames into the tone (an underrun)\n";
        }
        // One pass of one second, whole: nothing lost, nothing repeated.
        EXPECT_NEAR(sound.Frames() - silent, kRate, kRate / 100);
        const Span steady = LongestStretch(sound, gaps);
        ASSERT_GE(steady.Frames(), kRate / 2);
        const qsizetype a = steady.first + kRate / 20, b = steady.last - kRate / 20;
        const Measured l = MeasureSine(left, a, b, steady.first);
        const Measured r = MeasureSine(right, a, b, steady.first);
        EXPECT_NEAR(l.frequency, 1000, 1);
        EXPECT_NEAR(r.frequency, 1000, 1);
        EXPECT_NEAR(l.levelDb, -6, 0.5);
        EXPECT_NEAR(r.levelDb, -6, 0.5);
        EXPECT_NEAR(WrapDegrees(r.phaseDegrees - l.phaseDegrees), c.expectedPhase, 1);
    }
}

TEST_F(SoundServerTest, PauseSilencesWithinOneBufferAndOnePeriod)
{
    double bufferSeconds = 0, periodSeconds = 0;
    ASSERT_NO_FATAL_FAILURE(Buffering(bufferSeconds, periodSeconds));

    const qsizetype from = recorder_.Frames();
    QElapsedTimer clock;
    clock.start();
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LoudSpan(Recorded(0), from).Frames() >= kRate / 2; }, 5000));
    const double pausedAfter = clock.nsecsElapsed() * 1e-9;
    gen_->btnPauseClick();
    ASSERT_TRUE(gen_->AudioOut1->Paused());
    const qsizetype atPause = recorder_.Frames();
    ASSERT_TRUE(WaitForFrames(atPause + qsizetype((bufferSeconds + periodSeconds + 0.4) * kRate)));

    // The sound began after ON and so did the clock: what it lasted beyond
    // the moment of the pause is what still played.
    const Span sound = LoudSpan(Recorded(0), from);
    const double late = double(sound.Frames()) / kRate - pausedAfter;
    EXPECT_LE(late, bufferSeconds + periodSeconds)
        << "buffer " << bufferSeconds << " s, period " << periodSeconds << " s";
    EXPECT_GE(recorder_.Frames() - sound.last, kRate * 3 / 10) << "The output did not fall silent";

    gen_->btnPauseClick();
    EXPECT_TRUE(QTest::qWaitFor([&] { return LoudSpan(Recorded(0), sound.last + 1).Frames() > 0; }, 5000))
        << "Pause again did not resume the sound";
    gen_->btnOFFClick();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !gen_->Playing; }, 5000));
}

TEST_F(SoundServerTest, ServerKilledMidPlayStopsWithTheReason)
{
    const qsizetype from = recorder_.Frames();
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LoudSpan(Recorded(0), from).Frames() >= kRate / 5; }, 5000));
    recorder_.Stop();
    server_.Kill();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !gen_->Playing; }, 10000))
        << "The output still runs after its server died";
    EXPECT_FALSE(gen_->AudioOut1->Running());
    EXPECT_TRUE(gen_->Duration->isEnabled());
    ASSERT_EQ(dialogs_->Log.size(), 1u);
    EXPECT_EQ(dialogs_->Log[0].Kind, "error");
    const QString prefix = QStringLiteral("Audio Out failed because: \n");
    EXPECT_TRUE(dialogs_->Log[0].Text.startsWith(prefix)) << dialogs_->Log[0].Text.toStdString();
    EXPECT_GT(dialogs_->Log[0].Text.size(), prefix.size()) << "The reason is missing";

    // With the server gone, ON says so at once instead of hanging.
    dialogs_->Log.clear();
    gen_->btnONClick();
    EXPECT_FALSE(gen_->Playing);
    ASSERT_EQ(dialogs_->Log.size(), 1u);
    EXPECT_TRUE(dialogs_->Log[0].Text.startsWith(prefix)) << dialogs_->Log[0].Text.toStdString();
}

// The server dies after the last buffer of a single tone was filled: the
// output ends with the reason, as at any other failure.
TEST_F(SoundServerTest, ServerKilledAfterTheLastFillIsReported)
{
    // Long buffers leave time to kill it while they still play.
    settings_->BufferSize->setCurrentIndex(settings_->BufferSize->findText("32768"));
    gen_->Loop->setChecked(false);
    gen_->Duration->setText("1");
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gen_->State.SampleIndex >= gen_->State.SweepLength; }, 5000));
    ASSERT_TRUE(gen_->Playing) << "the tone had already ended";
    recorder_.Stop();
    server_.Kill();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !gen_->Playing; }, 10000));
    ASSERT_EQ(dialogs_->Log.size(), 1u);
    EXPECT_EQ(dialogs_->Log[0].Kind, "error");
    const QString prefix = QStringLiteral("Audio Out failed because: \n");
    EXPECT_TRUE(dialogs_->Log[0].Text.startsWith(prefix)) << dialogs_->Log[0].Text.toStdString();
    EXPECT_GT(dialogs_->Log[0].Text.size(), prefix.size()) << "The reason is missing";
}

// A stopped server never holds the window: OFF and ON come back within a
// few seconds and say what happened, and once the server goes on again
// the window plays as before.
TEST_F(SoundServerTest, AFrozenServerNeverHoldsTheWindow)
{
    const qsizetype from = recorder_.Frames();
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LoudSpan(Recorded(0), from).Frames() >= kRate / 5; }, 5000));
    recorder_.Stop();
    server_.Freeze();
    // The failure names the device that did not answer (the default here).
    const QString reason = QStringLiteral(
                               "Audio Out failed because: \nThe sound device did not answer within 3 "
                               "seconds.\nOutput device: ") +
                           gen_->WaveDevice->itemText(0);

    QElapsedTimer clock;
    clock.start();
    gen_->btnOFFClick();
    EXPECT_LT(clock.elapsed(), 6000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gen_->Playing; }, 2000));
    EXPECT_TRUE(gen_->Duration->isEnabled());
    ASSERT_EQ(dialogs_->Log.size(), 1u);
    EXPECT_EQ(dialogs_->Log[0].Text, reason);

    dialogs_->Log.clear();
    clock.restart();
    gen_->btnONClick();
    EXPECT_LT(clock.elapsed(), 6000);
    QTest::qWait(200);
    EXPECT_FALSE(gen_->Playing);
    ASSERT_EQ(dialogs_->Log.size(), 1u);
    EXPECT_EQ(dialogs_->Log[0].Text, reason);

    server_.Thaw();
    dialogs_->Log.clear();
    Start();
    gen_->btnOFFClick();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !gen_->Playing; }, 5000));
    EXPECT_TRUE(dialogs_->Log.empty()) << dialogs_->Log.front().Text.toStdString();
}

}  // namespace
}  // namespace orv
