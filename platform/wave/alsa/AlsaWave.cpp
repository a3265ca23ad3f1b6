// Wave devices on ALSA. Each open device owns a PCM handle opened in
// nonblocking mode and a thread that moves the queued buffers' bytes to or
// from it. Every ALSA call on the handle, from that thread or from the
// caller's, is made under the device's one mutex; the thread waits outside
// it, in poll() on the PCM's descriptors and an eventfd that wakes it when a
// buffer or a command arrives.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/wave/alsa/AlsaWave.h"

namespace platform {
namespace {

// How long the thread sleeps at most while it has work outstanding: a block
// that has been written but not yet heard is only noticed as played by
// asking the stream again.
constexpr int kPollMilliseconds = 10;
constexpr unsigned kLatencyMicroseconds = 100000;

struct BitsFormat {
    std::int32_t bitsPerSample;
    snd_pcm_format_t format;
};

constexpr std::array<BitsFormat, 4> kBitsFormats{{
    {8, SND_PCM_FORMAT_U8},
    {16, SND_PCM_FORMAT_S16_LE},
    {24, SND_PCM_FORMAT_S24_3LE},
    {32, SND_PCM_FORMAT_S32_LE},
}};

// Errors of snd_pcm_open that mean the name leads to no device.
constexpr std::array<int, 4> kNoDeviceErrors{ENOENT, ENODEV, ENXIO, ESRCH};

MMRESULT OpenError(int err) {
    if (std::find(kNoDeviceErrors.begin(), kNoDeviceErrors.end(), -err) != kNoDeviceErrors.end())
        return MMSYSERR_BADDEVICEID;
    if (err == -EBUSY) return MMSYSERR_ALLOCATED;
    return MMSYSERR_ERROR;
}

void DiscardAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// alsa-lib prints its complaints to stderr by default; callers get a result
// code instead and word their own message.
void SilenceAlsaOnce() {
    static const bool silenced = [] {
        snd_lib_error_set_handler(DiscardAlsaMessage);
        return true;
    }();
    (void)silenced;
}

class TAlsaDevice final : public TWaveDevice {
  public:
    TAlsaDevice(TWaveDirection direction, snd_pcm_t* pcm, std::int32_t frameBytes, HWND window,
                std::int32_t handle)
        : FDirection(direction), FPcm(pcm), FFrameBytes(frameBytes), FWindow(window),
          FHandle(handle) {}

    ~TAlsaDevice() override {
        StopThread();
        if (FPcm) snd_pcm_close(FPcm);
        if (FWakeFd >= 0) ::close(FWakeFd);
    }

    TAlsaDevice(const TAlsaDevice&) = delete;
    TAlsaDevice& operator=(const TAlsaDevice&) = delete;

    // Sets up the wake-up descriptor and starts the thread; the device posts
    // its OPEN notification once it is running.
    MMRESULT Run() {
        FWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (FWakeFd < 0) return MMSYSERR_NOMEM;
        int count = snd_pcm_poll_descriptors_count(FPcm);
        if (count < 0) return MMSYSERR_ERROR;
        FPollFds.resize(static_cast<std::size_t>(count) + 1);
        if (snd_pcm_poll_descriptors(FPcm, FPollFds.data(), static_cast<unsigned>(count)) != count)
            return MMSYSERR_ERROR;
        FPollFds.back() = pollfd{FWakeFd, POLLIN, 0};
        try {
            FThread = std::thread([this] { ThreadMain(); });
        } catch (const std::system_error&) {
            return MMSYSERR_NOMEM;
        }
        Post(IsInput() ? MM_WIM_OPEN : MM_WOM_OPEN, 0);
        return MMSYSERR_NOERROR;
    }

    MMRESULT PrepareHeader(WAVEHDR* header) override {
        std::lock_guard lock(FMutex);
        return PrepareFlags(*header);
    }

    MMRESULT UnprepareHeader(WAVEHDR* header) override {
        std::lock_guard lock(FMutex);
        return UnprepareFlags(*header);
    }

