// The generator window's playback control: ON, OFF and Pause, the output's
// start and stop notifications, and the fill of each buffer.
#include "generator/window/Generator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QPushButton>

#include "common/NumberText.h"
#include "generator/loopback/DeviceClaim.h"
#include "generator/soundsystem/SoundErrors.h"
#include "generator/synth/FillBuffer.h"
#include "generator/window/SettingsForm.h"
#include "platform/Dialogs.h"

namespace orv {

void TGenerator::StartGenerator()
{
    if (AudioOut1->Running())
        return;
    // With no channel the output would only loop silence; a control
    // message or a script line must not start it either.
    if (State.LeftOn + State.RightOn == 0)
        return;
    // A measurement on the device owns it until it ends: what this
    // generator played would enter the measurement's recording.
    const std::string device =
        WaveDevice->currentIndex() <= 0 ? std::string() : WaveDevice->currentText().toStdString();
    if (const std::optional<std::string> holder = measure::DeviceClaim::Holder("output", device)) {
        Dialogs::Get().Error(this,
                             QStringLiteral("The output device is in use by %1; ON waits until it has ended.")
                                 .arg(QString::fromStdString(*holder)));
        return;
    }
    fEditChange();
    State.FillBusy = false;
    State.SampleIndex = 0;
    State.Phase = 0.0;
    State.ModGain = 1.0f;
    AmplitudeExit();

    int32_t numBuffers = 4;
    int32_t bufferSize = 16384;
    if (SettingsForm) {
        if (SettingsForm->Buffers->currentIndex() >= 0)
            numBuffers = TextToInt(SettingsForm->Buffers->currentText().toStdString()).value_or(4);
        if (SettingsForm->BufferSize->currentIndex() >= 0)
            bufferSize = TextToInt(SettingsForm->BufferSize->currentText().toStdString()).value_or(16384);
    }
    const SampleFormat format = SettingsForm ? SettingsForm->ChosenFormat() : SampleFormat::Int16;
    AudioOut1->SetStereo(!mono->isChecked());
    AudioOut1->SetFrameRate(State.SampleRate);
    AudioOut1->SetSampleFormat(FormatTagOf(format), BitsPerSample(format));
    AudioOut1->SetNumBuffers(numBuffers);
    AudioOut1->SetBufferSize(bufferSize);
    if (!AudioOut1->StartPlayback(&AudioOut1))
        ShowAudioOutFailure(AudioOut1->ErrorText());
    else if (SettingsForm)
        SettingsForm->ShowPlayedFormat(PlayedFormat());
    btnOFF->setFocus();
}

void TGenerator::ShowAudioOutFailure(const std::string& reason)
{
    // The device the output opened, item 0 being the default.
    const QString device = WaveDevice->itemText(AudioOut1->WaveDevice() + 1);
    Dialogs::Get().Error(this, QStringLiteral("Audio Out failed because: \n") +
                                   QString::fromStdString(reason) + QStringLiteral("\nOutput device: ") +
                                   device);
}

void TGenerator::btnONClick()
{
    SyncMessage = kMsgOn;
    if (chkSync->isChecked()) {
        SyncBroadcast();
        raise();
        activateWindow();
    } else {
        StartGenerator();
    }
}

void TGenerator::btnOFFClick()
{
    SyncMessage = kMsgOff;
    if (chkSync->isChecked())
        SyncBroadcast();
    else
        AudioOut1->StopNow();
    btnON->setFocus();
}

void TGenerator::btnPauseClick()
{
    SyncMessage = kMsgPause;
    if (chkSync->isChecked())
        SyncBroadcast();
    else
        TogglePause();
}

void TGenerator::TogglePause(int64_t AtNs)
{
    AudioOut1->SetPausedAt(!AudioOut1->Paused(), AtNs);
    SetPauseBold(AudioOut1->Paused());
    emit PlaybackChanged();
}

void TGenerator::SetPauseBold(bool bold)
{
    QFont font = btnPause->font();
    font.setBold(bold);
    btnPause->setFont(font);
}

void TGenerator::LockWhilePlaying(bool locked)
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{mono, WaveDevice, Duration, Loop, Bidirectional, Logarithmic, fInit,
                                         UpDown3, fFinal, UpDown4, Amplitude, Mem1, Mem2, Memory3, Memory4})
        w->setEnabled(!locked);
    EnablePresets(!locked);
}

void TGenerator::AudioOut1Start()
{
    btnOFF->setDefault(true);
    btnON->setDefault(false);
    LED->SetColor(kPlayingColor);
    Playing = true;
    LockWhilePlaying(true);
    emit PlaybackChanged();
}

void TGenerator::AudioOut1Stop()
{
    SetPauseBold(false);
    btnOFF->setDefault(false);
    btnON->setDefault(true);
    LED->SetColor(kStoppedColor);
    Playing = false;
    LockWhilePlaying(false);
    emit PlaybackChanged();
    // The output died under the running signal: say why once it has stopped.
    if (AudioOut1->FailureText().empty())
        return;
    ShowAudioOutFailure(AudioOut1->FailureText());
    // A device that left the system cannot play the next ON; the default
    // can. The stored choice stays, for when the device comes back.
    if (AudioOut1->Failure() == kDeviceRemoved) {
        WaveDevice->setCurrentIndex(0);
        WaveDeviceChange();
    }
}

SampleFormat TGenerator::PlayedFormat() const
{
    const WaveFormat& f = AudioOut1->Format();
    return SampleFormatOf(f.FormatTag, f.BitsPerSample).value_or(SampleFormat::Int16);
}

Quantizer& TGenerator::OutputQuantizer(SampleFormat format)
{
    const bool dither = SettingsForm && SettingsForm->DitherBox->isChecked() && CanDither(format);
    if (!quantizer_ || quantizer_->Format() != format || quantizer_->Dithered() != dither)
        quantizer_.emplace(format, dither, ClockSeed());
    return *quantizer_;
}

bool TGenerator::AudioOut1FillBuffer(uint8_t* Buffer, int32_t& Size)
{
    // The device format was fixed at the start.
    const SynthSwitches sw = Switches(!AudioOut1->Stereo());
    switch (::orv::AudioOut1FillBuffer(State, sw, Buffer, Size, noise_, &OutputQuantizer(PlayedFormat()))) {
        case FillResult::More:
        // The buffer holding the end of a single pass is played too, so a pass
        // is heard whole and one shorter than a buffer can start at all.
        case FillResult::PassEnded:
            return true;
        case FillResult::Silent:
            return false;
        case FillResult::Busy:
            AudioOut1->StopNow();
            Dialogs::Get().Information(this, QString::fromLatin1(kPerformanceMessage));
            return false;
    }
    return false;
}

}  // namespace orv
