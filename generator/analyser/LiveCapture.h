#pragma once
// The live pipeline: records an input into the analysis and makes a frame
// of it at a steady pace, as soon as the samples for it have arrived, and
// only once the frame before has been shown. It lives on the thread it is
// moved to (the window gives it one of its own, off the GUI thread); the
// capture backend fills its buffers on a thread of its own, so the
// real-time thread only copies. When the input fails or goes silent it is
// closed and opened again every second until it returns; the status says
// so, once when it is lost and once when it is back.
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "generator/analyser/LiveAnalysis.h"
#include "generator/analyser/LiveInput.h"

namespace orv::analyser {

inline constexpr std::chrono::milliseconds kFrameInterval{36};
// The window's recorded buffers: a quantum of PipeWire's graph by default
// (21 ms at 48 kHz), so that each quantum fills a buffer that goes on at once
// rather than leaving its newest samples in one that waits for the next.
inline constexpr size_t kQuantumFrames = 1024;
inline constexpr std::chrono::milliseconds kRetryInterval{1000};
inline constexpr std::chrono::milliseconds kStallLimit{2000};

class LiveCapture : public QObject {
    Q_OBJECT
public:
    // inputName says which input it is in the status texts; the input is
    // recorded in buffers of bufferFrames, each analysed once it is full.
    LiveCapture(InputOpener opener, std::string inputName, double rateHz, int channels, size_t bufferFrames,
                const LiveSettings& settings);
    ~LiveCapture() override;

    // Opens the input and starts the frames (call on the capture's thread).
    void Start();
    void Configure(const LiveSettings& settings);
    // Timings; before Start. A zero frame interval makes no frames by
    // itself: the caller asks with Analyse.
    void SetTimings(std::chrono::milliseconds frame, std::chrono::milliseconds retry,
                    std::chrono::milliseconds stall);

    // A frame of what has been recorded, nothing before a whole FFT block.
    std::shared_ptr<const LiveFrame> Analyse() { return analysis_.Analyse(); }
    // Says that the latest frame of Framed has been shown (or dropped), so
    // that the next may be made; from any thread.
    void FrameTaken() { framePending_ = false; }
    const LiveAnalysis& Analysis() const { return analysis_; }
    // Frames recorded since Start, across reopenings of the input.
    uint64_t TotalFrames() const { return total_; }
    bool Recording() const { return state_ == State::Recording; }
    // The input was recorded and is gone: nothing is recorded until it returns.
    bool InputLost() const { return wasLost_; }
    const QString& Status() const { return status_; }
    // Why the latest open failed, empty when it did not.
    const std::string& OpenError() const { return openError_; }

signals:
    // A new frame; the next follows only once FrameTaken has been called.
    void Framed(std::shared_ptr<const orv::analyser::LiveFrame> frame);
    void StatusChanged(const QString& text, bool recording);
    void Received();  // after each recorded buffer

protected:
    bool event(QEvent* e) override;

private:
    enum class State { Idle, Recording, Closing, Waiting };
    struct Buffer {
        explicit Buffer(size_t bytes);
        std::vector<uint8_t> Bytes;
        WaveHeader Header;
    };

    void Open();
    void Lost(const std::string& why);
    void Watch();
    void Offer();
    void SetStatus(const QString& text);

    const InputOpener opener_;
    const std::string name_;
    WaveFormat format_;
    LiveAnalysis analysis_;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    std::unique_ptr<WaveInDevice> device_;
    State state_ = State::Idle;
    bool everOpened_ = false;
    bool wasLost_ = false;
    uint64_t total_ = 0;
    QString status_;
    std::string openError_;
    // Children, so that they move to the capture's thread with it.
    QTimer retry_{this};
    QTimer watchdog_{this};
    std::chrono::milliseconds frameInterval_ = kFrameInterval;
    std::chrono::steady_clock::time_point nextFrame_;
    std::atomic<bool> framePending_{false};
    std::chrono::milliseconds stallLimit_ = kStallLimit;
    std::chrono::steady_clock::time_point heard_;
};

// A LiveCapture on a thread of its own, driven from the caller's thread.
class LiveThread {
public:
    LiveThread(InputOpener opener, std::string inputName, double rateHz, int channels,
               const LiveSettings& settings);
    ~LiveThread();
    LiveCapture* Capture() const { return capture_; }
    void Configure(const LiveSettings& settings);

private:
    QThread thread_;
    LiveCapture* capture_;
};

}  // namespace orv::analyser

Q_DECLARE_METATYPE(std::shared_ptr<const orv::analyser::LiveFrame>)