    MMRESULT AddBuffer(WAVEHDR* header) override {
        {
            std::lock_guard lock(FMutex);
            if (FQuit) return MMSYSERR_INVALHANDLE;
            if (MMRESULT result = QueueFlags(*header); result != MMSYSERR_NOERROR) return result;
            if (IsInput()) header->dwBytesRecorded = 0;
            FQueue.push_back({header, 0, false});
        }
        Wake();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Start() override {
        if (!IsInput()) return MMSYSERR_ERROR;
        {
            std::lock_guard lock(FMutex);
            if (FRecording) return MMSYSERR_NOERROR;
            if (snd_pcm_state(FPcm) != SND_PCM_STATE_PREPARED) snd_pcm_prepare(FPcm);
            if (snd_pcm_start(FPcm) < 0) return MMSYSERR_ERROR;
            FRecording = true;
        }
        Wake();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Stop() override {
        if (!IsInput()) return MMSYSERR_ERROR;
        std::lock_guard lock(FMutex);
        if (FRecording) {
            // What the stream has captured already belongs to the recording.
            Record();
            Halt();
            FRecording = false;
        }
        if (!FQueue.empty() && FQueue.front().header->dwBytesRecorded > 0) GiveBackFront();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Reset() override {
        {
            std::lock_guard lock(FMutex);
            Halt();
            FRecording = false;
            while (!FQueue.empty())
                GiveBackFront();
            FFramesWritten = 0;
            FFramesPlayed = 0;
        }
        Wake();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Close() override {
        {
            std::lock_guard lock(FMutex);
            if (!FQueue.empty()) return WAVERR_STILLPLAYING;
        }
        StopThread();
        snd_pcm_close(FPcm);
        FPcm = nullptr;
        Post(IsInput() ? MM_WIM_CLOSE : MM_WOM_CLOSE, 0);
        return MMSYSERR_NOERROR;
    }

  private:
    struct TQueued {
        WAVEHDR* header;
        // Playback: frames of this block written so far, and once it is
        // written whole, the stream position at which its last frame plays.
        std::uint64_t framesWritten;
        bool written;
        std::uint64_t endFrame = 0;
    };

    enum class TWait { Command, Stream, Clock };

    bool IsInput() const { return FDirection == TWaveDirection::Input; }

    void Post(UINT message, LPARAM lParam) {
        PostMessage(FWindow, message, static_cast<WPARAM>(FHandle), lParam);
    }

    void Wake() {
        std::uint64_t one = 1;
        // A full counter already wakes the thread, so a failed write loses nothing.
        [[maybe_unused]] ssize_t written = ::write(FWakeFd, &one, sizeof one);
    }

    void StopThread() {
        if (!FThread.joinable()) return;
        {
            std::lock_guard lock(FMutex);
            FQuit = true;
        }
        Wake();
        FThread.join();
    }

    // Drops whatever the stream holds and makes it ready to run again.
    void Halt() {
        snd_pcm_drop(FPcm);
        snd_pcm_prepare(FPcm);
    }

    void GiveBackFront() {
        WAVEHDR* header = FQueue.front().header;
        FQueue.pop_front();
        ReturnFlags(*header);
        Post(IsInput() ? MM_WIM_DATA : MM_WOM_DONE, reinterpret_cast<LPARAM>(header));
    }

    std::uint64_t WholeFrames(const WAVEHDR& header) const {
        return header.dwBufferLength / static_cast<std::uint32_t>(FFrameBytes);
    }

    // A stream that cannot be recovered gives every buffer back, so that its
    // owner is not left waiting for notifications that would never come.
    void Recover(long err) {
        if (snd_pcm_recover(FPcm, static_cast<int>(err), 1) < 0) {
            Halt();
            FRecording = false;
            while (!FQueue.empty())
                GiveBackFront();
        }
    }

    TWait Play() {
        snd_pcm_state_t state = snd_pcm_state(FPcm);
        if (state == SND_PCM_STATE_XRUN) {
            // An underrun means all that was written has been played.
            FFramesPlayed = FFramesWritten;
            Recover(-EPIPE);
        } else if (state == SND_PCM_STATE_SUSPENDED) {
            Recover(-ESTRPIPE);
        }
        bool full = false;
        for (TQueued& queued : FQueue) {
            if (queued.written) continue;
            std::uint64_t frameCount = WholeFrames(*queued.header);
            while (queued.framesWritten < frameCount) {
                const char* from = queued.header->lpData + queued.framesWritten * FFrameBytes;
                snd_pcm_sframes_t n = snd_pcm_writei(
                    FPcm, from, static_cast<snd_pcm_uframes_t>(frameCount - queued.framesWritten));
                if (n == -EAGAIN) {
                    full = true;
                    break;
                }
                if (n < 0) {
                    if (n == -EPIPE) FFramesPlayed = FFramesWritten;
                    Recover(n);
                    if (FQueue.empty()) return TWait::Command;
                    continue;
                }
                queued.framesWritten += static_cast<std::uint64_t>(n);
                FFramesWritten += static_cast<std::uint64_t>(n);
            }
            if (full) break;
            queued.written = true;
            queued.endFrame = FFramesWritten;
        }

        bool allWritten = FQueue.empty() || FQueue.back().written;
        if (allWritten && FFramesPlayed < FFramesWritten) {
            // A stream holding less than its start threshold would wait for
            // more forever.
            state = snd_pcm_state(FPcm);
            if (state == SND_PCM_STATE_PREPARED) snd_pcm_start(FPcm);
        }
        snd_pcm_sframes_t delayFrames = 0;
        if (snd_pcm_delay(FPcm, &delayFrames) == 0) {
            auto pending = static_cast<std::uint64_t>(std::max<snd_pcm_sframes_t>(delayFrames, 0));
            std::uint64_t played = FFramesWritten - std::min(pending, FFramesWritten);
            FFramesPlayed = std::max(FFramesPlayed, played);
        } else if (allWritten) {
            FFramesPlayed = FFramesWritten;
        }

        while (!FQueue.empty() && FQueue.front().written &&
               FQueue.front().endFrame <= FFramesPlayed)
            GiveBackFront();

        if (FQueue.empty()) return TWait::Command;
        return full ? TWait::Stream : TWait::Clock;
    }

    TWait Record() {
        if (!FRecording || FQueue.empty()) return TWait::Command;
        snd_pcm_state_t state = snd_pcm_state(FPcm);
        if (state == SND_PCM_STATE_XRUN || state == SND_PCM_STATE_SUSPENDED) {
            Recover(state == SND_PCM_STATE_XRUN ? -EPIPE : -ESTRPIPE);
            if (!FRecording) return TWait::Command;
        }
        if (snd_pcm_state(FPcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(FPcm);
        while (!FQueue.empty()) {
            WAVEHDR& header = *FQueue.front().header;
            std::uint64_t capacityBytes = WholeFrames(header) * FFrameBytes;
            if (header.dwBytesRecorded < capacityBytes) {
                snd_pcm_sframes_t n =
                    snd_pcm_readi(FPcm, header.lpData + header.dwBytesRecorded,
                                  (capacityBytes - header.dwBytesRecorded) / FFrameBytes);
                if (n == -EAGAIN) return TWait::Stream;
                if (n < 0) {
                    Recover(n);
                    if (!FRecording) return TWait::Command;
                    if (snd_pcm_state(FPcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(FPcm);
                    continue;
                }
                header.dwBytesRecorded += static_cast<std::uint32_t>(n * FFrameBytes);
            }
            if (header.dwBytesRecorded >= capacityBytes) GiveBackFront();
        }
        return TWait::Command;
    }

    void ThreadMain() {
        std::unique_lock lock(FMutex);
        while (!FQuit) {
            TWait wait = IsInput() ? Record() : Play();
            pollfd* fds = FPollFds.data();
            nfds_t fdCount = FPollFds.size();
            if (wait != TWait::Stream) {
                fds = &FPollFds.back();
                fdCount = 1;
            }
            int timeout = wait == TWait::Command ? -1 : kPollMilliseconds;
            lock.unlock();
            int ready = ::poll(fds, fdCount, timeout);
            std::uint64_t count = 0;
            [[maybe_unused]] ssize_t got = ::read(FWakeFd, &count, sizeof count);
            lock.lock();
            if (ready > 0 && wait == TWait::Stream) {
                // Some plugins need their descriptors' events read back.
                unsigned short events = 0;
                snd_pcm_poll_descriptors_revents(
                    FPcm, FPollFds.data(), static_cast<unsigned>(FPollFds.size() - 1), &events);
            }
        }
    }

    const TWaveDirection FDirection;
    snd_pcm_t* FPcm;
    const std::int32_t FFrameBytes;
    const HWND FWindow;
    const std::int32_t FHandle;
    int FWakeFd = -1;
    std::vector<pollfd> FPollFds; // the PCM's, then the wake-up descriptor
    std::thread FThread;

    std::mutex FMutex; // guards everything below and every call on FPcm
    std::deque<TQueued> FQueue;
    bool FQuit = false;
    bool FRecording = false;
    // Playback positions, in frames since the stream was last reset.
    std::uint64_t FFramesWritten = 0;
    std::uint64_t FFramesPlayed = 0;
};

class TAlsaBackend final : public TWaveBackend {
  public:
    MMRESULT Open(TWaveDirection direction, std::string_view deviceName, const TPcmFormat& format,
                  HWND window, std::int32_t handle, std::unique_ptr<TWaveDevice>& device) override {
        auto bits =
            std::find_if(kBitsFormats.begin(), kBitsFormats.end(), [&](const BitsFormat& b) {
                return b.bitsPerSample == format.bitsPerSample;
            });
        if (bits == kBitsFormats.end() || format.channels < 1 || format.samplesPerSec < 1)
            return WAVERR_BADFORMAT;
        SilenceAlsaOnce();

        snd_pcm_t* pcm = nullptr;
        const std::string name(deviceName);
        auto stream =
            direction == TWaveDirection::Input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
        if (int err = snd_pcm_open(&pcm, name.c_str(), stream, SND_PCM_NONBLOCK); err < 0)
            return OpenError(err);
        int err = snd_pcm_set_params(pcm, bits->format, SND_PCM_ACCESS_RW_INTERLEAVED,
                                     static_cast<unsigned>(format.channels),
                                     static_cast<unsigned>(format.samplesPerSec), 1,
                                     kLatencyMicroseconds);
        if (err < 0) {
            snd_pcm_close(pcm);
            return err == -EINVAL ? WAVERR_BADFORMAT : OpenError(err);
        }
        auto opened =
            std::make_unique<TAlsaDevice>(direction, pcm, format.FrameBytes(), window, handle);
        if (MMRESULT result = opened->Run(); result != MMSYSERR_NOERROR) return result;
        device = std::move(opened);
        return MMSYSERR_NOERROR;
    }
};

} // namespace

TWaveBackend& AlsaWaveBackend() {
    static TAlsaBackend backend;
    return backend;
}

} // namespace platform
