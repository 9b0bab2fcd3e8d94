#pragma once
// The ALSA output engine: a playback thread of its own, the only one that
// touches the PCM. The caller's commands reach it through the engine and are
// answered within kDeviceAnswerTime; a thread that does not answer in time
// is given up on (disowned): the caller's side then answers for it, and the
// thread ends when ALSA lets it. The device and its thread share the
// engine, so that a thread given up on can still finish with it.
#include <poll.h>

#include <condition_variable>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "generator/audioout/AlsaWaveOut.h"
#include "generator/audioout/OutputEngine.h"

typedef struct _snd_pcm snd_pcm_t;

namespace orv {

class AlsaPlayer final : public OutputEngine {
public:
    enum class Command { None, Pause, Restart, Reset, Close };

    AlsaPlayer(std::string pcmName, const WaveFormat& format, int32_t bufferBytes, QObject* receiver);
    ~AlsaPlayer() override;

    WaveResult MakeWake();
    // The thread: opens the PCM, sets opened, then plays until closed.
    void Run(std::promise<WaveResult> opened);

    // ----- Caller's side; each takes mutex_ only briefly, never while the
    // thread is in ALSA.

    // Whether the thread has the PCM open yet, or failed to open it; the
    // Open notification is posted with the same lock held, so both agree.
    bool Opened(std::future<WaveResult>& result);
    // Hands the command to the thread and waits for its answer, but no
    // longer than kDeviceAnswerTime: then the device is given up.
    WaveResult Send(Command command);
    void Close();
    // Cuts the play-out short and waits until the thread has ended, but no
    // longer than kDeviceAnswerTime. True when it has ended (it may be joined).
    bool Finish();
    // The thread did not open the PCM in time: it may never post.
    void GiveUp();
    std::optional<StreamClock> Clock() const;

    AlsaBuffering Buffering;  // written by the thread before it is opened

private:
    void Wake() override;
    void ClearWake();
    void Disown();

    // ----- Playback thread only from here.
    WaveResult OpenPcm();
    void Wait(bool withPcm);
    bool RunCommand(std::unique_lock<std::mutex>& lock);
    bool CloseCommand(std::unique_lock<std::mutex>& lock);
    bool PlayOut();
    std::optional<int64_t> HeardAt();
    void Play(std::promise<WaveResult> opened);

    const std::string name_;
    const int32_t bufferBytes_;
    int wakeFd_ = -1;

    // Playback thread only.
    snd_pcm_t* pcm_ = nullptr;
    bool canPause_ = false;
    bool hwPaused_ = false;
    bool paused_ = false;
    // The PCM's poll descriptors and the wake-up's, made at the open so
    // that waiting allocates nothing.
    std::vector<pollfd> fds_;

    // Shared, under mutex_.
    std::condition_variable answer_;  // answered_ or finished_
    uint64_t written_ = 0;            // frames since the open or the last Reset
    std::optional<StreamClock> clock_;
    Command command_ = Command::None;
    bool answered_ = false;
    WaveResult answerCode_ = 0;
    bool abandoned_ = false;  // stop playing out
    bool closeAsked_ = false;
    bool finished_ = false;  // the thread has ended
};

}  // namespace orv
