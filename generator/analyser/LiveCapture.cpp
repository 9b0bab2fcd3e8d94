/*
 * Records one input into a LiveAnalysis and emits frames of it at a steady pace. The constructor
 * builds a float format and sixteen buffers. Start stamps the frame clock, starts the watchdog and
 * calls Open. Open gets a device from the opener, queues every buffer and starts it; if that
 * fails, it either waits for the device's Close notification or starts the single-shot retry
 * timer. Device notifications reach event() as WaveInEvents, which feed data to the analysis,
 * requeue each buffer and call Offer. Failures, stalls and refused requeues go through Lost, which
 * closes the device and retries once the Close arrives. LiveThread keeps a capture on its own
 * QThread and reaches it only through queued calls.
 */
#include "generator/analyser/LiveCapture.h"

#include <algorithm>

#include "generator/soundsystem/SoundErrors.h"

namespace orv::analyser {

namespace {

// Buffers kept queued at the device at once: with 1024-frame buffers at 48 kHz that is 16384
// frames, about 0.34 s, before any must come back.
constexpr int kBuffers = 16;

}  // namespace

// Header.Data points into Bytes, so a Buffer must stay where it is; buffers_ holds each by
// unique_ptr, so growing the vector never moves a Header the device holds.
LiveCapture::Buffer::Buffer(size_t bytes) : Bytes(bytes)
{
    Header.Data = Bytes.data();
    Header.BufferLength = static_cast<uint32_t>(bytes);
}

LiveCapture::LiveCapture(InputOpener opener, std::string inputName, double rateHz, int channels,
                         size_t bufferFrames, const LiveSettings& settings)
    : opener_(std::move(opener)), name_(std::move(inputName)), analysis_(rateHz, channels, settings)
{
    // Framed crosses threads through queued connections, which need the frame pointer type
    // registered.
    qRegisterMetaType<std::shared_ptr<const LiveFrame>>();
    format_.FormatTag = kFormatFloat;
    format_.Channels = static_cast<uint16_t>(analysis_.Channels());
    format_.SamplesPerSec = static_cast<uint32_t>(rateHz);
    format_.BitsPerSample = 32;
    // Four bytes per float sample per channel: stereo gives 8 bytes a frame, and at 48000 Hz,
    // 384000 bytes a second.
    format_.BlockAlign = static_cast<uint16_t>(4 * format_.Channels);
    format_.AvgBytesPerSec = format_.BlockAlign * format_.SamplesPerSec;
    // A bufferFrames of zero still gives one-frame buffers rather than empty ones.
    for (int i = 0; i < kBuffers; ++i)
        buffers_.push_back(std::make_unique<Buffer>(std::max<size_t>(bufferFrames, 1) * format_.BlockAlign));
    retry_.setSingleShot(true);
    retry_.setInterval(kRetryInterval);
    watchdog_.setInterval(std::chrono::milliseconds(250));
    // Each failed open or finished close starts the retry once; its timeout opens again.
    connect(&retry_, &QTimer::timeout, this, &LiveCapture::Open);
    connect(&watchdog_, &QTimer::timeout, this, &LiveCapture::Watch);
}

LiveCapture::~LiveCapture()
{
    if (device_)
        device_->Close();
    device_.reset();
}

// The new retry interval applies from its next start; frame and stall times are read at each Offer
// and Watch.
void LiveCapture::SetTimings(std::chrono::milliseconds frame, std::chrono::milliseconds retry,
                             std::chrono::milliseconds stall)
{
    frameInterval_ = frame;
    retry_.setInterval(retry);
    stallLimit_ = stall;
}

void LiveCapture::Start()
{
    // The first buffer after Start may make a frame at once.
    nextFrame_ = std::chrono::steady_clock::now();
    watchdog_.start();
    Open();
}

void LiveCapture::Configure(const LiveSettings& settings)
{
    analysis_.Configure(settings);
}

void LiveCapture::SetStatus(const QString& text)
{
    status_ = text;
    emit StatusChanged(text, state_ == State::Recording);
}

void LiveCapture::Open()
{
    const QString name = QString::fromStdString(name_);
    std::unique_ptr<WaveInDevice> device;
    // The opener may give an error along with a device, or no error and no device; both cases are
    // handled below.
    std::string error = opener_(format_, this, device);
    if (error.empty() && device) {
        for (const auto& b : buffers_) {
            b->Header.BytesRecorded = 0;
            // Every buffer is still offered after one is refused; only the first refusal goes into
            // error.
            if (const WaveResult code = device->AddBuffer(&b->Header); code != kWaveOk && error.empty())
                error = "it takes no buffer (code " + std::to_string(code) + ")";
        }
        if (error.empty())
            if (const WaveResult code = device->Start(); code != kWaveOk)
                error = "it does not start (code " + std::to_string(code) + ")";
        // A device that opened but failed is closed here and kept in device_ below, so its Close
        // notification finds the state Closing.
        if (!error.empty())
            device->Close();
    }
    if (!device && error.empty())
        error = "it did not open";
    openError_ = error;
    if (!error.empty()) {
        // A device that would not start hands its buffers back before its
        // Close; they are queued again only once that has arrived.
        device_ = std::move(device);
        state_ = device_ ? State::Closing : State::Waiting;
        if (!device_)
            retry_.start();
        // A lost input's status stays until it returns: it is said once.
        if (!wasLost_)
            SetStatus(QStringLiteral("%1 cannot be recorded: %2. Trying again every second.")
                      .arg(name, QString::fromStdString(error)));
        return;
    }
    device_ = std::move(device);
    state_ = State::Recording;
    // The watchdog counts silence from this open, not from before the loss.
    heard_ = std::chrono::steady_clock::now();
    analysis_.Restart();
    // Read before wasLost_ is cleared, to choose the "back" text.
    const bool back = wasLost_;
    everOpened_ = true;
    wasLost_ = false;
    SetStatus(back ? QStringLiteral("%1 is back; recording again.").arg(name)
                   : QStringLiteral("Recording from %1.").arg(name));
}

void LiveCapture::Lost(const std::string& why)
{
    // Only a recording input is closed, so a second report while closing neither closes twice nor
    // repeats the status.
    if (state_ != State::Recording)
        return;
    wasLost_ = everOpened_;
    state_ = State::Closing;
    device_->Close();
    SetStatus(QStringLiteral("%1 was lost: %2. Waiting for it to return.")
                  .arg(QString::fromStdString(name_), QString::fromStdString(why)));
}

bool LiveCapture::event(QEvent* e)
{
    if (e->type() != WaveInEvent::EventType())
        return QObject::event(e);
    ReceiveHandOver();
    const auto* w = static_cast<WaveInEvent*>(e);
    switch (w->What) {
        case WaveInNotification::Open:
        case WaveInNotification::Overrun:
            return true;
        case WaveInNotification::Failure:
            // kDeviceRemoved reads as a removal; any other failure code reads as a failed device.
            Lost(w->Code == kDeviceRemoved ? "it was removed" : "the device failed");
            return true;
        case WaveInNotification::Close:
            // A Close in any other state is ignored; only one awaited by Lost or Open leads to a
            // retry.
            if (state_ == State::Closing) {
                device_.reset();
                state_ = State::Waiting;
                retry_.start();
            }
            return true;
        case WaveInNotification::Data:
            break;
    }
    // Data arriving while closing or waiting is dropped, and its buffer is not queued again.
    if (state_ != State::Recording)
        return true;
    WaveHeader* header = w->Header;
    // Whole frames only: 8192 bytes of stereo float is 1024 frames.
    const size_t frames = header->BytesRecorded / format_.BlockAlign;
    analysis_.Add(reinterpret_cast<const float*>(header->Data), frames);
    total_ += frames;
    // Empty buffers do not count as heard, so a device that returns only empty ones still trips
    // the watchdog.
    if (frames > 0)
        heard_ = std::chrono::steady_clock::now();
    header->BytesRecorded = 0;
    if (device_->AddBuffer(header) != kWaveOk) {
        Lost("it takes no more buffers");
        return true;
    }
    emit Received();
    Offer();
    return true;
}

void LiveCapture::Watch()
{
    // It runs every 250 ms, so a stall of the 2000 ms default is caught between 2 and 2.25 s and
    // reported as "nothing arrived for 2 s".
    if (state_ == State::Recording && std::chrono::steady_clock::now() - heard_ > stallLimit_)
        Lost("nothing arrived for " + QString::number(stallLimit_.count() / 1000.0).toStdString() + " s");
}

// A frame as soon as a buffer arrives after the frame's time: its readouts
// and spectrum end with the newest samples. The times follow one another by
// the frame interval whatever the buffers' size, so that buffers of 10 ms
// still give frames 33 ms apart on average rather than 40; one that falls
// behind (the window was slow to show the frame before) starts anew.
void LiveCapture::Offer()
{
    // A zero interval leaves frames to the caller; a pending frame blocks new ones until
    // FrameTaken clears it.
    if (frameInterval_.count() <= 0 || framePending_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextFrame_)
        return;
    // With 36 ms, a due time of 100 and a buffer at 105, the next is due at 136; a buffer at 180
    // moves it to 136, which has passed, so it becomes 216.
    nextFrame_ += frameInterval_;
    if (nextFrame_ <= now)
        nextFrame_ = now + frameInterval_;
    // When Analyse gives nothing, the slot is still spent and no frame is pending.
    if (auto frame = analysis_.Analyse()) {
        framePending_ = true;
        emit Framed(std::move(frame));
    }
}

LiveThread::LiveThread(InputOpener opener, std::string inputName, double rateHz, int channels,
                       const LiveSettings& settings)
    : capture_(new LiveCapture(std::move(opener), std::move(inputName), rateHz, channels, kQuantumFrames,
                               settings))
{
    thread_.setObjectName(QStringLiteral("orv-analyser"));
    // The capture has no parent, so it can be moved; its timers move with it as children.
    capture_->moveToThread(&thread_);
    thread_.start();
    // Queued, so Open and the watchdog start run on the capture's thread.
    QMetaObject::invokeMethod(capture_, &LiveCapture::Start, Qt::QueuedConnection);
}

LiveThread::~LiveThread()
{
    // The capture closes its device on its own thread, which then ends.
    QMetaObject::invokeMethod(
        capture_, [c = capture_] { delete c; }, Qt::BlockingQueuedConnection);
    // The thread stops only after the blocking delete has finished on it; destroying a LiveThread
    // from the capture's own thread would block forever.
    thread_.quit();
    thread_.wait();
}

void LiveThread::Configure(const LiveSettings& settings)
{
    // The settings are copied into the call, so the caller's object may go before it runs.
    QMetaObject::invokeMethod(
        capture_, [c = capture_, settings] { c->Configure(settings); }, Qt::QueuedConnection);
}

}  // namespace orv::analyser
