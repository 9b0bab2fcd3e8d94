/*
 * Makes a file stand in for a recording device. FileCapture opens the path read-only on the
 * capture thread. Each ReadSource fills all the requested frames from the file and pads with zeros
 * past its end. DropSource never discards anything and WaitSource waits only on the wake eventfd,
 * so the file is read only into queued buffers. Start and Stop leave the file alone, so reading
 * carries on from the same place after a restart.
 */
#include "generator/audioin/FileWaveIn.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "generator/audioin/CaptureDevice.h"

namespace orv {

namespace {

class FileCapture final : public CaptureDevice {
public:
    FileCapture(std::string path, const WaveFormat& format, QObject* receiver)
        : CaptureDevice(format, receiver), path_(std::move(path))
    {
    }
    ~FileCapture() override { Join(); }

private:
    WaveResult OpenSource() override
    {
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        return fd_ < 0 ? -errno : kWaveOk;
    }

    void CloseSource() override { ::close(fd_); }
    WaveResult StartSource() override { return kWaveOk; }
    void StopSource() override {}

    long ReadSource(uint8_t* dest, unsigned long frames, uint64_t&) override
    {
        const size_t want = frames * frameBytes_;
        size_t got = 0;
        // The read repeats after EINTR and after short reads until the request is met or the file
        // ends.
        while (!ended_ && got < want) {
            const ssize_t n = ::read(fd_, dest + got, want - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -errno;
            if (n == 0)
                ended_ = true;
            got += static_cast<size_t>(n);
        }
        // Past the end the "device" hears silence; a partial frame is kept
        // whole by padding it.
        std::memset(dest + got, 0, want - got);
        // The full count is always returned: a request for 4000 bytes with 1500 left in the file
        // copies 1500 and zeros 2500.
        return static_cast<long>(frames);
    }

    // Returning 0 sends Run to WaitSource instead of discarding file data while no buffer is
    // queued.
    long DropSource(uint64_t&) override { return 0; }

    void WaitSource(int wakeFd) override
    {
        pollfd wake{wakeFd, POLLIN, 0};
        ::poll(&wake, 1, -1);
    }

    const std::string path_;
    int fd_ = -1;
    bool ended_ = false;
};

}  // namespace

WaveResult FileWaveIn::Open(int deviceId, const WaveFormat& format, QObject* receiver,
                            std::unique_ptr<WaveInDevice>& device)
{
    if (deviceId < -1 || deviceId > 0)
        return -ENODEV;
    if (!receiver)
        return -EINVAL;
    return LaunchCapture<FileCapture>(device, path_, format, receiver);
}

std::string FileWaveIn::ErrorText(WaveResult code) const
{
    // Codes are negated errno values, so negating again gives the errno for strerror.
    return std::strerror(-code);
}

}  // namespace orv
