#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/wave/NotificationWindows.h"

namespace platform {

// The wave device layer: recording and playback devices driven through
// buffer headers, each call answering 0 for success or an error code, and
// each device reporting back by posting notifications to a window (see
// NotificationWindows.h). Behind it stands a backend: ALSA, or a fake in the tests.

using MMRESULT = std::uint32_t;
using HWAVEIN = std::int32_t; // 0 is no device; handles are never reused
using HWAVEOUT = std::int32_t;

// Results.
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

// A short text for a result, such as "device already allocated".
std::string_view WaveErrorText(MMRESULT result);

// Notifications: wParam is the device's handle; for DONE and DATA, lParam is
// the address of the header the device gives back.
inline constexpr UINT MM_WOM_OPEN = 955;
inline constexpr UINT MM_WOM_CLOSE = 956;
inline constexpr UINT MM_WOM_DONE = 957;
inline constexpr UINT MM_WIM_OPEN = 958;
inline constexpr UINT MM_WIM_CLOSE = 959;
inline constexpr UINT MM_WIM_DATA = 960;

// Header flags.
inline constexpr std::uint32_t WHDR_DONE = 0x01;     // the device has given it back
inline constexpr std::uint32_t WHDR_PREPARED = 0x02; // may be queued
inline constexpr std::uint32_t WHDR_INQUEUE = 0x10;  // the device holds it

// One buffer handed to a device. The owner allocates the header and its data
// and must not release either while the device holds it (WHDR_INQUEUE).
struct WAVEHDR {
    char* lpData;
    std::uint32_t dwBufferLength;  // bytes at lpData
    std::uint32_t dwBytesRecorded; // recording: bytes filled by the device
    std::uintptr_t dwUser;         // the owner's own, never touched by a device
    std::uint32_t dwFlags;
    std::uint32_t dwLoops;
    WAVEHDR* lpNext;
    std::uintptr_t reserved;
};

// Interleaved linear PCM: 8-bit samples are unsigned, wider ones signed
// little-endian.
struct TPcmFormat {
    std::int32_t channels;
    std::int32_t samplesPerSec;
    std::int32_t bitsPerSample;

    std::int32_t FrameBytes() const { return channels * ((bitsPerSample + 7) / 8); }
};

// Device numbers: the system's choice, or a sound card by number.
inline constexpr std::uint32_t WAVE_MAPPER = 0xFFFFFFFF;
// The backend's name of a device number: "default" for WAVE_MAPPER, ALSA's
// "plughw:N" for card N (converting rate and format as needed).
std::string WaveDeviceName(std::uint32_t deviceNumber);

// Opening names a device as the backend knows it (see WaveDeviceName). The
// device posts its OPEN notification to window once it is ready, and every
// later notification there too.
MMRESULT waveInOpen(HWAVEIN* handle, std::string_view deviceName, const TPcmFormat& format,
                    HWND window);
MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, std::uint32_t headerBytes);
MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, std::uint32_t headerBytes);
MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, std::uint32_t headerBytes);
MMRESULT waveInStart(HWAVEIN handle);
// Stops recording: the buffer being filled comes back (DATA) with what it
// holds; the empty ones stay queued.
MMRESULT waveInStop(HWAVEIN handle);
// Stops recording and gives every queued buffer back (DATA each).
MMRESULT waveInReset(HWAVEIN handle);
// Refused with WAVERR_STILLPLAYING while the device holds a buffer.
MMRESULT waveInClose(HWAVEIN handle);

MMRESULT waveOutOpen(HWAVEOUT* handle, std::string_view deviceName, const TPcmFormat& format,
                     HWND window);
MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, std::uint32_t headerBytes);
MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, std::uint32_t headerBytes);
// Queues a block for playback; DONE follows once it has been heard.
MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, std::uint32_t headerBytes);
// Stops playback at once and gives every queued block back (DONE each).
MMRESULT waveOutReset(HWAVEOUT handle);
// Refused with WAVERR_STILLPLAYING while the device holds a block.
MMRESULT waveOutClose(HWAVEOUT handle);

// One open device, as a backend implements it. The layer checks handles and
// header sizes before it calls one; everything else is the device's.
class TWaveDevice {
  public:
    virtual ~TWaveDevice() = default;
    virtual MMRESULT PrepareHeader(WAVEHDR* header) = 0;
    virtual MMRESULT UnprepareHeader(WAVEHDR* header) = 0;
    virtual MMRESULT AddBuffer(WAVEHDR* header) = 0; // waveInAddBuffer, waveOutWrite
    virtual MMRESULT Start() = 0;                    // recording only
    virtual MMRESULT Stop() = 0;                     // recording only
    virtual MMRESULT Reset() = 0;
    // Only a successful close destroys the device.
    virtual MMRESULT Close() = 0;
};

enum class TWaveDirection { Input, Output };

class TWaveBackend {
  public:
    virtual ~TWaveBackend() = default;
    // Opens a device that will post its notifications to window with handle
    // as wParam; returns it through device.
    virtual MMRESULT Open(TWaveDirection direction, std::string_view deviceName,
                          const TPcmFormat& format, HWND window, std::int32_t handle,
                          std::unique_ptr<TWaveDevice>& device) = 0;
    // Sees every call of the layer, by its name, before the layer checks it,
    // and may answer it instead. Tests use it; a real backend answers none.
    virtual std::optional<MMRESULT> Intercept(std::string_view /*call*/, std::int32_t /*handle*/,
                                              const WAVEHDR* /*header*/) {
        return std::nullopt;
    }
};

// The backend that later opens use (devices already open keep theirs);
// nullptr restores the default one. Returns the one it replaces.
TWaveBackend* SetWaveBackend(TWaveBackend* backend);
// The backend used where none is set. There is none at first, and every open
// fails with MMSYSERR_NODRIVER: the layer itself brings no sound system into a
// program that neither plays nor records. One that does sets ALSA's (see
// wave/alsa/AlsaWave.h); nullptr goes back to none.
void SetDefaultWaveBackend(TWaveBackend* backend);

// The flag rules every device follows, for backends to share. Preparing a
// prepared header succeeds; a header the device holds can be neither
// unprepared nor queued again; only a prepared header can be queued.
MMRESULT PrepareFlags(WAVEHDR& header);
MMRESULT UnprepareFlags(WAVEHDR& header);
MMRESULT QueueFlags(WAVEHDR& header);
void ReturnFlags(WAVEHDR& header); // the device gives it back

} // namespace platform
