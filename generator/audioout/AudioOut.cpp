/*
 * Keeps a ring of PCM buffers and streams it to a wave-out device. TAudioIO holds the format, the
 * requested and usable buffer sizes and up to four buffers with their headers; TAudioOut opens a
 * device, asks OnFillBuffer to fill each buffer, writes them, and on each Done notification
 * refills and rewrites the next slot until filling stops or the device fails. Each open gets its
 * own TCallBackWinOut, kept in callbacks_ until its Close is delivered; it drops repeated or late
 * notifications before calling HandleOpen, HandleDone or HandleClose.
 */
#include "generator/audioout/AudioOut.h"

#include <algorithm>
#include <new>
#include <utility>

namespace orv {

// ---------------------------------------------------------------- TAudioIO

TAudioIO::TAudioIO()
{
    // UpdateFormat must come first so usableSize_ is known; headers are made with null data
    // pointers, and AllocBuffers then points them at the buffers.
    UpdateFormat();
    AllocHeaders();
    AllocBuffers();
}

TAudioIO::~TAudioIO()
{
    FreeBuffers();
    FreeHeaders();
}

void TAudioIO::SetBufferSize(int32_t value)
{
    requestedSize_ = std::max(value, int32_t{512});
    UpdateFormat();
    // A device holds the old buffers; FillSize keeps fills within them, and OpenDevice rebuilds
    // the ring when RingFits says it no longer matches.
    if (BuffersInUse())
        return;  // reallocated at the next open; fills are clamped meanwhile
    FreeBuffers();
    AllocBuffers();
}

void TAudioIO::SetNumBuffers(int32_t value)
{
    // Used from the next open on; ringSize_ fixes the count of an open device.
    numBuffers_ = std::clamp(value, int32_t{2}, int32_t{kMaxBuffers});
}

void TAudioIO::SetFrameRate(int32_t value)
{
    format_.SamplesPerSec = static_cast<uint32_t>(std::max(value, int32_t{0}));
    UpdateFormat();
}

void TAudioIO::SetStereo(bool value)
{
    format_.Channels = value ? 2 : 1;
    UpdateFormat();
}

void TAudioIO::SetQuantization(uint16_t value)
{
    // Only 8- or 16-bit integer PCM: 8 or less gives 8, anything else 16.
    SetSampleFormat(1, value <= 8 ? 8 : 16);
}

void TAudioIO::SetSampleFormat(uint16_t formatTag, uint16_t bitsPerSample)
{
    const bool known =
        (formatTag == 1 && (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24)) ||
        (formatTag == 3 && bitsPerSample == 32);
    // An unknown pair, such as tag 3 with 16 bits, becomes 16-bit integer PCM.
    format_.FormatTag = known ? formatTag : 1;
    format_.BitsPerSample = known ? bitsPerSample : 16;
    UpdateFormat();
}

std::vector<std::pair<uint16_t, uint16_t>> NearestFormats(uint16_t formatTag, uint16_t bitsPerSample)
{
    if (formatTag == 1 && bitsPerSample == 24)
        return {{1, 24}, {3, 32}, {1, 16}};
    if (formatTag == 3 && bitsPerSample == 32)
        return {{3, 32}, {1, 24}, {1, 16}};
    // Any other format is tried alone, with no fallback.
    return {{formatTag, bitsPerSample}};
}

void TAudioIO::SetPaused(bool value)
{
    paused_ = value;
}

void TAudioIO::StopNow()
{
    running_ = false;
    keepFilling_ = false;
}

void TAudioIO::StopWhenDrained()
{
    keepFilling_ = false;
}

void TAudioIO::UpdateFormat()
{
    format_.BlockAlign = static_cast<uint16_t>(format_.BitsPerSample / 8 * format_.Channels);
    format_.AvgBytesPerSec = format_.BlockAlign * format_.SamplesPerSec;
    // Rounds the request down to whole frames: 8192 bytes of 24-bit stereo, 6-byte frames, leaves
    // 8190.
    usableSize_ = requestedSize_ - requestedSize_ % format_.BlockAlign;
}

bool TAudioIO::AllocHeaders()
{
    try {
        // Headers are made for all kMaxBuffers slots, so raising NumBuffers never needs new ones.
        headers_ = std::make_unique<WaveHeader[]>(kMaxBuffers);
    } catch (const std::bad_alloc&) {
        FreeHeaders();
        errorText_ = "Error allocating wave header memory";
        return false;
    }
    for (int i = 0; i < kMaxBuffers; ++i)
        headers_[i].Data = buffers_[i].get();
    return true;
}

void TAudioIO::FreeHeaders()
{
    headers_.reset();
}

bool TAudioIO::AllocBuffers()
{
    try {
        // Only numBuffers_ buffers are made; a failure part way frees those already made and
        // leaves allocatedSize_ at 0.
        for (int i = 0; i < numBuffers_; ++i)
            buffers_[i] = std::make_unique<uint8_t[]>(static_cast<size_t>(usableSize_));
    } catch (const std::bad_alloc&) {
        FreeBuffers();
        errorText_ = "Error allocating wave buffer memory";
        return false;
    }
    // FillSize and RingFits compare this with the usable size after later format or size changes.
    allocatedSize_ = usableSize_;
    if (headers_) {
        for (int i = 0; i < kMaxBuffers; ++i)
            headers_[i].Data = buffers_[i].get();
    }
    return true;
}

void TAudioIO::FreeBuffers()
{
    // Every slot is cleared, since NumBuffers may have shrunk since the buffers were made.
    for (int i = 0; i < kMaxBuffers; ++i) {
        buffers_[i].reset();
        if (headers_)
            headers_[i].Data = nullptr;
    }
    allocatedSize_ = 0;
}

bool TAudioIO::InitHeaders()
{
    // Recomputed so the lengths match the format the device was opened with; each header is
    // zeroed, dropping flags of the last open, and RequestFill later sets the real length.
    UpdateFormat();
    if (!headers_)
        return false;
    for (int i = 0; i < numBuffers_; ++i) {
        headers_[i] = WaveHeader{};
        headers_[i].Data = buffers_[i].get();
        headers_[i].BufferLength = static_cast<uint32_t>(FillSize());
    }
    return true;
}

int32_t TAudioIO::FillSize() const
{
    // With 8192 bytes allocated and the size raised to 16384 while open, usable is 16384 but whole
    // is 8192, so a fill gets 8192 and never overruns its buffer.
    const int32_t whole = allocatedSize_ - allocatedSize_ % format_.BlockAlign;
    return std::min(usableSize_, whole);
}

bool TAudioIO::RingFits() const
{
    if (!headers_ || allocatedSize_ < usableSize_)
        return false;
    for (int i = 0; i < numBuffers_; ++i) {
        // An empty slot, as after NumBuffers was raised, means the ring must be rebuilt.
        if (!buffers_[i])
            return false;
    }
    return true;
}

// --------------------------------------------------------- TCallBackWinOut

TCallBackWinOut::TCallBackWinOut(TAudioOut** ownerRef) : OwnerRef(ownerRef) {}

TCallBackWinOut::~TCallBackWinOut()
{
    // Stops the backend before the QObject goes, so nothing posts to it.
    Device.reset();
}

bool TCallBackWinOut::event(QEvent* e)
{
    ReceiveHandOver();
    if (e->type() != WaveOutEvent::EventType())
        return QObject::event(e);
    const auto* w = static_cast<WaveOutEvent*>(e);
    // Read through the reference at each event, so a variable set to null stops delivery while the
    // open and close flags are still kept.
    TAudioOut* owner = OwnerRef ? *OwnerRef : nullptr;
    // Counts the handler on the stack so DropFinishedCallbacks, reached when a handler restarts
    // playback, does not destroy this object under itself.
    ++dispatching_;
    switch (w->What) {
        case WaveOutNotification::Open:
            // Open is delivered at most once and never after Close.
            if (!openSeen_ && !closeSeen_) {
                openSeen_ = true;
                if (owner)
                    owner->HandleOpen(this);
            }
            break;
        case WaveOutNotification::Done:
            if (!closeSeen_ && owner)
                owner->HandleDone(this);
            break;
        case WaveOutNotification::Close:
            if (!closeSeen_) {
                closeSeen_ = true;
                if (owner)
                    owner->HandleClose(this);
                // Set only after HandleClose returns, so this object may be dropped at a later
                // open.
                closeDelivered_ = true;
            }
            break;
    }
    --dispatching_;
    // Every wave-out event is taken as handled, including those ignored above.
    return true;
}

// --------------------------------------------------------------- TAudioOut

TAudioOut::TAudioOut(WaveOutService& service) : service_(service) {}

TAudioOut::~TAudioOut()
{
    // The owner should have stopped the output; if not, stop the device
    // without notifying anyone, so no backend outlives its receiver.
    if (deviceOpen_) {
        running_ = false;
        keepFilling_ = false;
        // Skips CloseDevice and its owner-facing state, dropping the device without any
        // notification reaching the owner.
        deviceHandle_->Reset();
        ReleaseDevice();
    }
    callbackWindow_ = nullptr;
    // Each callback's destructor resets its device before the QObject goes.
    callbacks_.clear();
}

bool TAudioOut::StartPlayback(TAudioOut** Ref)
{
    // The hold is used up by every start, also one that fails.
    const bool hold = std::exchange(holdNextStart_, false);
    if (!OpenDevice(Ref))
        return false;
    // Held before the first write, so no frame plays early.
    held_ = hold && deviceOpen_ && deviceHandle_->Hold() == kWaveOk;
    return QueueAll();
}

void TAudioOut::StopNow()
{
    if (!deviceOpen_)
        return;
    running_ = false;
    keepFilling_ = false;
    deviceHandle_->Reset();
    CloseDevice();
}

void TAudioOut::StopWhenDrained()
{
    if (deviceOpen_)
        keepFilling_ = false;
}

void TAudioOut::SetPaused(bool value)
{
    paused_ = value;
    // The flag is kept even while stopped; QueueAll applies it at the next start.
    if (!running_ || !deviceOpen_)
        return;
    const WaveResult code = value ? deviceHandle_->Pause() : deviceHandle_->Restart();
    // A refused pause is reported through ErrorText only; paused_ keeps the asked value.
    if (code != kWaveOk)
        errorText_ = WaveErrorText(code);
}

bool TAudioOut::OpenDevice(TAudioOut** Ref)
{
    if (deviceOpen_) {
        errorText_ = "Wave output device is already open";
        return false;
    }
    // A Close still coming from the last open then no longer records a failure for this one.
    lastOpen_ = nullptr;
    DropFinishedCallbacks();
    failureText_.clear();
    failure_ = kWaveOk;
    // The last output may still be playing out what its device holds. A new
    // start cuts that short, so its stop is reported before this start and
    // a device that opens only once is free again.
    for (const auto& callback : callbacks_)
        if (!callback->CloseDelivered() && callback->Device)
            callback->Device->Finish();
    // A ring that no longer matches NumBuffers or the format is rebuilt here,
    // while no device holds it.
    if (!headers_ && !AllocHeaders())
        return false;

    // A device that refuses the sample format gets the nearest ones it may
    // take; Format() then tells what it plays.
    const WaveFormat requested = format_;
    std::unique_ptr<TCallBackWinOut> callback;
    WaveResult firstFailure = kWaveOk;
    for (const auto& [tag, bits] : NearestFormats(requested.FormatTag, requested.BitsPerSample)) {
        SetSampleFormat(tag, bits);
        if (!RingFits()) {
            FreeBuffers();
            if (!AllocBuffers())
                return false;
        }
        // Each attempt gets a fresh callback object, and self_ stands in when the caller gives no
        // variable.
        callback = std::make_unique<TCallBackWinOut>(Ref ? Ref : &self_);
        const WaveResult opened =
            service_.Open(waveDevice_, format_, FillSize(), callback.get(), callback->Device);
        // Success needs a device handed back too; only the first failing code is reported.
        if (opened == kWaveOk && callback->Device)
            break;
        if (firstFailure == kWaveOk)
            firstFailure = opened;
        callback.reset();
    }
    if (!callback) {
        // On failure the format goes back to the one asked, so Format() shows it.
        SetSampleFormat(requested.FormatTag, requested.BitsPerSample);
        errorText_ = WaveErrorText(firstFailure);
        return false;
    }
    nextIndex_ = 0;
    // ringSize_ fixes the count for this open; SetNumBuffers cannot change it until the next.
    ringSize_ = numBuffers_;
    callbackWindow_ = callback.get();
    lastOpen_ = callbackWindow_;
    deviceHandle_ = callback->Device.get();
    callbacks_.push_back(std::move(callback));

    deviceOpen_ = true;
    queued_ = 0;
    InitHeaders();
    for (int i = 0; i < ringSize_; ++i) {
        const WaveResult code = deviceHandle_->Prepare(&headers_[i]);
        if (code != kWaveOk) {
            errorText_ = WaveErrorText(code);
            CloseDevice();
            return false;
        }
    }
    inFlight_ = 0;
    doneCount_ = 0;
    filledCount_ = 0;
    keepFilling_ = true;
    running_ = true;
    // Only the first buffer must be filled; without it the device is closed again.
    if (!RequestFill(0, FillSize())) {
        CloseDevice();
        errorText_ = "There must be at least one filled buffer";
        return false;
    }
    for (int i = 1; i < ringSize_; ++i)
        RequestFill(i, FillSize());
    return true;
}

bool TAudioOut::ReleaseAt(int64_t ns)
{
    if (!deviceOpen_ || !held_)
        return false;
    held_ = false;
    // held_ clears even when StartAt fails, so a second release returns false.
    return deviceHandle_->StartAt(ns) == kWaveOk;
}

void TAudioOut::SetPausedAt(bool value, int64_t ns)
{
    // On success paused_ changes without an immediate Pause; otherwise the change is made at once.
    if (running_ && deviceOpen_ && deviceHandle_->PauseAt(value, ns) == kWaveOk) {
        paused_ = value;
        return;
    }
    SetPaused(value);
}

bool TAudioOut::QueueAll()
{
    if (!deviceOpen_)
        return false;  // the owner stopped the output from its fill handler
    running_ = true;
    // A pause asked before the start is set before the first write, so nothing plays.
    if (paused_) {
        const WaveResult code = deviceHandle_->Pause();
        if (code != kWaveOk) {
            errorText_ = WaveErrorText(code);
            CloseDevice();
            return false;
        }
    }
    // Only the first write must succeed; a later refused write stops the filling through
    // QueueBuffer.
    if (!QueueBuffer()) {
        CloseDevice();
        return false;
    }
    for (int i = 1; i < ringSize_; ++i)
        QueueBuffer();
    return true;
}

bool TAudioOut::QueueBuffer()
{
    if (!deviceOpen_)
        return false;
    WaveHeader& header = headers_[nextIndex_];
    // Marked prepared anew at each write, clearing flags from its last trip.
    header.Flags = kHeaderPrepared;
    const WaveResult code = deviceHandle_->Write(&header);
    if (code != kWaveOk) {
        errorText_ = WaveErrorText(code);
        StopWhenDrained();
        return false;
    }
    ++queued_;
    // Wraps around: a ring of 3 writes slots 0, 1, 2, 0.
    nextIndex_ = (nextIndex_ + 1) % ringSize_;
    return true;
}

bool TAudioOut::RequestFill(int32_t Index, int32_t Size)
{
    // Once filling stops, HandleDone writes nothing more and the ring drains.
    if (!keepFilling_)
        return false;
    bool result = false;
    if (OnFillBuffer) {
        int32_t s = Size;
        result = OnFillBuffer(buffers_[Index].get(), s);
        // The handler's length is clamped: 9000 for an 8192-byte buffer gives 8192, a negative one
        // 0.
        headers_[Index].BufferLength = static_cast<uint32_t>(std::clamp(s, int32_t{0}, Size));
    }
    if (result)
        ++filledCount_;
    // Filled buffers not yet handed back.
    inFlight_ = filledCount_ - doneCount_;
    return result;
}

void TAudioOut::HandleOpen(QObject* sender)
{
    if (OnStart)
        OnStart(sender);
}

void TAudioOut::HandleDone(QObject* sender)
{
    // Buffers handed back after StopNow, or by an earlier open, are not counted.
    if (!deviceOpen_ || sender != callbackWindow_)
        return;
    ++doneCount_;
    inFlight_ = filledCount_ - doneCount_;
    // Provisional; settled again after the refill below.
    running_ = inFlight_ > 0;
    if (queued_ > 0)
        --queued_;
    // A device that failed hands back what it holds; nothing more is asked
    // of the owner, and the output ends with the reason.
    if (const WaveResult failed = deviceHandle_->Failure(); failed != kWaveOk) {
        keepFilling_ = false;
        NoteFailure(failed);
    }
    // nextIndex_ is the slot after the last one written; a refused write is this output's failure
    // unless one was noted first.
    if (RequestFill(nextIndex_, FillSize()) && !QueueBuffer() && failureText_.empty())
        failureText_ = errorText_;
    if (!deviceOpen_)
        return;  // the fill handler stopped the output
    // A refill that succeeded keeps the output going; with nothing queued
    // nothing can come back, so the output is over.
    running_ = inFlight_ > 0 && queued_ > 0;
    if (!running_) {
        keepFilling_ = false;
        // With buffers still queued, the device stays open until they come back.
        if (queued_ == 0)
            CloseDevice();
    }
}

void TAudioOut::HandleClose(QObject* sender)
{
    // A failure after the last buffer was written (while it played out, or
    // in the drain) is still this output's failure.
    if (sender == lastOpen_ && failureText_.empty() && lastOpen_->Device) {
        // Compared with lastOpen_ so the Close of an earlier open cannot add a failure to this
        // one.
        if (const WaveResult failed = lastOpen_->Device->Failure(); failed != kWaveOk)
            NoteFailure(failed);
    }
    if (OnStop)
        OnStop(sender);
}

void TAudioOut::CloseDevice()
{
    if (!deviceOpen_)
        return;
    // running_ is cleared first, so SetPaused only resets the flag and does not call the device.
    running_ = false;
    SetPaused(false);
    ReleaseDevice();
    callbackWindow_ = nullptr;
    queued_ = 0;
    held_ = false;
}

void TAudioOut::ReleaseDevice()
{
    // Every ring header is unprepared before the device is closed.
    for (int i = 0; i < ringSize_; ++i)
        deviceHandle_->Unprepare(&headers_[i]);
    deviceHandle_->Close();
    deviceOpen_ = false;
    deviceHandle_ = nullptr;
}

void TAudioOut::NoteFailure(WaveResult code)
{
    // The first failure is kept; later ones are dropped.
    if (!failureText_.empty())
        return;
    failure_ = code;
    failureText_ = WaveErrorText(code);
}

std::string TAudioOut::WaveErrorText(WaveResult code) const
{
    // Device texts are cut to 255 characters.
    return service_.ErrorText(code).substr(0, 255);
}

void TAudioOut::DropFinishedCallbacks()
{
    std::erase_if(callbacks_, [](const std::unique_ptr<TCallBackWinOut>& c) {
        // Dropping a callback destroys its device; one whose handler is still on the stack stays
        // until a later open.
        return c->CloseDelivered() && !c->Dispatching();
    });
}

}  // namespace orv
